// The desktop's ways to the hotkey besides an X key grab, on a private session bus:
// `quillory --activate` reaching the running host, and the GlobalShortcuts portal as a
// scripted desktop portal serves it (registration, session, binding, activation).

#include "desktop_activation.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using quillory::host::DesktopActivation;
using quillory::host::GlobalShortcutsPortal;

// One shortcut as the portal takes it, (sa{sv}); at global scope so that QtDBus finds its
// list type by name for the portal's method.
struct Shortcut {
    // The name by which the portal reports the shortcut in Activated, "open-quillory" in these
    // tests.
    QString id;
    // Carries different keys each way: "preferred_trigger" and "description" in the request,
    // "trigger_description" and "description" in the answer.
    QVariantMap properties;
};

// The structure and the order of its fields give the D-Bus signature (sa{sv}). The reader below
// must take them in the same order.
QDBusArgument &operator<<(QDBusArgument &a, const Shortcut &s)
{
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, Shortcut &s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

Q_DECLARE_METATYPE(Shortcut)

namespace {

// What the portal records and answers.
struct PortalScript {
    // Collects the id of every Register call, so that a test can tell one registration from
    // several.
    QStringList registered;
    QString preferredTrigger;
    QString description;
    uint bindResponse = 0; // 0: bound; 1: the user cancelled the dialog
    // The handle given out by CreateSession. BindShortcuts accepts no other, and tests send
    // Activated with it.
    QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/quillory_session");
};

// Builds the path from the caller's unique name and its token: ":1.42" with token "abc" gives
// ".../request/1_42/abc". The client can work out the same path and listen there before it calls,
// so it cannot miss an early answer.
QString requestPath(const QDBusMessage &call, const QVariantMap &options)
{
    QString sender = call.service();
    sender.remove(0, 1).replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(sender, options.value(QStringLiteral("handle_token")).toString());
}

void respond(const QDBusConnection &bus, const QString &path, uint code, const QVariantMap &results)
{
    // Sent as a bare signal; no object has to be exported at the request's path. The code goes
    // before the results, as the signal's signature is (ua{sv}).
    QDBusMessage response =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    bus.send(response);
}

// QtDBus exports the public slots under the interface named above, so their names and parameter
// types are the D-Bus contract. The trailing QDBusMessage is not part of it: QtDBus fills it in
// with the incoming call, from which requestPath() takes the sender.
class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    ShortcutsAdaptor(QObject *parent, QDBusConnection bus, PortalScript &script)
        : QDBusAbstractAdaptor(parent), m_bus(bus), m_script(script)
    {
    }
public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &call)
    {
        const QString path = requestPath(call, options);
        // The method's answer is only the request's path; the result follows as a signal 10 ms
        // later, after that answer has gone out. The path is captured by value because this call
        // has returned by then, and `this` as context cancels the timer if the adaptor is
        // destroyed.
        QTimer::singleShot(10, this, [this, path] {
            respond(m_bus, path, 0, {{QStringLiteral("session_handle"), m_script.session}});
        });
        return QDBusObjectPath(path);
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<Shortcut> &list, const QString &,
                                  const QVariantMap &options, const QDBusMessage &call)
    {
        // Records what the client offered, for the test to check. With several shortcuts the last
        // one would remain.
        for (const Shortcut &s : list) {
            m_script.preferredTrigger = s.properties.value(QStringLiteral("preferred_trigger")).toString();
            m_script.description = s.properties.value(QStringLiteral("description")).toString();
        }
        const QString path = requestPath(call, options);
        const bool ours = session.path() == m_script.session;
        QTimer::singleShot(10, this, [this, path, list, ours] {
            QList<Shortcut> bound;
            // Works on a copy: the description is kept and the offered trigger gives way to the
            // desktop's own wording. That wording is spelled differently from the offer, so a test
            // can tell which of the two the client reports.
            for (Shortcut s : list) {
                s.properties = {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                                {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+Space")}};
                bound << s;
            }
            // A session other than the one handed out gets code 2 whatever the script says, so a
            // client that mixes up its handles cannot appear bound.
            respond(m_bus, path, ours ? m_script.bindResponse : 2,
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        });
        return QDBusObjectPath(path);
    }
signals:
    // Emitting this on the adaptor sends it over the bus to the client.
    void Activated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);

private:
    QDBusConnection m_bus;
    // Only a reference: the script must outlive the adaptor and its pending timers.
    PortalScript &m_script;
};

class RegistryAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")
public:
    RegistryAdaptor(QObject *parent, PortalScript &script) : QDBusAbstractAdaptor(parent), m_script(script) { }
public slots:
    void Register(const QString &appId, const QVariantMap &) { m_script.registered << appId; }

private:
    PortalScript &m_script;
};

} // namespace

class DesktopActivationTests : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QString m_address;

    // Every name opens a separate connection with its own unique name, so the two sides of a test
    // talk over the bus like two processes. A connection stays open until it is closed by that
    // name.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(m_address, name); }

private slots:
    void initTestCase()
    {
        // Must come before the first call that carries shortcuts; QtDBus cannot convert an
        // unregistered type.
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        // The address may arrive in pieces, so output is appended until the line is complete.
        // Checking again is harmless because each read returns only what is new.
        QTRY_VERIFY((m_address += QString::fromUtf8(m_bus.readAllStandardOutput())).contains(u'\n'));
        m_address = m_address.trimmed();
    }
    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void activateReachesTheRunningInstance()
    {
        QDBusConnection hostBus = connect(QStringLiteral("host"));
        QDBusConnection commandBus = connect(QStringLiteral("command"));
        QVERIFY(hostBus.isConnected() && commandBus.isConnected());

        // None runs yet: the command says so (and then starts one).
        QString why;
        QVERIFY(!DesktopActivation::activateRunning(commandBus, &why));
        QVERIFY(!why.isEmpty());

        // Held by pointer so that the reset below can stand for the host exiting in the middle of
        // the test.
        auto running = std::make_unique<DesktopActivation>();
        QVERIFY(running->publish(hostBus));
        QSignalSpy activated(running.get(), &DesktopActivation::activated);
        // A second instance does not take the name from the first.
        DesktopActivation second;
        QVERIFY(!second.publish(commandBus, &why));
        QVERIFY2(why.contains(QStringLiteral("com.quillory.Quillory")), qPrintable(why));

        // The command's call arrives while this thread waits for its answer: run it on a
        // thread of its own.
        bool answered = false;
        std::thread command([&] { answered = DesktopActivation::activateRunning(commandBus); });
        // This wait runs the event loop that serves the command's call. Joining first would block
        // that loop while the command waits for its answer.
        QTRY_COMPARE(activated.count(), 1);
        command.join();
        // Read only after the join, so the two threads never use the variable at the same time.
        QVERIFY(answered);

        // Once the host has gone, the name is free again.
        running.reset();
        QVERIFY(!DesktopActivation::activateRunning(commandBus));
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        QDBusConnection::disconnectFromBus(QStringLiteral("command"));
    }

    void portalBindsAndActivates_data()
    {
        QTest::addColumn<uint>("bindResponse");
        QTest::addColumn<bool>("bound");
        QTest::newRow("the user accepts the shortcut") << 0u << true;
        QTest::newRow("the user cancels the desktop's dialog") << 1u << false;
    }
    void portalBindsAndActivates()
    {
        QFETCH(uint, bindResponse);
        QFETCH(bool, bound);
        // Declared before `portal`, whose adaptors refer to it, so that it is destroyed after
        // them.
        PortalScript script;
        script.bindResponse = bindResponse;
        QDBusConnection portalBus = connect(QStringLiteral("portal"));
        QObject portal;
        // The adaptors belong to `portal`: being its children makes QtDBus export them with it,
        // and they are deleted along with it.
        auto *shortcuts = new ShortcutsAdaptor(&portal, portalBus, script);
        new RegistryAdaptor(&portal, script);
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAdaptors));
        // Runs on every way out from here, a failed check and the early return for the cancelled
        // dialog included, so the next row can take the portal's name again.
        auto dropPortal = qScopeGuard([&] {
            portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        });

        QDBusConnection clientBus = connect(QStringLiteral("client"));
        // Declared before the client, so the connection is closed only after the client is gone.
        auto dropClient = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("client")); });
        GlobalShortcutsPortal client(clientBus);
        QSignalSpy activated(&client, &GlobalShortcutsPortal::activated);
        client.start(QStringLiteral("CTRL+ALT+space"));
        // Registration, session and binding are a chain of asynchronous calls. Leaving `starting`
        // covers both endings, and the checks below tell them apart.
        QTRY_VERIFY(client.state() != GlobalShortcutsPortal::State::starting);

        // The desktop file's id is registered and the preferred trigger is offered.
        QCOMPARE(script.registered, QStringList{QStringLiteral("com.quillory.Quillory")});
        // Checked ahead of the exact value so that, if the client never got as far as binding, the
        // failure shows the client's own reason.
        QVERIFY2(!script.preferredTrigger.isEmpty(), qPrintable(client.reason()));
        QCOMPARE(script.preferredTrigger, QStringLiteral("CTRL+ALT+space"));
        QVERIFY(!script.description.isEmpty());
        if (!bound) {
            QVERIFY(client.state() == GlobalShortcutsPortal::State::unavailable);
            QVERIFY(!client.reason().isEmpty());
            return;
        }
        QVERIFY(client.state() == GlobalShortcutsPortal::State::bound);
        // The wording from the portal's answer, not the "CTRL+ALT+space" that was offered.
        QCOMPARE(client.trigger(), QStringLiteral("Ctrl+Alt+Space"));

        // The desktop reports the key: Quillory opens. Another session's or shortcut's
        // activation does nothing.
        emit shortcuts->Activated(QDBusObjectPath(script.session), QStringLiteral("open-quillory"), 1, {});
        QTRY_COMPARE(activated.count(), 1);
        // Each of the two signals is wrong in one respect only, first the session and then the id,
        // so both have to be checked by the client to pass.
        emit shortcuts->Activated(QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/session/x/other")),
                                  QStringLiteral("open-quillory"), 2, {});
        emit shortcuts->Activated(QDBusObjectPath(script.session), QStringLiteral("something-else"), 3, {});
        // That nothing happens cannot be waited for, so the signals get a fixed time to arrive
        // before the count is compared.
        QTest::qWait(200);
        QCOMPARE(activated.count(), 1);
    }

    void withoutAPortalTheDesktopShortcutIsTheWay()
    {
        QDBusConnection clientBus = connect(QStringLiteral("lonely"));
        auto drop = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("lonely")); });
        GlobalShortcutsPortal client(clientBus);
        client.start(QStringLiteral("CTRL+ALT+space"));
        // This test registers no portal, so the client has to give up by itself, with a reason,
        // instead of staying in `starting`. The limit is longer than the macro's usual one because
        // that may take a while.
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == GlobalShortcutsPortal::State::unavailable, 15000);
        QVERIFY(!client.reason().isEmpty());
    }
};

QTEST_MAIN(DesktopActivationTests)
#include "desktop_activation_tests.moc"
