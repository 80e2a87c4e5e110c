#pragma once

#include <QString>
#include <QStringList>

namespace quillory::backend {

class MeetingStore;

// The kinds of text a meeting gives its tools: "agenda", "combined_context" (agenda,
// notes and transcript together), "full_transcript" and "actions".
QStringList meetingContextTypes();

// The meeting's text of that kind, prepared for a tool; empty when the meeting holds
// nothing of that kind. Throws 404 for a meeting the user does not own.
QString meetingContext(MeetingStore &meetings, const QString &userId, const QString &id, const QString &type);

} // namespace quillory::backend
