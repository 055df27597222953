#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace qvc {

// SHA-1 of the data as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::span<const std::uint8_t> data);

}  // namespace qvc
