#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QString>

#include <optional>

namespace quillory::backend {

class Database;

struct NewMeeting {
    QString title;
    QString participants;
    QString agenda;
    QString language;
    QString audioSource;
    bool consentAcknowledged = false;
    bool keepAudio = false;
    QString scheduledFor; // ISO 8601 UTC, or empty
};

// Meetings and everything under them, always filtered by their owner.
class MeetingStore {
public:
    explicit MeetingStore(Database &db);

    QJsonObject create(const QString &userId, const NewMeeting &meeting);
    // A plain list: large lists are written out object by object (see Reply::jsonList).
    QList<QJsonObject> list(const QString &userId, const QString &search);
    std::optional<QJsonObject> find(const QString &userId, const QString &id);
    QJsonObject get(const QString &userId, const QString &id); // throws 404
    QJsonObject patch(const QString &userId, const QString &id, const std::optional<QString> &title,
                      const std::optional<QString> &participants, const std::optional<QString> &agenda);
    void remove(const QString &userId, const QString &id);
    void setStatus(const QString &id, const QString &status, const QString &errorMessage = {});
    // The live stream of a meeting runs in one backend process at a time, whichever of the
    // processes sharing the database holds its socket: false when another one does.
    bool claimStream(const QString &id);
    void releaseStream(const QString &id);
    void addAudioBytes(const QString &id, qint64 bytes);
    // Meetings left "recording", "paused" or "processing" whose owners did not ask to keep
    // their audio: ids, oldest first.
    QStringList interruptedWithoutKeptAudio();

    QJsonArray transcript(const QString &userId, const QString &id);
    QJsonArray transcriptOf(const QString &meetingId); // no owner check: for the live stream
    QJsonObject appendSegment(const QString &meetingId, const QString &text, const QString &speaker, qint64 startMs,
                              qint64 endMs);
    QJsonObject patchSegment(const QString &userId, const QString &id, const QString &segmentId,
                             const std::optional<QString> &text, const std::optional<QString> &speakerLabel);

    QJsonArray notes(const QString &userId, const QString &id);
    QJsonObject addNotesVersion(const QString &meetingId, const QJsonObject &content, bool provisional);
    QJsonObject patchNotes(const QString &userId, const QString &id, const QString &notesId, const QJsonObject &content,
                           const std::optional<bool> &provisional);

    QJsonArray outputs(const QString &userId, const QString &id);
    QJsonObject addOutput(const QString &meetingId, const QString &appId, const QString &content, const QString &model);
    QJsonObject patchOutput(const QString &userId, const QString &id, const QString &outputId, const QString &content);

private:
    QJsonObject notesVersion(const QString &notesId);
    QJsonObject output(const QString &outputId);
    // Inside a transaction: the meeting (of that owner, when given) exists, and no other
    // writer changes it or adds to it until the transaction ends. Throws 404.
    void lockMeeting(const QString &meetingId, const QString *userId = nullptr);
    void touch(const QString &meetingId);
    void markOutputsStale(const QString &meetingId);

    Database &m_db;
};

} // namespace quillory::backend
