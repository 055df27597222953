// Values shared by the UI framework and the mod interface: colours, units, the style enumerations and UI events.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vanticui {

// Eight bits per channel, and the default is all zeroes: black with alpha 0, so fully transparent.
// Equality takes in alpha, so two colours that differ there alone are unequal.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

// Length unit of the style setters; a dp is the output height divided by 1080 pixels.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };

enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
// Values after None count up by one, so Block is 1, Flex is 5 and TableCell is 13. A name inserted
// in the middle would renumber those after it for code that passes the raw number.
enum class Display : uint32_t {
    None = 0,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class JustifyContent : uint32_t { FlexStart = 0, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class AlignItems : uint32_t { FlexStart = 0, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible = 0, Hidden, Auto, Scroll };
enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };
enum class TextAlign : uint32_t { Left = 0, Right, Center, Justify };
enum class TextTransform : uint32_t { None = 0, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None = 0, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// Each value is also a bit position for event_bit, so new types must stay below 32, the width of
// the mask.
enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
};

// Click (1) gives 2 and MouseButton (9) gives 512. None gives 1 rather than 0, so it is a bit of
// its own and not an empty mask.
constexpr uint32_t event_bit(EventType type) { return 1u << static_cast<uint32_t>(type); }
template <typename... T>
constexpr uint32_t event_bits(T... types) {
    // The fold joins the bits with OR: Click and Hover give 2 + 8 = 10. It needs at least one
    // argument, since this operator has no value for an empty pack.
    return (event_bit(types) | ...);
}

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };

struct EventClick {
    float x, y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x, y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x, y;
    uint32_t button;  // 0 left, 1 right, 2 middle
    bool pressed;
};

// The type tells a reader which alternative the variant holds. The factories below set the two
// together; code that fills an Event by hand must keep them in step. Update has no payload and
// carries monostate.
struct Event {
    EventType type = EventType::None;
    // The initialiser is needed because a variant otherwise starts on its first alternative, here
    // EventClick.
    std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate, EventMouseButton,
                 std::monostate>
        variant = std::monostate{};

    static Event click(float x, float y) { return {EventType::Click, EventClick{x, y}}; }
    static Event focus(bool active) { return {EventType::Focus, EventFocus{active}}; }
    static Event hover(bool active) { return {EventType::Hover, EventHover{active}}; }
    static Event enable(bool active) { return {EventType::Enable, EventEnable{active}}; }
    static Event drag(float x, float y, DragPhase phase) { return {EventType::Drag, EventDrag{x, y, phase}}; }
    static Event text_event(const std::string& text) { return {EventType::Text, EventText{text}}; }
    static Event update() { return {EventType::Update, std::monostate{}}; }
    static Event navigate(NavDirection dir) { return {EventType::Navigate, EventNavigate{dir}}; }
    static Event mousebutton(float x, float y, uint32_t button, bool pressed) {
        return {EventType::MouseButton, EventMouseButton{x, y, button, pressed}};
    }
};

// A mod's callback on an element: the context it was registered in, a guest function and its user data.
struct UICallback {
    uint32_t context;
    uint32_t callback;
    uint32_t userdata;
};

}  // namespace vanticui
