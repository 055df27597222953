#pragma once
// A known camera for the tests of the 3D guides: the eye at (0, 150, 400) looking at the origin, a 60 degree field
// of view over a 4:3 picture at (0, 100) of 400 x 300 window pixels.
#include <glm/gtc/matrix_transform.hpp>

#include "renderer/overlay/gizmos.h"

namespace PRISMO::test {

// glm's matrices for column vectors hold, element for element, the row form the renderer uses.
inline gizmos::View guideView() {
    gizmos::View view;
    view.view = glm::lookAt(glm::vec3(0.0f, 150.0f, 400.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    view.proj = glm::perspective(glm::radians(60.0f), 4.0f / 3.0f, 10.0f, 2000.0f);
    view.picture = glm::vec4(0.0f, 100.0f, 400.0f, 300.0f);
    return view;
}

inline gizmos::Projector guideProjector() { return *gizmos::makeProjector(guideView()); }

}  // namespace PRISMO::test
