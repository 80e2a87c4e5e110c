// The office panels on screen, driven by their controls' object names like a person would,
// against the real backend service with a stand-in language model: the documents workspace
// (create and read), the document studio from brief to a Word file, the reader from upload to
// answer, and the spreadsheet from CSV import to a PDF report. The files written are checked
// with independent readers (python3-docx, pdftotext).

#include "support/reference_backend.h"

#include "file_readers.h"
#include "office_rig.h"
#include "support/run_task.h"

using namespace quillory;
using namespace quillory::testing;

namespace {

const QString kDraft = QStringLiteral("Title: Kick-off meeting\nDear team,\n\nWe meet on Friday at 10 in room 4.");

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The text of the visible item with this name, "" while there is none (for waits).
QString shownText(const ScreenFixture &f, const QString &name)
{
    return textOf(f.find(name));
}

// Answers the open dialog with a file made here, clicks the upload button `button` and waits
// until the button shows the uploaded name.
void importThroughDialog(OfficeRig &rig, const QString &button, const QString &name, const QByteArray &bytes)
{
    rig.files->openAnswers.push_back(rig.makeFile(name, bytes));
    rig.f.click(rig.f.require(button));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(rig.f.require(button)), name, 10000);
}

// Picks `text` from the drop-down and waits until its list has closed, so that the next click
// reaches the panel rather than the list's overlay.
void choose(ScreenFixture &f, const QString &name, const QString &text)
{
    QQuickItem *box = f.require(name);
    f.choose(box, text);
    QObject *popup = box ? qvariant_cast<QObject *>(box->property("popup")) : nullptr;
    QTRY_VERIFY(popup && !popup->property("visible").toBool());
}

} // namespace

class OfficeScreensTests : public QObject {
    Q_OBJECT

    ReferenceBackend m_backend;

    QString baseUrl() const { return m_backend.baseUrl(); }

private slots:
    void initTestCase() { QVERIFY(m_backend.start()); }

    // The menu's tools open the panels with their inputs: Ask Document preselects "Ask a
    // question" with its field, the data tool "explain" the formula mode.
    void toolsOpenThePanelsWithTheirInputs()
    {
        OfficeRig rig(QSize(500, 700), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("FloatingAssistant")));
        QVERIFY(QTest::qWaitFor([&rig] { return rig.f.shell().state().layout.has_value(); }, 5000));

        rig.f.shell().openContextTool(QStringLiteral("ask_document"));
        QTRY_VERIFY(rig.f.find(QStringLiteral("documents-workspace")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("reader-question")));
        QCOMPARE(rig.f.require(QStringLiteral("reader-run"))->property("label").toString(),
                 QStringLiteral("Answer question"));

        rig.f.shell().openContextTool(QStringLiteral("explain"));
        QTRY_VERIFY(rig.f.find(QStringLiteral("sheet-calculation")));
        QCOMPARE(rig.f.require(QStringLiteral("sheet-run"))->property("label").toString(),
                 QStringLiteral("Explain formula"));
    }

    // The two tabs: each with its own header and hint; switching back starts afresh.
    void workspaceSwitchesBetweenCreateAndRead()
    {
        OfficeRig rig(QSize(420, 760), baseUrl());
        QVERIFY(
            rig.f.load(QStringLiteral("DocumentWorkspace"), {{QStringLiteral("initialTab"), QStringLiteral("draft")}}));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("overlay-title"))), QStringLiteral("Create"));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("overlay-subtitle"))),
                 QStringLiteral("Write a new Word or PDF from your instructions."));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("documents-hint"))),
                 QStringLiteral("Create: start a new document. You type the brief; then export Word or PDF."));
        rig.f.type(rig.f.require(QStringLiteral("studio-instruction")), QStringLiteral("A memo"));
        QVERIFY(!rig.f.find(QStringLiteral("reader-file")));

        rig.f.click(rig.f.require(QStringLiteral("documents-tab-read")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("reader-file")));
        QVERIFY(!rig.f.find(QStringLiteral("studio-instruction")));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("overlay-title"))), QStringLiteral("Read file"));
        QCOMPARE(
            textOf(rig.f.require(QStringLiteral("documents-hint"))),
            QStringLiteral("Read file: upload a file you already have. Then summarise, ask, extract, or compare."));
        // Inside the workspace the reader shows no header of its own.
        int titles = 0;
        for (QQuickItem *title : rig.f.root->findChildren<QQuickItem *>(QStringLiteral("overlay-title")))
            titles += title->isVisible() ? 1 : 0;
        QCOMPARE(titles, 1);
        QCOMPARE(rig.f.require(QStringLiteral("reader-run"))->property("label").toString(),
                 QStringLiteral("Summarise"));

        rig.f.click(rig.f.require(QStringLiteral("documents-tab-draft")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("studio-instruction")));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("studio-instruction"))), QString());
    }

    // Brief → draft → edit → Word: the saved file holds the edited text.
    void studioDraftsEditsAndSavesWord()
    {
        m_backend.llm.answerText(kDraft);
        OfficeRig rig(QSize(420, 900), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("DocumentWorkspace")));
        choose(rig.f, QStringLiteral("studio-type"), QStringLiteral("Memo"));
        rig.f.type(rig.f.require(QStringLiteral("studio-instruction")),
                   QStringLiteral("Invite the team to the kick-off"));
        rig.f.click(rig.f.require(QStringLiteral("studio-draft")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rig.f.require(QStringLiteral("studio-title"))),
                                  QStringLiteral("Kick-off meeting"), 15000);
        QCOMPARE(textOf(rig.f.require(QStringLiteral("studio-preview"))),
                 QStringLiteral("Dear team,\n\nWe meet on Friday at 10 in room 4."));

        QQuickItem *preview = rig.f.require(QStringLiteral("studio-preview"));
        preview->setProperty("cursorPosition", textOf(preview).size());
        rig.f.type(preview, QStringLiteral(" Bring your laptop."));
        rig.f.click(rig.f.require(QStringLiteral("studio-save")));
        const QString path = QDir(rig.folder.path()).filePath(QStringLiteral("Kick-off meeting.docx"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(rig.f, QStringLiteral("studio-status")), QStringLiteral("Saved ") + QDir::toNativeSeparators(path),
                                  15000);
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("DOCX"));

        const QString text = wordText(path);
        QVERIFY2(text.contains(QStringLiteral("We meet on Friday at 10 in room 4. Bring your laptop.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Kick-off meeting")), qPrintable(text));
    }

    // Opened from the Ask Document tool: "Ask a question" is chosen and asks for the
    // question; the answer comes back from the uploaded file.
    void readerAnswersAQuestionFromTheFile()
    {
        m_backend.llm.answerText(QStringLiteral("The contract ends on 30 June."));
        OfficeRig rig(QSize(420, 900), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("DocumentWorkspace"),
                           {{QStringLiteral("initialTab"), QStringLiteral("read")},
                            {QStringLiteral("readerAction"), QStringLiteral("ask")}}));
        QQuickItem *current = rig.f.require(QStringLiteral("reader-tool-current"));
        QVERIFY(current);
        QCOMPARE(current->property("caption").toString(), QStringLiteral("Answer from the file text"));
        QVERIFY(rig.f.find(QStringLiteral("reader-question")));
        QVERIFY(!rig.f.find(QStringLiteral("reader-other-file")));

        importThroughDialog(rig, QStringLiteral("reader-file"), QStringLiteral("contract.txt"),
                            "The contract runs from 1 January to 30 June.\n");
        QCOMPARE(textOf(rig.f.require(QStringLiteral("reader-status"))),
                 QStringLiteral("Imported contract.txt. The file is kept only as a temporary copy."));

        rig.f.type(rig.f.require(QStringLiteral("reader-question")), QStringLiteral("When does it end?"));
        rig.f.click(rig.f.require(QStringLiteral("reader-run")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rig.f.require(QStringLiteral("reader-result"))),
                                  QStringLiteral("The contract ends on 30 June."), 15000);
        QCOMPARE(textOf(rig.f.require(QStringLiteral("reader-status"))), QStringLiteral("Read from the file."));
        const QString prompt = QJsonDocument(m_backend.llm.requests.last()).toJson();
        QVERIFY2(prompt.contains(QStringLiteral("When does it end?")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("30 June")), qPrintable(prompt));

        rig.f.click(rig.f.require(QStringLiteral("reader-copy")));
        QTRY_COMPARE(rig.f.selection->copies, QStringList{QStringLiteral("The contract ends on 30 June.")});
        QCOMPARE(textOf(rig.f.require(QStringLiteral("reader-status"))), QStringLiteral("Copied."));

        // Compare shows the second upload button; the first upload stays.
        rig.f.click(rig.f.require(QStringLiteral("reader-tool-current")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("reader-tool-compare")));
        rig.f.click(rig.f.require(QStringLiteral("reader-tool-compare")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("reader-other-file")));
        QVERIFY(!rig.f.find(QStringLiteral("reader-question")));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("reader-other-file"))),
                 QStringLiteral("Choose the other version"));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("reader-file"))), QStringLiteral("contract.txt"));
        QCOMPARE(rig.f.require(QStringLiteral("reader-run"))->property("label").toString(),
                 QStringLiteral("Compare versions"));
    }

    // A CSV made here → Inspect → the computed column summary → Save report as PDF, whose
    // text holds the findings.
    void spreadsheetInspectsAndSavesAReport()
    {
        OfficeRig rig(QSize(420, 900), baseUrl());
        QVERIFY(rig.f.load(QStringLiteral("SpreadsheetPanel"),
                           {{QStringLiteral("initialMode"), QStringLiteral("inspect")}}));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("overlay-title"))), QStringLiteral("Spreadsheet"));
        QCOMPARE(textOf(rig.f.require(QStringLiteral("sheet-status"))),
                 QStringLiteral("The uploaded workbook is not changed."));
        QVERIFY(!rig.f.find(QStringLiteral("sheet-calculation")));

        importThroughDialog(rig, QStringLiteral("sheet-file"), QStringLiteral("supplies.csv"),
                            "Item,Amount\nPaper,12\nInk,30\nDesk,250\nChair,45\n");
        rig.f.click(rig.f.require(QStringLiteral("sheet-run")));
        QTRY_VERIFY_WITH_TIMEOUT(textOf(rig.f.require(QStringLiteral("sheet-result")))
                                     .contains(QStringLiteral("Amount (column B): number, 4 filled, 0 blank")),
                                 15000);
        QCOMPARE(textOf(rig.f.require(QStringLiteral("sheet-status"))),
                 QStringLiteral("The numbers come from the sheet. The upload was not changed."));

        choose(rig.f, QStringLiteral("sheet-report-format"), QStringLiteral("PDF with chart"));
        rig.f.click(rig.f.require(QStringLiteral("sheet-action-save-report")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rig.f.require(QStringLiteral("sheet-status"))),
                                  QStringLiteral("Report saved. The uploaded file was not changed."), 20000);
        QCOMPARE(rig.files->saveOffers.size(), 1);
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("PDF"));
        const QString path = QDir(rig.folder.path()).filePath(rig.files->saveOffers.first().suggestedName);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Computed from the uploaded")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("337")), qPrintable(text)); // the total of Amount

        // The formula mode asks for the calculation; the picker names it.
        rig.f.click(rig.f.require(QStringLiteral("sheet-mode-current")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("sheet-mode-formula")));
        rig.f.click(rig.f.require(QStringLiteral("sheet-mode-formula")));
        QTRY_VERIFY(rig.f.find(QStringLiteral("sheet-calculation")));
        QCOMPARE(rig.f.require(QStringLiteral("sheet-run"))->property("label").toString(),
                 QStringLiteral("Explain formula"));
    }
};

QTEST_MAIN(OfficeScreensTests)
#include "office_screens_tests.moc"
