// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include "x11_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// The newest protocol version this source speaks.
constexpr long kXdndVersion = 5;
// Ends a wait for an answer that never comes; a drop is answered within milliseconds.
constexpr auto kAnswerLimit = std::chrono::seconds(30);

// Interned once per connection and handed to the helpers below. Passing False makes the server
// create a name it does not know yet, so a name no other program has used still gets an atom.
struct Atoms {
    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
          drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)),
          selection(XInternAtom(display, "XdndSelection", False)),
          copy(XInternAtom(display, "XdndActionCopy", False)),
          uri_list(XInternAtom(display, "text/uri-list", False)) {}
    Atom aware, enter, position, status, drop, finished, selection, copy, uri_list;
};

// "file://" URIs, one per line, with every byte outside the unreserved set and "/" written as %XX.
std::string uri_list(const std::vector<std::filesystem::path>& files) {
    std::string text;
    for (const std::filesystem::path& file : files) {
        text += "file://";
        // A relative path would mean nothing to a receiver with another working directory. Taking
        // each byte as unsigned char keeps values above 127 inside the range std::isalnum accepts.
        for (unsigned char c : std::filesystem::absolute(file).string()) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                text += char(c);
            } else {
                // Holds the percent sign, two hex digits and the terminator: a space (0x20)
                // becomes "%20".
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                text += escaped;
            }
        }
        text += "\r\n";
    }
    return text;
}

// Searches only the root's direct children, so a titled window that a window manager has put
// inside a frame is not reached. XQueryTree lists them from the bottom of the stack up, and the
// lowest match wins.
std::optional<Window> window_named(Display* display, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
        if (title == name) found = children[i];
        XFree(name);
    }
    XFree(children);
    return found;
}

// The protocol version the window announces, 0 when it takes no drops.
long xdnd_version_of(Display* display, const Atoms& atoms, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Asks for a single 32-bit item of type ATOM. A missing property or one of another type yields
    // no items, which leaves the version at 0.
    if (XGetWindowProperty(display, window, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && items == 1 && format == 32) {
        // Xlib delivers format-32 items as longs, even where a long has 64 bits, so the read has
        // to go through long and not a 32-bit type.
        version = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return version;
}

// Every message to the target has this layout: the first word names the source window, which is
// where the target sends its answers. With NoEventMask the event goes to the client that created
// the target window.
void send_message(Display* display, Window target, Atom type, Window source, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Hands the file list to the window that asks for the selection.
void answer_selection_request(Display* display, const Atoms& atoms, const XSelectionRequestEvent& request,
                              const std::string& list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Property 0 tells the requestor that the conversion was refused. It stands for any target
    // other than the URI list and is replaced only after the data has been stored.
    reply.xselection.property = 0;
    if (request.target == atoms.uri_list && request.property != 0) {
        // The data must be in place before the notification goes out, since the requestor reads
        // the property when that arrives.
        XChangeProperty(display, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Waits for the next event of this connection; false when none came in time.
bool next_event(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
    // Xlib may already have read events off the socket into its own queue, where poll() would not
    // see them, so the queue is checked before each sleep.
    while (XPending(display) == 0) {
        // Worked out anew on each pass, so wakeups that bring no complete event cannot stretch the
        // wait beyond the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}

// Plays the source's side of a drag: enter, position, wait for the status, drop, then wait for
// finished, serving requests for the file list whenever they come.
bool drop_on(Display* display, const Atoms& atoms, Window target, const std::vector<std::filesystem::path>& files) {
    // Both sides speak the lower version: a target announcing 4 gets 4, one announcing 7 gets 5.
    // Version 0, no announcement, fails the next test, as does 1, which has no finished message to
    // wait for.
    const long version = std::min(kXdndVersion, xdnd_version_of(display, atoms, target));
    if (version < 2) return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, target, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // The position message carries root coordinates. A 200x100 window at (300, 50) gives (400,
    // 100).
    XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    // Never mapped: it exists to own the selection and receive the answers, so it has to outlive
    // the loop.
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // Ownership comes before the first message because the target may ask for the data as soon as
    // it knows a drag is over it.
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    const std::string list = uri_list(files);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    // The version sits in the top byte, so 5 becomes 0x05000000. The clear lowest bit says that
    // the type slots of this message hold the whole list, here one entry.
    send_message(display, target, atoms.enter, source, version << 24, long(atoms.uri_list), 0, 0);
    // Packs x into the upper 16 bits and y into the lower: (400, 100) becomes 0x01900064.
    send_message(display, target, atoms.position, source, 0, (long(x) << 16) | long(y), CurrentTime, long(atoms.copy));
    bool dropped = false;
    bool finished = false;
    XEvent event{};
    while (!finished && next_event(display, event, deadline)) {
        if (event.type == SelectionRequest) {
            answer_selection_request(display, atoms, event.xselectionrequest, list);
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status && !dropped) {
            // Bit 0 of the second word: the window would take the drop here.
            if ((event.xclient.data.l[1] & 1) == 0) break;
            // Sent once: `dropped` makes the loop pass over later status messages.
            send_message(display, target, atoms.drop, source, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
            finished = true;
        }
    }
    XDestroyWindow(display, source);
    XSync(display, False);
    return finished;
}

}  // namespace

bool drop_files_on_window_named(const std::string& display_name, const std::string& title,
                                const std::vector<std::filesystem::path>& files) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    const Atoms atoms(display);
    const std::optional<Window> target = window_named(display, title);
    // The target is dereferenced only when a window was found; without one the result is false.
    const bool done = target && drop_on(display, atoms, *target, files);
    XCloseDisplay(display);
    return done;
}
