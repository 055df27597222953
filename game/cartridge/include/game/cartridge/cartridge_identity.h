#pragma once
// The identity of the supported cartridge image, supplied when the program is configured.
#include <cstdint>
#include <string>

namespace qvc {

struct CartridgeIdentity {
    // 40 lower-case hexadecimal digits of the SHA-1 of the native-order image; empty when not supplied.
    std::string sha1;
    // XXH3-64 of the same bytes; 0 when not supplied.
    std::uint64_t xxh3 = 0;
    // The header's image name without trailing padding, and the four-character game code.
    std::string header_name;
    std::string game_code;

    bool known() const { return !sha1.empty() && xxh3 != 0; }
};

const CartridgeIdentity& supported_cartridge();

}  // namespace qvc
