// The keyboard as a person meets it, on a private X desktop with real key events (XTest):
// choosing a shortcut (keys alone never bind, a German layout's AltGr symbol keeps its key,
// Escape gives up), typing into the product's fields (the keys never reach the document in
// mousepad), secrets that the accessibility tree cannot read, Replace after typing in the
// panel, and a selection longer than what the product reads.

#include "product_session.h"

#include <QProcess>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kApp = QStringLiteral("Quillory");
const QString kPrompt = QStringLiteral("Press a shortcut…");
const QString kDocument = QStringLiteral("their going to the meeting tomorow");
const QString kCorrected = QStringLiteral("They are going to the meeting tomorrow.");
const QString kPassPhrase = QStringLiteral("correct horse 42");
const QString kToken = QStringLiteral("tok-secret-77");
// The access token field, as the accessibility tree names it (by its placeholder).
const QString kTokenField = QStringLiteral("Paste an access token");

} // namespace

class KeysEndToEndTests : public QObject {
    Q_OBJECT

    ProductSession m_session;

    bool click(const QString &name, const QString &role = QStringLiteral("push button"))
    {
        return m_session.clickButton(name, false, role);
    }
    QString document() const
    {
        return m_session.probe().editableText(QStringLiteral("mousepad")).value_or(QString());
    }
    // Whether the product has an object with this name (on screen or scrolled out of view).
    bool shows(const QString &name) const
    {
        const auto all = m_session.probe().everything(kApp);
        return std::any_of(all.begin(), all.end(), [&](const AccessibleMatch &m) { return m.name == name; });
    }
    bool showsSoon(const QString &name, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return shows(name); }, timeoutMs);
    }
    int hotkeyPresses()
    {
        m_session.printed(QStringLiteral("quillory-trace never"), 0); // reads what arrived
        return int(m_session.output().count(QStringLiteral("quillory-trace hotkey")));
    }
    bool xdotool(const QStringList &arguments) { return runTool(QStringLiteral("xdotool"), arguments); }
    // The document's window, active again, with all of its text selected.
    bool backToTheDocument()
    {
        const auto window = waitForWindow(QStringLiteral("notes.txt"));
        return window && xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
            && pressKeys(QStringLiteral("ctrl+a"));
    }
    bool openMenuOnTheSelection()
    {
        const int before = int(m_session.output().count(QStringLiteral("quillory-trace menu-with-selection")));
        if (!backToTheDocument() || !pressKeys(QStringLiteral("ctrl+alt+space")))
            return false;
        return QTest::qWaitFor(
            [&] {
                m_session.printed(QStringLiteral("quillory-trace never"), 0);
                return m_session.output().count(QStringLiteral("quillory-trace menu-with-selection")) > before;
            },
            20000);
    }
    // Settings → Change: the prompt waits for a shortcut.
    bool startShortcutPrompt()
    {
        return click(QStringLiteral("Settings"))
            && m_session.scrollIntoView(QStringLiteral("push button"), QStringLiteral("Change"))
            && click(QStringLiteral("Change")) && showsSoon(kPrompt);
    }
    // No object of the product shows `secret` in its name or text.
    QString leaks(const QString &secret) const
    {
        for (const AccessibleMatch &m : m_session.probe().everything(kApp)) {
            if (m.name.contains(secret) || m.text.contains(secret))
                return QStringLiteral("%1 \"%2\" shows \"%3\"").arg(m.role, m.name, m.text);
        }
        return {};
    }
    // Clicks the product's field and types into it with real key events.
    bool typeInto(const QString &role, const QString &name, const QString &text)
    {
        if (!click(name, role))
            return false;
        QTest::qWait(300); // the window takes the keyboard
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
        m_session.llm().answerText(kCorrected);
        QString why;
        QVERIFY2(m_session.start(&why), qPrintable(why));
        QVERIFY(m_session.selectInEditor(QStringLiteral("notes.txt"), kDocument));
    }

    void cleanupTestCase()
    {
        runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
        m_session.stop();
    }

    // Keys alone (Enter, Tab, Backspace, arrows, punctuation, letters, Shift+letter) make no
    // shortcut: the prompt goes on and nothing reaches the document. Escape ends the prompt,
    // the old shortcut stays and works.
    void shortcutPromptTakesOnlyChords()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(openMenuOnTheSelection());
        QVERIFY2(startShortcutPrompt(), qPrintable(m_session.dump()));
        for (const QString &keys : {QStringLiteral("Return"), QStringLiteral("Tab"), QStringLiteral("BackSpace"),
                                    QStringLiteral("Left"), QStringLiteral("comma"), QStringLiteral("k"),
                                    QStringLiteral("shift+k"), QStringLiteral("F9")}) {
            QVERIFY(pressKeys(keys));
            QTest::qWait(300);
            QVERIFY2(shows(kPrompt), qPrintable(keys + QStringLiteral(" ended the prompt:\n") + m_session.dump()));
        }
        QCOMPARE(document(), kDocument);

        QVERIFY(pressKeys(QStringLiteral("Escape")));
        QVERIFY2(showsSoon(QStringLiteral("Ctrl+Alt+Space")), qPrintable(m_session.dump()));
        QVERIFY(!shows(kPrompt));
        const int before = hotkeyPresses();
        QVERIFY(openMenuOnTheSelection());
        QCOMPARE(hotkeyPresses(), before + 1);
        QCOMPARE(document(), kDocument);
    }

    // With a German layout AltGr+Q types "@": alone it is typing and binds nothing; with Ctrl
    // it binds "Ctrl+@" on the Q key. The "2" key (where "@" sits on a US keyboard) stays free.
    void germanAltGrShortcutKeepsItsKey()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(runTool(QStringLiteral("setxkbmap"), {QStringLiteral("de")}));
        auto restore = qScopeGuard([] { runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); });
        QTest::qWait(300);
        QVERIFY2(startShortcutPrompt(), qPrintable(m_session.dump()));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ISO_Level3_Shift"), QStringLiteral("key"),
                         QStringLiteral("q"), QStringLiteral("keyup"), QStringLiteral("ISO_Level3_Shift")}));
        QTest::qWait(300);
        QVERIFY2(shows(kPrompt), qPrintable(m_session.dump()));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("keydown"),
                         QStringLiteral("ISO_Level3_Shift"), QStringLiteral("key"), QStringLiteral("q"),
                         QStringLiteral("keyup"), QStringLiteral("ISO_Level3_Shift"), QStringLiteral("keyup"),
                         QStringLiteral("ctrl")}));
        QVERIFY2(showsSoon(QStringLiteral("Ctrl+@")), qPrintable(m_session.dump()));
        QVERIFY(!shows(QStringLiteral("2")));

        // In the document: "2" types a 2, Ctrl+AltGr+Q opens the menu.
        QVERIFY(backToTheDocument());
        const int before = hotkeyPresses();
        QVERIFY(pressKeys(QStringLiteral("End")));
        QVERIFY(pressKeys(QStringLiteral("2")));
        QTRY_COMPARE_WITH_TIMEOUT(document(), kDocument + QStringLiteral("2"), 5000);
        QCOMPARE(hotkeyPresses(), before);
        QVERIFY(pressKeys(QStringLiteral("BackSpace")));
        QTRY_COMPARE_WITH_TIMEOUT(document(), kDocument, 5000);
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("keydown"),
                         QStringLiteral("ISO_Level3_Shift"), QStringLiteral("key"), QStringLiteral("q"),
                         QStringLiteral("keyup"), QStringLiteral("ISO_Level3_Shift"), QStringLiteral("keyup"),
                         QStringLiteral("ctrl")}));
        QTRY_COMPARE_WITH_TIMEOUT(hotkeyPresses(), before + 1, 10000);

        // Back to the usual shortcut on the usual layout.
        restore.dismiss();
        QVERIFY(runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
        QTest::qWait(300);
        QVERIFY2(startShortcutPrompt(), qPrintable(m_session.dump()));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QVERIFY2(showsSoon(QStringLiteral("Ctrl+Alt+Space")), qPrintable(m_session.dump()));
        QCOMPARE(document(), kDocument);
    }

    // The access token field takes the keyboard when clicked: the token goes into it, not into
    // the document, and the accessibility tree shows a password text without the token.
    void tokenFieldTakesTheKeyboardAndKeepsItsSecret()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(openMenuOnTheSelection());
        QVERIFY(click(QStringLiteral("Settings")));
        QVERIFY2(m_session.scrollIntoView(QStringLiteral("password text"), kTokenField),
                 qPrintable(m_session.dump()));
        QVERIFY(typeInto(QStringLiteral("password text"), kTokenField, kToken));
        QTest::qWait(300);
        QCOMPARE(document(), kDocument);
        const auto field = m_session.probe().find(kApp, QStringLiteral("password text"),
                                                  kTokenField);
        QVERIFY(field);
        QCOMPARE(field->text, QString(kToken.size(), QChar(0x2022)));
        const QString leak = leaks(kToken);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
    }

    // The pass phrase of Encrypt / Decrypt: typed into its field, never readable over AT-SPI.
    void passPhraseIsNotReadable()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(openMenuOnTheSelection());
        QVERIFY(click(QStringLiteral("Writing")));
        QVERIFY(click(QStringLiteral("Proofread")));
        QVERIFY(click(QStringLiteral("Encrypt / Decrypt")));
        QVERIFY2(m_session.probe().waitUntilSettled(kApp, QStringLiteral("password text"),
                                                    QStringLiteral("Enter a passphrase")),
                 qPrintable(m_session.dump()));
        DesktopProbe listener; // a client of the bus, as any other program could be
        listener.listen(QStringLiteral("object:text-changed"));
        listener.listen(QStringLiteral("object:text-caret-moved"));
        QVERIFY(typeInto(QStringLiteral("password text"), QStringLiteral("Enter a passphrase"), kPassPhrase));
        QTest::qWait(500);
        // Nor does the typing travel in the bus's text events.
        const QString heard = listener.heard().join(u'|');
        QVERIFY2(heard.contains(QStringLiteral("object:text-caret-moved")), "the listener heard nothing");
        QVERIFY2(!heard.contains(QStringLiteral("horse")) && !heard.contains(QStringLiteral("h|o|r")),
                 qPrintable(heard));
        QCOMPARE(document(), kDocument);
        const auto field =
            m_session.probe().find(kApp, QStringLiteral("password text"), QStringLiteral("Enter a passphrase"));
        QVERIFY(field);
        QVERIFY2(field->text.isEmpty() || field->text == QString(kPassPhrase.size(), QChar(0x2022)),
                 qPrintable(field->text));
        const QString leak = leaks(kPassPhrase);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
    }

    // Typing in the Original box took the keyboard; Replace gives it back to mousepad first,
    // so the result is written there natively, without asking for a paste.
    void replaceAfterTypingInThePanel()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(openMenuOnTheSelection());
        QVERIFY(click(QStringLiteral("Writing")));
        // The panel opens on the tool used last: back to Proofread.
        const QString secure = QStringLiteral("Encrypt / Decrypt");
        if (m_session.probe().waitUntilSettled(kApp, QStringLiteral("push button"), secure, 3000)) {
            QVERIFY(click(secure));
            QVERIFY(click(QStringLiteral("Proofread")));
        }
        const QString box = QStringLiteral("Original");
        QVERIFY2(m_session.probe().waitUntilSettled(kApp, QStringLiteral("text"), box), qPrintable(m_session.dump()));
        QVERIFY(typeInto(QStringLiteral("text"), box, QStringLiteral(" now")));
        QCOMPARE(document(), kDocument);
        // The picker reads Proofread too; the run button comes after it.
        QVERIFY(m_session.clickButton(QStringLiteral("Proofread"), true));
        QVERIFY2(m_session.probe().waitForText(kApp, kCorrected, 20000), qPrintable(m_session.dump()));
        // Still typing in the box when Replace is pressed: the box has the keyboard.
        QVERIFY(typeInto(QStringLiteral("text"), box, QStringLiteral("!")));
        QVERIFY(click(QStringLiteral("Replace")));
        QVERIFY2(QTest::qWaitFor([&] { return document() == kCorrected; }, 15000),
                 qPrintable(document() + QStringLiteral("\n") + m_session.dump()));
        QVERIFY(!shows(QStringLiteral("Confirm paste")));
    }

    // A selection longer than what is read: the panel says so and offers Copy, never Replace,
    // which would put the shortened result in place of all of it.
    void longSelectionSaysItWasCut()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QString longText;
        while (longText.size() < 200000)
            longText += QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ");
        QVERIFY(backToTheDocument());
        QProcess copy;
        copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY(copy.waitForStarted());
        copy.write(longText.toUtf8());
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(5000));
        QVERIFY(pressKeys(QStringLiteral("ctrl+v")));
        QTRY_COMPARE_WITH_TIMEOUT(document().size(), longText.size(), 15000);

        QVERIFY(openMenuOnTheSelection());
        QVERIFY(click(QStringLiteral("Writing")));
        QVERIFY2(showsSoon(QStringLiteral("Only the first 100,000 characters were read."), 15000),
                 qPrintable(m_session.dump()));
        QVERIFY(m_session.clickButton(QStringLiteral("Proofread"), true));
        QVERIFY2(m_session.probe().waitForText(kApp, kCorrected, 20000), qPrintable(m_session.dump()));
        QVERIFY(click(QStringLiteral("Replace")));
        QTest::qWait(1500);
        QCOMPARE(document().size(), longText.size());
        QVERIFY(!shows(QStringLiteral("The selection in the original window has changed. Replace was cancelled.")));
        QVERIFY(click(QStringLiteral("Copy")));
        QVERIFY(showsSoon(QStringLiteral("Preview copied to the clipboard.")));
    }
};

QTEST_MAIN(KeysEndToEndTests)
#include "keys_end_to_end_tests.moc"
