/*
 * Turns the backend's JSON into the notetaker's records, writes edited notes back as JSON and
 * derives each new recorder state from the previous one. The fromJson readers go through the small
 * helpers at the top, which pass a fallback for absent members, so one bad member does not spoil a
 * record. Nothing here keeps state: each function builds a new value from its arguments or its own
 * object.
 */
#include "features/meeting_notetaker/meeting_models.h"

#include "core/api/json_fields.h"

#include <QJsonArray>

namespace quillory {

namespace {

QString field(const QJsonObject &json, const char *key, const QString &fallback = {})
{
    return json::text(json.value(QLatin1String(key)), fallback);
}

qint64 number(const QJsonObject &json, const char *key, qint64 fallback = 0)
{
    return json::integer(json.value(QLatin1String(key)), fallback);
}

bool flag(const QJsonObject &json, const char *key)
{
    return json::isTrue(json.value(QLatin1String(key)));
}

// Holds for a literal JSON false alone. A missing, null or non-boolean value gives false here,
// which lets LiveNotes::fromJson treat absence as provisional.
bool isFalse(const QJsonValue &value)
{
    return value.isBool() && !value.toBool();
}

// Pads on the left without cutting: 5 becomes "05" and 125 stays "125".
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

MeetingSummary MeetingSummary::fromJson(const QJsonObject &json)
{
    // The fallbacks below are the members' own initial values, so the defaults are stated once, in
    // the struct.
    MeetingSummary m;
    m.id = field(json, "id");
    m.title = field(json, "title", m.title);
    m.status = field(json, "status", m.status);
    m.participants = field(json, "participants");
    m.agenda = field(json, "agenda");
    m.language = field(json, "language", m.language);
    m.audioSource = field(json, "audio_source", m.audioSource);
    m.segmentCount = number(json, "segment_count");
    m.consentAcknowledged = flag(json, "consent_acknowledged");
    m.keepAudio = flag(json, "keep_audio");
    m.errorMessage = field(json, "error_message");
    return m;
}

TranscriptLine TranscriptLine::fromJson(const QJsonObject &json)
{
    // Aggregate initialization: the values must follow the declaration order of TranscriptLine,
    // and the last one is `interim`.
    return {field(json, "id"),        field(json, "text"),    field(json, "speaker_label"),
            number(json, "start_ms"), number(json, "end_ms"), false};
}

TranscriptLine TranscriptLine::fromLiveEvent(const QJsonObject &json)
{
    // The flag alone decides whether the line is provisional; the fallback identifier does not.
    return {field(json, "segment_id", QStringLiteral("interim")),
            field(json, "text"),
            field(json, "speaker"),
            number(json, "start_ms"),
            number(json, "end_ms"),
            flag(json, "interim")};
}

QString TranscriptLine::stamp() const
{
    // Fractions of a second are dropped: 125900 ms gives 125 seconds, so 2 and 5, shown as
    // "02:05".
    const qint64 seconds = startMs / 1000;
    return twoDigits(seconds / 60) + u':' + twoDigits(seconds % 60);
}

LiveNotes LiveNotes::fromJson(const QJsonObject &json)
{
    const QJsonValue content = json.value(QLatin1String("content"));
    // The identifier is read from the outer object in both shapes, while the note fields come from
    // `body`.
    const QJsonObject body = content.isObject() ? content.toObject() : json;
    LiveNotes notes;
    notes.id = field(json, "id");
    notes.summary = field(body, "summary");
    notes.topics = json::nonBlankTextList(body.value(QLatin1String("topics")));
    notes.keyPoints = json::nonBlankTextList(body.value(QLatin1String("key_points")));
    notes.decisions = json::objectList(body.value(QLatin1String("decisions")));
    notes.actions = json::objectList(body.value(QLatin1String("actions")));
    notes.questions = json::nonBlankTextList(body.value(QLatin1String("questions")));
    // A literal false in either place, the content or the object around it, marks the notes as
    // reviewed.
    notes.provisional =
        !isFalse(body.value(QLatin1String("provisional"))) && !isFalse(json.value(QLatin1String("provisional")));
    return notes;
}

QJsonObject LiveNotes::toContent() const
{
    QJsonArray decisionList, actionList;
    for (const QJsonObject &d : decisions)
        decisionList.append(d);
    for (const QJsonObject &a : actions)
        actionList.append(a);
    // These keys are the ones fromJson reads from `body`, so a new field needs a line in both. The
    // identifier stays out.
    return {
        {QStringLiteral("summary"), summary},
        {QStringLiteral("topics"), QJsonArray::fromStringList(topics)},
        {QStringLiteral("key_points"), QJsonArray::fromStringList(keyPoints)},
        {QStringLiteral("decisions"), decisionList},
        {QStringLiteral("actions"), actionList},
        {QStringLiteral("questions"), QJsonArray::fromStringList(questions)},
        {QStringLiteral("provisional"), provisional},
    };
}

MeetingOutput MeetingOutput::fromJson(const QJsonObject &json)
{
    return {field(json, "id"), field(json, "app_id"), field(json, "content"), flag(json, "stale"),
            number(json, "version", 1)};
}

MeetingRecorderState MeetingRecorderState::copyWith(Changes c) const
{
    // Presence decides, not the value: a given empty message or a level of 0 replaces the old one.
    // `c` is this call's own copy, so its members can be moved from.
    MeetingRecorderState next;
    next.page = std::move(c.page).value_or(page);
    next.meetings = std::move(c.meetings).value_or(meetings);
    // An optional cannot say "set to absent" by being empty, as that already means "keep"; hence
    // the separate flag, tested first.
    next.meeting = c.clearMeeting ? std::nullopt : (c.meeting ? std::move(c.meeting) : meeting);
    next.lines = std::move(c.lines).value_or(lines);
    next.notes = std::move(c.notes).value_or(notes);
    next.notesError = std::move(c.notesError).value_or(notesError);
    next.outputs = std::move(c.outputs).value_or(outputs);
    next.status = std::move(c.status).value_or(status);
    next.elapsed = c.elapsed.value_or(elapsed);
    next.level = c.level.value_or(level);
    next.message = std::move(c.message).value_or(message);
    next.recording = c.recording.value_or(recording);
    next.paused = c.paused.value_or(paused);
    next.busy = c.busy.value_or(busy);
    next.tab = std::move(c.tab).value_or(tab);
    return next;
}

} // namespace quillory
