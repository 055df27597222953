// Data views: {{ }} text, data-rml/-if/-visible/-for/-value/-checked/-attr-*/-class-*/-style-*/-event-*.
#include "data_views.h"

#include <algorithm>
#include <climits>

#include "internals.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"

namespace qrml {

// Keeps elements and model variables in step: attributes and {{ }} text become `DataView` objects
// owned by their model. `bind_data_views` walks a document with a `Binder`, which parses the
// expressions, records the root variables they depend on and evaluates the new views after the
// walk. Later, `DataModel::update` re-evaluates the views whose dependencies are dirty, while
// input flows back through `process_event`, which writes the variable and marks its root dirty. A
// data-for view copies its element once per array item and binds each copy with a `DataScope`, a
// chain of aliases that `resolve` turns into absolute addresses. A view whose expression cannot be
// parsed is kept but switched to a kind that updates ignore.
struct DataView : EventListener {
    enum Kind { Text, Rml, If, Visible, Attr, Class, Style, Value, Checked, For, EventBinding } kind = Text;
    DataModel* model = nullptr;
    ElementRef element;
    Element* raw = nullptr;  // for detaching while the element lives
    std::string arg;         // attribute, class, property or event type
    std::shared_ptr<const DataScope> scope;
    std::unique_ptr<ExprNode> expr;
    // The last entry may have a null expression, for the literal text after the final "}}".
    std::vector<std::pair<std::string, std::unique_ptr<ExprNode>>> parts;  // Text: literal, then expression
    // Root names with item aliases already resolved, since `DataModel::update` compares them with
    // the names of dirty variables. The granularity is the root: a view of `a[3]` runs again when
    // anything marks `a` dirty.
    std::vector<std::string> deps;
    bool warned = false;
    // Set once a listener is registered on the element, so that `detach_all` removes just those
    // registrations.
    bool listening = false;
    // data-for
    std::string item, index;
    // Clone i stands for array item i, so the list may grow and shrink only at its end.
    std::vector<ElementRef> clones;
    std::string clone_root;  // the array's address the clones were made for
    std::vector<Variant> clone_base;

    std::string where() const {
        Element* e = element.get();
        Document* d = e ? e->owner_document() : nullptr;
        return (d ? d->source_url() : std::string("?")) + ":" + std::to_string(e ? e->source_line() : 0) + ": ";
    }
    void warn(const std::string& what) {
        // One message per view: a failing expression is evaluated again on later updates and would
        // otherwise flood the log.
        if (warned) return;
        warned = true;
        report(where() + what);
    }
    bool evaluate(const ExprNode& n, Variant& out, Event* event = nullptr);
    bool resolve(const std::string& root, const std::vector<Variant>& steps, std::string& out_root,
                 std::vector<Variant>& out_steps) const;
    DataVariable variable_at(const std::string& root, const std::vector<Variant>& steps) const;
    bool address_steps(std::vector<Variant>& steps);
    void update();
    void process_event(Event& event) override;
    void rebuild_for(Element& e);
    void remove_clones(size_t keep);
};

namespace {

// Keeps hostile documents from exploding: clones per data-for and nested scopes.
constexpr int kMaxForItems = 10000;
constexpr int kMaxScopeDepth = 16;

// Counts the data-for levels around a view. A null scope is depth 0, so with the limit of 16 the
// sixteenth nested data-for is still accepted and the seventeenth is refused.
int scope_depth(const DataScope* s) {
    int d = 0;
    for (; s; s = s->parent.get()) ++d;
    return d;
}

}  // namespace

// Rewrites an address that starts with an item alias into one that starts at a model variable. If
// `row` stands for `rows[2]`, then `row.name` becomes root `rows` with steps 2, "name". The walk
// goes from the innermost scope outwards, so an inner alias hides an outer one of the same name; a
// root that matches no alias passes through unchanged.
bool DataView::resolve(const std::string& root, const std::vector<Variant>& steps, std::string& out_root,
                       std::vector<Variant>& out_steps) const {
    for (const DataScope* s = scope.get(); s; s = s->parent.get()) {
        if (root == s->item) {
            // The item's own address may itself name an outer alias; it was resolved when the scope was made.
            out_root = s->root;
            out_steps = s->steps;
            out_steps.insert(out_steps.end(), steps.begin(), steps.end());
            return true;
        }
    }
    out_root = root;
    out_steps = steps;
    return true;
}

// Follows the resolved address from the model's variable down, one `child` call per step. The
// result is empty as soon as a step leads nowhere. It may point into a container's storage, so it
// is used at once and never kept in the view.
DataVariable DataView::variable_at(const std::string& root, const std::vector<Variant>& steps) const {
    std::string r;
    std::vector<Variant> st;
    resolve(root, steps, r, st);
    DataVariable v = model->variable(r);
    for (const Variant& s : st) {
        if (!v) return {};
        AddressEntry e;
        if (s.type() == Variant::Type::String) {
            e.name = s.to_string();
        } else {
            int64_t i = s.to_int();
            // The index is checked before narrowing, because a 64-bit value such as 4294967296
            // could otherwise turn into the valid index 0. Anything out of int range becomes -1,
            // which `StringArray` rejects.
            e.index = i < 0 || i > INT_MAX ? -1 : static_cast<int>(i);
        }
        v = v.child(e);
    }
    return v;
}

// The steps of the view's address, with each index evaluated in the view's scope.
bool DataView::address_steps(std::vector<Variant>& steps) {
    // Needs `expr` to be an address; `process_event` checks this itself and `for_view` disables
    // data-for views where it is not so. On failure `steps` may be partly filled and must not be
    // used.
    for (const AddressStep& s : expr->steps) {
        if (!s.index) {
            steps.emplace_back(s.name);
            continue;
        }
        Variant i;
        if (!evaluate(*s.index, i)) return false;
        steps.emplace_back(i.to_int());
    }
    return true;
}

// Evaluates in the view's surroundings. A bare root is tried as an index alias first, then
// `ev.name` as an event parameter if an event is being handled, and finally the address is looked
// up in the model. On failure it warns and returns false, and callers then leave the element or
// variable as it was.
bool DataView::evaluate(const ExprNode& n, Variant& out, Event* event) {
    ExprScope es;
    es.read = [&](const std::string& root, const std::vector<Variant>& steps, Variant& value) {
        for (const DataScope* s = scope.get(); s; s = s->parent.get()) {
            // An index alias is a plain number without members, so it matches only when no steps
            // follow.
            if (root == s->index && steps.empty()) {
                value = s->position;
                return true;
            }
        }
        if (event && root == "ev" && steps.size() == 1) {
            const Variant* p = event->parameter(steps[0].to_string());
            // A parameter the event lacks reads as an empty value, not as an error.
            value = p ? *p : Variant();
            return true;
        }
        DataVariable v = variable_at(root, steps);
        return v && v.get(value);
    };
    es.transform = [&](const std::string& name, Variant& value, const std::vector<Variant>& args) {
        auto& t = model->internals().transforms;
        auto it = t.find(name);
        return it != t.end() && it->second(value, args);
    };
    std::string error;
    if (!evaluate_expression(n, es, out, error)) {
        warn(error);
        return false;
    }
    return true;
}

// Pushes the current value into the element. Text, data-for and event bindings are dealt with
// first because they do not use a single value from `expr`; a disabled view also leaves through
// the event binding case, which matters because its `expr` may be null.
void DataView::update() {
    Element* e = element.get();
    if (!e) return;
    ++model->internals().evaluation_count;
    Variant v;
    switch (kind) {
        case Text: {
            std::string text;
            for (auto& [literal, x] : parts) {
                text += literal;
                if (x) {
                    // The text is assembled aside, so a failure in a later part leaves the old
                    // text whole instead of half replaced.
                    if (!evaluate(*x, v)) return;
                    text += v.to_string();
                }
            }
            e->set_text(text);
            return;
        }
        case For:
            rebuild_for(*e);
            return;
        case EventBinding:
            return;
        default:
            break;
    }
    if (!evaluate(*expr, v)) return;
    switch (kind) {
        case Rml:
            e->set_inner_rml(v.to_string());
            break;
        case If:
            if (v.to_bool()) {
                // Only the property set by this view is taken away, so the element falls back to
                // whatever display its styles give it. A hidden element stays in the tree and its
                // views keep updating.
                e->remove_property(PropertyId::Display);
            } else {
                e->set_property(PropertyId::Display, Property::keyword(PropertyId::Display, "none"));
            }
            break;
        case Visible:
            e->set_property(PropertyId::Visibility,
                            Property::keyword(PropertyId::Visibility, v.to_bool() ? "visible" : "hidden"));
            break;
        case Attr:
            e->set_attribute(arg, v.to_string());
            break;
        case Class:
            e->set_class(arg, v.to_bool());
            break;
        case Style:
            e->set_property(arg, v.to_string());
            break;
        case Value:
            e->set_attribute("value", v.to_string());
            break;
        case Checked: {
            bool radio = e->attribute("type") && *e->attribute("type") == "radio";
            const std::string* own = e->attribute("value");
            // A radio button is on when the variable equals its own value attribute, with a
            // missing attribute counting as an empty string; other inputs use the variable as a
            // boolean.
            bool on = radio ? v == Variant(own ? *own : std::string()) : v.to_bool();
            e->set_boolean_attribute("checked", on);
            break;
        }
        default:
            break;
    }
}

// Handles both directions out of the document: an event binding calls the named callback, while
// data-value and data-checked write the input's new state to their variable.
void DataView::process_event(Event& event) {
    Element* e = element.get();
    if (!e) return;
    if (kind == EventBinding) {
        if (event.type() != arg) return;
        if (expr->kind != ExprNode::Call) {
            warn("data-event-" + arg + " needs a call: name(arguments)");
            return;
        }
        std::vector<Variant> args;
        for (const auto& a : expr->args) {
            Variant v;
            // The arguments are evaluated with the event, which makes `ev.name` readable here. If
            // one fails, the callback is not called at all.
            if (!evaluate(*a, v, &event)) return;
            args.push_back(std::move(v));
        }
        auto& cbs = model->internals().events;
        auto it = cbs.find(expr->name);
        if (it == cbs.end()) {
            warn("unknown event callback '" + expr->name + "'");
            return;
        }
        DataEventFunc fn = it->second;  // a copy: the callback may change the model
        fn(DataModelHandle(model), event, args);
        return;
    }
    // A change event from another element, such as a nested input, must not overwrite this
    // variable. Expressions that are not addresses, for instance `a + 1`, have nowhere to store a
    // value and so work in one direction only.
    if (event.type() != "change" || event.target_element() != e || expr->kind != ExprNode::Address) return;
    Variant next;
    if (kind == Value) {
        // The event's own value comes first; the element's attribute is the fallback when the
        // event carries none.
        next = event.string_parameter("value", e->attribute("value") ? *e->attribute("value") : std::string());
    } else {
        bool radio = e->attribute("type") && *e->attribute("type") == "radio";
        bool checked = e->has_attribute("checked");
        if (radio) {
            // A radio button that has just been switched off writes nothing; otherwise it could
            // overwrite the value stored by the one that was switched on.
            if (!checked) return;
            next = e->attribute("value") ? *e->attribute("value") : std::string();
        } else {
            next = checked;
        }
    }
    // Indices of the address are computed in the view's scope before the variable is written.
    std::vector<Variant> steps;
    if (!address_steps(steps)) return;
    DataVariable v = variable_at(expr->name, steps);
    if (!v || !v.set(next)) {
        warn("cannot write data variable '" + expr->name + "'");
        return;
    }
    std::string root;
    std::vector<Variant> ignored;
    // Dependencies are stored by real root name, so the alias has to be resolved here too: a write
    // through `row` must mark `rows` dirty, or no other view would notice it.
    resolve(expr->name, {}, root, ignored);
    model->dirty_variable(root);
}

namespace {

// Copies tag or text, source line, attributes and children. `skip_for` drops data-for on the
// topmost element only, or scanning the clone would expand the same list again; nested elements
// keep theirs and become lists of their own. The copied source line lets warnings about a clone
// point to the line in the document.
std::unique_ptr<Element> clone_tree(Document& doc, const Element& src, bool skip_for) {
    std::unique_ptr<Element> e = src.is_text() ? doc.create_text_node(src.text()) : doc.create_element(src.tag());
    in(*e).source_line = src.source_line();
    for (const auto& [k, v] : src.attributes()) {
        if (skip_for && k == "data-for") continue;
        e->set_attribute(k, v);
    }
    // An input makes its own display text; a tab set's containers are merged into the clone's own.
    if (src.tag() == "input") return e;
    for (size_t i = 0; i < src.child_count(); ++i) e->append_child(clone_tree(doc, *src.child(i), false));
    return e;
}

// Creates the views for one walk over a tree. Their evaluation is held back in `created`, so an
// evaluation that alters the tree, as data-for does, cannot disturb the walk. The model owns the
// views; `created` merely refers to them.
struct Binder {
    Context& context;
    std::vector<DataView*> created;

    DataView* add(DataModel* model, Element& e, DataView::Kind kind, std::shared_ptr<const DataScope> scope) {
        auto v = std::make_unique<DataView>();
        v->kind = kind;
        v->model = model;
        v->element = ElementRef(&e);
        v->raw = &e;
        v->scope = std::move(scope);
        DataView* raw = v.get();
        model->internals().views.push_back(std::move(v));
        created.push_back(raw);
        return raw;
    }

    // Records which variables make the view run again. Index aliases are left out because the
    // position is fixed in the scope when a clone is made, and each root is stored once.
    void add_deps(DataView& v, const ExprNode& n) {
        // Event bindings read the model when the event comes, never on an update.
        if (v.kind == DataView::EventBinding) return;
        std::vector<std::string> roots;
        collect_roots(n, roots);
        for (const std::string& r : roots) {
            std::string root;
            std::vector<Variant> steps;
            bool is_index = false;
            for (const DataScope* s = v.scope.get(); s; s = s->parent.get()) is_index |= r == s->index;
            if (is_index || r == "ev") continue;
            v.resolve(r, {}, root, steps);
            if (std::find(v.deps.begin(), v.deps.end(), root) == v.deps.end()) v.deps.push_back(root);
        }
    }

    // On failure `expr` stays null, so the caller must make the view inert before anything
    // evaluates it.
    bool parse_into(DataView& v, const std::string& text, bool allow_call) {
        ParsedExpression p = parse_expression(text, allow_call);
        if (!p.root) {
            v.warn("bad expression '" + text + "': " + p.error);
            return false;
        }
        add_deps(v, *p.root);
        v.expr = std::move(p.root);
        return true;
    }

    // Splits text into pairs of a literal and the expression after it. "Hi {{name}}!" has its
    // braces at 3 and 9, which gives ("Hi ", name); scanning resumes at 11 and adds ("!", null).
    // An opening "{{" without its end is kept as literal text, but a bad expression disables the
    // whole view and the element keeps its source text.
    void text_view(DataModel* model, Element& e, const std::shared_ptr<const DataScope>& scope) {
        const std::string& t = e.text();
        DataView* v = add(model, e, DataView::Text, scope);
        size_t pos = 0;
        while (pos < t.size()) {
            size_t open = t.find("{{", pos);
            if (open == std::string::npos) {
                v->parts.emplace_back(t.substr(pos), nullptr);
                break;
            }
            size_t close = t.find("}}", open + 2);
            if (close == std::string::npos) {
                v->warn("'{{' without '}}'");
                v->parts.emplace_back(t.substr(pos), nullptr);
                break;
            }
            std::string src = t.substr(open + 2, close - open - 2);
            ParsedExpression p = parse_expression(src);
            if (!p.root) {
                v->warn("bad expression '" + src + "': " + p.error);
                v->parts.clear();
                v->kind = DataView::EventBinding;  // inert
                return;
            }
            add_deps(*v, *p.root);
            v->parts.emplace_back(t.substr(pos, open - pos), std::move(p.root));
            pos = close + 2;
        }
    }

    void attribute_view(DataModel* model, Element& e, const std::string& name, const std::string& value,
                        const std::shared_ptr<const DataScope>& scope) {
        struct Prefix {
            const char* text;
            DataView::Kind kind;
        };
        static const Prefix kinds[] = {{"data-attr-", DataView::Attr},      {"data-class-", DataView::Class},
                                       {"data-style-", DataView::Style},    {"data-event-", DataView::EventBinding},
                                       {"data-rml", DataView::Rml},         {"data-if", DataView::If},
                                       {"data-visible", DataView::Visible}, {"data-value", DataView::Value},
                                       {"data-checked", DataView::Checked}};
        for (const Prefix& p : kinds) {
            std::string_view pre = p.text;
            bool prefix = pre.back() == '-';
            // Entries ending in '-' match as prefixes and need something after the dash; the
            // others must match exactly. So `data-class-active` gives a class view with the
            // argument "active", while a bare `data-class-` or an unknown `data-iffy` gives no
            // view.
            if (prefix ? name.compare(0, pre.size(), pre) != 0 || name.size() == pre.size() : name != pre) continue;
            DataView* v = add(model, e, p.kind, scope);
            if (prefix) v->arg = name.substr(pre.size());
            if (!parse_into(*v, value, p.kind == DataView::EventBinding)) {
                v->kind = DataView::EventBinding;
                v->arg.clear();  // inert: it listens to nothing
                return;
            }
            if (p.kind == DataView::EventBinding) {
                e.add_event_listener(v->arg, v);
                v->listening = true;
            } else if (p.kind == DataView::Value || p.kind == DataView::Checked) {
                // These two views also listen for changes, since they write the user's input back
                // to the model.
                e.add_event_listener("change", v);
                v->listening = true;
            }
            return;
        }
    }

    // Reads "item, index : address". For "row, i : rows" the item alias is `row`, the index alias
    // `i` and the source `rows`; without a colon the aliases are `it` and `it_index`, and "row :
    // rows" keeps `it_index`.
    void for_view(DataModel* model, Element& e, const std::string& value,
                  const std::shared_ptr<const DataScope>& scope) {
        DataView* v = add(model, e, DataView::For, scope);
        std::string aliases = "it", source = value;
        size_t colon = value.find(':');
        if (colon != std::string::npos) {
            aliases = value.substr(0, colon);
            source = value.substr(colon + 1);
        }
        size_t comma = aliases.find(',');
        auto trimmed = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\n"));
            s.erase(s.find_last_not_of(" \t\n") + 1);
            return s;
        };
        v->item = trimmed(aliases.substr(0, comma));
        v->index = comma == std::string::npos ? "it_index" : trimmed(aliases.substr(comma + 1));
        // The element itself is only the template: it stays hidden in the tree, marks where the
        // list begins and is copied by `rebuild_for`.
        e.set_property(PropertyId::Display, Property::keyword(PropertyId::Display, "none"));
        if (!parse_into(*v, source, false) || v->expr->kind != ExprNode::Address) {
            v->warn("data-for needs an address: '" + value + "'");
            v->kind = DataView::EventBinding;
        }
    }

    // Walks the tree and attaches views. `model` and `scope` are inherited from the parent; a
    // data-model attribute replaces the model for its whole subtree, and an unknown name leaves
    // that subtree unbound.
    void scan(Element& e, DataModel* model, std::shared_ptr<const DataScope> scope) {
        if (const std::string* name = e.attribute("data-model")) {
            model = context.get_data_model(*name);
            if (!model) {
                Document* d = e.owner_document();
                report((d ? d->source_url() : std::string("?")) + ":" + std::to_string(e.source_line()) +
                       ": unknown data model '" + *name + "'");
                return;
            }
        }
        if (!model) {
            // Outside a model nothing can be bound, but a descendant may still name one, so the
            // search goes on.
            for (size_t i = 0; i < e.child_count(); ++i) scan(*e.child(i), nullptr, scope);
            return;
        }
        if (e.is_text()) {
            if (e.text().find("{{") != std::string::npos) text_view(model, e, scope);
            return;
        }
        if (const std::string* f = e.attribute("data-for")) {
            if (scope_depth(scope.get()) >= kMaxScopeDepth) {
                report("data-for nested deeper than " + std::to_string(kMaxScopeDepth));
                return;
            }
            for_view(model, e, *f, scope);
            // The template's children and its other data attributes are not bound here, because
            // the item alias has no meaning outside a clone. They are bound when `rebuild_for`
            // scans each clone.
            return;
        }
        std::vector<std::pair<std::string, std::string>> attrs(e.attributes().begin(), e.attributes().end());
        for (const auto& [k, v] : attrs) {
            if (k.compare(0, 5, "data-") == 0 && k != "data-model") attribute_view(model, e, k, v, scope);
        }
        std::vector<Element*> kids;
        for (size_t i = 0; i < e.child_count(); ++i) kids.push_back(e.child(i));
        for (Element* k : kids) scan(*k, model, scope);
    }

    void evaluate_created() {
        // Evaluating a data-for creates (and evaluates) the views of its clones through a binder of its own.
        std::vector<DataView*> now = std::move(created);
        created.clear();
        for (DataView* v : now) v->update();
    }
};

}  // namespace

// Removes from the end, so the remaining clones still match the items at their positions. A clone
// already taken out of its parent is only forgotten.
void DataView::remove_clones(size_t keep) {
    while (clones.size() > keep) {
        if (Element* x = clones.back().get(); x && x->parent()) x->parent()->remove_child(x);
        clones.pop_back();
    }
}

// Clones that already stand for items stay: their own views follow the array through their dependencies, so the
// focus, hover and scroll position inside a list survive a refresh of it. Only the tail grows or shrinks; a list
// whose address moved or whose clones were taken out from elsewhere is made anew.
void DataView::rebuild_for(Element& e) {
    std::vector<Variant> steps;
    if (!address_steps(steps)) {
        remove_clones(0);
        return;
    }
    DataVariable array = variable_at(expr->name, steps);
    int n = array.size();
    if (!array || n < 0) {
        remove_clones(0);
        warn("data-for over '" + expr->name + "', which is not an array");
        return;
    }
    // Items past the limit get no clone.
    n = std::min(n, kMaxForItems);
    Document* doc = e.owner_document();
    Element* parent = e.parent();
    std::string root;
    std::vector<Variant> base;
    resolve(expr->name, steps, root, base);
    // The address is compared as well as the elements: in a list over `a[i]`, a change of `i`
    // makes the same clones stand for another array, and their scopes hold the old address. On the
    // first run there are no clones and the result does not matter.
    bool intact = root == clone_root && base == clone_base;
    for (const ElementRef& c : clones) intact = intact && c.get() && c.get()->parent() == parent;
    remove_clones(intact ? static_cast<size_t>(n) : 0);
    clone_root = root;
    clone_base = base;
    if (!doc || !parent) return;
    Binder binder{model->context(), {}};
    // New clones go after the last kept one, or directly after the template if there is none, so
    // document order equals array order. Going from 3 items to 5 adds only positions 3 and 4.
    Element* after = clones.empty() ? &e : clones.back().get();
    for (int i = static_cast<int>(clones.size()); i < n; ++i) {
        auto s = std::make_shared<DataScope>();
        s->parent = scope;
        s->item = item;
        s->index = index;
        // The scope stores the absolute address, with outer aliases already resolved. For `cell :
        // row` inside the clone for `grid[2]`, the item at position 1 gets root `grid` and steps
        // 2, 1.
        s->root = root;
        s->steps = base;
        s->steps.emplace_back(i);
        s->position = i;
        size_t at = 0;
        while (at < parent->child_count() && parent->child(at) != after) ++at;
        // Null when nothing follows `after` in the parent.
        Element* next = at + 1 < parent->child_count() ? parent->child(at + 1) : nullptr;
        Element* clone = parent->insert_before(clone_tree(*doc, e, true), next);
        if (!clone) break;
        clones.emplace_back(clone);
        binder.scan(*clone, model, s);
        after = clone;
    }
    binder.evaluate_created();
}

// Defined here because destroying the views needs the full definition of `DataView`, which is in
// this file.
DataModel::Internals::~Internals() = default;

DataModel::DataModel(Context& context, std::string name)
    : context_(context), name_(std::move(name)), in_(std::make_unique<Internals>()) {}

// Elements can outlive the model, and they hold plain pointers to the views as listeners. These
// must be removed before the views are destroyed with the internals.
DataModel::~DataModel() { in_->detach_all(); }

void DataModel::Internals::detach_all() {
    for (auto& v : views) {
        Element* e = v->element.get();
        if (!e || !v->listening) continue;
        // The type must be the one used at registration: the argument for data-event, "change" for
        // data-value and data-checked.
        e->remove_event_listener(v->kind == DataView::EventBinding ? v->arg : "change", v.get());
    }
}

// Runs the views touched by variables marked dirty since the last call, and does nothing if there
// are none.
void DataModel::update() {
    auto& views = in_->views;
    if (dirty_.empty() && !dirty_all_) return;
    bool all = dirty_all_;
    // The marks are taken over and cleared before any view runs, so a variable marked dirty during
    // this pass is kept for the next one instead of being lost.
    std::set<std::string, std::less<>> dirty = std::move(dirty_);
    dirty_.clear();
    dirty_all_ = false;
    // Views added during the loop belong to new data-for clones and were already evaluated by
    // `rebuild_for`, so the loop stops at the old count.
    size_t count = views.size();
    for (size_t i = 0; i < count && i < views.size(); ++i) {
        // The reference is to the view itself, not to its slot in the vector, so it stays valid
        // when a data-for adds views and the vector reallocates.
        DataView& v = *views[i];
        // A data-for view stands before the views of its clones in the list, so it can drop
        // surplus clones before their views, with indices past the end of the array, are reached.
        if (!v.element.get()) continue;
        bool hit = all;
        for (size_t d = 0; !hit && d < v.deps.size(); ++d) hit = dirty.count(v.deps[d]) != 0;
        if (hit) v.update();
    }
    // Views of freed elements (old data-for clones) are dropped.
    views.erase(std::remove_if(views.begin(), views.end(), [](const auto& v) { return !v->element.get(); }),
                views.end());
}

uint64_t DataModel::view_evaluations() const { return in_->evaluation_count; }

// Starts without a model, so only subtrees under a data-model attribute get views, and the models
// they name must already exist. Existing views are not looked for: binding the same document twice
// would attach a second set.
void bind_data_views(Document& document) {
    Context* context = document.context();
    if (!context) return;
    Binder binder{*context, {}};
    binder.scan(document, nullptr, nullptr);
    binder.evaluate_created();
}

}  // namespace qrml
