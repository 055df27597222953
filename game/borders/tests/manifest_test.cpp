// The border manifest language: statements, value syntaxes, the checks after the last line, the key reader and
// the queries of a loaded manifest.
#include <gtest/gtest.h>

#include "border_test_support.h"
#include "game/borders/borders.h"

namespace qvcws {
namespace {

using testing::CraftedRom;

// Both pointers refer to string literals, which live as long as the program, so the table can hold
// them without copies.
struct LoadCase {
    const char* text;
    const char* error;  // empty: the text loads
};

// Every refusal of the parser, with its exact message, and texts close to them that load.
const LoadCase kLoadCases[] = {
    {"", "empty manifest"},
    {"# only a comment\n\n   \t# and another\n", "empty manifest"},
    {"canvas side=10\nmanifest 1\n", "line 1: the first statement must be 'manifest 1'"},
    {"# title\n\nmanifest 2\n", "line 3: unsupported manifest version 2"},
    {"manifest 0x2\n", "line 1: unsupported manifest version 0x2"},
    {"manifest x\n", "line 1: manifest needs a version number"},
    {"manifest\n", "line 1: manifest needs a version number"},
    {"manifest 1 1\n", "line 1: manifest needs a version number"},
    {"manifest \"\"\n", "line 1: manifest needs a version number"},
    {"Manifest 1\n", "line 1: the first statement must be 'manifest 1'"},
    {"manifest 1\nmanifest 0x1\n", ""},
    {"manifest 1\nrom name=\"Quorvan Blocks\n", "line 2: unterminated string"},
    {"manifest 1\nbogus a=b\n", "line 2: unknown statement 'bogus'"},
    {"manifest 1\n\"\"\n", "line 2: unknown statement ''"},
    {"manifest 1\nconst a\n", "line 2: const NAME VALUE"},
    {"manifest 1\nconst a 1\nconst b a\n", "line 3: const NAME VALUE"},
    {"manifest 1\ndata vram=1\n", "line 2: missing rom="},
    {"manifest 1\ndata vram=v rom=1\n", "line 2: bad number for vram: v"},
    {"manifest 1\nconst v 0x80000000\ndata vram=v rom=0x1000\n", ""},
    {"manifest 1\nasset a\n", "line 2: asset NAME KIND key=value..."},
    {"manifest 1\nasset a raw b\n", "line 2: asset NAME KIND key=value..."},
    {"manifest 1\nasset a png\n", "line 2: unknown asset kind png"},
    {"manifest 1\nasset a raw\nasset a lzbg\n", "line 3: duplicate asset a"},
    {"manifest 1\ncanvas game=320x240\n", ""},
    {"manifest 1\ncanvas game=0x240\n", "line 2: game=WxH"},
    {"manifest 1\ncanvas game=320x0\n", "line 2: game=WxH"},
    {"manifest 1\ncanvas game=320x240x1\n", "line 2: game=WxH"},
    {"manifest 1\ncanvas game=0x140x0xF0\n", "line 2: game=WxH"},
    {"manifest 1\ncanvas game=4294967297x240\n", "line 2: game=WxH"},
    {"manifest 1\nconst w 5\ncanvas side=w\n", ""},
    {"manifest 1\ncanvas side=w\nconst w 5\n", "line 2: bad number for side: w"},
    {"manifest 1\nscreen\n", "line 2: screen KEY [match=...] [bg=...]"},
    {"manifest 1\nscreen a b\n", "line 2: screen KEY [match=...] [bg=...]"},
    {"manifest 1\nscreen a match=1,,2\n", "line 2: bad match value "},
    {"manifest 1\nscreen a match=\n", "line 2: bad match value "},
    {"manifest 1\nscreen a match=1,x\n", "line 2: bad match value x"},
    {"manifest 1\nscreen a match=1\nscreen a match=2\n", ""},
    {"manifest 1\nstyle label=x\n", "line 2: style NAME [label=...] [default]"},
    {"manifest 1\nstyle a\nstyle a\n", "line 3: duplicate style a"},
    {"manifest 1\nfor *\n", "line 2: 'for' outside a style"},
    {"manifest 1\nfor a b\n", "line 2: 'for' outside a style"},
    {"manifest 1\nstyle a\nfor\n", "line 3: for KEY[,KEY...]"},
    {"manifest 1\nstyle a\nfor a b\n", "line 3: for KEY[,KEY...]"},
    {"manifest 1\nfill 000000\n", "line 2: layer 'fill' outside a 'for' block"},
    {"manifest 1\nstyle a\nfor *\nstyle b\nshade\n", "line 5: layer 'shade' outside a 'for' block"},
    // A positional "#" starts a comment: this fill has no colour and fails only when composed.
    {"manifest 1\nstyle a\nfor *\nfill #102030\n", ""},
    {"manifest 1\nstyle a\nfor *\nfill \"#102030\"\n", ""},
    // Load checks: composites first (by name), then screens, then layers.
    {"manifest 1\nasset b raw\nasset a composite of=b++b\n", "line 3: unknown asset "},
    {"manifest 1\nasset z composite of=y\nasset a composite of=x\nscreen s bg=q\n", "line 3: unknown asset x"},
    {"manifest 1\nasset a composite of=b\nasset b raw\n", ""},
    {"manifest 1\nasset a raw\nscreen s bg=a+zz\n", "screen s: unknown bg asset zz"},
    {"manifest 1\nasset a raw\nasset b raw\nscreen s bg=a++b\n", ""},
    {"manifest 1\nasset a raw\nasset b raw\nstyle s\nfor *\ntile a+b\n", "line 6: unknown asset a+b"},
    {"manifest 1\nasset a raw\nstyle s\nfor *\nplace a zz\n", "line 5: unknown asset zz"},
    {"manifest 1\nstyle s\nfor *\nplace @title\nfill not-checked\nshade nothing\n", ""},
    {"manifest 1\nscreen s bg=x\nstyle s\nfor *\ntile y\n", "screen s: unknown bg asset x"},
};

TEST(BorderManifest, EveryRefusalHasItsExactMessage) {
    for (const LoadCase& c : kLoadCases) {
        // A new object for each case keeps one text from leaning on what an earlier one loaded.
        Borders borders;
        std::string error;
        const bool ok = borders.loadManifest(c.text, error);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.text << " -> " << error;
        } else {
            EXPECT_FALSE(ok) << c.text;
            // The whole message is compared, so any change of wording in the parser has to be made
            // in the table as well.
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

// The text mixes both line endings and puts quotes around and inside tokens. Quotes keep spaces
// and vanish, so a"b c"d becomes "ab cd", and a quoted "label=..." is still split into key and
// value. A token splits at its first "=", which gives a the value "b=c", while "=x" has no key and
// stays positional. A # opens a comment at the start of a token but not inside val=#123456. When a
// key is repeated, as code is here, the last value counts.
TEST(BorderManifest, LinesTokensAndQuotes) {
    const std::string text =
        "manifest 1\r\n"
        "rom sha1=abc name=\"Quorvan  Blocks\" code=NQVE code=NQVF\r\n"
        "canvas side=40 game=256x224\r\n"
        "  style s \"label=A + B  c\" default\n"
        "for \"\"\n"
        "shade =x a=b=c k= # the rest is a comment\n"
        "fill val=#123456\n"
        "strip a\"b c\"d";  // a last line without a line feed
    Borders borders;
    std::string error;
    ASSERT_TRUE(borders.loadManifest(text, error)) << error;
    // m and the references taken from it are read only up to the second loadManifest below; the
    // checks after that ask borders again.
    const Manifest& m = borders.manifest();
    EXPECT_EQ(m.name, "Quorvan  Blocks");
    EXPECT_EQ(m.code, "NQVF");
    EXPECT_EQ(borders.expectedSha1(), "abc");
    EXPECT_EQ(borders.defaultSideWidth(), 40);
    EXPECT_EQ(borders.gameWidth(), 256);
    EXPECT_EQ(borders.gameHeight(), 224);
    EXPECT_EQ(borders.styleLabel("s"), "A + B  c");
    // The sizes are asserted before indexing, so a parser that drops a style or a layer fails the
    // test here and nothing is read past the end.
    ASSERT_EQ(m.styles.size(), 1u);
    const ScreenEntry& block = m.styles[0].entries.at(0);
    EXPECT_EQ(block.keys, std::vector<std::string>{""});
    ASSERT_EQ(block.layers.size(), 3u);
    const Statement& shade = block.layers[0].statement;
    EXPECT_EQ(shade.line, 6);
    EXPECT_EQ(shade.args, std::vector<std::string>{"=x"});
    EXPECT_EQ(shade.values.at("a"), "b=c");
    EXPECT_EQ(shade.values.at("k"), "");
    // Two values and no more: "=x" did not also create an entry with an empty key.
    EXPECT_EQ(shade.values.size(), 2u);
    EXPECT_EQ(block.layers[1].statement.values.at("val"), "#123456");
    EXPECT_EQ(block.layers[2].statement.args, std::vector<std::string>{"ab cd"});
    EXPECT_EQ(block.layers[2].statement.line, 8);

    // A later rom statement empties what it does not name.
    ASSERT_TRUE(borders.loadManifest("manifest 1\nrom code=NQVE sha1=1\nrom name=x\n", error)) << error;
    EXPECT_EQ(borders.manifest().code, "");
    EXPECT_EQ(borders.expectedSha1(), "");
}

// Numbers are cut to their low 32 bits: -1 matches 0xFFFFFFFF, -2 is kept as 0xFFFFFFFE and
// 0x100000010 becomes 0x10. A leading 0 means octal, so 010 matches 8. A constant may be defined
// again, and the last value counts.
TEST(BorderManifest, DefaultStyleScreensAndConstants) {
    Borders borders;
    std::string error;
    ASSERT_TRUE(
        borders.loadManifest("manifest 1\n"
                             "style a\nstyle b default\nstyle c label=C default\nstyle default\n"
                             "screen s match=0x10,010,-1\nscreen t match=16 bg=\nscreen s match=2\n"
                             "const k 0x1FFFFFFFF\nconst k -2\ndata vram=k rom=0x100000010\n",
                             error))
        << error;
    EXPECT_EQ(borders.styles(), (std::vector<std::string>{"a", "b", "c", "default"}));
    EXPECT_EQ(borders.defaultStyle(), "default");  // marked by its own name, the last marked style
    EXPECT_EQ(borders.styleLabel("c"), "C");
    EXPECT_EQ(borders.styleLabel("d"), "");
    // Screens s and t both list 16, and the one declared first is returned.
    EXPECT_EQ(borders.screenForBgLoad(16), "s");
    EXPECT_EQ(borders.screenForBgLoad(8), "s");
    EXPECT_EQ(borders.screenForBgLoad(0xFFFFFFFFu), "s");
    // The value 2 stands in the second statement for s. Statements with the same key are not
    // merged, which is why three screens are counted below.
    EXPECT_EQ(borders.screenForBgLoad(2), "s");
    EXPECT_EQ(borders.screenForBgLoad(3), "");
    const auto screens = borders.screens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1].key, "t");
    EXPECT_EQ(screens[1].match, std::vector<std::uint32_t>{16});
    EXPECT_EQ(borders.manifest().constants.at("k"), 0xFFFFFFFEu);
    EXPECT_EQ(borders.manifest().dataVram, 0xFFFFFFFEu);
    EXPECT_EQ(borders.manifest().dataRom, 0x10u);

    ASSERT_TRUE(borders.loadManifest("manifest 1\nstyle x\nstyle y\n", error));
    // With no style marked as default, the first one declared is used.
    EXPECT_EQ(borders.defaultStyle(), "x");
}

TEST(BorderManifest, AFailedLoadKeepsManifestAndCache) {
    Borders borders;
    std::string error;
    testing::loadBuiltin(borders);
    Image image;
    ASSERT_TRUE(borders.decodeAsset(testing::syntheticRom(), "medal_lv1", image, error)) << error;
    // One decoded image is put in the cache first, so that the checks below can tell a kept cache
    // from an emptied one.
    ASSERT_EQ(borders.cachedAssets(), 1u);
    // The text is refused at its third line, after style a has been read. If a half-read manifest
    // were kept, the default style would now be "a" and not "bricks".
    EXPECT_FALSE(borders.loadManifest("manifest 1\nstyle a\nstyle a\n", error));
    EXPECT_EQ(borders.defaultStyle(), "bricks");
    EXPECT_EQ(borders.cachedAssets(), 1u);
    // A load that succeeds drops the decoded images along with the old manifest, since the same
    // asset name may now mean other data.
    ASSERT_TRUE(borders.loadManifest("manifest 1\n", error));
    EXPECT_EQ(borders.cachedAssets(), 0u);
    EXPECT_TRUE(borders.styles().empty());

    EXPECT_FALSE(borders.loadManifestFile("/nonexistent/widescreen.manifest", error));
    EXPECT_EQ(error, "cannot open /nonexistent/widescreen.manifest");
}

// The size is checked first, so 63 bytes fail even with the right code. After that all four code
// bytes of the image are compared with the manifest's code, and a manifest without a code accepts
// any.
TEST(BorderManifest, CartridgeCheck) {
    using namespace std::string_literals;
    struct Case {
        const char* manifest;
        std::size_t size;
        const char* code;
        // This is a std::string and not a plain pointer because the three-letter code leaves a
        // zero byte in the message; a C string would end there.
        std::string error;
    };
    const Case cases[] = {
        {"manifest 1\nrom code=NQVE\n", 4096, "NQVE", ""},
        {"manifest 1\nrom code=NQVE\n", 4096, "NQVJ", "ROM game code NQVJ does not match the manifest (NQVE)"},
        {"manifest 1\nrom code=NQV\n", 4096, "NQV", "ROM game code NQV\0 does not match the manifest (NQV)"s},
        {"manifest 1\nrom code=NQVE\n", 63, "NQVE", "ROM too small"},
        {"manifest 1\n", 64, "ABCD", ""},
        {"manifest 1\n", 63, "ABCD", "ROM too small"},
    };
    for (const Case& c : cases) {
        Borders borders;
        std::string error;
        ASSERT_TRUE(borders.loadManifest(c.manifest, error));
        // The image is built with at least 64 bytes so that there is room for the code, and is
        // then cut to the size under test.
        CraftedRom crafted(std::max<std::size_t>(c.size, 64), c.code);
        crafted.rom.bytes.resize(c.size);
        EXPECT_EQ(borders.checkRom(crafted.rom, error), c.error.empty()) << c.manifest << c.code;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    // A new Borders knows no code and passes every image of 64 bytes or more.
    Borders fresh;
    std::string error;
    EXPECT_TRUE(fresh.checkRom(CraftedRom(64, "XXXX").rom, error));
    EXPECT_EQ(fresh.defaultSideWidth(), 80);
    EXPECT_EQ(fresh.gameWidth(), 320);
    EXPECT_EQ(fresh.gameHeight(), 240);
}

// Numbers follow the C prefixes, so "010" is 8 and "0x10" is 16. The whole text must be used up: a
// trailing space or an "0x" without digits is refused.
TEST(BorderManifestValues, NumbersColoursAndSplit) {
    std::int64_t n = 0;
    const std::pair<const char*, std::int64_t> numbers[] = {
        {"10", 10}, {"010", 8}, {"0x10", 16}, {"-5", -5}, {"+7", 7}};
    for (const auto& [text, value] : numbers) {
        EXPECT_TRUE(parseNumber(text, n)) << text;
        EXPECT_EQ(n, value) << text;
    }
    for (const char* bad : {"", "5x", "0x", "x", "1 "}) EXPECT_FALSE(parseNumber(bad, n)) << bad;

    std::uint32_t c = 0;
    EXPECT_TRUE(parseColor("#ff8000", c));
    // Red sits in the lowest byte and alpha in the highest, the reverse of the written order:
    // ff8000 has R=FF, G=80, B=00, and the alpha left out becomes FF.
    EXPECT_EQ(c, 0xFF0080FFu);
    EXPECT_TRUE(parseColor("11223344", c));
    EXPECT_EQ(c, 0x44332211u);
    // Just six or eight hex digits are accepted, after at most one #.
    for (const char* bad : {"", "#", "fff", "12345", "1234567", "#1234567", "gg0000", "##ff0000", "123456789"}) {
        EXPECT_FALSE(parseColor(bad, c)) << bad;
    }

    // split keeps empty parts and returns at least one element, so a caller has to deal with empty
    // names itself.
    EXPECT_EQ(split("", '+'), std::vector<std::string>{""});
    EXPECT_EQ(split("a+", '+'), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(split("a++b", '+'), (std::vector<std::string>{"a", "", "b"}));
}

TEST(BorderManifestValues, ReaderKeysAndMessages) {
    Manifest manifest;
    // The constant has its top bit set to show that it is read as unsigned: num gives 4294967295,
    // not -1.
    manifest.constants["k"] = 0xFFFFFFFFu;
    Statement s;
    s.line = 7;
    s.values = {{"n", "0x20"},     {"c", "k"},           {"bad", "q"},        {"r", "0.25"},
                {"e", ""},         {"rr", "1.5x"},       {"rect", "1,2,3,4"}, {"r3", "1,2,3"},
                {"rx", "1,2,k,4"}, {"col", "#a0b0c0d0"}, {"badc", "xyz"}};
    std::string error;
    const Reader r(s, manifest, error);
    std::int64_t n = -1;
    EXPECT_TRUE(r.num("n", n, true));
    EXPECT_EQ(n, 0x20);
    EXPECT_TRUE(r.num("c", n, true));
    EXPECT_EQ(n, 0xFFFFFFFF);
    // A missing optional key counts as success and leaves the variable alone, so a caller stores
    // its default there beforehand.
    n = 99;
    EXPECT_TRUE(r.num("none", n, false));
    EXPECT_EQ(n, 99);
    EXPECT_FALSE(r.num("none", n, true));
    EXPECT_EQ(error, "line 7: missing none=");
    // Optional covers absence only: a key that is present with a bad value fails all the same.
    EXPECT_FALSE(r.num("bad", n, false));
    EXPECT_EQ(error, "line 7: bad number for bad: q");

    double d = 9;
    EXPECT_TRUE(r.real("r", d));
    EXPECT_EQ(d, 0.25);
    // An empty value reads as the real number 0, whereas an absent key leaves the variable
    // unchanged.
    EXPECT_TRUE(r.real("e", d));
    EXPECT_EQ(d, 0);
    d = 9;
    EXPECT_TRUE(r.real("none", d));
    EXPECT_EQ(d, 9);
    EXPECT_FALSE(r.real("rr", d));
    EXPECT_EQ(error, "line 7: bad number for rr");
    EXPECT_FALSE(r.real("c", d));  // no constants for reals

    std::int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(r.rect("rect", x, y, w, h));
    EXPECT_EQ((std::vector<std::int32_t>{x, y, w, h}), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(r.rect("r3", x, y, w, h));
    EXPECT_EQ(error, "line 7: r3 needs x,y,w,h");
    // The constant k exists, but the parts of a rectangle have to be literal numbers. A wrong
    // number of parts and a bad part give different messages.
    EXPECT_FALSE(r.rect("rx", x, y, w, h));
    EXPECT_EQ(error, "line 7: bad rx");

    std::uint32_t c = 0;
    EXPECT_TRUE(r.color("col", c, true));
    EXPECT_EQ(c, 0xD0C0B0A0u);
    EXPECT_FALSE(r.color("badc", c, false));
    EXPECT_EQ(error, "line 7: bad color for badc: xyz");
    EXPECT_FALSE(r.color("none", c, true));
    EXPECT_EQ(error, "line 7: missing none=");
    // A key with an empty value is present, so the fallback is not used. Callers can thus tell
    // "else=" from no else at all.
    EXPECT_EQ(r.str("e", "d"), "");
    EXPECT_EQ(r.str("none", "d"), "d");
    EXPECT_TRUE(r.has("e"));
    EXPECT_FALSE(r.has("none"));
}

}  // namespace
}  // namespace qvcws
