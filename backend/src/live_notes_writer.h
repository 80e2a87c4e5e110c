#pragma once

#include "tool_catalogue.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillory::backend {

class MeetingStore;
class PromptRunner;

// Writes a meeting's notes from its transcript with the language model and saves them as a
// new, provisional notes version. Used while a meeting records and once when it stops.
class LiveNotesWriter {
public:
    LiveNotesWriter(MeetingStore &meetings, PromptRunner &prompts, const ToolCatalogue &catalogue);

    bool available() const;
    // The saved notes version, or nothing when there is no transcript or no usable answer.
    QCoro::Task<std::optional<QJsonObject>> write(QString meetingId);
    // Why the last write gave no notes although there was a transcript to write them from;
    // "" after a write that worked (or had nothing to do).
    QString lastFailure() const { return m_lastFailure; }

    // The notes object inside a model answer (which may wrap it in a code fence).
    static std::optional<QJsonObject> parseNotes(const QString &answer);

private:
    MeetingStore &m_meetings;
    PromptRunner &m_prompts;
    // The built-in notes prompt; the catalog lab's edits do not reach a running meeting.
    ToolDefinition m_tool;
    QString m_lastFailure;
};

} // namespace quillory::backend
