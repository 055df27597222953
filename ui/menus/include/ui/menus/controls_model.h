// The controls tab's model: every game input's two binding slots on the device shown, addressed by the document as
// inputs.array[i][slot] or inputs.ENUM_NAME[slot], and the capture, clear and reset events.
#pragma once

namespace qrml {
class Context;
}

namespace vanticui {

bool make_controls_bindings(qrml::Context& context);

}  // namespace vanticui
