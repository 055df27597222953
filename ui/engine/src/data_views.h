// Engine-private parts of data models: variables, callbacks and the views documents bind.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_expression.h"
#include "ui/engine/data_model.h"
#include "ui/engine/element.h"

namespace qrml {

class Document;

// Names a data-for introduces: an item alias for an address, an index alias for a number.
struct DataScope {
    std::shared_ptr<const DataScope> parent;
    std::string item, index;
    std::string root;  // address the item stands for: root name and steps
    std::vector<Variant> steps;
    int position = 0;
};

struct DataView;

struct DataModel::Internals {
    std::map<std::string, DataVariable, std::less<>> variables;
    std::vector<std::unique_ptr<VariableDefinition>> owned;
    TypeRegister types;
    std::map<std::string, DataEventFunc, std::less<>> events;
    std::map<std::string, DataTransformFunc, std::less<>> transforms;
    std::vector<std::unique_ptr<DataView>> views;
    uint64_t evaluation_count = 0;

    ~Internals();
    // Takes the model's listeners off the elements that still exist.
    void detach_all();
};

// Binds the data-* attributes and {{ }} texts of a loaded document to the models its data-model names.
void bind_data_views(Document& document);

}  // namespace qrml
