/*
 * Runs the email and meeting assistant panel: it holds one text box, sends its text to the
 * assistant service for the chosen tool, and shows, copies or exports what comes back. The button
 * methods check whether the panel is attached, and mostly whether it is busy, and then spawn a
 * coroutine that does the work. Text enters the box by typing, from a selection, from a saved
 * meeting or as a generated draft; m_lastAdopted, m_draftInput and m_draftText record where it
 * came from, so that a rerun or a new selection treats it rightly. An Email result goes back into
 * the box, while a Meetings result leaves the box alone. Coroutines hold a QPointer to the panel
 * and test it after a wait before they touch members again.
 */
#include "office_assistant_view_model.h"

#include "core/api/http_text.h"
#include "core/api/json_fields.h"
#include "features/meeting_notetaker/meeting_models.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_records.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace quillory {

namespace {

// The label becomes the picker's row and the toolbar title, runLabel the button text and busyLabel
// the text shown during a run; the last field stays empty for these tools.
AnalysisTool assistantTool(const char *id, const char *label, const char *detail, const char *icon,
                           const char *runLabel, const char *busyLabel)
{
    return {{QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(detail), QString::fromUtf8(icon)},
            QString::fromUtf8(runLabel),
            QString::fromUtf8(busyLabel),
            QString()};
}

// The order matters: chooseStyle and styleIndex treat a row number of the styles model as a
// position in this list, so both must be filled from the same one.
const QList<ChoiceOption> &styleList()
{
    static const QList<ChoiceOption> styles{{QStringLiteral("diplomatic"), QStringLiteral("Diplomatic")},
                                            {QStringLiteral("concise"), QStringLiteral("Concise")},
                                            {QStringLiteral("formal"), QStringLiteral("Formal")}};
    return styles;
}

// runExport accepts just the ids listed here, and it also uses the id as the extension of its
// fallback file name, so an id has to be a valid extension.
const QList<ChoiceOption> &formatList()
{
    static const QList<ChoiceOption> formats{{QStringLiteral("docx"), QStringLiteral("Word")},
                                             {QStringLiteral("pdf"), QStringLiteral("PDF")},
                                             {QStringLiteral("csv"), QStringLiteral("CSV")}};
    return formats;
}

// The saved meetings of an answer: a list of meeting objects, or an object whose "meetings"
// member is one; anything else holds none.
QList<MeetingSummary> meetingsIn(const std::optional<QJsonValue> &answer)
{
    // Stays a JSON null when neither branch below applies, so an absent answer and one of another
    // type take the same path.
    QJsonValue list;
    if (answer && answer->isArray())
        list = *answer;
    else if (answer && answer->isObject())
        list = answer->toObject().value(QStringLiteral("meetings"));
    QList<MeetingSummary> meetings;
    for (const QJsonObject &entry : json::objectList(list))
        meetings.append(MeetingSummary::fromJson(entry));
    return meetings;
}

} // namespace

OfficeAssistantViewModel::OfficeAssistantViewModel(QObject *parent)
    : OfficeToolViewModel(parent),
      m_tools(new RecordListModel({"id", "label", "description", "icon"}, "id", this)),
      m_styles(new RecordListModel({"id", "label"}, "id", this)),
      m_exportFormats(new RecordListModel({"id", "label"}, "id", this)),
      m_meetings(new RecordListModel({"id", "label"}, "id", this))
{
    m_styles->setRecords(choiceRecords(styleList()));
    m_exportFormats->setRecords(choiceRecords(formatList()));
    // Row 0 is "None" with an empty id from the start, so the meeting picker has a valid row
    // before loadMeetings answers and also if that request fails.
    m_meetings->setRecords({{{QStringLiteral("id"), QString()}, {QStringLiteral("label"), QStringLiteral("None")}}});
    _applyStartingTool();
}

// The ids are keys shared with explanationFor and are sent to the service as they stand. A tool
// added here without an entry there shows the general explanation.
const QList<AnalysisTool> &OfficeAssistantViewModel::emailTools()
{
    static const QList<AnalysisTool> tools{
        assistantTool("email_draft", "New email from notes", "A new email from your notes", "edit", "Write draft",
                      "Writing draft"),
        assistantTool("email_reply", "Reply to this message", "Your reply, covering each point", "reply", "Write reply",
                      "Writing reply"),
        assistantTool("email_summarize", "Shorten this thread", "A shorter version of the thread", "short_text",
                      "Summarise", "Summarising"),
        assistantTool("email_extract", "List questions and requests", "Questions and requests in the text", "tasks",
                      "Find items", "Finding items"),
        assistantTool("email_reminder", "Polite reminder", "A polite nudge from your notes", "notifications",
                      "Write reminder", "Writing reminder"),
        assistantTool("email_tone", "Change the tone", "Diplomatic, concise, or formal", "tune", "Change tone",
                      "Adjusting tone"),
    };
    return tools;
}

// A tool added here also needs an entry in contextTypeFor; without one, choosing it keeps the
// context type of the tool chosen before.
const QList<AnalysisTool> &OfficeAssistantViewModel::meetingTools()
{
    static const QList<AnalysisTool> tools{
        assistantTool("meeting_notes", "Minutes", "Discussion, decisions, and actions", "document", "Write minutes",
                      "Writing minutes"),
        assistantTool("meeting_agenda", "Agenda", "Topics to cover", "event_note", "Draft agenda", "Drafting agenda"),
        assistantTool("meeting_decisions", "Decisions and actions", "What was agreed", "list", "List decisions",
                      "Listing decisions"),
        assistantTool("meeting_actions", "Action register", "Who does what, and by when", "task_alt", "Build register",
                      "Building register"),
        assistantTool("meeting_followup", "Follow-up draft", "A note you can send afterwards", "forward_to_inbox",
                      "Draft follow-up", "Drafting follow-up"),
        assistantTool("meeting_briefing", "Briefing", "A short brief before the meeting", "article", "Write briefing",
                      "Writing briefing"),
    };
    return tools;
}

QString OfficeAssistantViewModel::contextTypeFor(const QString &toolId)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("meeting_agenda"), QStringLiteral("agenda")},
        {QStringLiteral("meeting_notes"), QStringLiteral("combined_context")},
        {QStringLiteral("meeting_decisions"), QStringLiteral("full_transcript")},
        {QStringLiteral("meeting_actions"), QStringLiteral("full_transcript")},
        {QStringLiteral("meeting_followup"), QStringLiteral("actions")},
        {QStringLiteral("meeting_briefing"), QStringLiteral("combined_context")}};
    return types.value(toolId);
}

// The meeting tools have no entry, so they get the general sentence, as does an unknown id.
QString OfficeAssistantViewModel::explanationFor(const QString &toolId)
{
    static const QHash<QString, QString> explanations{
        {QStringLiteral("email_draft"), QStringLiteral("Turns the selected notes into a new email.")},
        {QStringLiteral("email_reply"),
         QStringLiteral("Writes your reply to the sender and answers each point. Use the notes box to say what you "
                        "agree to or want to ask.")},
        {QStringLiteral("email_summarize"), QStringLiteral("Shortens the selected thread.")},
        {QStringLiteral("email_extract"), QStringLiteral("Lists questions and requests that are in the text.")},
        {QStringLiteral("email_reminder"), QStringLiteral("Writes a reminder from the notes you selected.")},
        {QStringLiteral("email_tone"), QStringLiteral("Rewrites the text as diplomatic, concise, or formal.")}};
    return explanations.value(toolId, QStringLiteral("Uses the text in the box below."));
}

const QList<AnalysisTool> &OfficeAssistantViewModel::_categoryTools() const
{
    return isEmail() ? emailTools() : meetingTools();
}

// Anything but "meetings" counts as "email", and the value is normalised before the comparison, so
// an unknown name while in Email changes nothing. A real change also drops the tool the user
// picked and goes back to the starting tool of the new category.
void OfficeAssistantViewModel::setCategory(const QString &category)
{
    const QString value = category == QLatin1String("meetings") ? category : QStringLiteral("email");
    if (value == m_category)
        return;
    m_category = value;
    _applyStartingTool();
}

// The id is kept even when the current category lacks it, so category and initial tool can be set
// in either order. With "meeting_agenda" set first, the panel starts on "email_draft"; once the
// category becomes "meetings", _applyStartingTool finds the id and selects it with the context
// type "agenda".
void OfficeAssistantViewModel::setInitialTool(const QString &toolId)
{
    if (toolId == m_initialTool)
        return;
    m_initialTool = toolId;
    _applyStartingTool();
}

void OfficeAssistantViewModel::setSelectedText(const QString &text)
{
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    // Marks the text as the panel's own, so a later unforced selection may replace it until the
    // user edits the box.
    m_lastAdopted = text;
    _setSourceText(text);
    emit assistantChanged();
}

// Both setters and the constructor end here, which keeps m_tool within the current category's
// list. The context type follows the tool in Meetings; email tools have none, so the last one
// stays.
void OfficeAssistantViewModel::_applyStartingTool()
{
    m_tools->setRecords(pickerRecords(_categoryTools()));
    const QString start = findTool(_categoryTools(), m_initialTool)
        ? m_initialTool
        : (isEmail() ? QStringLiteral("email_draft") : QStringLiteral("meeting_notes"));
    m_tool = start;
    const QString type = contextTypeFor(start);
    if (!type.isEmpty())
        m_contextType = type;
    emit assistantChanged();
}

QString OfficeAssistantViewModel::toolLabel() const
{
    // The fallback covers the moment in a category change when the tools model is already refilled
    // but m_tool still names a tool of the old category.
    const AnalysisTool *tool = findTool(_categoryTools(), m_tool);
    return tool ? tool->option.label : QStringLiteral("Result");
}

QString OfficeAssistantViewModel::runLabel() const
{
    if (const AnalysisTool *tool = findTool(_categoryTools(), m_tool))
        return tool->buttonLabel;
    return isEmail() ? QStringLiteral("Write draft") : QStringLiteral("Create notes");
}

QString OfficeAssistantViewModel::runBusyLabel() const
{
    if (const AnalysisTool *tool = findTool(_categoryTools(), m_tool))
        return tool->busyLabel;
    return isEmail() ? QStringLiteral("Writing draft") : QStringLiteral("Working on it");
}

QString OfficeAssistantViewModel::explanation() const
{
    return explanationFor(m_tool);
}

int OfficeAssistantViewModel::styleIndex() const
{
    return choiceIndex(styleList(), m_style);
}

QString OfficeAssistantViewModel::sourceLabel() const
{
    return m_showingDraft ? QStringLiteral("Draft") : QStringLiteral("Email");
}

int OfficeAssistantViewModel::meetingIndex() const
{
    if (m_selectedMeeting.isEmpty())
        return 0;
    const auto &records = m_meetings->records();
    // Starts at 1 because row 0 is "None". With the rows None, a, b and "b" selected the result is
    // 2; an id that is no longer in the list gives 0.
    for (int i = 1; i < records.size(); ++i) {
        if (records[i].value(QStringLiteral("id")).toString() == m_selectedMeeting)
            return i;
    }
    return 0;
}

// Used for typing, so it does not emit sourceReplaced and the cursor stays where it is. It leaves
// the draft state alone: a draft edited by hand still counts as a draft for the label and for
// copying.
void OfficeAssistantViewModel::setSource(const QString &text)
{
    if (text == m_source)
        return;
    m_source = text;
    emit fieldsChanged();
}

void OfficeAssistantViewModel::_setSourceText(const QString &text)
{
    // Checked here as well as in setSource, since setSource returns silently on equal text and
    // sourceReplaced would then move the cursor for nothing.
    if (text == m_source)
        return;
    setSource(text);
    emit sourceReplaced();
}

void OfficeAssistantViewModel::setNotes(const QString &text)
{
    if (text == m_notes)
        return;
    m_notes = text;
    emit fieldsChanged();
}

QString OfficeAssistantViewModel::emailInput() const
{
    // Keeps a rerun from working on its own output. If "Can we meet?" gave the draft "Yes,
    // gladly.", running again sends "Can we meet?"; once the user changes the draft to "Yes, on
    // Friday.", the comparison fails and the edited text is sent.
    if (m_showingDraft && m_source == m_draftText && !m_draftInput.trimmed().isEmpty())
        return m_draftInput.trimmed();
    return m_source.trimmed();
}

// A blank text is never taken. Without `force` the text is taken only while the box is empty
// or still holds what the panel last put there, so the user's own typing stays.
bool OfficeAssistantViewModel::adoptSelection(const QString &text, bool force)
{
    if (text.trimmed().isEmpty())
        return false;
    // If the panel put "A" in the box, both strings are "A" and a new selection "B" is taken. If
    // the user has made it "A!", they differ and "B" is refused unless forced.
    if (!force && !m_source.isEmpty() && m_source != m_lastAdopted)
        return false;
    m_lastAdopted = text;
    // The new text becomes the message to work from and the old draft is forgotten, so emailInput
    // cannot fall back to the message behind that draft.
    m_draftInput = text;
    m_draftText.clear();
    const bool wasShowingDraft = m_showingDraft;
    m_showingDraft = false;
    _setSourceText(text);
    // Needed even when the box text did not change, because the label goes from "Draft" back to
    // "Email". It is emitted last, when the box already holds the new text.
    if (wasShowingDraft)
        emit assistantChanged();
    return true;
}

void OfficeAssistantViewModel::onSelectionChanged(const QString &text)
{
    adoptSelection(text, isEmail());
}

void OfficeAssistantViewModel::start()
{
    // Email fetches nothing, so the category has to be set before this call.
    if (attached() && !isEmail())
        spawn(loadMeetings(), "saved meetings");
}

void OfficeAssistantViewModel::_setTool(const QString &id)
{
    m_tool = id;
    const QString type = contextTypeFor(id);
    if (!type.isEmpty())
        m_contextType = type;
    emit assistantChanged();
}

void OfficeAssistantViewModel::chooseTool(const QString &id)
{
    if (isBusy() || !findTool(_categoryTools(), id))
        return;
    // Must come before the reload, because loadMeetingContext builds its request from
    // m_contextType. Going from "meeting_notes" to "meeting_agenda" asks for "agenda" instead of
    // "combined_context", and the text that arrives replaces the box.
    _setTool(id);
    if (!isEmail() && !m_selectedMeeting.isEmpty() && attached())
        spawn(loadMeetingContext(), "meeting context");
}

void OfficeAssistantViewModel::chooseStyle(int index)
{
    if (!isBusy() && pickChoice(styleList(), index, m_style))
        emit assistantChanged();
}

void OfficeAssistantViewModel::chooseMeeting(int index)
{
    if (isBusy() || index < 0 || index >= m_meetings->count())
        return;
    // Row 0 yields an empty id, which clears the choice; no request follows and the box keeps its
    // text.
    m_selectedMeeting = m_meetings->get(index).value(QStringLiteral("id")).toString();
    emit assistantChanged();
    if (!m_selectedMeeting.isEmpty() && attached())
        spawn(loadMeetingContext(), "meeting context");
}

void OfficeAssistantViewModel::run()
{
    if (attached() && !isBusy())
        spawn(runTool(), "assistant run");
}

void OfficeAssistantViewModel::tryAgain()
{
    if (attached() && !isBusy() && isEmail())
        spawn(runTryAgain(), "assistant retry");
}

void OfficeAssistantViewModel::captureSelection()
{
    if (attached() && !isBusy() && !isEmail())
        spawn(runCapture(), "meeting notes capture");
}

void OfficeAssistantViewModel::record()
{
    if (attached() && !isBusy() && !isEmail())
        shell().openMeetingNotetaker();
}

void OfficeAssistantViewModel::copy()
{
    // Does not ask isBusy, so the text already there can be copied while a run is under way.
    if (attached())
        spawn(runCopy(), "assistant copy");
}

void OfficeAssistantViewModel::exportAs(const QString &format)
{
    if (attached() && !isBusy() && !isEmail())
        spawn(runExport(format), "assistant export");
}

QCoro::Task<> OfficeAssistantViewModel::loadMeetings()
{
    // Becomes null if the panel is destroyed while the coroutine is suspended, so it is tested
    // before members are used again.
    QPointer self(this);
    try {
        auto request = api().meetingsApi(QStringLiteral("/api/v1/meetings?user_id=local"));
        const std::optional<QJsonValue> answer = co_await std::move(request);
        if (!self)
            co_return;
        // "None" has to stay first: meetingIndex skips row 0, and hasMeetings takes a count above
        // 1 to mean that there are real meetings.
        QList<QVariantMap> records{
            {{QStringLiteral("id"), QString()}, {QStringLiteral("label"), QStringLiteral("None")}}};
        for (const MeetingSummary &meeting : meetingsIn(answer))
            records.append({{QStringLiteral("id"), meeting.id}, {QStringLiteral("label"), meeting.title}});
        m_meetings->setRecords(records);
        emit assistantChanged();
    } catch (...) {
        // Without the list the panel works on typed or captured notes only.
    }
}

QCoro::Task<> OfficeAssistantViewModel::loadMeetingContext()
{
    if (m_selectedMeeting.isEmpty())
        co_return;
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::clear);
    try {
        // For the meeting "m1" and the agenda tool this gives
        // /api/v1/meetings/m1/context?context_type=agenda&user_id=local. Id and type are both
        // encoded, so special characters cannot break the path or the query.
        const QString path = QStringLiteral("/api/v1/meetings/") + http::pathSegment(m_selectedMeeting)
            + QStringLiteral("/context?context_type=") + http::pathSegment(m_contextType)
            + QStringLiteral("&user_id=local");
        auto request = api().meetingsApi(path);
        const std::optional<QJsonValue> answer = co_await std::move(request);
        if (!self)
            co_return;
        const QJsonValue text =
            answer && answer->isObject() ? answer->toObject().value(QStringLiteral("text")) : QJsonValue();
        const QString context = json::text(text);
        // A meeting without text for this tool leaves the box as it was and just sets the status.
        if (context.trimmed().isEmpty()) {
            setStatus(QString::fromUtf8(emptyMeetingStatus));
            co_return;
        }
        _setSourceText(context);
        setStatus(QString::fromUtf8(meetingLoadedStatus));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> OfficeAssistantViewModel::runTool()
{
    // Taken before the first wait, so edits made to the box during the run do not change what was
    // sent or what is remembered as the draft's origin.
    const QString input = isEmail() ? emailInput() : m_source.trimmed();
    if (input.isEmpty()) {
        setStatus(QString::fromUtf8(isEmail() ? emptyEmailStatus : emptyNotesStatus));
        co_return;
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::clear);
    try {
        auto request = api().runAssistant(m_tool, input, m_style, m_notes.trimmed());
        const AssistantResult result = co_await std::move(request);
        if (!self)
            co_return;
        setResultText(result.previewText);
        const QString missing = result.missing.join(QLatin1Char(' '));
        if (isEmail()) {
            // On a rerun of an unchanged draft, input is the original message again, so repeated
            // runs keep starting from that message.
            m_draftInput = input;
            // Stored exactly as it goes into the box, untrimmed, because emailInput recognises an
            // unedited draft by comparing the two strings. The draft fields are set before
            // _setSourceText so that slots run by its signals see the new state.
            m_draftText = result.previewText;
            m_lastAdopted = result.previewText;
            m_showingDraft = true;
            _setSourceText(result.previewText);
            emit assistantChanged();
            setStatus(QString::fromUtf8(draftReadyStatus) + (missing.isEmpty() ? QString() : u' ' + missing));
        } else {
            // In Meetings the missing items replace the ready text, while in Email they follow it.
            // The items "No date." and "No place." read "No date. No place."
            setStatus(missing.isEmpty() ? QString::fromUtf8(notesReadyStatus) : missing);
        }
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> OfficeAssistantViewModel::_captureAfresh()
{
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    setStatus(QString::fromUtf8(readingStatus));
    auto capturing = transform().captureFromForeground(false);
    co_await std::move(capturing);
    if (!self)
        co_return std::nullopt;
    // The text is read from the panel's selection once the capture has finished, not from the
    // awaited call. An empty string means nothing was found, which callers must tell apart from
    // nullopt.
    const QString text = selectionText();
    co_return text;
}

QCoro::Task<> OfficeAssistantViewModel::runTryAgain()
{
    auto capturing = _captureAfresh();
    const std::optional<QString> text = co_await std::move(capturing);
    // nullopt means the panel is gone, so this check stands in for a QPointer here and no member
    // may be used after it.
    if (!text)
        co_return;
    // The return value can be ignored: a blank capture changes nothing, and runTool then repeats
    // the earlier message, through m_draftInput if the box still shows its unchanged draft.
    adoptSelection(*text, true);
    if (m_source.trimmed().isEmpty() && m_draftInput.trimmed().isEmpty()) {
        setStatus(QString::fromUtf8(nothingSelectedStatus));
        co_return;
    }
    co_await runTool();
}

QCoro::Task<> OfficeAssistantViewModel::runCapture()
{
    auto capturing = _captureAfresh();
    const std::optional<QString> text = co_await std::move(capturing);
    if (!text)
        co_return;
    if (!text->trimmed().isEmpty()) {
        // Forced, so captured text replaces typed notes too. A blank capture leaves the box as it
        // is, and no tool is run in either case.
        adoptSelection(*text, true);
        setStatus(QString::fromUtf8(capturedStatus));
    } else {
        setStatus(QString::fromUtf8(nothingCapturedStatus));
    }
}

QCoro::Task<> OfficeAssistantViewModel::runCopy()
{
    // In Email there is something to copy just while a draft is showing, and it is the box's
    // current text, so the user's edits are included. Adopting a new message ends that state. In
    // Meetings the result text is copied and the box is ignored.
    const QString text = isEmail() ? (m_showingDraft ? m_source.trimmed() : QString()) : resultText().trimmed();
    if (text.isEmpty()) {
        setStatus(QString::fromUtf8(nothingToCopyStatus));
        co_return;
    }
    co_await copyWithStatus(text, QString::fromUtf8(isEmail() ? draftCopiedStatus : notesCopiedStatus));
}

// The format is taken by value because the coroutine outlives the call in exportAs, whose
// reference may be gone after the first wait.
QCoro::Task<> OfficeAssistantViewModel::runExport(QString format)
{
    const auto &formats = formatList();
    // An unknown format ends here without a status and before m_format is changed.
    if (std::none_of(formats.begin(), formats.end(), [&](const ChoiceOption &choice) { return choice.id == format; }))
        co_return;
    m_format = format;
    const QString content = resultText().trimmed();
    if (content.isEmpty()) {
        setStatus(QString::fromUtf8(nothingToExportStatus));
        co_return;
    }
    QPointer self(this);
    try {
        // Declared outside the inner block so that they outlive its BusyScope: the panel is busy
        // for the export and the download, but no longer while saveAs runs.
        QByteArray bytes;
        DocumentFileInfo file;
        {
            BusyScope busy(this, BusyScope::Status::clear);
            auto exporting = api().exportAssistant(m_tool, m_source.trimmed(), format, content);
            const QJsonObject answer = co_await std::move(exporting);
            if (!self)
                co_return;
            // The export answers with a description of the file, not its content; the id in it is
            // what the second request downloads by.
            file = DocumentFileInfo::fromJson(answer);
            auto download = api().downloadDocument(file.id);
            bytes = co_await std::move(download);
            if (!self)
                co_return;
        }
        // The second argument is the name to fall back on, "meeting.csv" for the format "csv".
        const QString name = local_files::safeFileName(file.filename, QStringLiteral("meeting.") + format);
        auto saving = saveAs(bytes, name, format);
        const std::optional<QString> path = co_await std::move(saving);
        // Without a path nothing was saved to report, so the status stays as it is.
        if (self && path)
            setStatus(QStringLiteral("Saved ") + QDir::toNativeSeparators(*path));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

} // namespace quillory
