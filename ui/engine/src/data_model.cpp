// Data models: variables bound by address or function, definitions, handles and construction.
#include "ui/engine/data_model.h"

#include <cmath>

#include "data_views.h"
#include "ui/engine/context.h"

namespace qrml {
namespace {

// Connects application data to data models through type-erased variables: a `DataVariable` pairs
// an untyped pointer with the `VariableDefinition` that knows how to read, write or index what it
// points to. `Context::create_data_model` makes a model and returns a constructor, whose bind and
// register calls fill the model's tables of variables, event callbacks and transforms. Scalar
// definitions are shared statics, while a definition made for a getter and setter is owned by the
// model. Variables bound by address are not copied, so the application's data must outlive the
// model's use of it.
template <class T>
class Scalar : public VariableDefinition {
public:
    bool get(void* ptr, Variant& out) override {
        out = Variant(*static_cast<T*>(ptr));
        return true;
    }
    bool set(void* ptr, const Variant& in) override {
        T& v = *static_cast<T*>(ptr);
        if constexpr (std::is_same_v<T, std::string>) {
            v = in.to_string();
        } else if constexpr (std::is_same_v<T, bool>) {
            v = in.to_bool();
        } else if constexpr (std::is_floating_point_v<T>) {
            v = static_cast<T>(in.to_number());
        } else {
            // Integers: round, and keep out-of-range or non-finite input from being undefined behaviour.
            double d = std::round(in.to_number());
            // NaN would pass through the clamp unchanged, so it is replaced first; infinities
            // become 0 as well. For a 32-bit int, 2.5 rounds to 3 and 1e12 ends at 2147483647; for
            // unsigned, -1 becomes 0.
            if (!std::isfinite(d)) d = 0;
            d = std::clamp(d, static_cast<double>(std::numeric_limits<T>::min()),
                           static_cast<double>(std::numeric_limits<T>::max()));
            v = static_cast<T>(d);
        }
        return true;
    }
};

class Function : public VariableDefinition {
public:
    Function(DataGetFunc g, DataSetFunc s) : get_(std::move(g)), set_(std::move(s)) {}
    bool get(void*, Variant& out) override {
        if (!get_) return false;
        get_(out);
        return true;
    }
    bool set(void*, const Variant& in) override {
        // Without a setter the variable is read-only: the false travels back to
        // `DataView::process_event`, which warns.
        if (!set_) return false;
        set_(in);
        return true;
    }

private:
    DataGetFunc get_;
    DataSetFunc set_;
};

class StringArray : public VariableDefinition {
public:
    int size(void* ptr) override { return static_cast<int>(static_cast<std::vector<std::string>*>(ptr)->size()); }
    DataVariable child(void* ptr, const AddressEntry& e) override {
        auto& v = *static_cast<std::vector<std::string>*>(ptr);
        // Named steps and indices outside 0..size-1 give an empty variable. The pointer returned
        // below goes straight into the vector, so it holds only until the vector reallocates and
        // must be looked up again for each access.
        if (!e.name.empty() || e.index < 0 || static_cast<size_t>(e.index) >= v.size()) return {};
        return {scalar_definition<std::string>(), &v[static_cast<size_t>(e.index)]};
    }
};

}  // namespace

#define QRML_SCALAR(T)                           \
    template <>                                  \
    VariableDefinition* scalar_definition<T>() { \
        static Scalar<T> d;                      \
        return &d;                               \
    }
QRML_SCALAR(bool)
QRML_SCALAR(int)
QRML_SCALAR(unsigned)
QRML_SCALAR(float)
QRML_SCALAR(double)
QRML_SCALAR(std::string)
#undef QRML_SCALAR

bool DataVariable::get(Variant& out) const { return definition && definition->get(ptr, out); }
bool DataVariable::set(const Variant& in) const { return definition && definition->set(ptr, in); }
// -1 means "not an array" and differs from 0, an empty array; `DataView::rebuild_for` warns only
// about the former.
int DataVariable::size() const { return definition ? definition->size(ptr) : -1; }
DataVariable DataVariable::child(const AddressEntry& entry) const {
    return definition ? definition->child(ptr, entry) : DataVariable{};
}

void DataModelHandle::dirty_variable(const std::string& name) {
    if (model_) model_->dirty_variable(name);
}
void DataModelHandle::dirty_all_variables() {
    if (model_) model_->dirty_all_variables();
}
bool DataModelHandle::is_variable_dirty(const std::string& name) const { return model_ && model_->dirty(name); }

DataVariable DataModel::variable(const std::string& name) const {
    auto it = in_->variables.find(name);
    return it == in_->variables.end() ? DataVariable{} : it->second;
}

bool DataModelConstructor::bind_variable(const std::string& name, DataVariable variable) {
    if (!model_ || !variable || name.empty()) return false;
    // The first binding of a name wins: `emplace` leaves it in place and the duplicate call
    // returns false.
    return model_->internals().variables.emplace(name, variable).second;
}

bool DataModelConstructor::bind_func(const std::string& name, DataGetFunc getter, DataSetFunc setter) {
    if (!model_ || !getter) return false;
    auto& owned = model_->internals().owned;
    owned.push_back(std::make_unique<Function>(std::move(getter), std::move(setter)));
    // `Function` ignores its data pointer, hence the null. The variable keeps a raw pointer to the
    // definition, which stays valid as `owned` grows because the vector moves only the smart
    // pointers.
    return bind_variable(name, {owned.back().get(), nullptr});
}

bool DataModelConstructor::bind_event_callback(const std::string& name, DataEventFunc callback) {
    if (!model_ || !callback) return false;
    return model_->internals().events.emplace(name, std::move(callback)).second;
}

bool DataModelConstructor::register_transform_func(const std::string& name, DataTransformFunc transform) {
    if (!model_ || !transform) return false;
    // Unlike variables and event callbacks, a transform registered again under the same name
    // replaces the earlier one.
    model_->internals().transforms[name] = std::move(transform);
    return true;
}

bool DataModelConstructor::register_string_array() {
    if (!types_) return false;
    types_->register_definition<std::vector<std::string>>(std::make_unique<StringArray>());
    return true;
}

DataModelConstructor Context::create_data_model(const std::string& name) {
    for (const auto& m : models_) {
        if (m->name() == name) {
            report("data model '" + name + "' already exists in context '" + name_ + "'");
            // The empty constructor has no model, so its bind calls return false instead of
            // changing the existing model.
            return {};
        }
    }
    models_.push_back(std::make_unique<DataModel>(*this, name));
    DataModelConstructor c(models_.back().get());
    c.types_ = &models_.back()->internals().types;
    return c;
}

DataModel* Context::get_data_model(const std::string& name) const {
    for (const auto& m : models_) {
        if (m->name() == name) return m.get();
    }
    return nullptr;
}

bool Context::remove_data_model(const std::string& name) {
    for (auto it = models_.begin(); it != models_.end(); ++it) {
        if ((*it)->name() == name) {
            // Destroying the model also detaches its views' event listeners, and it ends the life
            // of the object that constructors made for it point to.
            models_.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace qrml
