/*
 * Hashes the raw bytes of each key, so any padding must be equal in equal keys.
 */
#include "renderer/frame_pipeline/target_keys.h"

#include <xxhash.h>

namespace PRISMO {

uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

}  // namespace PRISMO
