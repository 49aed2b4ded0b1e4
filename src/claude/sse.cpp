/*
 * Splits the byte stream at blank lines and hands on the data of each finished event. Bytes
 * collect in one buffer; the current event begins at `start_` and the search for its end has got
 * as far as `scan_`, so a chunk may break off anywhere, even inside a separator. Whole events go
 * through take_event, which joins their data lines, and feed parses the result as JSON.
 */
#include "claude/sse.hpp"

#include "util/utf8.hpp"

namespace claude {

namespace {

bool is_done_marker(std::string_view data) {
  // The last line of an event can still carry a carriage return, which would spoil the comparison.
  while (!data.empty() && (data.back() == '\r' || data.back() == ' ' || data.back() == '\t' || data.back() == '\n'))
    data.remove_suffix(1);
  return data == "[DONE]";
}

}  // namespace

void SseParser::take_event(std::string_view raw, const std::function<void(std::string_view)>& on_data) {
  std::string repaired;
  std::string_view text = raw;
  if (!util::is_valid_utf8(raw)) {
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
      std::string_view rest = util::trim_start(line.substr(5));
      // Empty data lines before the first text are not counted; from the second counted line on,
      // the text moves to scratch_, joined by line feeds.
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
    util::ParsedJson parsed = util::parse_json(data);
    if (parsed) out.push_back(std::move(parsed.value));
    else if (is_done_marker(data)) done_marker_ = true;
  });
  return out;
}

void SseParser::feed_data(std::string_view bytes, const std::function<void(std::string_view)>& on_data) {
  // Drop consumed bytes in bulk, so each byte is moved a bounded number of times.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(0, start_);
    // `scan_` is never below `start_`, so this cannot wrap.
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
        // A CRLF separator starts one byte before this line feed. With "x\r\n\r\n", i is 2, sep is
        // 1 and four bytes are skipped.
        sep = i - 1;
        len = 4;
      }
    }
    if (sep == std::string::npos) {
      ++i;
      continue;
    }
    // This separator ends the oversized event, whose remains are discarded; the next event is read
    // normally.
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
    // The longest separator has four bytes, so up to three of them may already have arrived.
    std::size_t keep = 3;
    buf_.erase(0, buf_.size() - keep);
    start_ = 0;
    scan_ = 0;
  }
}

}  // namespace claude
