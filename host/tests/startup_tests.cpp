// The `quillory` program as a user starts it: a copy of the executable in a fresh folder,
// with or without an application module in data/ beside it.

#include "x11_test_client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(quillory::host::Rect)

namespace {

const QString kHost = QStringLiteral(QUILLORY_HOST_BINARY);
const QString kModule = QStringLiteral(QUILLORY_TEST_MODULE);
const QString kNoSymbolModule = QStringLiteral(QUILLORY_NOSYM_MODULE);

bool copyExecutable(const QString &from, const QString &to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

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
