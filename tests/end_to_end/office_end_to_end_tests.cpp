// The office tools as a person uses them on a private X desktop: Documents → a draft from a
// brief → the preview edited → saved as Word through the desktop's save dialog, then read
// back with python3-docx; Data → a CSV chosen in the open dialog → Inspect → the column
// summary → the report saved as PDF, then read back with pdftotext; an email selected in
// mousepad → Email → Reply → the draft in the box; Meetings and Tasks on typed notes;
// Presentations → an outline → the deck saved as PowerPoint, whose slides Python's zipfile
// counts.

#include "office/deck_reader.h"
#include "office/file_readers.h"
#include "product_session.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kProduct = QStringLiteral("Quillory");
// The Documents test types straight after the last line of this answer, so its ending matters:
// "room 4." plus the typed " Bring your laptop." must read as one sentence in the saved file.
const QString kDraft = QStringLiteral("Title: Kick-off meeting\nDear team,\n\nWe meet on Friday at 10 in room 4.");
const QString kEmail = QStringLiteral("Hi Sam, can you send the Q3 figures by Thursday? Thanks, Ana");
// Worded "on Thursday" where kEmail has "by Thursday", so a search for the email's own phrase
// cannot match the reply.
const QString kReply = QStringLiteral("Dear Ana, I will send the Q3 figures on Thursday morning. Best, Sam");
// Each "# " heading becomes one content slide. The three here give the "3 content slides" of the
// outline box and, with the title slide, the four slides of the deck.
const QString kOutline =
    QStringLiteral("# Results\n- Sales up 12%\n# Costs\n- Travel down\n# Next steps\n- Hire two people");

} // namespace

// All tests share one ProductSession, and Qt Test runs the slots in the order they are declared.
// Each test starts from the page the one before it left open, usually by pressing Back, so moving
// or inserting a test changes where the next one begins. The model's answer is shared state too: a
// test sets it before pressing the button that asks for it. A failed check ends only its own test,
// and the following ones still run as long as the product does.
class OfficeEndToEndTests : public QObject {
    Q_OBJECT

    ProductSession m_session;

    // Types into the product's text object named `name` after clicking it (which gives the
    // floating window the keyboard).
    enum class Typing { insert, atEnd, replacing };
    // Returns false at the first step that fails. True means only that the keys were sent, not
    // that the product has shown them, so callers wait for the text or for what follows from it.
    // With `insert` the caret stays where the click put it; `atEnd` moves it behind the existing
    // text, and `replacing` selects everything so that the first typed key overwrites it.
    bool typeInto(const QString &name, const QString &text, Typing typing = Typing::insert)
    {
        if (!m_session.scrollIntoView(QStringLiteral("text"), name)
            || !m_session.clickButton(name, false, QStringLiteral("text")))
            return false;
        // xdotool sends keys to whatever holds the keyboard, not to the object named here, so the
        // click gets time to take effect first.
        QTest::qWait(300);
        if (typing == Typing::atEnd && !pressKeys(QStringLiteral("ctrl+End")))
            return false;
        if (typing == Typing::replacing && !pressKeys(QStringLiteral("ctrl+a")))
            return false;
        // The delay is in milliseconds per key: the 57 characters of the meeting notes take about
        // 1.7 seconds to type.
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    // Scrolls the button into view and clicks it.
    bool press(const QString &name)
    {
        return m_session.scrollIntoView(QStringLiteral("push button"), name) && m_session.clickButton(name);
    }

    // Waits until the panel's status line reads `status`, scrolling it into view.
    bool statusShows(const QString &status)
    {
        // Waits for the line to exist before scrolling, since scrolling may only start once the
        // work behind the status is done. If either step fails, the panel's content is logged
        // below.
        if (m_session.probe().waitFor(kProduct, QString(), status, 15000)
            && m_session.scrollIntoView(QString(), status))
            return true;
        qWarning("The status \"%s\" is not shown in:\n%s", qPrintable(status), qPrintable(m_session.dump()));
        return false;
    }

private slots:
    void initTestCase()
    {
        // A skip here keeps every test of the class from running.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        // The Documents test sets no answer of its own and relies on this one.
        m_session.llm().answerText(kDraft);
        QString why;
        QVERIFY2(m_session.start(&why), qPrintable(why));
    }

    void cleanupTestCase() { m_session.stop(); }

    void documentsDraftEditAndSaveAsWord()
    {
        // The orb opens the menu once it has settled in its place.
        QVERIFY(m_session.clickButton(QStringLiteral("Quillory orb")));
        QVERIFY(m_session.clickButton(QStringLiteral("Documents")));

        QVERIFY(typeInto(QStringLiteral("Instruction"), QStringLiteral("Invite the team to the kick-off")));
        QVERIFY(press(QStringLiteral("Draft preview")));
        // The draft must be in the preview before more is typed, or ctrl+End would go to the end
        // of a text that is still to be replaced.
        QVERIFY2(m_session.probe().waitForText(kProduct, QStringLiteral("We meet on Friday at 10 in room 4."), 20000),
                 qPrintable(m_session.dump()));
        QVERIFY(typeInto(QStringLiteral("Preview — edit before export"), QStringLiteral(" Bring your laptop."),
                         Typing::atEnd));
        // Confirms that the typed keys have reached the preview before it is saved.
        QVERIFY(m_session.probe().waitForText(kProduct, QStringLiteral("Bring your laptop.")));
        m_session.shoot(QStringLiteral("documents-studio"));

        const QString path = m_session.filePath(QStringLiteral("kick-off.docx"));
        QVERIFY(m_session.clickButton(QStringLiteral("Save as")));
        QVERIFY(m_session.answerFileDialog(QStringLiteral("Save as"), path));
        // A file can exist before its last bytes are written, so the test also waits for the
        // status line before reading it back.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 15000);
        QVERIFY(statusShows(QStringLiteral("Saved ") + path));

        const QString text = wordText(path);
        QVERIFY2(text.contains(QStringLiteral("We meet on Friday at 10 in room 4. Bring your laptop.")),
                 qPrintable(text));

        // The other tab, for the README.
        QVERIFY(m_session.clickButton(QStringLiteral("Read file")));
        QVERIFY(m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"),
                                                   QStringLiteral("Choose DOCX, PDF, or TXT")));
        m_session.shoot(QStringLiteral("document-reader"));
    }

    void dataImportInspectAndSaveAReport()
    {
        // Without a running product each later step would only wait for its timeout, so the test
        // is reported as skipped instead.
        if (!m_session.running())
            QSKIP("the product is not running");
        const QString csv = m_session.filePath(QStringLiteral("supplies.csv"));
        {
            // The inner scope closes the file, which flushes it, before the product is asked to
            // open it.
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Amount is the second column with four values, hence "column B" and "4 filled" below.
            // Its total is 12 + 30 + 250 + 45 = 337, a number that stands nowhere in the file, so
            // finding it in the report shows that it was computed.
            file.write("Item,Amount\nPaper,12\nInk,30\nDesk,250\nChair,45\n");
        }
        QVERIFY(m_session.clickButton(QStringLiteral("Back")));
        QVERIFY(m_session.clickButton(QStringLiteral("Data")));
        QVERIFY(m_session.clickButton(QStringLiteral("Choose XLSX or CSV")));
        QVERIFY(m_session.answerFileDialog(QStringLiteral("Open a file"), csv));
        // The chosen file's name turns up as a button; waiting for it keeps Inspect from being
        // pressed before the file has arrived.
        QVERIFY2(
            m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"), QStringLiteral("supplies.csv")),
            qPrintable(m_session.dump()));

        QVERIFY(press(QStringLiteral("Inspect sheet")));
        QVERIFY2(m_session.probe().waitForText(kProduct, QStringLiteral("Amount (column B): number, 4 filled"), 20000),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("spreadsheet"));

        const QString report = m_session.filePath(QStringLiteral("supplies report.pdf"));
        QVERIFY(m_session.clickButton(QStringLiteral("Save report")));
        QVERIFY(m_session.answerFileDialog(QStringLiteral("Save as"), report));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 20000);
        QVERIFY(statusShows(QStringLiteral("Report saved. The uploaded file was not changed.")));
        const QString text = pdfText(report);
        QVERIFY2(text.contains(QStringLiteral("Computed from the uploaded")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("337")), qPrintable(text)); // the total of Amount
    }

    // An email selected in mousepad, the hotkey, Email → Reply to this message → the draft
    // takes the message's place in the box.
    void emailReplyToASelectedMessage()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        // The text has to be selected before the hotkey is pressed, because the Email page is
        // expected to open with it.
        QVERIFY(m_session.selectInEditor(QStringLiteral("message.txt"), kEmail));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));

        QVERIFY(m_session.clickButton(QStringLiteral("Email")));
        QVERIFY2(m_session.probe().waitForText(kProduct, kEmail, 15000), qPrintable(m_session.dump()));
        QVERIFY(press(QStringLiteral("New email from notes")));
        QVERIFY(press(QStringLiteral("Reply to this message")));
        // Until this call the model would still answer with kDraft.
        m_session.llm().answerText(kReply);
        QVERIFY(press(QStringLiteral("Write reply")));
        QVERIFY2(m_session.probe().waitForText(kProduct, kReply, 20000), qPrintable(m_session.dump()));
        QVERIFY(statusShows(QStringLiteral(
            "Draft is in the box. Tap Copy draft, then paste it into your mail app. Nothing was sent from here.")));
        // Passes only if the email stays out of sight for the whole 500 ms. It comes after the
        // reply has been seen, so it tests that the message was replaced rather than that the page
        // is slow.
        QVERIFY(!m_session.probe().waitForText(kProduct, kEmail, 500));
        // The reply on screen proves that a request was made, so `last()` has an element. The
        // phrase shows that the selected email was sent along to the model.
        QVERIFY(QJsonDocument(m_session.llm().requests.last()).toJson().contains("send the Q3 figures by Thursday"));
        m_session.shoot(QStringLiteral("email-assistant"));
    }

    // Meetings and Tasks on typed notes, for the README.
    void meetingsAndTasksOnTypedNotes()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        const QString notes = QStringLiteral("Ana sends the Q3 figures on Thursday. Sam books the room.");
        // The status check before this scrolled the panel, so Back is brought into view before the
        // click.
        QVERIFY(press(QStringLiteral("Back")));
        QVERIFY(m_session.clickButton(QStringLiteral("Meetings")));
        // Replacing gives the same content whether or not the box already holds text.
        QVERIFY(typeInto(QStringLiteral("Paste or type notes"), notes, Typing::replacing));
        m_session.llm().answerText(
            QStringLiteral("Decisions: none.\nActions:\n- Ana: Q3 figures, Thursday\n- Sam: room"));
        QVERIFY(press(QStringLiteral("Write minutes")));
        QVERIFY(statusShows(QStringLiteral("Nothing was sent or added to a calendar.")));
        m_session.shoot(QStringLiteral("meeting-assistant"));

        QVERIFY(press(QStringLiteral("Back")));
        QVERIFY(m_session.clickButton(QStringLiteral("Tasks")));
        QVERIFY(typeInto(QStringLiteral("Email, notes, or document text"), notes, Typing::replacing));
        m_session.llm().answerText(QStringLiteral("- Send the Q3 figures (Ana, Thursday)\n- Book the room (Sam)"));
        QVERIFY(press(QStringLiteral("Extract tasks")));
        QVERIFY(statusShows(QStringLiteral("The task list is written from your text. Nothing was sent.")));
        // The notes say "Sam books the room", so this wording can come only from the model's
        // answer.
        QVERIFY(m_session.probe().waitForText(kProduct, QStringLiteral("Book the room (Sam)")));
        m_session.shoot(QStringLiteral("task-extractor"));
    }

    // Presentations → an outline from pasted text → Save PowerPoint through the save dialog;
    // the deck has a title slide and one slide per section.
    void presentationOutlineRenderedToPowerPoint()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(press(QStringLiteral("Back")));
        QVERIFY(m_session.clickButton(QStringLiteral("Presentations")));
        QVERIFY(typeInto(QStringLiteral("Selected or pasted text"),
                         QStringLiteral("Sales rose 12 percent, travel costs fell, and we will hire two people."),
                         Typing::replacing));
        // The title is not part of kOutline; finding it on the first slide later shows that this
        // field reached the deck.
        QVERIFY(typeInto(QStringLiteral("Deck title (optional)"), QStringLiteral("Q3 Review")));
        m_session.llm().answerText(kOutline);
        QVERIFY(press(QStringLiteral("Create outline")));
        QVERIFY(statusShows(QStringLiteral("Outline ready. Edit it, pick a theme, then save a .pptx file.")));
        QVERIFY2(m_session.probe().waitFor(kProduct, QStringLiteral("text"),
                                           QStringLiteral("Outline (3 content slides)"), 5000),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("presentation-studio"));

        const QString path = m_session.filePath(QStringLiteral("q3-review.pptx"));
        QVERIFY(press(QStringLiteral("Save PowerPoint")));
        QVERIFY(m_session.answerFileDialog(QStringLiteral("Save as"), path));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        QVERIFY(statusShows(QStringLiteral("Saved ") + path));

        const QStringList slides = slideTexts(path);
        // Also guards the indexes below, as a mismatch ends the test here.
        QCOMPARE(slides.size(), 4);
        QVERIFY2(slides[0].contains(QStringLiteral("Q3 Review")), qPrintable(slides.join(u'\n')));
        QVERIFY2(slides[1].contains(QStringLiteral("Results")) && slides[1].contains(QStringLiteral("Sales up 12%")),
                 qPrintable(slides.join(u'\n')));
        QVERIFY2(slides[2].contains(QStringLiteral("Costs")), qPrintable(slides.join(u'\n')));
        QVERIFY2(slides[3].contains(QStringLiteral("Next steps")), qPrintable(slides.join(u'\n')));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it for the program to link.
QTEST_MAIN(OfficeEndToEndTests)
#include "office_end_to_end_tests.moc"
