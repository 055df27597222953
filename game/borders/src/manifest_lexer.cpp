/*
 * Scans a line once from left to right and builds each token from plain characters and quoted
 * parts.
 */
#include "manifest_lexer.h"

#include <cctype>
#include <utility>

namespace qvcws {

namespace {

// The cast matters because isspace is undefined for negative char values.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool tokenizeLine(std::string_view line, std::vector<std::string>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            i++;
            continue;
        }
        if (line[i] == '#') break;
        std::string token;
        while (i < line.size() && !isSpace(line[i])) {
            // A quote may open anywhere in a token, so label="Dark blue" gives the single token
            // label=Dark blue, and "" gives an empty one.
            if (line[i] != '"') {
                token += line[i++];
                continue;
            }
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            token.append(line.substr(i + 1, close - i - 1));
            i = close + 1;
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

}  // namespace qvcws
