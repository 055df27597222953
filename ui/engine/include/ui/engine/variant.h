// A small dynamically typed value: event parameters and data-model values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace qrml {

class Variant {
public:
    enum class Type { Empty, Bool, Int, UInt, Double, String };

    Variant() = default;
    Variant(bool v) : v_(v) {}
    Variant(int v) : v_(int64_t{v}) {}
    Variant(int64_t v) : v_(v) {}
    Variant(unsigned v) : v_(uint64_t{v}) {}
    Variant(uint64_t v) : v_(v) {}
    Variant(float v) : v_(double{v}) {}
    Variant(double v) : v_(v) {}
    Variant(const char* v) : v_(std::string(v)) {}
    Variant(std::string v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool empty() const { return type() == Type::Empty; }

    // Text of the value: numbers without trailing zeros, booleans as "true"/"false".
    std::string to_string() const;
    // Number of the value; text that does not read fully as a number is 0.
    double to_number() const;
    // Truncated toward zero and clamped to the range of int64_t; NaN is 0.
    int64_t to_int() const;
    // Non-zero numbers, "true" and other non-empty text other than "false" and "0" are true.
    bool to_bool() const;

    bool operator==(const Variant& o) const;

private:
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string> v_;
};

using Dictionary = std::map<std::string, Variant, std::less<>>;

}  // namespace qrml
