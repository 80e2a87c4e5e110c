#include "shell/system_color_scheme.h"

#include "core/log_categories.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quillory {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's Read answers a variant inside a variant; a value may arrive still wrapped.
QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

SystemColorScheme::SystemColorScheme(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
}

void SystemColorScheme::start()
{
    if (!m_bus.isConnected())
        return;
    // By path and interface: the sender's well-known name may change owner (a desktop restart).
    // The bus finds the slot's parameter types by name: they must be registered first, which
    // nothing else in the process may have done yet.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(_onSettingChanged(QString, QString, QDBusVariant))))
        qCWarning(shellLog, "cannot follow the desktop's colour scheme: %s", qPrintable(m_bus.lastError().message()));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            _take(reply.value().variant());
    });
}

void SystemColorScheme::_onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == kGroup && key == kKey)
        _take(value.variant());
}

void SystemColorScheme::_take(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok || (scheme != 1 && scheme != 2))
        return; // no preference: the palette the desktop gave at start stands
    const bool dark = scheme == 1;
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit changed(dark);
}

} // namespace quillory
