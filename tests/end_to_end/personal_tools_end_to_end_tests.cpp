// A personal tool made and used as a person would, on a private X desktop: text selected in
// mousepad, the hotkey, "My tools", a new tool written in the four-step editor, the tool run
// on the selection and its result inserted in place of it; then the catalog lab from the
// settings. The host program runs with its module, the backend service with a stand-in
// language model on loopback.

#include "product_session.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kApp = QStringLiteral("Quillory");
const QString kOriginal = QStringLiteral("their going to the meeting tomorow");
const QString kCorrected = QStringLiteral("They are going to the meeting tomorrow.");
const QString kToolName = QStringLiteral("Fix grammar");

} // namespace

class PersonalToolsEndToEndTests : public QObject {
    Q_OBJECT

    ProductSession m_session;

    bool click(const QString &name, const QString &role = QStringLiteral("push button"))
    {
        return m_session.clickButton(name, false, role);
    }

    // Clicks a text field of the product (which then takes the keyboard) and types into it.
    bool typeInto(const QString &field, const QString &text)
    {
        if (!click(field, QStringLiteral("text")))
            return false;
        QTest::qWait(300); // the window takes the keyboard
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        m_session.llm().answerText(kCorrected);
        m_session.setBackendEnv(QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true"));
        QString why;
        QVERIFY2(m_session.start(&why), qPrintable(why));
    }

    void cleanupTestCase() { m_session.stop(); }

    void createAToolAndInsertItsResult()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(m_session.selectInEditor(QStringLiteral("notes.txt"), kOriginal));

        // Select the text in mousepad and press the hotkey: the menu opens on the selection.
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QVERIFY2(m_session.printed(QStringLiteral("quillory-trace menu-with-selection")),
                 qPrintable(m_session.output()));

        // My tools → New tool: name it, write its instruction, let it insert, save.
        QVERIFY(click(QStringLiteral("My tools")));
        QVERIFY(click(QStringLiteral("New tool")));
        QVERIFY(typeInto(QStringLiteral("Name"), kToolName));
        QVERIFY(typeInto(QStringLiteral("Description"), QStringLiteral("Spelling and grammar")));
        m_session.shoot(QStringLiteral("personal-tools-wizard"));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(typeInto(QStringLiteral("System instruction"), QStringLiteral("Correct grammar and spelling.")));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(click(QStringLiteral("Insert"), QStringLiteral("check box")));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(click(QStringLiteral("Save")));

        // The list holds the new tool; its name opens the runner on the selection.
        QVERIFY2(m_session.probe().waitUntilSettled(kApp, QStringLiteral("push button"), kToolName),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("personal-tools-list"));
        QVERIFY(click(kToolName));
        QVERIFY2(m_session.probe().waitForText(kApp, kOriginal), qPrintable(m_session.dump()));
        QVERIFY(m_session.llm().requests.isEmpty());

        // Run it (the button carries the tool's name), then Insert.
        QVERIFY(click(kToolName));
        QVERIFY2(m_session.probe().waitForText(kApp, kCorrected, 20000), qPrintable(m_session.dump()));
        QCOMPARE(m_session.llm().requests.size(), 1);
        QVERIFY(QJsonDocument(m_session.llm().requests.first()).toJson().contains("Correct grammar and spelling."));
        m_session.shoot(QStringLiteral("personal-tools-runner"));
        // Insert writes the result in place of the selection: natively, or, when the editor
        // cannot be written that way at that moment, by the paste the panel then asks to confirm.
        QVERIFY(click(QStringLiteral("Insert")));
        const auto document = [this] {
            return m_session.probe().editableText(QStringLiteral("mousepad")).value_or(QString());
        };
        const auto confirm = [this] {
            return m_session.probe().find(kApp, QStringLiteral("push button"), QStringLiteral("Confirm paste"));
        };
        QVERIFY(QTest::qWaitFor([&] { return document() == kCorrected || confirm(); }, 15000));
        if (document() != kCorrected)
            QVERIFY(click(QStringLiteral("Confirm paste")));
        QTRY_COMPARE_WITH_TIMEOUT(document(), kCorrected, 15000);
    }

    // Back to the menu, Settings, then the catalog lab's list of built-in tools.
    void catalogLabFromTheSettings()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(click(QStringLiteral("Back")));
        QVERIFY(m_session.probe().waitUntilSettled(kApp, QStringLiteral("push button"), QStringLiteral("New tool")));
        QVERIFY(click(QStringLiteral("Back")));
        QVERIFY(click(QStringLiteral("Settings")));
        QVERIFY(click(QStringLiteral("Catalog lab")));
        QVERIFY2(m_session.probe().waitUntilSettled(kApp, QStringLiteral("push button"), QStringLiteral("Proofread")),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("catalog-lab"));
        QVERIFY(click(QStringLiteral("Proofread")));
        QVERIFY2(m_session.probe().waitUntilSettled(kApp, QStringLiteral("text"), QStringLiteral("System instruction")),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("catalog-lab-editor"));
        QVERIFY(click(QStringLiteral("Back to list")));
    }
};

QTEST_MAIN(PersonalToolsEndToEndTests)
#include "personal_tools_end_to_end_tests.moc"
