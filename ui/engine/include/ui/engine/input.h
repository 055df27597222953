// Key identifiers and modifiers of the context's input functions.
#pragma once

#include <string_view>

namespace qrml {

// One table of key identifiers. The numbers are fixed: documents and callers compare "key_identifier" with them.
enum KeyIdentifier : int {
#define K(name, value) KI_##name = value,
#include "ui/engine/key_identifiers.inc"
#undef K
};

// Name of a key identifier ("A", "LEFT", "F1"), empty when unknown.
std::string_view key_name(int key);

enum KeyModifier : int {
    KM_CTRL = 1,
    KM_SHIFT = 2,
    KM_ALT = 4,
    KM_META = 8,
    KM_CAPSLOCK = 16,
    KM_NUMLOCK = 32,
};

}  // namespace qrml
