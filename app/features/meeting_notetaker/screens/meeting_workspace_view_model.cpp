/*
 * Prepares a meeting recorder's state for display and turns what the user does into calls on that
 * recorder. The recorder owns the meeting, transcript, notes and outputs; each change it signals
 * makes _syncLists rebuild the list models, after which recorderChanged is emitted, while most
 * getters compute their answer from the state on each call. The setup form, typed edits, the
 * delete waiting for its undo and the last export live here. Actions with a wait run as spawned
 * coroutines and need an attached view model. Editable fields are tied to their data by string
 * keys that the key getters and _syncLists build and _saverFor matches again on saving.
 */
#include "features/meeting_notetaker/screens/meeting_workspace_view_model.h"

#include "core/spawn.h"

#include "core/api/json_fields.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meeting_recorder.h"
#include "features/meeting_notetaker/meetings_log.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_requests.h"
#include "shell/floating_shell_controller.h"

#include <QFileInfo>

namespace quillory {

namespace {

// Both names are compared with the tab in the recorder's state, so they are values and not just
// captions.
const QString transcriptTab = QStringLiteral("Transcript");
const QString notesTab = QStringLiteral("AI Notes");

// Pads to at least two digits: 5 becomes "05", while 125 stays "125" because rightJustified does
// not cut by default.
QString padded(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Keeps the order of the listing, which matters because the first row becomes the default device.
QList<QVariantMap> deviceRecords(const QList<AudioDevice> &devices, const QString &kind)
{
    QList<QVariantMap> records;
    for (const AudioDevice &device : devices) {
        if (device.kind == kind)
            records.append({{QStringLiteral("id"), device.id}, {QStringLiteral("label"), device.name}});
    }
    return records;
}

// The shown choice of a device picker: the chosen device when it is listed, else the first.
int shownIndex(const RecordListModel *devices, const QString &chosen)
{
    // A chosen id that is no longer listed falls through to row 0.
    for (int row = 0; row < devices->count(); ++row) {
        if (devices->records()[row].value(QStringLiteral("id")).toString() == chosen)
            return row;
    }
    // An empty list also gives 0, so a caller that reads the row must check the count first.
    return 0;
}

// Gives text such as "Mic · Headset" only when there is exactly one device, and an empty string
// for none or several.
QString oneDeviceSummary(const RecordListModel *devices, const QString &label)
{
    if (devices->count() != 1)
        return {};
    return label + QStringLiteral(" · ") + devices->records().first().value(QStringLiteral("label")).toString();
}

} // namespace

// Each tab has a value that identifies it in the state, the label shown for it, and the generator
// that writes its content. Transcript and AI Notes have no generator, and exportKind relies on
// that empty entry.
const QList<MeetingWorkspaceViewModel::Tab> &MeetingWorkspaceViewModel::tabList()
{
    static const QList<Tab> tabs{
        {transcriptTab, QStringLiteral("Transcript"), {}},
        {notesTab, QStringLiteral("Notes"), {}},
        {QStringLiteral("Minutes"), QStringLiteral("Minutes"), QStringLiteral("meeting_notes")},
        {QStringLiteral("Decisions & Actions"), QStringLiteral("Decisions"), QStringLiteral("meeting_decisions")},
        {QStringLiteral("Action Register"), QStringLiteral("Actions"), QStringLiteral("meeting_actions")},
        {QStringLiteral("Agenda"), QStringLiteral("Agenda"), QStringLiteral("meeting_agenda")},
        {QStringLiteral("Follow-up Draft"), QStringLiteral("Follow-up"), QStringLiteral("meeting_followup")},
        {QStringLiteral("Meeting Briefing"), QStringLiteral("Briefing"), QStringLiteral("meeting_briefing")},
    };
    return tabs;
}

const QList<MeetingWorkspaceViewModel::Generator> &MeetingWorkspaceViewModel::generatorList()
{
    // The third entry is the tab that runGenerate opens afterwards. It has to equal a tab value
    // above, such as "Decisions & Actions", and not the shorter label "Decisions".
    static const QList<Generator> generators{
        {QStringLiteral("Agenda"), QStringLiteral("meeting_agenda"), QStringLiteral("Agenda")},
        {QStringLiteral("Minutes"), QStringLiteral("meeting_notes"), QStringLiteral("Minutes")},
        {QStringLiteral("Decisions"), QStringLiteral("meeting_decisions"), QStringLiteral("Decisions & Actions")},
        {QStringLiteral("Actions"), QStringLiteral("meeting_actions"), QStringLiteral("Action Register")},
        {QStringLiteral("Follow-up"), QStringLiteral("meeting_followup"), QStringLiteral("Follow-up Draft")},
        {QStringLiteral("Briefing"), QStringLiteral("meeting_briefing"), QStringLiteral("Meeting Briefing")},
    };
    return generators;
}

// All models are children of this object, so Qt deletes them with it. Tabs, generators and export
// formats are filled once here; the meeting lists are filled by _syncLists and the device lists by
// runLoadDevices.
MeetingWorkspaceViewModel::MeetingWorkspaceViewModel(QObject *parent)
    : OfficeToolViewModel(parent),
      m_liveLines(new RecordListModel({"id", "heading", "text"}, "id", this)),
      m_savedMeetings(new RecordListModel({"id", "title", "detail"}, "id", this)),
      m_tabs(new RecordListModel({"value", "label"}, "value", this)),
      m_transcript(new RecordListModel({"id", "stamp", "speaker", "text", "speakerKey", "textKey"}, "id", this)),
      m_generators(new RecordListModel({"id", "label", "tab"}, "id", this)),
      m_inputDevices(new RecordListModel({"id", "label"}, "id", this)),
      m_outputDevices(new RecordListModel({"id", "label"}, "id", this)),
      m_exportFormats(new RecordListModel({"id", "label"}, "id", this))
{
    QList<QVariantMap> tabs;
    for (const Tab &t : tabList())
        tabs.append({{QStringLiteral("value"), t.value}, {QStringLiteral("label"), t.label}});
    m_tabs->setRecords(tabs);
    QList<QVariantMap> generators;
    for (const Generator &g : generatorList())
        generators.append(
            {{QStringLiteral("id"), g.id}, {QStringLiteral("label"), g.label}, {QStringLiteral("tab"), g.tab}});
    m_generators->setRecords(generators);
    m_exportFormats->setRecords({
        {{QStringLiteral("id"), QStringLiteral("docx")}, {QStringLiteral("label"), QStringLiteral("Word")}},
        {{QStringLiteral("id"), QStringLiteral("pdf")}, {QStringLiteral("label"), QStringLiteral("PDF")}},
        {{QStringLiteral("id"), QStringLiteral("csv")}, {QStringLiteral("label"), QStringLiteral("CSV")}},
    });
    m_noticeTimer.setSingleShot(true);
    // The notice has a fixed duration set here, whereas the delete timer receives its duration at
    // each start in deleteMeeting.
    m_noticeTimer.setInterval(noticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { setStatus(QString()); });
    m_deleteTimer.setSingleShot(true);
    connect(&m_deleteTimer, &QTimer::timeout, this, &MeetingWorkspaceViewModel::_deleteNow);
}

MeetingWorkspaceViewModel::~MeetingWorkspaceViewModel()
{
    // Has to come first: the delete started below may change the recorder's state, and the
    // connected lambda would then run _syncLists on an object that is being destroyed.
    disconnect(m_recorderConnection);
    // Leaving the panel while the undo is offered deletes the meeting as asked; the recorder
    // carries the request, since this view model goes now.
    if (!m_pendingDeleteId.isEmpty() && attached()) {
        // The task is bound to the recorder and not to this object, so that it can outlive the
        // view model.
        MeetingRecorder &recorder = _recorder();
        spawnDetached(&recorder, recorder.deleteMeeting(m_pendingDeleteId), QStringLiteral("meeting delete"));
    }
}

void MeetingWorkspaceViewModel::onAttached()
{
    // Drops the connection of an earlier attachment, since a second one would run every update
    // twice.
    disconnect(m_recorderConnection);
    m_recorderConnection = connect(&_recorder(), &StateNotifier::changed, this, [this] {
        // The models are refreshed before the signal, so whoever reacts to it reads rows and
        // getters that agree.
        _syncLists();
        emit recorderChanged();
    });
    // The recorder may already hold a state at this point and sends no change for it, so the first
    // fill is done by hand.
    _syncLists();
    emit recorderChanged();
}

MeetingRecorder &MeetingWorkspaceViewModel::_recorder() const
{
    return registry().read(meetingRecorderProvider);
}

const MeetingRecorderState &MeetingWorkspaceViewModel::_state() const
{
    // While detached, the getters read this default state, so they can be called before a recorder
    // is available. It is static because a reference to it is returned.
    static const MeetingRecorderState detached;
    return attached() ? _recorder().state() : detached;
}

// Rebuilds the three lists in full from the current state. It also has to run when only
// m_pendingDeleteId changes, because that id hides a row although the recorder's state is
// unchanged.
void MeetingWorkspaceViewModel::_syncLists()
{
    const MeetingRecorderState &s = _state();
    QList<QVariantMap> live, saved, transcript;
    for (const TranscriptLine &line : s.lines) {
        live.append({{QStringLiteral("id"), line.id},
                     {QStringLiteral("heading"), liveHeading(line)},
                     {QStringLiteral("text"), line.text}});
        // The two keys name the editable fields of a line: line "s1" gets "s1-speaker" and
        // "s1-text". _saverFor compares against the same suffixes, so both places must change
        // together.
        transcript.append({{QStringLiteral("id"), line.id},
                           {QStringLiteral("stamp"), line.stamp()},
                           {QStringLiteral("speaker"), line.speakerLabel},
                           {QStringLiteral("text"), line.text},
                           {QStringLiteral("speakerKey"), line.id + QStringLiteral("-speaker")},
                           {QStringLiteral("textKey"), line.id + QStringLiteral("-text")}});
    }
    for (const MeetingSummary &m : s.meetings) {
        if (m.id == m_pendingDeleteId)
            continue; // on its way out, unless undone
        saved.append({{QStringLiteral("id"), m.id},
                      {QStringLiteral("title"), m.title},
                      {QStringLiteral("detail"),
                       m.status + QStringLiteral(" · ") + QString::number(m.segmentCount) + QStringLiteral(" lines")}});
    }
    m_liveLines->setRecords(live);
    m_transcript->setRecords(transcript);
    m_savedMeetings->setRecords(saved);
}

// ---- What the pages show ------------------------------------------------------------------

QString MeetingWorkspaceViewModel::clockTextFor(const MeetingRecorderState &state)
{
    // A pause hides the time altogether, so it is tested before the elapsed time is read.
    if (state.paused)
        return QStringLiteral("Paused");
    // The elapsed count is in microseconds, and a negative one shows as zero. For example,
    // 3725000000 gives 3725 seconds and the text "Recording 62:05"; minutes run on past 60 because
    // there is no hour part.
    const qint64 seconds = std::max<qint64>(0, state.elapsed.count() / 1000000);
    return QStringLiteral("Recording ") + padded(seconds / 60) + u':' + padded(seconds % 60);
}

QStringList MeetingWorkspaceViewModel::noteLinesFor(const LiveNotes &notes)
{
    // Builds the short list for display: at most four topics, six key points, four decisions, four
    // actions and four questions. tabText takes its own selection from the notes without these
    // limits. mid copes with shorter lists, so no length check is needed.
    QStringList lines;
    // This line appears even when the notes are otherwise empty, and notesEmptyText subtracts it
    // for that reason.
    if (notes.provisional)
        lines << QStringLiteral("Draft until you mark them reviewed.");
    for (const QString &topic : notes.topics.mid(0, 4))
        lines << QStringLiteral("Topic: ") + topic;
    for (const QString &point : notes.keyPoints.mid(0, 6))
        lines << QStringLiteral("• ") + point;
    for (const QJsonObject &decision : notes.decisions.mid(0, 4)) {
        // A decision without a status is shown as a proposal.
        lines << QStringLiteral("Decision (") + json::text(decision.value(u"status"), QStringLiteral("proposal"))
                + QStringLiteral("): ") + json::text(decision.value(u"text"));
    }
    for (const QJsonObject &action : notes.actions.mid(0, 4)) {
        QString line = QStringLiteral("Action: ") + json::text(action.value(u"text"));
        const QString owner = json::text(action.value(u"owner"));
        if (!owner.isEmpty())
            line += QStringLiteral(" · ") + owner;
        lines << line;
    }
    for (const QString &question : notes.questions.mid(0, 4))
        lines << QStringLiteral("Question: ") + question;
    return lines;
}

std::pair<QString, QString> MeetingWorkspaceViewModel::statusChip(const QString &status)
{
    // Returns the label and the icon name. An empty status, which is also what the callers pass
    // when no meeting is open, reads "Saved"; an unknown one is shown as it came, with the
    // microphone icon.
    const QString mic = QStringLiteral("mic");
    if (status == u"completed")
        return {QStringLiteral("Completed"), QStringLiteral("check")};
    if (status == u"recording")
        return {QStringLiteral("Recording"), QStringLiteral("dot")};
    if (status == u"paused")
        return {QStringLiteral("Paused"), mic};
    if (status == u"failed")
        return {QStringLiteral("Failed"), QStringLiteral("error")};
    if (status == u"draft")
        return {QStringLiteral("Draft"), mic};
    if (status.isEmpty())
        return {QStringLiteral("Saved"), mic};
    return {status, mic};
}

std::optional<MeetingOutput> MeetingWorkspaceViewModel::latestOutput(const QList<MeetingOutput> &outputs,
                                                                     const QString &generator)
{
    std::optional<MeetingOutput> latest;
    for (const MeetingOutput &output : outputs) {
        // The list may be in any order, as the highest version wins: of versions 1, 3 and 2 the
        // result is 3. With equal versions the earlier entry stays.
        if (output.appId == generator && (!latest || output.version > latest->version))
            latest = output;
    }
    return latest;
}

QString MeetingWorkspaceViewModel::tabText(const MeetingRecorderState &state, const QString &tab)
{
    QStringList parts;
    // Has to be tested before exportKind, which answers "transcript" for the notes tab as well.
    if (tab == notesTab) {
        const LiveNotes &notes = state.notes;
        // The copied notes consist of the summary, key points, decisions and actions, one per
        // line. Topics and questions are not part of them.
        parts << notes.summary << notes.keyPoints;
        for (const QJsonObject &decision : notes.decisions)
            parts << json::text(decision.value(u"text"));
        for (const QJsonObject &action : notes.actions)
            parts << json::text(action.value(u"text"));
        // Blank parts are removed so that a missing summary or an action without text leaves no
        // empty line.
        parts.removeIf([](const QString &part) { return part.trimmed().isEmpty(); });
        return parts.join(u'\n');
    }
    const QString generator = exportKind(tab);
    if (generator != u"transcript") {
        // An output that was never generated gives an empty text, which runCopy reports as nothing
        // to copy.
        const auto output = latestOutput(state.outputs, generator);
        return output ? output->content : QString();
    }
    // Each line reads as stamp, speaker and text, as in "00:05 Anna: Hello" for a stamp of
    // "00:05".
    for (const TranscriptLine &line : state.lines)
        parts << line.stamp() + u' ' + line.speakerLabel + QStringLiteral(": ") + line.text;
    return parts.join(u'\n');
}

QString MeetingWorkspaceViewModel::exportKind(const QString &tab)
{
    // Tabs without a generator, and values that are not in the list, fall through to "transcript".
    for (const Tab &t : tabList()) {
        if (t.value == tab && !t.generator.isEmpty())
            return t.generator;
    }
    return QStringLiteral("transcript");
}

QString MeetingWorkspaceViewModel::liveHeading(const TranscriptLine &line)
{
    // Lines without a speaker are headed "Speaker", and lines that are still interim get the
    // suffix " · live".
    return line.stamp() + QStringLiteral("  ")
        + (line.speakerLabel.isEmpty() ? QStringLiteral("Speaker") : line.speakerLabel)
        + (line.interim ? QStringLiteral(" · live") : QString());
}

QString MeetingWorkspaceViewModel::page() const
{
    return _state().page;
}

bool MeetingWorkspaceViewModel::working() const
{
    return _state().busy;
}

QString MeetingWorkspaceViewModel::message() const
{
    return _state().message;
}

bool MeetingWorkspaceViewModel::recording() const
{
    return _state().recording;
}

bool MeetingWorkspaceViewModel::paused() const
{
    return _state().paused;
}

bool MeetingWorkspaceViewModel::showRecordAgain() const
{
    return !_state().recording && _state().page == u"workspace";
}

QString MeetingWorkspaceViewModel::clockText() const
{
    return clockTextFor(_state());
}

QString MeetingWorkspaceViewModel::levelText() const
{
    return QStringLiteral("Input ") + QString::number(_state().level) + u'%';
}

double MeetingWorkspaceViewModel::levelFraction() const
{
    // Level 45 gives 0.45. The clamp keeps the fraction within 0 and 1 for a level outside 0 to
    // 100, while levelText shows the number unchanged.
    return std::clamp(_state().level / 100.0, 0.0, 1.0);
}

QString MeetingWorkspaceViewModel::statusLabel() const
{
    const auto &meeting = _state().meeting;
    return statusChip(meeting ? meeting->status : QString()).first;
}

QString MeetingWorkspaceViewModel::statusIcon() const
{
    const auto &meeting = _state().meeting;
    return statusChip(meeting ? meeting->status : QString()).second;
}

bool MeetingWorkspaceViewModel::statusFailed() const
{
    const auto &meeting = _state().meeting;
    return meeting && meeting->status == u"failed";
}

QString MeetingWorkspaceViewModel::lineCountText() const
{
    return QString::number(_state().lines.size()) + QStringLiteral(" lines");
}

QString MeetingWorkspaceViewModel::meetingTitle() const
{
    const auto &meeting = _state().meeting;
    return meeting ? meeting->title : QString();
}

QString MeetingWorkspaceViewModel::meetingParticipants() const
{
    const auto &meeting = _state().meeting;
    return meeting ? meeting->participants : QString();
}

QString MeetingWorkspaceViewModel::titleKey() const
{
    const auto &meeting = _state().meeting;
    // The meeting's id is part of the key, so text typed for one meeting is never offered for or
    // saved to another. Without a meeting the key is just "title-", which _saverFor does not
    // match.
    return QStringLiteral("title-") + (meeting ? meeting->id : QString());
}

QString MeetingWorkspaceViewModel::peopleKey() const
{
    const auto &meeting = _state().meeting;
    return QStringLiteral("people-") + (meeting ? meeting->id : QString());
}

QString MeetingWorkspaceViewModel::tab() const
{
    return _state().tab;
}

QString MeetingWorkspaceViewModel::body() const
{
    // The notes tab has no generator either, so without this test it would be taken for the
    // transcript.
    if (_state().tab == notesTab)
        return QStringLiteral("notes");
    return _currentGenerator().isEmpty() ? QStringLiteral("transcript") : QStringLiteral("output");
}

QStringList MeetingWorkspaceViewModel::noteLines() const
{
    return noteLinesFor(_state().notes);
}

QString MeetingWorkspaceViewModel::notesSummary() const
{
    return _state().notes.summary;
}

QString MeetingWorkspaceViewModel::notesEmptyText() const
{
    // The draft remark alone is no note: empty notes start out provisional.
    const LiveNotes &notes = _state().notes;
    // With provisional notes the draft remark alone makes one line, and 1 > 1 is false, so the
    // hint is shown. One topic more makes 2 > 1, and the hint disappears.
    if (!notes.summary.isEmpty() || noteLines().size() > (notes.provisional ? 1 : 0))
        return {};
    // The reason for failed notes is shown only on the live page; elsewhere the general hint below
    // is used.
    if (_state().page == u"live" && !_state().notesError.isEmpty())
        return QStringLiteral("Live notes could not be written: %1").arg(_state().notesError);
    return _state().page == u"live" ? QStringLiteral("Notes appear here as the meeting goes on.")
                                    : QStringLiteral("No notes yet. They are written from the saved transcript.");
}

bool MeetingWorkspaceViewModel::notesEditable() const
{
    // Notes need an id to be saved, so notes that exist only in the running recording cannot be
    // edited.
    return _state().page == u"workspace" && !_state().notes.id.isEmpty();
}

QString MeetingWorkspaceViewModel::notesKey() const
{
    return QStringLiteral("notes-") + _state().notes.id;
}

bool MeetingWorkspaceViewModel::canMarkReviewed() const
{
    return notesEditable() && _state().notes.provisional;
}

QString MeetingWorkspaceViewModel::_currentGenerator() const
{
    const QString kind = exportKind(_state().tab);
    // Turns the "transcript" answer into an empty string, which the callers read as a tab without
    // a generated output.
    return kind == u"transcript" ? QString() : kind;
}

std::optional<MeetingOutput> MeetingWorkspaceViewModel::_currentOutput() const
{
    const QString generator = _currentGenerator();
    return generator.isEmpty() ? std::nullopt : latestOutput(_state().outputs, generator);
}

bool MeetingWorkspaceViewModel::hasOutput() const
{
    return _currentOutput().has_value();
}

bool MeetingWorkspaceViewModel::outputStale() const
{
    const auto output = _currentOutput();
    return output && output->stale;
}

QString MeetingWorkspaceViewModel::outputContent() const
{
    const auto output = _currentOutput();
    return output ? output->content : QString();
}

QString MeetingWorkspaceViewModel::outputKey() const
{
    const auto output = _currentOutput();
    // The version is part of the key: output 7 has "output-7-2" at version 2 and "output-7-3" at
    // version 3. Text typed into the old version is therefore not laid over newly generated
    // content.
    return output ? QStringLiteral("output-") + output->id + u'-' + QString::number(output->version) : QString();
}

QString MeetingWorkspaceViewModel::createLabel() const
{
    const QString generator = _currentGenerator();
    for (const Generator &g : generatorList()) {
        // The decisions tab, for example, gives "Create decisions". Tabs without a generator match
        // no entry and get an empty label.
        if (g.id == generator)
            return QStringLiteral("Create ") + g.label.toLower();
    }
    return {};
}

// ---- The setup form -----------------------------------------------------------------------

void MeetingWorkspaceViewModel::_setForm(QString &field, const QString &text)
{
    // Unchanged text emits nothing, so a field that writes back the value it has just received
    // does not start a cycle of updates.
    if (field == text)
        return;
    field = text;
    emit formChanged();
}

void MeetingWorkspaceViewModel::setTitle(const QString &text)
{
    _setForm(m_title, text);
}

void MeetingWorkspaceViewModel::setParticipants(const QString &text)
{
    _setForm(m_participants, text);
}

void MeetingWorkspaceViewModel::setAgenda(const QString &text)
{
    _setForm(m_agenda, text);
}

void MeetingWorkspaceViewModel::setTime(const QString &text)
{
    _setForm(m_time, text);
}

void MeetingWorkspaceViewModel::setSearch(const QString &text)
{
    // Tested here as well as in _setForm, which does not report whether anything changed; without
    // it, setting the same text would ask the backend for the list again.
    if (text == m_search)
        return;
    _setForm(m_search, text);
    if (attached())
        spawn(_recorder().refreshMeetings(text), "meeting search");
}

void MeetingWorkspaceViewModel::setSource(const QString &source)
{
    _setForm(m_source, source);
}

void MeetingWorkspaceViewModel::setLanguage(const QString &language)
{
    _setForm(m_language, language);
}

void MeetingWorkspaceViewModel::setConsent(bool consent)
{
    if (consent == m_consent)
        return;
    m_consent = consent;
    emit formChanged();
}

void MeetingWorkspaceViewModel::setKeepAudio(bool keep)
{
    if (keep == m_keepAudio)
        return;
    m_keepAudio = keep;
    emit formChanged();
}

void MeetingWorkspaceViewModel::setDetailsShown(bool shown)
{
    if (shown == m_detailsShown)
        return;
    m_detailsShown = shown;
    emit formChanged();
}

int MeetingWorkspaceViewModel::microphoneIndex() const
{
    return shownIndex(m_inputDevices, m_microphoneId);
}

int MeetingWorkspaceViewModel::systemIndex() const
{
    return shownIndex(m_outputDevices, m_systemId);
}

QString MeetingWorkspaceViewModel::microphoneSummary() const
{
    return oneDeviceSummary(m_inputDevices, QStringLiteral("Mic"));
}

QString MeetingWorkspaceViewModel::systemSummary() const
{
    return oneDeviceSummary(m_outputDevices, QStringLiteral("System"));
}

int MeetingWorkspaceViewModel::exportFormatIndex() const
{
    return shownIndex(m_exportFormats, m_exportFormat);
}

std::optional<QString> MeetingWorkspaceViewModel::pendingEdit(const QString &key) const
{
    const auto found = m_pendingEdits.constFind(key);
    // An absent key differs from an empty text: a field the user has cleared is still a pending
    // edit and gives an empty string, not nullopt.
    return found == m_pendingEdits.cend() ? std::nullopt : std::optional<QString>(*found);
}

// ---- Actions ------------------------------------------------------------------------------

void MeetingWorkspaceViewModel::loadDevices()
{
    spawn(runLoadDevices(), "audio device list");
}

QCoro::Task<> MeetingWorkspaceViewModel::runLoadDevices()
{
    if (!attached())
        co_return;
    // The view model can be destroyed while the listing is awaited. The pointer turns null in that
    // case and is tested before any member is used.
    QPointer self(this);
    auto listing = registry().read(audioCaptureProvider).listDevices();
    const QList<AudioDevice> devices = co_await std::move(listing);
    if (!self)
        co_return;
    m_devices = devices;
    m_inputDevices->setRecords(deviceRecords(devices, QStringLiteral("input")));
    m_outputDevices->setRecords(deviceRecords(devices, QStringLiteral("output")));
    // Each load selects the first device of each kind, replacing an earlier choice. Without a
    // device the id becomes empty.
    m_microphoneId = m_inputDevices->count() > 0
        ? m_inputDevices->records().first().value(QStringLiteral("id")).toString()
        : QString();
    m_systemId = m_outputDevices->count() > 0
        ? m_outputDevices->records().first().value(QStringLiteral("id")).toString()
        : QString();
    emit formChanged();
}

void MeetingWorkspaceViewModel::chooseMicrophone(int index)
{
    // An index outside the list, such as -1 for no selection, leaves the choice as it is.
    if (index < 0 || index >= m_inputDevices->count())
        return;
    _setForm(m_microphoneId, m_inputDevices->records()[index].value(QStringLiteral("id")).toString());
}

void MeetingWorkspaceViewModel::chooseSystem(int index)
{
    if (index < 0 || index >= m_outputDevices->count())
        return;
    _setForm(m_systemId, m_outputDevices->records()[index].value(QStringLiteral("id")).toString());
}

void MeetingWorkspaceViewModel::chooseExportFormat(int index)
{
    if (index < 0 || index >= m_exportFormats->count())
        return;
    _setForm(m_exportFormat, m_exportFormats->records()[index].value(QStringLiteral("id")).toString());
}

void MeetingWorkspaceViewModel::startRecording()
{
    // A second press while the recorder is busy is dropped and does not start another recording.
    if (!attached() || _state().busy)
        return;
    RecordingRequest request;
    request.agenda = m_agenda;
    request.audioSource = m_source;
    request.consent = m_consent;
    request.inputDeviceId = m_microphoneId;
    request.keepAudio = m_keepAudio;
    request.language = m_language;
    request.outputDeviceId = m_systemId;
    request.participants = m_participants;
    request.scheduledTime = m_time;
    request.title = m_title;
    // The request is moved into the coroutine's own parameter, so later changes to the form do not
    // affect a start that is under way.
    spawn(_recorder().startRecording(std::move(request)), "recording start");
}

void MeetingWorkspaceViewModel::pauseRecording()
{
    if (attached())
        spawn(_recorder().pauseRecording(), "recording pause");
}

void MeetingWorkspaceViewModel::resumeRecording()
{
    if (attached())
        spawn(_recorder().resumeRecording(), "recording resume");
}

void MeetingWorkspaceViewModel::stopRecording()
{
    if (attached())
        spawn(_recorder().stopRecording(), "recording stop");
}

void MeetingWorkspaceViewModel::minimise()
{
    if (attached())
        shell().collapse();
}

void MeetingWorkspaceViewModel::recordAgain()
{
    if (!attached())
        return;
    // A new meeting starts with an empty form: the last one's title, people, agenda and time
    // are not carried over (the devices and switches are the user's settings and stay).
    for (QString *field : {&m_title, &m_participants, &m_agenda, &m_time})
        field->clear();
    emit formChanged();
    _recorder().showSetup();
}

void MeetingWorkspaceViewModel::openMeeting(const QString &id)
{
    if (attached())
        spawn(_recorder().openMeeting(id), "meeting open");
}

void MeetingWorkspaceViewModel::deleteMeeting(const QString &id)
{
    if (!attached() || id.isEmpty())
        return;
    // Only one delete can wait for its undo. Asking for a second one sends the first at once,
    // which also ends the chance to undo it.
    _deleteNow(); // an earlier one waiting goes now
    m_pendingDeleteId = id;
    // The id serves as the title if the meeting is not in the list; a listed meeting without a
    // title is called "The meeting".
    m_pendingDeleteTitle = id;
    for (const MeetingSummary &m : _state().meetings) {
        if (m.id == id)
            m_pendingDeleteTitle = m.title.isEmpty() ? QStringLiteral("The meeting") : m.title;
    }
    // Nothing has been sent yet: until the timer fires, the meeting is only hidden by _syncLists.
    m_deleteTimer.start(undoDeleteMs);
    _syncLists();
    emit recorderChanged();
}

void MeetingWorkspaceViewModel::undoDelete()
{
    // The backend does not know of the delete yet, so undoing it means stopping the timer and
    // forgetting the id; the next sync shows the row again.
    m_deleteTimer.stop();
    m_pendingDeleteId.clear();
    m_pendingDeleteTitle.clear();
    _syncLists();
    emit recorderChanged();
}

void MeetingWorkspaceViewModel::_deleteNow()
{
    m_deleteTimer.stop();
    // The id is taken out before the request is spawned, so neither a later call nor the
    // destructor sends the same delete again. With nothing waiting the id is empty and the call
    // does nothing.
    const QString id = std::exchange(m_pendingDeleteId, QString());
    m_pendingDeleteTitle.clear();
    // A failed delete leaves the list as it is; the recorder logs nothing the user must act on.
    if (!id.isEmpty() && attached())
        spawn(_recorder().deleteMeeting(id), "meeting delete");
}

void MeetingWorkspaceViewModel::selectTab(const QString &tab)
{
    if (attached())
        _recorder().selectTab(tab);
}

void MeetingWorkspaceViewModel::generate(const QString &generatorId)
{
    spawn(runGenerate(generatorId), "meeting output");
}

void MeetingWorkspaceViewModel::createCurrent()
{
    const QString generator = _currentGenerator();
    if (!generator.isEmpty())
        generate(generator);
}

// The id is passed by value because the coroutine goes on after its caller has returned, when a
// reference could dangle.
QCoro::Task<> MeetingWorkspaceViewModel::runGenerate(QString generatorId)
{
    if (!attached() || _state().busy)
        co_return;
    // Stays empty for an id that is not in the list. The request is sent all the same, but no tab
    // is selected afterwards.
    QString tab;
    for (const Generator &g : generatorList()) {
        if (g.id == generatorId)
            tab = g.tab;
    }
    QPointer self(this);
    co_await _recorder().generate(generatorId);
    // Both can change during the wait: the view model may be gone, or it may no longer be attached
    // to a recorder.
    if (!self || !attached() || tab.isEmpty())
        co_return;
    _recorder().selectTab(tab);
}

void MeetingWorkspaceViewModel::_notice(const QString &text)
{
    setStatus(text);
    // Starting a running timer restarts it, so a second notice gets its full time and is not cut
    // short by the first.
    m_noticeTimer.start();
}

void MeetingWorkspaceViewModel::copyCurrent()
{
    spawn(runCopy(), "meeting copy");
}

QCoro::Task<> MeetingWorkspaceViewModel::runCopy()
{
    if (!attached())
        co_return;
    // The text is taken before the wait and kept in the coroutine, so changing the tab meanwhile
    // does not alter what is copied.
    const QString text = tabText(_state(), _state().tab).trimmed();
    if (text.isEmpty()) {
        _notice(QString::fromLatin1(nothingToCopyNotice));
        co_return;
    }
    QPointer self(this);
    try {
        co_await copyText(text);
        if (self)
            _notice(QString::fromLatin1(copiedNotice));
    } catch (...) {
        if (self)
            _notice(office::failureMessage(std::current_exception()));
    }
}

void MeetingWorkspaceViewModel::requestExport()
{
    // First of two steps: this only raises the question, and confirmExport carries out the answer.
    // A question already open, or an operation still running, is left alone.
    if (m_confirmingExport || isBusy())
        return;
    m_confirmingExport = true;
    emit formChanged();
}

void MeetingWorkspaceViewModel::confirmExport(bool accepted)
{
    // An answer without an open question is ignored, so answering twice exports once.
    if (!m_confirmingExport)
        return;
    m_confirmingExport = false;
    emit formChanged();
    if (accepted)
        spawn(runExport(), "meeting export");
}

QCoro::Task<> MeetingWorkspaceViewModel::runExport()
{
    if (!attached() || isBusy())
        co_return;
    // Kind and format are fixed before the first wait; a change of tab or format during the export
    // applies to the next one.
    const QString kind = exportKind(_state().tab);
    const QString format = m_exportFormat;
    QPointer self(this);
    // Lasts until the coroutine ends on any of its paths, so the view model counts as busy during
    // the request, the download and the saving, and requestExport refuses another export.
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        auto exporting = _recorder().exportMeeting(format, kind);
        // The export runs in three waits: the backend creates the file, its bytes are downloaded
        // by id, and they are saved locally. After each one the view model may be gone, so self is
        // tested before anything else is used.
        const std::optional<QJsonObject> answer = co_await std::move(exporting);
        if (!self || !answer)
            co_return;
        const QString fallbackName = kind + QStringLiteral(".docx");
        const QString fileId = json::text(answer->value(u"id"));
        const QString fileName = json::text(answer->value(u"filename"), fallbackName);
        auto downloading = office::downloadFile(api(), fileId);
        const QByteArray bytes = co_await std::move(downloading);
        if (!self)
            co_return;
        // The name comes from the backend: it must stay one file name in the chosen folder.
        const QString suggested = local_files::safeFileName(fileName, fallbackName);
        // "plan.pdf" is saved with extension "pdf"; a name without a suffix takes the chosen
        // format instead.
        const QString extension = QFileInfo(suggested).suffix().isEmpty() ? format : QFileInfo(suggested).suffix();
        auto saving = saveAs(bytes, suggested, extension);
        const std::optional<QString> path = co_await std::move(saving);
        // Without a path nothing is remembered, and the result of an earlier export stays
        // available.
        if (!self || !path)
            co_return;
        m_exportedPath = *path;
        m_exportedMeetingId = _state().meeting ? _state().meeting->id : QString();
        emit recorderChanged();
    } catch (...) {
        if (self)
            _notice(office::failureMessage(std::current_exception()));
    }
}

QString MeetingWorkspaceViewModel::exportedPath() const
{
    const QString open = attached() && _state().meeting ? _state().meeting->id : QString();
    // The path is given only while the meeting it was remembered for is open. Opening another one
    // hides it, and returning to the first shows it again.
    return !m_exportedPath.isEmpty() && open == m_exportedMeetingId ? m_exportedPath : QString();
}

void MeetingWorkspaceViewModel::openExported()
{
    const QString path = exportedPath();
    if (path.isEmpty())
        return;
    // The file may have been moved or deleted since the export, and this gives that case its own
    // message instead of blaming a missing application.
    if (!QFileInfo::exists(path)) {
        _notice(QStringLiteral("%1 is no longer where it was saved.").arg(QFileInfo(path).fileName()));
        return;
    }
    if (!files().openInApplication(path))
        _notice(QStringLiteral("No application on this computer opens %1.").arg(QFileInfo(path).fileName()));
}

void MeetingWorkspaceViewModel::markNotesReviewed()
{
    if (!attached())
        return;
    // Starts from the complete notes so that nothing but the review mark changes; the mark is
    // given both inside the content and as a separate argument.
    QJsonObject content = _state().notes.toContent();
    content.insert(QStringLiteral("provisional"), false);
    spawn(_recorder().patchNotes(content, false), "notes review");
}

// ---- Editable fields ----------------------------------------------------------------------

MeetingWorkspaceViewModel::Saver MeetingWorkspaceViewModel::_saverFor(const QString &key) const
{
    // Finds the field by building each key again from the current state and comparing. A key of a
    // meeting that is no longer open matches nothing, so late text does not reach the wrong
    // meeting.
    const MeetingRecorderState &s = _state();
    if (s.meeting && key == QStringLiteral("title-") + s.meeting->id)
        return {Saver::Field::title, {}};
    if (s.meeting && key == QStringLiteral("people-") + s.meeting->id)
        return {Saver::Field::participants, {}};
    if (!s.notes.id.isEmpty() && key == QStringLiteral("notes-") + s.notes.id)
        return {Saver::Field::notesSummary, s.notes.id};
    for (const TranscriptLine &line : s.lines) {
        if (key == line.id + QStringLiteral("-speaker"))
            return {Saver::Field::speaker, line.id};
        if (key == line.id + QStringLiteral("-text"))
            return {Saver::Field::segmentText, line.id};
    }
    for (const MeetingOutput &output : s.outputs) {
        if (key == QStringLiteral("output-") + output.id + u'-' + QString::number(output.version))
            return {Saver::Field::output, output.id};
    }
    return {};
}

void MeetingWorkspaceViewModel::edit(const QString &key, const QString &text)
{
    // Only remembers the text; it is sent by save, commit or saveOutput.
    m_pendingEdits.insert(key, text);
}

void MeetingWorkspaceViewModel::save(const QString &key, const QString &text)
{
    spawn(runSave(key, text), "meeting edit");
}

void MeetingWorkspaceViewModel::commit(const QString &key)
{
    // Pending edits stay after a save: a later loss of focus saves the same text again.
    if (const auto text = pendingEdit(key))
        save(key, *text);
}

void MeetingWorkspaceViewModel::saveOutput()
{
    const QString key = outputKey();
    // Saves the typed text if there is any, else the content as shown. Without an output on this
    // tab the key is empty and nothing is sent.
    if (!key.isEmpty())
        save(key, pendingEdit(key).value_or(outputContent()));
}

QCoro::Task<> MeetingWorkspaceViewModel::runSave(QString key, QString text)
{
    if (!attached())
        co_return;
    // The target is settled before any wait. No member is used after one either, which is why this
    // coroutine needs no QPointer; code added behind a co_await that touches members would.
    const Saver saver = _saverFor(key);
    MeetingRecorder &recorder = _recorder();
    try {
        switch (saver.field) {
        case Saver::Field::none:
            break;
        case Saver::Field::title: {
            // Only the title is set. The participants stay nullopt and are therefore not sent.
            const MeetingPatch patch{.title = text};
            co_await recorder.patchMeeting(patch);
            break;
        }
        case Saver::Field::participants: {
            const MeetingPatch patch{.participants = text};
            co_await recorder.patchMeeting(patch);
            break;
        }
        case Saver::Field::speaker:
            co_await recorder.patchSegment(saver.id, text, std::nullopt);
            break;
        case Saver::Field::segmentText:
            co_await recorder.patchSegment(saver.id, std::nullopt, text);
            break;
        case Saver::Field::notesSummary: {
            // The summary is replaced in a copy of the current content, so key points, decisions
            // and the rest go back unchanged. The separate provisional argument is left out, so it
            // asks for no change of that mark.
            QJsonObject content = _state().notes.toContent();
            content.insert(QStringLiteral("summary"), text);
            co_await recorder.patchNotes(content);
            break;
        }
        case Saver::Field::output:
            co_await recorder.patchOutput(saver.id, text);
            break;
        }
    } catch (const std::exception &error) {
        // The field keeps the typed text; the user can save it again.
        qCInfo(meetingsLog) << "an edit was not saved:" << error.what();
    }
}

} // namespace quillory
