/*
 * Builds an X11 window message by hand and queues it through SDL, with no real window involved.
 */
#include "window_system_events.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

bool push_x11_destroy_notify(unsigned long window) {
    // SDL leaves this event type disabled by default.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SysWMmsg msg{};
    SDL_VERSION(&msg.version);
    msg.subsystem = SDL_SYSWM_X11;
    msg.msg.x11.event.type = DestroyNotify;
    msg.msg.x11.event.xdestroywindow.window = window;
    SDL_Event event{};
    event.type = SDL_SYSWMEVENT;
    // SDL copies the message into its queue.
    event.syswm.msg = &msg;
    return SDL_PushEvent(&event) == 1;
}
