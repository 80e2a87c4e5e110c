/*
 * Runs the window host's own X connection: it shapes, stacks and places floating windows, keeps
 * the keyboard focus away from them, grabs one global hotkey and answers questions about monitors,
 * work area, DPI and pointer. Events reach _handleEvent() through _readEvents(), which runs when
 * the socket becomes readable or after a call that waited for a reply. Shapes are remembered per
 * window in m_shapes, so a frame or a compositing manager that appears later can be served without
 * the caller. The hotkey is held as a wish and as the grab now in place, so a new keyboard map can
 * move the grab. Requests only fill xcb's buffer, so methods that send them end with a flush, a
 * sync or a caller that does one.
 */
#include "x11_desktop.h"

#include "log_categories.h"
#include "x11_connection.h"

#include "common/hotkey.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace quillory::host::x11 {

namespace {

// _atom() finds only the names listed here, so a property used anywhere below needs its entry
// first.
constexpr const char *kAtomNames[] = {
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "RESOURCE_MANAGER",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_USER_TIME",
    "_NET_WM_USER_TIME_WINDOW",
    "_NET_ACTIVE_WINDOW",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_NET_SUPPORTING_WM_CHECK",
};

// X coordinates are 16-bit on the wire.
std::int16_t toCoord(std::int64_t v)
{
    // A bare cast would wrap: 40000 would turn into -25536 and throw the window to the other side,
    // while clamping keeps it at 32767.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}
std::uint16_t toExtent(std::int64_t v)
{
    // The lower bound is 1 because X refuses a window of zero width or height with an error and
    // would then drop the whole configure request.
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 1, std::numeric_limits<std::int16_t>::max()));
}

std::vector<xcb_rectangle_t> toXRectangles(const std::vector<Rect> &rects)
{
    std::vector<xcb_rectangle_t> out;
    out.reserve(rects.size());
    for (const Rect &r : rects) {
        if (r.isEmpty())
            continue;
        const std::int16_t x = toCoord(r.left);
        const std::int16_t y = toCoord(r.top);
        // The far edges are limited relative to the clamped origin, so that the size fits too:
        // left 0 and right 100000 give x 0 and width 32767.
        const std::int64_t right = std::clamp<std::int64_t>(r.right, x, x + 32767);
        const std::int64_t bottom = std::clamp<std::int64_t>(r.bottom, y, y + 32767);
        // A rectangle wholly beyond the low end collapses here: left -50000 and right -40000 both
        // end at -32768, so it is dropped instead of being sent with width 0.
        if (right <= x || bottom <= y)
            continue;
        out.push_back({x, y, static_cast<std::uint16_t>(right - x), static_cast<std::uint16_t>(bottom - y)});
    }
    return out;
}

} // namespace

// On success the new object takes over the connection and closes it in its destructor; on failure
// the caller gets null and connectToServer() has filled in the reason.
std::unique_ptr<X11Desktop> X11Desktop::open(QString *error)
{
    const auto server = connectToServer(error);
    if (!server)
        return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(server->connection, server->root));
}

// The setup below waits for several replies before the socket notifier exists, so events that
// arrive meanwhile end up in xcb's queue. The read scheduled at the end fetches them; without it
// they would lie there until the next traffic on the socket.
X11Desktop::X11Desktop(xcb_connection_t *conn, xcb_window_t root) : m_conn(conn), m_root(root)
{
    _internAtoms();
    m_keySymbols = xcb_key_symbols_alloc(m_conn);

    // Root property changes tell us when the resource database (Xft.dpi) changes. KeyPress is
    // deliberately not selected on the root: the passive grab delivers the hotkey by itself.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An event mask belongs to one client, so this neither replaces nor disturbs what other
    // connections select on the root.
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &rootMask);

    const auto randrVersion = xcb_randr_query_version(m_conn, 1, 6);
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(m_conn, randrVersion, nullptr));
    // GetMonitors exists since RandR 1.5: version 1.4 gives false, 1.5 and 2.0 give true. When it
    // is false, monitors() reports the whole screen as one monitor.
    m_hasRandrMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
    _watchCompositor();

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11Desktop::_readEvents);
    xcb_flush(m_conn);
    _scheduleRead();
}

X11Desktop::~X11Desktop()
{
    // The notifier goes first, as it must not watch a descriptor that is about to be closed.
    // Releasing the grab and the key symbols still needs the connection, so the disconnect comes
    // last.
    m_notifier.reset();
    ungrabHotkey();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    xcb_flush(m_conn);
    xcb_disconnect(m_conn);
}

void X11Desktop::_internAtoms()
{
    // All requests go out before the first reply is awaited, which costs about one round trip
    // instead of one per name. Cookie i belongs to kAtomNames[i], so both loops must run in the
    // same order.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char *name : kAtomNames)
        cookies.push_back(xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_conn, cookies[i], nullptr));
        m_atoms[kAtomNames[i]] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

// A name that is not in kAtomNames and one whose interning failed look alike to the caller: both
// give XCB_ATOM_NONE.
xcb_atom_t X11Desktop::_atom(const char *name)
{
    const auto it = m_atoms.find(name);
    return it == m_atoms.end() ? xcb_atom_t(XCB_ATOM_NONE) : it->second;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs; XFixes
// reports every change of its owner.
void X11Desktop::_watchCompositor()
{
    // The selection name carries the screen's number, which is the position of our root among the
    // roots in the setup block: the second screen gives _NET_WM_CM_S1.
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_conn)); it.rem; xcb_screen_next(&it), ++screen) {
        if (it.data->root == m_root)
            break;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom)
        return;
    m_compositorSelection = atom->atom;
    const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(m_conn, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        // XFixes expects a client to negotiate the version before it sends any other XFixes
        // request, so the selection events are only asked for after this reply.
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 5, 0), nullptr));
        if (version) {
            m_hasXfixes = true;
            // The server assigns extension event codes at run time; _handleEvent() adds the
            // event's own offset to this base to recognise it.
            m_xfixesEvent = fixes->first_event;
            // Besides a new owner, the mask covers the owner's window being destroyed and its
            // client closing, so a compositing manager that crashes is noticed as well.
            xcb_xfixes_select_selection_input(m_conn, m_root, m_compositorSelection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }
    if (!m_hasXfixes)
        qCWarning(lcX11, "no XFixes: a compositing manager that starts or stops later goes unnoticed");
    // Asked after selecting the events, so that no change falls between the two.
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_compositorSelection), nullptr));
    // Set directly and not through _setComposited(): this runs from the constructor, when no
    // window has a shape to renew yet.
    m_composited = owner && owner->owner != XCB_WINDOW_NONE;
    qCInfo(lcX11, "%s", m_composited ? "a compositing manager runs" : "no compositing manager runs");
}

void X11Desktop::_setComposited(bool composited)
{
    // One compositing manager replacing another can report an owner while the state is already
    // true; shapes and listeners are then left alone.
    if (composited == m_composited)
        return;
    m_composited = composited;
    qCInfo(lcX11, "%s",
           composited ? "a compositing manager started: the window's edges blend, no cut"
                      : "the compositing manager stopped: the window is cut to the orb and the panel");
    // The window's own cut is renewed before that of its frames, because the frames copy whatever
    // shape the server holds for the window at that moment.
    for (const auto &entry : m_shapes) {
        _applyBounding(entry.first);
        _applyShapeToFrames(entry.first);
    }
    xcb_flush(m_conn);
    emit compositingChanged(composited);
}

void X11Desktop::sync()
{
    // The focus itself is not used. The server handles a connection's requests in order, so once
    // this reply is here, everything sent before it has been processed.
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    _scheduleRead();
}

// Waiting for a reply can move events from the socket into xcb's queue, where the socket
// notifier no longer sees them: every call that waits schedules a read of the queue.
void X11Desktop::_scheduleRead()
{
    // Several waits in one call lead to a single read. It is queued rather than called directly,
    // so events are handled after the current method has finished and not in the middle of its
    // work.
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, &X11Desktop::_readEvents, Qt::QueuedConnection);
}

void X11Desktop::_readEvents()
{
    // Cleared before any event is handled, because handlers such as _applyShapeToFrames() wait for
    // replies themselves and must be able to schedule the next read.
    m_readScheduled = false;
    if (const int error = xcb_connection_has_error(m_conn)) {
        if (m_notifier && m_notifier->isEnabled()) {
            qCWarning(lcX11, "the window host's X connection broke (xcb error %d): hotkey and shapes stop", error);
            // An xcb connection does not recover from an error, and a closed socket stays
            // readable: an enabled notifier would fire without end. Disabling it also limits the
            // warning to one.
            m_notifier->setEnabled(false);
        }
        return;
    }
    // The queue has to be emptied completely, as the notifier does not fire for events that xcb
    // has already taken off the socket.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
        _handleEvent(event);
        std::free(event);
    }
    xcb_flush(m_conn);
}

void X11Desktop::_handleEvent(xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client with SendEvent; with it masked off, they
    // take the same path as the server's own.
    const std::uint8_t type = event->response_type & 0x7f;
    // Tested ahead of the switch because the code is known only at run time and cannot be a case
    // label.
    if (m_hasXfixes && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto *e = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        if (e->selection == m_compositorSelection)
            _setComposited(e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != XCB_WINDOW_NONE);
        return;
    }
    switch (type) {
    case XCB_KEY_PRESS: {
        const auto *e = reinterpret_cast<xcb_key_press_event_t *>(event);
        // From the press of the hotkey until its release the grab holds the keyboard, so other
        // keys can arrive here too; comparing the key code filters them out.
        if (!m_hotkey || e->detail != m_hotkey->keycode)
            return;
        // Auto-repeat arrives as release + press with one timestamp; only a new press counts.
        const bool repeat = m_hotkeyDown || (m_lastHotkeyRelease != 0 && e->time == m_lastHotkeyRelease);
        // Set for a repeat as well, since the release half of the pair has just cleared it. After
        // a release stamped 5000, a press stamped 5000 is a repeat and one stamped 5030 emits the
        // signal. A stored time of 0 means no release has been seen since the grab.
        m_hotkeyDown = true;
        if (!repeat)
            emit hotkeyPressed();
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto *e = reinterpret_cast<xcb_key_release_event_t *>(event);
        if (m_hotkey && e->detail == m_hotkey->keycode) {
            m_hotkeyDown = false;
            m_lastHotkeyRelease = e->time;
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        // The window manager has framed and mapped the window: now the frame exists and can
        // take the input shape (at ReparentNotify it may still be changing).
        const auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
        // A shape applied before mapping could not reach a frame that did not exist yet, so the
        // remembered one is sent again. Windows without an entry in m_shapes are ignored.
        if (m_shapes.count(e->window))
            _applyShapeToFrames(e->window);
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (e->window == m_root && e->atom == _atom("RESOURCE_MANAGER"))
            emit resourcesChanged();
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        auto *e = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        // The table must be refreshed before _followKeyboardMapping() runs, because the search for
        // the hotkey's key code reads it and would otherwise find the old place.
        if (m_keySymbols)
            xcb_refresh_keyboard_mapping(m_keySymbols, e);
        if (e->request == XCB_MAPPING_KEYBOARD || e->request == XCB_MAPPING_MODIFIER)
            _followKeyboardMapping();
        return;
    }
    default:
        return; // errors of unchecked requests and other events are of no use here
    }
}

void X11Desktop::_setCardinal(xcb_window_t window, xcb_atom_t property, std::uint32_t value)
{
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1, &value);
}

// Call this before the window is mapped: window managers read the type, state and user time when
// they first manage a window, and later state changes have to be requested from them by message.
// The type and state lists are replaced, not extended.
void X11Desktop::prepareFloatingWindow(xcb_window_t window)
{
    const xcb_atom_t utility = _atom("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, _atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &utility);
    const xcb_atom_t above = _atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, _atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);

    // A user time of 0 asks the window manager not to focus the window when it maps.
    _setCardinal(window, _atom("_NET_WM_USER_TIME"), 0);
    // A toolkit may keep the user time on a separate window named by this property. The window
    // manager then reads it there, so the 0 has to be written to that window as well.
    const auto timeWindowCookie =
        xcb_get_property(m_conn, 0, window, _atom("_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    Reply<xcb_get_property_reply_t> timeWindow(xcb_get_property_reply(m_conn, timeWindowCookie, nullptr));
    if (timeWindow && xcb_get_property_value_length(timeWindow.get()) >= 4) {
        const auto w = *static_cast<xcb_window_t *>(xcb_get_property_value(timeWindow.get()));
        if (w != XCB_WINDOW_NONE)
            _setCardinal(w, _atom("_NET_WM_USER_TIME"), 0);
    }

    // Without WM_TAKE_FOCUS (and with the input hint off) the window manager never hands the
    // window the keyboard focus.
    const xcb_atom_t takeFocus = _atom("WM_TAKE_FOCUS");
    const auto protocolsCookie = xcb_get_property(m_conn, 0, window, _atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 32);
    Reply<xcb_get_property_reply_t> protocols(xcb_get_property_reply(m_conn, protocolsCookie, nullptr));
    if (protocols && protocols->format == 32) {
        const auto *atoms = static_cast<xcb_atom_t *>(xcb_get_property_value(protocols.get()));
        const int count = xcb_get_property_value_length(protocols.get()) / 4;
        std::vector<xcb_atom_t> kept;
        for (int i = 0; i < count; ++i) {
            if (atoms[i] != takeFocus)
                kept.push_back(atoms[i]);
        }
        // The list is written back only if WM_TAKE_FOCUS was in it; other protocols, such as
        // WM_DELETE_WINDOW, stay in their order. With three atoms, one of them WM_TAKE_FOCUS, kept
        // has two and the property is replaced.
        if (static_cast<int>(kept.size()) != count)
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, _atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(kept.size()), kept.data());
    }
    setInputHint(window, false);

    // Our own StructureNotify selection on the window (Qt's is separate) reports its MapNotify.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, window, XCB_CW_EVENT_MASK, &mask);
    // try_emplace leaves an existing entry alone, so preparing a window again does not forget the
    // shape that applyClickShape() stored for it.
    m_shapes.try_emplace(window, WindowShape{});
    xcb_flush(m_conn);
    _scheduleRead();
}

// The hints are read, changed and written back as a whole, so that others in the same property,
// such as icon or group, survive. If they cannot be read, the structure is zeroed again and only
// the input hint is set.
void X11Desktop::setInputHint(xcb_window_t window, bool input)
{
    xcb_icccm_wm_hints_t hints;
    std::memset(&hints, 0, sizeof hints);
    if (!xcb_icccm_get_wm_hints_reply(m_conn, xcb_icccm_get_wm_hints(m_conn, window), &hints, nullptr))
        std::memset(&hints, 0, sizeof hints);
    xcb_icccm_wm_hints_set_input(&hints, input ? 1 : 0);
    xcb_icccm_set_wm_hints(m_conn, window, &hints);
    xcb_flush(m_conn);
    _scheduleRead();
}

bool X11Desktop::_hasWindowManager()
{
    // Asked anew on each call and not cached, because a window manager can start or quit while we
    // run.
    const bool found = hasWindowManager(m_conn, m_root, _atom("_NET_SUPPORTING_WM_CHECK"));
    _scheduleRead();
    return found;
}

void X11Desktop::activate(xcb_window_t window)
{
    if (_hasWindowManager())
        requestActivation(m_conn, m_root, _atom("_NET_ACTIVE_WINDOW"), window);
    else
        focusWithoutWindowManager(m_conn, window);
    // Neither of the two helpers flushes, so without this the request could stay in the buffer
    // until something else is sent.
    xcb_flush(m_conn);
}

xcb_window_t X11Desktop::activeWindow()
{
    // focusedWindow() waits for replies as well. The read that _hasWindowManager() has queued
    // covers those too, since it runs only once control is back in the event loop.
    return focusedWindow(m_conn, m_root, _atom("_NET_ACTIVE_WINDOW"), _hasWindowManager());
}

void X11Desktop::raise(xcb_window_t window)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(m_conn);
}

// The steps build on each other: the input shape goes to the window, m_shapes is updated,
// _applyBounding() reads the entry, and only then do the frames copy both shapes from the window.
// The final sync means the server has processed them on return. Kind unchanged touches neither the
// server nor m_shapes.
void X11Desktop::applyClickShape(xcb_window_t window, const ClickShape &shape, std::vector<Rect> outline)
{
    if (shape.kind == ClickShape::Kind::unchanged)
        return;
    if (shape.kind == ClickShape::Kind::wholeWindow) {
        // A mask of no pixmap removes the input shape, so the whole window takes clicks again.
        xcb_shape_mask(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_PIXMAP_NONE);
    } else {
        // An empty list is not the same as no shape: it sets an empty input region, and every
        // click passes through the window.
        const auto rects = toXRectangles(shape.input);
        xcb_shape_rectangles(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             static_cast<std::uint32_t>(rects.size()), rects.data());
    }
    // _boundingOf() uses the outline for these two kinds only, so none is kept for the others.
    if (shape.kind != ClickShape::Kind::rectangles && shape.kind != ClickShape::Kind::ellipse)
        outline.clear();
    m_shapes[window] = WindowShape{shape, std::move(outline)};
    _applyBounding(window);
    _applyShapeToFrames(window);
    sync();
}

// Returns the region the window is cut to. nullopt means no cut, whereas an empty list cuts
// everything away: rectangles with an empty outline and no compositing manager make the window
// invisible. An ellipse without an outline falls back to its click area, which also bounds it
// while a compositing manager runs.
std::optional<std::vector<Rect>> X11Desktop::_boundingOf(const WindowShape &shape) const
{
    switch (shape.click.kind) {
    case ClickShape::Kind::ellipse:
        // The click margin around the orb would show its glow over black: cut to the body.
        if (!m_composited && !shape.outline.empty())
            return shape.outline;
        return shape.click.input;
    case ClickShape::Kind::rectangles:
        // Transparent pixels are black without a compositor: only what is drawn may show.
        if (!m_composited)
            return shape.outline;
        return std::nullopt;
    case ClickShape::Kind::wholeWindow:
    case ClickShape::Kind::unchanged:
        break;
    }
    return std::nullopt;
}

void X11Desktop::_applyBounding(xcb_window_t window)
{
    const auto it = m_shapes.find(window);
    if (it == m_shapes.end())
        return;
    const auto bounding = _boundingOf(it->second);
    if (!bounding) {
        // An earlier cut stays on the server until it is removed, so having no cut needs a request
        // of its own.
        xcb_shape_mask(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_PIXMAP_NONE);
        return;
    }
    const auto rects = toXRectangles(*bounding);
    xcb_shape_rectangles(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<std::uint32_t>(rects.size()), rects.data());
}

// Walks up the tree and lists the parents from the nearest outward, without the root. A window
// that sits directly on the root gives an empty list, and the frame loop then does nothing.
std::vector<xcb_window_t> X11Desktop::_ancestors(xcb_window_t window)
{
    std::vector<xcb_window_t> out;
    xcb_window_t current = window;
    // Each step is a round trip, and the tree can change between two of them; the limit of 16 ends
    // the walk in any case.
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, current), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            break;
        out.push_back(tree->parent);
        current = tree->parent;
    }
    _scheduleRead();
    return out;
}

// Window managers reparent the window into a frame and do not copy the input shape: the
// frame would otherwise swallow every click around the orb. The frame gets the window's cut
// too, or it would show (black) where the window is cut away.
void X11Desktop::_applyShapeToFrames(xcb_window_t window)
{
    const auto it = m_shapes.find(window);
    if (it == m_shapes.end())
        return;
    const bool wholeInput = it->second.click.kind == ClickShape::Kind::wholeWindow;
    const bool cut = _boundingOf(it->second).has_value();
    // Input and cut are handled separately for each frame. Whatever is not restricted is reset
    // first, because the frame may still carry a shape from an earlier call; only what is
    // restricted needs the window's offset.
    for (xcb_window_t ancestor : _ancestors(window)) {
        if (wholeInput)
            xcb_shape_mask(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, ancestor, 0, 0, XCB_PIXMAP_NONE);
        if (!cut)
            xcb_shape_mask(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, ancestor, 0, 0, XCB_PIXMAP_NONE);
        if (wholeInput && !cut)
            continue;
        // The offset is the window's origin in the frame's coordinates. With a border of 4 and a
        // title bar of 24 it is (4, 24), and the copied shape is moved by that much to lie over
        // the window.
        Reply<xcb_translate_coordinates_reply_t> offset(xcb_translate_coordinates_reply(
            m_conn, xcb_translate_coordinates(m_conn, window, ancestor, 0, 0), nullptr));
        if (!offset)
            continue;
        // The set operation replaces the frame's whole input region, so its title bar and borders
        // no longer take clicks either.
        if (!wholeInput)
            xcb_shape_combine(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_INPUT, ancestor, offset->dst_x,
                              offset->dst_y, window);
        if (cut)
            xcb_shape_combine(m_conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, ancestor,
                              offset->dst_x, offset->dst_y, window);
    }
    _scheduleRead();
    xcb_flush(m_conn);
}

// The geometry's own x and y are relative to the parent, which is a frame under most window
// managers, so the position comes from translating the window's origin to the root. Both requests
// are sent before the first wait to save a round trip. A window that no longer exists gives
// nullopt.
std::optional<Rect> X11Desktop::windowRect(xcb_window_t window)
{
    const auto geometryCookie = xcb_get_geometry(m_conn, window);
    const auto originCookie = xcb_translate_coordinates(m_conn, window, m_root, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_conn, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(m_conn, originCookie, nullptr));
    _scheduleRead();
    if (!geometry || !origin)
        return std::nullopt;
    return Rect::fromXywh(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

Rect X11Desktop::virtualScreen()
{
    // Asked each time: the setup block's screen size is fixed at connection time, RandR can
    // change it later.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, m_root), nullptr));
    _scheduleRead();
    if (!geometry)
        return {};
    return Rect::fromXywh(0, 0, geometry->width, geometry->height);
}

void X11Desktop::moveResize(xcb_window_t window, const Rect &rect)
{
    // The values must follow the order of the mask bits: x, y, width, height, stack mode. Negative
    // coordinates are widened with their sign: -5 is sent as 0xFFFFFFFB, and the server reads its
    // low 16 bits as -5 again.
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(static_cast<std::int32_t>(toCoord(rect.left))),
        static_cast<std::uint32_t>(static_cast<std::int32_t>(toCoord(rect.top))),
        toExtent(rect.width()),
        toExtent(rect.height()),
        XCB_STACK_MODE_ABOVE,
    };
    xcb_configure_window(m_conn, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT
                             | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(m_conn);
}

std::vector<Monitor> X11Desktop::monitors()
{
    std::vector<Monitor> out;
    if (m_hasRandrMonitors) {
        // The last argument asks for active monitors only.
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(m_conn, xcb_randr_get_monitors(m_conn, m_root, 1), nullptr));
        if (reply) {
            // Each entry is followed by its own list of outputs and so varies in length; only the
            // iterator can step to the next one.
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                out.push_back(
                    {Rect::fromXywh(it.data->x, it.data->y, it.data->width, it.data->height), it.data->primary != 0});
            }
        }
    }
    _scheduleRead();
    // The result has at least one entry, even when RandR is too old or its reply failed. That
    // entry counts as primary, while a list from RandR may have none marked so.
    if (out.empty())
        out.push_back({virtualScreen(), true});
    return out;
}

std::optional<Rect> X11Desktop::desktopWorkArea()
{
    const auto desktopCookie =
        xcb_get_property(m_conn, 0, m_root, _atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);
    // The property holds four numbers per desktop, and the length is given in 32-bit units, so up
    // to 64 desktops are read.
    const auto areaCookie = xcb_get_property(m_conn, 0, m_root, _atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4 * 64);
    Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(m_conn, desktopCookie, nullptr));
    Reply<xcb_get_property_reply_t> area(xcb_get_property_reply(m_conn, areaCookie, nullptr));
    _scheduleRead();
    if (!area || area->format != 32)
        return std::nullopt;
    // Bytes to numbers to areas: 64 bytes are 16 numbers, or 4 desktops. Less than one whole area
    // counts as no answer.
    const int count = xcb_get_property_value_length(area.get()) / 4 / 4;
    if (count <= 0)
        return std::nullopt;
    std::uint32_t index = 0;
    if (desktop && desktop->format == 32 && xcb_get_property_value_length(desktop.get()) >= 4)
        index = *static_cast<std::uint32_t *>(xcb_get_property_value(desktop.get()));
    // A desktop number beyond the areas that were read falls back to the first one instead of
    // reading past the reply.
    if (index >= static_cast<std::uint32_t>(count))
        index = 0;
    // Desktop 2 starts at value 8. The origin is read as signed, the size as it comes.
    const auto *v = static_cast<std::uint32_t *>(xcb_get_property_value(area.get())) + 4 * index;
    return Rect::fromXywh(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), v[2], v[3]);
}

double X11Desktop::xftDpi()
{
    // The length counts 4-byte units, so up to 4 MiB of the resource database are read in one
    // request.
    const auto cookie = xcb_get_property(m_conn, 0, m_root, _atom("RESOURCE_MANAGER"), XCB_ATOM_STRING, 0, 1u << 20);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_conn, cookie, nullptr));
    _scheduleRead();
    if (!reply || reply->format != 8)
        return 96.0;
    // The property is not terminated by a zero, so its length has to travel with it. The view
    // points into the reply, which lives until the value has been parsed.
    const std::string_view text(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return xftDpiFromResources(text).value_or(96.0);
}

std::optional<std::pair<int, int>> X11Desktop::cursorPosition()
{
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
    _scheduleRead();
    if (!reply)
        return std::nullopt;
    return std::make_pair(int(reply->root_x), int(reply->root_y));
}

std::uint16_t X11Desktop::_numLockMask()
{
    // NumLock has no fixed modifier bit, so it is looked up in the current mapping; the mask is 0
    // when no modifier carries it.
    return _modifierMaskOf({0xff7f /* XK_Num_Lock */});
}

// Finds the key codes of each keysym and collects the modifiers that list one of them. The table
// has eight rows, one per modifier, with perModifier codes each: with 4 per row, a match in slot
// 16 belongs to row 4 and sets bit 1 << 4, which is Mod2.
std::uint16_t X11Desktop::_modifierMaskOf(std::initializer_list<std::uint32_t> keysyms)
{
    std::uint16_t mask = 0;
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr));
    for (std::uint32_t keysym : keysyms) {
        Reply<xcb_keycode_t> keyCodes(m_keySymbols ? xcb_key_symbols_get_keycode(m_keySymbols, keysym) : nullptr);
        if (!keyCodes || !mapping)
            continue;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                // Unused slots hold 0, which is also the end mark of the key code list, so they
                // are skipped.
                const xcb_keycode_t code = codes[mod * perModifier + k];
                for (const xcb_keycode_t *n = keyCodes.get(); code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code)
                        mask |= static_cast<std::uint16_t>(1u << mod);
                }
            }
        }
    }
    _scheduleRead();
    return mask;
}

X11Desktop::GrabResult X11Desktop::grabHotkey(const HotkeyKey &key, std::uint16_t modifiers)
{
    // The previous hotkey is given up before the new one is tried. If that fails, no hotkey is
    // held and no wish is stored, so a later keyboard map does not retry it.
    ungrabHotkey();
    const GrabResult result = _grab(key, modifiers);
    if (result == GrabResult::grabbed)
        m_wantedHotkey = HotkeyWish{key, modifiers};
    return result;
}

// Returns the key code to grab, or 0 when there is none. levelModifiers, which may be null,
// receives the extra modifiers needed to type the symbol at its level; it stays 0 for keys that
// are not looked up by level.
xcb_keycode_t X11Desktop::_keycodeFor(const HotkeyKey &key, std::uint16_t *levelModifiers)
{
    if (levelModifiers)
        *levelModifiers = 0;
    if (!m_keySymbols)
        return 0;
    const xcb_setup_t *setup = xcb_get_setup(m_conn);
    if (key.atItsLevel) {
        // The symbol the layout typed: the key and level that type it in the first group
        // (core columns 0 and 1 are its first two levels, 4 and 5 the AltGr levels).
        const std::uint16_t level3 = _modifierMaskOf({0xfe03 /* ISO_Level3_Shift */, 0xff7e /* Mode_switch */});
        // Tried from the fewest modifiers upward, and the level counts before the order of the
        // keysyms. On a German layout the slash is Shift+7: it is found in column 1, giving the
        // key code of 7 and Shift.
        const struct {
            int column;
            std::uint16_t modifiers;
        } levels[] = {{0, 0}, {1, xmod::shift}, {4, level3}, {5, static_cast<std::uint16_t>(level3 | xmod::shift)}};
        for (const auto &level : levels) {
            // Without a modifier that reaches the AltGr levels, a symbol found there could not be
            // typed, so these columns are passed over.
            if (level.column >= 4 && level3 == 0)
                continue;
            for (std::uint32_t keysym : key.keysyms) {
                // The counter is an int because the highest key code can be 255, and an 8-bit
                // counter would wrap and never end the loop.
                for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
                    const auto keycode = static_cast<xcb_keycode_t>(code);
                    if (xcb_key_symbols_get_keysym(m_keySymbols, keycode, level.column) != keysym)
                        continue;
                    if (levelModifiers)
                        *levelModifiers = level.modifiers;
                    return keycode;
                }
            }
        }
        // A symbol that the layout cannot type does not fall through to usKeycode below.
        return 0;
    }
    // A keysym on a key's first level (typed without Shift) first, then on any level.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t keysym : key.keysyms) {
            Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_keySymbols, keysym));
            for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
                if (pass == 1 || xcb_key_symbols_get_keysym(m_keySymbols, *code, 0) == keysym)
                    return *code;
            }
        }
    }
    // The last resort when no keysym is on the keyboard. The range check keeps out codes that the
    // server would refuse, including 0.
    if (key.usKeycode >= setup->min_keycode && key.usKeycode <= setup->max_keycode)
        return key.usKeycode;
    return 0;
}

void X11Desktop::ungrabHotkey()
{
    // Dropping the wish is what sets this apart from _releaseGrab(): a later keyboard map will not
    // bring the hotkey back.
    m_wantedHotkey.reset();
    _releaseGrab();
}

// A new keyboard map can move the hotkey's keysym to another key code (or NumLock to another
// modifier): the grab follows it, or lapses until a later map brings the key back.
void X11Desktop::_followKeyboardMapping()
{
    if (!m_wantedHotkey)
        return;
    std::uint16_t level = 0;
    const xcb_keycode_t keycode = _keycodeFor(m_wantedHotkey->key, &level);
    const LockVariants variants =
        lockVariants(static_cast<std::uint16_t>(m_wantedHotkey->modifiers | level), _numLockMask());
    // An unchanged grab is kept, as releasing and retaking it would leave a gap for another client
    // and forget that the key is down. The lists can be compared directly because _grab() stores
    // the modifiers in the order of the variants.
    if (m_hotkey && m_hotkey->keycode == keycode
        && std::vector<std::uint16_t>(variants.modifiers.begin(), variants.modifiers.begin() + variants.count)
            == m_hotkey->modifiers)
        return;
    // Not ungrabHotkey(), which would clear the wish that the next line still needs. If the new
    // grab fails, the wish remains and the next keyboard map tries again.
    _releaseGrab();
    _grab(m_wantedHotkey->key, m_wantedHotkey->modifiers);
}

// Takes either all variants or none. m_hotkey is replaced only on success, and the caller must
// have released the old grab, because its key code and modifiers would be overwritten.
X11Desktop::GrabResult X11Desktop::_grab(const HotkeyKey &key, std::uint16_t modifiers)
{
    if (!m_keySymbols)
        return GrabResult::failed;
    std::uint16_t level = 0;
    const xcb_keycode_t keycode = _keycodeFor(key, &level);
    if (keycode == XCB_NO_SYMBOL)
        return GrabResult::noSuchKey;

    const LockVariants variants = lockVariants(static_cast<std::uint16_t>(modifiers | level), _numLockMask());
    std::vector<xcb_void_cookie_t> cookies;
    for (std::size_t i = 0; i < variants.count; ++i) {
        // X compares a grab's modifiers exactly, so each variant needs a grab of its own. The
        // checked form keeps an error for xcb_request_check() instead of putting it into the event
        // queue.
        cookies.push_back(xcb_grab_key_checked(m_conn, 1, m_root, variants.modifiers[i], keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    HotkeyGrab grab{keycode, {}};
    GrabResult result = GrabResult::grabbed;
    // The loop goes on after an error, so that each variant that did succeed is recorded and can
    // be undone below. With several errors, the last one decides the result.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t *error = xcb_request_check(m_conn, cookies[i]);
        if (!error) {
            grab.modifiers.push_back(variants.modifiers[i]);
            continue;
        }
        // BadAccess: another client (or the window manager) already grabs this combination.
        result = error->error_code == XCB_ACCESS ? GrabResult::taken : GrabResult::failed;
        std::free(error);
    }
    _scheduleRead();
    if (result != GrabResult::grabbed) {
        // If one variant is taken, the others are given back: a hotkey that works only while
        // CapsLock is off, for example, is not left behind. The sync makes sure they are free
        // before the caller tries something else.
        for (std::uint16_t m : grab.modifiers)
            xcb_ungrab_key(m_conn, keycode, m_root, m);
        sync();
        return result;
    }
    m_hotkey = std::move(grab);
    // State from the previous grab must not carry over, or the first press of the new hotkey could
    // pass for a repeat.
    m_hotkeyDown = false;
    m_lastHotkeyRelease = 0;
    return result;
}

// Leaves m_wantedHotkey alone, so _followKeyboardMapping() can release here and grab again.
// Clearing m_hotkeyDown matters because the release of a key still held may no longer be delivered
// to us.
void X11Desktop::_releaseGrab()
{
    if (!m_hotkey)
        return;
    for (std::uint16_t m : m_hotkey->modifiers)
        xcb_ungrab_key(m_conn, m_hotkey->keycode, m_root, m);
    m_hotkey.reset();
    m_hotkeyDown = false;
    xcb_flush(m_conn);
}

} // namespace quillory::host::x11
