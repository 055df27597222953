// SDL2 adapter: synthetic SDL_Event records (no window) through the context, key table, system interface.
#include "ui/engine/sdl_adapter.h"

#include "support/engine_fixture.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event button(bool down, int x, int y, Uint8 b = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    // With the normal direction SDL reports positive y for a turn away from the user, so no sign
    // flip is due.
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}
SDL_Event key(bool down, SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return e;
}

TEST(SdlKeyTest, EveryArrowLetterFAndEscapeMapToTheirIdentifiers) {
    // The plain numbers pin the identifier values themselves, so renumbering shows up here. The
    // entries written with KI_ names only check the mapping.
    const std::pair<SDL_Keycode, int> fixed[] = {{SDLK_LEFT, 90},          {SDLK_UP, 91},    {SDLK_RIGHT, 92},
                                                 {SDLK_DOWN, 93},          {SDLK_f, 17},     {SDLK_ESCAPE, 81},
                                                 {SDLK_SPACE, 1},          {SDLK_0, 2},      {SDLK_9, 11},
                                                 {SDLK_RETURN, KI_RETURN}, {SDLK_F8, KI_F8}, {SDLK_TAB, KI_TAB}};
    for (const auto& [k, want] : fixed) EXPECT_EQ(sdl::convert_key(k), want) << SDL_GetKeyName(k);
    // SDL's letter codes are consecutive, as the identifiers must be: f is 12 + 5 = 17, agreeing
    // with the table above, and z is 37.
    for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k) EXPECT_EQ(sdl::convert_key(k), 12 + (k - SDLK_a)) << char(k);
    EXPECT_EQ(sdl::convert_key(SDLK_AUDIOPLAY), KI_UNKNOWN);
    // Left and right variants of a modifier fold into one flag.
    EXPECT_EQ(sdl::convert_modifiers(KMOD_LSHIFT | KMOD_RCTRL), KM_SHIFT | KM_CTRL);
    EXPECT_EQ(sdl::convert_mouse_button(SDL_BUTTON_MIDDLE), 2);
}

class SdlAdapterTest : public EngineTest {
protected:
    // Members of this class are destroyed before those of the base, so without the reset the
    // listeners would be gone while the context and its documents still pointed at them.
    ~SdlAdapterTest() override { context.reset(); }
    std::vector<std::unique_ptr<FunctionListener>> listeners;
    // The vector owns the listener. Growing it moves only the unique_ptrs, so pointers returned
    // earlier stay good.
    FunctionListener* on(std::function<void(Event&)> fn) {
        listeners.push_back(std::make_unique<FunctionListener>(std::move(fn)));
        return listeners.back().get();
    }
    bool feed(const SDL_Event& e) { return sdl::input_event_handler(*context, e); }
};

TEST_F(SdlAdapterTest, PointerEventsHoverClickDragAndWheel) {
    // Box a spans y 0 to 40 and s spans y 40 to 90, with b in the top left 50 x 20 of a. So
    // (10,10) hits b, (60,10) hits a alone and (10,60) lies in s.
    Document* doc = load("<div id='a'><div id='b'/></div><div id='s'><div id='in'/></div>",
                         "#a { width: 100px; height: 40px; drag: drag; } #b { width: 50px; height: 20px; }"
                         "#s { width: 100px; height: 50px; overflow-y: scroll; } #in { height: 300px; }");
    Element* a = doc->get_element_by_id("a");
    Element* b = doc->get_element_by_id("b");
    // Hides the fixture's message log inside this test.
    std::vector<std::string> log;
    auto* l = on([&](Event& e) {
        log.push_back(e.type() + "@" + e.target_element()->id() + "(" + e.string_parameter("mouse_x") + "," +
                      e.string_parameter("mouse_y") + ")");
    });
    for (const char* t : {"mouseover", "mouseout", "click", "dragstart", "drag", "dragend"})
        doc->add_event_listener(t, l, true);
    feed(motion(10, 10));
    // Hover covers the ancestors of the element under the pointer too.
    EXPECT_TRUE(b->has_pseudo_class(kHover) && a->has_pseudo_class(kHover));
    feed(button(true, 10, 10));
    feed(button(false, 10, 10));
    // No motion comes first: the press carries its own position, which is enough to send mouseout
    // to b and mouseover to a.
    feed(button(true, 60, 10));
    // The first move with the button held sends dragstart and then drag at the same point. The
    // release later gives dragend and no click on a.
    feed(motion(70, 20));
    feed(motion(80, 30));
    feed(button(false, 80, 30));
    EXPECT_EQ(log, (std::vector<std::string>{"mouseover@b(10,10)", "click@b(10,10)", "mouseout@b(60,10)",
                                             "mouseover@a(60,10)", "dragstart@a(70,20)", "drag@a(70,20)",
                                             "drag@a(80,30)", "dragend@a(80,30)"}));
    feed(motion(10, 60));
    feed(wheel(-2));  // towards the user: down
    // Two notches scroll 80 pixels, 40 each. The range is 300 - 50 = 250, so neither this nor the
    // step back is clamped.
    EXPECT_FLOAT_EQ(doc->get_element_by_id("s")->scroll_top(), 80.0f);
    feed(wheel(1));
    EXPECT_FLOAT_EQ(doc->get_element_by_id("s")->scroll_top(), 40.0f);
}

TEST_F(SdlAdapterTest, KeysTextAndClipboardThroughTheSystemInterface) {
    // The dummy driver lets video start without a display, and has to be chosen before the
    // subsystem is initialised. SDL's clipboard needs video running.
    ASSERT_EQ(SDL_setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        sdl::SystemInterfaceSdl si(nullptr);
        // The system keeps only a pointer to this local object, so it has to be taken out again
        // before the block ends.
        system.set_system_interface(&si);
        Document* doc = load("<input id='t' type='text'/>", "input { width: 100px; height: 20px; }");
        doc->get_element_by_id("t")->focus();
        // The control byte is dropped on the way into the field, leaving "pasted". The escape ends
        // at 's' because that is no hex digit.
        si.set_clipboard_text("pa\x01sted");
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::snprintf(text.text.text, sizeof text.text.text, "%s", "ok ");
        feed(text);
        // Reads the clipboard through the installed interface and inserts at the caret, after the
        // typed "ok ".
        feed(key(true, SDLK_v, KMOD_LCTRL));
        EXPECT_EQ(*doc->get_element_by_id("t")->attribute("value"), "ok pasted");
        si.set_mouse_cursor("pointer");
        EXPECT_EQ(si.cursor_name(), "pointer");
        si.set_mouse_cursor("no such cursor");
        // An unknown name falls back to the arrow and does not keep the previous cursor.
        EXPECT_EQ(si.cursor_name(), "arrow");
        EXPECT_GE(si.elapsed_time(), 0.0);
        // The order matters: the context goes while the interface is still installed, then the
        // interface is detached, then it is destroyed, and video stops last. The reset in the
        // fixture's destructor then finds nothing to do.
        context.reset();
        system.set_system_interface(nullptr);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace qrml::test
