// Data models: named sets of variables that documents bind to with data-* attributes and {{ }} text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/engine/event.h"
#include "ui/engine/variant.h"

namespace qrml {

class Context;
class DataModel;
class VariableDefinition;

// One step of an address into a variable: a child name or an index.
struct AddressEntry {
    std::string name;  // empty for an index
    int index = -1;
};

// A value in memory together with the definition that knows how to read and write it.
struct DataVariable {
    VariableDefinition* definition = nullptr;
    void* ptr = nullptr;
    explicit operator bool() const { return definition != nullptr; }
    bool get(Variant& out) const;
    bool set(const Variant& in) const;
    int size() const;
    DataVariable child(const AddressEntry& entry) const;
};

// How one type of variable is read, written and walked. Scalars implement get/set; containers child by name;
// arrays size and child by index. The defaults answer "not supported".
class VariableDefinition {
public:
    virtual ~VariableDefinition() = default;
    virtual bool get(void* ptr, Variant& out) {
        (void)ptr, (void)out;
        return false;
    }
    virtual bool set(void* ptr, const Variant& in) {
        (void)ptr, (void)in;
        return false;
    }
    virtual int size(void* ptr) {
        (void)ptr;
        return -1;
    }
    virtual DataVariable child(void* ptr, const AddressEntry& entry) {
        (void)ptr, (void)entry;
        return {};
    }
};

// Definitions of the scalar types a model binds by address.
template <class T>
VariableDefinition* scalar_definition();
template <>
VariableDefinition* scalar_definition<bool>();
template <>
VariableDefinition* scalar_definition<int>();
template <>
VariableDefinition* scalar_definition<unsigned>();
template <>
VariableDefinition* scalar_definition<float>();
template <>
VariableDefinition* scalar_definition<double>();
template <>
VariableDefinition* scalar_definition<std::string>();

// Definitions registered for types of one model.
class TypeRegister {
public:
    template <class T>
    void register_definition(std::unique_ptr<VariableDefinition> definition) {
        types_[std::type_index(typeid(T))] = std::move(definition);
    }
    template <class T>
    VariableDefinition* find() const {
        auto it = types_.find(std::type_index(typeid(T)));
        return it == types_.end() ? nullptr : it->second.get();
    }

private:
    std::map<std::type_index, std::unique_ptr<VariableDefinition>> types_;
};

class DataModelHandle {
public:
    DataModelHandle() = default;
    explicit DataModelHandle(DataModel* model) : model_(model) {}
    explicit operator bool() const { return model_ != nullptr; }
    void dirty_variable(const std::string& name);
    void dirty_all_variables();
    bool is_variable_dirty(const std::string& name) const;

private:
    DataModel* model_ = nullptr;
};

using DataGetFunc = std::function<void(Variant& out)>;
using DataSetFunc = std::function<void(const Variant& in)>;
using DataEventFunc = std::function<void(DataModelHandle, Event&, const std::vector<Variant>& arguments)>;
// Changes `value` in place; false refuses (the view then does nothing).
using DataTransformFunc = std::function<bool(Variant& value, const std::vector<Variant>& arguments)>;

class DataModel {
public:
    DataModel(Context& context, std::string name);
    ~DataModel();
    const std::string& name() const { return name_; }
    Context& context() const { return context_; }

    DataVariable variable(const std::string& name) const;
    bool dirty(const std::string& name) const { return dirty_all_ || dirty_.count(name) != 0; }
    void dirty_variable(const std::string& name) { dirty_.insert(name); }
    void dirty_all_variables() { dirty_all_ = true; }
    // Re-evaluates the views that read a dirty variable; the context's update calls it.
    void update();
    // Views evaluated since the model was made (benchmarks and tests use it).
    uint64_t view_evaluations() const;

    struct Internals;
    Internals& internals() { return *in_; }

private:
    friend class DataModelConstructor;
    Context& context_;
    std::string name_;
    std::set<std::string, std::less<>> dirty_;
    bool dirty_all_ = false;
    std::unique_ptr<Internals> in_;
};

// Builds a model; invalid (false) when the context already has a model of that name.
class DataModelConstructor {
public:
    DataModelConstructor() = default;
    explicit DataModelConstructor(DataModel* model) : model_(model) {}
    explicit operator bool() const { return model_ != nullptr; }

    template <class T>
    bool bind(const std::string& name, T* ptr) {
        VariableDefinition* d = nullptr;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
                      std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
            d = scalar_definition<T>();
        } else {
            d = types_ ? types_->template find<T>() : nullptr;
        }
        return d && bind_variable(name, {d, ptr});
    }
    bool bind_variable(const std::string& name, DataVariable variable);
    bool bind_func(const std::string& name, DataGetFunc getter, DataSetFunc setter = {});
    bool bind_event_callback(const std::string& name, DataEventFunc callback);
    bool register_transform_func(const std::string& name, DataTransformFunc transform);
    // Lets std::vector<std::string> be bound: size and indexed string children.
    bool register_string_array();
    TypeRegister& type_register() { return *types_; }
    DataModelHandle get_model_handle() const { return DataModelHandle(model_); }
    DataModel* model() const { return model_; }

private:
    DataModel* model_ = nullptr;
    TypeRegister* types_ = nullptr;
    friend class Context;
};

}  // namespace qrml
