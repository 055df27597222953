// Data-expression fuzz target: any bytes are parsed (plain and as an event call) and evaluated against a scope
// that answers every address with a number, or as a {{ }} text view over a small model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_expression.h"
#include "ui/engine/context.h"
#include "ui/engine/style.h"
#include "ui/engine/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qrml::set_message_handler([](const std::string&) {}), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    qrml::ExprScope scope;
    scope.read = [](const std::string& root, const std::vector<qrml::Variant>& steps, qrml::Variant& out) {
        out = static_cast<int64_t>(root.size() + steps.size());
        return root != "unknown";
    };
    scope.transform = [](const std::string& name, qrml::Variant& v, const std::vector<qrml::Variant>& args) {
        v = v.to_string() + name + std::to_string(args.size());
        return true;
    };
    for (bool call : {false, true}) {
        qrml::ParsedExpression p = qrml::parse_expression(text, call);
        if (!p.root) continue;
        qrml::Variant out;
        std::string error;
        qrml::evaluate_expression(*p.root, scope, out, error);
        std::vector<std::string> roots;
        qrml::collect_roots(*p.root, roots);
    }
    // The same text inside a bound document: views, data-for and escaping of the markup it lands in.
    qrml::System system(nullptr);
    qrml::Context context(system, "fuzz", {320, 240});
    int n = 3;
    std::vector<std::string> list = {"a", "b"};
    qrml::DataModelConstructor c = context.create_data_model("m");
    c.bind("n", &n);
    c.register_string_array();
    c.bind("list", &list);
    std::string attr;
    for (char ch : text) attr += ch == '\'' ? '"' : ch == '<' || ch == '&' ? ' ' : ch;
    std::string rml = "<rml><body data-model='m'><p data-if='" + attr + "'>{{" + attr +
                      "}}</p><div data-for='x : list'>{{ x }}</div></body></rml>";
    if (qrml::Document* d = context.load_document_from_memory(rml, "fuzz.rml")) {
        d->show();
        c.get_model_handle().dirty_all_variables();
        context.update();
    }
    return 0;
}
