// The settings panel: the catalog lab entry by the backend's status, the UI scale slider and
// its layout pass, the theme chips, and capturing a new shortcut through the capture scope.

#include "core/spawn.h"
#include "features/connectivity/connectivity_controller.h"
#include "features/preferences/screens/settings_view_model.h"
#include "features/preferences/hotkey_capture_scope.h"
#include "features/preferences/session_autostart.h"
#include "features/preferences/ui_preferences_store.h"

#include "support/screen_fixture.h"

#include <QtQuickTest/quicktest.h>

#include <QQmlProperty>
#include <QTemporaryDir>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;

namespace {

// The fake host, recording window moves and hotkey registrations; it can refuse hotkeys
// as a host does when another program owns the combination.
class RecordingHost : public FakeWindowsHost {
public:
    bool refuseHotkeys = false;
    QList<QSizeF> moves;
    QList<HotkeyRequest> registrations;

    QCoro::Task<bool> registerHotkey(HotkeyRequest request) override
    {
        registrations.append(request);
        co_return !refuseHotkeys;
    }
    QCoro::Task<> moveNoActivate(QPointF, QSizeF size, double) override
    {
        moves.append(size);
        co_return;
    }
    DesktopShortcut shortcut;
    QCoro::Task<DesktopShortcut> desktopShortcut() override
    {
        DesktopShortcut answer = shortcut; // co_return of a member would move it away
        co_return answer;
    }
};

// Health and app list fine; the status carries the given "dev_catalog_lab" member.
ScriptedBackend::Handler backendWithLab(const QByteArray &lab)
{
    return [lab](const RecordedRequest &request) {
        if (request.target == u"/health")
            return ScriptedReply::json(R"({"status":"ok","checks":{"api":"ok","database":"ok"}})");
        if (request.target == u"/api/v1/status")
            return ScriptedReply::json(lab.isEmpty() ? QByteArray("{}") : R"({"dev_catalog_lab":)" + lab + "}");
        if (request.target == u"/api/v1/apps")
            return ScriptedReply::json(R"({"apps":[]})");
        return ScriptedReply::json(R"({"detail":"Not found"})", 404);
    };
}

// A screen fixture tall enough for the whole panel, over the recording host.
struct SettingsScreen {
    SettingsScreen() : f(QSize(420, 1100))
    {
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        f.backend.setHandler(backendWithLab(R"({"enabled":false})"));
    }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    ScreenFixture f;
};

} // namespace

class SettingsTests : public QObject {
    Q_OBJECT

private slots:
    // The catalog lab is offered only when the status says it is enabled.
    void catalogLabEntry_data()
    {
        QTest::addColumn<QByteArray>("lab"); // "" leaves the member out
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("offered");
        QTest::newRow("enabled") << QByteArray(R"({"enabled":true,"code_required":true})") << true << true;
        QTest::newRow("disabled") << QByteArray(R"({"enabled":false})") << true << false;
        QTest::newRow("not an object") << QByteArray("true") << true << false;
        QTest::newRow("absent") << QByteArray() << true << false;
        QTest::newRow("unreachable") << QByteArray(R"({"enabled":true})") << false << false;
    }
    void catalogLabEntry()
    {
        QFETCH(QByteArray, lab);
        QFETCH(bool, reachable);
        QFETCH(bool, offered);
        SettingsScreen s;
        s.f.backend.setHandler(backendWithLab(lab));
        if (!reachable) {
            const QString url = QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort());
            s.f.app->registry().overrideWith<AppConfig>(appConfigProvider, [url](ServiceRegistry &) {
                return std::make_shared<AppConfig>(AppConfig{url, QStringLiteral("quillory-desktop")});
            });
        }
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        auto &connectivity = s.f.app->registry().read(connectivityControllerProvider);
        // The check's answer is the change that shows or hides the entry.
        QTRY_VERIFY_WITH_TIMEOUT(connectivity.state().status != ConnectionStatus::unknown, 10000);
        QTRY_COMPARE(s.f.find(QStringLiteral("settings-catalog-lab")) != nullptr, offered);
        if (!offered)
            return;
        QVERIFY(QQuickTest::qWaitForPolish(&s.f.window));
        s.f.click(s.f.find(QStringLiteral("settings-catalog-lab")));
        QTRY_VERIFY(s.f.shell().state().mode == FloatingUiMode::catalogLab);
    }

    // In a Wayland session the shortcut section says how the desktop reaches the hotkey: the
    // command to bind in the desktop's settings when no portal offers one. On X11 it says
    // nothing.
    void shortcutSectionSaysHowTheDesktopReachesTheHotkey()
    {
        for (const bool wayland : {true, false}) {
            SettingsScreen s;
            if (wayland)
                s.host->shortcut = {QStringLiteral("wayland"), QStringLiteral("desktop_shortcut"), QString(),
                                    QStringLiteral("quillory --activate")};
            QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
            if (wayland) {
                QTRY_VERIFY(s.f.find(QStringLiteral("settings-desktop-shortcut")));
                QVERIFY(s.f.find(QStringLiteral("settings-desktop-shortcut"))
                            ->property("text")
                            .toString()
                            .endsWith(QStringLiteral(": quillory --activate")));
            } else {
                QTest::qWait(100);
                QVERIFY(!s.f.find(QStringLiteral("settings-desktop-shortcut")));
            }
        }
    }

    // Dragging the handle changes nothing until it is let go (a new scale lays the window
    // out again, which would move the slider under the pointer); the release stores the stop
    // and lays the window out for it, and 1.0 can be chosen again afterwards. The stops and
    // the value are shown.
    void scaleSliderAppliesOnRelease()
    {
        SettingsScreen s;
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        QTRY_VERIFY(s.f.shell().state().layout.has_value());
        // The diagnostics card's first check answers before the handle is grabbed: any change
        // of the panel's state while it is held puts the handle back at the stored scale.
        auto &connectivity = s.f.app->registry().read(connectivityControllerProvider);
        QTRY_VERIFY(connectivity.state().status != ConnectionStatus::unknown);
        QVERIFY(QQuickTest::qWaitForPolish(&s.f.window));
        const OverlayLayout before = *s.f.shell().state().layout;
        auto &preferences = s.f.app->registry().read(uiPreferencesProvider);
        QTRY_VERIFY(preferences.isLoaded());
        QCOMPARE(preferences.state().uiScale, 1.0);
        s.host->moves.clear();

        auto *slider = s.f.require(QStringLiteral("settings-scale"));
        QVERIFY(slider);
        auto *handle = qvariant_cast<QQuickItem *>(slider->property("handle"));
        QVERIFY(handle);
        // Drawn in the product's colours, not the stock grey.
        QCOMPARE(handle->property("color").value<QColor>(), s.f.app->palette().primary);
        // The scene point of stop `i` of 0.9, 1.0, 1.1, 1.2, 1.3.
        auto stopPoint = [&](int i) {
            const qreal left = slider->property("leftPadding").toReal();
            const qreal available = slider->property("availableWidth").toReal();
            const QPointF local(left + handle->width() / 2 + (available - handle->width()) * i / 4.0,
                                slider->height() / 2);
            return slider->mapToScene(local).toPoint();
        };
        for (int i = 0; i <= 4; ++i)
            QCOMPARE(s.f.require(QStringLiteral("settings-scale-stop-%1").arg(i))->property("text").toString(),
                     QString::number(0.9 + 0.1 * i, 'f', 2) + QStringLiteral("×"));
        auto *value = s.f.require(QStringLiteral("settings-scale-value"));
        QCOMPARE(value->property("text").toString(), QStringLiteral("1.00×"));

        // Grab the handle at 1.0 and drag it to 1.2: the value follows, nothing is applied.
        QTest::mousePress(&s.f.window, Qt::LeftButton, Qt::NoModifier, stopPoint(1));
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = stopPoint(1) + (stopPoint(3) - stopPoint(1)) * step / 8;
            QTest::mouseMove(&s.f.window, at);
        }
        QTRY_COMPARE(value->property("text").toString(), QStringLiteral("1.20×"));
        QCOMPARE(preferences.state().uiScale, 1.0);
        QVERIFY(s.host->moves.isEmpty());
        // Another change announced while the handle is held leaves it where it is.
        preferences.setThemeMode(ThemeMode::dark);
        QCOMPARE(value->property("text").toString(), QStringLiteral("1.20×"));
        QTest::mouseRelease(&s.f.window, Qt::LeftButton, Qt::NoModifier, stopPoint(3));
        QTRY_VERIFY(qFuzzyCompare(preferences.state().uiScale, 1.2));
        QVERIFY(qFuzzyCompare(s.f.app->textScale(), 1.2));
        // The pass sized the window for the larger orb and told the host.
        QTRY_VERIFY(s.f.shell().state().layout && *s.f.shell().state().layout != before);
        QTRY_VERIFY(!s.host->moves.isEmpty());
        QCOMPARE(s.host->moves.last(), s.f.shell().state().layout->windowSize);
        QVERIFY(s.f.shell().state().layout->windowSize.width() > before.windowSize.width());

        // Back to 1.0 with a click on its stop, after the window took its new size.
        QVERIFY(QQuickTest::qWaitForPolish(&s.f.window));
        s.f.click(slider); // the middle is 1.1: a click there applies it
        QTRY_VERIFY(qFuzzyCompare(preferences.state().uiScale, 1.1));
        QVERIFY(QQuickTest::qWaitForPolish(&s.f.window));
        QTest::mouseClick(&s.f.window, Qt::LeftButton, Qt::NoModifier, stopPoint(1));
        QTRY_VERIFY(qFuzzyCompare(preferences.state().uiScale, 1.0));
        QCOMPARE(value->property("text").toString(), QStringLiteral("1.00×"));
    }

    void scaleSnapsToStops_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stop");
        QTest::newRow("below the range") << 0.5 << 0.9;
        QTest::newRow("the default") << 1.0 << 1.0;
        QTest::newRow("near the third") << 1.13 << 1.1;
        QTest::newRow("between third and fourth") << 1.151 << 1.2;
        QTest::newRow("above the range") << 2.0 << 1.3;
    }
    void scaleSnapsToStops()
    {
        QFETCH(double, value);
        QFETCH(double, stop);
        QVERIFY(qFuzzyCompare(SettingsViewModel::snapScale(value), stop));
        QCOMPARE(SettingsViewModel::scaleLabel(stop), QString::number(stop, 'f', 2) + QStringLiteral("×"));
    }

    // The chips show the stored theme and store the chosen one, which the app applies; Back
    // returns to the menu.
    void themeChips()
    {
        SettingsScreen s;
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        auto &preferences = s.f.app->registry().read(uiPreferencesProvider);
        QTRY_VERIFY(preferences.isLoaded());
        auto checked = [&](const char *name) {
            auto *chip = s.f.require(QString::fromLatin1(name));
            return chip && chip->property("checked").toBool();
        };
        QVERIFY(checked("settings-theme-system"));
        QVERIFY(!checked("settings-theme-dark"));

        s.f.click(s.f.require(QStringLiteral("settings-theme-dark")));
        QTRY_VERIFY(preferences.state().themeMode == ThemeMode::dark);
        QCOMPARE(s.f.app->themeMode(), QStringLiteral("dark"));
        QVERIFY(checked("settings-theme-dark"));
        QVERIFY(!checked("settings-theme-system"));

        s.f.click(s.f.require(QStringLiteral("settings-theme-light")));
        QTRY_VERIFY(preferences.state().themeMode == ThemeMode::light);
        QVERIFY(checked("settings-theme-light"));

        s.f.shell().openSettings();
        s.f.click(s.f.require(QStringLiteral("overlay-back")));
        QTRY_VERIFY(s.f.shell().state().mode == FloatingUiMode::expanded);
    }

    // "Start with the session" writes the desktop's autostart entry for this program and
    // removes it again; a folder that cannot be written is said, and the switch stays off.
    void startWithTheSession()
    {
        QTemporaryDir config;
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", before); });
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString entry = config.path() + QStringLiteral("/autostart/quillory.desktop");

        SettingsScreen s;
        QVERIFY(s.f.load(QStringLiteral("SettingsPanel")));
        auto *toggle = s.f.require(QStringLiteral("settings-autostart"));
        QVERIFY(!toggle->property("checked").toBool());
        s.f.click(toggle);
        QTRY_VERIFY(QFile::exists(entry));
        QVERIFY(toggle->property("checked").toBool());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
        QVERIFY2(text.contains(QStringLiteral("\nExec=") + QCoreApplication::applicationFilePath() + u'\n'),
                 qPrintable(text));
        file.close();
        s.f.click(toggle);
        QTRY_VERIFY(!QFile::exists(entry));
        QVERIFY(!toggle->property("checked").toBool());

        // A configuration "folder" that is a file: nothing can be written there.
        const QString blocked = config.path() + QStringLiteral("/not-a-folder");
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
        s.f.click(toggle);
        auto *error = s.f.require(QStringLiteral("settings-autostart-error"));
        QTRY_VERIFY(error->isVisible());
        QVERIFY(error->property("text").toString().contains(blocked));
        QVERIFY(!toggle->property("checked").toBool());
    }

    // A path with blanks or quotes is quoted as desktop entries require (the file's escapes
    // double the quoting's backslash).
    void autostartEntryQuotesThePath()
    {
        const QString text = QString::fromUtf8(SessionAutostart::entryText(QStringLiteral("/opt/My Apps/quill\"ory")));
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"/opt/My Apps/quill\\\\\"ory\"\n")), qPrintable(text));
        QVERIFY(
            SessionAutostart::entryText(QStringLiteral("/usr/bin/quillory")).contains("\nExec=/usr/bin/quillory\n"));
    }

    // "Change" waits for a combination typed into the scope around the panel; an unknown key
    // keeps waiting; the combination is stored and shown, or the refusal is shown.
    void shortcutCapture_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("registered") << false;
        QTest::newRow("refused") << true;
    }
    void shortcutCapture()
    {
        QFETCH(bool, refused);
        SettingsScreen s;
        QQuickItem *panel = s.f.load(QStringLiteral("SettingsPanel"));
        QVERIFY(panel);
        s.f.shell().openSettings();
        // Refused from now on: the start-up registration went through.
        s.host->refuseHotkeys = refused;

        // The scope wraps the view and follows the shell's capture flag, as the assistant's does.
        auto *scope = new HotkeyCaptureScope(s.f.window.contentItem());
        scope->setSize(s.f.window.size());
        panel->setParentItem(scope);
        FloatingShellController &shell = s.f.shell();
        scope->setOnBinding([&shell](const HotkeyBinding &binding) {
            spawnDetached(&shell, shell.assignHotkey(binding), QStringLiteral("assign hotkey"));
        });
        QObject::connect(&shell, &StateNotifier::changed, scope,
                         [scope, &shell] { scope->setActive(shell.state().hotkeyCapture); });

        auto *line = s.f.require(QStringLiteral("settings-shortcut"));
        QVERIFY(line);
        QTRY_COMPARE(line->property("text").toString(), QStringLiteral("Ctrl+Alt+Space"));
        QVERIFY(!s.f.find(QStringLiteral("settings-shortcut-error")));
        s.host->registrations.clear();

        s.f.click(s.f.require(QStringLiteral("settings-shortcut-change")));
        QTRY_COMPARE(line->property("text").toString(), QStringLiteral("Press a shortcut…"));
        QTRY_VERIFY(scope->hasActiveFocus());

        // A key that makes no shortcut is handled before keyClick returns: a binding made of it
        // would have gone to the host at once (and would make the combination below the second
        // registration).
        QTest::keyClick(&s.f.window, Qt::Key_Escape);
        QCOMPARE(line->property("text").toString(), QStringLiteral("Press a shortcut…"));
        QVERIFY(s.host->registrations.isEmpty());

        QTest::keyClick(&s.f.window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(line->property("text").toString(), QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(!s.f.shell().state().hotkeyCapture);
        QCOMPARE(s.host->registrations.size(), 1);
        auto &preferences = s.f.app->registry().read(uiPreferencesProvider);
        QCOMPARE(preferences.state().hotkey.display(), QStringLiteral("Ctrl+Shift+K"));

        auto *error = s.f.find(QStringLiteral("settings-shortcut-error"));
        if (!refused) {
            QVERIFY(!error);
        } else {
            QTRY_VERIFY(s.f.find(QStringLiteral("settings-shortcut-error")));
            QCOMPARE(s.f.find(QStringLiteral("settings-shortcut-error"))->property("text").toString(),
                     QStringLiteral("Could not register Ctrl+Shift+K. Another app may own it."));
        }
    }
};

QTEST_MAIN(SettingsTests)
#include "settings_tests.moc"
