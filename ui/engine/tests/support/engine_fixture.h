// One engine over the CPU rasteriser with the test fonts loaded, and helpers to build documents from text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/cpu_raster.h"
#include "ui/engine/context.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/style.h"
#include "ui/engine/system.h"

namespace qrml::test {

inline const char* kLatoRegular = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
inline const char* kLatoItalic = "/usr/share/fonts/truetype/lato/Lato-Italic.ttf";
inline const char* kLatoBold = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf";
inline const char* kLatoBoldItalic = "/usr/share/fonts/truetype/lato/Lato-BoldItalic.ttf";
inline const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

inline std::string fixture_dir() { return QRML_TEST_DIR; }

// Collects engine messages for the duration of a test.
struct MessageLog {
    std::vector<std::string> lines;
    MessageLog() {
        set_message_handler([this](const std::string& m) { lines.push_back(m); });
    }
    ~MessageLog() { set_message_handler(nullptr); }
    bool contains(const std::string& part) const {
        for (const auto& l : lines) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(int w = 200, int h = 200) : raster(w, h, {0, 0, 0, 255}), system(&raster) {
        for (const char* f : {kLatoRegular, kLatoItalic, kLatoBold, kLatoBoldItalic}) system.fonts().load_face(f);
        system.fonts().load_face(kSymbola, true);
        context = std::make_unique<Context>(system, "main", Vec2i{w, h});
    }

    // Loads a document from text with `rcss` as its inline sheet, shows it and updates.
    Document* load(const std::string& body, const std::string& rcss = "", const std::string& body_attrs = "") {
        std::string rml =
            "<rml><head><style>" + rcss + "</style></head><body " + body_attrs + ">" + body + "</body></rml>";
        Document* d = context->load_document_from_memory(rml, "test.rml");
        if (d) {
            d->show();
            context->update();
        }
        return d;
    }

    MessageLog log;
    CpuRaster raster;
    System system;
    std::unique_ptr<Context> context;
};

}  // namespace qrml::test
