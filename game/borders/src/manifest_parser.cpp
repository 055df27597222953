// Reading a border manifest: lines into statements, statements into records, then the checks that need the
// whole text (assets may be named before they are declared).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/borders/borders.h"
#include "game/borders/manifest.h"
#include "manifest_lexer.h"

namespace qvcws {

namespace {

// Builds one manifest: statement is called for each line in order, then finish once. Besides the
// manifest it keeps only the style and the 'for' block that following lines belong to. After a
// failure the half-built manifest is meant to be dropped with the parser.
class Parser {
public:
    bool statement(const std::string& keyword, const Statement& s, std::string& error);

    bool finish(std::string& error) {
        // Every other statement is refused before 'manifest 1', so reaching this point without a
        // version means the text held no statements.
        if (manifest_.version != 1) {
            error = "empty manifest";
            return false;
        }
        // The checks run in turn and stop at the first failure, so error describes a single
        // problem.
        return checkComposites(error) && checkScreens(error) && checkLayers(error);
    }

    Manifest& manifest() { return manifest_; }

private:
    struct Handler {
        const char* keyword;
        bool (Parser::*run)(const Reader&);
    };
    static const Handler kHandlers[];

    bool version(const Reader& r) {
        const auto& args = r.statement().args;
        std::int64_t number = 0;
        if (args.size() != 1 || !parseNumber(args[0], number)) return r.fail("manifest needs a version number");
        if (number != 1) return r.fail("unsupported manifest version " + args[0]);
        manifest_.version = 1;
        return true;
    }

    bool rom(const Reader& r) {
        manifest_.sha1 = r.str("sha1", "");
        manifest_.name = r.str("name", "");
        manifest_.code = r.str("code", "");
        return true;
    }

    bool data(const Reader& r) {
        std::int64_t vram = 0, rom = 0;
        if (!r.num("vram", vram, true) || !r.num("rom", rom, true)) return false;
        manifest_.dataVram = std::uint32_t(vram);
        manifest_.dataRom = std::uint32_t(rom);
        return true;
    }

    // A repeated name replaces the earlier value, whereas a repeated asset is an error.
    bool constant(const Reader& r) {
        const auto& args = r.statement().args;
        std::int64_t value = 0;
        if (args.size() != 2 || !parseNumber(args[1], value)) return r.fail("const NAME VALUE");
        manifest_.constants[args[0]] = std::uint32_t(value);
        return true;
    }

    bool asset(const Reader& r) {
        const auto& args = r.statement().args;
        if (args.size() != 2) return r.fail("asset NAME KIND key=value...");
        if (!isAssetKind(args[1])) return r.fail("unknown asset kind " + args[1]);
        if (manifest_.assets.count(args[0]) != 0) return r.fail("duplicate asset " + args[0]);
        // The whole statement is kept, since the asset's own keys are not looked at here. Even the
        // pieces of a composite wait for finish, because they may be declared further down.
        manifest_.assets[args[0]] = AssetDef{args[0], args[1], r.statement()};
        manifest_.assetOrder.push_back(args[0]);
        return true;
    }

    bool canvas(const Reader& r) {
        // Starting from the present value means that a canvas line without side keeps the one
        // already set.
        std::int64_t side = manifest_.side;
        if (!r.num("side", side, false)) return false;
        manifest_.side = std::int32_t(side);
        if (!r.has("game")) return true;
        // Each size is a literal of at least 1 that fits the 32-bit field; the compositor caps the canvas.
        const std::vector<std::string> pieces = split(r.str("game", ""), 'x');
        std::int64_t size[2] = {0, 0};
        for (std::size_t i = 0; i < 2; i++) {
            // The piece count is tested before any piece is read, so "320" or "320x240x2" is
            // refused without indexing past the list.
            if (pieces.size() != 2 || !parseNumber(pieces[i], size[i]) || size[i] < 1 ||
                size[i] > std::numeric_limits<std::int32_t>::max()) {
                return r.fail("game=WxH");
            }
        }
        manifest_.gameW = std::int32_t(size[0]);
        manifest_.gameH = std::int32_t(size[1]);
        return true;
    }

    bool screen(const Reader& r) {
        const auto& args = r.statement().args;
        if (args.size() != 1) return r.fail("screen KEY [match=...] [bg=...]");
        ScreenDef def{args[0], {}, r.str("bg", "")};
        if (r.has("match")) {
            // One unreadable value rejects the whole statement; no partly filled screen is stored.
            for (const std::string& piece : split(r.str("match", ""), ',')) {
                std::int64_t value = 0;
                if (!parseNumber(piece, value)) return r.fail("bad match value " + piece);
                def.match.push_back(std::uint32_t(value));
            }
        }
        manifest_.screens.push_back(std::move(def));
        return true;
    }

    bool style(const Reader& r) {
        const auto& args = r.statement().args;
        if (args.empty()) return r.fail("style NAME [label=...] [default]");
        const std::string& name = args[0];
        for (const StyleDef& existing : manifest_.styles) {
            if (existing.name == name) return r.fail("duplicate style " + name);
        }
        manifest_.styles.push_back(StyleDef{name, r.str("label", name), {}});
        currentStyle_ = manifest_.styles.size() - 1;
        haveStyle_ = true;
        // A new style has no entries yet. Clearing the flag makes a layer placed before the
        // style's first 'for' an error, where layer would otherwise call back() on an empty list.
        haveBlock_ = false;
        bool marked = false;
        for (const std::string& arg : args) marked = marked || arg == "default";
        // The first style is the default until one is marked; among several marked styles the last
        // one wins.
        if (marked || manifest_.defaultStyle.empty()) manifest_.defaultStyle = name;
        return true;
    }

    bool block(const Reader& r) {
        if (!haveStyle_) return r.fail("'for' outside a style");
        const auto& args = r.statement().args;
        if (args.size() != 1) return r.fail("for KEY[,KEY...]");
        // Every 'for' adds an entry of its own, and the keys in its list share the layers that
        // follow: "for a,b" makes one entry with two keys.
        manifest_.styles[currentStyle_].entries.push_back(ScreenEntry{split(args[0], ','), {}});
        haveBlock_ = true;
        return true;
    }

    bool layer(const std::string& op, const Reader& r) {
        if (!haveBlock_) return r.fail("layer '" + op + "' outside a 'for' block");
        // haveBlock_ guarantees that the current style has at least one entry. Layers are kept in
        // the order of the text.
        manifest_.styles[currentStyle_].entries.back().layers.push_back(LayerDef{op, r.statement()});
        return true;
    }

    bool declared(const std::string& name) const { return manifest_.assets.count(name) != 0; }

    bool checkComposites(std::string& error) const {
        for (const auto& [name, def] : manifest_.assets) {
            if (def.kind != "composite") continue;
            // The reader is made only to look up the key and to report through the same error
            // string, with the asset's own statement as context.
            const Reader reader(def.statement, manifest_, error);
            for (const std::string& piece : split(reader.str("of", ""), '+')) {
                if (!declared(piece)) return reader.fail("unknown asset " + piece);
            }
        }
        return true;
    }

    bool checkScreens(std::string& error) const {
        for (const ScreenDef& screen : manifest_.screens) {
            for (const std::string& piece : split(screen.bg, '+')) {
                // An empty piece is allowed, so a screen without bg passes.
                if (piece.empty() || declared(piece)) continue;
                error = "screen " + screen.key + ": unknown bg asset " + piece;
                return false;
            }
        }
        return true;
    }

    // Asset layers name one declared asset each; "@bg" and other "@" words are resolved when composing.
    bool checkLayers(std::string& error) const {
        for (const StyleDef& style : manifest_.styles) {
            for (const ScreenEntry& entry : style.entries) {
                for (const LayerDef& layer : entry.layers) {
                    // Positional words of the other layers are not asset names, such as the colour
                    // of a fill, so they must not be looked up.
                    if (!isAssetLayer(layer.op)) continue;
                    const Reader reader(layer.statement, manifest_, error);
                    for (const std::string& arg : layer.statement.args) {
                        if (!arg.empty() && arg[0] == '@') continue;
                        if (!declared(arg)) return reader.fail("unknown asset " + arg);
                    }
                }
            }
        }
        return true;
    }

    Manifest manifest_;
    // An index and not a pointer, because adding a style may move the list in memory. It means
    // something only once haveStyle_ is set.
    std::size_t currentStyle_ = 0;
    bool haveStyle_ = false;
    bool haveBlock_ = false;
};

// Keywords with a handler of their own. Layer operations are not listed, as they share one method
// that also needs the keyword; statement tries them after this table.
const Parser::Handler Parser::kHandlers[] = {
    {"manifest", &Parser::version}, {"rom", &Parser::rom},     {"data", &Parser::data},
    {"const", &Parser::constant},   {"asset", &Parser::asset}, {"canvas", &Parser::canvas},
    {"screen", &Parser::screen},    {"style", &Parser::style}, {"for", &Parser::block},
};

bool Parser::statement(const std::string& keyword, const Statement& s, std::string& error) {
    const Reader reader(s, manifest_, error);
    // The version comes first so that no other line is interpreted before the format is known to
    // be supported.
    if (keyword != "manifest" && manifest_.version != 1) return reader.fail("the first statement must be 'manifest 1'");
    for (const Handler& handler : kHandlers) {
        if (keyword == handler.keyword) return (this->*handler.run)(reader);
    }
    if (isLayerOp(keyword)) return layer(keyword, reader);
    return reader.fail("unknown statement '" + keyword + "'");
}

// One token into the statement: "key=value" when an "=" follows at least one character, else positional.
void addArgument(Statement& s, std::string token) {
    // Only the first "=" splits, so "label=a=b" has the key label and the value "a=b", while "=x"
    // stays positional. A key given twice keeps its last value.
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) {
        s.args.push_back(std::move(token));
        return;
    }
    s.values[token.substr(0, eq)] = token.substr(eq + 1);
}

}  // namespace

// Everything is built in a local parser and moved into place at the very end, so a failed load
// leaves the present manifest and cache untouched.
bool Borders::loadManifest(const std::string& text, std::string& error) {
    Parser parser;
    std::vector<std::string> tokens;
    std::int32_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline. start then lands one past the end of the text, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        number++;
        // Lines ending in CR LF read the same as those ending in LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!tokenizeLine(line, tokens)) {
            error = "line " + std::to_string(number) + ": unterminated string";
            return false;
        }
        // Blank and comment lines are skipped only after being counted, so the numbers in messages
        // match the text.
        if (tokens.empty()) continue;
        Statement s;
        s.line = number;
        // The arguments are moved out of tokens, but tokens[0] is left whole because it is the
        // keyword passed on below.
        for (std::size_t i = 1; i < tokens.size(); i++) addArgument(s, std::move(tokens[i]));
        if (!parser.statement(tokens[0], s, error)) return false;
    }
    if (!parser.finish(error)) return false;
    manifest_ = std::move(parser.manifest());
    // Whatever was cached belongs to the former manifest, so it goes as soon as the new one is in
    // place.
    cache_.clear();
    return true;
}

}  // namespace qvcws
