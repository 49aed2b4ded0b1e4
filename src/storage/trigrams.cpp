/*
 * Cuts text into overlapping runs of three characters and offers this to SQLite's FTS5 as a
 * tokenizer. Once the callbacks are registered on a connection, FTS5 asks create for a TrigramSet,
 * passes texts to tokenize and ends with destroy. Characters are decoded and lower-cased, repeats
 * are dropped through the set, and what remains goes back to FTS5 as UTF-8. Successive texts share
 * one set, so it has to be empty again before the next text.
 */
#include "storage/trigrams.hpp"

#include <algorithm>
#include <new>
#include <string>

namespace storage {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One character as LIKE reads it: a lead byte takes every continuation byte that follows it;
// an ASCII character written in more than one byte, a surrogate, U+FFFE and U+FFFF read as
// U+FFFD. Values past U+10FFFF (which no valid query holds) are folded to U+FFFD as well.
char32_t read_char(const unsigned char*& p, const unsigned char* end) {
  std::uint32_t c = *p++;
  if (c < 0xC0) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;  // a stray continuation byte stands alone
  // Keeps the payload bits of the lead byte. The bytes C3 89 give 3, then (3 << 6) + 9 = 0xC9,
  // which stays a capital because only ASCII is lower-cased.
  c &= c >= 0xFE ? 0x00 : c >= 0xFC ? 0x01 : c >= 0xF8 ? 0x03 : c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F;
  while (p < end && (*p & 0xC0) == 0x80) c = (c << 6) + (*p++ & 0x3F);
  // The upper limit also lets a character fit the 21 bits it gets in a trigram's key. C1 81
  // decodes to 0x41 and therefore becomes U+FFFD, not a letter.
  if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE || c > 0x10FFFF) return kReplacement;
  return c;
}

// Returns the number of bytes written; out needs room for four. 0x20AC gives E2 82 AC.
std::size_t put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Folds high bits into the low ones, since the slot mask keeps only those. Unmixed, the start slot
// in a small table would depend on a trigram's third character alone.
std::uint64_t mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return k;
}

int create(void*, const char**, int n_args, Fts5Tokenizer** out) {
  *out = nullptr;
  if (n_args != 0) return SQLITE_ERROR;
  // The tokenizer object of one index on one connection: the set its texts reuse.
  auto* t = new (std::nothrow) TrigramSet;
  if (!t) return SQLITE_NOMEM;
  *out = reinterpret_cast<Fts5Tokenizer*>(t);
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* t) { delete reinterpret_cast<TrigramSet*>(t); }

// The flags argument is ignored, so documents and queries are split alike. A text under three
// characters yields no token and still succeeds.
int tokenize(Fts5Tokenizer* self, void* ctx, int, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
  auto& seen = *reinterpret_cast<TrigramSet*>(self);
  if (!text || size <= 0) return SQLITE_OK;
  int rc = SQLITE_OK;
  // FTS5 is C code, so an exception must not travel through it; running out of memory becomes a
  // result code.
  try {
    for_each_trigram(std::string_view(text, static_cast<std::size_t>(size)), seen, [&](std::string_view tri) {
      // Offsets are for highlighting, which this index does not do.
      rc = token(ctx, 0, tri.data(), static_cast<int>(tri.size()), 0, size);
      return rc == SQLITE_OK;
    });
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  // Also needed after an error: a key left behind would hide that trigram in the next text.
  seen.clear();
  return rc;
}

}  // namespace

bool TrigramSet::insert(std::uint64_t key) {
  // Growing at half full keeps a free slot, which is what ends the probing below. It also gives an
  // empty table its first slots, so it must come before the mask is computed.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  // Keys use 63 bits at most, so adding 1 neither wraps nor yields the 0 of a free slot.
  const std::uint64_t stored = key + 1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == stored) return false;
    if (slots_[i] == 0) {
      slots_[i] = stored;
      ++used_;
      return true;
    }
  }
}

void TrigramSet::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t stored : old) {
    if (!stored) continue;
    // Slots depend on the table size, so each key is placed anew; keys are distinct, so no
    // comparison is needed.
    std::size_t i = mix(stored - 1) & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = stored;
  }
}

void TrigramSet::clear() {
  // A set grown by one large text goes back to its first size.
  if (slots_.size() > 1024 * 16) {
    // With no slots left, the next insert grows the table to 1024 again.
    slots_.clear();
    slots_.shrink_to_fit();
  } else {
    std::fill(slots_.begin(), slots_.end(), 0);
  }
  used_ = 0;
}

// Slides a window of three characters over the text: "ABABA" emits "aba" and "bab", and the second
// "aba" is refused by the set. The caller must pass an empty set, as it is not cleared here.
bool for_each_trigram(std::string_view text, TrigramSet& seen, const std::function<bool(std::string_view)>& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  char32_t a = 0, b = 0;
  int have = 0;
  char buf[12];
  while (p < end) {
    const char32_t c = read_char(p, end);
    if (have < 2) {
      (have == 0 ? a : b) = c;
      ++have;
      continue;
    }
    // Packs three 21-bit characters into one number, so different trigrams cannot share a key.
    if (seen.insert((static_cast<std::uint64_t>(a) << 42) | (static_cast<std::uint64_t>(b) << 21) | c)) {
      std::size_t n = put_utf8(a, buf);
      n += put_utf8(b, buf + n);
      n += put_utf8(c, buf + n);
      if (!emit(std::string_view(buf, n))) return false;
    }
    a = b;
    b = c;
  }
  return true;
}

util::Status register_trigram_tokenizer(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return util::fail(std::string("the search index is not available: ") + sqlite3_errmsg(db));
  }
  // FTS5 hands out its API through this pointer binding. The results of bind and step are not
  // looked at, because a failure leaves api null for the check below.
  sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(s);
  sqlite3_finalize(s);
  if (!api || api->iVersion < 2) return util::fail("the search index is not available: no full-text engine");
  static fts5_tokenizer calls{create, destroy, tokenize};
  if (api->xCreateTokenizer(api, kTrigramTokenizer, nullptr, &calls, nullptr) != SQLITE_OK)
    return util::fail(std::string("the search index is not available: ") + sqlite3_errmsg(db));
  return {};
}

}  // namespace storage
