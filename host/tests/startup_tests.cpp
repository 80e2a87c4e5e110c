// The `quillory` program as a user starts it: a copy of the executable in a fresh folder,
// with or without an application module in data/ beside it.

#include "x11_test_client.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <QTemporaryDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

Q_DECLARE_METATYPE(quillory::host::Rect)

namespace {

const QString kHost = QStringLiteral(QUILLORY_HOST_BINARY);
const QString kModule = QStringLiteral(QUILLORY_TEST_MODULE);
const QString kNoSymbolModule = QStringLiteral(QUILLORY_NOSYM_MODULE);

bool copyExecutable(const QString &from, const QString &to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A desktop tool run in an environment of its own; its standard output in `out`.
bool runIn(const QProcessEnvironment &env, const QString &program, const QStringList &arguments,
           QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(5000) || !p.waitForFinished(10000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An X server of its own with nothing else on it: no window manager, no session bus, no
// accessibility bus. `environment()` is this process's environment pointed at it, without
// the session bus and accessibility bus addresses.
class BareDisplay {
public:
    BareDisplay()
    {
        m_server.start("Xvfb", {"-nolisten", "tcp", "-screen", "0", "1280x800x24", "-displayfd", "1"});
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        if (!QTest::qWaitFor([&] { return (number += m_server.readAllStandardOutput()).contains('\n'); }, 10000))
            return;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_env.remove("AT_SPI_BUS_ADDRESS");
        m_env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
        m_ok = QTest::qWaitFor([&] { return runIn(m_env, "xdpyinfo", {}); }, 10000);
    }
    ~BareDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    bool ok() const { return m_ok; }
    const QProcessEnvironment &environment() const { return m_env; }

private:
    QProcess m_server;
    QProcessEnvironment m_env;
    bool m_ok = false;
};

// Ends a process that is still running when the test leaves.
struct Reaper {
    QProcess &process;
    ~Reaper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class StartupTests : public QObject {
    Q_OBJECT

    // A folder with a copy of the program; `module` (if not empty) becomes data/libapp.so.
    bool prepare(QTemporaryDir &dir, const QString &module, const QByteArray &rawModule = {})
    {
        if (!dir.isValid() || !copyExecutable(kHost, dir.filePath("quillory")))
            return false;
        if (module.isEmpty() && rawModule.isEmpty())
            return true;
        if (!QDir(dir.path()).mkpath("data"))
            return false;
        if (!module.isEmpty())
            return QFile::copy(module, dir.filePath("data/libapp.so"));
        QFile file(dir.filePath("data/libapp.so"));
        return file.open(QIODevice::WriteOnly) && file.write(rawModule) == rawModule.size();
    }

    // A copy of the program with the probe module, running until its hotkey is registered;
    // what it printed in `out`.
    bool startProbeHost(QTemporaryDir &dir, QProcess &host, QByteArray &out)
    {
        if (!prepare(dir, kModule))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLORY_TEST_MODULE", "probe");
        host.setProcessEnvironment(env);
        host.start(dir.filePath("quillory"), {});
        return host.waitForStarted()
            && QTest::qWaitFor([&] { return (out += host.readAllStandardOutput()).contains("hotkey true"); }, 20000);
    }

private slots:
    void failsClearlyWithoutAUsableModule_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QString() << QByteArray() << QByteArray() << "is missing";
        QTest::newRow("not a library") << QString() << QByteArray("not an ELF file\n") << QByteArray()
                                       << "cannot load the application module";
        QTest::newRow("no entry point") << kNoSymbolModule << QByteArray() << QByteArray()
                                        << "has no entry point quillory_app_start";
        QTest::newRow("entry point refuses") << kModule << QByteArray() << QByteArray("fail") << "failed to start";
    }
    void failsClearlyWithoutAUsableModule()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, mode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(prepare(dir, module, raw));

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLORY_TEST_MODULE", QString::fromLatin1(mode));
        host.setProcessEnvironment(env);
        host.start(dir.filePath("quillory"), {});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(err.contains(dir.filePath("data/libapp.so")), qPrintable(err));
    }

    void startsWithoutAnAccessibilityBus()
    {
        // A plain X11 desktop without D-Bus: the host starts, its hotkey works and a capture
        // answers; one warning names the missing accessibility bus.
        BareDisplay display;
        QVERIFY2(display.ok(), "Xvfb did not start");
        QTemporaryDir dir;
        QVERIFY(prepare(dir, kModule));
        QProcessEnvironment env = display.environment();
        env.insert("QUILLORY_TEST_MODULE", "probe");

        QProcess host;
        host.setProcessEnvironment(env);
        host.start(dir.filePath("quillory"), {});
        QVERIFY(host.waitForStarted());
        Reaper stopHost{host};
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains("hotkey "), out.constData(), 20000);
        QVERIFY2(out.contains("ready ") && out.contains("hotkey true"), out.constData());

        // A program to capture from, holding the keyboard focus (there is no window manager).
        QProcess xterm;
        xterm.setProcessEnvironment(env);
        xterm.start("xterm", {"-T", "quillory-bare", "-e", "sh", "-c", "while :; do sleep 1; done"});
        QVERIFY(xterm.waitForStarted());
        Reaper stopXterm{xterm};
        QByteArray id;
        QVERIFY(runIn(env, "xdotool", {"search", "--sync", "--onlyvisible", "--name", "quillory-bare"}, &id));
        const QString xtermWindow = QString::fromLatin1(id.trimmed().split('\n').first());
        QVERIFY(runIn(env, "xdotool", {"windowfocus", xtermWindow}));
        QTRY_VERIFY(runIn(env, "xdotool", {"getwindowfocus", "-f"}, &id) && id.trimmed() == xtermWindow.toLatin1());

        QVERIFY(runIn(env, "xdotool", {"key", "ctrl+alt+space"}));
        QTRY_VERIFY2_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains("capture "), out.constData(), 10000);
        QVERIFY2(out.contains("hotkey pressed\ncapture inaccessible\n"), out.constData());
        QCOMPARE(host.state(), QProcess::Running);

        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(err.count("accessibility bus"), 1);
        QVERIFY2(err.contains("org.a11y.Bus"), qPrintable(err));
    }

    void signalsEndTheHostCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsEndTheHostCleanly()
    {
        QFETCH(int, signal);
        // The user's clipboard, held by a program of its own.
        QProcess xclip;
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
        QVERIFY(xclip.waitForStarted());
        Reaper stopXclip{xclip};
        xclip.write("the user's words");
        xclip.closeWriteChannel();

        QTemporaryDir dir;
        QProcess host;
        Reaper stopHost{host};
        QByteArray out;
        QVERIFY2(startProbeHost(dir, host, out), out.constData());

        // The signal ends the event loop: the module is taken down with the window, and the
        // program ends normally.
        QCOMPARE(::kill(pid_t(host.processId()), signal), 0);
        QVERIFY(host.waitForFinished(10000));
        out += host.readAllStandardOutput();
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(out.contains("module stopped"), out.constData());

        // The hotkey is free again and the user's clipboard is as it was.
        X11TestClient x;
        QVERIFY(x.grabKey(0x20, 4 | 8));
        x.ungrabKey(0x20, 4 | 8);
        QProcess read;
        read.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(read.waitForFinished(5000));
        QCOMPARE(read.readAllStandardOutput(), QByteArray("the user's words"));
    }

    void activateCommandReachesTheRunningHost()
    {
        // `quillory --activate`, bound in the desktop's keyboard settings, does what the
        // hotkey does in the running instance and ends at once.
        QTemporaryDir dir;
        QProcess host;
        Reaper stopHost{host};
        QByteArray out;
        QVERIFY2(startProbeHost(dir, host, out), out.constData());
        // The bus name is taken once the first frame is up.
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                     QStringLiteral("com.quillory.Quillory")),
                                 10000);

        QProcess command;
        command.setProcessEnvironment(host.processEnvironment());
        command.start(dir.filePath("quillory"), {"--activate"});
        QVERIFY(command.waitForFinished(10000));
        QCOMPARE(command.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains("hotkey pressed"), out.constData(),
                                  10000);
        // The module can ask how the desktop reaches the hotkey: here, the key grab of X11.
        QTRY_VERIFY2_WITH_TIMEOUT((out += host.readAllStandardOutput())
                                      .contains("desktop shortcut x11 key_grab quillory --activate"),
                                  out.constData(), 10000);
    }

    void runsTheModuleInItsFloatingWindow_data()
    {
        QTest::addColumn<QByteArray>("dpi");
        QTest::addColumn<quillory::host::Rect>("expected");
        QTest::addColumn<QByteArray>("scale");
        QTest::newRow("96 dpi") << QByteArray() << quillory::host::Rect::fromXywh(80, 80, 420, 700)
                                << QByteArray("\"scale\": 1,");
        // At 150 % the logical origin and size are scaled to physical pixels.
        QTest::newRow("144 dpi") << QByteArray("144") << quillory::host::Rect::fromXywh(120, 120, 630, 1050)
                                 << QByteArray("\"scale\": 1.5,");
    }
    void runsTheModuleInItsFloatingWindow()
    {
        QFETCH(QByteArray, dpi);
        QFETCH(quillory::host::Rect, expected);
        QFETCH(QByteArray, scale);
        if (!dpi.isEmpty())
            QVERIFY(runTool("xrdb", {"-merge"}, "Xft.dpi: " + dpi + "\n"));
        auto resetDpi = qScopeGuard([] { runTool("xprop", {"-root", "-remove", "RESOURCE_MANAGER"}); });
        QTemporaryDir dir;
        QVERIFY(prepare(dir, kModule));
        X11TestClient x;
        QVERIFY(x.ok());

        QProcess host;
        host.start(dir.filePath("quillory"), {});
        QVERIFY(host.waitForStarted());
        auto stop = qScopeGuard([&] {
            if (host.state() != QProcess::NotRunning) {
                host.kill();
                host.waitForFinished();
            }
        });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains('\n'), 20000);
        const QList<QByteArray> words = out.trimmed().split(' ');
        QVERIFY2(words.size() >= 3 && words[0] == "ready", out.constData());
        const auto window = static_cast<xcb_window_t>(words[1].toULongLong());
        QVERIFY(window != 0);
        // The module reached the host over the channel.
        QVERIFY2(out.contains("\"width\": 1920"), out.constData());
        QVERIFY2(out.contains(scale), out.constData());

        // Shown, at the logical origin and size, above the others, and not activated.
        QTRY_VERIFY(x.isViewable(window));
        QCOMPARE(x.rootRect(window), expected);
        QVERIFY(x.activeWindow() != window);
        QCOMPARE(x.inputHint(window), std::optional<bool>(false));
        const auto state = x.property32(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        QVERIFY(std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_ABOVE")) != state.end());

        // Closing the window ends the program normally.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x.atom("WM_PROTOCOLS");
        message.data.data32[0] = x.atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x.conn(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        x.sync();
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(StartupTests)
#include "startup_tests.moc"
