#include "claude/sse.hpp"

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

bool is_done_marker(std::string_view data) {
  while (!data.empty() && (data.back() == '\r' || data.back() == ' ' || data.back() == '\t' || data.back() == '\n'))
    data.remove_suffix(1);
  return data == "[DONE]";
}

}  // namespace

void SseParser::take_event(std::string_view raw, std::vector<util::json>& out) {
  std::string repaired;
  std::string_view text = raw;
  if (!util::is_valid_utf8(raw)) {
    repaired = util::valid_utf8(raw);
    text = repaired;
  }
  // Gather the data lines; the usual single line is read in place.
  std::string_view single;
  std::string joined;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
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
        if (parts == 1) joined.assign(single);
        joined += '\n';
        joined += rest;
        ++parts;
      }
    }
    if (last) break;
    pos = nl + 1;
  }
  if (parts == 0) return;
  std::string_view data = parts == 1 ? single : std::string_view(joined);
  util::json v = util::json::parse(data.begin(), data.end(), nullptr, false);
  if (v.is_discarded()) {
    if (is_done_marker(data)) done_marker_ = true;
    return;
  }
  out.push_back(std::move(v));
}

std::vector<util::json> SseParser::feed(std::string_view bytes) {
  std::vector<util::json> out;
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
    const void* hit = i < n ? std::memchr(b + i, '\n', n - i) : nullptr;
    if (!hit) {
      i = n;
      break;
    }
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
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
      take_event(std::string_view(b + start_, sep - start_), out);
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
  return out;
}

}  // namespace claude
