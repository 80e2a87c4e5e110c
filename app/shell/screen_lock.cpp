/*
 * Mirrors the screen saver's state from D-Bus into m_locked. start() subscribes to the service's
 * signal and asks for the current value; both answers pass through _onActiveChanged, which
 * announces only real changes.
 */
#include "shell/screen_lock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quillory {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

ScreenLock::ScreenLock(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
}

void ScreenLock::start()
{
    if (!m_bus.isConnected())
        return;
    // By path and interface: the sender's well-known name may change owner (a desktop restart).
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActiveChanged"), this, SLOT(_onActiveChanged(bool)));
    // Asked after subscribing, so a change while the question is under way is not missed. The call
    // is asynchronous and gives up after 2000 ms.
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetActive"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        // On an error, such as a missing service, the last known value stays.
        if (!reply.isError())
            _onActiveChanged(reply.value());
    });
}

void ScreenLock::_onActiveChanged(bool active)
{
    if (active == m_locked)
        return;
    m_locked = active;
    emit changed(active);
}

} // namespace quillory
