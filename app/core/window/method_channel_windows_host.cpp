/*
 * Turns window operations into method calls on one channel and awaits each reply, while messages
 * arriving the other way are fed into three streams. Outgoing positions and sizes are scaled and
 * rounded to integers. Replies are checked by type and divided back to logical units, with
 * defaults for null answers and a ChannelFormatError for wrongly typed numbers. The incoming
 * handler captures this object, so it is detached by dispose() or, failing that, by the
 * destructor. The rest handles the desktop shortcut report and the sentence shown for it.
 */
#include "core/window/method_channel_windows_host.h"

#include "core/channel_call.h"

#include "quillory/channels/args.h"

#include <cmath>

namespace quillory {

namespace ch = channels;

namespace {

// Halves go outwards on both sides of zero: 10.5 becomes 11 and -10.5 becomes -11. The value must
// be finite and fit in 32 bits, as the cast does no check.
ch::Value roundedInt(double value)
{
    // std::round rounds halves away from zero, as the host expects.
    return ch::Value(static_cast<std::int32_t>(std::round(value)));
}

// A missing key and a value that is not a number end in the same error, which names the key; the
// optional is dereferenced only after that check.
double requiredNumber(const ch::Value &map, std::string_view key)
{
    const ch::Value *v = map.find(key);
    const auto number = v ? ch::args::toNumber(*v) : std::nullopt;
    if (!number)
        throw ChannelFormatError("expected a number for \"" + std::string(key) + "\"");
    return *number;
}

} // namespace

MethodChannelWindowsHost::MethodChannelWindowsHost(ch::BinaryMessenger &messenger) : m_channel(messenger, channelName)
{
    m_channel.setMethodCallHandler(
        [this](const ch::MethodCall &call, ch::MethodResult result) { _onMethod(call, std::move(result)); });
}

MethodChannelWindowsHost::~MethodChannelWindowsHost()
{
    // After dispose() the handler is already gone, so the channel is left alone. Otherwise it must
    // be removed here, because its lambda would keep a dangling pointer to this object.
    if (!m_disposed)
        m_channel.setMethodCallHandler({});
}

void MethodChannelWindowsHost::_onMethod(const ch::MethodCall &call, ch::MethodResult result)
{
    if (call.method == "onTrayAction") {
        // An action whose argument is not a string is dropped without an error.
        if (const auto *action = call.arguments.getIf<std::string>())
            m_trayActions.add(QString::fromStdString(*action));
    } else if (call.method == "onHotkey") {
        m_hotkeys.add();
    } else if (call.method == "onDisplaysChanged") {
        m_displayChanges.add();
    }
    // Reached for every message, so an unknown method or a dropped action is acknowledged as a
    // success too.
    result.success();
}

// Both parameters are taken by value so that they live in the coroutine frame and not in the
// caller's temporaries.
QCoro::Task<ch::Value> MethodChannelWindowsHost::call(std::string method, ch::Value arguments)
{
    co_return co_await invokeChannelMethod(m_channel, std::move(method), std::move(arguments));
}

QCoro::Task<> MethodChannelWindowsHost::setClickableRegions(QList<ClickableRegion> regions)
{
    ch::List list;
    list.reserve(regions.size());
    for (const auto &region : regions) {
        const QRectF &r = region.rect;
        ch::Map map;
        // Regions are already in physical pixels, so no scale is applied. Position and size are
        // rounded separately: left 0.5 and right 10.9 give x 1 and w 10.
        map[ch::Value("x")] = roundedInt(r.left());
        map[ch::Value("y")] = roundedInt(r.top());
        map[ch::Value("w")] = roundedInt(r.right() - r.left());
        map[ch::Value("h")] = roundedInt(r.bottom() - r.top());
        list.emplace_back(std::move(map));
    }
    co_await call("setClickableRegions", ch::Value(std::move(list)));
}

QCoro::Task<bool> MethodChannelWindowsHost::registerHotkey(HotkeyRequest request)
{
    // Built before the co_await: GCC 12 cannot keep brace-initialiser lists across one.
    ch::Map arguments;
    arguments[ch::Value("control")] = ch::Value(request.control);
    arguments[ch::Value("alt")] = ch::Value(request.alt);
    arguments[ch::Value("shift")] = ch::Value(request.shift);
    arguments[ch::Value("win")] = ch::Value(request.win);
    arguments[ch::Value("vk")] = ch::Value(std::int32_t(request.vk));
    // The two optional keys are left out of the map when unset, so the host sees an absent entry
    // and not a zero or an empty name.
    if (request.keysym != 0)
        arguments[ch::Value("keysym")] = ch::Value(std::int32_t(request.keysym));
    if (!request.keyName.isEmpty())
        arguments[ch::Value("keyName")] = ch::Value(request.keyName.toStdString());
    const ch::Value reply = co_await call("registerHotkey", ch::Value(std::move(arguments)));
    co_return ch::args::isTrue(reply);
}

QCoro::Task<> MethodChannelWindowsHost::unregisterHotkey()
{
    co_await call("unregisterHotkey");
}

QCoro::Task<> MethodChannelWindowsHost::moveNoActivate(QPointF position, QSizeF size, double scale)
{
    ch::Map arguments;
    // Each number is scaled before it is rounded, which keeps the fraction until the end: x 101 at
    // scale 1.5 is 151.5 and goes out as 152.
    arguments[ch::Value("x")] = roundedInt(position.x() * scale);
    arguments[ch::Value("y")] = roundedInt(position.y() * scale);
    arguments[ch::Value("width")] = roundedInt(size.width() * scale);
    arguments[ch::Value("height")] = roundedInt(size.height() * scale);
    co_await call("moveNoActivate", ch::Value(std::move(arguments)));
}

QCoro::Task<> MethodChannelWindowsHost::showNoActivate()
{
    co_await call("showNoActivate");
}
QCoro::Task<> MethodChannelWindowsHost::hide()
{
    co_await call("hide");
}
QCoro::Task<> MethodChannelWindowsHost::restoreNoActivate()
{
    co_await call("restoreNoActivate");
}
QCoro::Task<> MethodChannelWindowsHost::focusForTextInput()
{
    co_await call("focusForTextInput");
}

QCoro::Task<QList<WorkArea>> MethodChannelWindowsHost::getWorkAreas(double scale)
{
    const ch::Value reply = co_await call("getWorkAreas");
    // Null and an empty list both mean the host has no answer and give the default area; a reply
    // of another type is an error.
    if (reply.isNull())
        co_return defaultWorkAreas();
    const auto *list = reply.getIf<ch::List>();
    if (!list)
        throw ChannelFormatError("getWorkAreas expected a list");
    if (list->empty())
        co_return defaultWorkAreas();
    QList<WorkArea> areas;
    for (const auto &item : *list) {
        // An entry that is not a map is skipped, but a map lacking one of the four geometry
        // numbers throws and fails the whole call.
        if (!item.isMap())
            continue;
        const double left = requiredNumber(item, "left") / scale;
        const double top = requiredNumber(item, "top") / scale;
        // The far edges are built from edges that are already logical. With scale 1.5, left 2880
        // and width 1920 become 1920 and 1280, so right is 3200. The divisor is the caller's
        // scale; the monitor's own scale below is only passed along.
        const double right = left + requiredNumber(item, "width") / scale;
        const double bottom = top + requiredNumber(item, "height") / scale;
        const ch::Value *s = item.find("scale");
        double monitorScale = 1.0;
        // A missing or null scale keeps 1.0, while a value that is present but not a number is
        // rejected.
        if (s && !s->isNull()) {
            const auto n = ch::args::toNumber(*s);
            if (!n)
                throw ChannelFormatError("expected a number for \"scale\"");
            monitorScale = *n;
        }
        areas.append(WorkArea{QRectF(QPointF(left, top), QPointF(right, bottom)), monitorScale,
                              ch::args::boolAt(item, "primary")});
    }
    co_return areas;
}

QCoro::Task<QPointF> MethodChannelWindowsHost::getCursorPosition(double scale)
{
    const ch::Value reply = co_await call("getCursorPosition");
    // With no answer the cursor is reported at the origin; a reply that is present must hold both
    // x and y.
    if (reply.isNull())
        co_return QPointF();
    co_return QPointF(requiredNumber(reply, "x") / scale, requiredNumber(reply, "y") / scale);
}

QCoro::Task<DesktopShortcut> MethodChannelWindowsHost::desktopShortcut()
{
    DesktopShortcut shortcut;
    ch::Value reply;
    // A failed call gives an empty shortcut instead of an exception, and describe() turns that
    // into an empty line.
    try {
        reply = co_await call("getDesktopShortcut");
    } catch (const std::exception &) {
        co_return shortcut; // a host without the method: the key grab is the way
    }
    // Reads one field leniently: a reply that is not a map, a missing key or a value that is not a
    // string gives an empty string, so one bad field does not spoil the others.
    auto text = [&](const char *key) {
        const ch::Value *value = reply.isMap() ? reply.find(key) : nullptr;
        return value && value->isString() ? QString::fromStdString(value->get<std::string>()) : QString();
    };
    shortcut.session = text("session");
    shortcut.via = text("via");
    shortcut.trigger = text("trigger");
    shortcut.command = text("command");
    co_return shortcut;
}

QCoro::Task<> showDesktopShortcutLine(WindowsHost &host, QPointer<QObject> owner,
                                      std::function<void(const QString &)> show)
{
    // The host is held by reference across this wait and must outlive it; owner and show are
    // copies kept in the coroutine frame.
    const DesktopShortcut shortcut = co_await host.desktopShortcut();
    // Checked after the wait because show may use the owner, which can be destroyed before the
    // reply arrives.
    if (owner)
        show(shortcut.describe());
}

QString DesktopShortcut::describe() const
{
    // An empty session, as left by a failed call, also ends here with no line.
    if (session != QLatin1String("wayland"))
        return {};
    if (via == QLatin1String("portal"))
        return trigger.isEmpty()
            ? QStringLiteral("Wayland session: hotkey through the desktop portal (change it in the desktop's settings).")
            : QStringLiteral("Wayland session: hotkey through the desktop portal, %1 (change it in the desktop's "
                             "settings).")
                  .arg(trigger);
    if (via == QLatin1String("pending"))
        return QStringLiteral("Wayland session: asking the desktop portal for the hotkey…");
    // Under Wayland any remaining value of via, even an empty one, gets the manual instructions,
    // with a built-in command when the host names none.
    return QStringLiteral("Wayland session: hotkey through a desktop shortcut. Bind this command to a key in the "
                          "desktop's keyboard settings: %1")
        .arg(command.isEmpty() ? QStringLiteral("quillory --activate") : command);
}

QCoro::Task<> MethodChannelWindowsHost::dispose()
{
    // The handler goes first so that no incoming message can reach a stream controller once it is
    // closed. The flag keeps a second dispose() and the destructor from touching the handler
    // again.
    if (!m_disposed) {
        m_disposed = true;
        m_channel.setMethodCallHandler({});
    }
    m_trayActions.close();
    m_hotkeys.close();
    m_displayChanges.close();
    co_return;
}

} // namespace quillory
