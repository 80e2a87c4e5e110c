#pragma once

#include "core/event_stream.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

namespace quillory {

// An area of the floating window that takes mouse input, in physical pixels relative to the
// window's client area. Everything outside all regions lets the mouse through.
struct ClickableRegion {
    QRectF rect;
    bool operator==(const ClickableRegion &) const = default;
};

// A monitor's work area in logical pixels, with the monitor's own scale and primary flag.
struct WorkArea {
    QRectF rect;
    double scale = 1.0;
    bool primary = false;
    bool operator==(const WorkArea &) const = default;
};

// One work area (0, 0)–(1920, 1080) at scale 1.0, primary: used where the host has no answer.
QList<WorkArea> defaultWorkAreas();

struct HotkeyRequest {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool win = false;
    int vk = 0x20;
    // The key symbol the layout typed (X11), 0 for none; the key's name as the user reads it.
    quint32 keysym = 0;
    QString keyName;
};

// How the desktop reaches Quillory's hotkey, as the host reports it. All empty when the host
// does not say (then the key grab is all there is).
struct DesktopShortcut {
    QString session; // "x11" or "wayland"
    QString via; // "key_grab", "portal", "desktop_shortcut" or "pending"
    QString trigger; // the key the desktop's portal reports, when it is the way
    QString command; // the command a desktop shortcut runs ("quillory --activate")
    bool operator==(const DesktopShortcut &) const = default;

    // The line Settings and Diagnostics show about it; "" on X11, where the key grab is the way.
    QString describe() const;
};

// The host window services: click-through shape, global hotkey, showing, hiding and moving
// the window without taking focus, temporary focus for text input, work areas, the cursor,
// and the hotkey, tray and display-change streams.
class WindowsHost {
public:
    virtual ~WindowsHost() = default;

    virtual QCoro::Task<> setClickableRegions(QList<ClickableRegion> regions) = 0;
    virtual QCoro::Task<bool> registerHotkey(HotkeyRequest request) = 0;
    virtual QCoro::Task<> unregisterHotkey() = 0;
    // position and size are logical; scale converts them to the host's physical pixels.
    virtual QCoro::Task<> moveNoActivate(QPointF position, QSizeF size, double scale) = 0;
    virtual QCoro::Task<> showNoActivate() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> restoreNoActivate() = 0;
    virtual QCoro::Task<> focusForTextInput() = 0;
    virtual QCoro::Task<QList<WorkArea>> getWorkAreas(double scale) = 0;
    virtual QCoro::Task<QPointF> getCursorPosition(double scale) = 0;

    // How the hotkey reaches us besides the key grab; empty when the host does not say.
    virtual QCoro::Task<DesktopShortcut> desktopShortcut() { co_return DesktopShortcut{}; }

    virtual Stream<> hotkeys() const = 0;
    virtual Stream<QString> trayActions() const = 0;
    virtual Stream<> displayChanges() const = 0;

    virtual QCoro::Task<> dispose() = 0;
};

// Reads how the desktop reaches the hotkey and hands its line (DesktopShortcut::describe) to
// `show`, unless `owner` has gone meanwhile.
QCoro::Task<> showDesktopShortcutLine(WindowsHost &host, QPointer<QObject> owner,
                                      std::function<void(const QString &)> show);

} // namespace quillory
