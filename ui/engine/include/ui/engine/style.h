// Property table, value parsers registered by name, selectors and style sheets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/engine/types.h"

namespace qrml {

enum class ValueKind : uint8_t { Length, LengthOrNumber, Number, Colour, Keyword, String };

struct PropertyInfo {
    std::string_view name;
    bool inherited;
    bool affects_layout;
    ValueKind kind;
    std::vector<std::pair<std::string, int>> keywords;  // name and value
    Property initial;
};

const PropertyInfo& property_info(PropertyId id);
std::optional<PropertyId> find_property(std::string_view name);

// Reads one value of a kind ("length", "number", "color", "keyword", "string"). The keyword parser receives the
// property's keyword list through `info`. Replacing a registered parser changes every property that uses it.
using ValueParser = std::function<bool(std::string_view text, const PropertyInfo& info, Property& out)>;
void register_parser(const std::string& name, ValueParser parser);
const ValueParser* find_parser(const std::string& name);

using Declarations = std::vector<std::pair<PropertyId, Property>>;
// Parses one declaration, expanding shorthands. False with a message in `error` when the value is not valid;
// an unknown property name gives false with `unknown` set.
bool parse_declaration(std::string_view name, std::string_view value, Declarations& out, std::string& error,
                       bool* unknown = nullptr);

// Sink for every warning and error the engine reports ("file:line: what"); default prints to standard error.
void set_message_handler(std::function<void(const std::string&)> handler);
void report(const std::string& message);

enum PseudoClass : uint32_t {
    kHover = 1,
    kFocus = 2,
    kFocusVisible = 4,
    kActive = 8,
    kChecked = 16,
    kDisabled = 32,
};

struct AttributeCondition {
    std::string name;
    std::optional<std::string> value;
};

struct CompoundSelector {
    std::string tag;  // empty or "*" matches any
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeCondition> attributes;
    uint32_t pseudo = 0;
};

struct Selector {
    std::vector<CompoundSelector> parts;  // leftmost first
    std::vector<bool> child_combinator;   // between parts[i] and parts[i+1]: true for '>', false for descendant
    int specificity = 0;                  // ids * 65536 + classes/attributes/pseudo * 256 + types
};

struct StyleRule {
    Selector selector;
    Declarations declarations;
    size_t order = 0;
};

class StyleSheet {
public:
    // Reads RCSS text. Errors skip the rule or declaration concerned and are reported as "source:line: what".
    static std::shared_ptr<StyleSheet> parse(std::string_view text, std::string_view source_name);
    static std::shared_ptr<StyleSheet> load_file(const std::string& path);
    // Appends the rules of `other` after this sheet's own, so they win at equal specificity.
    void merge(const StyleSheet& other);
    const std::vector<StyleRule>& rules() const { return rules_; }

private:
    std::vector<StyleRule> rules_;
};

}  // namespace qrml
