// RML reader: elements, attributes, text with entities, comments and the head's style sheets.
#include <charconv>
#include <fstream>
#include <sstream>

#include "internals.h"
#include "text_util.h"
#include "ui/engine/document.h"

namespace qrml {
namespace {

// Builds an element tree from markup text in a single forward pass and collects the style sheets
// linked or written in the head. read_rml wraps a Reader whose run loop looks at the next
// characters and hands tags to open_tag or close_tag, while text, comments and declarations are
// dealt with in the loop itself. The shared state is the cursor, the line count and the stack of
// open elements, whose bottom entry is the caller's parent. Elements join the tree as soon as
// their opening tag is read. The first syntax error is reported with its line and ends the pass.
constexpr size_t kMaxDepth = 100;

// These are not pushed on the stack, so they take no children and need no closing tag; close_tag
// lets a stray one pass.
bool is_void_tag(std::string_view tag) {
    return tag == "br" || tag == "img" || tag == "input" || tag == "link" || tag == "meta" || tag == "hr";
}

// Appends to out without clearing it. Entity names are case-sensitive.
void decode_entities(std::string_view s, std::string& out) {
    static const std::pair<std::string_view, uint32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    };
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t semi = s.find(';', i);
        // The limit of 12 keeps a plain & from pairing with a far-off semicolon. In &#x1F600; the
        // distance is 8.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        uint32_t cp = 0;
        bool ok = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The digits must be used up completely and the code point must not be zero, so &#12z;
            // and &#0; stay as plain text.
            ok = ec == std::errc() && p == digits.data() + digits.size() && !digits.empty() && cp != 0;
        } else {
            for (const auto& [n, c] : named) {
                if (n == name) cp = c, ok = true;
            }
        }
        if (!ok) {  // unknown entities stay as written
            // Only the & is copied and scanning resumes right behind it, so in &x&lt; the second
            // entity is still found and the result is &x<.
            out += s[i++];
            continue;
        }
        append_utf8(out, cp);
        i = semi + 1;
    }
}

// Whatever may hold a newline has to be skipped through advance_to, or reported lines drift. The
// pointers in stack do not own their elements; the tree does. A stack size of 1 means that no
// element is open. read_rml fills the fields by position, so their order matters.
struct Reader {
    std::string_view text;
    const std::string& source;
    Document& doc;
    size_t pos = 0;
    int line = 1;
    std::vector<std::pair<Element*, int>> stack;  // open elements and the line they opened on
    std::shared_ptr<StyleSheet> sheet;
    bool in_head = false;

    // Returns false in every case so that a caller can report and leave in one statement. 0 can
    // stand for the current line because lines count from 1.
    bool fail(const std::string& what, int at = 0) {
        report(source + ":" + std::to_string(at ? at : line) + ": " + what);
        return false;
    }
    void advance_to(size_t p) {
        for (; pos < p && pos < text.size(); ++pos) {
            if (text[pos] == '\n') ++line;
        }
    }
    // compare throws if pos lies beyond the end, so pos must be at most text.size(). A remainder
    // shorter than s simply does not match.
    bool starts(std::string_view s) const { return text.compare(pos, s.size(), s) == 0; }
    // Names come back in lower case, so tags and attributes match in any case. An empty result
    // means that no name character stood at pos and nothing was consumed.
    std::string read_name() {
        size_t start = pos;
        while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '-' ||
                                     text[pos] == '_' || text[pos] == ':' || text[pos] == '.')) {
            ++pos;
        }
        return lower(text.substr(start, pos - start));
    }
    void skip_space() {
        while (pos < text.size() && is_space(text[pos])) advance_to(pos + 1);
    }

    void add_sheet(std::string_view rcss, int first_line) {
        // Leading newlines keep the reported line numbers those of the document.
        std::string padded(static_cast<size_t>(first_line - 1), '\n');
        padded += rcss;
        auto part = StyleSheet::parse(padded, source);
        if (!sheet) sheet = std::make_shared<StyleSheet>();
        sheet->merge(*part);
    }

    // A missing type is accepted. A file that cannot be opened is reported but does not stop the
    // document, as open_tag gets no result from here.
    void link(const Element& e) {
        const std::string* href = e.attribute("href");
        const std::string* type = e.attribute("type");
        if (!href || (type && *type != "text/rcss" && *type != "text/css")) return;
        std::string path = doc.resolve_source(*href);
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            fail("cannot open style sheet '" + path + "'");
            return;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        // Parsed under its own path and without padding, since line numbers here are those of the
        // style sheet file.
        auto part = StyleSheet::parse(ss.str(), path);
        if (!sheet) sheet = std::make_shared<StyleSheet>();
        sheet->merge(*part);
    }

    Element* top() { return stack.back().first; }

    // Takes the content without interpreting tags or entities and consumes the closing tag too, so
    // close_tag does not see it.
    bool raw_until(std::string_view close_tag, std::string& content) {
        size_t end = text.find(close_tag, pos);
        if (end == std::string_view::npos) return fail("missing " + std::string(close_tag));
        content = std::string(text.substr(pos, end - pos));
        advance_to(end + close_tag.size());
        return true;
    }

    // Starts just behind the tag name and leaves pos behind the > or />. An attribute without =
    // gets an empty value, and repeated names are kept in order.
    bool read_attributes(std::vector<std::pair<std::string, std::string>>& attrs, bool& self_closing) {
        // A missing > may be noticed only at the end of the text, so the error names the line
        // where the tag's attributes began.
        int start_line = line;
        while (true) {
            skip_space();
            if (pos >= text.size()) return fail("unterminated tag", start_line);
            if (starts("/>")) {
                self_closing = true;
                pos += 2;
                return true;
            }
            if (text[pos] == '>') {
                ++pos;
                return true;
            }
            std::string name = read_name();
            if (name.empty()) return fail(std::string("unexpected '") + text[pos] + "' in tag");
            skip_space();
            std::string value;
            if (pos < text.size() && text[pos] == '=') {
                ++pos;
                skip_space();
                if (pos >= text.size()) return fail("unterminated tag", start_line);
                char q = text[pos];
                if (q == '"' || q == '\'') {
                    // Inside quotes a > and line breaks belong to the value; advance_to below
                    // counts those breaks.
                    size_t end = text.find(q, pos + 1);
                    if (end == std::string_view::npos) return fail("unterminated attribute value");
                    decode_entities(text.substr(pos + 1, end - pos - 1), value);
                    advance_to(end + 1);
                } else {
                    // A /> ends an unquoted value but a single slash does not, so src=a/b.png/>
                    // gives a/b.png and a self-closing tag.
                    size_t start = pos;
                    while (pos < text.size() && !is_space(text[pos]) && text[pos] != '>' && !starts("/>")) ++pos;
                    decode_entities(text.substr(start, pos - start), value);
                }
            }
            attrs.emplace_back(std::move(name), std::move(value));
        }
    }

    bool open_tag() {
        int tag_line = line;
        ++pos;
        std::string tag = read_name();
        if (tag.empty()) return fail("expected a tag name after '<'");
        std::vector<std::pair<std::string, std::string>> attrs;
        bool self_closing = false;
        if (!read_attributes(attrs, self_closing)) return false;
        if (tag == "rml") return true;
        if (tag == "head") {
            in_head = !self_closing;
            return true;
        }
        // With no element open, body stands for the document itself: its attributes go there, and
        // its children land under the bottom stack entry.
        if (tag == "body" && stack.size() == 1) {
            for (auto& [k, v] : attrs) doc.set_attribute(k, v);
            return true;
        }
        // Inside the head nothing is added to the tree. Tags other than link, style and title are
        // skipped, and the text of a title is read and dropped.
        if (in_head) {
            if (tag == "link") {
                Element e("link");
                for (auto& [k, v] : attrs) e.set_attribute(k, v);
                link(e);
            } else if (tag == "style" && !self_closing) {
                std::string content;
                // Taken after the attributes and before raw_until moves the count on, so it is the
                // line where the content begins.
                int first = line;
                if (!raw_until("</style>", content)) return false;
                add_sheet(content, first);
            } else if (tag == "title" && !self_closing) {
                std::string content;
                return raw_until("</title>", content);
            }
            return true;
        }
        // The stack also holds the parent, so 100 open elements make a size of 101 and one more
        // fails, even a void or self-closing one.
        if (stack.size() > kMaxDepth) return fail("elements nested deeper than " + std::to_string(kMaxDepth));
        std::unique_ptr<Element> e = doc.create_element(tag);
        in(*e).source_line = tag_line;
        for (auto& [k, v] : attrs) e->set_attribute(k, v);
        // append_child takes over the element, and raw is kept for adding children and checking
        // the closing tag. Attributes are set before this, so the element joins the tree complete.
        Element* raw = top()->append_child(std::move(e));
        if (!self_closing && !is_void_tag(tag)) stack.emplace_back(raw, tag_line);
        return true;
    }

    // No element is closed by implication: apart from the tags accepted below, a closing tag must
    // name the innermost open element.
    bool close_tag() {
        pos += 2;
        std::string tag = read_name();
        skip_space();
        if (pos >= text.size() || text[pos] != '>') return fail("unterminated closing tag </" + tag + ">");
        ++pos;
        // These are accepted without popping the stack. For </body> an element still open is an
        // error, reported here with the line it opened on.
        if (tag == "rml" || tag == "body" || tag == "link" || tag == "style" || tag == "title") {
            if (tag == "body" && stack.size() > 1) {
                return fail("</body> while <" + top()->tag() + "> from line " + std::to_string(stack.back().second) +
                            " is open");
            }
            return true;
        }
        if (tag == "head") {
            in_head = false;
            return true;
        }
        if (is_void_tag(tag)) return true;
        // The bottom entry is the caller's parent and must not be popped, or top() would read an
        // empty stack.
        if (stack.size() <= 1) return fail("closing tag </" + tag + "> without an open element");
        if (top()->tag() != tag) {
            return fail("closing tag </" + tag + "> does not match <" + top()->tag() + "> from line " +
                        std::to_string(stack.back().second));
        }
        stack.pop_back();
        return true;
    }

    // The order of the tests matters: comments and CDATA come before the general <! case, and </
    // before <, because the later tests would match them too. Each branch moves pos on or fails,
    // so the loop ends.
    bool run(Element& root) {
        stack.emplace_back(&root, line);
        while (pos < text.size()) {
            if (starts("<!--")) {
                int start = line;
                // The search starts behind the opening marker so that its own dashes cannot serve
                // as the end.
                size_t end = text.find("-->", pos + 4);
                if (end == std::string_view::npos) return fail("unterminated comment", start);
                advance_to(end + 3);
            } else if (starts("<![CDATA[")) {
                size_t end = text.find("]]>", pos);
                if (end == std::string_view::npos) return fail("unterminated CDATA section");
                // The content goes in without entity decoding; the 9 is the length of <![CDATA[.
                if (!in_head)
                    top()->append_child(doc.create_text_node(std::string(text.substr(pos + 9, end - pos - 9))));
                advance_to(end + 3);
            } else if (starts("<?") || starts("<!")) {
                size_t end = text.find('>', pos);
                if (end == std::string_view::npos) return fail("unterminated declaration");
                advance_to(end + 1);
            } else if (starts("</")) {
                if (!close_tag()) return false;
            } else if (text[pos] == '<') {
                if (!open_tag()) return false;
            } else {
                size_t end = text.find('<', pos);
                if (end == std::string_view::npos) end = text.size();
                std::string_view raw = text.substr(pos, end - pos);
                // Tested before decoding, so text made only of &nbsp; counts as content. Text that
                // is not blank keeps its surrounding whitespace.
                if (!in_head && !trim(raw).empty()) {
                    std::string decoded;
                    decode_entities(raw, decoded);
                    auto node = doc.create_text_node(std::move(decoded));
                    in(*node).source_line = line;
                    top()->append_child(std::move(node));
                } else if (!in_head && !raw.empty() && stack.size() > 1) {
                    // A blank run between tags still separates their contents, so it shrinks to
                    // one space. Directly under the parent it is dropped.
                    top()->append_child(doc.create_text_node(" "));
                }
                // Comes after the node is made, so source_line is the line where the text began
                // and not where it ended.
                advance_to(end);
            }
        }
        if (stack.size() > 1) {
            return fail("<" + top()->tag() + "> is not closed", stack.back().second);
        }
        return true;
    }
};

}  // namespace

// On false, elements read before the error stay attached to parent, while the collected style
// sheet is not installed. With whole_document false, sheets in a head are still read but then
// dropped, so a fragment does not replace the document's style.
bool read_rml(std::string_view text, const std::string& source, Document& document, Element& parent,
              bool whole_document) {
    Reader r{text, source, document, 0, 1, {}, nullptr, false};
    if (!r.run(parent)) return false;
    if (whole_document && r.sheet) document.set_style_sheet(r.sheet);
    return true;
}

}  // namespace qrml
