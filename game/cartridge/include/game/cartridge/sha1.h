#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace qvc {

// SHA-1 of the data as 40 lower-case hexadecimal digits.
// Uses the processor's SHA extensions where it has them.
std::string sha1_hex(std::span<const std::uint8_t> data);
// The same digest without the SHA extensions, for comparing both routes.
std::string sha1_hex_portable(std::span<const std::uint8_t> data);
bool sha1_extensions_available();

}  // namespace qvc
