#include "app.h"
#include "providers.h"

#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/text_capture/selection_service.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory;
namespace ch = quillory::channels;

// The shell's registry entries inside the application root, with the user's store moved to
// a temporary folder.
class ShellAppTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }

    void storedThemeAndScaleAreApplied()
    {
        {
            QSettings store(QStringLiteral("Quillory"), QStringLiteral("Quillory"));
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

    void withoutAHostTheStandInsServe()
    {
        QuilloryApp app;
        QVERIFY(dynamic_cast<FakeSelectionService *>(&app.registry().read(selectionServiceProvider)));
        auto &shell = app.registry().read(floatingShellProvider);
        QTRY_VERIFY(shell.isInitialized());
        QVERIFY(shell.state().layout.has_value());
    }

    void hostChannelsDriveTheShellAndTheExit()
    {
        ch::InProcessMessenger messenger(ch::postOnEventLoop(this));
        std::vector<std::string> calls;
        ch::MethodChannel window(messenger.hostSide(), "quillory/windows_host");
        window.setMethodCallHandler([&calls](const ch::MethodCall &call, ch::MethodResult result) {
            calls.push_back(call.method);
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
            QCOMPARE(calls.back(), std::string("showNoActivate"));

            calls.clear();
            window.invokeMethod("onTrayAction", ch::Value("exit"));
            QTRY_COMPARE(exits, QList<int>{0});
            QCOMPARE(calls, (std::vector<std::string>{"hide", "exit"}));
        }
    }
};

QTEST_MAIN(ShellAppTests)
#include "shell_app_tests.moc"
