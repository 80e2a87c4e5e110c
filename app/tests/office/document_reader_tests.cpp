// The document reader's decisions: the initial tool, the two upload slots, the request of
// each reading tool, the result and status texts, copying, and failures that keep what was
// uploaded.

#include "features/document_studio/screens/document_reader_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

using namespace quillory;
using namespace quillory::testing;

namespace {

// Imports are numbered up-1, up-2, … and keep the uploaded name; every reading answers with
// the tool's name.
struct ReaderRig : OfficeRig {
    // The handler is installed before setApp, so requests the view model sends from then on meet a
    // scripted answer. It captures this, because the count of imports lives in the rig.
    ReaderRig()
    {
        f.backend.setHandler([this](const RecordedRequest &request) {
            if (request.target == QLatin1String("/api/v1/reader/import")) {
                // Counted before the id is built, so the first import is up-1. The count is shared
                // by both slots: ids follow the order of imports, not the slot.
                ++imports;
                const QJsonObject answer{{QStringLiteral("id"), QStringLiteral("up-%1").arg(imports)},
                                         {QStringLiteral("filename"), uploadedFile(request).filename}};
                return ScriptedReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact), 201);
            }
            // The last path segment names the tool: /api/v1/reader/ask gives "ask", so the preview
            // text becomes "Answer of ask". A test can then tell from the result which route was
            // called.
            const QString action = request.target.section(QLatin1Char('/'), -1);
            // The answer carries preview_text and no job_id, so a run ends with this one reply and
            // no polling. readingsRunAsJobs installs its own handler to get a job instead.
            const QJsonObject answer{{QStringLiteral("preview_text"), QStringLiteral("Answer of ") + action},
                                     {QStringLiteral("id"), QString()}};
            return ScriptedReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        vm->setApp(f.app.get());
    }
    // A destructor's body runs before the base class is torn down, so the view model goes while
    // the app it was given through f still exists.
    ~ReaderRig() { delete vm; }

    // Runs a whole import to its end: writes a file, queues it as the file dialog's answer and
    // waits for importInto. Unless a test cares about the content, the bytes are just "text".
    void import(DocumentReaderViewModel::Slot slot, const QString &name, const QByteArray &bytes = "text")
    {
        // The answer must be queued before importInto starts. With nothing queued the dialog
        // counts as cancelled, which cancelledDialogSendsNothing relies on.
        files->openAnswers.push_back(makeFile(name, bytes));
        runTask(vm->importInto(slot));
    }

    int imports = 0;
    // Created by the member initializer, so it already exists when the constructor's body calls
    // setApp. The rig owns it and deletes it in its destructor.
    DocumentReaderViewModel *vm = new DocumentReaderViewModel;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests that need a backend build their own ReaderRig, so ids start again at up-1 and
// no upload leaks from one test into the next.
class DocumentReaderTests : public QObject {
    Q_OBJECT

private slots:
    void initialAction_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("busyLabel");
        QTest::addColumn<bool>("question");
        QTest::newRow("ask (the Ask Document tool)") << "ask"
                                                     << "ask"
                                                     << "Answer question"
                                                     << "Reading for an answer" << true;
        QTest::newRow("summarise") << "summarise"
                                   << "summarise"
                                   << "Summarise"
                                   << "Summarising" << false;
        QTest::newRow("compare") << "compare"
                                 << "compare"
                                 << "Compare versions"
                                 << "Comparing versions" << false;
        // An id that is no reading tool falls back to summarise instead of being kept, so button
        // and busy label always belong to a real tool.
        QTest::newRow("unknown") << "translate"
                                 << "summarise"
                                 << "Summarise"
                                 << "Summarising" << false;
        QTest::newRow("empty") << ""
                               << "summarise"
                               << "Summarise"
                               << "Summarising" << false;
    }
    void initialAction()
    {
        QFETCH(QString, given);
        QFETCH(QString, action);
        QFETCH(QString, button);
        QFETCH(QString, busyLabel);
        QFETCH(bool, question);
        // No rig here: choosing the initial tool and its labels works before setApp and needs no
        // backend.
        DocumentReaderViewModel vm;
        vm.setInitialAction(given);
        QCOMPARE(vm.action(), action);
        QCOMPARE(vm.runLabel(), button);
        QCOMPARE(vm.runBusyLabel(), busyLabel);
        QCOMPARE(vm.asksQuestion(), question);
        // The expected value is derived from the action, so the compare row expects true and the
        // others false without a column of their own.
        QCOMPARE(vm.compares(), action == QLatin1String("compare"));
    }

    void readingToolsInOrder()
    {
        QStringList rows;
        // Each tool is flattened into one line, so a single comparison covers the order, the ids
        // and all four texts, and a failure shows the differing row.
        for (const AnalysisTool &tool : DocumentReaderViewModel::readingTools())
            rows << tool.option.id + u'|' + tool.option.label + u'|' + tool.option.description + u'|' + tool.buttonLabel
                    + u'|' + tool.busyLabel;
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(rows,
                 (QStringList{
                     "summarise|Summarise|A short read of the file|Summarise|Summarising",
                     "ask|Ask a question|Answer from the file text|Answer question|Reading for an answer",
                     "extract|Points, dates, obligations|Pull out what the file states|Extract points|"
                     "Extracting points",
                     "review|Missing and inconsistencies|What is unclear or missing|Review document|"
                     "Reviewing document",
                     "compare|Compare two versions|What was added or removed|Compare versions|"
                     "Comparing versions",
                 }));
    }

    // The body of each reading tool; without an upload nothing is sent.
    void runRequest_data()
    {
        // A row with an empty body is the case where no request may go out; runRequest branches on
        // that.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no upload") << "summarise" << 0 << ""
                                   << "" << QByteArray();
        QTest::newRow("summarise") << "summarise" << 1 << ""
                                   << "/api/v1/reader/summarise" << QByteArray(R"({"file_id":"up-1","as_job":true})");
        // A question is set here but must not reach the body: only ask sends one.
        QTest::newRow("extract") << "extract" << 1 << "ignored"
                                 << "/api/v1/reader/extract" << QByteArray(R"({"file_id":"up-1","as_job":true})");
        QTest::newRow("review") << "review" << 1 << ""
                                << "/api/v1/reader/review" << QByteArray(R"({"file_id":"up-1","as_job":true})");
        // Only the outer blanks and the newline are trimmed; the spaces between the words stay.
        QTest::newRow("ask with a trimmed question")
            << "ask" << 1 << "  When is it due? \n"
            << "/api/v1/reader/ask" << QByteArray(R"({"file_id":"up-1","question":"When is it due?","as_job":true})");
        QTest::newRow("ask with no question")
            << "ask" << 1 << ""
            << "/api/v1/reader/ask" << QByteArray(R"({"file_id":"up-1","question":"","as_job":true})");
        // One upload is enough for the run to go out; only a missing first file stops it before
        // the backend.
        QTest::newRow("compare without the other version")
            << "compare" << 1 << ""
            << "/api/v1/reader/compare" << QByteArray(R"({"left_id":"up-1","right_id":"","as_job":true})");
        QTest::newRow("compare") << "compare" << 2 << ""
                                 << "/api/v1/reader/compare" << QByteArray(R"({"left_id":"up-1","right_id":"up-2","as_job":true})");
    }
    void runRequest()
    {
        QFETCH(QString, action);
        QFETCH(int, uploads);
        QFETCH(QString, question);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        ReaderRig rig;
        // The two conditions build on each other: with uploads at 2 both run, left first, which
        // makes the left file up-1 and the right one up-2 as the compare row expects.
        if (uploads >= 1)
            rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("v1.txt"));
        if (uploads >= 2)
            rig.import(DocumentReaderViewModel::Slot::right, QStringLiteral("v2.txt"));
        rig.vm->chooseAction(action);
        rig.vm->setQuestion(question);
        // The imports above were recorded too. Without clearing them the count below would be 2 or
        // 3 instead of 1.
        rig.f.backend.clearRequests();
        runTask(rig.vm->runTool());
        if (body.isEmpty()) {
            QVERIFY(rig.f.backend.requests().isEmpty());
            QCOMPARE(rig.vm->status(), QStringLiteral("Import a document first."));
            return;
        }
        QCOMPARE(rig.f.backend.requests().size(), 1);
        QCOMPARE(rig.f.backend.requests().first().target, path);
        // The body is compared byte for byte, so the order of its members and the compact form are
        // part of what is checked.
        QCOMPARE(rig.f.backend.requests().first().body, body);
        QCOMPARE(rig.vm->resultText(), QStringLiteral("Answer of ") + action);
        QCOMPARE(rig.vm->status(), QStringLiteral("Read from the file."));
        QVERIFY(!rig.vm->isBusy());
    }

    // The first button fills the left slot, the second the right one; a new first file
    // replaces only the left; switching tools keeps both.
    void uploadSlots()
    {
        ReaderRig rig;
        QCOMPARE(rig.vm->leftFileLabel(), QStringLiteral("Choose DOCX, PDF, or TXT"));
        QCOMPARE(rig.vm->rightFileLabel(), QStringLiteral("Choose the other version"));
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("contract v1.txt"), "first");
        // openOffers records the file types the dialog was opened with, one entry for each time it
        // was opened.
        QCOMPARE(rig.files->openOffers.size(), 1);
        QCOMPARE(rig.files->openOffers.first().label, QStringLiteral("Documents"));
        QCOMPARE(rig.files->openOffers.first().extensions, (QStringList{"docx", "pdf", "txt"}));
        const UploadedFile sent = uploadedFile(rig.requestsTo(QStringLiteral("/api/v1/reader/import")).first());
        QCOMPARE(sent.filename, QStringLiteral("contract v1.txt"));
        QCOMPARE(sent.bytes, QByteArray("first"));
        QCOMPARE(rig.vm->leftFileLabel(), QStringLiteral("contract v1.txt"));
        QCOMPARE(rig.vm->status(),
                 QStringLiteral("Imported contract v1.txt. The file is kept only as a temporary copy."));

        // This is the second import and takes up-2; the next one replaces the left file and takes
        // up-3. The ids below therefore show which upload each slot holds.
        rig.import(DocumentReaderViewModel::Slot::right, QStringLiteral("contract v2.txt"));
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("contract v3.txt"));
        QCOMPARE(rig.vm->leftFileId(), QStringLiteral("up-3"));
        QCOMPARE(rig.vm->rightFileId(), QStringLiteral("up-2"));
        QCOMPARE(rig.vm->rightFileLabel(), QStringLiteral("contract v2.txt"));

        rig.vm->chooseAction(QStringLiteral("ask"));
        rig.vm->chooseAction(QStringLiteral("compare"));
        QCOMPARE(rig.vm->leftFileId(), QStringLiteral("up-3"));
        QCOMPARE(rig.vm->rightFileId(), QStringLiteral("up-2"));
    }

    // A failed import shows why and leaves no file in the slot it was for, so a run asks for
    // a file instead of answering from the one the user meant to replace; the other slot stays.
    void importFailures_data()
    {
        QTest::addColumn<bool>("missingFile");
        QTest::addColumn<QString>("status");
        QTest::newRow("backend refuses") << false << "Only docx, pdf, txt files can be imported here.";
        // Only the start of the message is given, as the test compares with startsWith.
        QTest::newRow("file cannot be read") << true << "Cannot read ";
    }
    void importFailures()
    {
        QFETCH(bool, missingFile);
        QFETCH(QString, status);
        ReaderRig rig;
        // Both slots are filled while the rig's own handler still answers, giving up-1 and up-2.
        // Only then does the refusing handler take over.
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("replaced.txt"));
        rig.import(DocumentReaderViewModel::Slot::right, QStringLiteral("kept.txt"));
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(415, QStringLiteral("unsupported_file"),
                              QStringLiteral("Only docx, pdf, txt files can be imported here."));
        });
        rig.f.backend.clearRequests();
        if (missingFile) {
            // The path is queued directly rather than through rig.import, which would create the
            // file. Nothing by this name exists in the folder, so reading it fails.
            rig.files->openAnswers.push_back(QDir(rig.folder.path()).filePath(QStringLiteral("gone.pdf")));
            runTask(rig.vm->importInto(DocumentReaderViewModel::Slot::left));
            // The file is read before anything is sent, so an unreadable one never reaches the
            // backend.
            QVERIFY(rig.f.backend.requests().isEmpty());
        } else {
            rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("slides.pptx"));
        }
        QVERIFY2(rig.vm->status().startsWith(status), qPrintable(rig.vm->status()));
        QCOMPARE(rig.vm->leftFileLabel(), QStringLiteral("Choose DOCX, PDF, or TXT"));
        // The earlier up-1 is gone as well, not just its label, so no later run can use it by
        // mistake.
        QCOMPARE(rig.vm->leftFileId(), QString());
        QCOMPARE(rig.vm->rightFileLabel(), QStringLiteral("kept.txt"));
        QCOMPARE(rig.vm->rightFileId(), QStringLiteral("up-2"));
        QVERIFY(!rig.vm->isBusy());
        // In the refused case the upload itself was recorded, and it would otherwise be taken for
        // a request of the run.
        rig.f.backend.clearRequests();
        runTask(rig.vm->runTool());
        QVERIFY(rig.f.backend.requests().isEmpty());
        QCOMPARE(rig.vm->status(), QStringLiteral("Import a document first."));
    }

    // A long reading runs as a job: the panel asks for its state, shows how far it got, and
    // takes the answer when it is done; the job's own failure is its message.
    void readingsRunAsJobs()
    {
        ReaderRig rig;
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("long.txt"));
        int polls = 0;
        QStringList statuses;
        // Progress texts are overwritten by the next status, so each one is collected as the view
        // model signals a change. Looking only after the run would show just the last.
        QObject::connect(rig.vm, &OfficeToolViewModel::toolChanged, rig.vm, [&] { statuses << rig.vm->status(); });
        // Installed after the import, so the only POST it sees is the start of the run; every
        // other request is a poll for the job's state.
        rig.f.backend.setHandler([&](const RecordedRequest &request) {
            if (request.method == "POST")
                return ScriptedReply::json(R"({"job_id":"job 1","status":"running","done":0,"total":3})", 202);
            ++polls;
            // Polls 1 and 2 report 1 and 2 of 3 parts done; the third falls through to the
            // finished answer, which carries the text.
            if (polls < 3)
                return ScriptedReply::json(
                    QStringLiteral(R"({"job_id":"job 1","status":"running","done":%1,"total":3})").arg(polls).toUtf8());
            return ScriptedReply::json(R"({"job_id":"job 1","status":"done","done":3,"total":3,"preview_text":"All of it"})");
        });
        rig.f.backend.clearRequests();
        runTask(rig.vm->runTool());
        QCOMPARE(rig.vm->resultText(), QStringLiteral("All of it"));
        QCOMPARE(rig.vm->status(), QStringLiteral("Read from the file."));
        QVERIFY2(statuses.contains(QStringLiteral("Reading: 1 of 3 parts done…")), qPrintable(statuses.join('|')));
        // The job id contains a space on purpose: it must be percent-encoded when it becomes part
        // of the path. The last request is the poll that brought the answer.
        QCOMPARE(rig.f.backend.requests().last().target, QStringLiteral("/api/v1/reader/jobs/job%201"));

        // The second job starts normally and fails on its first poll. The uploaded file is still
        // in its slot, so the tool can run again without another import.
        rig.f.backend.setHandler([](const RecordedRequest &request) {
            if (request.method == "POST")
                return ScriptedReply::json(R"({"job_id":"j2","status":"running","done":0,"total":2})", 202);
            return errorReply(503, QStringLiteral("llm_unavailable"), QStringLiteral("The model stopped answering."));
        });
        runTask(rig.vm->runTool());
        QCOMPARE(rig.vm->status(), QStringLiteral("The model stopped answering."));
        QVERIFY(!rig.vm->isBusy());
    }

    void cancelledDialogSendsNothing()
    {
        ReaderRig rig;
        // No file was queued, so the dialog opens once, gives nothing back, and the import ends
        // without a request or a status.
        runTask(rig.vm->importInto(DocumentReaderViewModel::Slot::left));
        QCOMPARE(rig.files->openOffers.size(), 1);
        QVERIFY(rig.f.backend.requests().isEmpty());
        QCOMPARE(rig.vm->status(), QString());
    }

    // An answer with a member of the wrong type is not a backend error, but the panel says
    // so and stays usable.
    void unreadableAnswer()
    {
        ReaderRig rig;
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("a.txt"));
        // The reply succeeds and is valid JSON, but preview_text is a number where the view model
        // expects text, so the failure arises while reading the answer.
        rig.f.backend.setHandler([](const RecordedRequest &) { return jsonReply(R"({"preview_text":42})"); });
        runTask(rig.vm->runTool());
        QCOMPARE(rig.vm->status(), QStringLiteral("The backend's answer could not be read."));
        QVERIFY(!rig.vm->isBusy());
    }

    void copy()
    {
        ReaderRig rig;
        // Nothing has run yet, so there is no result: copying only sets a status and leaves the
        // clipboard alone.
        runTask(rig.vm->copyResult());
        QCOMPARE(rig.vm->status(), QStringLiteral("Run a tool before copying."));
        QVERIFY(rig.f.selection->copies.isEmpty());
        rig.import(DocumentReaderViewModel::Slot::left, QStringLiteral("a.txt"));
        runTask(rig.vm->runTool());
        runTask(rig.vm->copyResult());
        // Exactly one entry: the early attempt added none, and the later one copied the result
        // text unchanged.
        QCOMPARE(rig.f.selection->copies, QStringList{QStringLiteral("Answer of summarise")});
        QCOMPARE(rig.vm->status(), QStringLiteral("Copied."));
    }
};

// Supplies main with an application object and runs the class. The moc include after it is needed
// because a class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(DocumentReaderTests)
#include "document_reader_tests.moc"
