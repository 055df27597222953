/*
 * Turns the included byte array into one string, built on the first call and shared afterwards.
 */
#include <string>

#include "game/borders/borders.h"

namespace qvcws {

namespace {

#include "builtin_manifest.inc"

}  // namespace

const std::string& builtinManifest() {
    static const std::string text(reinterpret_cast<const char*>(kBuiltinManifest), sizeof(kBuiltinManifest));
    return text;
}

}  // namespace qvcws
