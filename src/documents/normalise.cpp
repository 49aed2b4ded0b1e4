/*
 * Rebuilds the text line by line: append_words() writes a line's words straight into the output
 * and reports whether it found any, and normalise() uses that answer to decide on the line break.
 */
#include "documents/normalise.hpp"

#include "util/utf8.hpp"

namespace documents {

namespace {

// Appends the words of one line joined by single blanks; false when the line has none.
bool append_words(std::string& out, std::string_view line) {
  bool any = false;
  bool in_word = false;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t start = i;
    char32_t cp = util::decode_utf8(line, i);
    if (util::is_unicode_space(cp)) {
      in_word = false;
      continue;
    }
    // The blank is written before a later word, not after each one, so no line ends in one.
    if (!in_word && any) out.push_back(' ');
    out.append(line.substr(start, i - start));
    in_word = true;
    any = true;
  }
  return any;
}

}  // namespace

std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int blank_run = 0;
  std::size_t pos = 0;
  for (;;) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (append_words(out, line)) {
      out.push_back('\n');
      blank_run = 0;
    } else if (++blank_run == 1) {
      out.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::string(util::trim(out));
}

}  // namespace documents
