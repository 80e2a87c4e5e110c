// Meetings over HTTP against the real executable: records, owner isolation, search,
// transcript edits with the stale flag, notes versions, outputs, context and restarts.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// Most tests share one backend and one fake model server, started in initTestCase. Meetings
// created by one test therefore stay visible to the later ones under the same user, so tests look
// up their own ids or use distinctive words. The two tests that need a different setup, one
// without model settings and one with a restart, start their own processes.
class BackendMeetingsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createGetPatchDeleteRoundTrip();
    void rowsBelongToTheirOwner();
    void searchMatchesTitleParticipantsAndTranscript_data();
    void searchMatchesTitleParticipantsAndTranscript();
    void transcriptEditsMarkOutputsStale();
    void notesEditsAddVersions();
    void generateWritesVersionedOutputsFromTheMeeting();
    void contextTextPerType_data();
    void contextTextPerType();
    void malformedRequestsStoreNothing_data();
    void malformedRequestsStoreNothing();
    void generateWithoutModelAnswers503();
    void meetingsSurviveARestart();

private:
    // Returns the new meeting's id, or an empty string when the backend refuses the request.
    QString createMeeting(const QJsonObject &body, const QString &user = QStringLiteral("local"));
    void insertSegment(const QString &meetingId, int seq, const QString &text, const QString &speaker, qint64 startMs);
    QUrl url(const QString &path, const QString &user = QStringLiteral("local")) const;

    // Declared before the backend, so it is destroyed after it: members are destroyed in reverse
    // order.
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
};

// Adds the owner to a path, with "&" if the path already has a query and "?" if not. For example,
// ".../context?context_type=agenda" becomes ".../context?context_type=agenda&user_id=local". The
// user is appended as given, so it must need no URL encoding.
QUrl BackendMeetingsTests::url(const QString &path, const QString &user) const
{
    return m_backend.url(
        path + (path.contains(QLatin1Char('?')) ? QStringLiteral("&user_id=") : QStringLiteral("?user_id=")) + user);
}

QString BackendMeetingsTests::createMeeting(const QJsonObject &body, const QString &user)
{
    const HttpResult created = m_http.post(url(QStringLiteral("/api/v1/meetings"), user), body);
    // QVERIFY cannot be used here, because on failure it executes a plain return and this function
    // returns a value. The warning records the refusal, and the empty id makes the caller's later
    // checks fail.
    if (created.status != 201)
        qWarning() << created.status << created.body;
    return created.object().value("id").toString();
}

// Live transcription fills the transcript; until an engine is configured the tests write
// segments straight into the database, as the stream would.
void BackendMeetingsTests::insertSegment(const QString &meetingId, int seq, const QString &text, const QString &speaker,
                                         qint64 startMs)
{
    // Qt keeps connections in a global registry by name. The name depends on seq alone, so it must
    // be removed again before another meeting can reuse the same number.
    const QString name = QStringLiteral("fixture-%1").arg(seq);
    {
        // The inner block matters: the database handle and the query must both be destroyed before
        // removeDatabase() below, or Qt warns that the connection is still in use.
        QSqlDatabase db = m_backend.openDatabase(name);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(
            q.prepare(QStringLiteral("INSERT INTO transcript_segments (id, meeting_id, seq, text, speaker_label, "
                                     "start_ms, end_ms, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        // The values are bound by position, so their order must match the nine columns above. The
        // id combines meeting and seq, which keeps it unique across meetings. A segment lasts one
        // second: a start of 75500 gives an end of 76500.
        for (const QVariant &v :
             QVariantList{QStringLiteral("seg-%1-%2").arg(meetingId).arg(seq), meetingId, seq, text, speaker, startMs,
                          startMs + 1000, QStringLiteral("2025-01-01T00:00:00.000Z"),
                          QStringLiteral("2025-01-01T00:00:00.000Z")})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        db.close();
    }
    // Must stay outside the block above, where no handle to the connection is left.
    QSqlDatabase::removeDatabase(name);
}

void BackendMeetingsTests::initTestCase()
{
    // The fake server has to listen first, because its address, including the port, goes into the
    // backend's environment, and that must be complete before the backend starts.
    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("test-model"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
}

void BackendMeetingsTests::cleanupTestCase()
{
    m_backend.stop();
}

// Follows one meeting from creation to deletion, and reads it back after the changes so that the
// stored state is checked and not just the reply to the write.
void BackendMeetingsTests::createGetPatchDeleteRoundTrip()
{
    // The spaces around the title are deliberate: the stored title is expected without them.
    const HttpResult created = m_http.post(url(QStringLiteral("/api/v1/meetings")),
                                           {{"title", "  Budget review  "},
                                            {"participants", "Ana, Ben"},
                                            {"agenda", "Q3 numbers"},
                                            {"language", "en"},
                                            {"audio_source", "both"},
                                            {"consent_acknowledged", true},
                                            {"keep_audio", true},
                                            {"scheduled_for", "2025-03-04T09:30:00.000Z"}});
    QCOMPARE(created.status, 201);
    const QJsonObject meeting = created.object();
    const QString id = meeting.value("id").toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(meeting.value("title").toString(), QStringLiteral("Budget review"));
    QCOMPARE(meeting.value("status").toString(), QStringLiteral("draft"));
    QCOMPARE(meeting.value("participants").toString(), QStringLiteral("Ana, Ben"));
    QCOMPARE(meeting.value("agenda").toString(), QStringLiteral("Q3 numbers"));
    QCOMPARE(meeting.value("audio_source").toString(), QStringLiteral("both"));
    QCOMPARE(meeting.value("consent_acknowledged"), QJsonValue(true));
    QCOMPARE(meeting.value("keep_audio"), QJsonValue(true));
    // The default of -1 makes a missing or non-numeric field fail; a plain toInt() would turn it
    // into the expected 0.
    QCOMPARE(meeting.value("segment_count").toInt(-1), 0);
    QCOMPARE(meeting.value("scheduled_for").toString(), QStringLiteral("2025-03-04T09:30:00.000Z"));

    // A title of nothing but spaces is accepted, not refused: it is empty after trimming and gets
    // the default name.
    const QString untitled = createMeeting({{"title", "   "}, {"consent_acknowledged", true}});
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + untitled)).object().value("title").toString(),
             QStringLiteral("Untitled meeting"));

    const QJsonArray list = m_http.get(url(QStringLiteral("/api/v1/meetings"))).array();
    QStringList ids;
    for (const QJsonValue &m : list)
        ids << m.toObject().value("id").toString();
    // Checks for the two ids instead of the list's size, so other meetings of the same user would
    // not disturb it.
    QVERIFY(ids.contains(id) && ids.contains(untitled));
    QCOMPARE(ids.first(), untitled); // newest first

    // A patch changes just the fields it contains. The title is patched here and the participants
    // further down, so both directions are covered.
    const HttpResult patched = m_http.patch(url("/api/v1/meetings/" + id), {{"title", "Budget review 2"}});
    QCOMPARE(patched.status, 200);
    const QJsonObject again = m_http.get(url("/api/v1/meetings/" + id)).object();
    QCOMPARE(again.value("title").toString(), QStringLiteral("Budget review 2"));
    QCOMPARE(again.value("participants").toString(), QStringLiteral("Ana, Ben")); // untouched
    m_http.patch(url("/api/v1/meetings/" + id), {{"participants", "Ana"}});
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id)).object().value("participants").toString(),
             QStringLiteral("Ana"));

    QCOMPARE(m_http.del(url("/api/v1/meetings/" + id)).status, 200);
    const HttpResult gone = m_http.get(url("/api/v1/meetings/" + id));
    QCOMPARE(gone.status, 404);
    QCOMPARE(gone.errorCode(), QStringLiteral("not_found"));
    // The notes go with the meeting: their path answers 404 as well, not an empty list.
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id + "/notes")).status, 404);
    // Deleting twice is reported as not found, so the second call does not repeat the 200 of the
    // first.
    QCOMPARE(m_http.del(url("/api/v1/meetings/" + id)).status, 404);
}

// Creates a meeting as "alice" and then tries to list, read, change and delete it as "local".
void BackendMeetingsTests::rowsBelongToTheirOwner()
{
    const QString theirs = createMeeting({{"title", "Alice only"}}, QStringLiteral("alice"));
    QVERIFY(!theirs.isEmpty());
    for (const QJsonValue &m : m_http.get(url(QStringLiteral("/api/v1/meetings"))).array())
        QVERIFY(m.toObject().value("id").toString() != theirs);
    // A foreign meeting gets the same 404 as an id that does not exist, so the answer does not
    // reveal that the meeting is there.
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + theirs)).status, 404);
    QCOMPARE(m_http.patch(url("/api/v1/meetings/" + theirs), {{"title", "mine now"}}).status, 404);
    QCOMPARE(m_http.del(url("/api/v1/meetings/" + theirs)).status, 404);
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + theirs + "/transcript")).status, 404);
    // Reading it as its owner shows that the refused patch and delete really had no effect, which
    // the status codes alone would not prove.
    const QJsonObject stillThere = m_http.get(url("/api/v1/meetings/" + theirs, QStringLiteral("alice"))).object();
    QCOMPARE(stillThere.value("title").toString(), QStringLiteral("Alice only"));
}

void BackendMeetingsTests::searchMatchesTitleParticipantsAndTranscript_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    // The "+" is a space in the query string, so the text searched for is "harbour plan". It finds
    // "Harbour plan", so case is ignored.
    QTest::newRow("title word") << "harbour+plan" << QStringList{"Harbour plan"};
    QTest::newRow("participant") << "Zelda" << QStringList{"Search B"};
    QTest::newRow("transcript text") << "turbine" << QStringList{"Search C"};
    // "%25" is the URL-encoded percent sign; the text searched for is "100%".
    QTest::newRow("percent is literal") << "100%25" << QStringList{"100% done"};
    // In an SQL LIKE pattern "_" stands for any single character, so without escaping this query
    // would match the meeting titled "axb" that is created for this purpose. The expected result
    // is no match.
    QTest::newRow("underscore is literal") << "a_b" << QStringList{};
}

void BackendMeetingsTests::searchMatchesTitleParticipantsAndTranscript()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    // The function runs once per row against the same database. Without this flag every row would
    // add the meetings again, and the exact list comparison would fail on the duplicates.
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        createMeeting({{"title", "Harbour plan"}});
        createMeeting({{"title", "Search B"}, {"participants", "Zelda, Yan"}});
        const QString c = createMeeting({{"title", "Search C"}});
        // The word "turbine" appears in the transcript alone, not in the title or participants, so
        // a hit can come from nowhere else.
        insertSegment(c, 1, QStringLiteral("The turbine is late."), QStringLiteral("Ana"), 0);
        createMeeting({{"title", "100% done"}});
        createMeeting({{"title", "axb"}});
    }
    QStringList found;
    // The query is appended exactly as written in the row, since its "+" and "%25" are already in
    // URL form.
    for (const QJsonValue &m : m_http.get(m_backend.url("/api/v1/meetings?user_id=local&q=" + query)).array())
        found << m.toObject().value("title").toString();
    // Compares the whole list, so an unwanted extra hit fails as much as a missing one. Meetings
    // made by earlier tests must therefore not contain the searched words.
    QCOMPARE(found, titles);
}

// An output is generated from the transcript, then a segment is patched twice: first with
// identical text, then with a real change. Only the second patch may mark the output as stale.
void BackendMeetingsTests::transcriptEditsMarkOutputsStale()
{
    const QString id = createMeeting({{"title", "Stale test"}});
    insertSegment(id, 1, QStringLiteral("We ship on Friday."), QStringLiteral("Ana"), 0);
    insertSegment(id, 2, QStringLiteral("Ben writes the notes."), QStringLiteral("Ben"), 75500);
    const QJsonArray transcript = m_http.get(url("/api/v1/meetings/" + id + "/transcript")).array();
    QCOMPARE(transcript.size(), 2);
    // The segments come back in the order of their seq, so index 1 is Ben's, with its start time
    // unrounded.
    QCOMPARE(transcript.at(1).toObject().value("start_ms").toInt(), 75500);
    QCOMPARE(transcript.at(1).toObject().value("speaker_label").toString(), QStringLiteral("Ben"));
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id)).object().value("segment_count").toInt(), 2);

    // The fake model needs its reply set before generate is called, because the backend asks it
    // during that request.
    m_llm.answerText(QStringLiteral("Minutes: ship Friday."));
    QCOMPARE(m_http.post(url("/api/v1/meetings/" + id + "/generate"), {{"app_id", "meeting_notes"}}).status, 201);
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id + "/outputs")).array().first().toObject().value("stale"),
             QJsonValue(false));

    // The id is taken from the API's own answer, so the test does not depend on how insertSegment
    // builds it.
    const QString segment = transcript.at(0).toObject().value("id").toString();
    // The same text again changes nothing.
    m_http.patch(url("/api/v1/meetings/" + id + "/transcript/" + segment), {{"text", "We ship on Friday."}});
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id + "/outputs")).array().first().toObject().value("stale"),
             QJsonValue(false));

    const HttpResult patched = m_http.patch(url("/api/v1/meetings/" + id + "/transcript/" + segment),
                                            {{"text", "We ship on Monday."}, {"speaker_label", "Ana K."}});
    QCOMPARE(patched.status, 200);
    const QJsonObject first = m_http.get(url("/api/v1/meetings/" + id + "/transcript")).array().first().toObject();
    QCOMPARE(first.value("text").toString(), QStringLiteral("We ship on Monday."));
    QCOMPARE(first.value("speaker_label").toString(), QStringLiteral("Ana K."));
    // The outdated output is still listed and merely flagged, so the user does not lose it when
    // the transcript is corrected.
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + id + "/outputs")).array().first().toObject().value("stale"),
             QJsonValue(true));

    const HttpResult unknown = m_http.patch(url("/api/v1/meetings/" + id + "/transcript/nope"), {{"text", "x"}});
    QCOMPARE(unknown.status, 404);
}

// Saving notes adds a new version and leaves the edited one in place. The list runs from oldest to
// newest, so the checks use index 0 for the original and the last entry for the newest.
void BackendMeetingsTests::notesEditsAddVersions()
{
    const QString id = createMeeting({{"title", "Notes test"}});
    const QJsonArray initial = m_http.get(url("/api/v1/meetings/" + id + "/notes")).array();
    // A new meeting already shows one provisional version, which gives the first edit an id to
    // refer to.
    QCOMPARE(initial.size(), 1);
    const QJsonObject first = initial.first().toObject();
    QCOMPARE(first.value("provisional"), QJsonValue(true));
    const QString notesId = first.value("id").toString();
    QVERIFY(!notesId.isEmpty());

    // The content carries "provisional" as true, while the request below sends false next to it.
    // The two disagree so that the test can show which one counts.
    const QJsonObject content{{"summary", "Agreed the plan."},
                              {"topics", QJsonArray{"Budget"}},
                              {"key_points", QJsonArray{"Costs up 5%"}},
                              {"decisions", QJsonArray{QJsonObject{{"text", "Ship Friday"}, {"status", "agreed"}}}},
                              {"actions", QJsonArray{QJsonObject{{"text", "Send deck"}, {"owner", "Ben"}}}},
                              {"questions", QJsonArray{}},
                              {"provisional", true}};
    QCOMPARE(
        m_http
            .patch(url("/api/v1/meetings/" + id + "/notes/" + notesId), {{"content", content}, {"provisional", false}})
            .status,
        200);
    const QJsonArray versions = m_http.get(url("/api/v1/meetings/" + id + "/notes")).array();
    QCOMPARE(versions.size(), 2);
    // The first version still has no summary, so the edit was not written over it.
    QCOMPARE(versions.at(0).toObject().value("content").toObject().value("summary").toString(), QString());
    const QJsonObject latest = versions.at(1).toObject();
    // The new version has its own id, and the next edit must address that id to build on the
    // latest notes.
    QVERIFY(latest.value("id").toString() != notesId);
    QCOMPARE(latest.value("version").toInt(), 2);
    QCOMPARE(latest.value("provisional"), QJsonValue(false));
    const QJsonObject saved = latest.value("content").toObject();
    QCOMPARE(saved.value("summary").toString(), QStringLiteral("Agreed the plan."));
    // The flag beside the content wins and is also written into the stored content, so the two
    // cannot contradict each other afterwards.
    QCOMPARE(saved.value("provisional"), QJsonValue(false));
    QCOMPARE(saved.value("actions").toArray().first().toObject().value("owner").toString(), QStringLiteral("Ben"));
    QCOMPARE(saved.value("key_points").toArray(), (QJsonArray{"Costs up 5%"}));

    // Without "provisional" the flag of the edited version carries over.
    m_http.patch(url("/api/v1/meetings/" + id + "/notes/" + latest.value("id").toString()),
                 {{"content", QJsonObject{{"summary", "v3"}}}});
    const QJsonObject third = m_http.get(url("/api/v1/meetings/" + id + "/notes")).array().last().toObject();
    QCOMPARE(third.value("version").toInt(), 3);
    QCOMPARE(third.value("provisional"), QJsonValue(false));
}

// Checks both ends of generation: what reaches the model from the meeting, and how the replies are
// stored, edited and numbered.
void BackendMeetingsTests::generateWritesVersionedOutputsFromTheMeeting()
{
    const QString id = createMeeting({{"title", "Generate test"}, {"agenda", "Pick a venue"}});
    insertSegment(id, 1, QStringLiteral("Let's book the town hall."), QStringLiteral("Cleo"), 1000);
    m_llm.answerText(QStringLiteral("Agenda v1"));
    const HttpResult first = m_http.post(url("/api/v1/meetings/" + id + "/generate"), {{"app_id", "meeting_agenda"}});
    QCOMPARE(first.status, 201);
    // The second message of the request, at index 1, holds the meeting's material. The transcript,
    // speaker and agenda must all appear in it.
    const QString user = m_llm.requests.last().value("messages").toArray().at(1).toObject().value("content").toString();
    QVERIFY2(user.contains(QStringLiteral("Let's book the town hall.")), qPrintable(user));
    QVERIFY(user.contains(QStringLiteral("Pick a venue")));
    QVERIFY(user.contains(QStringLiteral("Cleo")));

    // A different reply for the second run makes it possible to tell the two stored versions
    // apart.
    m_llm.answerText(QStringLiteral("Agenda v2"));
    m_http.post(url("/api/v1/meetings/" + id + "/generate"), {{"app_id", "meeting_agenda"}});
    const QJsonArray outputs = m_http.get(url("/api/v1/meetings/" + id + "/outputs")).array();
    // Generating again adds version 2 and keeps version 1, in that order.
    QCOMPARE(outputs.size(), 2);
    QCOMPARE(outputs.at(0).toObject().value("app_id").toString(), QStringLiteral("meeting_agenda"));
    QCOMPARE(outputs.at(0).toObject().value("version").toInt(), 1);
    QCOMPARE(outputs.at(1).toObject().value("version").toInt(), 2);
    QCOMPARE(outputs.at(1).toObject().value("content").toString(), QStringLiteral("Agenda v2"));

    const QString outputId = outputs.at(1).toObject().value("id").toString();
    // Editing an output works differently from editing notes: the new text is read back at the
    // same position in the list.
    QCOMPARE(
        m_http.patch(url("/api/v1/meetings/" + id + "/outputs/" + outputId), {{"content", "Edited agenda"}}).status,
        200);
    QCOMPARE(
        m_http.get(url("/api/v1/meetings/" + id + "/outputs")).array().at(1).toObject().value("content").toString(),
        QStringLiteral("Edited agenda"));

    // A title alone is not enough to generate from. With neither agenda nor transcript the answer
    // is 409, although a model is configured.
    const QString empty = createMeeting({{"title", "Nothing yet"}});
    const HttpResult refused =
        m_http.post(url("/api/v1/meetings/" + empty + "/generate"), {{"app_id", "meeting_notes"}});
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.errorCode(), QStringLiteral("meeting_empty"));
}

void BackendMeetingsTests::contextTextPerType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // "boxes" occurs in the transcript and in the action but not in the agenda, so its absence
    // shows that nothing else was mixed in.
    QTest::newRow("agenda") << "agenda" << QStringList{"Choose supplier"} << QStringList{"boxes"};
    // The segment starts at 75500 ms, which is 75 full seconds and so prints as 01:15; the
    // remaining half second is dropped.
    QTest::newRow("full_transcript") << "full_transcript" << QStringList{"[01:15] Dee: We need more boxes."}
                                     << QStringList{"Choose supplier"};
    // An action is written as a list line with the owner in brackets.
    QTest::newRow("actions") << "actions" << QStringList{"- Order boxes (Dee)"} << QStringList{"Choose supplier"};
    // The combined text draws on all the sources, so there is nothing that has to be absent.
    QTest::newRow("combined_context") << "combined_context"
                                      << QStringList{"Meeting: Context test", "Choose supplier", "We need more boxes.",
                                                     "Order boxes"}
                                      << QStringList{};
}

void BackendMeetingsTests::contextTextPerType()
{
    QFETCH(QString, type);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // Kept across rows, so the meeting with its agenda, segment and action is built once and then
    // read in every context type.
    static QString id;
    if (id.isEmpty()) {
        id = createMeeting({{"title", "Context test"}, {"agenda", "Choose supplier"}});
        insertSegment(id, 1, QStringLiteral("We need more boxes."), QStringLiteral("Dee"), 75500);
        const QString notesId =
            m_http.get(url("/api/v1/meetings/" + id + "/notes")).array().first().toObject().value("id").toString();
        m_http.patch(url("/api/v1/meetings/" + id + "/notes/" + notesId),
                     {{"content",
                       QJsonObject{{"actions", QJsonArray{QJsonObject{{"text", "Order boxes"}, {"owner", "Dee"}}}}}}});
    }
    // The path already has a query, so url() adds the user with "&".
    const HttpResult result = m_http.get(url("/api/v1/meetings/" + id + "/context?context_type=" + type));
    QCOMPARE(result.status, 200);
    const QString text = result.object().value("text").toString();
    for (const QString &part : present)
        QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString &part : absent)
        QVERIFY2(!text.contains(part), qPrintable(text));

    // For a meeting with just a title the text is empty in every type. That includes
    // combined_context, which must not return its "Meeting:" line on its own.
    const QString blank = createMeeting({{"title", "Blank"}});
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + blank + "/context?context_type=" + type))
                 .object()
                 .value("text")
                 .toString(),
             QString());
}

// The paths carry their own user_id because some rows need it missing or wrong. {m} and {n} stand
// for the ids of a meeting and its notes, which are not known until the test runs. A missing or
// odd user and unreadable JSON give 400, a readable body with an unacceptable value gives 422, and
// an unknown id gives 404.
void BackendMeetingsTests::malformedRequestsStoreNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    QTest::newRow("create: no user") << QByteArray("POST") << "/api/v1/meetings" << QByteArray("{}") << 400
                                     << "missing_user_id";
    // The user decodes to a quote, a semicolon and two dashes, and must be refused as an id before
    // it is used.
    QTest::newRow("create: odd user") << QByteArray("POST") << "/api/v1/meetings?user_id=a%27%3B--" << QByteArray("{}")
                                      << 400 << "invalid_user_id";
    QTest::newRow("create: not JSON") << QByteArray("POST") << "/api/v1/meetings?user_id=local" << QByteArray("{")
                                      << 400 << "invalid_json";
    QTest::newRow("create: number title") << QByteArray("POST") << "/api/v1/meetings?user_id=local"
                                          << QByteArray("{\"title\":5}") << 422 << "invalid_field";
    QTest::newRow("create: audio source") << QByteArray("POST") << "/api/v1/meetings?user_id=local"
                                          << QByteArray("{\"audio_source\":\"radio\"}") << 422 << "invalid_field";
    // The string "true" is not converted: consent has to be a real JSON boolean.
    QTest::newRow("create: consent as text")
        << QByteArray("POST") << "/api/v1/meetings?user_id=local" << QByteArray("{\"consent_acknowledged\":\"true\"}")
        << 422 << "invalid_field";
    QTest::newRow("create: scheduled words")
        << QByteArray("POST") << "/api/v1/meetings?user_id=local" << QByteArray("{\"scheduled_for\":\"next tuesday\"}")
        << 422 << "invalid_field";
    QTest::newRow("create: language") << QByteArray("POST") << "/api/v1/meetings?user_id=local"
                                      << QByteArray("{\"language\":\"english please\"}") << 422 << "invalid_field";
    QTest::newRow("list: no user") << QByteArray("GET") << "/api/v1/meetings" << QByteArray() << 400
                                   << "missing_user_id";
    QTest::newRow("get: unknown") << QByteArray("GET") << "/api/v1/meetings/unknown?user_id=local" << QByteArray()
                                  << 404 << "not_found";
    // If "%2F" were decoded before routing, this path would reach the meeting's notes and succeed.
    // It has to be taken as one id that does not exist.
    QTest::newRow("get: encoded slash stays in the id")
        << QByteArray("GET") << "/api/v1/meetings/{m}%2Fnotes?user_id=local" << QByteArray() << 404 << "not_found";
    QTest::newRow("patch: unknown") << QByteArray("PATCH") << "/api/v1/meetings/unknown?user_id=local"
                                    << QByteArray("{\"title\":\"x\"}") << 404 << "not_found";
    QTest::newRow("patch: title list") << QByteArray("PATCH") << "/api/v1/meetings/{m}?user_id=local"
                                       << QByteArray("{\"title\":[\"x\"]}") << 422 << "invalid_field";
    QTest::newRow("notes: content text") << QByteArray("PATCH") << "/api/v1/meetings/{m}/notes/{n}?user_id=local"
                                         << QByteArray("{\"content\":\"x\"}") << 422 << "invalid_field";
    QTest::newRow("notes: topics numbers") << QByteArray("PATCH") << "/api/v1/meetings/{m}/notes/{n}?user_id=local"
                                           << QByteArray("{\"content\":{\"topics\":[1,2]}}") << 422 << "invalid_field";
    // An empty content object is sent so that the unknown notes id is what gets refused.
    QTest::newRow("notes: unknown version") << QByteArray("PATCH") << "/api/v1/meetings/{m}/notes/nope?user_id=local"
                                            << QByteArray("{\"content\":{}}") << 404 << "not_found";
    QTest::newRow("output: unknown") << QByteArray("PATCH") << "/api/v1/meetings/{m}/outputs/nope?user_id=local"
                                     << QByteArray("{\"content\":\"x\"}") << 404 << "not_found";
    QTest::newRow("generate: unknown generator")
        << QByteArray("POST") << "/api/v1/meetings/{m}/generate?user_id=local"
        << QByteArray("{\"app_id\":\"email_draft\"}") << 422 << "invalid_field";
    QTest::newRow("context: unknown type")
        << QByteArray("GET") << "/api/v1/meetings/{m}/context?context_type=everything&user_id=local" << QByteArray()
        << 422 << "invalid_field";
    // The kind and the format are both valid here, so the 404 means that this meeting has no such
    // output yet. The two rows after it fail on the values themselves with 422.
    QTest::newRow("export: nothing written yet")
        << QByteArray("POST") << "/api/v1/meetings/{m}/export?user_id=local"
        << QByteArray("{\"kind\":\"meeting_notes\",\"format\":\"pdf\"}") << 404 << "not_found";
    QTest::newRow("export: unknown kind")
        << QByteArray("POST") << "/api/v1/meetings/{m}/export?user_id=local"
        << QByteArray("{\"kind\":\"poem\",\"format\":\"pdf\"}") << 422 << "invalid_field";
    QTest::newRow("export: bad format") << QByteArray("POST") << "/api/v1/meetings/{m}/export?user_id=local"
                                        << QByteArray("{\"kind\":\"meeting_notes\",\"format\":\"zip\"}") << 422
                                        << "invalid_field";
}

void BackendMeetingsTests::malformedRequestsStoreNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);

    // The fixture meeting is shared by the rows. That works because no row may change it, which is
    // exactly what the test verifies.
    static QString meetingId;
    static QString notesId;
    if (meetingId.isEmpty()) {
        meetingId = createMeeting({{"title", "Fixture"}});
        notesId = m_http.get(url("/api/v1/meetings/" + meetingId + "/notes"))
                      .array()
                      .first()
                      .toObject()
                      .value("id")
                      .toString();
    }
    // QFETCH made a local copy, so replacing the placeholders does not alter the row's data. Paths
    // without placeholders pass through unchanged.
    path.replace(QStringLiteral("{m}"), meetingId).replace(QStringLiteral("{n}"), notesId);
    // Both snapshots are taken after the fixture exists and compared as raw bytes, so any added,
    // removed or altered field in the meeting list or the notes shows up.
    const QByteArray before = m_http.get(url(QStringLiteral("/api/v1/meetings"))).body;
    const QByteArray notesBefore = m_http.get(url("/api/v1/meetings/" + meetingId + "/notes")).body;

    // The body goes out as raw bytes, because a row such as "{" is not valid JSON and could not be
    // built as an object.
    const HttpResult result = m_http.send(method, m_backend.url(path), body, {{"Content-Type", "application/json"}});
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    // Besides the code, a refusal must carry some message text for the user; its wording is left
    // open.
    QVERIFY(!result.object().value("error").toObject().value("message").toString().isEmpty());

    QCOMPARE(m_http.get(url(QStringLiteral("/api/v1/meetings"))).body, before);
    QCOMPARE(m_http.get(url("/api/v1/meetings/" + meetingId + "/notes")).body, notesBefore);
}

void BackendMeetingsTests::generateWithoutModelAnswers503()
{
    // A separate process is needed because the shared backend was given a model in initTestCase.
    BackendProcess plain;
    QVERIFY2(plain.start(), qPrintable(plain.output()));
    // The agenda gives generate something to work with, so the refusal cannot be the 409 for an
    // empty meeting.
    const HttpResult created = m_http.post(plain.url("/api/v1/meetings?user_id=local"), {{"agenda", "Something"}});
    const QString id = created.object().value("id").toString();
    const HttpResult result =
        m_http.post(plain.url("/api/v1/meetings/" + id + "/generate?user_id=local"), {{"app_id", "meeting_agenda"}});
    QCOMPARE(result.status, 503);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_not_configured"));
    // The failed call must not leave an empty or partial output behind.
    QCOMPARE(m_http.get(plain.url("/api/v1/meetings/" + id + "/outputs?user_id=local")).array().size(), 0);
}

// Writes a meeting and a notes edit through one process and reads them back through another that
// uses the same data directory.
void BackendMeetingsTests::meetingsSurviveARestart()
{
    BackendProcess first;
    QVERIFY(first.start());
    const QString id = m_http.post(first.url("/api/v1/meetings?user_id=local"), {{"title", "Persisted"}})
                           .object()
                           .value("id")
                           .toString();
    const QString notesId = m_http.get(first.url("/api/v1/meetings/" + id + "/notes?user_id=local"))
                                .array()
                                .first()
                                .toObject()
                                .value("id")
                                .toString();
    m_http.patch(first.url("/api/v1/meetings/" + id + "/notes/" + notesId + "?user_id=local"),
                 {{"content", QJsonObject{{"summary", "kept"}}}});
    // The first process must end before the second starts, so what the second one returns comes
    // from the disk and not from memory.
    first.stop();

    BackendProcess second(first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    QCOMPARE(m_http.get(second.url("/api/v1/meetings/" + id + "?user_id=local")).object().value("title").toString(),
             QStringLiteral("Persisted"));
    const QJsonArray notes = m_http.get(second.url("/api/v1/meetings/" + id + "/notes?user_id=local")).array();
    // Two versions are expected, the initial one and the edit, so the version history survives
    // along with the latest text.
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.last().toObject().value("content").toObject().value("summary").toString(), QStringLiteral("kept"));
}

// As QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, its event loop can serve the HTTP
// client and the fake server without a display.
QTEST_GUILESS_MAIN(BackendMeetingsTests)
#include "backend_meetings_tests.moc"
