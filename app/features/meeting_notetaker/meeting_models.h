#pragma once

// The meeting notetaker's records: what the backend says about a meeting (summary,
// transcript lines, notes, generated outputs) and the state the recorder publishes. Every
// reader is tolerant: a missing, null or wrongly typed member takes the record's default.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quillory {

// One saved meeting as listed or opened.
struct MeetingSummary {
    QString id;
    QString title = QStringLiteral("Untitled meeting");
    // "draft", "recording", "paused", "completed", "failed", or whatever else the backend
    // says (kept and shown unchanged).
    QString status = QStringLiteral("draft");
    // Names separated by commas, as the user typed them.
    QString participants;
    QString agenda;
    QString language = QStringLiteral("en");
    QString audioSource = QStringLiteral("microphone");
    qint64 segmentCount = 0;
    bool consentAcknowledged = false;
    bool keepAudio = false;
    QString errorMessage;

    static MeetingSummary fromJson(const QJsonObject &json);
    bool operator==(const MeetingSummary &) const = default;
};

// One segment of transcript.
struct TranscriptLine {
    QString id;
    QString text;
    QString speakerLabel;
    qint64 startMs = 0;
    qint64 endMs = 0;
    // A provisional line the transcription may still revise (live only).
    bool interim = false;

    // A saved transcript item ("id", "text", "speaker_label", "start_ms", "end_ms").
    static TranscriptLine fromJson(const QJsonObject &json);
    // A live "transcript" event ("segment_id", "text", "speaker", "start_ms", "end_ms",
    // "interim"); a line without "segment_id" is the "interim" one.
    static TranscriptLine fromLiveEvent(const QJsonObject &json);

    // The start as minutes:seconds, each at least two digits; minutes are not capped
    // (125 minutes read 125:00).
    QString stamp() const;

    bool operator==(const TranscriptLine &) const = default;
};

// The structured notes of a meeting, live or saved.
struct LiveNotes {
    // The saved notes version; empty while the notes exist only live.
    QString id;
    QString summary;
    QStringList topics;
    QStringList keyPoints;
    // Each with at least "text" and optionally "status".
    QList<QJsonObject> decisions;
    // Each with at least "text" and optionally "owner".
    QList<QJsonObject> actions;
    QStringList questions;
    // A draft that nobody has reviewed.
    bool provisional = true;

    // Saved notes carry their fields in "content", live notes directly; a missing
    // "provisional" means provisional.
    static LiveNotes fromJson(const QJsonObject &json);
    // The "content" object the backend stores when the notes are written back.
    QJsonObject toContent() const;

    bool operator==(const LiveNotes &) const = default;
};

// One generated document of a meeting (minutes, agenda, ...).
struct MeetingOutput {
    QString id;
    // The generator: "meeting_agenda", "meeting_notes", "meeting_decisions",
    // "meeting_actions", "meeting_followup" or "meeting_briefing".
    QString appId;
    QString content;
    // The transcript changed after the output was written.
    bool stale = false;
    qint64 version = 1;

    static MeetingOutput fromJson(const QJsonObject &json);
    bool operator==(const MeetingOutput &) const = default;
};

// What the meeting recorder publishes; every change replaces it whole.
struct MeetingRecorderState {
    // "setup", "live" or "workspace".
    QString page = QStringLiteral("setup");
    QList<MeetingSummary> meetings;
    // The meeting being recorded or opened.
    std::optional<MeetingSummary> meeting;
    // While live: final lines followed by at most one interim line.
    QList<TranscriptLine> lines;
    LiveNotes notes;
    // Why live notes could not be written this time (the backend's reason); "" otherwise.
    QString notesError;
    QList<MeetingOutput> outputs;
    QString status = QStringLiteral("draft");
    // Recording time without the paused stretches.
    std::chrono::microseconds elapsed{0};
    // Input level in percent, as last reported by the audio capture.
    int level = 0;
    // A one-line notice for the user; empty when there is none.
    QString message;
    // A recording runs (possibly paused).
    bool recording = false;
    bool paused = false;
    // A backend operation the user started is in progress.
    bool busy = false;
    QString tab = QStringLiteral("Transcript");

    struct Changes {
        std::optional<QString> page;
        std::optional<QList<MeetingSummary>> meetings;
        std::optional<MeetingSummary> meeting;
        std::optional<QList<TranscriptLine>> lines;
        std::optional<LiveNotes> notes;
        std::optional<QString> notesError;
        std::optional<QList<MeetingOutput>> outputs;
        std::optional<QString> status;
        std::optional<std::chrono::microseconds> elapsed;
        std::optional<int> level;
        std::optional<QString> message;
        std::optional<bool> recording;
        std::optional<bool> paused;
        std::optional<bool> busy;
        std::optional<QString> tab;
        bool clearMeeting = false;
    };

    // Fields not given keep their value; the meeting becomes absent only through
    // `clearMeeting`, which wins over a meeting given in the same call.
    MeetingRecorderState copyWith(Changes changes) const;

    bool operator==(const MeetingRecorderState &) const = default;
};

} // namespace quillory
