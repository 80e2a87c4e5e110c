// The task extractor's decisions: the source filled once from the selection, the extract and
// export requests it sends, the names and types it offers to save, the status texts, and that
// a closed panel writes nothing.

#include "features/task_extractor/screens/task_extractor_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

using namespace quillory;
using namespace quillory::testing;

namespace {

// Runs the task extractor's view model against a small scripted backend and checks what it sends,
// shows and saves. A TaskRig starts with a selection, which becomes the source text; extracting
// turns it into a list on screen, and saving asks for an export, downloads file f-9 and offers it
// in a dialog. The export carries the list on screen if there is one, so whether a test extracts
// before it saves changes the request. These bytes serve as the download for each kind, even where
// the suggested name ends in .docx.
const QByteArray csvBytes("Task,Owner,Due\nSend the report,Ana,Friday\n");

// The backend: the task list, and an export whose file name the test chooses.
struct TaskBackend {
    // Holds raw JSON that is pasted into the reply unquoted, so a string must bring its own
    // quotation marks. That lets a row send null as well as a name.
    QByteArray exportName = R"("Q3 tasks.csv")";

    ScriptedReply operator()(const RecordedRequest &request) const
    {
        // The raw string needs the delimiter j because the text contains a closing bracket
        // followed by a quotation mark, after "Friday", which would end a plain raw string early.
        if (request.target == QLatin1String("/api/v1/tasks/extract"))
            return jsonReply(R"j({"preview_text":"- Send the report (Ana, Friday)","source_preserved":true})j");
        if (request.target == QLatin1String("/api/v1/tasks/export"))
            return jsonReply(R"({"file_id":"f-9","filename":)" + exportName + "}");
        if (request.target == QLatin1String("/api/v1/files/f-9"))
            return ScriptedReply{200, csvBytes, "text/csv"};
        // A request to an unexpected path gets an error, which shows up as a wrong status in the
        // test instead of passing unnoticed.
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No such route."));
    }
};

struct TaskRig : OfficeRig {
    explicit TaskRig(const QString &text = QStringLiteral("Ana sends the report on Friday."))
    {
        // Calls the rig's own backend member rather than a copy, so a test can still change
        // exportName after the rig is built.
        f.backend.setHandler([this](const RecordedRequest &request) { return backend(request); });
        vm->setSelectedText(text);
        vm->setApp(f.app.get());
    }
    // Deletes the view model before the base class takes down the app and the dialogs. A test that
    // deletes it earlier must set the pointer to null.
    ~TaskRig() { delete vm; }

    TaskBackend backend;
    TaskExtractorViewModel *vm = new TaskExtractorViewModel;
};

} // namespace

class TaskExtractorTests : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheSelection()
    {
        TaskRig rig(QStringLiteral("Call Bo."));
        QCOMPARE(rig.vm->source(), QStringLiteral("Call Bo."));
        QCOMPARE(rig.vm->kind(), QStringLiteral("checklist"));
        QCOMPARE(rig.vm->status(), QStringLiteral("Tasks are written from the text. Nothing is sent."));
        // A later selection does not replace the source.
        rig.vm->setSelectedText(QStringLiteral("Something else"));
        QCOMPARE(rig.vm->source(), QStringLiteral("Call Bo."));
    }

    // Extract sends the trimmed source whatever the kind; the list fills the result.
    void extract()
    {
        TaskRig rig(QStringLiteral("  Ana sends the report on Friday.\n"));
        // The chosen kind must leave no trace in the extract body below; it matters only to the
        // export.
        rig.vm->chooseKind(QStringLiteral("register"));
        runTask(rig.vm->runExtract());
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/tasks/extract"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, QByteArray(R"({"text":"Ana sends the report on Friday."})"));
        QCOMPARE(rig.vm->resultText(), QStringLiteral("- Send the report (Ana, Friday)"));
        QCOMPARE(rig.vm->status(), QStringLiteral("The task list is written from your text. Nothing was sent."));
        QVERIFY(!rig.vm->isBusy());
    }

    // An empty source sends nothing, for both buttons.
    void emptySource()
    {
        // Braces are needed here: with round brackets the line would declare a function named rig
        // instead of creating an object.
        TaskRig rig{QString()};
        QCOMPARE(rig.vm->source(), QString());
        runTask(rig.vm->runExtract());
        QCOMPARE(rig.vm->status(), QStringLiteral("Select or paste the source text first."));
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("Select or paste the source text first."));
        QVERIFY(rig.f.backend.requests().isEmpty());
    }

    // Save list: the kind's request, the suggested name (the backend's, else tasks.<ext>) and
    // the type group of the kind's extension.
    void saveList_data()
    {
        QTest::addColumn<QString>("kind");
        // Raw JSON for TaskBackend::exportName, not the plain name. The rows cover an empty
        // string, a name and null, and the first and last of these both lead to the default name.
        QTest::addColumn<QByteArray>("exportName");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("typeLabel");
        QTest::newRow("register, no name") << "register" << QByteArray(R"("")") << "tasks.csv"
                                           << "CSV";
        QTest::newRow("register, named") << "register" << QByteArray(R"("Q3 tasks.csv")") << "Q3 tasks.csv"
                                         << "CSV";
        QTest::newRow("checklist") << "checklist" << QByteArray("null") << "tasks.docx"
                                   << "DOCX";
        // Slashes become hyphens and the leading dots go: "../../etc/reminder.txt" turns into
        // "..-..-etc-reminder.txt" and then "-..-etc-reminder.txt", a plain file name inside the
        // folder.
        QTest::newRow("reminder, unsafe name")
            << "reminder" << QByteArray(R"("../../etc/reminder.txt")") << "-..-etc-reminder.txt"
            << "TXT";
    }
    void saveList()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, exportName);
        QFETCH(QString, suggested);
        QFETCH(QString, typeLabel);
        TaskRig rig;
        rig.backend.exportName = exportName;
        rig.vm->chooseKind(kind);
        runTask(rig.vm->runSave());
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/tasks/export"));
        QCOMPARE(sent.size(), 1);
        // Compared byte for byte, with text before kind. There is no task_list key because nothing
        // has been extracted in this test.
        QCOMPARE(sent.first().body,
                 QByteArray(R"({"text":"Ana sends the report on Friday.","kind":")") + kind.toUtf8() + "\"}");
        QCOMPARE(rig.files->saveOffers.size(), 1);
        QCOMPARE(rig.files->saveOffers.first().suggestedName, suggested);
        QCOMPARE(rig.files->saveOffers.first().types.label, typeLabel);
        const QString path = QDir(rig.folder.path()).filePath(suggested);
        QCOMPARE(OfficeRig::readFile(path), csvBytes);
        // The status shows the path in the platform's own form, with backslashes on Windows, so
        // the expected text has to be converted the same way.
        QCOMPARE(rig.vm->status(), QStringLiteral("Saved ") + QDir::toNativeSeparators(path) + QStringLiteral(". No reminder was sent."));
        QVERIFY(!rig.vm->isBusy());
    }

    // The saved file is made from the list on screen, not from a second extraction.
    void savedListIsTheOneOnScreen()
    {
        TaskRig rig;
        runTask(rig.vm->runExtract());
        QCOMPARE(rig.vm->resultText(), QStringLiteral("- Send the report (Ana, Friday)"));
        runTask(rig.vm->runSave());
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/tasks/export"));
        QCOMPARE(sent.size(), 1);
        // Reads the one field from the parsed body, so this check does not depend on the other
        // keys or their order.
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value("task_list").toString(),
                 QStringLiteral("- Send the report (Ana, Friday)"));
    }

    void cancelledSave()
    {
        TaskRig rig;
        rig.files->cancelSaves = true;
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("Export was not saved."));
        // The rig puts no input file in the folder, so it must be completely empty after a
        // cancelled save.
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }

    void backendFailure()
    {
        TaskRig rig;
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(503, QStringLiteral("llm_unavailable"),
                              QStringLiteral("No language model is connected."));
        });
        runTask(rig.vm->runExtract());
        QCOMPARE(rig.vm->status(), QStringLiteral("No language model is connected."));
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("No language model is connected."));
        // The export fails before there is a file to offer, so the user must not be asked for a
        // place to save it.
        QVERIFY(rig.files->saveOffers.isEmpty());
        QVERIFY(!rig.vm->isBusy());
    }

    // A preview of the wrong type is not a backend error, and the panel stays usable.
    void unreadableAnswer()
    {
        TaskRig rig;
        // The answer is valid JSON with a number where text belongs, so there is no backend
        // message to show and the view model has to use its own.
        rig.f.backend.setHandler([](const RecordedRequest &) { return jsonReply(R"({"preview_text":42})"); });
        runTask(rig.vm->runExtract());
        QCOMPARE(rig.vm->status(), QStringLiteral("The backend's answer could not be read."));
        QVERIFY(!rig.vm->isBusy());
    }

    // Copy copies a list that is there and leaves the status alone.
    void copy()
    {
        TaskRig rig;
        runTask(rig.vm->copyResult());
        QVERIFY(rig.f.selection->copies.isEmpty());
        runTask(rig.vm->runExtract());
        const QString status = rig.vm->status();
        runTask(rig.vm->copyResult());
        // The list holds exactly one entry, which also shows that the first attempt, made with no
        // result, copied nothing.
        QCOMPARE(rig.f.selection->copies, QStringList{QStringLiteral("- Send the report (Ana, Friday)")});
        QCOMPARE(rig.vm->status(), status);
    }

    void closedPanelWritesNothing()
    {
        TaskRig rig;
        // The dialog stays unanswered, so the save is still waiting when the panel goes. That is
        // also why saveList() is used below instead of running runSave() to its end.
        rig.files->holdDialogs = true;
        rig.vm->saveList();
        QTRY_COMPARE(rig.files->saveOffers.size(), 1);
        delete rig.vm;
        // Without this the rig's destructor would delete the view model a second time.
        rig.vm = nullptr;
        settle();
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }
};

// As the class is declared in this .cpp file, its moc file has to be included after it for the
// program to link.
QTEST_MAIN(TaskExtractorTests)
#include "task_extractor_tests.moc"
