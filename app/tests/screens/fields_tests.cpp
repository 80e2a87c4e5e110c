// Every kind of text field of the product, pressed as a person would: it asks the host for the
// keyboard (the floating window never has it otherwise, so the keys would land in the user's
// document), and leaving it for something that takes no text hands the keyboard back.

#include "core/core_providers.h"
#include "shell/assistant_category.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "support/keyboard_host.h"
#include "support/screen_fixture.h"

#include <QtQuickTest/quicktest.h>

using namespace quillory;
using namespace quillory::testing;


class FieldsTests : public QObject {
    Q_OBJECT

private slots:
    void fieldTakesAndReturnsTheKeyboard_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("field");
        QTest::newRow("backend access token") << "SettingsPanel" << QVariantMap{} << "" << "settings-backend-token";
        QTest::newRow("diagnostics echo") << "SettingsPanel" << QVariantMap{} << "" << "diagnostics-echo";
        QTest::newRow("pass phrase") << "WritingPreview" << QVariantMap{} << "secure" << "secure-passphrase";
        QTest::newRow("pass phrase again") << "WritingPreview" << QVariantMap{} << "secure" << "secure-confirm";
        QTest::newRow("Original box") << "WritingPreview" << QVariantMap{} << "" << "writing-source";
        QTest::newRow("Ask field") << "SelectionWorkbench" << QVariantMap{} << "ask" << "workbench-ask";
        QTest::newRow("command palette") << "CommandPalette" << QVariantMap{} << "" << "palette-input";
        QTest::newRow("office box") << "TaskExtractorPanel" << QVariantMap{{"text", "Ana sends the budget."}} << ""
                                    << "tasks-source";
        QTest::newRow("spreadsheet field") << "SpreadsheetPanel" << QVariantMap{{"initialMode", "formula"}} << ""
                                           << "sheet-calculation";
        QTest::newRow("meeting title") << "MeetingWorkspace" << QVariantMap{} << "" << "meeting-title";
    }
    void fieldTakesAndReturnsTheKeyboard()
    {
        QFETCH(QString, panel);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, setup);
        QFETCH(QString, field);
        auto host = std::make_shared<KeyboardHost>();
        ScreenFixture f;
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        if (setup == u"secure")
            f.transform().selectWritingTool(QStringLiteral("secure_text"));
        if (setup == u"ask")
            f.shell().openCategory(AssistantCategory::askAi);
        QVERIFY(f.load(panel, properties));
        QTRY_VERIFY(f.shell().isInitialized());
        QTRY_VERIFY(f.find(field));
        QQuickItem *input = f.find(field);
        QTRY_VERIFY(input->isVisible() && input->isEnabled());
        host->hasKeyboard = false;
        const int takes = host->takes;

        f.click(input);
        QTRY_VERIFY(host->hasKeyboard);
        QCOMPARE(host->takes, takes + 1); // once per press, however many items hear it
        QVERIFY(input->hasActiveFocus());

        // Leaving it for something that takes no text (a button, say) gives the keyboard back.
        QQuickItem elsewhere(f.window.contentItem());
        elsewhere.forceActiveFocus();
        QVERIFY(!input->hasActiveFocus());
        QTRY_VERIFY(!host->hasKeyboard);
    }

    // Moving from one field to the next keeps the keyboard.
    void nextFieldKeepsTheKeyboard()
    {
        auto host = std::make_shared<KeyboardHost>();
        ScreenFixture f;
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        f.transform().selectWritingTool(QStringLiteral("secure_text"));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        QTRY_VERIFY(f.shell().isInitialized());
        f.click(f.require(QStringLiteral("secure-passphrase")));
        QTRY_VERIFY(host->hasKeyboard);
        const int returns = host->returns;
        f.click(f.require(QStringLiteral("secure-confirm")));
        QTest::qWait(50);
        QVERIFY(host->hasKeyboard);
        QCOMPARE(host->returns, returns);
        QVERIFY(f.require(QStringLiteral("secure-confirm"))->hasActiveFocus());
    }
};

QTEST_MAIN(FieldsTests)
#include "fields_tests.moc"
