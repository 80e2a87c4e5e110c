/*
 * Turns a stored meeting into the plain text that a tool is given. meetingContext asks
 * MeetingStore for the meeting, its newest notes and its transcript, has the small helpers render
 * each part, and joins the parts under headings. A part with nothing in it is dropped together
 * with its heading, so an empty result means the meeting has nothing of the requested kind.
 */
#include "meeting_context.h"

#include "meeting_store.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillory::backend {

namespace {

// Minutes are not folded into hours and part seconds are cut off: 3,725,900 ms is 3725 s and gives
// "62:05".
QString stamp(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A segment at 65,000 ms by "Ana" saying "Hello" becomes "[01:05] Ana: Hello"; without a speaker
// it is "[01:05] Hello". The three values go in through one arg call, so a "%1" inside the spoken
// text stays as it is.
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

// Items may be plain strings or objects with a "text" field, and blank ones are skipped. With
// detailKey "owner", an item with text "Send report" and owner "Ana" gives "- Send report (Ana)";
// without an owner the brackets go too.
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
                lines << QStringLiteral("- ") + text
                        + (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The heading appears only with a body below it, which is what lets meetingContext detect an empty
// meeting by testing the joined sections.
QString section(const QString &title, const QString &body)
{
    return body.trimmed().isEmpty() ? QString()
                                    : title + QStringLiteral(":\n") + body.trimmed() + QStringLiteral("\n\n");
}

} // namespace

QStringList meetingContextTypes()
{
    return {QStringLiteral("agenda"), QStringLiteral("combined_context"), QStringLiteral("full_transcript"),
            QStringLiteral("actions")};
}

QString meetingContext(MeetingStore &meetings, const QString &userId, const QString &id, const QString &type)
{
    // Reading the meeting first makes a 404 come before any text is built.
    const QJsonObject meeting = meetings.get(userId, id);
    const QJsonArray notesVersions = meetings.notes(userId, id);
    // The store returns versions in ascending order, so the last one is the newest.
    const QJsonObject notes = notesVersions.isEmpty()
        ? QJsonObject()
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
        // Outputs come oldest first and each match overwrites the one before, so the newest
        // register remains.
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
    // Tested before the title and participants are added: a meeting with just those two counts as
    // empty, and generate refuses it on that ground.
    if (body.trimmed().isEmpty())
        return {};
    const QString participants = meeting.value(QStringLiteral("participants")).toString();
    return (QStringLiteral("Meeting: ") + meeting.value(QStringLiteral("title")).toString() + QLatin1Char('\n')
            + (participants.isEmpty() ? QString() : QStringLiteral("Participants: ") + participants + QLatin1Char('\n'))
            + QLatin1Char('\n') + body)
        .trimmed();
}

} // namespace quillory::backend
