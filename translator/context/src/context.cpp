/*
 * Moves a Context between owners and registers the names a mod links by. Each registration appends
 * to a vector and records the new position in a map, so the stored indices stay valid only while
 * entries keep their places. Dependencies come first: the import and event lookups hold one map
 * per dependency, reached by the index that add_dependency assigned.
 */
#include "translator/context/context.h"

#include <utility>

namespace N64Vantic {

namespace {
// The standard leaves a moved-from container valid but with unspecified contents, so the explicit
// clear is what guarantees an empty source.
template <typename T>
void take(T& to, T& from) {
    to = std::move(from);
    from.clear();
}
}  // namespace

Context& Context::operator=(Context&& other) noexcept {
    // Without this test a self-assignment would end in take() clearing the very containers it
    // should keep.
    if (this == &other) {
        return *this;
    }
    take(reference_sections, other.reference_sections);
    take(reference_symbols, other.reference_symbols);
    take(reference_symbols_by_name, other.reference_symbols_by_name);
    all_reference_sections_relocatable = other.all_reference_sections_relocatable;
    take(sections, other.sections);
    take(functions, other.functions);
    take(section_functions, other.section_functions);
    take(functions_by_vram, other.functions_by_vram);
    take(section_index_remap, other.section_index_remap);
    take(rom, other.rom);
    skip_addend_check = other.skip_addend_check;
    use_lookup_for_all_function_calls = other.use_lookup_for_all_function_calls;
    take(dependencies, other.dependencies);
    take(dependencies_by_name, other.dependencies_by_name);
    take(import_symbols, other.import_symbols);
    take(dependency_events, other.dependency_events);
    take(dependency_events_by_name, other.dependency_events_by_name);
    take(dependency_imports_by_name, other.dependency_imports_by_name);
    take(replacements, other.replacements);
    take(exported_funcs, other.exported_funcs);
    take(callbacks, other.callbacks);
    take(event_symbols, other.event_symbols);
    take(hooks, other.hooks);
    trace_mode = other.trace_mode;
    return *this;
}

bool Context::add_dependency(const std::string& name) {
    if (dependencies_by_name.contains(name)) {
        return false;
    }
    size_t index = dependencies.size();
    dependencies.push_back(name);
    dependencies_by_name.emplace(name, index);
    // Both lookup lists grow with dependencies, so the new index is valid in each: the first
    // dependency gets index 0 and both lists then have size 1.
    dependency_events_by_name.resize(dependencies.size());
    dependency_imports_by_name.resize(dependencies.size());
    return true;
}

void Context::add_import_symbol(const std::string& name, size_t dependency_index) {
    size_t index = import_symbols.size();
    // Repeating a name under one dependency points the map at the newest symbol, while the older
    // one stays in import_symbols under its index. The caller must pass the index of an added
    // dependency.
    dependency_imports_by_name[dependency_index][name] = index;
    ImportSymbol sym;
    sym.name = name;
    sym.section_index = import_section_index;
    sym.section_offset = 0;
    sym.is_function = true;
    sym.dependency_index = dependency_index;
    import_symbols.push_back(std::move(sym));
}

bool Context::add_dependency_event(const std::string& name, size_t dependency_index, size_t& index_out) {
    // An unknown dependency is refused before index_out is written, so the caller's value
    // survives.
    if (dependency_index >= dependencies.size()) {
        return false;
    }
    auto& by_name = dependency_events_by_name[dependency_index];
    // Events are unique per dependency: a repeated name returns the existing index and still
    // counts as success.
    if (auto it = by_name.find(name); it != by_name.end()) {
        index_out = it->second;
        return true;
    }
    index_out = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    by_name.emplace(name, index_out);
    return true;
}

bool Context::add_callback(size_t dependency_event_index, size_t function_index) {
    // Callback stores the function index first, the reverse of this method's parameter order.
    callbacks.push_back(Callback{function_index, dependency_event_index});
    return true;
}

void Context::add_event_symbol(const std::string& name) {
    size_t index = event_symbols.size();
    // A repeated name is redirected to the newest event, replacing whatever reference the map held
    // for it.
    reference_symbols_by_name[name] = SymbolReference{event_section_index, index};
    EventSymbol sym;
    sym.name = name;
    sym.section_index = event_section_index;
    sym.section_offset = 0;
    sym.is_function = true;
    event_symbols.push_back(std::move(sym));
}

}  // namespace N64Vantic
