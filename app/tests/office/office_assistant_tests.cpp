// The email and meeting assistant's decisions: the starting tool and the context it asks of a
// saved meeting, the text each run sends (the message a draft came from, not the draft), when
// a new selection replaces the box, the status texts, the saved meetings and their context,
// copying, and exporting a meeting result through the save dialog.

#include "features/office_assistant/screens/office_assistant_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace quillory;
using namespace quillory::testing;

namespace {

// The export's file route serves these bytes and the saved file is compared with them; nothing
// parses them as a PDF.
const QByteArray pdfBytes("%PDF-1.4 minutes");

// The assistant's backend: runs answer "Reply to <text>" with the missing items the test
// sets; two saved meetings, one of which has no text; exports produce a file.
struct AssistantBackend {
    // Read anew for each run, so a test can set it after the rig is built.
    QJsonArray missing;
    // The space in the second id is deliberate: it makes the id need percent-encoding when it
    // becomes part of a path.
    QByteArray meetingsAnswer = R"({"meetings":[{"id":"m1","title":"Budget review"},{"id":"m 2","title":"Empty"}]})";

    ScriptedReply operator()(const RecordedRequest &request) const
    {
        if (request.target == QLatin1String("/api/v1/assistants/run")) {
            // The reply repeats the text it was sent, so a draft or result shows which text the
            // panel chose. With "Hello" in the request, the preview is "Reply to Hello".
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QJsonObject answer{{QStringLiteral("preview_text"),
                                      QStringLiteral("Reply to ") + body.value(QStringLiteral("text")).toString()},
                                     {QStringLiteral("missing"), missing}};
            return jsonReply(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        // The query belongs to the target, so the list is answered only when user_id=local is
        // sent.
        if (request.target == QLatin1String("/api/v1/meetings?user_id=local"))
            return jsonReply(meetingsAnswer);
        // Only the start is compared, so each context type gets the same answer; meetingContext
        // checks the full targets itself.
        if (request.target.startsWith(QLatin1String("/api/v1/meetings/m1/context")))
            return jsonReply(R"({"text":"Alice: the budget is approved."})");
        // Matches the encoded form of the id "m 2". The text is only blanks, which the panel must
        // treat as no text.
        if (request.target.startsWith(QLatin1String("/api/v1/meetings/m%202/context")))
            return jsonReply(R"({"text":"  "})");
        // The slash in the file name is there to be replaced before the name reaches the save
        // dialog.
        if (request.target == QLatin1String("/api/v1/assistants/export"))
            return jsonReply(R"({"id":"doc-7","filename":"Minutes/Q3.pdf"})", 201);
        if (request.target == QLatin1String("/api/v1/documents/doc-7/file"))
            return ScriptedReply{200, pdfBytes, "application/pdf"};
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No such route."));
    }
};

// Builds one panel for a category, with an optional starting tool and selected text, against an
// AssistantBackend that tests can alter. As in the studio's rig, a test that deletes the view
// model early must set its pointer to null.
struct AssistantRig : OfficeRig {
    explicit AssistantRig(const QString &category, const QString &toolId = QString(), const QString &text = QString())
    {
        // The handler calls the rig's own backend member instead of a copy, so later changes to
        // missing or meetingsAnswer take effect. It holds this, so the rig must stay where it was
        // built.
        f.backend.setHandler([this](const RecordedRequest &request) { return backend(request); });
        // Category, tool and text are all in place before setApp, so the panel starts with its
        // full input.
        vm->setCategory(category);
        vm->setInitialTool(toolId);
        vm->setSelectedText(text);
        vm->setApp(f.app.get());
    }
    ~AssistantRig() { delete vm; }

    // The bodies of the runs sent so far.
    QList<QJsonObject> runs() const
    {
        // The bodies keep the order of the requests, which lets tests speak of the first, second
        // and last run.
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : requestsTo(QStringLiteral("/api/v1/assistants/run")))
            bodies << QJsonDocument::fromJson(request.body).object();
        return bodies;
    }

    // A new selection captured by the shell.
    void select(const QString &text)
    {
        // Setting the text only changes what is selected; the capture on the next line is what
        // brings it to the panel. Tests of the panel's own capture call selectText alone for that
        // reason.
        f.selection->selectText(text);
        runTask(f.transform().captureFromForeground());
    }

    // Changed in place by tests, for example to set the missing items before a run.
    AssistantBackend backend;
    OfficeAssistantViewModel *vm = new OfficeAssistantViewModel;
};

} // namespace

// Each test builds its panel through AssistantRig, runs a task to its end and compares the box,
// the status and the requests sent. Email and Meetings share one view model but differ in their
// rules: Email puts the draft into the box, while Meetings keeps the notes there and the result
// apart. Many tests therefore cover both, either as table rows or with a second rig.
class OfficeAssistantTests : public QObject {
    Q_OBJECT

private slots:
    // The router's tool starts the panel when it belongs to the category; the context asked
    // of a saved meeting follows the tool.
    void startingTool_data()
    {
        // One row checks the choice of tool together with all that follows from it: both labels
        // and the context type.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("runLabel");
        QTest::addColumn<QString>("contextType");
        // An empty tool id starts the category's default, here email_draft.
        QTest::newRow("email default") << "email"
                                       << ""
                                       << "email_draft"
                                       << "New email from notes"
                                       << "Write draft"
                                       << "combined_context";
        QTest::newRow("email reply") << "email"
                                     << "email_reply"
                                     << "email_reply"
                                     << "Reply to this message"
                                     << "Write reply"
                                     << "combined_context";
        QTest::newRow("meeting decisions") << "meetings"
                                           << "meeting_decisions"
                                           << "meeting_decisions"
                                           << "Decisions and actions"
                                           << "List decisions"
                                           << "full_transcript";
        // email_reply exists but not in Meetings, so the panel falls back to meeting_notes,
        // together with that tool's labels and context.
        QTest::newRow("email tool in meetings") << "meetings"
                                                << "email_reply"
                                                << "meeting_notes"
                                                << "Minutes"
                                                << "Write minutes"
                                                << "combined_context";
        QTest::newRow("meeting follow-up") << "meetings"
                                           << "meeting_followup"
                                           << "meeting_followup"
                                           << "Follow-up draft"
                                           << "Draft follow-up"
                                           << "actions";
    }
    void startingTool()
    {
        QFETCH(QString, category);
        QFETCH(QString, toolId);
        QFETCH(QString, tool);
        QFETCH(QString, label);
        QFETCH(QString, runLabel);
        QFETCH(QString, contextType);
        AssistantRig rig(category, toolId);
        QCOMPARE(rig.vm->tool(), tool);
        QCOMPARE(rig.vm->toolLabel(), label);
        QCOMPARE(rig.vm->runLabel(), runLabel);
        QCOMPARE(rig.vm->contextType(), contextType);
        // Both categories list six tools, whichever one is the starting tool.
        QCOMPARE(rig.vm->tools()->count(), 6);
    }

    // Choosing a tool inside the picker changes the context type only for meeting tools that
    // name one, and keeps the boxes.
    void choosingAToolKeepsTheBoxes()
    {
        AssistantRig rig(QStringLiteral("meetings"), QString(), QStringLiteral("Notes"));
        // The context type goes from the starting combined_context to agenda, and the busy label
        // changes with it.
        rig.vm->chooseTool(QStringLiteral("meeting_agenda"));
        QCOMPARE(rig.vm->contextType(), QStringLiteral("agenda"));
        QCOMPARE(rig.vm->runBusyLabel(), QStringLiteral("Drafting agenda"));
        // A tool of the other category is ignored: the agenda tool chosen before stays.
        rig.vm->chooseTool(QStringLiteral("email_tone"));
        QCOMPARE(rig.vm->tool(), QStringLiteral("meeting_agenda"));
        QCOMPARE(rig.vm->source(), QStringLiteral("Notes"));
    }

    // Email: a second tool works on the message the draft came from while the draft is
    // unchanged, and on the edited text once the user changed it. Every run sends the style
    // and the trimmed notes.
    void emailRunsSendTheMessageNotTheDraft()
    {
        // The outer spaces are part of the test: the request and the draft must both come from the
        // trimmed message.
        AssistantRig rig(QStringLiteral("email"), QString(), QStringLiteral("  Can we meet on Friday?  "));
        rig.vm->setNotes(QStringLiteral("  Agree to Friday. "));
        runTask(rig.vm->runTool());
        // The draft has now replaced the message in the box, so the panel has to remember the
        // message for the next run.
        QCOMPARE(rig.vm->source(), QStringLiteral("Reply to Can we meet on Friday?"));
        QVERIFY(rig.vm->showingDraft());
        QCOMPARE(rig.vm->sourceLabel(), QStringLiteral("Draft"));

        rig.vm->chooseTool(QStringLiteral("email_tone"));
        rig.vm->chooseStyle(1);
        // The box still holds the untouched draft, so this run must send "Can we meet on Friday?"
        // again. Sending the box would have asked for a reply to the reply.
        runTask(rig.vm->runTool());
        // Changing the draft makes it the user's own text. The third run therefore sends "Reply to
        // Can we meet on Friday? Thanks." and not the remembered message.
        rig.vm->setSource(rig.vm->source() + QStringLiteral(" Thanks."));
        runTask(rig.vm->runTool());

        const QList<QJsonObject> runs = rig.runs();
        QCOMPARE(runs.size(), 3);
        // The first run is compared byte for byte, which also fixes the order of the keys. Its
        // style is "formal", since none was chosen yet.
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/assistants/run")).first().body,
                 QByteArray(R"({"tool":"email_draft","text":"Can we meet on Friday?","style":"formal",)"
                            R"("notes":"Agree to Friday."})"));
        QCOMPARE(runs[1].value(QStringLiteral("tool")).toString(), QStringLiteral("email_tone"));
        // Index 1 is "concise"; the style chosen between the runs applies from the next one.
        QCOMPARE(runs[1].value(QStringLiteral("style")).toString(), QStringLiteral("concise"));
        QCOMPARE(runs[1].value(QStringLiteral("text")).toString(), QStringLiteral("Can we meet on Friday?"));
        QCOMPARE(runs[2].value(QStringLiteral("text")).toString(),
                 QStringLiteral("Reply to Can we meet on Friday? Thanks."));
    }

    // The status after a run: Email appends the missing items after one space, Meetings shows
    // only them; an empty box sends nothing.
    void runStatus_data()
    {
        // The last column tells whether a request is expected; rows with an empty box expect only
        // a status.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("sent");
        QTest::newRow("email") << "email"
                               << "Hello" << QStringList()
                               << QString::fromUtf8(OfficeAssistantViewModel::draftReadyStatus) << true;
        // The items are joined by single spaces and added after the normal text, so the user still
        // reads that the draft is ready.
        QTest::newRow("email with missing")
            << "email"
            << "Hello" << QStringList{"Missing: date.", "Missing: place."}
            << QString::fromUtf8(OfficeAssistantViewModel::draftReadyStatus) + " Missing: date. Missing: place."
            << true;
        QTest::newRow("meetings") << "meetings"
                                  << "Notes" << QStringList() << "Nothing was sent or added to a calendar." << true;
        // Here the items take the place of the usual sentence instead of following it.
        QTest::newRow("meetings with missing")
            << "meetings"
            << "Notes" << QStringList{"Missing: owner.", "Missing: date."} << "Missing: owner. Missing: date." << true;
        // Spaces and a line break count as an empty box, just as the empty text in the next row
        // does.
        QTest::newRow("email empty") << "email"
                                     << " \n " << QStringList()
                                     << "The box is empty. Select the email, or type it here." << false;
        QTest::newRow("meetings empty") << "meetings"
                                        << "" << QStringList() << "Type the meeting notes, or choose a saved meeting."
                                        << false;
    }
    void runStatus()
    {
        QFETCH(QString, category);
        QFETCH(QString, text);
        QFETCH(QStringList, missing);
        QFETCH(QString, status);
        QFETCH(bool, sent);
        AssistantRig rig(category, QString(), text);
        // Set after the rig is built and before the run, which is when the backend reads it.
        rig.backend.missing = QJsonArray::fromStringList(missing);
        runTask(rig.vm->runTool());
        QCOMPARE(rig.vm->status(), status);
        QCOMPARE(rig.runs().size(), sent ? 1 : 0);
        QVERIFY(!rig.vm->isBusy());
        // The texts of the sent rows have no outer blanks, so the reply can be compared with the
        // text as given.
        if (sent)
            QCOMPARE(rig.vm->resultText(), QStringLiteral("Reply to ") + text);
    }

    void backendFailureIsTheStatus()
    {
        AssistantRig rig(QStringLiteral("email"), QString(), QStringLiteral("Hello"));
        // Takes the place of the assistant's routes, so the run cannot succeed by any path.
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(503, QStringLiteral("llm_unavailable"),
                              QStringLiteral("No language model is connected."));
        });
        runTask(rig.vm->runTool());
        QCOMPARE(rig.vm->status(), QStringLiteral("No language model is connected."));
        QVERIFY(!rig.vm->isBusy());
        // A failed run must not cost the user the message: the box keeps its text and is not
        // marked as a draft.
        QCOMPARE(rig.vm->source(), QStringLiteral("Hello"));
        QVERIFY(!rig.vm->showingDraft());
    }

    // A new selection replaces the box in Email even over the user's typing; in Meetings only
    // while the box is empty or still holds the text the panel put there. Blank never.
    void newSelection_data()
    {
        // The box starts with "First" in each row. An empty typed value means that the user did
        // not touch it.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("box");
        QTest::newRow("email over typing") << "email"
                                           << "My own text"
                                           << "New message"
                                           << "New message";
        // The same steps as the Email row above with the opposite outcome: typed notes are kept in
        // Meetings.
        QTest::newRow("meetings keeps typing") << "meetings"
                                               << "My own notes"
                                               << "Captured notes"
                                               << "My own notes";
        // The box still holds "First", which the panel put there itself, so replacing it loses
        // nothing typed.
        QTest::newRow("meetings untouched box") << "meetings"
                                                << ""
                                                << "Captured notes"
                                                << "Captured notes";
        // The three spaces are selected and captured, yet "First" stays.
        QTest::newRow("blank selection") << "email"
                                         << ""
                                         << "   "
                                         << "First";
    }
    void newSelection()
    {
        QFETCH(QString, category);
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(QString, box);
        AssistantRig rig(category, QString(), QStringLiteral("First"));
        // Calling setSource with an empty text would clear the box, and the untouched-box row
        // would then test an empty box instead.
        if (!typed.isEmpty())
            rig.vm->setSource(typed);
        rig.select(selected);
        QCOMPARE(rig.vm->source(), box);
    }

    // A new selection after a draft is a new message: the draft mark goes.
    void newSelectionEndsTheDraft()
    {
        AssistantRig rig(QStringLiteral("email"), QString(), QStringLiteral("Hello"));
        runTask(rig.vm->runTool());
        QVERIFY(rig.vm->showingDraft());
        // The box held the draft "Reply to Hello" at this moment; the capture replaces it and ends
        // the draft.
        rig.select(QStringLiteral("Another message"));
        QVERIFY(!rig.vm->showingDraft());
        runTask(rig.vm->runTool());
        // Had the panel kept the old message, this run would have sent "Hello" again.
        QCOMPARE(rig.runs().last().value(QStringLiteral("text")).toString(), QStringLiteral("Another message"));
    }

    // Copy: in Email only a draft, in Meetings the result.
    void copy()
    {
        AssistantRig rig(QStringLiteral("email"), QString(), QStringLiteral("Text in the box"));
        // The box has text, but it is the message received and not a draft, so the copy is
        // refused.
        runTask(rig.vm->runCopy());
        QCOMPARE(rig.vm->status(), QStringLiteral("Run a tool before copying."));
        QVERIFY(rig.f.selection->copies.isEmpty());
        runTask(rig.vm->runTool());
        runTask(rig.vm->runCopy());
        // Exactly one copy: the refused attempt before the run left nothing behind.
        QCOMPARE(rig.f.selection->copies, QStringList{QStringLiteral("Reply to Text in the box")});
        QCOMPARE(rig.vm->status(), QStringLiteral("Draft copied. Paste it into your mail app and send it there."));

        // A second rig has its own selection and its own list of copies, so the Email copy above
        // cannot show up here.
        AssistantRig meetings(QStringLiteral("meetings"), QString(), QStringLiteral("Notes"));
        runTask(meetings.vm->runCopy());
        QCOMPARE(meetings.vm->status(), QStringLiteral("Run a tool before copying."));
        runTask(meetings.vm->runTool());
        runTask(meetings.vm->runCopy());
        QCOMPARE(meetings.f.selection->copies, QStringList{QStringLiteral("Reply to Notes")});
        QCOMPARE(meetings.vm->status(), QStringLiteral("Copied. Nothing was sent."));
    }

    // Try again: the fresh selection is taken and run; without any text it says so.
    void tryAgain()
    {
        AssistantRig rig(QStringLiteral("email"));
        // The text is selected but not captured, so the box is still empty when Try again starts
        // and has to be filled by it.
        rig.f.selection->selectText(QStringLiteral("Please send the report."));
        runTask(rig.vm->runTryAgain());
        QCOMPARE(rig.runs().size(), 1);
        QCOMPARE(rig.runs().first().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Please send the report."));
        QCOMPARE(rig.vm->status(), QString::fromUtf8(OfficeAssistantViewModel::draftReadyStatus));

        // Neither a selection nor text in the box: the run must stop with a hint, send nothing and
        // leave the panel ready.
        AssistantRig empty(QStringLiteral("email"));
        runTask(empty.vm->runTryAgain());
        QCOMPARE(empty.vm->status(),
                 QStringLiteral("Nothing is selected. Type or paste the email, or select it and tap Retry."));
        QVERIFY(empty.runs().isEmpty());
        QVERIFY(!empty.vm->isBusy());
    }

    // Capture selection (Meetings) takes the selection with force, or says nothing was there.
    void captureSelection()
    {
        AssistantRig rig(QStringLiteral("meetings"));
        // Typed text is put in first to show both sides of a capture: an empty one keeps it, a
        // successful one replaces it.
        rig.vm->setSource(QStringLiteral("typed"));
        runTask(rig.vm->runCapture());
        QCOMPARE(rig.vm->status(), QStringLiteral("Nothing was selected. Highlight text, then capture again."));
        QCOMPARE(rig.vm->source(), QStringLiteral("typed"));
        rig.f.selection->selectText(QStringLiteral("Captured notes"));
        runTask(rig.vm->runCapture());
        // An ordinary new selection would have left "typed" alone in Meetings; asking for the
        // capture overrides that.
        QCOMPARE(rig.vm->source(), QStringLiteral("Captured notes"));
        QCOMPARE(rig.vm->status(), QStringLiteral("Notes captured. Choose what to write, then continue."));
        // Capturing only fills the box; the user still chooses the tool and starts the run.
        QVERIFY(rig.runs().isEmpty());
    }

    // The saved meetings come as a list or inside "meetings"; anything else, or a failure,
    // leaves none.
    void savedMeetings_data()
    {
        // The labels are the full list shown, with "None" ahead of the meetings. An empty answer
        // marks the row in which the backend fails.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("labels");
        // The second meeting has an id but no title, so it is listed as "Untitled meeting" rather
        // than dropped.
        QTest::newRow("object") << QByteArray(R"({"meetings":[{"id":"m1","title":"Budget"},{"id":"m2"}]})")
                                << QStringList{"None", "Budget", "Untitled meeting"};
        // A bare list is accepted too. The number 7 is not an object and is passed over without
        // losing the meeting before it.
        QTest::newRow("list") << QByteArray(R"([{"id":"m1","title":"Budget"},7])") << QStringList{"None", "Budget"};
        QTest::newRow("other") << QByteArray(R"({"items":[{"id":"m1"}]})") << QStringList{"None"};
        QTest::newRow("failure") << QByteArray() << QStringList{"None"};
    }
    void savedMeetings()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, labels);
        AssistantRig rig(QStringLiteral("meetings"));
        // The failure row swaps the whole handler for a 500; the other rows keep the routes and
        // change only the list.
        if (answer.isEmpty())
            rig.f.backend.setHandler([](const RecordedRequest &) {
                return errorReply(500, QStringLiteral("internal"), QStringLiteral("Broken."));
            });
        else
            rig.backend.meetingsAnswer = answer;
        runTask(rig.vm->loadMeetings());
        QStringList shown;
        for (const QVariantMap &record : rig.vm->meetings()->records())
            shown << record.value(QStringLiteral("label")).toString();
        QCOMPARE(shown, labels);
        // "None" is not a meeting: a list with that single entry counts as having none.
        QCOMPARE(rig.vm->hasMeetings(), labels.size() > 1);
        // Loading is quiet: even the failing backend leaves the status empty, so the panel can be
        // used without saved meetings.
        QCOMPARE(rig.vm->status(), QString());
    }

    // A saved meeting's context is asked with the tool's context type (the id percent-encoded)
    // and fills the notes; a blank one leaves them.
    void meetingContext()
    {
        AssistantRig rig(QStringLiteral("meetings"), QStringLiteral("meeting_actions"), QStringLiteral("My notes"));
        runTask(rig.vm->loadMeetings());
        // Index 0 is "None", so 2 is the meeting with the id "m 2". The call only starts the
        // request, which is why the checks wait for the status.
        rig.vm->chooseMeeting(2);
        QTRY_COMPARE(rig.vm->status(), QStringLiteral("That saved meeting has no text for this tool yet."));
        QCOMPARE(rig.vm->source(), QStringLiteral("My notes"));
        // The type is full_transcript because the panel was started with meeting_actions, and the
        // space in the id arrives as %20.
        QCOMPARE(
            rig.requestsTo(QStringLiteral("/api/v1/meetings/m%202/context?context_type=full_transcript&user_id=local"))
                .size(),
            1);
        // The meeting stays chosen although it had no text for the notes.
        QCOMPARE(rig.vm->meetingIndex(), 2);

        rig.vm->chooseMeeting(1);
        QTRY_COMPARE(rig.vm->status(), QStringLiteral("Recording loaded into notes."));
        // Text from a meeting replaces the notes that were in the box, here "My notes".
        QCOMPARE(rig.vm->source(), QStringLiteral("Alice: the budget is approved."));
        // Another tool asks again with its own context.
        rig.vm->chooseTool(QStringLiteral("meeting_agenda"));
        // The meeting chosen before is asked again without another choice, now with
        // context_type=agenda.
        QTRY_COMPARE(
            rig.requestsTo(QStringLiteral("/api/v1/meetings/m1/context?context_type=agenda&user_id=local")).size(), 1);
        // The wait above ends when the request is seen; this one lets its answer be handled before
        // the rig is taken down.
        QTRY_VERIFY(!rig.vm->isBusy());
    }

    // Export: the result goes to the backend with the tool, notes and format; the file is
    // offered under the backend's name made safe, typed by the format; cancelling is silent.
    void exportMeetingResult()
    {
        AssistantRig rig(QStringLiteral("meetings"), QStringLiteral("meeting_notes"), QStringLiteral(" Notes "));
        // Notes alone are not enough: before a run there is no result, so the export stops without
        // a request.
        runTask(rig.vm->runExport(QStringLiteral("pdf")));
        QCOMPARE(rig.vm->status(), QStringLiteral("Write the minutes first, then export."));
        QVERIFY(rig.requestsTo(QStringLiteral("/api/v1/assistants/export")).isEmpty());

        runTask(rig.vm->runTool());
        runTask(rig.vm->runExport(QStringLiteral("pdf")));
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/assistants/export"));
        QCOMPARE(sent.size(), 1);
        // The notes go out trimmed as text and the result as content. The two differ because the
        // box in Meetings keeps the notes after a run.
        QCOMPARE(sent.first().body,
                 QByteArray(R"({"tool":"meeting_notes","text":"Notes","format":"pdf","content":"Reply to Notes"})"));
        QCOMPARE(rig.files->saveOffers.size(), 1);
        // The backend's "Minutes/Q3.pdf" becomes "Minutes-Q3.pdf": the slash is replaced, and the
        // extension already there is not added again.
        QCOMPARE(rig.files->saveOffers.first().suggestedName, QStringLiteral("Minutes-Q3.pdf"));
        QCOMPARE(rig.files->saveOffers.first().types.label, QStringLiteral("PDF"));
        QCOMPARE(rig.files->saveOffers.first().types.extensions, QStringList{QStringLiteral("pdf")});
        const QString path = QDir(rig.folder.path()).filePath(QStringLiteral("Minutes-Q3.pdf"));
        QCOMPARE(OfficeRig::readFile(path), pdfBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
        // The format is remembered after the export.
        QCOMPARE(rig.vm->exportFormat(), QStringLiteral("pdf"));

        // The result is still there, so this export needs no new run. Its cancelled dialog must
        // leave the status empty, without the "Saved" text of the export before.
        rig.files->cancelSaves = true;
        runTask(rig.vm->runExport(QStringLiteral("csv")));
        QCOMPARE(rig.vm->status(), QString());
        QVERIFY(!rig.vm->isBusy());
    }

    // Closing the panel while the request runs: nothing is shown or written afterwards.
    void closedPanelWritesNothing()
    {
        AssistantRig rig(QStringLiteral("meetings"), QString(), QStringLiteral("Notes"));
        // An export needs a result, so the run has to be finished before the dialog can be
        // reached.
        runTask(rig.vm->runTool());
        rig.files->holdDialogs = true;
        // Starts the export without waiting for its end, which would not come while the dialog is
        // held open.
        rig.vm->exportAs(QStringLiteral("docx"));
        QTRY_COMPARE(rig.files->saveOffers.size(), 1);
        delete rig.vm;
        // Without the null, the rig's destructor would delete the view model a second time.
        rig.vm = nullptr;
        // Gives work left over from the closed panel a chance to run before the folder is checked.
        settle();
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(OfficeAssistantTests)
#include "office_assistant_tests.moc"
