#pragma once
// The records of a border manifest (a line-oriented text of statements) and the reader of one statement's keys.
// Asset and layer statements are kept whole: their keys are read only when the asset is decoded or the style
// composed, so a wrong key fails there, with the line of its statement.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvcws {

struct Statement {
    std::int32_t line = 0;                      // 1-based line of the text
    std::vector<std::string> args;              // positional arguments, the keyword not included
    std::map<std::string, std::string> values;  // key=value arguments; a repeated key keeps the later value
};

struct AssetDef {
    std::string name;
    std::string kind;  // one of AssetKinds
    Statement statement;
};

struct ScreenDef {
    std::string key;
    std::vector<std::uint32_t> match;  // cartridge offsets of the backgrounds that show this screen
    std::string bg;                    // asset names joined by "+", possibly empty
};

struct LayerDef {
    std::string op;  // one of LayerOps
    Statement statement;
};

struct ScreenEntry {
    std::vector<std::string> keys;  // screen names or prefix patterns ending in "*"
    std::vector<LayerDef> layers;
};

struct StyleDef {
    std::string name;
    std::string label;
    std::vector<ScreenEntry> entries;
};

struct ScreenInfo {
    std::string key;
    std::vector<std::uint32_t> match;
};

inline constexpr std::int32_t kDefaultSide = 80;
inline constexpr std::int32_t kDefaultGameWidth = 320;
inline constexpr std::int32_t kDefaultGameHeight = 240;

struct Manifest {
    std::int32_t version = 0;
    std::string sha1;
    std::string name;
    std::string code;
    std::int32_t side = kDefaultSide;
    std::int32_t gameW = kDefaultGameWidth;
    std::int32_t gameH = kDefaultGameHeight;
    std::uint32_t dataVram = 0;
    std::uint32_t dataRom = 0;
    std::map<std::string, std::uint32_t> constants;
    std::map<std::string, AssetDef> assets;
    std::vector<std::string> assetOrder;
    std::vector<StyleDef> styles;
    std::vector<ScreenDef> screens;
    std::string defaultStyle;
};

inline constexpr std::array<std::string_view, 6> AssetKinds = {"raw", "lzbg", "bank", "ui", "pack", "composite"};
inline constexpr std::array<std::string_view, 9> LayerOps = {"fill", "gradient", "tile",  "place", "extend",
                                                             "edge", "strip",    "shade", "darken"};

bool isAssetKind(std::string_view word);
bool isLayerOp(std::string_view word);
// The layers that draw an image: "tile", "edge", "place" and "extend"; their one argument names its source.
bool isAssetLayer(std::string_view op);

// Reads the keys of one statement; every failure sets "line N: " + message and returns false.
class Reader {
public:
    Reader(const Statement& statement, const Manifest& manifest, std::string& error)
        : statement_(statement), manifest_(manifest), error_(error) {}

    std::string str(const std::string& key, const std::string& fallback) const;
    bool has(const std::string& key) const;
    // A literal number or a constant's name. Missing: false with "missing KEY=" when required, else true with
    // `out` untouched (it carries the caller's default). The same holds for color().
    bool num(const std::string& key, std::int64_t& out, bool required) const;
    // A complete decimal number (strtod); an empty value reads 0; missing leaves `out` untouched.
    bool real(const std::string& key, double& out) const;
    // "x,y,w,h" of literal numbers; missing leaves the outputs untouched.
    bool rect(const std::string& key, std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) const;
    bool color(const std::string& key, std::uint32_t& out, bool required) const;
    bool fail(const std::string& message) const;

    const Statement& statement() const { return statement_; }

private:
    const Statement& statement_;
    const Manifest& manifest_;
    std::string& error_;
};

// The block of `style` that runs for `screen`: an exact key wins (the last block naming it), else the longest
// "prefix*" pattern (the earliest on a tie), "*" alone matching every screen. Null when none applies.
const ScreenEntry* chooseBlock(const StyleDef& style, const std::string& screen);
// What "@bg" stands for on `screen`: the bg of the last screen with that key, empty when none has it.
std::string backgroundOf(const Manifest& manifest, const std::string& screen);

// True when the text is not empty and strtoll in base 0 consumes all of it.
bool parseNumber(const std::string& text, std::int64_t& out);
// "#"? then RRGGBB or RRGGBBAA; stored as red, green, blue, alpha bytes (0xAABBGGRR read little-endian).
bool parseColor(const std::string& text, std::uint32_t& out);
// Cuts at every separator and keeps empty pieces, so the result has at least one element.
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace qvcws
