// RCSS reader: rules of selectors and declarations. Errors skip only the rule or declaration they are in.
#include <fstream>
#include <set>
#include <sstream>

#include "text_util.h"
#include "ui/engine/style.h"

namespace qrml {
namespace {

// Turns sheet text into a StyleSheet with one rule per selector; text above 8 MiB (8388608 bytes)
// gives an empty sheet. StyleSheet::parse walks the text with one SheetReader, whose pos and line
// are shared by the steps that read from it. It takes the prelude up to a brace, lets
// parse_declarations read the body, and only then splits the prelude at commas for parse_selector,
// which adds up the specificity. Each rule gets a copy of the declarations and a running order
// number, and merge shifts these numbers so that the added rules come after those already there.
constexpr size_t kMaxSheetBytes = 8u << 20;

// Cursor over the sheet. text is only a view, so the caller's buffer must outlive the reader.
struct SheetReader {
    std::string_view text;
    std::string source;
    size_t pos = 0;
    int line = 1;

    // The line is passed in because the cursor has often moved on from where the faulty rule or
    // declaration began.
    void error(int at_line, const std::string& what) const {
        report(source + ":" + std::to_string(at_line) + ": " + what);
    }

    // Needs pos < text.size(). All movement goes through here; setting pos directly would lose
    // newlines and make later reports name the wrong line.
    void advance() {
        if (text[pos] == '\n') ++line;
        ++pos;
    }
    // Skips white space and comments; false on an unterminated comment.
    bool skip_space() {
        while (pos < text.size()) {
            if (is_space(text[pos])) {
                advance();
            } else if (text.compare(pos, 2, "/*") == 0) {
                int start = line;
                size_t end = text.find("*/", pos + 2);
                if (end == std::string_view::npos) {
                    error(start, "unterminated comment");
                    while (pos < text.size()) advance();
                    // The cursor is at the end by now, so callers that ignore the result still
                    // find the input used up.
                    return false;
                }
                while (pos < end + 2) advance();
            } else {
                break;
            }
        }
        return true;
    }
    // Reads up to (not including) one of the stop characters, dropping comments; records the start line.
    std::string read_until(std::string_view stops) {
        std::string out;
        while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) {
            // A comment is jumped whole, so a ';' or brace inside it does not stop the read.
            if (text.compare(pos, 2, "/*") == 0) {
                size_t end = text.find("*/", pos + 2);
                // An unterminated comment runs to the end of the text; the caller then finds no
                // stop character.
                size_t stop = end == std::string_view::npos ? text.size() : end + 2;
                while (pos < stop) advance();
                out += ' ';
                continue;
            }
            out += text[pos];
            advance();
        }
        return out;
    }
};

// Bytes from 0x80 up are accepted, so UTF-8 names pass without being decoded. The cast is needed
// because isalnum is undefined for negative char values.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Adds the bit to those already set, so ":hover:active" ends with both. The name must match in
// case, and an unknown one leaves bits alone.
bool parse_pseudo(std::string_view name, uint32_t& bits) {
    static const std::pair<std::string_view, uint32_t> table[] = {
        {"hover", kHover},   {"focus", kFocus},     {"focus-visible", kFocusVisible},
        {"active", kActive}, {"checked", kChecked}, {"disabled", kDisabled},
    };
    for (const auto& [n, b] : table) {
        if (n == name) {
            bits |= b;
            return true;
        }
    }
    return false;
}

// Reads one compound such as "div.a:hover" from i and leaves i on the first character it cannot
// use, for instance a space or '>'. weight is added to, not set, so one counter serves the whole
// selector. On failure out and weight may be half filled and must be dropped.
bool parse_compound(std::string_view s, size_t& i, CompoundSelector& out, int& weight, std::string& err) {
    auto name = [&]() {
        size_t start = i;
        while (i < s.size() && is_name_char(s[i])) ++i;
        return std::string(s.substr(start, i - start));
    };
    bool any = false;
    if (i < s.size() && s[i] == '*') {
        // The universal selector adds no weight.
        out.tag = "*";
        ++i;
        any = true;
    } else if (i < s.size() && is_name_char(s[i])) {
        // Only the tag is lowercased; ids and classes keep their case.
        out.tag = lower(name());
        weight += 1;
        any = true;
    }
    while (i < s.size()) {
        char c = s[i];
        if (c == '#' || c == '.' || c == ':') {
            ++i;
            std::string n = name();
            // The comma operator stores the message and returns false in one statement; the other
            // error exits here and in parse_selector do the same.
            if (n.empty()) return err = "empty name after '" + std::string(1, c) + "'", false;
            if (c == '#') {
                out.id = n;
                // Weights are steps of 256: type 1, class, pseudo-class or attribute 256, id
                // 65536. So div.a weighs 257 and beats .a with 256, while #x beats both.
                weight += 65536;
            } else if (c == '.') {
                out.classes.push_back(n);
                weight += 256;
            } else {
                if (!parse_pseudo(n, out.pseudo)) return err = "unknown pseudo-class ':" + n + "'", false;
                weight += 256;
            }
        } else if (c == '[') {
            size_t close = s.find(']', i);
            if (close == std::string_view::npos) return err = "unterminated attribute selector", false;
            std::string_view body = trim(s.substr(i + 1, close - i - 1));
            AttributeCondition cond;
            size_t eq = body.find('=');
            if (eq == std::string_view::npos) {
                // Without '=' the value keeps its default, which differs from "[a=]", where an
                // empty value is stored.
                cond.name = std::string(body);
            } else {
                cond.name = std::string(trim(body.substr(0, eq)));
                std::string_view v = trim(body.substr(eq + 1));
                // Quotes go only as a matching pair; the length test keeps a lone quote from
                // counting as both ends.
                if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
                cond.value = std::string(v);
            }
            if (cond.name.empty()) return err = "empty attribute selector", false;
            out.attributes.push_back(std::move(cond));
            weight += 256;
            i = close + 1;
        } else {
            break;
        }
        any = true;
    }
    // Reached without progress when the text starts with something else, as in "> a".
    if (!any) return err = "expected a selector", false;
    return true;
}

// Fills parts from left to right, with one child_combinator entry between neighbours, so there is
// always one entry fewer than parts. "section > span b" gives three parts, the entries true and
// false, and specificity 3.
bool parse_selector(std::string_view s, Selector& out, std::string& err) {
    s = trim(s);
    size_t i = 0;
    bool pending_child = false;
    while (i < s.size()) {
        CompoundSelector compound;
        if (!parse_compound(s, i, compound, out.specificity, err)) return false;
        // The entry describes the link to the compound before, so the first compound adds none.
        if (!out.parts.empty()) out.child_combinator.push_back(pending_child);
        out.parts.push_back(std::move(compound));
        pending_child = false;
        size_t before = i;
        while (i < s.size() && is_space(s[i])) ++i;
        if (i < s.size() && s[i] == '>') {
            pending_child = true;
            ++i;
            while (i < s.size() && is_space(s[i])) ++i;
        }
        // If i did not move, the character directly after the compound is neither space nor '>':
        // "a+b" fails here, while "a + b" fails in parse_compound on the next round.
        if (i < s.size() && i == before) return err = "unexpected '" + std::string(1, s[i]) + "' in selector", false;
        // The loop would otherwise end normally and lose the dangling '>'.
        if (pending_child && i >= s.size()) return err = "selector ends with '>'", false;
    }
    // An empty piece of a comma list, as in "a,,b", ends up here.
    if (out.parts.empty()) return err = "empty selector", false;
    return true;
}

// One set for the whole process, so an unknown property name is reported at its first place only,
// even across sheets.
std::set<std::string>& warned_unknown() {
    static std::set<std::string> warned;
    return warned;
}

// Starts after '{' and returns with the cursor on '}' or at the end, which the caller has to tell
// apart. Faulty declarations are reported and left out; the others stay in out.
void parse_declarations(SheetReader& r, Declarations& out) {
    while (true) {
        r.skip_space();
        if (r.pos >= r.text.size() || r.text[r.pos] == '}') return;
        int line = r.line;
        std::string decl = r.read_until(";}");
        // Only ';' is consumed. A '}' must stay for the test at the top of the loop.
        if (r.pos < r.text.size() && r.text[r.pos] == ';') r.advance();
        std::string_view d = trim(decl);
        if (d.empty()) continue;
        // The first colon splits, so the value may contain more of them.
        size_t colon = d.find(':');
        if (colon == std::string_view::npos) {
            r.error(line, "expected ':' in declaration '" + std::string(d) + "'");
            continue;
        }
        std::string name = lower(trim(d.substr(0, colon)));
        std::string_view value = trim(d.substr(colon + 1));
        // The ten-character suffix is cut off and has no effect on priority: "1px !important" is
        // read as "1px".
        if (value.size() >= 10 && value.substr(value.size() - 10) == "!important")
            value = trim(value.substr(0, value.size() - 10));
        std::string err;
        bool unknown = false;
        if (!parse_declaration(name, value, out, err, &unknown)) {
            // A bad value for a known property is reported each time; only unknown names go
            // through the once-only set.
            if (!unknown) {
                r.error(line, err);
            } else if (warned_unknown().insert(name).second) {
                r.error(line, err + " ignored");
            }
        }
    }
}

}  // namespace

// The result is never null; errors are reported and leave the rules read so far in place.
std::shared_ptr<StyleSheet> StyleSheet::parse(std::string_view text, std::string_view source_name) {
    auto sheet = std::make_shared<StyleSheet>();
    SheetReader r{text, std::string(source_name)};
    if (text.size() > kMaxSheetBytes) {
        r.error(1, "style sheet too large");
        return sheet;
    }
    size_t order = 0;
    while (true) {
        r.skip_space();
        if (r.pos >= text.size()) break;
        int line = r.line;
        std::string prelude = r.read_until("{}");
        if (r.pos >= text.size()) {
            r.error(line, "expected '{' after '" + std::string(trim(prelude)) + "'");
            break;
        }
        // A stray '}' is dropped together with the text before it, and reading goes on behind it.
        if (text[r.pos] == '}') {
            r.error(r.line, "unexpected '}'");
            r.advance();
            continue;
        }
        r.advance();  // '{'
        Declarations decls;
        std::string_view pre = trim(prelude);
        bool at_rule = !pre.empty() && pre[0] == '@';
        if (at_rule) {
            // Blocks of at-rules (media queries, sprite sheets) are not used by our documents; skip them whole.
            r.error(line, "at-rule '" + std::string(pre) + "' ignored");
            // Counts braces so that nested rules go too: "@media x { a { } }" runs 1, 2, 1, 0 and
            // stops behind the last brace.
            int depth = 1;
            while (r.pos < text.size() && depth > 0) {
                if (text[r.pos] == '{') ++depth;
                if (text[r.pos] == '}') --depth;
                r.advance();
            }
            continue;
        }
        // The body is read before the selectors are checked, so that a bad selector still leaves
        // the cursor at the next rule.
        parse_declarations(r, decls);
        if (r.pos >= text.size()) {
            // Declarations read before the end of the text are still used.
            r.error(line, "unterminated rule");
        } else {
            r.advance();  // '}'
        }
        std::vector<Selector> selectors;
        bool ok = true;
        // One bad selector drops the whole list: "a, b+c { ... }" adds no rule for a either.
        for (std::string_view part : split(pre, ',')) {
            Selector sel;
            std::string err;
            if (!parse_selector(part, sel, err)) {
                r.error(line, err + " in '" + std::string(pre) + "'");
                ok = false;
                break;
            }
            selectors.push_back(std::move(sel));
        }
        if (!ok || decls.empty()) continue;
        // "a, b { ... }" becomes two rules with their own specificity, equal declarations and
        // consecutive order numbers.
        for (Selector& sel : selectors) sheet->rules_.push_back({std::move(sel), decls, order++});
    }
    return sheet;
}

// Null means only that the file could not be opened; a file with bad rules still gives a sheet.
std::shared_ptr<StyleSheet> StyleSheet::load_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        report(path + ":0: cannot open style sheet");
        return nullptr;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return parse(ss.str(), path);
}

// With two rules here (order 0 and 1), the other sheet's 0 and 1 become 2 and 3, so its rules win
// at equal specificity. other must be a different sheet, since rules_ grows while other.rules_ is
// being walked.
void StyleSheet::merge(const StyleSheet& other) {
    size_t base = rules_.size();
    for (const StyleRule& r : other.rules_) {
        rules_.push_back(r);
        rules_.back().order = base + r.order;
    }
}

}  // namespace qrml
