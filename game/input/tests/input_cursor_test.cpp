#include "input_test_fixture.h"

// The interface says whether the cursor shows (hidden while keys or a controller drive the menus); the next
// handling of events applies it to SDL, also when no event is waiting, and a running game that reads the mouse
// keeps it hidden.
TEST_F(InputTest, CursorVisibilityReachesSdl) {
    const struct {
        bool visible;
        bool game_reads_mouse;
        bool event_waiting;
        int shown;
    } cases[] = {
        {false, false, true, SDL_DISABLE}, {true, false, true, SDL_ENABLE},  {false, false, false, SDL_DISABLE},
        {true, false, false, SDL_ENABLE},  {true, true, false, SDL_DISABLE}, {false, true, true, SDL_DISABLE},
        {true, false, true, SDL_ENABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        palimon::reset_lifecycle();
        if (c.game_reads_mouse) palimon::set_game_status(palimon::GameStatus::Running);
        vantic::set_mouse_sensitivity(c.game_reads_mouse ? 100 : 0);
        vanticui::set_cursor_visible(c.visible);
        if (c.event_waiting) push(later_event());
        vantic::handle_events();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.shown);
    }
}
