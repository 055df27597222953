#pragma once
// Cutting one manifest line into tokens: whitespace separates, "#" where a token would begin ends the line, and
// double quotes inside a token keep spaces (no escapes).
#include <string>
#include <string_view>
#include <vector>

namespace qvcws {

// False when a quoted part has no closing quote on the line.
bool tokenizeLine(std::string_view line, std::vector<std::string>& tokens);

}  // namespace qvcws
