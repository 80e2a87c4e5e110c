/*
 * Opens an X connection and holds the window-manager requests that need only a connection, a root
 * window and atoms passed in by the caller. Functions that wait for a reply may leave events in
 * xcb's queue, which the caller must then poll; those that only send leave the flush to the
 * caller.
 */
#include "x11_connection.h"

#include <xcb/xcb_keysyms.h>

#include <cstring>

namespace quillory::host::x11 {

std::optional<ServerConnection> connectToServer(QString *error)
{
    int screen = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screen);
    // xcb_connect reports failure through an error object, which also has to be released with
    // xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        if (error)
            *error = QStringLiteral("cannot connect to the X display");
        return std::nullopt;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The display name selects the screen: ":0.1" gives 1, so the iterator moves on once.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    return ServerConnection{conn, it.data->root};
}

bool hasWindowManager(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t supportingWmCheck)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, root, supportingWmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

void requestActivation(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t netActiveWindow, xcb_window_t window)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = netActiveWindow;
    message.data.data32[0] = 2; // source: a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // The window manager receives this because it selects substructure redirection on the root.
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

xcb_window_t focusedWindow(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t netActiveWindow, bool windowManager)
{
    if (windowManager) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, root, netActiveWindow, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) >= 4)
            return *static_cast<xcb_window_t *>(xcb_get_property_value(reply.get()));
        // With a window manager its word is final: a missing active window is not replaced by the
        // X input focus.
        return XCB_WINDOW_NONE;
    }
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
        return XCB_WINDOW_NONE;
    return focus->focus;
}

void focusWithoutWindowManager(xcb_connection_t *conn, xcb_window_t window)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
}

xcb_keycode_t keycodeOf(_XCBKeySymbols *symbols, std::uint32_t keysym)
{
    if (!symbols)
        return 0;
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    // The list ends with key code 0, so an empty one yields 0 as well.
    return codes ? codes.get()[0] : xcb_keycode_t(0);
}

} // namespace quillory::host::x11
