/*
 * Lets the desktop bring the running host forward in two ways: through a D-Bus object published
 * under a session bus name, and through a global shortcut bound with the XDG desktop portal. A
 * process that finds the name taken can call activateRunning, which reaches Activate in the
 * process that published it. The portal side is an asynchronous chain of registration,
 * CreateSession and BindShortcuts, where each step starts from the answer to the one before and
 * m_state records the progress. Both ways end in an `activated` signal.
 */
#include "desktop_activation.h"

#include "log_categories.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

#include <functional>

namespace {

// One shortcut as the portal takes and reports it: an id and its properties, (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Qt derives the D-Bus signature from the order of the fields written here, so the reading
// operator has to take them in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the type and
// outside the namespaces.
Q_DECLARE_METATYPE(PortalShortcut)

namespace quillory::host {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// A session handle as the portal sends it: an object path, or its text.
QString pathText(const QVariant &value)
{
    // Reducing both forms to text lets _onActivated compare the handle in a signal with the one
    // CreateSession returned, even when the two arrive as different D-Bus types.
    return value.userType() == qMetaTypeId<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
}

// Receives the Response signal of one portal request, then deletes itself.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, const QVariantMap &)> onResponse;
public slots:
    void response(uint code, const QVariantMap &results)
    {
        if (onResponse)
            onResponse(code, results);
        // Deletion waits for the event loop because this slot is still running. With the callback
        // emptied, a second Response arriving before then does nothing.
        onResponse = nullptr;
        deleteLater();
    }
};

} // namespace

DesktopActivation::DesktopActivation(QObject *parent) : QObject(parent)
{
}

DesktopActivation::~DesktopActivation()
{
    // Only a completed publish is undone here; after a failed one the name may belong to another
    // process.
    if (m_published) {
        m_bus.unregisterObject(QString::fromLatin1(kPath));
        m_bus.unregisterService(QString::fromLatin1(kService));
    }
}

bool DesktopActivation::publish(const QDBusConnection &bus, QString *why)
{
    m_bus = bus;
    if (!m_bus.isConnected()) {
        if (why)
            *why = QStringLiteral("there is no session bus");
        return false;
    }
    // The object goes up before the name, so a caller that sees the name also finds the object
    // behind it. Only slots marked scriptable are exported.
    if (!m_bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportScriptableSlots)) {
        if (why)
            *why = QStringLiteral("the object path is taken");
        return false;
    }
    if (!m_bus.registerService(QString::fromLatin1(kService))) {
        // Takes the object back, so a failed publish leaves nothing registered.
        m_bus.unregisterObject(QString::fromLatin1(kPath));
        if (why)
            *why = QStringLiteral("another Quillory holds the name %1").arg(QLatin1String(kService));
        return false;
    }
    m_published = true;
    return true;
}

bool DesktopActivation::activateRunning(const QDBusConnection &bus, QString *why)
{
    if (!bus.isConnected()) {
        if (why)
            *why = QStringLiteral("there is no session bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Activate"));
    // Never start anything through the bus: a missing host is started by the caller.
    call.setAutoStartService(false);
    // Blocks the calling thread for up to 5 seconds. A timeout or an absent service comes back as
    // an error message, not a reply, and so counts as false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (why)
        *why = reply.errorMessage();
    return false;
}

void DesktopActivation::Activate()
{
    qCInfo(lcWindow, "activated from the desktop (%s)", kCommand);
    emit activated();
}

bool IsWaylandSession()
{
    // Either sign is enough: with WAYLAND_DISPLAY set to "wayland-0" the result is true even if
    // XDG_SESSION_TYPE is unset.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // Both types must be registered before a shortcut list is sent or read; the list is a D-Bus
    // type of its own, a(sa{sv}).
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

void GlobalShortcutsPortal::_fail(const QString &reason)
{
    // State and reason are set before the signal, so a slot connected to stateChanged reads the
    // new values.
    m_state = State::unavailable;
    m_reason = reason;
    qCInfo(lcWindow, "no shortcut through the desktop portal: %s", qPrintable(reason));
    emit stateChanged();
}

void GlobalShortcutsPortal::start(const QString &preferredTrigger)
{
    // A call while starting or bound changes nothing, not even the preferred trigger; after a
    // failure the chain can be started again.
    if (m_state == State::starting || m_state == State::bound)
        return;
    m_preferred = preferredTrigger;
    if (!m_bus.isConnected()) {
        _fail(QStringLiteral("there is no session bus"));
        return;
    }
    m_state = State::starting;
    emit stateChanged();
    // Subscribed before a session exists; _onActivated drops whatever arrives until the state is
    // bound.
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(_onActivated(QDBusMessage)));
    // Newer portals want a program that runs outside a sandbox to say which desktop file it
    // is; older ones do not know the call, which is fine.
    QDBusMessage registry = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    registry << QString::fromLatin1(DesktopActivation::kService) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(registry, 5000), this);
    // The outcome is not looked at: success, error and timeout all go on to the session, but only
    // once the registration has been answered.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        _createSession();
    });
}

void GlobalShortcutsPortal::_request(const QString &method, const QList<QVariant> &arguments, const QString &token,
                                     std::function<void(uint, const QVariantMap &)> onResponse)
{
    // The portal answers on a request object whose path it derives from our name and the
    // token: listen there before asking.
    QString sender = m_bus.baseService();
    // A unique name such as ":1.42" becomes "1_42", so with the token "quillory1" the path ends in
    // "request/1_42/quillory1". The token must equal the handle_token in the call's options, or
    // the answer goes to another path.
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    auto *request = new PortalRequest;
    // As a child of this object the request is destroyed with it, so the callbacks that capture
    // `this` cannot run afterwards.
    request->setParent(this);
    request->onResponse = std::move(onResponse);
    m_bus.connect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                  request, SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    // The method's reply only tells whether the request was accepted; the result itself comes with
    // the Response signal, so success needs no action here.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, method](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // A timeout also lands here, and a Response may still follow it; without its callback
            // it cannot carry the chain on after _fail.
            request->onResponse = nullptr;
            request->deleteLater();
            _fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
        }
    });
}

void GlobalShortcutsPortal::_createSession()
{
    // The counter gives each request its own path: on the first run "quillory1" here and
    // "quillory2" in _bind.
    const QString token = QStringLiteral("quillory%1").arg(++m_tokens);
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QStringLiteral("quillory_session")}};
    _request(QStringLiteral("CreateSession"), {options}, token, [this](uint code, const QVariantMap &results) {
        // Zero means success in a portal Response; other codes mean the request was cancelled or
        // ended otherwise.
        if (code != 0) {
            _fail(QStringLiteral("the desktop did not open a shortcuts session"));
            return;
        }
        m_session = pathText(results.value(QStringLiteral("session_handle")));
        _bind();
    });
}

void GlobalShortcutsPortal::_bind()
{
    const QString token = QStringLiteral("quillory%1").arg(++m_tokens);
    // The preferred trigger is only a suggestion. The desktop or the user may settle on another
    // key, which is why the trigger to show is read from the response.
    PortalShortcut shortcut{QString::fromLatin1(kShortcutId),
                            {{QStringLiteral("description"), QStringLiteral("Open Quillory on the selected text")},
                             {QStringLiteral("preferred_trigger"), m_preferred}}};
    const QList<PortalShortcut> shortcuts{shortcut};
    const QVariantMap options{{QStringLiteral("handle_token"), token}};
    _request(QStringLiteral("BindShortcuts"),
             {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(), options}, token,
             [this](uint code, const QVariantMap &results) {
                 if (code != 0) {
                     _fail(QStringLiteral("the shortcut was not bound (the user or the desktop refused it)"));
                     return;
                 }
                 QList<PortalShortcut> bound;
                 const QVariant value = results.value(QStringLiteral("shortcuts"));
                 // Qt leaves a nested structure list inside a variant map undecoded, as a
                 // QDBusArgument, and it is unpacked here with the operator above. If the key is
                 // missing the type does not match and the list stays empty.
                 if (value.userType() == qMetaTypeId<QDBusArgument>())
                     value.value<QDBusArgument>() >> bound;
                 for (const PortalShortcut &s : bound) {
                     if (s.id == QLatin1String(kShortcutId))
                         m_trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
                 }
                 m_state = State::bound;
                 qCInfo(lcWindow, "the desktop portal's shortcut opens Quillory (%s)",
                        m_trigger.isEmpty() ? "the key the user chose" : qPrintable(m_trigger));
                 emit stateChanged();
             });
}

// Takes the whole message rather than typed parameters, so the session handle is accepted in
// either form. The size check comes first because the first two arguments, session and shortcut
// id, are read by index.
void GlobalShortcutsPortal::_onActivated(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    // Only our session's shortcut, from the portal itself.
    if (m_state != State::bound || pathText(arguments.at(0)) != m_session
        || arguments.at(1).toString() != QLatin1String(kShortcutId))
        return;
    emit activated();
}

} // namespace quillory::host

#include "desktop_activation.moc"
