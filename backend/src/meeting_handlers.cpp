/*
 * Answers the meeting endpoints: each handler takes the user and ids from the request, checks the
 * body's fields, and passes them to the meeting store, whose JSON becomes the reply. Two handlers
 * are coroutines: one has the language model write an output from the meeting's text, the other
 * renders a transcript or a stored output as a document on another thread. The helpers before them
 * normalise client input and build the transcript's document model. Input errors are thrown as
 * ApiError before any model or rendering work starts.
 */
#include "meeting_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "document_export.h"
#include "export_formats.h"
#include "meeting_context.h"
#include "meeting_store.h"
#include "meeting_stream.h"
#include "off_thread.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "stored_output.h"
#include "tool_registry.h"

#include <QFile>
#include <QRegularExpression>

namespace quillory::backend {

namespace {

const QStringList kAudioSources = {QStringLiteral("microphone"), QStringLiteral("system"), QStringLiteral("both")};

// An edited title that is left blank names the meeting as a new one would be named.
QString titleOf(const QString &title)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Untitled meeting") : trimmed;
}

// Keeps a field that was not sent apart from one sent blank: no value stays no value, while "  "
// becomes an empty text, which lets a patch clear the field.
std::optional<QString> trimmed(const std::optional<QString> &text)
{
    return text ? std::optional(text->trimmed()) : std::nullopt;
}

// A missing language counts as "en". After trimming, "auto", "de" and "pt-BR" pass; "english"
// fails because the first part may have only two or three letters, and a blank text fails too.
QString languageOf(const BodyReader &body)
{
    static const QRegularExpression valid(QStringLiteral("^(auto|[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?)$"));
    const QString language = body.text(QStringLiteral("language"), QStringLiteral("en"), 16).trimmed();
    if (!valid.match(language).hasMatch())
        throw ApiError::invalidField(
            QStringLiteral("\"language\" must be \"auto\" or a language code such as \"en\"."));
    return language;
}

// Returns an empty string when no time is given, otherwise the time in UTC with milliseconds:
// 10:00:00+02:00 becomes 08:00:00.000Z. Qt reads a time without an offset as the server's local
// time, so such input depends on the machine's time zone.
QString scheduledOf(const BodyReader &body)
{
    const auto text = body.optionalText(QStringLiteral("scheduled_for"), 64);
    if (!text || text->trimmed().isEmpty())
        return {};
    const QDateTime when = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!when.isValid())
        throw ApiError::invalidField(QStringLiteral("\"scheduled_for\" must be an ISO 8601 date and time."));
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// Notes as the client writes them back: "content" with the note fields, each checked.
QJsonObject notesContentOf(const BodyReader &body)
{
    // The object is rebuilt field by field, so keys not named here are dropped. A list or summary
    // the client leaves out goes on as empty, not as unchanged; a client has to send the whole
    // notes back.
    const BodyReader content = body.nested(QStringLiteral("content"));
    QJsonObject out;
    out.insert(QStringLiteral("summary"), content.text(QStringLiteral("summary"), QString(), 20000));
    for (const char *key : {"topics", "key_points", "questions"})
        out.insert(
            QString::fromLatin1(key),
            QJsonArray::fromStringList(content.optionalTextList(QString::fromLatin1(key)).value_or(QStringList())));
    for (const char *key : {"decisions", "actions"})
        out.insert(QString::fromLatin1(key),
                   content.optionalObjectList(QString::fromLatin1(key)).value_or(QJsonArray()));
    // Set only when the client sent it, so patchNotes can tell "not mentioned" from false.
    if (const auto provisional = content.optionalBool(QStringLiteral("provisional")))
        out.insert(QStringLiteral("provisional"), *provisional);
    return out;
}

} // namespace

Reply MeetingHandlers::list(const Request &request)
{
    // An overlong search text is cut to 500 characters instead of being refused.
    return Reply::jsonList(
        m_context.meetings->list(request.userId(), request.queryValue(QStringLiteral("q")).left(500)));
}

Reply MeetingHandlers::create(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request);
    NewMeeting meeting;
    meeting.title = titleOf(body.text(QStringLiteral("title"), QString(), 300));
    meeting.participants = body.text(QStringLiteral("participants"), QString(), 5000).trimmed();
    meeting.agenda = body.text(QStringLiteral("agenda"), QString(), 50000).trimmed();
    meeting.language = languageOf(body);
    meeting.audioSource = body.choice(QStringLiteral("audio_source"), kAudioSources, QStringLiteral("microphone"));
    meeting.consentAcknowledged = body.flag(QStringLiteral("consent_acknowledged"), false);
    meeting.keepAudio = body.flag(QStringLiteral("keep_audio"), false);
    meeting.scheduledFor = scheduledOf(body);
    return Reply::json(m_context.meetings->create(userId, meeting), 201);
}

Reply MeetingHandlers::get(const Request &request)
{
    return Reply::json(m_context.meetings->get(request.userId(), request.param(QStringLiteral("id"))));
}

Reply MeetingHandlers::patch(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request, true);
    // Fields that were not sent stay without a value all the way to the store. A blank title is
    // replaced by the default name, whereas blank participants or a blank agenda are passed on as
    // empty texts.
    auto title = body.optionalText(QStringLiteral("title"), 300);
    if (title)
        title = titleOf(*title);
    const auto participants = body.optionalText(QStringLiteral("participants"), 5000);
    const auto agenda = body.optionalText(QStringLiteral("agenda"), 50000);
    return Reply::json(m_context.meetings->patch(userId, request.param(QStringLiteral("id")), title,
                                                 trimmed(participants), trimmed(agenda)));
}

Reply MeetingHandlers::remove(const Request &request)
{
    const QString id = request.param(QStringLiteral("id"));
    // The store goes first: if it throws, the audio file is left alone. The result of the file
    // removal is ignored, so a meeting that never had a recording is deleted in the same way.
    m_context.meetings->remove(request.userId(), id);
    QFile::remove(MeetingStream::audioPath(m_context.audioFolder(), id));
    return Reply::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
}

Reply MeetingHandlers::transcript(const Request &request)
{
    return Reply::json(m_context.meetings->transcript(request.userId(), request.param(QStringLiteral("id"))));
}

Reply MeetingHandlers::patchSegment(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request, true);
    const auto text = body.optionalText(QStringLiteral("text"), 20000);
    const auto speaker = body.optionalText(QStringLiteral("speaker_label"), 200);
    // Only the speaker label is trimmed; the segment's text keeps its blanks as sent.
    return Reply::json(m_context.meetings->patchSegment(userId, request.param(QStringLiteral("id")),
                                                        request.param(QStringLiteral("segmentId")), text,
                                                        trimmed(speaker)));
}

Reply MeetingHandlers::notes(const Request &request)
{
    return Reply::json(m_context.meetings->notes(request.userId(), request.param(QStringLiteral("id"))));
}

Reply MeetingHandlers::patchNotes(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request);
    QJsonObject content = notesContentOf(body);
    // The provisional flag may stand beside "content" or inside it, and the outer one wins: outer
    // false with inner true gives false. It is then taken out of the content, so the store
    // receives it only as its own argument.
    std::optional<bool> provisional = body.optionalBool(QStringLiteral("provisional"));
    if (!provisional && content.contains(QStringLiteral("provisional")))
        provisional = content.value(QStringLiteral("provisional")).toBool();
    content.remove(QStringLiteral("provisional"));
    return Reply::json(m_context.meetings->patchNotes(userId, request.param(QStringLiteral("id")),
                                                      request.param(QStringLiteral("notesId")), content, provisional));
}

Reply MeetingHandlers::outputs(const Request &request)
{
    return Reply::json(m_context.meetings->outputs(request.userId(), request.param(QStringLiteral("id"))));
}

Reply MeetingHandlers::patchOutput(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request);
    const QString content = body.requiredText(QStringLiteral("content"), 200000, true);
    return Reply::json(m_context.meetings->patchOutput(userId, request.param(QStringLiteral("id")),
                                                       request.param(QStringLiteral("outputId")), content));
}

Reply MeetingHandlers::context(const Request &request)
{
    const QString userId = request.userId();
    const QString type = request.queryValue(QStringLiteral("context_type"));
    const QStringList types = meetingContextTypes();
    // Checked before the meeting is looked up, so a wrong type is reported as such even when the
    // id is unknown too.
    if (!types.contains(type))
        throw ApiError::invalidField(QStringLiteral("The query parameter context_type must be one of: %1.")
                                         .arg(types.join(QStringLiteral(", "))));
    const QString id = request.param(QStringLiteral("id"));
    return Reply::json(QJsonObject{{QStringLiteral("meeting_id"), id},
                                   {QStringLiteral("context_type"), type},
                                   {QStringLiteral("text"), meetingContext(*m_context.meetings, userId, id, type)}});
}

// The request is taken by value because the coroutine outlives the caller's statement; a reference
// could dangle after the first co_await.
QCoro::Task<Reply> MeetingHandlers::generate(Request request)
{
    MeetingStore &meetings = *m_context.meetings;
    const QString userId = request.userId();
    const QString id = request.param(QStringLiteral("id"));
    const BodyReader body = BodyReader::parse(request);
    // The fallback is an empty id, which the check below turns into an error, so there is no
    // default generator.
    const QString appId =
        body.choice(QStringLiteral("app_id"), m_context.tools->catalogue().meetingGenerators(), QString());
    if (appId.isEmpty())
        throw ApiError::invalidField(QStringLiteral("\"app_id\" is required."));
    const QString source = meetingContext(meetings, userId, id, QStringLiteral("combined_context"));
    if (source.isEmpty())
        throw ApiError(409, QStringLiteral("meeting_empty"),
                       QStringLiteral("This meeting has no agenda, notes or transcript to write from yet."));
    // Held as a local copy, so the definition stays the same across the waits below.
    const ToolDefinition tool = m_context.tools->runnable(appId);
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }

    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), source);
    values.insert(QStringLiteral("style"), QStringLiteral("formal"));
    values.insert(QStringLiteral("notes"), QStringLiteral("(none)"));
    auto pending = m_context.prompts->run(tool, values);
    const CompletionResult result = co_await std::move(pending);
    // The meeting may have been deleted while the model was writing.
    if (!meetings.find(userId, id))
        throw ApiError::notFound(QStringLiteral("Meeting %1").arg(id));
    // addOutput gets no user id, so the lookup above also guards ownership here. Nothing is
    // awaited between the two calls; an await added there would let the meeting vanish in between.
    co_return Reply::json(meetings.addOutput(id, appId, result.text, result.model), 201);
}

namespace {

// Gives minutes and seconds, dropping the fraction: 65432 ms is 65 s, shown as "01:05". Minutes do
// not roll over into hours, so 3725000 ms is "62:05", and two digits are a minimum, not a limit.
QString stamp(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The transcript export: the notes' summary, decisions and actions, then every line.
DocModel transcriptModel(const QJsonObject &meeting, const QJsonArray &lines, const QJsonArray &notes)
{
    // Text taken from the meeting goes through escapeInline before it enters a block or a cell;
    // the title and the fixed headings are added as they are.
    DocModel model;
    model.title = meeting.value(QStringLiteral("title")).toString();
    model.subject = QStringLiteral("Meeting transcript");
    const QString participants = meeting.value(QStringLiteral("participants")).toString().trimmed();
    if (!participants.isEmpty())
        model.blocks.append({DocBlock::Kind::paragraph, 0, 0, QStringLiteral("Participants: ") + escapeInline(participants), {}});
    // The last entry is taken as the current notes, which relies on the order the store returns.
    // Without notes the content is an empty object, so the summary, decisions and actions are all
    // skipped and the transcript table still follows.
    const QJsonObject content =
        notes.isEmpty() ? QJsonObject() : notes.last().toObject().value(QStringLiteral("content")).toObject();
    const QString summary = content.value(QStringLiteral("summary")).toString().trimmed();
    if (!summary.isEmpty()) {
        model.blocks.append({DocBlock::Kind::heading, 1, 0, QStringLiteral("Summary"), {}});
        model.blocks.append({DocBlock::Kind::paragraph, 0, 0, escapeInline(summary), {}});
    }
    // A key that is missing or not an array reads as an empty array and gets no heading.
    for (const auto &[key, heading] : {std::pair{"decisions", "Decisions"}, {"actions", "Actions"}}) {
        const QJsonArray items = content.value(QLatin1String(key)).toArray();
        if (items.isEmpty())
            continue;
        model.blocks.append({DocBlock::Kind::heading, 1, 0, QString::fromLatin1(heading), {}});
        for (const QJsonValue &item : items) {
            // Items may be plain strings or objects. An object with text "Send minutes" and owner
            // "Finance" becomes "Send minutes (Finance)"; for a string, toObject() is empty, so no
            // owner is added.
            QString text = item.isObject() ? item.toObject().value(QStringLiteral("text")).toString() : item.toString();
            const QString owner = item.toObject().value(QStringLiteral("owner")).toString();
            if (!owner.isEmpty())
                text += QStringLiteral(" (") + owner + QLatin1Char(')');
            if (!text.trimmed().isEmpty())
                model.blocks.append({DocBlock::Kind::bullet, 0, 0, escapeInline(text.trimmed()), {}});
        }
    }
    DocBlock table{DocBlock::Kind::table, 0, 0, {}, {}};
    // The column titles are the first row, so an empty transcript still gives a table with one
    // row.
    table.rows.append({QStringLiteral("Time"), QStringLiteral("Speaker"), QStringLiteral("Text")});
    for (const QJsonValue &value : lines) {
        const QJsonObject line = value.toObject();
        table.rows.append({stamp(line.value(QStringLiteral("start_ms")).toInteger()),
                           escapeInline(line.value(QStringLiteral("speaker_label")).toString()),
                           escapeInline(line.value(QStringLiteral("text")).toString())});
    }
    model.blocks.append({DocBlock::Kind::heading, 1, 0, QStringLiteral("Transcript"), {}});
    model.blocks.append(table);
    return model;
}

} // namespace

QCoro::Task<Reply> MeetingHandlers::exportDocument(Request request)
{
    const QString userId = request.userId();
    const QString id = request.param(QStringLiteral("id"));
    const BodyReader body = BodyReader::parse(request);
    const QString kind = body.requiredText(QStringLiteral("kind"), 100).trimmed();
    const QString format = body.choice(QStringLiteral("format"), exportFormats(), QString());
    // Called only for its check, the value is dropped: choice() above falls back to an empty
    // format when none is sent, and this call refuses that case.
    body.requiredText(QStringLiteral("format"), 10);
    // Loaded before the kind is examined, since both branches need the title.
    const QJsonObject meeting = m_context.meetings->get(userId, id);
    const QString title = meeting.value(QStringLiteral("title")).toString();

    DocModel model;
    if (kind == QLatin1String("transcript")) {
        model =
            transcriptModel(meeting, m_context.meetings->transcript(userId, id), m_context.meetings->notes(userId, id));
    } else {
        // The same list that generate() accepts as "app_id", so whatever can be written can also
        // be exported.
        if (!m_context.tools->catalogue().meetingGenerators().contains(kind))
            throw ApiError::invalidField(
                QStringLiteral("\"kind\" must be \"transcript\" or one of: %1.")
                    .arg(m_context.tools->catalogue().meetingGenerators().join(QStringLiteral(", "))));
        // The latest version of that output.
        QJsonObject latest;
        // Compares version numbers instead of trusting the order: versions 1, 3, 2 give 3. The
        // empty check lets the first match in whatever its version, and on a tie the earlier entry
        // stays.
        for (const QJsonValue &value : m_context.meetings->outputs(userId, id)) {
            const QJsonObject output = value.toObject();
            if (output.value(QStringLiteral("app_id")).toString() == kind
                && (latest.isEmpty()
                    || output.value(QStringLiteral("version")).toInt()
                        > latest.value(QStringLiteral("version")).toInt()))
                latest = output;
        }
        // The label falls back to the raw id when the registry has no such tool. It serves the
        // error message, the document title, the subject and the file name.
        const auto tool = m_context.tools->find(kind);
        const QString label = tool ? tool->name : kind;
        if (latest.isEmpty())
            throw ApiError(404, QStringLiteral("not_found"),
                           QStringLiteral("This meeting has no %1 yet. Create it first, then export.").arg(label));
        // Only the action list passes a header row to the text parser; other kinds pass an empty
        // list.
        model = DocModel::fromText(title + QStringLiteral(" — ") + label,
                                   latest.value(QStringLiteral("content")).toString(),
                                   kind == QLatin1String("meeting_actions") ? actionRegisterHeader() : QStringList());
        model.subject = label;
    }
    // For a meeting titled "Budget" the transcript is named "Budget transcript", without the
    // "Meeting" of its subject; other kinds append their label.
    const QString baseName =
        title + QLatin1Char(' ') + (kind == QLatin1String("transcript") ? QStringLiteral("transcript") : model.subject);
    // The lambda captures copies, so the worker shares no variables with this coroutine while it
    // is suspended.
    auto rendering = offThread([model, format, baseName] { return renderDocument(model, format, baseName); },
                               WorkPool::kUnknownInput);
    const RenderedFile file = co_await std::move(rendering);
    // Storing waits for the finished rendering, so an exception from it leaves no stored document
    // behind.
    co_return Reply::json(storeOutput(m_context, userId, QStringLiteral("documents"), file), 201);
}

} // namespace quillory::backend
