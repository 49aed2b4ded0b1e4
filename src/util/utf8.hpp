#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The text with one U+FFFD in place of each maximal subpart of an ill-formed sequence (the
// longest start of a well-formed sequence, else one byte); valid text comes back unchanged.
std::string valid_utf8(std::string_view s);

// The first `n` characters (code points) of valid UTF-8 text; never cuts inside a character.
std::string first_chars(std::string_view s, std::size_t n);

// Number of code points in valid UTF-8 text.
std::size_t char_count(std::string_view s);

// Unicode white space (the White_Space property) at code point `cp`.
bool is_unicode_space(char32_t cp);

// The text without leading Unicode white space.
std::string_view trim_start(std::string_view s);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view s);

// Decodes one code point at s[i]; advances i. Returns U+FFFD on bad input and steps over its
// maximal subpart, as valid_utf8 replaces it.
char32_t decode_utf8(std::string_view s, std::size_t& i);

}  // namespace util
