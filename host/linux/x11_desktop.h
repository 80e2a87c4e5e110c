#pragma once

#include "common/click_shape.h"
#include "common/displays.h"
#include "common/geometry.h"
#include "common/hotkey.h"

#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct _XCBKeySymbols;

namespace quillory::host::x11 {

// The window host's own connection to the X server: window hints, shapes, geometry,
// monitors and the global key grab. Qt keeps its own connection for drawing and input; this
// one only sees the events it selects (the hotkey, our window's map, root property changes),
// read through a socket notifier on the Qt event loop.
class X11Desktop : public QObject {
    Q_OBJECT

public:
    // nullptr (and the reason in `error`) when no X display can be reached.
    static std::unique_ptr<X11Desktop> open(QString *error = nullptr);
    ~X11Desktop() override;

    xcb_connection_t *connection() const { return m_conn; }
    xcb_window_t root() const { return m_root; }

    // Hints of a floating, never-activating tool window: utility type, above, user time 0,
    // input hint off and no WM_TAKE_FOCUS. Also starts watching the window so that its input
    // shape is copied onto the window manager's frame whenever it is mapped.
    void prepareFloatingWindow(xcb_window_t window);
    // The ICCCM input hint: whether the window manager may give the window keyboard focus.
    void setInputHint(xcb_window_t window, bool input);
    // Asks the window manager to activate the window (as a pager would); without a window
    // manager, focuses it directly.
    void activate(xcb_window_t window);
    // The window that has the keyboard (see focusedWindow); 0 when none.
    xcb_window_t activeWindow();
    void raise(xcb_window_t window);

    // Applies the click shape to the window and to every ancestor below the root. The lone
    // orb's click ellipse cuts the window while a compositing manager runs; otherwise the
    // window is cut to `outline` (what it draws: the orb's body and the panel), following a
    // compositor that starts or stops.
    void applyClickShape(xcb_window_t window, const ClickShape &shape, std::vector<Rect> outline = {});
    // Whether a compositing manager owns _NET_WM_CM_S<screen> (transparent pixels blend).
    bool composited() const { return m_composited; }

    // The window's rectangle in root coordinates.
    std::optional<Rect> windowRect(xcb_window_t window);
    Rect virtualScreen();
    // Moves, sizes and raises the window (through the window manager when there is one).
    void moveResize(xcb_window_t window, const Rect &rect);
    std::vector<Monitor> monitors();
    // _NET_WORKAREA of the current desktop, if the window manager publishes one.
    std::optional<Rect> desktopWorkArea();
    // Xft.dpi of the resource database, 96 when not set.
    double xftDpi();
    std::optional<std::pair<int, int>> cursorPosition();

    enum class GrabResult { grabbed, taken, noSuchKey, failed };
    // Grabs the key on the root window for every lock-modifier variant; all or nothing. The key
    // is the first of its keysyms that the keyboard map types without Shift, else with it, else
    // the key at its US place; a layout symbol (HotkeyKey::atItsLevel) is grabbed on the key
    // and level that type it, with that level's Shift or AltGr added to the modifiers.
    GrabResult grabHotkey(const HotkeyKey &key, std::uint16_t modifiers);
    void ungrabHotkey();
    bool hotkeyGrabbed() const { return m_hotkey.has_value(); }

    // One round trip: every request sent so far has been processed by the server.
    void sync();

signals:
    void hotkeyPressed();
    // The resource database changed (Xft.dpi may have).
    void resourcesChanged();
    // A compositing manager started (true) or stopped (false).
    void compositingChanged(bool composited);

private:
    X11Desktop(xcb_connection_t *conn, xcb_window_t root);
    xcb_atom_t _atom(const char *name);
    void _internAtoms();
    void _readEvents();
    void _scheduleRead();
    void _handleEvent(xcb_generic_event_t *event);
    void _watchCompositor();
    void _setComposited(bool composited);
    void _applyBounding(xcb_window_t window);
    void _applyShapeToFrames(xcb_window_t window);
    std::vector<xcb_window_t> _ancestors(xcb_window_t window);
    std::uint16_t _numLockMask();
    // The modifier bits of the keys that type any of these keysyms.
    std::uint16_t _modifierMaskOf(std::initializer_list<std::uint32_t> keysyms);
    bool _hasWindowManager();
    void _setCardinal(xcb_window_t window, xcb_atom_t property, std::uint32_t value);

    struct HotkeyGrab {
        xcb_keycode_t keycode = 0;
        std::vector<std::uint16_t> modifiers;
    };
    struct HotkeyWish {
        HotkeyKey key;
        std::uint16_t modifiers = 0;
    };
    GrabResult _grab(const HotkeyKey &key, std::uint16_t modifiers);
    // The key code that types the key; `levelModifiers` receives what must be held for the
    // level that types a layout symbol (Shift, AltGr).
    xcb_keycode_t _keycodeFor(const HotkeyKey &key, std::uint16_t *levelModifiers = nullptr);
    void _releaseGrab();
    void _followKeyboardMapping();

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    _XCBKeySymbols *m_keySymbols = nullptr;
    std::map<std::string, xcb_atom_t> m_atoms;
    struct WindowShape {
        ClickShape click;
        std::vector<Rect> outline;
    };
    // The bounding shape a window should have now: nullopt for none (the whole window shows).
    std::optional<std::vector<Rect>> _boundingOf(const WindowShape &shape) const;
    std::map<xcb_window_t, WindowShape> m_shapes;
    std::optional<HotkeyGrab> m_hotkey;
    // The combination last registered successfully: grabbed again under its new key code
    // when the keyboard mapping changes.
    std::optional<HotkeyWish> m_wantedHotkey;
    xcb_timestamp_t m_lastHotkeyRelease = 0;
    bool m_hotkeyDown = false;
    bool m_readScheduled = false;
    bool m_hasRandrMonitors = false;
    xcb_atom_t m_compositorSelection = XCB_ATOM_NONE;
    std::uint8_t m_xfixesEvent = 0;
    bool m_hasXfixes = false;
    bool m_composited = false;
};

} // namespace quillory::host::x11
