// Meetings and their transcript, notes versions, outputs, generation, export and context.
#include "routes.h"

#include "api_error.h"
#include "body_reader.h"
#include "meeting_store.h"
#include "meeting_stream.h"
#include "prompt_runner.h"
#include "router.h"
#include "service_context.h"
#include "tool_registry.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kMeeting = QStringLiteral("/api/v1/meetings/{id}");
const QStringList kAudioSources = {QStringLiteral("microphone"), QStringLiteral("system"), QStringLiteral("both")};
const QStringList kContextTypes = {QStringLiteral("agenda"), QStringLiteral("combined_context"),
                                   QStringLiteral("full_transcript"), QStringLiteral("actions")};
const QStringList kExportFormats = {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("csv")};

QString stamp(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString transcriptText(const QJsonArray &segments)
{
    QStringList lines;
    for (const QJsonValue &v : segments) {
        const QJsonObject s = v.toObject();
        const QString speaker = s.value(QStringLiteral("speaker_label")).toString();
        lines << QStringLiteral("[%1] %2%3")
                     .arg(stamp(s.value(QStringLiteral("start_ms")).toInteger()),
                          speaker.isEmpty() ? QString() : speaker + QStringLiteral(": "),
                          s.value(QStringLiteral("text")).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

QString listText(const QJsonArray &items, const QString &detailKey)
{
    QStringList lines;
    for (const QJsonValue &item : items) {
        if (item.isString() && !item.toString().trimmed().isEmpty()) {
            lines << QStringLiteral("- ") + item.toString().trimmed();
        } else if (item.isObject()) {
            const QString text = item.toObject().value(QStringLiteral("text")).toString().trimmed();
            const QString detail = item.toObject().value(detailKey).toString().trimmed();
            if (!text.isEmpty())
                lines << QStringLiteral("- ") + text + (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString section(const QString &title, const QString &body)
{
    return body.trimmed().isEmpty() ? QString() : title + QStringLiteral(":\n") + body.trimmed() + QStringLiteral("\n\n");
}

// The meeting's text prepared for a tool. Empty when the meeting holds nothing of that kind.
QString meetingContext(MeetingStore &meetings, const QString &userId, const QString &id, const QString &type)
{
    const QJsonObject meeting = meetings.get(userId, id);
    const QJsonArray notesVersions = meetings.notes(userId, id);
    const QJsonObject notes = notesVersions.isEmpty() ? QJsonObject()
                                                      : notesVersions.last().toObject().value(QStringLiteral("content")).toObject();
    const QString agenda = meeting.value(QStringLiteral("agenda")).toString();
    if (type == QLatin1String("agenda"))
        return agenda.trimmed();
    const QString transcript = transcriptText(meetings.transcript(userId, id));
    if (type == QLatin1String("full_transcript"))
        return transcript;
    const QString actions = listText(notes.value(QStringLiteral("actions")).toArray(), QStringLiteral("owner"));
    const QString decisions = listText(notes.value(QStringLiteral("decisions")).toArray(), QStringLiteral("status"));
    if (type == QLatin1String("actions")) {
        QString latestRegister;
        for (const QJsonValue &o : meetings.outputs(userId, id))
            if (o.toObject().value(QStringLiteral("app_id")) == QLatin1String("meeting_actions"))
                latestRegister = o.toObject().value(QStringLiteral("content")).toString();
        return (section(QStringLiteral("Decisions"), decisions) + section(QStringLiteral("Actions"), actions)
                + section(QStringLiteral("Action register"), latestRegister))
            .trimmed();
    }
    const QString body = section(QStringLiteral("Agenda"), agenda)
                         + section(QStringLiteral("Summary"), notes.value(QStringLiteral("summary")).toString())
                         + section(QStringLiteral("Key points"), listText(notes.value(QStringLiteral("key_points")).toArray(), {}))
                         + section(QStringLiteral("Decisions"), decisions) + section(QStringLiteral("Actions"), actions)
                         + section(QStringLiteral("Open questions"), listText(notes.value(QStringLiteral("questions")).toArray(), {}))
                         + section(QStringLiteral("Transcript"), transcript);
    if (body.trimmed().isEmpty())
        return {};
    const QString participants = meeting.value(QStringLiteral("participants")).toString();
    return (QStringLiteral("Meeting: ") + meeting.value(QStringLiteral("title")).toString() + QLatin1Char('\n')
            + (participants.isEmpty() ? QString() : QStringLiteral("Participants: ") + participants + QLatin1Char('\n'))
            + QLatin1Char('\n') + body)
        .trimmed();
}

QString languageOf(const BodyReader &body)
{
    static const QRegularExpression valid(QStringLiteral("^(auto|[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?)$"));
    const QString language = body.text(QStringLiteral("language"), QStringLiteral("en"), 16).trimmed();
    if (!valid.match(language).hasMatch())
        throw ApiError::invalidField(QStringLiteral("\"language\" must be \"auto\" or a language code such as \"en\"."));
    return language;
}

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
    const BodyReader content = body.nested(QStringLiteral("content"));
    QJsonObject out;
    out.insert(QStringLiteral("summary"), content.text(QStringLiteral("summary"), QString(), 20000));
    for (const char *key : {"topics", "key_points", "questions"})
        out.insert(QString::fromLatin1(key),
                   QJsonArray::fromStringList(content.optionalTextList(QString::fromLatin1(key)).value_or(QStringList())));
    for (const char *key : {"decisions", "actions"})
        out.insert(QString::fromLatin1(key), content.optionalObjectList(QString::fromLatin1(key)).value_or(QJsonArray()));
    if (const auto provisional = content.optionalBool(QStringLiteral("provisional")))
        out.insert(QStringLiteral("provisional"), *provisional);
    return out;
}

} // namespace

void registerMeetingRoutes(Router &router, ServiceContext &context)
{
    MeetingStore &meetings = *context.meetings;

    router.add(QStringLiteral("GET"), QStringLiteral("/api/v1/meetings"), [&meetings](const Request &request) {
        return Reply::jsonList(meetings.list(request.userId(), request.queryValue(QStringLiteral("q")).left(500)));
    });

    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/meetings"), [&meetings](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        NewMeeting meeting;
        meeting.title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
        if (meeting.title.isEmpty())
            meeting.title = QStringLiteral("Untitled meeting");
        meeting.participants = body.text(QStringLiteral("participants"), QString(), 5000).trimmed();
        meeting.agenda = body.text(QStringLiteral("agenda"), QString(), 50000).trimmed();
        meeting.language = languageOf(body);
        meeting.audioSource = body.choice(QStringLiteral("audio_source"), kAudioSources, QStringLiteral("microphone"));
        meeting.consentAcknowledged = body.flag(QStringLiteral("consent_acknowledged"), false);
        meeting.keepAudio = body.flag(QStringLiteral("keep_audio"), false);
        meeting.scheduledFor = scheduledOf(body);
        return Reply::json(meetings.create(userId, meeting), 201);
    });

    router.add(QStringLiteral("GET"), kMeeting, [&meetings](const Request &request) {
        return Reply::json(meetings.get(request.userId(), request.param(QStringLiteral("id"))));
    });

    router.add(QStringLiteral("PATCH"), kMeeting, [&meetings](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request, true);
        auto title = body.optionalText(QStringLiteral("title"), 300);
        if (title) {
            *title = title->trimmed();
            if (title->isEmpty())
                title = QStringLiteral("Untitled meeting");
        }
        const auto participants = body.optionalText(QStringLiteral("participants"), 5000);
        const auto agenda = body.optionalText(QStringLiteral("agenda"), 50000);
        return Reply::json(meetings.patch(userId, request.param(QStringLiteral("id")), title,
                                          participants ? std::optional(participants->trimmed()) : std::nullopt,
                                          agenda ? std::optional(agenda->trimmed()) : std::nullopt));
    });

    router.add(QStringLiteral("DELETE"), kMeeting, [&meetings, &context](const Request &request) {
        const QString id = request.param(QStringLiteral("id"));
        meetings.remove(request.userId(), id);
        QFile::remove(MeetingStream::audioPath(context.audioFolder(), id));
        return Reply::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
    });

    router.add(QStringLiteral("GET"), kMeeting + QStringLiteral("/transcript"), [&meetings](const Request &request) {
        return Reply::json(meetings.transcript(request.userId(), request.param(QStringLiteral("id"))));
    });

    router.add(QStringLiteral("PATCH"), kMeeting + QStringLiteral("/transcript/{segmentId}"),
               [&meetings](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request, true);
        const auto text = body.optionalText(QStringLiteral("text"), 20000);
        const auto speaker = body.optionalText(QStringLiteral("speaker_label"), 200);
        return Reply::json(meetings.patchSegment(userId, request.param(QStringLiteral("id")),
                                                 request.param(QStringLiteral("segmentId")), text,
                                                 speaker ? std::optional(speaker->trimmed()) : std::nullopt));
    });

    router.add(QStringLiteral("GET"), kMeeting + QStringLiteral("/notes"), [&meetings](const Request &request) {
        return Reply::json(meetings.notes(request.userId(), request.param(QStringLiteral("id"))));
    });

    router.add(QStringLiteral("PATCH"), kMeeting + QStringLiteral("/notes/{notesId}"), [&meetings](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        QJsonObject content = notesContentOf(body);
        std::optional<bool> provisional = body.optionalBool(QStringLiteral("provisional"));
        if (!provisional && content.contains(QStringLiteral("provisional")))
            provisional = content.value(QStringLiteral("provisional")).toBool();
        content.remove(QStringLiteral("provisional"));
        return Reply::json(meetings.patchNotes(userId, request.param(QStringLiteral("id")),
                                               request.param(QStringLiteral("notesId")), content, provisional));
    });

    router.add(QStringLiteral("GET"), kMeeting + QStringLiteral("/outputs"), [&meetings](const Request &request) {
        return Reply::json(meetings.outputs(request.userId(), request.param(QStringLiteral("id"))));
    });

    router.add(QStringLiteral("PATCH"), kMeeting + QStringLiteral("/outputs/{outputId}"), [&meetings](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        const QString content = body.requiredText(QStringLiteral("content"), 200000, true);
        return Reply::json(meetings.patchOutput(userId, request.param(QStringLiteral("id")),
                                                request.param(QStringLiteral("outputId")), content));
    });

    router.add(QStringLiteral("GET"), kMeeting + QStringLiteral("/context"), [&meetings](const Request &request) {
        const QString userId = request.userId();
        const QString type = request.queryValue(QStringLiteral("context_type"));
        if (!kContextTypes.contains(type))
            throw ApiError::invalidField(QStringLiteral("The query parameter context_type must be one of: %1.")
                                             .arg(kContextTypes.join(QStringLiteral(", "))));
        const QString id = request.param(QStringLiteral("id"));
        return Reply::json(QJsonObject{{QStringLiteral("meeting_id"), id},
                                       {QStringLiteral("context_type"), type},
                                       {QStringLiteral("text"), meetingContext(meetings, userId, id, type)}});
    });

    router.addAsync(QStringLiteral("POST"), kMeeting + QStringLiteral("/generate"),
                    [&meetings, &context](Request request) -> QCoro::Task<Reply> {
        const QString userId = request.userId();
        const QString id = request.param(QStringLiteral("id"));
        const BodyReader body = BodyReader::parse(request);
        const QString appId = body.choice(QStringLiteral("app_id"), ToolCatalogue::meetingGenerators(), QString());
        if (appId.isEmpty())
            throw ApiError::invalidField(QStringLiteral("\"app_id\" is required."));
        const QJsonObject meeting = meetings.get(userId, id);
        const QString source = meetingContext(meetings, userId, id, QStringLiteral("combined_context"));
        if (source.isEmpty())
            throw ApiError(409, QStringLiteral("meeting_empty"),
                           QStringLiteral("This meeting has no agenda, notes or transcript to write from yet."));
        const ToolDefinition tool = context.tools->require(appId);
        if (!tool.enabled)
            throw ApiError(409, QStringLiteral("app_disabled"), QStringLiteral("The tool \"%1\" is turned off.").arg(tool.name));
        context.prompts->requireConfigured();

        QHash<QString, QString> values;
        values.insert(QStringLiteral("text"), source);
        values.insert(QStringLiteral("style"), QStringLiteral("formal"));
        values.insert(QStringLiteral("notes"), QStringLiteral("(none)"));
        auto pending = context.prompts->run(tool, values);
        const CompletionResult result = co_await std::move(pending);
        // The meeting may have been deleted while the model was writing.
        if (!meetings.find(userId, id))
            throw ApiError::notFound(QStringLiteral("Meeting %1").arg(id));
        co_return Reply::json(meetings.addOutput(id, appId, result.text, result.model), 201);
    });

    router.add(QStringLiteral("POST"), kMeeting + QStringLiteral("/export"), [&meetings](const Request &request) -> Reply {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        body.requiredText(QStringLiteral("kind"), 100);
        body.choice(QStringLiteral("format"), kExportFormats, QString());
        body.requiredText(QStringLiteral("format"), 10);
        meetings.get(userId, request.param(QStringLiteral("id")));
        throw ApiError(501, QStringLiteral("rendering_not_available"),
                       QStringLiteral("This backend cannot write Word, PDF or CSV files yet. Copy the text instead."));
    });
}
