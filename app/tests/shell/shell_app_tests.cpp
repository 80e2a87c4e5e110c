/*
 * Runs the whole QuilloryApp and checks what it takes from outside: desktop settings and lock
 * state over D-Bus, the stored preferences, and the host program over channels. initTestCase moves
 * the settings files to a temporary folder and starts a private session bus, and both must happen
 * before the first QuilloryApp exists. The D-Bus tests export a scripted service on a connection
 * of their own, then create the application and change the service while it runs. The host test
 * plays the other end of the messenger and records the calls it gets. Answers arrive through the
 * event loop, so results are polled with the QTRY macros.
 */
#include "app.h"
#include "providers.h"

#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/text_capture/selection_service.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory;
namespace ch = quillory::channels;

// The desktop portal's settings, as a desktop with a dark/light switch serves them.
class ScriptedPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0; // 0 no preference, 1 dark, 2 light
    // Counts calls for whatever group or key, so a test can tell that the application has asked at
    // least once.
    int reads = 0;

    // The value is stored before the signal goes out, so a Read made in reaction to the signal
    // gives the same answer.
    void switchTo(uint next)
    {
        scheme = next;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(next));
    }

public slots:
    // The value sits in two nested variants, as the portal's Read returns it, while SettingChanged
    // carries it in one. The application has to unwrap both shapes.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        // Another setting gets an empty string in the same double wrapping, not a D-Bus error.
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

// The shell's registry entries inside the application root, with the user's store moved to
// a temporary folder.
// The session's screen saver, locking and unlocking.
class ScriptedScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Set directly before the application exists, this gives a start state that was not announced
    // by a signal.
    bool active = false;
    void setActive(bool on)
    {
        active = on;
        emit ActiveChanged(on);
    }

public slots:
    bool GetActive() { return active; }

signals:
    void ActiveChanged(bool active);
};

// Qt Test runs the private slots in the order they are declared, and they share one settings
// folder and one bus. A test that depends on a stored value therefore writes it first.
class ShellAppTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess bus;
    // The D-Bus tests open their service connections to this address, beside the connection the
    // application makes for itself.
    QString busAddress;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A file in the test's folder, never the user's store (the registry on Windows).
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // Covers stores opened in the native format. On Windows that format is the registry and
        // ignores this path, so there the INI default above does the work.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
#ifndef Q_OS_WIN
        // A session bus of its own, before anything in the process connects to one.
        bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        // The printed address is also the sign that the daemon is ready, and --nofork keeps it the
        // child process that cleanupTestCase can kill.
        QVERIFY(bus.waitForReadyRead(10000));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!busAddress.isEmpty());
        // QtDBus looks this variable up when it first connects to the session bus and then keeps
        // that connection, so setting it later would have no effect.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
#endif
    }

    void cleanupTestCase()
    {
        // Where no daemon was started, as on Windows, both calls return at once.
        bus.kill();
        bus.waitForFinished(5000);
    }

    // "System" follows the desktop's colour scheme while running; a chosen theme stays. First
    // in the process: following the portal must not depend on something else having used the
    // bus's types before.
    void systemThemeFollowsThePortal()
    {
#ifdef Q_OS_WIN
        QSKIP("the desktop portal and the screen saver are D-Bus services of Linux desktops");
#endif
        ScriptedPortal portal;
        // Dark before the application starts, so the first dark() below must come from Read and
        // not from a change signal.
        portal.scheme = 1;
        QDBusConnection desktop = QDBusConnection::connectToBus(busAddress, QStringLiteral("portal"));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // A failed QVERIFY returns from the function, so the clean-up hangs on the scope. Declared
        // after the portal and before the application, it runs once the application is gone and
        // while the portal still exists.
        auto unregister = qScopeGuard([&] {
            desktop.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            desktop.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        });

        QuilloryApp app;
        app.setExitHandler([](int) {});
        auto &prefs = app.registry().read(uiPreferencesProvider);
        QTRY_VERIFY(prefs.isLoaded());
        prefs.setThemeMode(ThemeMode::system);
        // The portal's answer at start (asked after subscribing, so the changes below reach
        // the application once it has been read).
        QTRY_VERIFY(portal.reads > 0);
        QTRY_VERIFY(app.dark());
        // Created after the first switch to dark, so it counts just the change to light.
        QSignalSpy themes(&app, &QuilloryApp::themeChanged);
        portal.switchTo(2);
        QTRY_VERIFY(!app.dark());
        QTRY_COMPARE(app.palette(), app.targetPalette()); // the open panels took the new colours
        QCOMPARE(themes.size(), 1);
        portal.switchTo(0); // "no preference" leaves the last answer
        portal.switchTo(1);
        QTRY_VERIFY(app.dark());

        prefs.setThemeMode(ThemeMode::light);
        QVERIFY(!app.dark());
        portal.switchTo(2);
        portal.switchTo(1);
        // There is no event to wait for when nothing should change, so the signals get a fixed
        // time to arrive. The last one said dark, which would show if it were followed.
        QTest::qWait(100);
        QVERIFY(!app.dark());
    }

    void storedThemeAndScaleAreApplied()
    {
        {
            // The inner block closes the store before the application starts, because the
            // QSettings destructor writes pending values to the file.
            QSettings store(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("Quillory"),
                            QStringLiteral("Quillory"));
            store.setValue("themeMode", "dark");
            store.setValue("uiScale", 1.25);
        }
        QuilloryApp app;
        app.setExitHandler([](int) {});
        QTRY_COMPARE(app.themeMode(), QStringLiteral("dark"));
        QCOMPARE(app.textScale(), 1.25);

        auto &prefs = app.registry().read(uiPreferencesProvider);
        prefs.setThemeMode(ThemeMode::light);
        prefs.setUiScale(1.0);
        QCOMPARE(app.themeMode(), QStringLiteral("light"));
        QCOMPARE(app.textScale(), 1.0);
    }

    // The lock screen is followed (the orb stops breathing behind it).
    void screenLockIsFollowed()
    {
#ifdef Q_OS_WIN
        QSKIP("the desktop portal and the screen saver are D-Bus services of Linux desktops");
#endif
        ScriptedScreenSaver saver;
        // Locked before the service is registered and without a signal, so the application has to
        // ask for the state at start.
        saver.active = true;
        QDBusConnection desktop = QDBusConnection::connectToBus(busAddress, QStringLiteral("saver"));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        auto unregister = qScopeGuard([&] {
            desktop.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
            desktop.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
            QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
        });
        QuilloryApp app;
        app.setExitHandler([](int) {});
        QTRY_VERIFY(app.screenLocked()); // locked when the program starts
        saver.setActive(false);
        QTRY_VERIFY(!app.screenLocked());
        saver.setActive(true);
        QTRY_VERIFY(app.screenLocked());
    }

    void withoutAHostTheStandInsServe()
    {
        QuilloryApp app;
        // The cast gives null for another type, so this checks which implementation the registry
        // chose when no messenger is passed.
        QVERIFY(dynamic_cast<FakeSelectionService *>(&app.registry().read(selectionServiceProvider)));
        auto &shell = app.registry().read(floatingShellProvider);
        QTRY_VERIFY(shell.isInitialized());
        QVERIFY(shell.state().layout.has_value());
    }

    void hostChannelsDriveTheShellAndTheExit()
    {
        ch::InProcessMessenger messenger(ch::postOnEventLoop(this));
        std::vector<std::string> calls;
        // The handler is in place before the application is created, so the calls made during
        // start-up are recorded and answered.
        ch::MethodChannel window(messenger.hostSide(), "quillory/windows_host");
        window.setMethodCallHandler([&calls](const ch::MethodCall &call, ch::MethodResult result) {
            calls.push_back(call.method);
            // Questions other than registerHotkey, such as getWorkAreas, get an empty value, and
            // the shell must still finish initialising.
            result.success(call.method == "registerHotkey" ? ch::Value(true) : ch::Value());
        });

        QList<int> exits;
        {
            QuilloryApp app(&messenger.appSide());
            app.setExitHandler([&](int code) {
                calls.push_back("exit");
                exits << code;
            });
            QVERIFY(dynamic_cast<ChannelSelectionService *>(&app.registry().read(selectionServiceProvider)));
            auto &shell = app.registry().read(floatingShellProvider);
            QTRY_VERIFY(shell.isInitialized());
            QVERIFY(std::find(calls.begin(), calls.end(), "registerHotkey") != calls.end());
            // Showing comes last, after the window has been placed.
            QCOMPARE(calls.back(), std::string("showNoActivate"));

            calls.clear();
            // The exit handler writes into the same list as the host calls, which proves the
            // order: the window is hidden first, then the handler runs with code 0.
            window.invokeMethod("onTrayAction", ch::Value("exit"));
            QTRY_COMPARE(exits, QList<int>{0});
            QCOMPARE(calls, (std::vector<std::string>{"hide", "exit"}));
        }
    }
};

QTEST_MAIN(ShellAppTests)
#include "shell_app_tests.moc"
