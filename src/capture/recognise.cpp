/*
 * Gives the engine an utterance of sufficient length and tidies the text that comes back; an
 * engine error is passed on unchanged.
 */
#include "capture/recogniser.hpp"
#include "util/utf8.hpp"

namespace capture {

util::Result<std::string> recognise(Recogniser& r, const std::vector<float>& samples) {
  util::Result<std::string> raw;
  if (samples.size() < min_samples) {
    std::vector<float> padded(samples);
    padded.resize(min_samples, 0.0f);
    raw = r.transcribe(padded);
  } else {
    raw = r.transcribe(samples);
  }
  if (!raw) return raw;
  return clean_text(*raw);
}

std::string clean_text(std::string_view raw) {
  const std::string text = util::valid_utf8(raw);
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  // A blank is noted when met but written only before the next kept character, so both ends stay
  // bare: " [noise] Hello  (laughs) world " becomes "Hello world".
  bool blank_due = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t cp = util::decode_utf8(text, i);
    if (cp == U'(' || cp == U'[') {
      // Either closing mark ends either opening one, so "(a] b" gives "b"; a part left open drops
      // the rest.
      ++depth;
      continue;
    }
    if (cp == U')' || cp == U']') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (util::is_unicode_space(cp)) {
      blank_due = !out.empty();
      continue;
    }
    if (blank_due) out.push_back(' ');
    blank_due = false;
    out.append(text, at, i - at);
  }
  return out;
}

}  // namespace capture
