#pragma once

#include "features/meeting_notetaker/audio_capture.h"
#include "features/meeting_notetaker/meeting_models.h"
#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

#include <QHash>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace quillory {

class MeetingRecorder;

// The meeting notetaker's panel: the setup form that starts a recording and lists the saved
// meetings, the live page (clock, input level, live transcript and notes, pause and stop) and
// the workspace of one saved meeting (transcript, notes and generated documents, each
// editable, plus creating, copying and exporting). The recorder does all the work; this
// model holds only the form's values and the edits not saved yet, and turns the recorder's
// state into what the pages show.
//
// The base's `busy` and `status` are the panel's own: an export or copy in progress, and the
// transient notice ("Copied.", an export's failure) that goes away after a few seconds. The
// recorder's busy state is `working`.
class MeetingWorkspaceViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // ---- The recorder's state ----
    // "setup", "live" or "workspace" (anything else shows the setup page).
    Q_PROPERTY(QString page READ page NOTIFY recorderChanged)
    // A backend operation of the recorder is in progress: the body is a busy panel.
    Q_PROPERTY(bool working READ working NOTIFY recorderChanged)
    Q_PROPERTY(QString message READ message NOTIFY recorderChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recorderChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY recorderChanged)
    Q_PROPERTY(bool showRecordAgain READ showRecordAgain NOTIFY recorderChanged)
    // The live page: "Paused" or "Recording MM:SS", "Input N%" and the level as 0…1.
    Q_PROPERTY(QString clockText READ clockText NOTIFY recorderChanged)
    Q_PROPERTY(QString levelText READ levelText NOTIFY recorderChanged)
    Q_PROPERTY(double levelFraction READ levelFraction NOTIFY recorderChanged)
    // The live transcript (roles id, heading, text).
    Q_PROPERTY(quillory::RecordListModel *liveLines READ liveLines CONSTANT)
    // The saved meetings (roles id, title, detail).
    Q_PROPERTY(quillory::RecordListModel *savedMeetings READ savedMeetings CONSTANT)

    // ---- The workspace page ----
    // The open meeting's status chip: label, icon and whether it is an error.
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY recorderChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY recorderChanged)
    Q_PROPERTY(bool statusFailed READ statusFailed NOTIFY recorderChanged)
    Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY recorderChanged)
    Q_PROPERTY(QString meetingTitle READ meetingTitle NOTIFY recorderChanged)
    Q_PROPERTY(QString meetingParticipants READ meetingParticipants NOTIFY recorderChanged)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY recorderChanged)
    Q_PROPERTY(QString peopleKey READ peopleKey NOTIFY recorderChanged)
    // The tab chips (roles value, label) and the selected tab's value.
    Q_PROPERTY(quillory::RecordListModel *tabs READ tabs CONSTANT)
    Q_PROPERTY(QString tab READ tab NOTIFY recorderChanged)
    // What the current tab shows: "transcript", "notes" or "output".
    Q_PROPERTY(QString body READ body NOTIFY recorderChanged)
    // The saved transcript (roles id, stamp, speaker, text, speakerKey, textKey).
    Q_PROPERTY(quillory::RecordListModel *transcript READ transcript CONSTANT)
    // The generators of the Create menu (roles id, label, tab).
    Q_PROPERTY(quillory::RecordListModel *generators READ generators CONSTANT)
    // The notes view.
    Q_PROPERTY(QStringList noteLines READ noteLines NOTIFY recorderChanged)
    Q_PROPERTY(QString notesSummary READ notesSummary NOTIFY recorderChanged)
    // The text shown instead of notes when there are none; "" when there are.
    Q_PROPERTY(QString notesEmptyText READ notesEmptyText NOTIFY recorderChanged)
    // The summary is an editable field (saved notes on the workspace page).
    Q_PROPERTY(bool notesEditable READ notesEditable NOTIFY recorderChanged)
    Q_PROPERTY(QString notesKey READ notesKey NOTIFY recorderChanged)
    Q_PROPERTY(bool canMarkReviewed READ canMarkReviewed NOTIFY recorderChanged)
    // The output view of the current tab.
    Q_PROPERTY(bool hasOutput READ hasOutput NOTIFY recorderChanged)
    Q_PROPERTY(bool outputStale READ outputStale NOTIFY recorderChanged)
    Q_PROPERTY(QString outputContent READ outputContent NOTIFY recorderChanged)
    Q_PROPERTY(QString outputKey READ outputKey NOTIFY recorderChanged)
    // "Create minutes" and the like.
    Q_PROPERTY(QString createLabel READ createLabel NOTIFY recorderChanged)

    // ---- The setup form ----
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY formChanged)
    Q_PROPERTY(QString participants READ participants WRITE setParticipants NOTIFY formChanged)
    Q_PROPERTY(QString agenda READ agenda WRITE setAgenda NOTIFY formChanged)
    Q_PROPERTY(QString time READ time WRITE setTime NOTIFY formChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY formChanged)
    Q_PROPERTY(QString pendingDeleteText READ pendingDeleteText NOTIFY recorderChanged)
    // "microphone", "system" or "both".
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY formChanged)
    // "en" or "auto".
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY formChanged)
    Q_PROPERTY(bool consent READ consent WRITE setConsent NOTIFY formChanged)
    Q_PROPERTY(bool keepAudio READ keepAudio WRITE setKeepAudio NOTIFY formChanged)
    Q_PROPERTY(bool detailsShown READ detailsShown WRITE setDetailsShown NOTIFY formChanged)
    // The device pickers: the devices of each kind (roles id, label), the shown choice, and
    // the one-device text ("Mic · Built-in microphone").
    Q_PROPERTY(quillory::RecordListModel *inputDevices READ inputDevices CONSTANT)
    Q_PROPERTY(quillory::RecordListModel *outputDevices READ outputDevices CONSTANT)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY formChanged)
    Q_PROPERTY(int systemIndex READ systemIndex NOTIFY formChanged)
    Q_PROPERTY(QString microphoneId READ microphoneId NOTIFY formChanged)
    Q_PROPERTY(QString systemId READ systemId NOTIFY formChanged)
    Q_PROPERTY(QString microphoneSummary READ microphoneSummary NOTIFY formChanged)
    Q_PROPERTY(QString systemSummary READ systemSummary NOTIFY formChanged)
    // The export formats (roles id, label) and the chosen one.
    Q_PROPERTY(quillory::RecordListModel *exportFormats READ exportFormats CONSTANT)
    Q_PROPERTY(int exportFormatIndex READ exportFormatIndex NOTIFY formChanged)
    Q_PROPERTY(QString exportFormat READ exportFormat NOTIFY formChanged)
    // The export's confirmation is open.
    Q_PROPERTY(bool confirmingExport READ confirmingExport NOTIFY formChanged)
    // Where the last export was saved ("" before any); it can be opened from there.
    Q_PROPERTY(QString exportedPath READ exportedPath NOTIFY recorderChanged)

public:
    static constexpr const char *copiedNotice = "Copied.";
    static constexpr const char *nothingToCopyNotice = "Nothing to copy yet.";
    static constexpr int noticeMs = 4000;

    // One tab of the workspace page; `generator` is the output it shows ("" for the transcript
    // and the notes).
    struct Tab {
        QString value;
        QString label;
        QString generator;
    };
    // One output generator of the Create menu.
    struct Generator {
        QString label;
        QString id;
        QString tab;
    };
    static const QList<Tab> &tabList();
    static const QList<Generator> &generatorList();

    explicit MeetingWorkspaceViewModel(QObject *parent = nullptr);
    ~MeetingWorkspaceViewModel() override;

    // ---- What the pages show, from a recorder state (pure, for tests) ----
    // "Recording 01:05", or "Paused".
    static QString clockTextFor(const MeetingRecorderState &state);
    // The notes view's lines: the draft remark, then topics, key points, decisions, actions
    // and questions, each list cut to its first few entries.
    static QStringList noteLinesFor(const LiveNotes &notes);
    // The chip of a meeting status: its label and icon.
    static std::pair<QString, QString> statusChip(const QString &status);
    // Among the outputs of `generator`, the one of the highest version (the first of those).
    static std::optional<MeetingOutput> latestOutput(const QList<MeetingOutput> &outputs, const QString &generator);
    // What Copy takes from a tab.
    static QString tabText(const MeetingRecorderState &state, const QString &tab);
    // The export kind of a tab: its generator, or "transcript".
    static QString exportKind(const QString &tab);
    // The heading of a live transcript line: stamp, two blanks, speaker (or "Speaker"), and
    // " · live" while interim.
    static QString liveHeading(const TranscriptLine &line);

    QString page() const;
    bool working() const;
    QString message() const;
    bool recording() const;
    bool paused() const;
    bool showRecordAgain() const;
    QString clockText() const;
    QString levelText() const;
    double levelFraction() const;
    RecordListModel *liveLines() const { return m_liveLines; }
    RecordListModel *savedMeetings() const { return m_savedMeetings; }
    QString statusLabel() const;
    QString statusIcon() const;
    bool statusFailed() const;
    QString lineCountText() const;
    QString meetingTitle() const;
    QString meetingParticipants() const;
    QString titleKey() const;
    QString peopleKey() const;
    RecordListModel *tabs() const { return m_tabs; }
    QString tab() const;
    QString body() const;
    RecordListModel *transcript() const { return m_transcript; }
    RecordListModel *generators() const { return m_generators; }
    QStringList noteLines() const;
    QString notesSummary() const;
    QString notesEmptyText() const;
    bool notesEditable() const;
    QString notesKey() const;
    bool canMarkReviewed() const;
    bool hasOutput() const;
    bool outputStale() const;
    QString outputContent() const;
    QString outputKey() const;
    QString createLabel() const;

    QString title() const { return m_title; }
    void setTitle(const QString &text);
    QString participants() const { return m_participants; }
    void setParticipants(const QString &text);
    QString agenda() const { return m_agenda; }
    void setAgenda(const QString &text);
    QString time() const { return m_time; }
    void setTime(const QString &text);
    QString search() const { return m_search; }
    // Every change lists the saved meetings matching the text.
    void setSearch(const QString &text);
    QString source() const { return m_source; }
    void setSource(const QString &source);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    bool consent() const { return m_consent; }
    void setConsent(bool consent);
    bool keepAudio() const { return m_keepAudio; }
    void setKeepAudio(bool keep);
    bool detailsShown() const { return m_detailsShown; }
    void setDetailsShown(bool shown);
    RecordListModel *inputDevices() const { return m_inputDevices; }
    RecordListModel *outputDevices() const { return m_outputDevices; }
    int microphoneIndex() const;
    int systemIndex() const;
    QString microphoneId() const { return m_microphoneId; }
    QString systemId() const { return m_systemId; }
    QString microphoneSummary() const;
    QString systemSummary() const;
    RecordListModel *exportFormats() const { return m_exportFormats; }
    int exportFormatIndex() const;
    QString exportFormat() const { return m_exportFormat; }
    bool confirmingExport() const { return m_confirmingExport; }
    // The file last exported from the meeting that is open now ("" for another meeting).
    QString exportedPath() const;
    // The unsaved text of an editable field, if it was changed.
    std::optional<QString> pendingEdit(const QString &key) const;

    // ---- Actions ----
    // Asks the capture for its devices and picks the first of each kind.
    Q_INVOKABLE void loadDevices();
    Q_INVOKABLE void chooseMicrophone(int index);
    Q_INVOKABLE void chooseSystem(int index);
    Q_INVOKABLE void chooseExportFormat(int index);
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void pauseRecording();
    Q_INVOKABLE void resumeRecording();
    Q_INVOKABLE void stopRecording();
    // Collapses the shell to the orb; the recording goes on.
    Q_INVOKABLE void minimise();
    Q_INVOKABLE void recordAgain();
    Q_INVOKABLE void openMeeting(const QString &id);
    // Takes the meeting off the list and deletes it after a few seconds unless the user
    // undoes it (deleting another meeting, or leaving, deletes the first at once).
    Q_INVOKABLE void deleteMeeting(const QString &id);
    Q_INVOKABLE void undoDelete();
    // "Weekly sync deleted." while the undo is offered, else "".
    QString pendingDeleteText() const { return m_pendingDeleteTitle.isEmpty() ? QString() : m_pendingDeleteTitle + QStringLiteral(" deleted."); }
    static constexpr int undoDeleteMs = 6000;
    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void generate(const QString &generatorId);
    // Creates the output of the current tab.
    Q_INVOKABLE void createCurrent();
    Q_INVOKABLE void copyCurrent();
    // Export asks first; `confirmExport(true)` runs it.
    Q_INVOKABLE void requestExport();
    Q_INVOKABLE void confirmExport(bool accepted);
    Q_INVOKABLE void openExported();
    Q_INVOKABLE void markNotesReviewed();
    // Editable fields: every change is kept as a pending edit; Enter saves the text at once;
    // losing the focus saves the pending text, if any.
    Q_INVOKABLE void edit(const QString &key, const QString &text);
    Q_INVOKABLE void save(const QString &key, const QString &text);
    Q_INVOKABLE void commit(const QString &key);
    // The output's "Save edits": its pending text, or the content as it is.
    Q_INVOKABLE void saveOutput();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> runLoadDevices();
    QCoro::Task<> runGenerate(QString generatorId);
    QCoro::Task<> runCopy();
    QCoro::Task<> runExport();
    QCoro::Task<> runSave(QString key, QString text);

signals:
    void recorderChanged();
    void formChanged();

protected:
    void onAttached() override;

private:
    MeetingRecorder &_recorder() const;
    const MeetingRecorderState &_state() const;
    void _syncLists();
    void _setForm(QString &field, const QString &text);
    void _notice(const QString &text);
    std::optional<MeetingOutput> _currentOutput() const;
    QString _currentGenerator() const;
    // Which recorder operation saves an editable field, found by the field's key.
    struct Saver {
        enum class Field { none, title, participants, speaker, segmentText, notesSummary, output };
        Field field = Field::none;
        // The segment, notes or output the field belongs to.
        QString id;
    };
    Saver _saverFor(const QString &key) const;

    RecordListModel *m_liveLines;
    RecordListModel *m_savedMeetings;
    RecordListModel *m_tabs;
    RecordListModel *m_transcript;
    RecordListModel *m_generators;
    RecordListModel *m_inputDevices;
    RecordListModel *m_outputDevices;
    RecordListModel *m_exportFormats;
    QMetaObject::Connection m_recorderConnection;
    QTimer m_noticeTimer;
    QTimer m_deleteTimer;
    QString m_pendingDeleteId;
    QString m_pendingDeleteTitle;
    void _deleteNow();

    QString m_title = QStringLiteral("Team meeting");
    QString m_participants;
    QString m_agenda;
    QString m_time;
    QString m_search;
    QString m_source = QStringLiteral("both");
    QString m_language = QStringLiteral("auto");
    bool m_consent = true;
    bool m_keepAudio = true;
    bool m_detailsShown = false;
    QString m_microphoneId;
    QString m_systemId;
    QList<AudioDevice> m_devices;
    QString m_exportFormat = QStringLiteral("docx");
    bool m_confirmingExport = false;
    QString m_exportedPath;
    QString m_exportedMeetingId;
    QHash<QString, QString> m_pendingEdits;
};

} // namespace quillory
