#pragma once
#include <string>
#include <string_view>

namespace documents {

// One line per input line with its words joined by single blanks (Unicode white space separates
// words), runs of empty lines folded into one, and white space trimmed from both ends.
// The input must be valid UTF-8.
std::string normalise(std::string_view text);

}  // namespace documents
