// <input> (text, password, range, checkbox, radio) and <tabset>.
#include "ui/engine/controls.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>

#include "internals.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"
#include "ui/engine/input.h"
#include "ui/engine/system.h"

namespace qrml {
namespace {

// Builds interactive form fields and a tab set out of generic elements and turns input events into
// attribute changes. A field keeps its value in its own attributes: the default action picks the
// text, slider or toggle code by type, and that code rewrites `value` or `checked` and dispatches
// `change`. The attribute hook then clamps the selection and refreshes the child text node or the
// slider parts. Caret and selection are byte offsets into the value, while geometry comes from the
// shaped display text, so positions are converted by counting code points. The tab set sorts added
// children into two containers and pairs a tab with its panel by index.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of a well-formed UTF-8 sequence at `i`, 0 when it is malformed.
size_t sequence_length(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A stray continuation byte matches none of them and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the string counts as malformed, which also keeps the loop
    // below inside the text.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if (!continuation(static_cast<unsigned char>(s[i + k]))) return 0;
    }
    if (n == 2 && c < 0xC2) return 0;  // overlong
    return n;
}

// Counts the bytes that start a code point, so "aé" (3 bytes) gives 2.
size_t code_points(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += !continuation(static_cast<unsigned char>(c));
    return n;
}

// A missing attribute, NaN or infinity gives the fallback, so callers can divide, clamp and cast
// the result without testing it again.
double attr_number(const Element& e, std::string_view name, double fallback) {
    const std::string* a = e.attribute(name);
    if (!a) return fallback;
    double v = Variant(*a).to_number();
    return std::isfinite(v) ? v : fallback;
}

// Used both to store a slider value and to compare it with the stored text, so the two share one
// number format.
std::string number_text(double v) { return Variant(v).to_string(); }

size_t next_boundary(std::string_view s, size_t i) {
    // Offsets at or past the end stay at the end, so moving right from the last position changes
    // nothing.
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Byte offset in `to` after as many code points as `from` has before `offset`: the display text (the value, or
// one bullet per code point of a password) holds one code point for each of the value's.
size_t same_code_points(std::string_view from, size_t offset, std::string_view to) {
    // `i` moves through `to` one code point at a time and stops at its end. With the value "é1"
    // and offset 2, one code point lies before it, so the result in the bullet text is 3, the byte
    // length of one bullet.
    size_t i = 0;
    for (size_t n = code_points(from.substr(0, offset)); n > 0 && i < to.size(); --n) i = next_boundary(to, i);
    return i;
}

FontMetrics font_metrics(const Element& e) {
    // The metrics depend on the document's font engine, so the element must belong to a document
    // before its caret, selection or hit test is computed.
    Document* d = e.owner_document();
    assert(d);
    FontEngine& fonts = d->system().fonts();
    bool italic = e.computed(PropertyId::FontStyle).keyword_index() == 1;
    int face = fonts.match(e.computed(PropertyId::FontFamily).text, italic,
                           e.computed(PropertyId::FontWeight).keyword_index());
    return fonts.metrics(face, e.computed(PropertyId::FontSize).value);
}

// First glyph of a shaped run at or after a byte offset of its text.
size_t glyph_at(const ShapedText& shaped, size_t offset) {
    // Returns the glyph count when no glyph starts at or after the offset. Callers read that as
    // the end of the text and use the run's width as its pen position.
    size_t g = 0;
    while (g < shaped.glyphs.size() && shaped.glyphs[g].cluster < offset) ++g;
    return g;
}

// The span of a run that shows the glyph edge before `glyph`: the one holding the glyph, else the last one before.
const TextSpan& span_of(const std::vector<TextSpan>& spans, size_t glyph) {
    // The list must not be empty. A glyph can fall between two spans; the last span that ended
    // before it is then used.
    const TextSpan* best = &spans.front();
    for (const TextSpan& p : spans) {
        if (glyph >= p.begin && glyph < p.end) return p;
        if (p.end <= glyph) best = &p;
    }
    return *best;
}

}  // namespace

size_t utf8_erase_before(std::string& s, size_t offset) {
    // Nothing is erased at the start or beyond the end; the result is still an offset inside the
    // string.
    if (offset == 0 || offset > s.size()) return std::min(offset, s.size());
    // Steps back over continuation bytes to the lead byte. For "aé" and offset 3, `b` goes from 2
    // to 1, two bytes are erased and 1 is returned as the new caret.
    size_t b = offset - 1;
    while (b > 0 && continuation(static_cast<unsigned char>(s[b]))) --b;
    s.erase(b, offset - b);
    return b;
}

void utf8_erase_after(std::string& s, size_t offset) {
    if (offset >= s.size()) return;
    // Extends the cut past the continuation bytes, so one whole code point goes. The caller's
    // caret stays valid because the text before `offset` is untouched.
    size_t e = offset + 1;
    while (e < s.size() && continuation(static_cast<unsigned char>(s[e]))) ++e;
    s.erase(offset, e - offset);
}

std::string sanitize_text_input(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequence_length(text, i);
        // A malformed byte is dropped alone and scanning resumes at the next one, so good text
        // after it is kept.
        if (n == 0) {
            ++i;
            continue;
        }
        auto c = static_cast<unsigned char>(text[i]);
        // Tabs and line breaks fall in this range too, so pasted lines are joined: "a", newline,
        // "b" becomes "ab".
        bool control = n == 1 && (c < 0x20 || c == 0x7F);
        // C1 controls (U+0080..U+009F) are two-byte sequences starting with 0xC2.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) control = true;
        if (!control) out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

ElementInput::ElementInput(Document&) : Element("input") {}

// A field with no `type` attribute behaves as a text field.
std::string ElementInput::type() const {
    const std::string* t = attribute("type");
    return t ? *t : "text";
}

std::string ElementInput::value() const {
    const std::string* v = attribute("value");
    return v ? *v : std::string();
}

void ElementInput::set_caret(size_t offset) { set_selection(offset, offset); }

// The anchor is the fixed end and may lie after the caret. Both are limited to the value's length
// and moved back to the start of a code point, so later erases and inserts can't split one: in
// "é", offset 1 becomes 0.
void ElementInput::set_selection(size_t anchor, size_t caret) {
    std::string v = value();
    auto boundary = [&v](size_t offset) {
        offset = std::min(offset, v.size());
        while (offset > 0 && offset < v.size() && continuation(static_cast<unsigned char>(v[offset]))) --offset;
        return offset;
    };
    anchor_ = boundary(anchor);
    caret_ = boundary(caret);
    caret_changed();
}

void ElementInput::caret_changed() {
    // The caret and the selection are part of the field's own geometry.
    in(*this).mesh_valid = false;
    mark_dirty(false, false);
}

// Goes from a byte offset in the value to one in the text that was shaped. The two differ for a
// password, where the bullets have their own byte length.
size_t ElementInput::display_offset(size_t value_offset) const {
    std::string v = value();
    return same_code_points(v, value_offset, in(*display_).shaped_source);
}

// Gives the x of the edge before a glyph, relative to the inline root. Pen positions run through
// the whole shaped text in 1/64 units, so the span's starting pen is subtracted and its origin
// added.
float ElementInput::pen_x(size_t glyph) const {
    const ElementInternals& N = in(*display_);
    const TextSpan& p = span_of(N.spans, glyph);
    // A glyph outside the chosen span is pinned to that span's nearer edge.
    glyph = std::clamp(glyph, p.begin, p.end);
    int32_t pen = glyph < N.shaped->glyphs.size() ? N.shaped->glyphs[glyph].pen_x : N.shaped->width;
    return p.origin.x + static_cast<float>(pen - p.pen_start) / 64.0f;
}

Rect ElementInput::caret_box() const {
    FontMetrics m = font_metrics(*this);
    const ElementInternals& I = in(*this);
    // Starting position for a field without laid-out text: the content box's left edge, with the
    // baseline one ascent below its top.
    float x = I.border.left + I.padding.left;
    float baseline = I.border.top + I.padding.top + m.ascent;
    if (display_ && in(*display_).shaped && !in(*display_).spans.empty()) {
        const ElementInternals& N = in(*display_);
        size_t glyph = glyph_at(*N.shaped, display_offset(caret_));
        Vec2 root = in(*N.inline_root).absolute;
        // Span positions are relative to the inline root. Adding the root's absolute position and
        // subtracting the field's own makes the box local to the field.
        x = pen_x(glyph) + root.x - I.absolute.x;
        baseline = span_of(N.spans, glyph).origin.y + root.y - I.absolute.y;
    }
    return {std::round(x), std::round(baseline - m.ascent), 1.0f, std::round(m.ascent + m.descent)};
}

std::vector<Rect> ElementInput::selection_boxes() const {
    std::vector<Rect> boxes;
    if (selection_begin() == selection_end() || !display_ || !in(*display_).shaped) return boxes;
    const ElementInternals& N = in(*display_);
    FontMetrics m = font_metrics(*this);
    size_t g0 = glyph_at(*N.shaped, display_offset(selection_begin()));
    size_t g1 = glyph_at(*N.shaped, display_offset(selection_end()));
    Vec2 root = in(*N.inline_root).absolute;
    Vec2 shift{root.x - in(*this).absolute.x, root.y - in(*this).absolute.y};
    // Produces one box for each span the selection touches. With spans 0..5 and 5..9 and selected
    // glyphs 3..7, the boxes cover 3..5 and 5..7.
    for (const TextSpan& p : N.spans) {
        size_t from = std::max(g0, p.begin), to = std::min(g1, p.end);
        if (from >= to) continue;
        float x0 = std::round(pen_x(from) + shift.x), x1 = std::round(pen_x(to) + shift.x);
        // The end of a line: the edge of its last glyph, not the start of the next line.
        if (to == p.end) {
            int32_t pen = to < N.shaped->glyphs.size() ? N.shaped->glyphs[to].pen_x : N.shaped->width;
            x1 = std::round(p.origin.x + static_cast<float>(pen - p.pen_start) / 64.0f + shift.x);
        }
        boxes.push_back({x0, std::round(p.origin.y + shift.y - m.ascent), x1 - x0, std::round(m.ascent + m.descent)});
    }
    return boxes;
}

// Inverse of the caret geometry: takes a point in absolute coordinates and returns a byte offset
// in the value. It gives 0 while there is no laid-out text.
size_t ElementInput::offset_at(Vec2 point) const {
    if (!display_ || !in(*display_).shaped || in(*display_).spans.empty()) return 0;
    const ElementInternals& N = in(*display_);
    FontMetrics m = font_metrics(*this);
    Vec2 root = in(*N.inline_root).absolute;
    Vec2 local{point.x - root.x, point.y - root.y};
    // The line under the point, or the nearest one above or below.
    const TextSpan* line = &N.spans.front();
    for (const TextSpan& p : N.spans) {
        // The last span whose top is at or above the point wins; a point above them all keeps the
        // first.
        if (local.y >= p.origin.y - m.ascent) line = &p;
    }
    size_t best = line->begin;
    float best_distance = INFINITY;
    // The loop includes `end`, so the edge after the last glyph can be picked as well. On a tie
    // the earlier edge stays.
    for (size_t g = line->begin; g <= line->end; ++g) {
        int32_t pen = g < N.shaped->glyphs.size() ? N.shaped->glyphs[g].pen_x : N.shaped->width;
        float distance = std::abs(line->origin.x + static_cast<float>(pen - line->pen_start) / 64.0f - local.x);
        if (distance < best_distance) best = g, best_distance = distance;
    }
    const std::string& shown = N.shaped_source;
    size_t shown_offset = best < N.shaped->glyphs.size() ? N.shaped->glyphs[best].cluster : shown.size();
    std::string v = value();
    // The glyph's cluster is an offset in the shown text and has to be mapped back. A press before
    // the third bullet gives cluster 6, two code points, which in "é1a" is byte 3.
    return same_code_points(shown, shown_offset, v);
}

void ElementInput::on_attribute_change(const std::string& name) {
    // The limits move the slider's parts even when the value stays the same. A change of `value`
    // reaches refresh_range() through refresh_display().
    if (name == "min" || name == "max") refresh_range();
    if (name == "value" || name == "type") {
        size_t size = value().size();
        // A shorter new value may leave the old offsets past its end, so they are limited before
        // the display is rebuilt.
        set_selection(std::min(anchor_, size), std::min(caret_, size));
        refresh_display();
    }
}

void ElementInput::refresh_range() {
    if (type() != "range") return;
    // The parts are created on first use and reused afterwards, so repeated calls add no further
    // children.
    if (!range_fill_) range_fill_ = append_child(std::make_unique<Element>("sliderfill"));
    if (!range_track_) range_track_ = append_child(std::make_unique<Element>("slidertrack"));
    if (!range_bar_ && range_track_) range_bar_ = range_track_->append_child(std::make_unique<Element>("sliderbar"));
    if (!range_fill_ || !range_bar_) return;
    double min = attr_number(*this, "min", 0), max = attr_number(*this, "max", 100);
    double v = attr_number(*this, "value", min);
    // Equal limits would divide by zero and give 0 instead. Reversed limits work as well: min 100,
    // max 0 and value 75 give 0.25.
    double t = max != min ? std::clamp((v - min) / (max - min), 0.0, 1.0) : 0.0;
    // Rounded to two decimals: value 1 in the range 0 to 3 gives "33.33%".
    std::string percent = number_text(std::round(t * 10000.0) / 100.0) + "%";
    range_fill_->set_property("width", percent);
    range_bar_->set_property("left", percent);
}

void ElementInput::refresh_display() {
    std::string t = type();
    if (t == "range") refresh_range();
    if (t != "text" && t != "password") return;
    if (!display_) display_ = append_child(make_text_node(""));
    if (!display_) return;
    std::string v = value();
    if (t == "password") {
        std::string bullets;
        // One bullet per code point, not per byte; same_code_points() relies on this to map the
        // caret in both directions.
        for (size_t i = code_points(v); i > 0; --i) bullets += "\u2022";
        display_->set_text(bullets);
    } else {
        display_->set_text(v);
    }
}

void ElementInput::set_value_by_user(std::string v) {
    // The attribute is stored before the event goes out, so a `change` listener that reads the
    // field sees the new value.
    set_attribute("value", v);
    dispatch_event("change", {{"value", v}});
}

// Edits the caller's copy of the value but moves the field's caret and anchor at once. After a
// true result the caller must store `v`, or the offsets no longer match the attribute.
bool ElementInput::erase_selection(std::string& v) {
    if (selection_begin() == selection_end()) return false;
    size_t begin = selection_begin();
    v.erase(begin, selection_end() - begin);
    anchor_ = caret_ = begin;
    return true;
}

void ElementInput::insert_text(std::string_view raw) {
    std::string text = sanitize_text_input(raw);
    if (text.empty()) return;
    std::string v = value();
    // The selection goes first, so the characters being replaced count as free room under
    // `maxlength`.
    bool erased = erase_selection(v);
    // A negative limit, also the fallback, means no limit. The upper bound keeps the conversion to
    // size_t in range.
    double max = std::min(attr_number(*this, "maxlength", -1), 1.0e9);
    if (max >= 0) {
        // Keep whole code points up to the limit.
        size_t room = static_cast<size_t>(max) > code_points(v) ? static_cast<size_t>(max) - code_points(v) : 0;
        size_t cut = 0, n = 0;
        while (cut < text.size() && n < room) {
            cut += std::max<size_t>(1, sequence_length(text, cut));
            ++n;
        }
        text.resize(cut);
    }
    // If no text fits but a selection was erased, the shortened value must still be stored.
    if (text.empty() && !erased) return;
    v.insert(caret_, text);
    // The caret moves before the value is stored, because the attribute hook limits the offsets to
    // the new text.
    caret_ += text.size();
    anchor_ = caret_;
    set_value_by_user(std::move(v));
}

// Extending keeps the anchor and moves one end; otherwise both ends meet at `offset` and the
// selection is gone.
void ElementInput::move_caret(size_t offset, bool extend) { set_selection(extend ? anchor_ : offset, offset); }

void ElementInput::text_key(Event& event, int key, bool ctrl, bool shift) {
    std::string v = value();
    const bool selected = selection_begin() != selection_end();
    switch (key) {
        case KI_BACK:
            // A selection is removed as a whole; a single code point goes only when nothing is
            // selected. At the start of the text there is nothing to erase and no `change` is
            // sent.
            if (!erase_selection(v)) {
                if (caret_ == 0) break;
                caret_ = anchor_ = utf8_erase_before(v, caret_);
            }
            set_value_by_user(std::move(v));
            break;
        case KI_DELETE:
            if (!erase_selection(v)) {
                if (caret_ >= v.size()) break;
                utf8_erase_after(v, caret_);
            }
            set_value_by_user(std::move(v));
            break;
        case KI_HOME:
            move_caret(0, shift);
            break;
        case KI_END:
            move_caret(v.size(), shift);
            break;
        case KI_LEFT:
            if (selected && !shift) {
                // The first press ends the selection at its start, as text fields do.
                move_caret(selection_begin(), false);
            } else if (caret_ > 0) {
                std::string copy = v;
                // Erasing on a throwaway copy is used just to find the previous code point's
                // offset; the value itself stays as it is.
                move_caret(utf8_erase_before(copy, caret_), shift);
            }
            break;
        case KI_RIGHT:
            if (selected && !shift) {
                move_caret(selection_end(), false);
            } else {
                move_caret(next_boundary(v, caret_), shift);
            }
            break;
        case KI_A:
            // Returning instead of breaking skips stop_propagation(), so the plain letter key
            // travels on.
            if (!ctrl) return;
            set_selection(0, v.size());
            break;
        case KI_V:
            if (!ctrl) return;
            if (Document* d = owner_document()) {
                // Pasted text takes the same path as typed text, so control characters and
                // `maxlength` are handled there.
                if (SystemInterface* si = d->system().system_interface()) insert_text(si->clipboard_text());
            }
            break;
        default:
            return;
    }
    // The key was the field's: it neither navigates nor reaches the document's default.
    event.stop_propagation();
}

// A press places the caret (Shift+press selects up to it); moving with the button held selects.
void ElementInput::text_pointer(Event& event) {
    Vec2 point{static_cast<float>(event.int_parameter("mouse_x")), static_cast<float>(event.int_parameter("mouse_y"))};
    size_t offset = offset_at(point);
    if (event.type() == "mousedown") {
        move_caret(offset, event.int_parameter("shift_key") != 0);
    } else {
        move_caret(offset, true);
    }
}

void ElementInput::range_key(Event& event, int key) {
    if (key != KI_LEFT && key != KI_RIGHT) return;
    double min = attr_number(*this, "min", 0), max = attr_number(*this, "max", 100);
    double step = attr_number(*this, "step", 1);
    // A zero or negative step falls back to 1; range_pointer() would otherwise divide by zero.
    if (!(step > 0)) step = 1;
    double v = attr_number(*this, "value", min) + (key == KI_RIGHT ? step : -step);
    // std::clamp needs its bounds in order, so reversed limits are sorted first. Value 98 with
    // step 5 and max 100 gives 103, then 100.
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    // At a limit the text stays the same and no `change` is sent, though the key still counts as
    // handled.
    if (number_text(v) != value()) set_value_by_user(number_text(v));
    event.stop_propagation();
}

void ElementInput::range_pointer(int mouse_x) {
    double min = attr_number(*this, "min", 0), max = attr_number(*this, "max", 100);
    double step = attr_number(*this, "step", 1);
    if (!(step > 0)) step = 1;
    // The value follows the bar's centre, which travels along the track.
    const Element& span = range_track_ ? *range_track_ : *this;
    float left = span.absolute_offset(BoxArea::Content).x;
    float width = span.content_size().x;
    double t = width > 0 ? std::clamp((mouse_x - left) / width, 0.0f, 1.0f) : 0.0;
    // Steps are counted from `min`. With the track at 10, width 200, mouse at 72, range 0 to 100
    // and step 5, `t` is 0.31, 6.2 steps round to 6 and the value is 30.
    double v = min + std::round(t * (max - min) / step) * step;
    // Rounding can pass the limit: range 0 to 10 with step 4 gives 12 at the far end, cut back to
    // 10.
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    if (number_text(v) != value()) set_value_by_user(number_text(v));
}

void ElementInput::toggle() {
    std::string t = type();
    if (t == "checkbox") {
        bool on = !has_attribute("checked");
        set_boolean_attribute("checked", on);
        const std::string* v = attribute("value");
        // A checked box reports its `value`, or "on" without one; an unchecked box reports an
        // empty string.
        dispatch_event("change", {{"value", on ? (v ? *v : std::string("on")) : std::string()}});
        return;
    }
    // Clicking a checked radio does nothing: it can't be switched off by itself and sends no
    // event.
    if (has_attribute("checked")) return;
    // A radio unchecks the others of its group (same name in the same document).
    const std::string* name = attribute("name");
    if (Document* d = owner_document(); d && name) {
        // Walks the whole document with an explicit stack. The others are unchecked before this
        // one is checked and before the event, so a listener finds one checked radio in the group.
        std::vector<Element*> stack{d};
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            if (e != this && e->tag() == "input" && e->attribute("name") && *e->attribute("name") == *name &&
                e->attribute("type") && *e->attribute("type") == "radio")
                e->set_boolean_attribute("checked", false);
            for (size_t i = 0; i < e->child_count(); ++i) stack.push_back(e->child(i));
        }
    }
    set_boolean_attribute("checked", true);
    dispatch_event("change", {{"value", value()}});
}

void ElementInput::process_default_action(Event& event) {
    // A disabled field ignores keys, text, pointer and focus events alike.
    if (has_attribute("disabled")) return;
    std::string t = type();
    const std::string& ev = event.type();
    Document* doc = owner_document();
    SystemInterface* si = doc ? doc->system().system_interface() : nullptr;
    if (t == "text" || t == "password") {
        if (ev == "keydown") {
            text_key(event, static_cast<int>(event.int_parameter("key_identifier")), event.int_parameter("ctrl_key"),
                     event.int_parameter("shift_key"));
        } else if (ev == "textinput") {
            insert_text(event.string_parameter("text"));
        } else if (ev == "focus") {
            set_caret(value().size());
            if (si) si->activate_keyboard(true);
        } else if (ev == "blur") {
            caret_changed();
            if (si) si->activate_keyboard(false);
        } else if (ev == "mousedown" && event.int_parameter("button") == 0) {
            // Movement selects or drags only while this field is the context's active element, so
            // merely hovering changes nothing.
            text_pointer(event);
        } else if (ev == "mousemove" && doc && doc->context() && doc->context()->active_element() == this) {
            text_pointer(event);
        }
    } else if (t == "range") {
        if (ev == "keydown") {
            range_key(event, static_cast<int>(event.int_parameter("key_identifier")));
        } else if (ev == "mousedown" && event.int_parameter("button") == 0) {
            range_pointer(static_cast<int>(event.int_parameter("mouse_x")));
        } else if (ev == "mousemove" && doc && doc->context() && doc->context()->active_element() == this) {
            range_pointer(static_cast<int>(event.int_parameter("mouse_x")));
        }
    } else if ((t == "checkbox" || t == "radio") && ev == "click") {
        toggle();
    }
}

namespace {

// Climbs from the clicked element to the direct child of `tabs`, so a click on content nested in a
// tab counts for that tab. A click elsewhere, such as in a panel, gives null.
Element* ancestor_tab(Element* e, Element* tabs) {
    for (; e && e->parent(); e = e->parent()) {
        if (e->parent() == tabs) return e;
    }
    return nullptr;
}

size_t index_in(Element* parent, Element* child) {
    for (size_t i = 0; i < parent->child_count(); ++i) {
        if (parent->child(i) == child) return i;
    }
    return parent->child_count();
}

}  // namespace

ElementTabSet::ElementTabSet(Document&) : Element("tabset") {
    tabs_ = append_child(std::make_unique<Element>("tabs"));
    panels_ = append_child(std::make_unique<Element>("panels"));
    click_ = std::make_unique<FunctionListener>([this](Event& e) {
        if (Element* tab = ancestor_tab(e.target_element(), tabs_))
            set_active_tab(static_cast<int>(index_in(tabs_, tab)));
    });
    // The listener is passed as a raw pointer and stays owned by `click_`, so the destructor
    // unregisters it before it is freed.
    add_event_listener("click", click_.get());
}

ElementTabSet::~ElementTabSet() {
    remove_event_listener("click", click_.get());
    // Children go while this object is still a tab set.
    internals().children.clear();
}

int ElementTabSet::tab_count() const { return static_cast<int>(tabs_->child_count()); }

void ElementTabSet::on_child_add(Element* child) {
    // Lets the two containers stay direct children, including during construction while one of the
    // pointers is still null.
    if (!tabs_ || !panels_ || child == tabs_ || child == panels_) return;
    Element* target = nullptr;
    if (child->tag() == "tab") target = tabs_;
    if (child->tag() == "panel") target = panels_;
    if (child->tag() == "tabs" || child->tag() == "panels") {
        // A copied tab set brings its own containers: their children join ours.
        Element* into = child->tag() == "tabs" ? tabs_ : panels_;
        while (child->child_count()) into->append_child(child->remove_child(child->child(0)));
        remove_child(child);
        return;
    }
    if (!target) return;
    // Removing the child hands over its ownership, which the container then takes.
    target->append_child(remove_child(child));
    // The first tab is activated once both containers have a child. Later additions reapply the
    // current index, which hides a new panel and marks a new tab as unselected.
    if (active_ < 0 && tabs_->child_count() > 0 && panels_->child_count() > 0) {
        set_active_tab(0);
    } else {
        set_active_tab(active_);
    }
}

void ElementTabSet::set_active_tab(int index) {
    if (index < 0) return;
    // The loops below run even for an unchanged index, because children may have been added since;
    // `changed` just controls the event.
    bool changed = index != active_;
    active_ = index;
    for (size_t i = 0; i < panels_->child_count(); ++i) {
        Element* p = panels_->child(i);
        if (static_cast<int>(i) == index) {
            // Removing the override, rather than setting a fixed display value, lets the panel's
            // style rules decide how it is shown.
            p->remove_property(PropertyId::Display);
        } else {
            p->set_property(PropertyId::Display, Property::keyword(PropertyId::Display, "none"));
        }
    }
    for (size_t i = 0; i < tabs_->child_count(); ++i)
        tabs_->child(i)->set_boolean_attribute("selected", static_cast<int>(i) == index);
    // Sent last, when panels and tabs already match the new index. A tab set outside a document
    // switches silently.
    if (changed && owner_document()) dispatch_event("tabchange", {{"tab_index", index}});
}

// Binds the tag names to their classes, so creating an `input` or `tabset` through the system
// yields these types rather than a plain element.
void register_control_instancers(System& system) {
    system.register_instancer("input", [](Document& d, const std::string&) -> std::unique_ptr<Element> {
        return std::make_unique<ElementInput>(d);
    });
    system.register_instancer("tabset", [](Document& d, const std::string&) -> std::unique_ptr<Element> {
        return std::make_unique<ElementTabSet>(d);
    });
}

}  // namespace qrml
