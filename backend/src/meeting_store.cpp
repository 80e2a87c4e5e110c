/*
 * Keeps meetings, their transcript segments, notes versions and tool outputs in SQL tables and
 * hands them back as JSON objects. Calls that take a user id check ownership first, through get()
 * or lockMeeting(); those that take only a meeting or row id leave that check to the caller.
 * Writes that number a new row or edit a child row run in a transaction that first locks the
 * meeting row, so the lock on the parent serialises work on its children. A transcript change also
 * marks the meeting's outputs stale, and child writes move the meeting's updated_at. Rows are read
 * by column position, so the column lists and the functions that build the JSON have to change
 * together.
 */
#include "meeting_store.h"

#include "api_error.h"
#include "database.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

namespace quillory::backend {

namespace {

// meetingFrom() reads these by position, from id at 0 to segment_count at 14, so a new column
// belongs at the end or the indexes must shift. The query has to alias the table as m, because the
// segment count is a subquery tied to m.id.
const QString kMeetingColumns = QStringLiteral(
    "m.id, m.title, m.status, m.participants, m.agenda, m.language, m.audio_source, m.consent_acknowledged, "
    "m.keep_audio, m.scheduled_for, m.error_message, m.audio_bytes, m.created_at, m.updated_at, "
    "(SELECT COUNT(*) FROM transcript_segments s WHERE s.meeting_id = m.id) AS segment_count");

// Expects the query to stand on a row already. The user id is not among the selected columns; it
// is copied from the argument, which is right only because the callers filter on that same user.
QJsonObject meetingFrom(const QSqlQuery &q, const QString &userId)
{
    // Flags are stored as integers and become booleans here. A NULL scheduled_for turns into JSON
    // null rather than an empty string, so a client can tell that no time is set.
    return {{QStringLiteral("id"), q.value(0).toString()},
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("title"), q.value(1).toString()},
            {QStringLiteral("status"), q.value(2).toString()},
            {QStringLiteral("participants"), q.value(3).toString()},
            {QStringLiteral("agenda"), q.value(4).toString()},
            {QStringLiteral("language"), q.value(5).toString()},
            {QStringLiteral("audio_source"), q.value(6).toString()},
            {QStringLiteral("consent_acknowledged"), q.value(7).toInt() != 0},
            {QStringLiteral("keep_audio"), q.value(8).toInt() != 0},
            {QStringLiteral("scheduled_for"), q.value(9).isNull() ? QJsonValue() : QJsonValue(q.value(9).toString())},
            {QStringLiteral("error_message"), q.value(10).toString()},
            {QStringLiteral("audio_bytes"), q.value(11).toLongLong()},
            {QStringLiteral("created_at"), q.value(12).toString()},
            {QStringLiteral("updated_at"), q.value(13).toString()},
            {QStringLiteral("segment_count"), q.value(14).toLongLong()}};
}

// Positions follow kSegmentColumns. The seq number is not passed on; clients see the order only
// through the order of the array.
QJsonObject segmentFrom(const QSqlQuery &q)
{
    return {
        {QStringLiteral("id"), q.value(0).toString()},         {QStringLiteral("meeting_id"), q.value(1).toString()},
        {QStringLiteral("text"), q.value(2).toString()},       {QStringLiteral("speaker_label"), q.value(3).toString()},
        {QStringLiteral("start_ms"), q.value(4).toLongLong()}, {QStringLiteral("end_ms"), q.value(5).toLongLong()},
        {QStringLiteral("created_at"), q.value(6).toString()}, {QStringLiteral("updated_at"), q.value(7).toString()}};
}

// Positions follow kNotesColumns. The content column holds JSON text, which is parsed back into an
// object here.
QJsonObject notesFrom(const QSqlQuery &q)
{
    // Text that does not parse, or whose top level is not an object, gives an empty object instead
    // of an error.
    QJsonObject content = QJsonDocument::fromJson(q.value(3).toByteArray()).object();
    const bool provisional = q.value(4).toInt() != 0;
    // The flag is repeated inside the content, taken from its own column. normalisedNotes() drops
    // it from the stored JSON, so the column is the single source for both places.
    content.insert(QStringLiteral("provisional"), provisional);
    return {{QStringLiteral("id"), q.value(0).toString()},   {QStringLiteral("meeting_id"), q.value(1).toString()},
            {QStringLiteral("version"), q.value(2).toInt()}, {QStringLiteral("content"), content},
            {QStringLiteral("provisional"), provisional},    {QStringLiteral("created_at"), q.value(5).toString()}};
}

// Positions follow kOutputColumns. Unlike notes, the content is passed on as plain text and is not
// parsed.
QJsonObject outputFrom(const QSqlQuery &q)
{
    return {{QStringLiteral("id"), q.value(0).toString()},        {QStringLiteral("meeting_id"), q.value(1).toString()},
            {QStringLiteral("app_id"), q.value(2).toString()},    {QStringLiteral("version"), q.value(3).toInt()},
            {QStringLiteral("content"), q.value(4).toString()},   {QStringLiteral("stale"), q.value(5).toInt() != 0},
            {QStringLiteral("model"), q.value(6).toString()},     {QStringLiteral("created_at"), q.value(7).toString()},
            {QStringLiteral("updated_at"), q.value(8).toString()}};
}

// The order of names in these three lists is the contract with segmentFrom(), notesFrom() and
// outputFrom(), which read by index. They carry no table alias, so they suit queries on a single
// table.
const char *kSegmentColumns = "id, meeting_id, text, speaker_label, start_ms, end_ms, created_at, updated_at";
const char *kNotesColumns = "id, meeting_id, version, content, provisional, created_at";
const char *kOutputColumns = "id, meeting_id, app_id, version, content, stale, model, created_at, updated_at";

// Turns search text into a "contains" pattern in which the user's own wildcards count as ordinary
// characters: 50%_a becomes %50\%\_a%. It works only with an ESCAPE clause that names the
// backslash, as in list().
QString likePattern(const QString &search)
{
    QString escaped = search;
    // Backslashes must be doubled first. Done last, this step would also double the ones added for
    // % and _, turning \% into \\%, a literal backslash followed by a live wildcard.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The stored form of notes: exactly the fields the client reads, nothing else.
QJsonObject normalisedNotes(const QJsonObject &content)
{
    // An empty input, as create() passes, yields an empty summary and five empty arrays, so
    // readers of stored notes find the same keys whatever was sent.
    QJsonObject out;
    out.insert(QStringLiteral("summary"), content.value(QStringLiteral("summary")).toString());
    for (const char *key : {"topics", "key_points", "questions", "decisions", "actions"}) {
        // A missing key or a value of another type becomes an empty array. The elements inside an
        // array are kept as they came, without a check of their shape.
        const QString k = QString::fromLatin1(key);
        out.insert(k, content.value(k).isArray() ? content.value(k) : QJsonArray());
    }
    return out;
}

} // namespace

MeetingStore::MeetingStore(Database &db) : m_db(db)
{
}

// Inserts the meeting and its first notes version in one transaction, so neither exists without
// the other, then reads the meeting back so the answer includes values the table filled in.
QJsonObject MeetingStore::create(const QString &userId, const NewMeeting &meeting)
{
    const QString id = Database::newId();
    const QString at = Database::now();
    // addNotesVersion() opens a transaction of its own inside this one, so this code depends on
    // Database::transaction() accepting nested calls.
    m_db.transaction([&] {
        // The status is a literal, so thirteen columns take twelve bound values, in column order.
        // error_message and audio_bytes are not named and start with the table's defaults. An
        // empty scheduledFor is stored as NULL, which meetingFrom() reports as JSON null.
        m_db.exec(
            QStringLiteral("INSERT INTO meetings (id, user_id, title, status, participants, agenda, language, "
                           "audio_source, consent_acknowledged, keep_audio, scheduled_for, created_at, updated_at) "
                           "VALUES (?, ?, ?, 'draft', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, userId, meeting.title, meeting.participants, meeting.agenda, meeting.language, meeting.audioSource,
             meeting.consentAcknowledged ? 1 : 0, meeting.keepAudio ? 1 : 0,
             meeting.scheduledFor.isEmpty() ? QVariant() : QVariant(meeting.scheduledFor), at, at});
        // Every meeting starts with an empty, provisional notes version the user can fill in.
        addNotesVersion(id, QJsonObject(), true);
    });
    return get(userId, id);
}

// Returns the user's meetings, newest first. A search that is empty or only spaces adds no
// condition; otherwise a meeting matches if its title, participants, agenda or the text of at
// least one segment contains the search.
QList<QJsonObject> MeetingStore::list(const QString &userId, const QString &search)
{
    QString sql = QStringLiteral("SELECT %1 FROM meetings m WHERE m.user_id = ?").arg(kMeetingColumns);
    // Binds are positional: the user id comes first, and the search patterns must follow in the
    // order their placeholders are appended to the SQL.
    QVariantList binds{userId};
    const QString trimmed = search.trimmed();
    if (!trimmed.isEmpty()) {
        // LOWER on both sides: SQLite's LIKE ignores the case of ASCII letters, PostgreSQL's
        // does not.
        sql += QStringLiteral(" AND (LOWER(m.title) LIKE LOWER(?) ESCAPE '\\' "
                              "OR LOWER(m.participants) LIKE LOWER(?) ESCAPE '\\' "
                              "OR LOWER(m.agenda) LIKE LOWER(?) ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
                              "transcript_segments s WHERE s.meeting_id = m.id AND LOWER(s.text) LIKE LOWER(?) "
                              "ESCAPE '\\'))");
        // One copy for each of the four LIKE placeholders. The segment text is tested with EXISTS
        // rather than a join, so a meeting with several matching segments is still listed once.
        const QString pattern = likePattern(trimmed);
        binds << pattern << pattern << pattern << pattern;
    }
    // Ids rise with the time they were made: they order meetings made in one millisecond.
    sql += QStringLiteral(" ORDER BY m.created_at DESC, m.id DESC");
    QSqlQuery q = m_db.exec(sql, binds);
    QList<QJsonObject> list;
    while (q.next())
        list.append(meetingFrom(q, userId));
    return list;
}

// A meeting that does not exist and one that belongs to another user both give nullopt, so the
// caller cannot tell the two apart.
std::optional<QJsonObject> MeetingStore::find(const QString &userId, const QString &id)
{
    QSqlQuery q =
        m_db.exec(QStringLiteral("SELECT %1 FROM meetings m WHERE m.id = ? AND m.user_id = ?").arg(kMeetingColumns),
                  {id, userId});
    if (!q.next())
        return std::nullopt;
    return meetingFrom(q, userId);
}

// Same lookup as find(), but an absent meeting throws. Other methods call it just for that throw,
// as an ownership check, and ignore the result.
QJsonObject MeetingStore::get(const QString &userId, const QString &id)
{
    auto meeting = find(userId, id);
    if (!meeting)
        throw ApiError::notFound(QStringLiteral("Meeting %1").arg(id));
    return *meeting;
}

QJsonObject MeetingStore::patch(const QString &userId, const QString &id, const std::optional<QString> &title,
                                const std::optional<QString> &participants, const std::optional<QString> &agenda)
{
    // The answer is the meeting as this write left it, read before another writer may
    // change it.
    return m_db.transaction([&] {
        // Ownership is settled here, before any write, which is why the updates below can filter
        // on the id alone. A field left as nullopt stays unchanged, while an empty string is a
        // real value and overwrites the old one.
        lockMeeting(id, &userId);
        if (title)
            m_db.exec(QStringLiteral("UPDATE meetings SET title = ? WHERE id = ?"), {*title, id});
        if (participants)
            m_db.exec(QStringLiteral("UPDATE meetings SET participants = ? WHERE id = ?"), {*participants, id});
        if (agenda)
            m_db.exec(QStringLiteral("UPDATE meetings SET agenda = ? WHERE id = ?"), {*agenda, id});
        // Runs even when no field was given, so an empty patch still moves updated_at.
        touch(id);
        return get(userId, id);
    });
}

void MeetingStore::remove(const QString &userId, const QString &id)
{
    get(userId, id);
    // The get() before this makes a missing or foreign meeting an error; the DELETE alone would
    // simply match no row. Only the meetings row is named here, so removing its segments, notes
    // and outputs is up to the database schema.
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("DELETE FROM meetings WHERE id = ? AND user_id = ?"), {id, userId});
    });
}

// Takes no user id and does not look at the previous status; an unknown id updates nothing and
// raises no error. The error message is written on each call, so passing an empty one clears an
// earlier failure.
void MeetingStore::setStatus(const QString &id, const QString &status, const QString &errorMessage)
{
    m_db.exec(QStringLiteral("UPDATE meetings SET status = ?, error_message = ?, updated_at = ? WHERE id = ?"),
              {status, errorMessage, Database::now(), id});
}

bool MeetingStore::claimStream(const QString &id)
{
    // The key includes the meeting id, so claims on different meetings do not collide.
    // releaseStream() has to build exactly the same key, or the claim would stay held.
    return m_db.claim(QStringLiteral("meeting-stream:") + id);
}

void MeetingStore::releaseStream(const QString &id)
{
    m_db.release(QStringLiteral("meeting-stream:") + id);
}

// Looks across all users for meetings whose status says recording or processing was under way and
// whose audio is not kept, oldest first. The status names must match the strings given to
// setStatus().
QStringList MeetingStore::interruptedWithoutKeptAudio()
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM meetings WHERE keep_audio = 0 AND status IN "
                                           "('recording', 'paused', 'processing') ORDER BY created_at"));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

void MeetingStore::addAudioBytes(const QString &id, qint64 bytes)
{
    // The sum is done inside the UPDATE, so two additions at once both count, which a read
    // followed by a write would not ensure. In SQL, NULL plus a number is NULL, so the column
    // needs a numeric starting value. updated_at is left alone.
    m_db.exec(QStringLiteral("UPDATE meetings SET audio_bytes = audio_bytes + ? WHERE id = ?"), {bytes, id});
}

// Both the lock and the existence check for writers. Call it inside a transaction and before
// reading anything the write depends on, since a row lock ends with its transaction. With a user
// id, another user's meeting counts as not found; with a null pointer only existence is checked.
void MeetingStore::lockMeeting(const QString &meetingId, const QString *userId)
{
    QSqlQuery q = userId
        ? m_db.exec(QStringLiteral("SELECT id FROM meetings WHERE id = ? AND user_id = ?") + m_db.forUpdate(),
                    {meetingId, *userId})
        : m_db.exec(QStringLiteral("SELECT id FROM meetings WHERE id = ?") + m_db.forUpdate(), {meetingId});
    // Throwing here leaves the caller's transaction body before its later statements run.
    if (!q.next())
        throw ApiError::notFound(QStringLiteral("Meeting %1").arg(meetingId));
}

// Called after changes to child rows as well, so the meeting's updated_at also reflects work on
// its transcript, notes and outputs.
void MeetingStore::touch(const QString &meetingId)
{
    m_db.exec(QStringLiteral("UPDATE meetings SET updated_at = ? WHERE id = ?"), {Database::now(), meetingId});
}

// Flags the outputs of every app and version for this meeting. Nothing in this class sets the flag
// back to 0; a fresh output from addOutput() starts with 0.
void MeetingStore::markOutputsStale(const QString &meetingId)
{
    m_db.exec(QStringLiteral("UPDATE meeting_outputs SET stale = 1 WHERE meeting_id = ?"), {meetingId});
}

QJsonArray MeetingStore::transcript(const QString &userId, const QString &id)
{
    get(userId, id);
    return transcriptOf(id);
}

// Makes no ownership check, which transcript() does before calling it. Segments come in the order
// they were appended, by seq, and not by start_ms.
QJsonArray MeetingStore::transcriptOf(const QString &id)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM transcript_segments WHERE meeting_id = ? ORDER BY seq")
                                .arg(QLatin1String(kSegmentColumns)),
                            {id});
    QJsonArray list;
    while (q.next())
        list.append(segmentFrom(q));
    return list;
}

QJsonObject MeetingStore::appendSegment(const QString &meetingId, const QString &text, const QString &speaker,
                                        qint64 startMs, qint64 endMs)
{
    const QString id = Database::newId();
    const QString at = Database::now();
    m_db.transaction([&] {
        // The next number is read under the meeting's lock: two writers never take the same.
        lockMeeting(meetingId);
        // COALESCE covers the empty transcript: MAX gives NULL there, so the first segment gets 1,
        // and after 1, 2 and 3 the next gets 4. The meeting id is bound twice, once for the row
        // and once for the subquery.
        m_db.exec(QStringLiteral("INSERT INTO transcript_segments (id, meeting_id, seq, text, speaker_label, start_ms, "
                                 "end_ms, created_at, updated_at) VALUES (?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM "
                                 "transcript_segments WHERE meeting_id = ?), ?, ?, ?, ?, ?, ?)"),
                  {id, meetingId, meetingId, text, speaker, startMs, endMs, at, at});
        // A new segment makes outputs written from the shorter transcript out of date.
        markOutputsStale(meetingId);
        touch(meetingId);
    });
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM transcript_segments WHERE id = ?").arg(QLatin1String(kSegmentColumns)), {id});
    q.next();
    return segmentFrom(q);
}

QJsonObject MeetingStore::patchSegment(const QString &userId, const QString &id, const QString &segmentId,
                                       const std::optional<QString> &text, const std::optional<QString> &speakerLabel)
{
    m_db.transaction([&] {
        lockMeeting(id, &userId);
        // The segment has to belong to the locked meeting. Without the meeting_id condition, a
        // user could reach a segment of someone else's meeting by pairing its id with a meeting of
        // their own.
        QSqlQuery found = m_db.exec(QStringLiteral("SELECT %1 FROM transcript_segments WHERE id = ? AND meeting_id = ?")
                                        .arg(QLatin1String(kSegmentColumns)),
                                    {segmentId, id});
        if (!found.next())
            throw ApiError::notFound(QStringLiteral("Transcript segment %1").arg(segmentId));
        // Kept from before the updates, because the comparison further down needs the old text and
        // speaker label.
        const QJsonObject before = segmentFrom(found);
        const QString at = Database::now();
        if (text)
            m_db.exec(QStringLiteral("UPDATE transcript_segments SET text = ?, updated_at = ? WHERE id = ?"),
                      {*text, at, segmentId});
        if (speakerLabel)
            m_db.exec(QStringLiteral("UPDATE transcript_segments SET speaker_label = ?, updated_at = ? WHERE id = ?"),
                      {*speakerLabel, at, segmentId});
        // Sending the same values again is not a change: the timestamps move but the outputs stay
        // current. With the text resent as it was and the speaker changed from A to B, the second
        // half is true and the outputs become stale.
        const bool changed = (text && *text != before.value(QStringLiteral("text")).toString())
            || (speakerLabel && *speakerLabel != before.value(QStringLiteral("speaker_label")).toString());
        // Outputs written from the old transcript no longer match it.
        if (changed)
            markOutputsStale(id);
        touch(id);
    });
    QSqlQuery q =
        m_db.exec(QStringLiteral("SELECT %1 FROM transcript_segments WHERE id = ?").arg(QLatin1String(kSegmentColumns)),
                  {segmentId});
    q.next();
    return segmentFrom(q);
}

// Looks up by notes id alone, with no ownership check; addNotesVersion() uses it to return the row
// it has just inserted.
QJsonObject MeetingStore::notesVersion(const QString &notesId)
{
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM meeting_notes WHERE id = ?").arg(QLatin1String(kNotesColumns)), {notesId});
    if (!q.next())
        throw ApiError::notFound(QStringLiteral("Notes %1").arg(notesId));
    return notesFrom(q);
}

// Versions come in ascending order, so the newest is the last element.
QJsonArray MeetingStore::notes(const QString &userId, const QString &id)
{
    get(userId, id);
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM meeting_notes WHERE meeting_id = ? ORDER BY version")
                                .arg(QLatin1String(kNotesColumns)),
                            {id});
    QJsonArray list;
    while (q.next())
        list.append(notesFrom(q));
    return list;
}

// Adds a row and leaves existing versions untouched. It checks that the meeting exists but not who
// owns it. Called from create() or patchNotes(), it runs inside their transaction and locks a row
// that transaction already holds.
QJsonObject MeetingStore::addNotesVersion(const QString &meetingId, const QJsonObject &content, bool provisional)
{
    const QString id = Database::newId();
    m_db.transaction([&] {
        lockMeeting(meetingId);
        // The number is read under the meeting's lock, so two writers cannot both take the same
        // one: the first version is 1, and after 4 comes 5. The content is reduced to its known
        // fields before it is stored.
        m_db.exec(QStringLiteral(
                      "INSERT INTO meeting_notes (id, meeting_id, version, content, provisional, created_at) "
                      "VALUES (?, ?, (SELECT COALESCE(MAX(version), 0) + 1 FROM meeting_notes WHERE meeting_id = ?), "
                      "?, ?, ?)"),
                  {id, meetingId, meetingId,
                   QString::fromUtf8(QJsonDocument(normalisedNotes(content)).toJson(QJsonDocument::Compact)),
                   provisional ? 1 : 0, Database::now()});
        touch(meetingId);
    });
    return notesVersion(id);
}

// The notes id only proves that the version belongs to this meeting and supplies the default for
// the provisional flag. Editing version 2 when 5 is the newest creates version 6.
QJsonObject MeetingStore::patchNotes(const QString &userId, const QString &id, const QString &notesId,
                                     const QJsonObject &content, const std::optional<bool> &provisional)
{
    return m_db.transaction([&] {
        lockMeeting(id, &userId);
        QSqlQuery found = m_db.exec(
            QStringLiteral("SELECT provisional FROM meeting_notes WHERE id = ? AND meeting_id = ?"), {notesId, id});
        if (!found.next())
            throw ApiError::notFound(QStringLiteral("Notes %1").arg(notesId));
        // An edit is a new version; earlier versions stay as they were.
        const bool keepProvisional = provisional.value_or(found.value(0).toInt() != 0);
        // The content replaces the old one as a whole and is not merged with it, so a field the
        // caller leaves out is empty in the new version.
        return addNotesVersion(id, content, keepProvisional);
    });
}

QJsonObject MeetingStore::output(const QString &outputId)
{
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM meeting_outputs WHERE id = ?").arg(QLatin1String(kOutputColumns)), {outputId});
    if (!q.next())
        throw ApiError::notFound(QStringLiteral("Output %1").arg(outputId));
    return outputFrom(q);
}

// Sorted by creation time; app id and version settle the order of outputs made at the same moment.
QJsonArray MeetingStore::outputs(const QString &userId, const QString &id)
{
    get(userId, id);
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM meeting_outputs WHERE meeting_id = ? ORDER BY created_at, app_id, version")
            .arg(QLatin1String(kOutputColumns)),
        {id});
    QJsonArray list;
    while (q.next())
        list.append(outputFrom(q));
    return list;
}

QJsonObject MeetingStore::addOutput(const QString &meetingId, const QString &appId, const QString &content,
                                    const QString &model)
{
    const QString id = Database::newId();
    const QString at = Database::now();
    m_db.transaction([&] {
        lockMeeting(meetingId);
        // Versions count per meeting and app: an app with outputs 1 and 2 gets 3, while another
        // app's first output in the same meeting gets 1. That is why both ids are bound a second
        // time for the subquery.
        m_db.exec(QStringLiteral("INSERT INTO meeting_outputs (id, meeting_id, app_id, version, content, stale, model, "
                                 "created_at, updated_at) VALUES (?, ?, ?, (SELECT COALESCE(MAX(version), 0) + 1 FROM "
                                 "meeting_outputs WHERE meeting_id = ? AND app_id = ?), ?, 0, ?, ?, ?)"),
                  {id, meetingId, appId, meetingId, appId, content, model, at, at});
        touch(meetingId);
    });
    return output(id);
}

// Overwrites the output in place, unlike patchNotes(), so the previous text is gone and the id and
// version stay the same.
QJsonObject MeetingStore::patchOutput(const QString &userId, const QString &id, const QString &outputId,
                                      const QString &content)
{
    m_db.transaction([&] {
        lockMeeting(id, &userId);
        // Ties the output to the locked meeting, so the UPDATE can then go by output id alone.
        QSqlQuery found =
            m_db.exec(QStringLiteral("SELECT id FROM meeting_outputs WHERE id = ? AND meeting_id = ?"), {outputId, id});
        if (!found.next())
            throw ApiError::notFound(QStringLiteral("Output %1").arg(outputId));
        // The stale flag is not touched: editing the text by hand does not make an output current
        // with a changed transcript.
        m_db.exec(QStringLiteral("UPDATE meeting_outputs SET content = ?, updated_at = ? WHERE id = ?"),
                  {content, Database::now(), outputId});
        touch(id);
    });
    return output(outputId);
}

} // namespace quillory::backend
