// Recursive-descent parser and evaluator of data-binding expressions:
//   ternary := or ('?' ternary ':' ternary)?      or := and ('||' and)*     and := eq ('&&' eq)*
//   eq := rel (('=='|'!=') rel)*   rel := add (('<'|'>'|'<='|'>=') add)*   add := unary (('+'|'-') unary)*
//   unary := ('!'|'-') unary | primary            primary := literal | address | '(' pipe ')'
//   pipe := ternary ('|' name ('(' args ')')?)*   (the top level is a pipe)
#include "data_expression.h"

#include <cctype>
#include <charconv>

namespace qrml {
namespace {

// Turns the text of a binding into a tree of nodes and computes a value from that tree. The parser
// has one method per precedence level, each calling the next tighter one, with shared position,
// counters and first error; a null node means failure and is passed straight up.
// parse_expression() returns either a complete tree or an error. evaluate_expression() walks the
// tree and reaches data and transforms through the callbacks of the scope, while collect_roots()
// lists the variables a tree names without evaluating it.
struct Parser {
    std::string_view s;
    size_t pos = 0;
    // Current recursion level, raised and lowered by Depth.
    int depth = 0;
    // Total nodes created. It limits long chains such as `a+a+a`, which are built in a loop and so
    // don't raise `depth`, yet give a deep tree that the evaluator descends recursively.
    int nodes = 0;
    std::string error;

    bool fail(const std::string& what) {
        // The first error is kept, since it is nearest to the cause; later failures while
        // unwinding don't replace it. Columns start at 1.
        if (error.empty()) error = what + " at column " + std::to_string(pos + 1);
        return false;
    }
    void skip() {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    }
    // Matches a plain prefix with no check of what follows, so callers must try longer operators
    // first. On a mismatch just white space has been skipped.
    bool eat(std::string_view t) {
        skip();
        if (s.substr(pos, t.size()) != t) return false;
        pos += t.size();
        return true;
    }
    bool peek(std::string_view t) {
        skip();
        return s.substr(pos, t.size()) == t;
    }
    std::unique_ptr<ExprNode> node(ExprNode::Kind k) {
        // Counts before allocating. Callers have to check for null, as the error is already
        // recorded.
        if (++nodes > kMaxExpressionNodes) {
            fail("expression too large");
            return nullptr;
        }
        auto n = std::make_unique<ExprNode>();
        n->kind = k;
        return n;
    }
    static bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    // Returns an empty string when no name starts here, and the caller decides whether that is an
    // error.
    std::string ident() {
        skip();
        size_t b = pos;
        if (pos < s.size() && ident_start(s[pos])) {
            ++pos;
            while (pos < s.size() && ident_char(s[pos])) ++pos;
        }
        return std::string(s.substr(b, pos - b));
    }

    // Scope guard for the recursive methods. Pipe, ternary and unary take one level apiece, so a
    // pair of parentheses adds three. The destructor lowers the count even after a failed check,
    // because the constructor raised it in that case too.
    struct Depth {
        Parser& p;
        bool ok;
        explicit Depth(Parser& parser) : p(parser), ok(++parser.depth <= kMaxExpressionDepth) {
            if (!ok) p.fail("expression nested too deeply");
        }
        ~Depth() { --p.depth; }
    };

    std::unique_ptr<ExprNode> binary(std::string op, std::unique_ptr<ExprNode> l, std::unique_ptr<ExprNode> r) {
        // Either operand may be null after a failed parse; its error is already set, so null is
        // simply passed on.
        if (!l || !r) return nullptr;
        auto n = node(ExprNode::Binary);
        if (!n) return nullptr;
        n->op = std::move(op);
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    std::unique_ptr<ExprNode> pipe() {
        Depth d(*this);
        if (!d.ok) return nullptr;
        auto value = ternary();
        // "||" is an operator, a single '|' a transform.
        while (value && peek("|") && !peek("||")) {
            eat("|");
            auto t = node(ExprNode::Transform);
            if (!t) return nullptr;
            t->name = ident();
            if (t->name.empty()) return fail("expected a transform name after '|'"), nullptr;
            // The piped value becomes args[0] and the written arguments follow: `x | f(2)` holds x
            // and 2. In `x | f | g` the first transform becomes the input of the second.
            t->args.push_back(std::move(value));
            if (eat("(") && !arguments(t->args)) return nullptr;
            value = std::move(t);
        }
        return value;
    }
    bool arguments(std::vector<std::unique_ptr<ExprNode>>& out) {
        // The opening parenthesis has already been consumed. An empty list is accepted, but after
        // a comma another argument must follow.
        if (eat(")")) return true;
        for (;;) {
            auto a = pipe();
            if (!a) return false;
            out.push_back(std::move(a));
            if (eat(")")) return true;
            if (!eat(",")) return fail("expected ',' or ')'");
        }
    }
    std::unique_ptr<ExprNode> ternary() {
        Depth d(*this);
        if (!d.ok) return nullptr;
        auto c = logic_or();
        if (!c || !eat("?")) return c;
        auto n = node(ExprNode::Ternary);
        if (!n) return nullptr;
        // Both branches recurse into ternary(), so the operator groups to the right: `a ? 1 : b ?
        // 2 : 3` reads as `a ? 1 : (b ? 2 : 3)`.
        auto a = ternary();
        if (!a) return nullptr;
        if (!eat(":")) return fail("expected ':' in '?:'"), nullptr;
        auto b = ternary();
        if (!b) return nullptr;
        n->args.push_back(std::move(c));
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }
    std::unique_ptr<ExprNode> logic_or() {
        auto l = logic_and();
        while (l && eat("||")) l = binary("||", std::move(l), logic_and());
        return l;
    }
    std::unique_ptr<ExprNode> logic_and() {
        auto l = equality();
        while (l && eat("&&")) l = binary("&&", std::move(l), equality());
        return l;
    }
    std::unique_ptr<ExprNode> equality() {
        auto l = relation();
        for (;;) {
            if (!l) return l;
            if (eat("==")) {
                l = binary("==", std::move(l), relation());
            } else if (eat("!=")) {
                l = binary("!=", std::move(l), relation());
            } else {
                return l;
            }
        }
    }
    std::unique_ptr<ExprNode> relation() {
        auto l = additive();
        for (;;) {
            if (!l) return l;
            std::string op;
            // The two-character operators come first; otherwise `a<=b` would match `<` and fail at
            // the `=`.
            for (const char* o : {"<=", ">=", "<", ">"}) {
                if (eat(o)) {
                    op = o;
                    break;
                }
            }
            if (op.empty()) return l;
            l = binary(op, std::move(l), additive());
        }
    }
    std::unique_ptr<ExprNode> additive() {
        // The loop wraps the result so far as the left operand, so `1-2-3` is (1-2)-3, which is
        // -4.
        auto l = unary();
        for (;;) {
            if (!l) return l;
            if (eat("+")) {
                l = binary("+", std::move(l), unary());
            } else if (peek("-")) {
                eat("-");
                l = binary("-", std::move(l), unary());
            } else {
                return l;
            }
        }
    }
    std::unique_ptr<ExprNode> unary() {
        Depth d(*this);
        if (!d.ok) return nullptr;
        // A `!=` here has no left operand; it is left for primary() to reject.
        if (peek("!") && !peek("!=")) {
            eat("!");
            auto n = node(ExprNode::Not);
            if (!n) return nullptr;
            auto a = unary();
            if (!a) return nullptr;
            n->args.push_back(std::move(a));
            return n;
        }
        if (eat("-")) {
            auto n = node(ExprNode::Negate);
            if (!n) return nullptr;
            auto a = unary();
            if (!a) return nullptr;
            n->args.push_back(std::move(a));
            return n;
        }
        return primary();
    }
    std::unique_ptr<ExprNode> primary() {
        skip();
        if (pos >= s.size()) return fail("unexpected end of expression"), nullptr;
        char c = s[pos];
        if (c == '(') {
            ++pos;
            // Parentheses hold a full pipe, so a transformed value can be an operand, as in `(a |
            // f) + 1`. They create no node of their own.
            auto inner = pipe();
            if (!inner) return nullptr;
            if (!eat(")")) return fail("expected ')'"), nullptr;
            return inner;
        }
        if (c == '\'' || c == '"') {
            // The string runs to the next quote of the same kind; there are no escapes, so a quote
            // character is written inside the other kind.
            size_t end = s.find(c, pos + 1);
            if (end == std::string_view::npos) return fail("unterminated string"), nullptr;
            auto n = node(ExprNode::Literal);
            if (!n) return nullptr;
            n->value = std::string(s.substr(pos + 1, end - pos - 1));
            pos = end + 1;
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            double v = 0;
            // from_chars() stops at the first character that isn't part of the number, and `pos`
            // continues there. A lone `.` or a number out of range is an error.
            auto [ptr, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), v);
            if (ec != std::errc()) return fail("bad number"), nullptr;
            auto n = node(ExprNode::Literal);
            if (!n) return nullptr;
            n->value = v;
            pos = static_cast<size_t>(ptr - s.data());
            return n;
        }
        if (!ident_start(c)) return fail(std::string("unexpected '") + c + "'"), nullptr;
        std::string name = ident();
        if (name == "true" || name == "false") {
            auto n = node(ExprNode::Literal);
            if (n) n->value = name == "true";
            return n;
        }
        auto n = node(ExprNode::Address);
        if (!n) return nullptr;
        n->name = std::move(name);
        for (;;) {
            // No white space is skipped here, so `.` and `[` must directly follow the name or the
            // previous step.
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                std::string step = ident();
                if (step.empty()) return fail("expected a name after '.'"), nullptr;
                n->steps.push_back({std::move(step), nullptr});
            } else if (pos < s.size() && s[pos] == '[') {
                ++pos;
                auto index = pipe();
                if (!index) return nullptr;
                if (!eat("]")) return fail("expected ']'"), nullptr;
                // An index step has an expression and an empty name; the evaluator tells the two
                // kinds of step apart by that expression.
                n->steps.push_back({"", std::move(index)});
            } else {
                return n;
            }
        }
    }

    std::unique_ptr<ExprNode> top(bool allow_call) {
        if (allow_call) {
            // A name followed by `(` is a call. Otherwise the position is restored and the text is
            // parsed again from the start as a pipe.
            size_t save = pos;
            std::string name = ident();
            if (!name.empty() && eat("(")) {
                auto n = node(ExprNode::Call);
                if (!n) return nullptr;
                n->name = std::move(name);
                if (!arguments(n->args)) return nullptr;
                return n;
            }
            pos = save;
        }
        return pipe();
    }
};

bool compare(const std::string& op, const Variant& a, const Variant& b) {
    if (op == "==") return a == b;
    if (op == "!=") return !(a == b);
    // Two strings are ordered by their bytes, so "10" is less than "9". If either side isn't a
    // string both become numbers, and 10 is greater than 9.
    bool text = a.type() == Variant::Type::String && b.type() == Variant::Type::String;
    if (text) {
        int c = a.to_string().compare(b.to_string());
        return op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
    }
    double x = a.to_number(), y = b.to_number();
    return op == "<" ? x < y : op == ">" ? x > y : op == "<=" ? x <= y : x >= y;
}

// The range is tested before the cast, because converting a double that doesn't fit into int64_t
// is undefined. NaN fails the test and stays a double.
Variant number_result(double v) {
    // Whole results stay integers so that text shows "3", not "3.0".
    if (v > -9.0e15 && v < 9.0e15 && v == static_cast<double>(static_cast<int64_t>(v)))
        return Variant(static_cast<int64_t>(v));
    return Variant(v);
}

}  // namespace

ParsedExpression parse_expression(std::string_view text, bool allow_call) {
    ParsedExpression out;
    // Rejected before parsing starts, so the work is limited by the length as well as by nodes and
    // depth.
    if (text.size() > kMaxExpressionLength) {
        out.error = "expression longer than " + std::to_string(kMaxExpressionLength) + " characters";
        return out;
    }
    Parser p;
    p.s = text;
    out.root = p.top(allow_call);
    if (out.root) {
        p.skip();
        // A valid beginning isn't enough: in `a b` the tree for `a` is complete, but the leftover
        // `b` makes the whole text an error.
        if (p.pos != text.size()) p.fail("unexpected text");
    }
    if (!p.error.empty()) {
        out.root.reset();
        out.error = p.error;
    }
    return out;
}

// Returns false with a message in `error` on failure. It indexes `args` without checking, relying
// on the number of operands the parser stores for a node kind.
bool evaluate_expression(const ExprNode& n, const ExprScope& scope, Variant& out, std::string& error) {
    switch (n.kind) {
        case ExprNode::Literal:
            out = n.value;
            return true;
        case ExprNode::Address: {
            std::vector<Variant> steps;
            for (const AddressStep& s : n.steps) {
                if (!s.index) {
                    steps.emplace_back(s.name);
                    continue;
                }
                Variant i;
                if (!evaluate_expression(*s.index, scope, i, error)) return false;
                // Index expressions are evaluated first and passed as integers, names as strings.
                // For `a[i+1].b` with i = 2 the reader gets the root "a" and the steps 3 and "b".
                steps.emplace_back(i.to_int());
            }
            if (scope.read && scope.read(n.name, steps, out)) return true;
            // A message already present is kept, so the more specific one isn't overwritten.
            if (error.empty()) error = "unknown data variable '" + n.name + "'";
            return false;
        }
        case ExprNode::Not:
        case ExprNode::Negate: {
            Variant a;
            if (!evaluate_expression(*n.args[0], scope, a, error)) return false;
            out = n.kind == ExprNode::Not ? Variant(!a.to_bool()) : number_result(-a.to_number());
            return true;
        }
        case ExprNode::Binary: {
            Variant a, b;
            if (!evaluate_expression(*n.args[0], scope, a, error)) return false;
            // Short circuit: the right side isn't evaluated once the left decides, so an unknown
            // variable there causes no error. The result is a boolean, not the operand.
            if (n.op == "&&" && !a.to_bool()) return out = false, true;
            if (n.op == "||" && a.to_bool()) return out = true, true;
            if (!evaluate_expression(*n.args[1], scope, b, error)) return false;
            if (n.op == "&&" || n.op == "||") {
                out = b.to_bool();
            } else if (n.op == "+") {
                // One string operand is enough to join as text: "5" + 3 gives "53", while 5 + 3
                // gives 8.
                bool text = a.type() == Variant::Type::String || b.type() == Variant::Type::String;
                out = text ? Variant(a.to_string() + b.to_string()) : number_result(a.to_number() + b.to_number());
            } else if (n.op == "-") {
                out = number_result(a.to_number() - b.to_number());
            } else {
                out = compare(n.op, a, b);
            }
            return true;
        }
        case ExprNode::Ternary: {
            Variant c;
            if (!evaluate_expression(*n.args[0], scope, c, error)) return false;
            // Just the chosen branch is evaluated, so an error in the other one stays unnoticed.
            return evaluate_expression(*n.args[c.to_bool() ? 1 : 2], scope, out, error);
        }
        case ExprNode::Transform: {
            Variant value;
            if (!evaluate_expression(*n.args[0], scope, value, error)) return false;
            std::vector<Variant> args;
            // Starts at 1 because args[0] is the piped value, evaluated above.
            for (size_t i = 1; i < n.args.size(); ++i) {
                Variant a;
                if (!evaluate_expression(*n.args[i], scope, a, error)) return false;
                args.push_back(std::move(a));
            }
            // The transform changes `value` in place, and the result is copied to `out` after it
            // succeeds.
            if (!scope.transform || !scope.transform(n.name, value, args)) {
                if (error.empty()) error = "unknown transform '" + n.name + "'";
                return false;
            }
            out = std::move(value);
            return true;
        }
        // A call can stand only at the top of an expression parsed with `allow_call`. Computing a
        // value from it is refused here.
        case ExprNode::Call:
            error = "a call is only allowed in an event binding";
            return false;
    }
    return false;
}

// Takes names from both ternary branches and from index expressions too, so a variable that
// matters only after another one changes is included. A name used twice is listed twice.
void collect_roots(const ExprNode& n, std::vector<std::string>& out) {
    if (n.kind == ExprNode::Address) {
        out.push_back(n.name);
        for (const AddressStep& s : n.steps) {
            if (s.index) collect_roots(*s.index, out);
        }
    }
    for (const auto& a : n.args) collect_roots(*a, out);
}

}  // namespace qrml
