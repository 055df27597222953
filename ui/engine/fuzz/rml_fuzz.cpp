// Markup reader fuzz target: any bytes are read as a document, then styled, laid out and turned into geometry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/engine/context.h"
#include "ui/engine/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qrml::set_message_handler([](const std::string&) {}), true);
    (void)quiet;
    qrml::System system(nullptr);
    qrml::Context context(system, "fuzz", {320, 240});
    qrml::Document* doc =
        context.load_document_from_memory(std::string(reinterpret_cast<const char*>(data), size), "fuzz.rml");
    if (doc) {
        doc->show();
        context.update();
        if (doc->child_count() > 0) doc->child(0)->scroll_into_view_nearest();
        context.set_mouse_position({10, 10});
        context.update();
    }
    return 0;
}
