// The personal tools panel on screen, against the real backend service with a stand-in
// language model: a tool created in the editor shows in the list, the menu and the palette;
// an edit makes a new version; the tool runs on the selection and its result replaces it;
// export, delete and import bring the same tool back; pasted text that is no tool
// definition is refused with a clear message.

#include "panel_driver.h"
#include "support/reference_backend.h"

#include "core/core_providers.h"
#include "support/keyboard_host.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtQuickTest/quicktest.h>

using namespace quillory;
using quillory::testing::PanelDriver;
using quillory::testing::ReferenceBackend;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;

namespace {

const QString selected = QStringLiteral("their going to the meeting tomorow");
const QString corrected = QStringLiteral("They are going to the meeting tomorrow.");

// The floating window over the real backend, with text selected in another window and the
// menu open.
struct Desk {
    explicit Desk(ReferenceBackend &backend, std::shared_ptr<WindowsHost> host = nullptr) : f(QSize(420, 760))
    {
        backend.serve(f);
        if (host)
            f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        loaded = f.load(QStringLiteral("FloatingAssistant")) != nullptr;
        f.selection->selectText(selected);
        runTask(f.transform().captureFromForeground());
        f.shell().expand();
        loaded = loaded && QTest::qWaitFor([this] { return f.find(QStringLiteral("floating-menu")) != nullptr; }, 5000);
    }

    QString notice() { return ui.text(QStringLiteral("personal-notice")); }
    QString onlyToolId()
    {
        const auto &apps = f.shell().state().personalApps;
        return apps.size() == 1 ? apps.first().id : QString();
    }

    ScreenFixture f;
    PanelDriver ui{f};
    bool loaded = false;
};

} // namespace

class PersonalToolsScreenTests : public QObject {
    Q_OBJECT

    ReferenceBackend m_backend;

private slots:
    void initTestCase() { QVERIFY(m_backend.start()); }

    // The editor's fields take the keyboard when pressed and hand it back when left.
    void wizardFieldsTakeTheKeyboard()
    {
        auto host = std::make_shared<quillory::testing::KeyboardHost>();
        Desk d(m_backend, host);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QVERIFY(d.ui.tap(QStringLiteral("personal-new")));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-step")), QStringLiteral("Step 1 of 4"));
        for (const QString &name : {QStringLiteral("personal-name"), QStringLiteral("personal-description")}) {
            host->hasKeyboard = false;
            QQuickItem *field = d.f.require(name);
            QVERIFY(field);
            d.f.click(field);
            QTRY_VERIFY2(host->hasKeyboard, qPrintable(name));
            QVERIFY(field->hasActiveFocus());
        }
        QQuickItem elsewhere(d.f.window.contentItem());
        elsewhere.forceActiveFocus();
        QTRY_VERIFY(!host->hasKeyboard);
    }

    // From "My tools" in the menu: the editor's four steps, a test on the selection and
    // Save. The tool is then in the list, among the menu's chips and in the palette.
    void createdToolAppearsEverywhere()
    {
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-apps")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-empty")));
        QCOMPARE(d.ui.text(QStringLiteral("overlay-title")), QStringLiteral("My tools"));

        QVERIFY(d.ui.tap(QStringLiteral("personal-new")));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-step")), QStringLiteral("Step 1 of 4"));
        QCOMPARE(d.ui.text(QStringLiteral("overlay-title")), QStringLiteral("New tool"));
        QVERIFY(!d.f.find(QStringLiteral("personal-previous")));
        d.ui.typeInto(QStringLiteral("personal-name"), QStringLiteral("Fix grammar"));
        d.ui.typeInto(QStringLiteral("personal-description"), QStringLiteral("Spelling and grammar"));
        d.ui.choose(QStringLiteral("personal-icon"), QStringLiteral("edit"));
        QVERIFY(d.ui.tap(QStringLiteral("personal-next")));

        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-step")), QStringLiteral("Step 2 of 4"));
        d.ui.typeInto(QStringLiteral("personal-instruction"), QStringLiteral("Correct grammar and spelling."));
        d.ui.choose(QStringLiteral("personal-output-type"), QStringLiteral("text"));
        QVERIFY(d.ui.tap(QStringLiteral("personal-next")));

        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-step")), QStringLiteral("Step 3 of 4"));
        QVERIFY(d.ui.tap(QStringLiteral("personal-allow-insert")));
        QTRY_VERIFY(d.ui.item(QStringLiteral("personal-allow-insert"))->property("checked").toBool());
        QVERIFY(d.ui.tap(QStringLiteral("personal-next")));

        // The sample is the selected text; the test shows what the model made of it.
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-step")), QStringLiteral("Step 4 of 4"));
        QCOMPARE(d.ui.text(QStringLiteral("personal-sample")), selected);
        m_backend.llm.answerText(corrected);
        QVERIFY(d.ui.tap(QStringLiteral("personal-test")));
        QTRY_COMPARE_WITH_TIMEOUT(d.ui.text(QStringLiteral("personal-test-result")), corrected, 10000);
        const QJsonObject sent = m_backend.llm.requests.constLast();
        QVERIFY(QJsonDocument(sent).toJson().contains("Correct grammar and spelling."));

        QVERIFY(d.ui.tap(QStringLiteral("personal-save")));
        QTRY_COMPARE_WITH_TIMEOUT(d.notice(), QStringLiteral("Saved."), 10000);
        QTRY_VERIFY(!d.onlyToolId().isEmpty());
        const QString id = d.onlyToolId();
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-tool-") + id));
        QCOMPARE(d.ui.text(QStringLiteral("personal-subtitle-") + id), QStringLiteral("Spelling and grammar"));

        // Back in the menu, its chip; in the palette, its row.
        QVERIFY(d.ui.tap(QStringLiteral("overlay-back")));
        QTRY_VERIFY(d.f.find(QStringLiteral("menu-personal-") + id));
        QVERIFY(d.ui.tap(QStringLiteral("menu-ask")));
        QTRY_VERIFY(d.f.find(QStringLiteral("palette-row-personal-") + id));
    }

    // Editing makes a new version; the history lists both.
    void editMakesANewVersion()
    {
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QTRY_VERIFY(!d.onlyToolId().isEmpty());
        const QString id = d.onlyToolId();
        QVERIFY(d.ui.tap(QStringLiteral("personal-edit-") + id));
        QTRY_COMPARE(d.ui.text(QStringLiteral("overlay-title")), QStringLiteral("Edit tool"));
        QCOMPARE(d.ui.text(QStringLiteral("personal-name")), QStringLiteral("Fix grammar"));
        QCOMPARE(d.ui.item(QStringLiteral("personal-icon"))->property("currentText").toString(),
                 QStringLiteral("edit"));
        d.ui.typeInto(QStringLiteral("personal-name"), QStringLiteral("Fix grammar well"));
        for (int step = 0; step < 3; ++step)
            QVERIFY(d.ui.tap(QStringLiteral("personal-next")));
        QVERIFY(d.f.find(QStringLiteral("personal-wizard-history")));
        QVERIFY(d.ui.tap(QStringLiteral("personal-save")));
        QTRY_COMPARE_WITH_TIMEOUT(d.notice(), QStringLiteral("Saved."), 10000);

        QVERIFY(d.ui.tap(QStringLiteral("personal-history-") + id));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-history-dialog")));
        QCOMPARE(d.ui.text(QStringLiteral("personal-history-text")),
                 QStringLiteral("v2: Fix grammar well\nv1: Fix grammar"));
        QVERIFY(d.ui.tap(QStringLiteral("personal-history-close")));
        QTRY_VERIFY(!d.f.find(QStringLiteral("personal-history-dialog")));
        // The menu's chip has the new name.
        QTRY_COMPARE(d.f.shell().state().personalApps.first().name, QStringLiteral("Fix grammar well"));
    }

    // Tapping the tool opens the runner on the selection; Insert replaces the selection with
    // the result.
    void runOnTheSelection()
    {
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QTRY_VERIFY(!d.onlyToolId().isEmpty());
        const QString id = d.onlyToolId();
        // The menu chip opens the tool straight in the runner.
        QVERIFY(d.ui.tap(QStringLiteral("menu-personal-") + id));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-runner")));
        QCOMPARE(d.ui.text(QStringLiteral("overlay-title")), QStringLiteral("Fix grammar well"));
        QCOMPARE(d.ui.text(QStringLiteral("personal-input")), selected);
        QVERIFY(!d.f.find(QStringLiteral("personal-insert")));

        m_backend.llm.answerText(corrected);
        QVERIFY(d.ui.tap(QStringLiteral("personal-run")));
        QTRY_COMPARE_WITH_TIMEOUT(d.ui.text(QStringLiteral("personal-output")), corrected, 10000);
        QVERIFY(QJsonDocument(m_backend.llm.requests.constLast()).toJson().contains("tomorow"));
        QVERIFY(d.f.find(QStringLiteral("personal-copy")));
        QVERIFY(!d.f.find(QStringLiteral("personal-export")));
        QVERIFY(d.ui.tap(QStringLiteral("personal-insert")));
        QTRY_COMPARE(d.f.selection->replaces.size(), 1);
        QCOMPARE(d.f.selection->replaces.first().text, corrected);
        QCOMPARE(d.f.selection->replaces.first().context.text, selected);

        // Back goes to the list.
        QVERIFY(d.ui.tap(QStringLiteral("overlay-back")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-tool-") + id));
    }

    // Export copies the definition; after a delete, importing that text brings the same tool
    // back, and its export is the same definition.
    void exportDeleteImport()
    {
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QTRY_VERIFY(!d.onlyToolId().isEmpty());
        const QString id = d.onlyToolId();
        QGuiApplication::clipboard()->clear();
        QVERIFY(d.ui.tap(QStringLiteral("personal-export-") + id));
        QTRY_COMPARE(d.notice(), QStringLiteral("Safe definition copied. It has no owner or file access."));
        const QString exported = QGuiApplication::clipboard()->text();
        const QJsonObject first = QJsonDocument::fromJson(exported.toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("format")).toString(), QStringLiteral("quillory-tool"));
        QCOMPARE(first.value(QStringLiteral("tool")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Fix grammar well"));

        QVERIFY(d.ui.tap(QStringLiteral("personal-delete-") + id));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-empty")));
        QTRY_VERIFY(d.f.shell().state().personalApps.isEmpty());

        QVERIFY(d.ui.tap(QStringLiteral("personal-import")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-import-dialog")));
        d.ui.pasteInto(QStringLiteral("personal-import-text"));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-import-text")), exported);
        QVERIFY(d.ui.tap(QStringLiteral("personal-import-confirm")));
        QTRY_COMPARE_WITH_TIMEOUT(d.notice(), QStringLiteral("Imported as your tool."), 10000);
        QTRY_VERIFY(!d.onlyToolId().isEmpty());
        const QString back = d.onlyToolId();
        QVERIFY(back != id);
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-tool-") + back));

        QVERIFY(d.ui.tap(QStringLiteral("personal-export-") + back));
        QTRY_VERIFY(QGuiApplication::clipboard()->text() != exported);
        const QJsonObject again = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8()).object();
        QCOMPARE(again.value(QStringLiteral("tool")), first.value(QStringLiteral("tool")));
    }

    // Text that is not a tool definition is refused with a message that says why, and
    // nothing is stored.
    void importRefusesOtherText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::newRow("not JSON") << "name: Fix grammar"
                                  << "That text is not JSON.";
        QTest::newRow("a list") << R"([{"name":"x","system_instruction":"y"}])"
                                << "The definition must be a JSON object.";
        QTest::newRow("a file of another kind") << R"({"id":"proofread","catalog_text":"{}"})"
                                                << "This is not a quillory-tool definition.";
        QTest::newRow("another format") << R"({"format":"quillory-meeting","format_version":1,"meeting":{}})"
                                        << "\"format\" must be \"quillory-tool\".";
        QTest::newRow("a newer format")
            << R"({"format":"quillory-tool","format_version":2,"tool":{"name":"x","system_instruction":"y"}})"
            << "This definition was written by a newer Quillory (format version 2).";
    }
    void importRefusesOtherText()
    {
        QFETCH(QString, text);
        QFETCH(QString, notice);
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-list")));
        runTask(d.f.shell().refreshPersonalApps());
        const auto before = d.f.shell().state().personalApps;
        QCOMPARE(before.size(), 1);
        QVERIFY(d.ui.tap(QStringLiteral("personal-import")));
        QGuiApplication::clipboard()->setText(text);
        d.ui.pasteInto(QStringLiteral("personal-import-text"));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-import-text")).size(), text.size());
        QVERIFY(d.ui.tap(QStringLiteral("personal-import-confirm")));
        QTRY_COMPARE_WITH_TIMEOUT(d.notice(), notice, 10000);
        QVERIFY(!d.f.find(QStringLiteral("personal-import-dialog")));
        runTask(d.f.shell().refreshPersonalApps());
        QVERIFY(d.f.shell().state().personalApps == before);
    }

    // Five megabytes on the clipboard never reach the field (laying them out would stall
    // the panel): the dialog says why and stays open.
    void hugePasteIsRefused()
    {
        Desk d(m_backend);
        QVERIFY(d.loaded);
        QVERIFY(d.ui.tap(QStringLiteral("menu-my-tools")));
        QTRY_VERIFY(d.f.find(QStringLiteral("personal-list")));
        QVERIFY(d.ui.tap(QStringLiteral("personal-import")));
        QGuiApplication::clipboard()->setText(QStringLiteral(R"({"name":"x","system_instruction":")")
                                              + QString(5 * 1024 * 1024, u'a') + QStringLiteral(R"("})"));
        d.ui.pasteInto(QStringLiteral("personal-import-text"));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-import-error")),
                     QStringLiteral("That text is too long for a tool definition."));
        QCOMPARE(d.ui.text(QStringLiteral("personal-import-text")), QString());
        QVERIFY(d.f.find(QStringLiteral("personal-import-dialog")));

        // A definition of ordinary size pastes as usual, and the message goes.
        QGuiApplication::clipboard()->setText(QStringLiteral(R"({"name":"x"})"));
        d.ui.pasteInto(QStringLiteral("personal-import-text"));
        QTRY_COMPARE(d.ui.text(QStringLiteral("personal-import-text")), QStringLiteral(R"({"name":"x"})"));
        QVERIFY(!d.f.find(QStringLiteral("personal-import-error")));
        QVERIFY(d.ui.tap(QStringLiteral("personal-import-cancel")));
        QTRY_VERIFY(!d.f.find(QStringLiteral("personal-import-dialog")));
        QCOMPARE(d.ui.text(QStringLiteral("personal-import-text")), QStringLiteral("(not shown)"));
    }
};

QTEST_MAIN(PersonalToolsScreenTests)
#include "personal_tools_screen_tests.moc"
