#pragma once

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QString>

#include <optional>

class MeetingStore;
class PromptRunner;

// Writes a meeting's notes from its transcript with the language model and saves them as a
// new, provisional notes version. Used while a meeting records and once when it stops.
class LiveNotesWriter
{
public:
    LiveNotesWriter(MeetingStore &meetings, PromptRunner &prompts);

    bool available() const;
    // The saved notes version, or nothing when there is no transcript or no usable answer.
    QCoro::Task<std::optional<QJsonObject>> write(QString meetingId);

    // The notes object inside a model answer (which may wrap it in a code fence).
    static std::optional<QJsonObject> parseNotes(const QString &answer);

private:
    MeetingStore &m_meetings;
    PromptRunner &m_prompts;
};
