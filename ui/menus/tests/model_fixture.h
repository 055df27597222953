// An engine context without rendering, for data models and their dirty marks.
#pragma once

#include <memory>

#include "ui/engine/context.h"
#include "ui/engine/system.h"

namespace vanticui::test {

struct ModelHost {
    std::unique_ptr<qrml::System> system = std::make_unique<qrml::System>(nullptr);
    std::unique_ptr<qrml::Context> context = std::make_unique<qrml::Context>(*system, "main", qrml::Vec2i{1280, 720});
    ~ModelHost() { context.reset(); }
};

}  // namespace vanticui::test
