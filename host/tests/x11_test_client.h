/*
 * Opens a separate xcb connection to the X server so that a test can act as another program and
 * look at windows from outside the process under test. Queries wait for the server's reply and
 * turn a failed reply into an empty, zero or none value. Requests that change something mostly end
 * in sync(), so the server has handled them before the test goes on. Button presses go another
 * way: they queue on the connection until beneathPresses() collects them. A free function runs
 * command line tools and reports plain success or failure.
 */
#pragma once

// A second X client for the desktop tests: it plays "another program" (a window beneath
// the host window, a competing key grab) and inspects the host window from outside.

#include "common/geometry.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Owns the connection and the key symbol table. Replies from xcb are malloc'd, so each method
// copies what it needs and then frees the reply; free(nullptr) is harmless, which is why failed
// replies need no branch of their own. Windows created here belong to this connection and go away
// when it closes.
class X11TestClient {
public:
    X11TestClient()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        m_syms = xcb_key_symbols_alloc(m_conn);
    }
    ~X11TestClient()
    {
        // The table was allocated for this connection, so it is released while the connection
        // still exists.
        xcb_key_symbols_free(m_syms);
        xcb_disconnect(m_conn);
    }
    bool ok() const { return m_conn && !xcb_connection_has_error(m_conn); }
    xcb_connection_t *conn() const { return m_conn; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name)
    {
        // The 0 is only_if_exists: an atom the server does not know yet is created, so
        // XCB_ATOM_NONE here means that the request failed.
        auto *r = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    std::vector<std::uint32_t> property32(xcb_window_t w, const char *name, xcb_atom_t type)
    {
        // The limit of 1024 counts 32-bit units, so at most 4096 bytes are read and longer
        // properties are cut off. The value length comes back in bytes, hence the division by 4:
        // 12 bytes give three entries. A missing property or one of another type gives an empty
        // vector.
        auto *r = xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, atom(name), type, 0, 1024), nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            const auto *v = static_cast<std::uint32_t *>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    // Empty both when the window has no WM_HINTS and when the hints leave the input field unset,
    // so a caller can tell "not stated" from an explicit false.
    std::optional<bool> inputHint(xcb_window_t w)
    {
        xcb_icccm_wm_hints_t hints;
        if (!xcb_icccm_get_wm_hints_reply(m_conn, xcb_icccm_get_wm_hints(m_conn, w), &hints, nullptr))
            return std::nullopt;
        if (!(hints.flags & XCB_ICCCM_WM_HINT_INPUT))
            return std::nullopt;
        return hints.input != 0;
    }

    xcb_window_t activeWindow()
    {
        const auto v = property32(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return v.empty() ? xcb_window_t(XCB_WINDOW_NONE) : v.front();
    }

    quillory::host::Rect rootRect(xcb_window_t w)
    {
        // Geometry gives a position relative to the parent, which may be a window manager's frame.
        // Only the size is used from it; the position comes from translating the window's own (0,
        // 0) to the root. If either reply fails, the default Rect is returned.
        auto *g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr);
        auto *t = xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, w, m_root, 0, 0), nullptr);
        quillory::host::Rect r;
        if (g && t)
            r = quillory::host::Rect::fromXywh(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }

    bool isViewable(xcb_window_t w)
    {
        // Viewable is stricter than mapped: a mapped window with an unmapped ancestor does not
        // count.
        auto *a = xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    // The window's bounding shape in its own coordinates; nullopt while it has none (the
    // whole window shows).
    std::optional<std::vector<quillory::host::Rect>> boundingShape(xcb_window_t w)
    {
        // The extents are asked first because the rectangle query also answers for an unshaped
        // window, with one rectangle for the whole window. An empty vector is therefore different
        // from nullopt: the window is shaped, but no rectangles came back.
        auto *extents = xcb_shape_query_extents_reply(m_conn, xcb_shape_query_extents(m_conn, w), nullptr);
        const bool shaped = extents && extents->bounding_shaped;
        std::free(extents);
        if (!shaped)
            return std::nullopt;
        auto *r =
            xcb_shape_get_rectangles_reply(m_conn, xcb_shape_get_rectangles(m_conn, w, XCB_SHAPE_SK_BOUNDING), nullptr);
        std::vector<quillory::host::Rect> out;
        if (r) {
            const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(r);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
                out.push_back(quillory::host::Rect::fromXywh(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
        }
        std::free(r);
        return out;
    }

    // The windows between `w` and the root (the window manager's frames), innermost first.
    std::vector<xcb_window_t> ancestors(xcb_window_t w)
    {
        std::vector<xcb_window_t> out;
        // Climbs one parent per round trip. With w inside frame F inside the root, the first query
        // yields F, the second yields the root and ends the loop, so the result is {F}. A failed
        // query also ends it, with the frames found so far.
        for (xcb_window_t current = w;;) {
            auto *tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, current), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == XCB_WINDOW_NONE || parent == m_root)
                return out;
            out.push_back(parent);
            current = parent;
        }
    }

    // The position of `w`'s origin in `ancestor`'s coordinates.
    std::pair<int, int> offsetIn(xcb_window_t w, xcb_window_t ancestor)
    {
        auto *t =
            xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, w, ancestor, 0, 0), nullptr);
        const std::pair<int, int> offset = t ? std::pair<int, int>(t->dst_x, t->dst_y) : std::pair<int, int>(0, 0);
        std::free(t);
        return offset;
    }

    xcb_window_t selectionOwner(const char *selection)
    {
        auto *r = xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom(selection)), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return owner;
    }

    // An unmanaged window covering the screen, at the bottom of the stack, that counts the
    // button presses it receives.
    xcb_window_t createWindowBeneath()
    {
        const auto *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_beneath = xcb_generate_id(m_conn);
        // The values must stand in the order of the mask bits, lowest first: background pixel,
        // override-redirect, event mask. Override-redirect 1 keeps the window manager from framing
        // or moving the window.
        const std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_beneath, m_root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_conn, m_beneath);
        // Without a sibling in the request, "below" means beneath all siblings. The window is
        // created on top, so this step is what puts it under the others.
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(m_conn, m_beneath, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        sync();
        return m_beneath;
    }

    // A dock along the top edge that reserves `height` pixels (a panel); 0 when it failed.
    xcb_window_t createTopPanel(std::uint16_t height)
    {
        const auto *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        const xcb_window_t panel = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, panel, m_root, 0, 0, screen->width_in_pixels, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        // Order: left, right, top, bottom, then a start and end pair for each edge in the same
        // order. Entries 8 and 9 are the top edge's range, with an inclusive end: a 1920 pixel
        // wide screen gives 0 to 1919. The properties are set before mapping so that the window
        // manager finds them when it takes on the panel.
        const std::uint32_t strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, std::uint32_t(screen->width_in_pixels - 1),
                                         0, 0};
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            12, strut);
        xcb_map_window(m_conn, panel);
        sync();
        return panel;
    }
    void destroyWindow(xcb_window_t window)
    {
        xcb_destroy_window(m_conn, window);
        sync();
    }

    // Returns the running total since construction, so compare two calls to count new presses. It
    // takes only events that have already arrived and does not wait. Every other queued event is
    // discarded on the way.
    int beneathPresses()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
            // The top bit marks events sent with SendEvent; masking it off counts those presses
            // too.
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS
                && reinterpret_cast<xcb_button_press_event_t *>(e)->event == m_beneath)
                ++m_beneathPresses;
            std::free(e);
        }
        return m_beneathPresses;
    }

    // Read afresh each time: tests change the keyboard map.
    xcb_keycode_t keycode(std::uint32_t keysym)
    {
        xcb_key_symbols_free(m_syms);
        m_syms = xcb_key_symbols_alloc(m_conn);
        // A keysym may sit on several keys; the first keycode is used, and 0 means that no key
        // carries it.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_syms, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // True when this client got the grab; false on BadAccess (someone else has it).
    bool grabKey(std::uint32_t keysym, std::uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(m_conn, 1, m_root, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        // Waits until the server has accepted or refused the grab, so no sync() is needed here.
        xcb_generic_error_t *error = xcb_request_check(m_conn, cookie);
        std::free(error);
        return !error;
    }
    void ungrabKey(std::uint32_t keysym, std::uint16_t modifiers)
    {
        // The keysym is looked up again, so this releases the earlier grab only while the keysym
        // still maps to the same keycode. Ungrab before changing the keyboard map.
        xcb_ungrab_key(m_conn, keycode(keysym), m_root, modifiers);
        sync();
    }

    // The server handles one connection's requests in order, so once this small query is answered,
    // everything sent before it has been processed.
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_syms = nullptr;
    xcb_window_t m_beneath = 0;
    int m_beneathPresses = 0;
};

// Runs a desktop tool (xdotool, xrandr, xrdb) and waits for it.
inline bool runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    // Closes the tool's standard input once the pending data is written; a tool that reads until
    // end of input would otherwise wait until the timeout.
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
