#include "claude/sse.hpp"

#include <cstdint>
#include <cstring>

#include "util/utf8.hpp"

namespace claude {

namespace {

// Leading white space (Unicode) removed from valid UTF-8 text.
std::string_view trim_front(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
        ++i;
        continue;
      }
      break;
    }
    std::size_t j = i;
    if (!util::is_unicode_space(util::decode_utf8(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

// Well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF), checked eight
// ASCII bytes at a time where it can.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto cont = [&](std::size_t at, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
    return at < n && p[at] >= lo && p[at] <= hi;
  };
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!(w & 0x8080808080808080ull)) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c < 0xc2) {
      return false;
    } else if (c < 0xe0) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c < 0xf0) {
      unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
      if (!cont(i + 1, lo, hi) || !cont(i + 2)) return false;
      i += 3;
    } else if (c < 0xf5) {
      unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
      if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool is_done_marker(std::string_view data) {
  while (!data.empty() && (data.back() == '\r' || data.back() == ' ' || data.back() == '\t' || data.back() == '\n'))
    data.remove_suffix(1);
  return data == "[DONE]";
}

}  // namespace

void SseParser::take_event(std::string_view raw, const std::function<void(std::string_view)>& on_data) {
  std::string repaired;
  std::string_view text = raw;
  if (!is_valid_utf8(raw)) {
    repaired = util::valid_utf8(raw);
    text = repaired;
  }
  // Gather the data lines; the usual single line is passed on in place.
  std::string_view single;
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    std::size_t nl = text.find('\n', pos);
    bool last = nl == std::string_view::npos;
    std::string_view line = text.substr(pos, (last ? text.size() : nl) - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 5 && std::memcmp(line.data(), "data:", 5) == 0) {
      std::string_view rest = trim_front(line.substr(5));
      if (parts == 0) {
        single = rest;
        parts = single.empty() ? 0 : 1;
      } else {
        if (parts == 1) scratch_.assign(single);
        scratch_ += '\n';
        scratch_ += rest;
        ++parts;
      }
    }
    if (last) break;
    pos = nl + 1;
  }
  on_data(parts == 0 ? std::string_view() : parts == 1 ? single : std::string_view(scratch_));
}

std::vector<util::json> SseParser::feed(std::string_view bytes) {
  std::vector<util::json> out;
  feed_data(bytes, [&](std::string_view data) {
    if (data.empty()) return;
    util::json v = util::json::parse(data.begin(), data.end(), nullptr, false);
    if (!v.is_discarded()) out.push_back(std::move(v));
    else if (is_done_marker(data)) done_marker_ = true;
  });
  return out;
}

void SseParser::feed_data(std::string_view bytes, const std::function<void(std::string_view)>& on_data) {
  // Drop consumed bytes in bulk, so each byte is moved a bounded number of times.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buf_.append(bytes.data(), bytes.size());

  const char* b = buf_.data();
  const std::size_t n = buf_.size();
  std::size_t i = scan_ < start_ ? start_ : scan_;
  for (;;) {
    // Short tails (small chunks) are scanned by hand: cheaper than a library call.
    if (n - i < 32) {
      while (i < n && b[i] != '\n') ++i;
      if (i == n) break;
    } else {
      const void* hit = std::memchr(b + i, '\n', n - i);
      if (!hit) {
        i = n;
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    }
    if (i + 1 >= n) break;  // the next byte decides
    std::size_t sep = std::string::npos, len = 0;
    if (b[i + 1] == '\n') {
      sep = i;
      len = 2;
    } else if (b[i + 1] == '\r' && i > start_ && b[i - 1] == '\r') {
      if (i + 2 >= n) break;
      if (b[i + 2] == '\n') {
        sep = i - 1;
        len = 4;
      }
    }
    if (sep == std::string::npos) {
      ++i;
      continue;
    }
    if (skipping_) {
      skipping_ = false;
    } else {
      take_event(std::string_view(b + start_, sep - start_), on_data);
    }
    start_ = sep + len;
    i = start_;
  }
  scan_ = i;
  if (pending() > max_event_) {
    // Keep only the tail a separator could begin in.
    overflowed_ = true;
    skipping_ = true;
    std::size_t keep = 3;
    buf_.erase(0, buf_.size() - keep);
    start_ = 0;
    scan_ = 0;
  }
}

}  // namespace claude
