// Style-sheet reader fuzz target: any bytes are read as a sheet and as one inline style declaration list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/engine/context.h"
#include "ui/engine/style.h"
#include "ui/engine/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qrml::set_message_handler([](const std::string&) {}), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto sheet = qrml::StyleSheet::parse(text, "fuzz.rcss");
    qrml::System system(nullptr);
    qrml::Context context(system, "fuzz", {320, 240});
    qrml::Document* doc = context.create_document("body");
    doc->set_style_sheet(sheet);
    auto div = doc->create_element("div");
    div->set_class_names("a b");
    div->set_attribute("style", text);
    doc->append_child(std::move(div));
    doc->show();
    context.update();
    return 0;
}
