#pragma once

#include "core/api/quillory_api.h"
#include "core/event_stream.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "features/meeting_notetaker/audio_capture.h"
#include "features/meeting_notetaker/local_wav.h"
#include "features/meeting_notetaker/meeting_models.h"
#include "features/meeting_notetaker/one_shot.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace quillory {

// What the setup form asks for when a recording starts.
struct RecordingRequest {
    QString title;
    QString participants;
    QString agenda;
    // Typed by the user: an ISO 8601 date or date-time, "2025-03-04 09:30", or anything else
    // (then the meeting is not scheduled).
    QString scheduledTime;
    // "en" or "auto".
    QString language = QStringLiteral("en");
    // "microphone", "system" or "both".
    QString audioSource = QStringLiteral("microphone");
    QString inputDeviceId;
    QString outputDeviceId;
    // The participants know that the meeting is recorded.
    bool consent = false;
    // Keep a local WAV copy of the audio.
    bool keepAudio = false;
};

// Changes to a meeting's title and participants; only the given ones are sent.
struct MeetingPatch {
    std::optional<QString> title;
    std::optional<QString> participants;
};

// The meeting notetaker's state holder: lists, opens, edits, generates from and exports saved
// meetings, and records new ones. A recording creates the meeting on the backend, opens the
// transcription socket, waits until the backend transcribes, starts the host's audio capture
// and forwards every PCM chunk to the socket as one binary message; transcript lines, notes
// and status come back as JSON text messages. It reads the backend client, the audio capture
// and the configuration from the registry each time it needs them.
//
// Every operation checks after each wait that the recorder still exists and has not been
// disposed before it touches its state.
class MeetingRecorder : public StateHolder<MeetingRecorderState> {
    Q_OBJECT
public:
    // The waits of a recording; tests shorten them.
    struct Timing {
        std::chrono::milliseconds connectLimit{30000};
        std::chrono::milliseconds readyLimit{20000};
        std::chrono::milliseconds doneLimit{8000};
        std::chrono::milliseconds closeLimit{5000};
        std::chrono::milliseconds statusRetry{250};
        std::chrono::milliseconds clockPeriod{1000};
        std::chrono::milliseconds keepalivePeriod{8000};
    };
    // Monotonic time; tests move it by hand.
    using Clock = std::function<std::chrono::microseconds()>;

    static constexpr int statusAttempts = 8;
    static constexpr const char *consentMessage = "Confirm that participants know this meeting is being recorded.";
    static constexpr const char *recordingMessage = "Recording. The circle stays red until you stop.";
    static constexpr const char *notReadyMessage =
        "Speech-to-text did not start. Check the speech-to-text settings of the backend (QUILLORY_STT_ENGINE and "
        "the other QUILLORY_STT_ values).";
    static constexpr const char *connectionClosedMessage = "The transcription connection closed.";
    static constexpr const char *transcriptionPausedMessage = "Transcription paused. Press Stop to save what we have.";
    static constexpr const char *recordingFailedMessage = "Recording failed.";
    static constexpr const char *localAudioPrefix = "Local audio saved to ";

    // Starts in the initial state and lists the saved meetings right after the current event.
    explicit MeetingRecorder(ServiceRegistry &registry, QObject *parent = nullptr);
    ~MeetingRecorder() override;

    void setTiming(Timing timing) { m_timing = timing; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // ---- Saved meetings ----
    // Lists the meetings matching `query` (all when empty). A failure shows its text and
    // keeps the previous list.
    QCoro::Task<> refreshMeetings(QString query = {});
    // Back to the setup page (and a fresh list), unless a recording runs.
    void showSetup();
    // Loads the meeting, its transcript, notes and outputs and shows the workspace. A failure
    // shows its text and leaves the page as it was.
    QCoro::Task<> openMeeting(QString id);
    // Deletes the meeting (a failure reaches the caller) and lists again; deleting the open
    // meeting goes back to the setup page.
    QCoro::Task<> deleteMeeting(QString id);
    // The edits send their change and reload the open meeting; failures reach the caller.
    // Nothing happens without an open meeting (or, for the notes, without saved notes).
    QCoro::Task<> patchMeeting(MeetingPatch patch);
    QCoro::Task<> patchSegment(QString segment, std::optional<QString> speakerLabel, std::optional<QString> text);
    QCoro::Task<> patchNotes(QJsonObject content, std::optional<bool> provisional = std::nullopt);
    QCoro::Task<> patchOutput(QString output, QString content);
    void selectTab(QString tab);
    // Asks the backend to write an output ("meeting_notes", ...) and reloads the meeting.
    QCoro::Task<> generate(QString appId);
    // The export's answer ("id", "filename"); nullopt without an open meeting or when the
    // answer is not an object. Failures reach the caller.
    QCoro::Task<std::optional<QJsonObject>> exportMeeting(QString format, QString kind);

    // ---- Recording ----
    QCoro::Task<> startRecording(RecordingRequest request);
    // Pause and resume act on the capture and tell the backend; a failure of the capture
    // reaches the caller and leaves the state alone.
    QCoro::Task<> pauseRecording();
    QCoro::Task<> resumeRecording();
    // Ends the recording (always back to idle, also when the capture fails to stop), keeps
    // the local copy, waits for the backend to process the meeting and opens it. A second
    // stop does nothing until the next start.
    QCoro::Task<> stopRecording();
    // Shutdown: stops the timers, the audio subscription and the socket without waiting and
    // completes the local copy; pending operations end at their next wait. The capture is
    // not stopped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // One text message of the transcription socket.
    void onSocket(const QString &message);
    // The clock's tick: elapsed time without pauses, and the input level.
    QCoro::Task<> refreshClock();
    // Completes the local copy under the name `name` (a meeting identifier); its path, or
    // nullopt when nothing was recorded or it could not be written.
    std::optional<QString> writeLocalWav(const QString &name);

    // A typed date or date-time (local time unless it names a zone; "2025-03-04 09:30" is
    // read as "2025-03-04T09:30"); nullopt for blank or other text.
    static std::optional<QDateTime> parseWhen(const QString &text);
    // The transcription socket's address: the base URL with wss:// for https:// and ws:// for
    // http://, then the meeting's stream path.
    static QString socketUrl(const QString &baseUrl, const QString &meetingId);
    // The creation body, members in the backend's documented order.
    static JsonBody creationBody(const RecordingRequest &request);
    // What a failure reads as in `message`.
    static QString failureText(const std::exception &error);

private:
    QCoro::Task<> _openSocket(QString url);
    QCoro::Task<> _closeSocket();
    // Forgets the socket (closing it if still open) without waiting.
    void _dropSocket();
    void _onSocketError(const QString &error);
    void _onSocketClosed();
    // The capture first, then the backend, then the state; a failing capture stops it there.
    QCoro::Task<> _setPaused(bool paused);
    void _sendControl(const char *type);
    void _forward(const PcmChunk &chunk);
    // Ends the audio subscription; a failure to end it is logged, never passed on.
    void _cancelPcm();
    void _succeedReady();
    void _failReady(const QString &reason);
    void _markSessionDone();
    void _update(MeetingRecorderState::Changes changes);
    void _spawn(QCoro::Task<> task, const char *what);
    // The recorder was destroyed or disposed during a wait (never reads a destroyed one).
    static bool _gone(const QPointer<MeetingRecorder> &self) { return !self || self->m_disposed; }

    std::shared_ptr<QuilloryApi> _api();
    std::shared_ptr<AudioCapture> _capture();

    ServiceRegistry &m_registry;
    Timing m_timing;
    Clock m_clock;
    bool m_disposed = false;

    // Live recording.
    QPointer<QWebSocket> m_socket;
    Subscription m_pcm;
    QTimer m_clockTimer;
    QTimer m_keepaliveTimer;
    std::optional<std::chrono::microseconds> m_startedAt;
    std::chrono::microseconds m_pausedTotal{0};
    std::optional<std::chrono::microseconds> m_pausedAt;
    std::unique_ptr<LocalWavFile> m_localCopy;
    std::optional<OneShot<QString>> m_ready;
    std::optional<OneShot<bool>> m_done;
    bool m_stopping = false;
};

} // namespace quillory
