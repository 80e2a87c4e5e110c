#pragma once

#include "x11_clipboard.h"

#include <QObject>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
struct _XCBKeySymbols;

namespace quillory::host::x11 {

// The user's clipboard as it was: every target that could be read.
struct ClipboardSnapshot {
    bool hadOwner = false;
    // Every target the owner offered was read (false when some, or the list itself, could
    // not be): putting it back then loses what is missing.
    bool complete = true;
    std::vector<SelectionItem> items;
};

// The selection service's own connection to the X server: the active window, window facts,
// PRIMARY and CLIPBOARD (reading, owning and serving), XFixes owner changes and XTest keys.
// Events are read through a socket notifier on the Qt event loop, and inside the short
// blocking waits of capture and paste, so that our clipboard stays served all the time.
class X11Selection : public QObject {
    Q_OBJECT

public:
    // nullptr (and the reason in `error`) when no X display can be reached.
    static std::unique_ptr<X11Selection> open(QString *error = nullptr);
    ~X11Selection() override;

    xcb_connection_t *connection() const { return m_conn; }
    xcb_window_t root() const { return m_root; }
    // The connection to the X server broke: nothing more is read from it.
    bool connectionBroken() const { return xcb_connection_has_error(m_conn) != 0; }

    // The window that has the foreground now: _NET_ACTIVE_WINDOW, or without a window
    // manager the top-level window holding the input focus. 0 when none.
    xcb_window_t activeWindow();
    bool hasWindowManager();
    bool windowExists(xcb_window_t window);
    // _NET_WM_PID, else the X-Resource client pid. 0 when unknown.
    std::uint32_t pidOf(xcb_window_t window);
    std::string titleOf(xcb_window_t window);
    // The class part of WM_CLASS ("Mousepad", "XTerm").
    std::string classOf(xcb_window_t window);

    // Owner of PRIMARY or CLIPBOARD and the pid of the client that owns it (0 when unknown).
    xcb_window_t selectionOwner(const char *selection);
    std::uint32_t ownerPid(const char *selection);
    // UTF8_STRING (else STRING) of the selection; nullopt when it cannot be read.
    std::optional<std::string> readText(const char *selection, int timeoutMs = 300);

    // Every CLIPBOARD target except the ones that only make sense to their owner.
    ClipboardSnapshot snapshotClipboard();
    // Takes CLIPBOARD and serves these items (from the clipboard server's own connection and
    // thread) until another client takes it. With no items (the clipboard was empty) the
    // selection is given up instead.
    bool ownClipboard(std::vector<SelectionItem> items);
    // Puts the snapshot back: owns and serves its items, or leaves the clipboard empty when it
    // was empty. False when nothing of an owned clipboard could be read; the clipboard is
    // then left as it is.
    bool restoreClipboard(const ClipboardSnapshot &snapshot);
    static std::vector<SelectionItem> textItems(const std::string &utf8);
    bool ownsClipboard() const { return m_server && m_server->owns(); }
    ClipboardServer *clipboardServer() const { return m_server.get(); }
    // The program that keeps our clipboard after we end when no clipboard manager runs.
    void setClipboardKeeper(std::string path) { m_keeperPath = std::move(path); }
    // Hands a clipboard we hold to the clipboard manager or the keeper (also done when the
    // connection closes).
    ClipboardServer::HandOver handOverClipboard();

    // Counters the waits below compare against: owner changes by other clients, and requests
    // for data our clipboard answered (with the time of the last).
    int clipboardOwnerChanges() const { return m_ownerChanges; }
    int clipboardDataRequests() const { return m_server ? m_server->dataRequests() : 0; }
    ClipboardServer::Clock::time_point lastClipboardRequest() const
    {
        return m_server ? m_server->lastRequest() : ClipboardServer::Clock::time_point{};
    }

    // Asks the window manager to activate the window (source: pager) and waits until it is
    // active; without a window manager focuses it directly.
    bool activate(xcb_window_t window, int timeoutMs = 500);
    // Waits up to `maxWaitMs` until no Shift, Ctrl, Alt or Super key is held (the hotkey's
    // keys); whatever is still held then is released with XTest so that the application
    // sees a plain chord.
    void releaseModifiers(int maxWaitMs = 500);
    // Waits up to `maxWaitMs` until no Shift, Ctrl, Alt or Super key is held; false when one
    // still is.
    bool waitForModifiersReleased(int maxWaitMs);
    // Ctrl down, key down, key up, Ctrl up through XTest. False when a key is unmapped.
    bool sendCtrlChord(std::uint32_t keysym) { return sendChord(kXkControlL, keysym); }
    // The modifier (a keysym, or 0 for none) held around one key press, through XTest.
    bool sendChord(std::uint32_t modifierKeysym, std::uint32_t keysym);
    static constexpr std::uint32_t kXkControlL = 0xffe3, kXkShiftL = 0xffe1;

    // Handles events that replies already pulled off the socket: the socket notifier does not
    // fire for those, and a waiting requestor of our clipboard would hang.
    void processPendingEvents() { _drain(); }

    // Runs the connection's events until `done` holds or the time is up.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

signals:
    // The foreground moved to another window (0 for none).
    void activeWindowChanged(xcb_window_t window);

private:
    X11Selection(xcb_connection_t *conn, xcb_window_t root);
    xcb_atom_t _atom(const std::string &name);
    std::string _atomName(xcb_atom_t atom);
    void _drain();
    void _dispatch(xcb_generic_event_t *event);
    std::optional<SelectionItem> _convert(xcb_atom_t selection, xcb_atom_t target, int timeoutMs);
    // The pid of the client behind a window, from the X-Resource extension; 0 if unknown.
    std::uint32_t _clientPid(xcb_window_t window);
    std::vector<xcb_keycode_t> _heldModifiers();
    xcb_window_t _topLevelOf(xcb_window_t window);

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0; // ours: requestor and owner
    std::unique_ptr<QSocketNotifier> m_notifier;
    _XCBKeySymbols *m_keySymbols = nullptr;
    std::map<std::string, xcb_atom_t> m_atoms;
    std::uint8_t m_xfixesEvent = 0;
    bool m_xfixes = false;

    std::unique_ptr<ClipboardServer> m_server;
    std::string m_keeperPath;
    int m_ownerChanges = 0;

    std::optional<xcb_selection_notify_event_t> m_notify;
    int m_newValues = 0;
};

} // namespace quillory::host::x11
