/*
 * Joins a meeting's transcript into one text, has the language model turn it into notes and stores
 * the parsed object as a new notes version. An answer without a JSON object or an ApiError ends in
 * an empty result, so a live recording carries on, and the reason is kept until the next write.
 */
#include "live_notes_writer.h"

#include "api_error.h"
#include "logging.h"
#include "meeting_store.h"
#include "prompt_runner.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillory::backend {

// The catalogue must contain the live notes tool, because the lookup is dereferenced unchecked.
// Its definition is copied, while the store and the runner must outlive the writer.
LiveNotesWriter::LiveNotesWriter(MeetingStore &meetings, PromptRunner &prompts, const ToolCatalogue &catalogue)
    : m_meetings(meetings), m_prompts(prompts), m_tool(*catalogue.find(CoreTools::liveNotes))
{
}

bool LiveNotesWriter::available() const
{
    return m_prompts.provider().isConfigured();
}

std::optional<QJsonObject> LiveNotesWriter::parseNotes(const QString &answer)
{
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    // Covers a missing brace (-1) and a closing brace that comes before the opening one.
    if (open < 0 || close <= open)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QCoro::Task<std::optional<QJsonObject>> LiveNotesWriter::write(QString meetingId)
{
    QString transcript;
    for (const QJsonValue &segment : m_meetings.transcriptOf(meetingId)) {
        const QJsonObject s = segment.toObject();
        const QString speaker = s.value(QStringLiteral("speaker_label")).toString();
        transcript += (speaker.isEmpty() ? QString() : speaker + QStringLiteral(": "))
            + s.value(QStringLiteral("text")).toString() + QLatin1Char('\n');
    }
    // Cleared before the early return, so a write with nothing to do does not repeat an older
    // failure.
    m_lastFailure.clear();
    if (transcript.trimmed().isEmpty() || !available())
        co_return std::nullopt;

    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), transcript);
    try {
        auto pending = m_prompts.run(m_tool, values);
        const CompletionResult result = co_await std::move(pending);
        const auto notes = parseNotes(result.text);
        if (!notes) {
            qCWarning(lcMeetings) << "the model's notes for meeting" << meetingId
                                  << "were not a JSON object; keeping the previous notes";
            m_lastFailure = QStringLiteral("the language model's answer was not notes");
            co_return std::nullopt;
        }
        co_return m_meetings.addNotesVersion(meetingId, *notes, true);
    } catch (const ApiError &error) {
        // The message may quote the model server's answer; the code says enough here.
        qCWarning(lcMeetings).noquote() << "live notes of meeting" << meetingId << "failed:" << error.code();
        m_lastFailure = error.message();
    }
    // Reached only after a caught ApiError.
    co_return std::nullopt;
}

} // namespace quillory::backend
