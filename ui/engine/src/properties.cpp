// Property table, value parsers and shorthand expansion.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/platform/log.h"
#include "text_util.h"
#include "ui/engine/style.h"

namespace qrml {
namespace {

// Turns the text of a style declaration into typed property values. parse_declaration is the
// entry: it sends shorthands to an expander and other names through find_property, and both routes
// end in parse_value, which tries the property's keywords and then the parser registered for its
// kind. Metadata comes from kRaw, is built into table() on first use and is then read by index
// through property_info. The parser registry and the message handler are function-local statics
// shared by the whole program, so both work before any setup call. Values reach the caller's list
// only when the entire declaration parses.
struct RawInfo {
    const char* name;
    bool inherited;
    bool layout;
    ValueKind kind;
    const char* keywords;
    const char* initial;
};

// Row order is the lookup key: property_info uses the PropertyId value as an index into the table
// built from these rows, so they must stand in the same order as the enumerators.
constexpr RawInfo kRaw[] = {
#define X(id, name, inherited, layout, kind, keywords, initial) \
    {name, inherited, layout, ValueKind::kind, keywords, initial},
#include "ui/engine/properties.inc"
#undef X
};

// The bare map, without the defaults. Go through registry(), which fills it first.
std::map<std::string, ValueParser, std::less<>>& parsers() {
    static std::map<std::string, ValueParser, std::less<>> p;
    return p;
}

// Empty until set_message_handler stores something; report takes the empty state to mean the
// platform log.
std::function<void(const std::string&)>& message_handler() {
    static std::function<void(const std::string&)> h;
    return h;
}

// Both length kinds share one parser, which looks at info.kind itself to decide what a bare number
// means. The final return covers a value outside the enumeration.
const char* parser_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::Length:
        case ValueKind::LengthOrNumber:
            return "length";
        case ValueKind::Number:
            return "number";
        case ValueKind::Colour:
            return "color";
        case ValueKind::Keyword:
            return "keyword";
        case ValueKind::String:
            return "string";
    }
    return "string";
}

// Reads a number at the start of s and puts the count of characters taken in used, leaving any
// suffix to the caller. from_chars skips no leading space, refuses a leading plus and ignores the
// locale. For 2em it stops after the 2, because an exponent needs digits, so em survives as the
// unit.
bool parse_float(std::string_view s, float& out, size_t& used) {
    const char* b = s.data();
    auto [p, ec] = std::from_chars(b, b + s.size(), out);
    // from_chars takes inf and nan as numbers, so the finite check has to refuse them. Empty text
    // and values outside the float range fail through ec.
    if (ec != std::errc() || !std::isfinite(out)) return false;
    used = static_cast<size_t>(p - b);
    return true;
}

bool parse_length(std::string_view s, const PropertyInfo& info, Property& out) {
    float v;
    size_t used;
    if (!parse_float(s, v, used)) return false;
    std::string_view unit = s.substr(used);
    Property p;
    p.value = v;
    if (unit.empty()) {
        // A bare 5 becomes 5 px for a Length property but stays the plain number 5 for
        // LengthOrNumber, so later code can still tell a multiplier from a size.
        p.unit = info.kind == ValueKind::LengthOrNumber ? Unit::Number : Unit::Px;
    } else if (unit == "px") {
        p.unit = Unit::Px;
    } else if (unit == "dp") {
        p.unit = Unit::Dp;
    } else if (unit == "%") {
        p.unit = Unit::Percent;
    } else if (unit == "em") {
        p.unit = Unit::Em;
    } else {
        return false;
    }
    // Sizes beyond any screen are refused rather than carried into layout arithmetic.
    if (std::fabs(v) > 1e6f) return false;
    // out is written only here, so a refused value leaves the caller's property as it was.
    out = p;
    return true;
}

// Unlike a length, the whole text must be the number: used has to reach s.size(), so 1.5 passes
// and 1.5px fails.
bool parse_number(std::string_view s, const PropertyInfo&, Property& out) {
    float v;
    size_t used;
    if (!parse_float(s, v, used) || used != s.size() || std::fabs(v) > 1e6f) return false;
    out = Property::number(v);
    return true;
}

// Returns -1 for a character that is not a hex digit; callers test for it before combining digits.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tries a colour name, then the # notation, then rgb() or rgba(). Names and function names match
// in lower case only, while hex digits may be in either case.
bool parse_colour(std::string_view s, const PropertyInfo&, Property& out) {
    static const std::map<std::string_view, Colour> names = {
        {"black", {0, 0, 0, 255}},        {"white", {255, 255, 255, 255}}, {"red", {255, 0, 0, 255}},
        {"green", {0, 128, 0, 255}},      {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},
        {"gray", {128, 128, 128, 255}},   {"grey", {128, 128, 128, 255}},  {"transparent", {0, 0, 0, 0}},
        {"lime", {0, 255, 0, 255}},       {"cyan", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}},
        {"silver", {192, 192, 192, 255}}, {"maroon", {128, 0, 0, 255}},    {"navy", {0, 0, 128, 255}},
        {"purple", {128, 0, 128, 255}},   {"orange", {255, 165, 0, 255}},
    };
    if (auto it = names.find(s); it != names.end()) {
        out = Property::colour_value(it->second);
        return true;
    }
    // Forms without a fourth component leave alpha at this 255, so they come out opaque.
    Colour c{0, 0, 0, 255};
    if (!s.empty() && s[0] == '#') {
        std::string_view h = s.substr(1);
        uint8_t* ch[4] = {&c.r, &c.g, &c.b, &c.a};
        if (h.size() == 3 || h.size() == 4) {
            for (size_t i = 0; i < h.size(); ++i) {
                // A single digit stands for a doubled pair, and d * 17 equals d * 16 + d. So #f80
                // gives 15 * 17 = 255, 8 * 17 = 136 and 0.
                int d = hex(h[i]);
                if (d < 0) return false;
                *ch[i] = static_cast<uint8_t>(d * 17);
            }
        } else if (h.size() == 6 || h.size() == 8) {
            // Six digits fill r, g and b, and eight also fill a. For #ff8000 the pairs give 255,
            // 128 and 0.
            for (size_t i = 0; i < h.size() / 2; ++i) {
                int a = hex(h[2 * i]), b = hex(h[2 * i + 1]);
                if (a < 0 || b < 0) return false;
                *ch[i] = static_cast<uint8_t>(a * 16 + b);
            }
        } else {
            return false;
        }
        out = Property::colour_value(c);
        return true;
    }
    size_t open = s.find('(');
    if (open == std::string_view::npos || s.back() != ')') return false;
    std::string_view fn = s.substr(0, open);
    if (fn != "rgb" && fn != "rgba") return false;
    // The last character is known to be the closing bracket and lies after the opening one, so the
    // length cannot wrap below zero; for rgb() it is 5 - 3 - 2 = 0.
    std::vector<std::string_view> args = split(s.substr(open + 1, s.size() - open - 2), ',');
    if (args.size() != 3 && args.size() != 4) return false;
    uint8_t* ch[4] = {&c.r, &c.g, &c.b, &c.a};
    for (size_t i = 0; i < args.size(); ++i) {
        float v;
        size_t used;
        std::string_view a = trim(args[i]);
        if (!parse_float(a, v, used)) return false;
        bool pct = a.substr(used) == "%";
        // Only a lone % may follow the number, so 10px is refused as a component.
        if (!pct && used != a.size()) return false;
        // A percentage scales by 2.55, so 100% becomes 255. The fourth argument of rgba is a
        // fraction when it is at most 1: 0.5 gives 127.5, rounded to 128. A fourth argument above
        // 1, or one given to rgb, is on the 0 to 255 scale. The clamp before the cast keeps
        // out-of-range input from wrapping round in uint8_t.
        float x = pct ? v * 2.55f : (i == 3 && fn == "rgba" && v <= 1.0f ? v * 255.0f : v);
        *ch[i] = static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 255.0f)));
    }
    out = Property::colour_value(c);
    return true;
}

// Exact, case-sensitive match against the property's own list; the first entry wins if a name
// occurs twice.
bool parse_keyword(std::string_view s, const PropertyInfo& info, Property& out) {
    for (const auto& [name, value] : info.keywords) {
        if (name == s) {
            out = Property::keyword(value);
            return true;
        }
    }
    return false;
}

// Strips one pair of matching outer quotes and keeps the inside as written, with no escape
// handling. The size check stops a lone quote character from counting as both ends. This parser
// accepts any text.
bool parse_string(std::string_view s, const PropertyInfo&, Property& out) {
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
    out = Property::string(std::string(s));
    return true;
}

void install_default_parsers(std::map<std::string, ValueParser, std::less<>>& p) {
    p["length"] = parse_length;
    p["number"] = parse_number;
    p["color"] = parse_colour;
    p["keyword"] = parse_keyword;
    p["string"] = parse_string;
}

std::map<std::string, ValueParser, std::less<>>& registry() {
    static std::once_flag once;
    // The defaults go in before the first access through this function, so a parser registered
    // under a built-in name replaces the default instead of being overwritten by it later.
    std::call_once(once, [] { install_default_parsers(parsers()); });
    return parsers();
}

// A value of one property: its keywords first, then the parser of its kind.
bool parse_value(std::string_view text, const PropertyInfo& info, Property& out) {
    text = trim(text);
    // Quotes are still present at this point, so a quoted string that spells a keyword does not
    // match here and goes on to the string parser.
    if (parse_keyword(text, info, out)) return true;
    // A Keyword property has nothing further to try, so replacing the keyword parser in the
    // registry does not affect it.
    if (info.kind == ValueKind::Keyword) return false;
    const ValueParser* parser = find_parser(parser_name(info.kind));
    return parser && (*parser)(text, info, out);
}

// Converts kRaw into the runtime table. It gives info to parse_value directly, because going
// through property_info would re-enter the initialisation of the static in table(). Parsers
// registered after this has run do not change the stored initial values.
std::vector<PropertyInfo> build_table() {
    std::vector<PropertyInfo> table;
    for (const RawInfo& r : kRaw) {
        PropertyInfo info{r.name, r.inherited, r.layout, r.kind, {}, {}};
        // Only entries without an explicit number take and advance this counter: the list a,b=7,c
        // gives a 0, b 7 and c 1.
        int index = 0;
        for (std::string_view k : split(r.keywords, ',')) {
            k = trim(k);
            if (k.empty()) continue;
            size_t eq = k.find('=');
            if (eq == std::string_view::npos) {
                info.keywords.emplace_back(std::string(k), index++);
            } else {
                // Text after the = that is not a number leaves this 0 in place.
                int v = 0;
                std::from_chars(k.data() + eq + 1, k.data() + k.size(), v);
                info.keywords.emplace_back(std::string(k.substr(0, eq)), v);
            }
        }
        // Has to follow the keyword loop, because the initial value may be one of those keywords.
        // Text that does not parse is kept as a raw string.
        if (!parse_value(r.initial, info, info.initial)) info.initial = Property::string(r.initial);
        table.push_back(std::move(info));
    }
    return table;
}

// Built on first use and constant afterwards, so references into it can be kept.
const std::vector<PropertyInfo>& table() {
    static const std::vector<PropertyInfo> t = build_table();
    return t;
}

using Expansion = std::vector<PropertyId>;

// Shorthands whose one to four values spread over sides in CSS order (top, right, bottom, left).
const std::map<std::string_view, Expansion>& box_shorthands() {
    using P = PropertyId;
    // expand_box addresses these lists by position, so their order decides which value each side
    // gets. The corners of border-radius run clockwise from the top left.
    static const std::map<std::string_view, Expansion> m = {
        {"margin", {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft}},
        {"padding", {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft}},
        {"border-width", {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth}},
        {"border-color", {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}},
        {"border-radius",
         {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius, P::BorderBottomLeftRadius}},
    };
    return m;
}

// Writes four longhands from one to four values. Each value is parsed against its own target
// property, and the results gather in a local list so that a bad third value does not leave two
// sides in out.
bool expand_box(const Expansion& ids, const std::vector<std::string_view>& values, Declarations& out) {
    // The row is the value count minus one, the column the side. Three values 1px 2px 3px use row
    // {0, 1, 2, 1}: top 1px, right 2px, bottom 3px, left 2px.
    static const int pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    if (values.empty() || values.size() > 4) return false;
    Declarations result;
    for (int side = 0; side < 4; ++side) {
        Property p;
        if (!parse_value(values[pick[values.size() - 1][side]], property_info(ids[side]), p)) return false;
        result.emplace_back(ids[side], p);
    }
    out.insert(out.end(), result.begin(), result.end());
    return true;
}

// Takes width and colour words in any order and tells them apart by which property accepts them.
// prefix must be a key of sides: the lookup result is used without a check, and parse_declaration
// calls this just for those five names.
bool expand_border(std::string_view prefix, const std::vector<std::string_view>& values, Declarations& out) {
    using P = PropertyId;
    static const std::map<std::string_view, std::pair<Expansion, Expansion>> sides = {
        {"border",
         {{P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth},
          {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}}},
        {"border-top", {{P::BorderTopWidth}, {P::BorderTopColor}}},
        {"border-right", {{P::BorderRightWidth}, {P::BorderRightColor}}},
        {"border-bottom", {{P::BorderBottomWidth}, {P::BorderBottomColor}}},
        {"border-left", {{P::BorderLeftWidth}, {P::BorderLeftColor}}},
    };
    auto it = sides.find(prefix);
    Declarations result;
    for (std::string_view v : values) {
        if (v == "solid" || v == "none") continue;  // only solid borders are drawn
        Property p;
        // The word is parsed once, against the top side's property, and the result is copied to
        // each side the prefix covers. That relies on the four sides sharing their kind and
        // keywords.
        if (parse_value(v, property_info(P::BorderTopWidth), p)) {
            for (PropertyId id : it->second.first) result.emplace_back(id, p);
        } else if (parse_value(v, property_info(P::BorderTopColor), p)) {
            for (PropertyId id : it->second.second) result.emplace_back(id, p);
        } else {
            return false;
        }
    }
    out.insert(out.end(), result.begin(), result.end());
    return true;
}

// none gives grow 0 and shrink 0, auto gives 1 and 1, both with keyword value 0 as the basis.
// Otherwise the words are grow, shrink and basis in that order.
bool expand_flex(const std::vector<std::string_view>& v, Declarations& out) {
    using P = PropertyId;
    Property grow = Property::number(0), shrink = Property::number(1), basis = Property::keyword(0);
    if (v.size() == 1 && v[0] == "none") {
        shrink = Property::number(0);
    } else if (v.size() == 1 && v[0] == "auto") {
        grow = Property::number(1);
    } else {
        if (v.empty() || v.size() > 3) return false;
        if (!parse_value(v[0], property_info(P::FlexGrow), grow)) return false;
        // A lone number also sets the basis to 0%, so flex: 2 becomes grow 2, shrink 1, basis 0%.
        if (v.size() == 1) basis = Property::percent(0);
        if (v.size() >= 2 && !parse_value(v[1], property_info(P::FlexShrink), shrink)) return false;
        if (v.size() == 3 && !parse_value(v[2], property_info(P::FlexBasis), basis)) return false;
    }
    out.emplace_back(P::FlexGrow, grow);
    out.emplace_back(P::FlexShrink, shrink);
    out.emplace_back(P::FlexBasis, basis);
    return true;
}

// One value serves both properties but is parsed once for each, since their keyword lists may
// differ. Both must succeed before either is appended. Words follow the order of a and b, so gap:
// 4px 8px means a row gap of 4px and a column gap of 8px.
bool expand_pair(PropertyId a, PropertyId b, const std::vector<std::string_view>& v, Declarations& out) {
    if (v.empty() || v.size() > 2) return false;
    Property pa, pb;
    if (!parse_value(v[0], property_info(a), pa)) return false;
    if (!parse_value(v.size() == 2 ? v[1] : v[0], property_info(b), pb)) return false;
    out.emplace_back(a, pa);
    out.emplace_back(b, pb);
    return true;
}

}  // namespace

// The index is not checked, so id must be a real property and not a count or marker value.
const PropertyInfo& property_info(PropertyId id) { return table()[static_cast<size_t>(id)]; }

// The index by name is built once from the table. nullopt is what lets parse_declaration tell an
// unknown property from a bad value.
std::optional<PropertyId> find_property(std::string_view name) {
    static const std::map<std::string_view, PropertyId> by_name = [] {
        std::map<std::string_view, PropertyId> m;
        for (size_t i = 0; i < kPropertyCount; ++i) m[table()[i].name] = static_cast<PropertyId>(i);
        return m;
    }();
    auto it = by_name.find(name);
    if (it == by_name.end()) return std::nullopt;
    return it->second;
}

// Replaces the parser if the name is taken. parse_value looks up only the names parser_name
// returns, so a parser under another name is reached through find_parser alone.
void register_parser(const std::string& name, ValueParser parser) { registry()[name] = std::move(parser); }

// Returns nullptr for an unknown name. The pointer stays valid when more parsers are added, as
// std::map does not move its nodes, but registering the same name again changes the function
// behind it.
const ValueParser* find_parser(const std::string& name) {
    auto& r = registry();
    auto it = r.find(name);
    return it == r.end() ? nullptr : &it->second;
}

// The parse result is ignored, so a name the property does not list yields a default-constructed
// Property.
Property Property::keyword(PropertyId id, std::string_view name) {
    Property p;
    parse_keyword(name, property_info(id), p);
    return p;
}

// The comparison is by number, so two keywords that share a value count as equal. A name the
// property does not list gives false.
bool Property::is_keyword(PropertyId id, std::string_view name) const {
    if (unit != Unit::Keyword) return false;
    for (const auto& [n, v] : property_info(id).keywords) {
        if (n == name) return v == keyword_index();
    }
    return false;
}

// On failure out is left as it was and error is filled; on success error is not touched. unknown
// may be null. Names are compared as given, without case folding.
bool parse_declaration(std::string_view name, std::string_view value, Declarations& out, std::string& error,
                       bool* unknown) {
    if (unknown) *unknown = false;
    name = trim(name);
    value = trim(value);
    std::vector<std::string_view> words = split_words(value);
    bool ok = true;
    if (auto it = box_shorthands().find(name); it != box_shorthands().end()) {
        ok = expand_box(it->second, words, out);
    } else if (name == "border" || name == "border-top" || name == "border-right" || name == "border-bottom" ||
               name == "border-left") {
        ok = expand_border(name, words, out);
    } else if (name == "flex") {
        ok = expand_flex(words, out);
    } else if (name == "gap") {
        ok = expand_pair(PropertyId::RowGap, PropertyId::ColumnGap, words, out);
    } else if (name == "overflow") {
        ok = expand_pair(PropertyId::OverflowX, PropertyId::OverflowY, words, out);
    } else if (name == "background") {
        Property p;
        // The value is not split into words here, so it has to be one colour as a whole.
        ok = parse_value(value, property_info(PropertyId::BackgroundColor), p);
        if (ok) out.emplace_back(PropertyId::BackgroundColor, p);
    } else if (auto id = find_property(name)) {
        Property p;
        // Gets the trimmed value whole, so spaces inside a string value reach the parser.
        ok = parse_value(value, property_info(*id), p);
        if (ok) out.emplace_back(*id, p);
    } else {
        if (unknown) *unknown = true;
        error = "unknown property '" + std::string(name) + "'";
        return false;
    }
    if (!ok) error = "invalid value '" + std::string(value) + "' for '" + std::string(name) + "'";
    return ok;
}

// Passing an empty function brings back the log output in report.
void set_message_handler(std::function<void(const std::string&)> handler) { message_handler() = std::move(handler); }

void report(const std::string& message) {
    if (message_handler()) {
        message_handler()(message);
    } else {
        // The fixed format keeps percent signs in the message, such as those of a quoted value
        // 50%, from being read as conversions.
        platform::log::print(platform::log::Area::Untagged, "%s", message.c_str());
    }
}

}  // namespace qrml
