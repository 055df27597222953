// Data-binding expressions: parsed once into a tree, evaluated against a model scope.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/variant.h"

namespace qrml {

struct ExprNode;

// One step of a data address: a name (a.b) or an index computed by an expression (a[3], a[i]).
struct AddressStep {
    std::string name;
    std::unique_ptr<ExprNode> index;
};

struct ExprNode {
    enum Kind { Literal, Address, Not, Negate, Binary, Ternary, Transform, Call } kind = Literal;
    Variant value;                                // Literal
    std::string op;                               // Binary: "&&", "||", "==", "!=", "<", ">", "<=", ">=", "+", "-"
    std::string name;                             // Transform and Call: function name; Address: root name
    std::vector<AddressStep> steps;               // Address: steps after the root
    std::vector<std::unique_ptr<ExprNode>> args;  // operands, then arguments
};

// What an expression reads from and calls into while it is evaluated.
struct ExprScope {
    // Value at an address given as the root name and the resolved steps (names or indices); false when unknown.
    std::function<bool(const std::string& root, const std::vector<Variant>& steps, Variant& out)> read;
    std::function<bool(const std::string& name, Variant& value, const std::vector<Variant>& args)> transform;
};

struct ParsedExpression {
    std::unique_ptr<ExprNode> root;
    std::string error;  // empty when parsing succeeded
};

// Bounds that keep hostile documents cheap: text length, nesting depth and node count.
constexpr size_t kMaxExpressionLength = 4096;
constexpr int kMaxExpressionDepth = 32;
constexpr int kMaxExpressionNodes = 512;

// Parses an expression; `allow_call` accepts a top-level "name(args)" (event handlers).
ParsedExpression parse_expression(std::string_view text, bool allow_call = false);
// Evaluates; false (with `error` set) when an address or transform is unknown.
bool evaluate_expression(const ExprNode& node, const ExprScope& scope, Variant& out, std::string& error);
// Root names of every address the expression reads.
void collect_roots(const ExprNode& node, std::vector<std::string>& out);

}  // namespace qrml
