// The tray icon in a real XEmbed tray (trayer): clicks on the icon and choices in its menu
// reach the application side as "onTrayAction".

#include "window_host_service.h"
#include "x11_test_client.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

using namespace quillory;
using channels::Value;

class TrayTests : public QObject {
    Q_OBJECT

    QProcess m_trayer;

    static QWidget *trayIconWidget()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !qobject_cast<QMenu *>(w) && w->width() > 0)
                return w;
        }
        return nullptr;
    }

    static bool click(QPoint at, int button)
    {
        return runTool(
            "xdotool",
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("trayer").isEmpty())
            QSKIP("trayer is not installed");
        m_trayer.start("trayer",
                       {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "24",
                        "--SetDockType", "false", "--SetPartialStrut", "false"});
        QVERIFY(m_trayer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        // The selection is owned a little before the panel takes icons in; wait for the panel.
        QTRY_VERIFY_WITH_TIMEOUT(runTool("xdotool", {"search", "--onlyvisible", "--name", "^panel$"}), 10000);
    }

    void cleanupTestCase()
    {
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(3000))
                m_trayer.kill();
        }
    }

    void clicksAndMenuChoicesBecomeActions()
    {
        QQuickWindow window;
        channels::InProcessMessenger messenger(channels::postOnEventLoop(this));
        host::WindowHostService service(&window, messenger.hostSide());
        channels::MethodChannel app(messenger.appSide(), host::WindowHostService::kChannelName);
        std::vector<Value> actions;
        app.setMethodCallHandler([&](const channels::MethodCall &call, channels::MethodResult result) {
            if (call.method == "onTrayAction")
                actions.push_back(call.arguments);
            result.success();
        });
        QVERIFY(service.hasTrayIcon());

        QWidget *icon = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconWidget()) != nullptr, 10000);
        // Qt does not track where the tray embedded the icon: ask the X server.
        X11TestClient x;
        const auto iconWindow = static_cast<xcb_window_t>(icon->winId());
        QTRY_VERIFY(x.isViewable(iconWindow) && x.rootRect(iconWindow).left > 0);

        // The tray may still be laying out its icons: click again until one lands.
        QPoint centre;
        for (int attempt = 0; attempt < 5 && actions.empty(); ++attempt) {
            const auto where = x.rootRect(iconWindow);
            centre = QPoint(int(where.left + where.width() / 2), int(where.top + where.height() / 2));
            QVERIFY(click(centre, 1));
            (void)QTest::qWaitFor([&] { return !actions.empty(); }, 1000);
        }
        QTRY_COMPARE(actions.size(), std::size_t(1));
        QCOMPARE(actions.back(), Value("show"));

        // The right button opens the menu; choosing "Exit" sends "exit".
        QVERIFY(click(centre, 3));
        QMenu *menu = service.trayMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction *exit = menu->actions().last();
        QCOMPARE(exit->text(), QString("Exit"));
        QVERIFY(click(menu->mapToGlobal(menu->actionGeometry(exit).center()), 1));
        QTRY_COMPARE(actions.size(), std::size_t(2));
        QCOMPARE(actions.back(), Value("exit"));
    }
};

QTEST_MAIN(TrayTests)
#include "tray_tests.moc"
