#pragma once

// What the host's own X connections share: opening one, the replies xcb hands out, and the
// few requests that both the window host and the selection service make (is there a window
// manager, activate a window, which key makes a keysym). Each caller keeps its own
// connection and atoms; these functions only send requests and read replies.

#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

struct _XCBKeySymbols;

namespace quillory::host::x11 {

// xcb replies, errors and key code lists are malloc'ed and must be freed with free().
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of our own to the X server of $DISPLAY and the root window of its screen.
// The caller owns the connection and closes it with xcb_disconnect().
struct ServerConnection {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// nullopt (and the reason in `error`) when no X display can be reached.
std::optional<ServerConnection> connectToServer(QString *error = nullptr);

// Whether a window manager announces itself (_NET_SUPPORTING_WM_CHECK on the root).
bool hasWindowManager(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t supportingWmCheck);

// Asks the window manager to activate the window with a _NET_ACTIVE_WINDOW message from a
// pager, which window managers obey without focus-stealing checks. Not flushed.
void requestActivation(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t netActiveWindow, xcb_window_t window);

// The window that has the keyboard: the window manager's _NET_ACTIVE_WINDOW when one runs,
// else the X input focus (possibly a child of a top-level window); 0 when there is none.
xcb_window_t focusedWindow(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t netActiveWindow, bool windowManager);

// Without a window manager: raises the window and gives it the input focus. Not flushed.
void focusWithoutWindowManager(xcb_connection_t *conn, xcb_window_t window);

// The first key code that types the keysym in the current keyboard map; 0 when none does.
xcb_keycode_t keycodeOf(_XCBKeySymbols *symbols, std::uint32_t keysym);

} // namespace quillory::host::x11
