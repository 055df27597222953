// The 2D-interpolation identity of a screen-space draw: the display-list address that names it (or the object
// record a sprite command draws from) and the tag the frame pipeline keeps for that address or a range holding it.
#include "renderer/display_lists/state.h"

namespace PRISMO {

void State::setInterpIdentity() {
    const uint32_t address = interpAddressOverride != 0 ? interpAddressOverride : dlCurrentAddress;
    drawCall.interpAddress = address;
    drawCall.interpTag = 0;
    drawCall.interpTagMode = 0;
    if (address == 0) return;
    InterpolationTag tag;
    const bool found = seam->findInterpolationTag(address, tag) ||
                       seam->findInterpolationTagRange(dlCurrentAddress, tag) ||
                       (address != dlCurrentAddress && seam->findInterpolationTagRange(address, tag));
    if (!found) return;
    drawCall.interpTag = tag.value;
    drawCall.interpTagMode = tag.mode;
}

}  // namespace PRISMO
