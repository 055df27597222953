// The value forms of preset files.
#include "renderer/postprocess/preset_file.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

template <typename Value>
struct Word {
    // One accepted spelling and the value it stands for. Several entries may share a value, which
    // is how a table holds synonyms such as "1" and "yes".
    std::string_view text;
    Value value;
};

constexpr Word<bool> BoolWords[] = {{"1", true},  {"on", true},     {"yes", true}, {"true", true},
                                    {"0", false}, {"false", false}, {"no", false}, {"off", false}};

constexpr Word<WrapMode> WrapWords[] = {{"clamp_to_border", WrapMode::ClampToBorder},
                                        {"clamp", WrapMode::ClampToBorder},
                                        {"clamp_to_edge", WrapMode::ClampToEdge},
                                        {"repeat", WrapMode::Repeat},
                                        {"mirrored_repeat", WrapMode::MirroredRepeat}};

constexpr Word<ScaleType> ScaleWords[] = {{"source", ScaleType::Source},
                                          {"viewport", ScaleType::Viewport},
                                          {"absolute", ScaleType::Absolute},
                                          {"original", ScaleType::Original}};

// Linear search over a table whose length N is deduced from the array, so adding a row needs no
// other change. The text is trimmed and letter case ignored: " Mirrored_Repeat " gives
// WrapMode::MirroredRepeat. When nothing matches, `out` keeps the value it had, so a caller can
// load it with a default first.
template <typename Value, size_t N>
bool lookUpWord(std::string_view text, const Word<Value> (&words)[N], Value& out) {
    const std::string word = trim(text);
    for (const Word<Value>& entry : words) {
        if (equalsIgnoringCase(word, entry.text)) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string parseValue(std::string_view raw) {
    const std::string text = trim(raw);
    if (!text.empty() && text[0] == '"') {
        const size_t close = text.find('"', 1);
        // Text inside quotes is kept as it is, including spaces, '#' and "//", and whatever
        // follows the closing quote is dropped: "a#b" // c gives a#b. Without a closing quote,
        // everything after the opening one is the value.
        return text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    size_t cut = text.find('#');
    const size_t slashes = text.find("//");
    // The earlier comment mark wins, so 2.0 # x // y is cut at index 4 and gives 2.0. A mark that
    // is absent is npos, the largest size_t, so it loses the comparison, and with neither mark the
    // substr keeps the whole text.
    if (slashes < cut) cut = slashes;
    return trim(std::string_view(text).substr(0, cut));
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    size_t start = 0;
    // With <= the loop also visits an empty item after a trailing ';'. Empty items are dropped, so
    // "a; ;b;" gives a and b, and positions in the result can differ from those in the text.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string item = trim(text.substr(start, end - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

bool parseBool(std::string_view text, bool& out) { return lookUpWord(text, BoolWords, out); }

bool parseWrapMode(std::string_view text, WrapMode& out) { return lookUpWord(text, WrapWords, out); }

bool parseScaleType(std::string_view text, ScaleType& out) { return lookUpWord(text, ScaleWords, out); }

}  // namespace PRISMO::SlangFX
