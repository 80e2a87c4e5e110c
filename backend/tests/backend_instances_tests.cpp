// Several backends on one PostgreSQL database, each with its own data folder, as behind a
// load balancer: what one writes the other reads, concurrent writers through both lose no
// acknowledged write, a backend killed with SIGKILL under load loses none either, and a
// meeting's live stream is held by one backend at a time.
#include "backend_process.h"
#include "http_client.h"
#include "postgres_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlError>
#include <QSqlQuery>
#include <QWebSocket>
#include <QtTest>

#include <functional>

namespace {

// Many clients, each sending its requests one after another on its own connections, all of
// them at once; a client's next request goes out when its previous answer is in.
class Load : public QObject {
public:
    // One request and what to do with its answer. A GET goes out without its body. The callback
    // gets status 0 when no HTTP answer came, as after a kill or a timeout, and an empty object
    // when the answer is not a JSON object, as with a list.
    struct Step {
        QByteArray method;
        QUrl url;
        QJsonObject body;
        std::function<void(int status, const QJsonObject &answer)> answered;
    };
    // The next request of a client, or nothing when the client is done.
    using Next = std::function<std::optional<Step>(int client)>;

    // Sends the first request of every client and then only turns the event loop; from there each
    // finished reply sends its client's next request. It returns when all clients are done or the
    // time is up, so the caller has to check running() to tell the two apart. The callbacks run on
    // this thread, so they need no locks.
    void run(int clients, const Next &next, int timeoutMs)
    {
        m_next = next;
        // Set before the first send, because send() counts a client down at once when it has no
        // request for it.
        m_running = clients;
        for (int client = 0; client < clients; ++client)
            send(client);
        QDeadlineTimer deadline(timeoutMs);
        while (m_running > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    int running() const { return m_running; }

private:
    // Asks for the client's next step only now, when the previous answer has been handled, so a
    // step can depend on what was acknowledged so far, as the choice of backend after a kill does.
    void send(int client)
    {
        const std::optional<Step> step = m_next(client);
        if (!step) {
            --m_running;
            return;
        }
        QNetworkRequest request(step->url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // A request to a backend that hangs would otherwise hold its client until run() gives up.
        // A request aborted by this limit still emits finished, but without a status.
        request.setTransferTimeout(15000);
        QNetworkReply *reply = m_network.sendCustomRequest(
            request, step->method,
            step->method == "GET" ? QByteArray() : QJsonDocument(step->body).toJson(QJsonDocument::Compact));
        // The callback is copied out of the step, which is gone by the time the reply finishes.
        // With this as the context object, a reply that ends after the Load is destroyed calls
        // nothing.
        connect(reply, &QNetworkReply::finished, this, [this, reply, client, answered = step->answered] {
            // The reply is still emitting its signal here, so it may only be deleted later, from
            // the event loop.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answered(status, QJsonDocument::fromJson(reply->readAll()).object());
            // Goes on after a failed request too: the callback decides whether it counts, and
            // nothing is sent again.
            send(client);
        });
    }

    QNetworkAccessManager m_network;
    Next m_next;
    int m_running = 0;
};

} // namespace

class BackendInstancesTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void writesThroughOneAreReadThroughTheOther();
    void concurrentClientsLoseNoAcknowledgedWrite();
    void killedBackendLosesNoAcknowledgedWrite();
    void meetingStreamIsHeldByOneBackend();
    void backendReconnectsAfterTheDatabaseServerRestarts();

private:
    // Two backends on one fresh database.
    void startPair();
    QString createMeeting(BackendProcess &backend, const QString &title);
    // The id of the meeting's first notes version, which every notes edit names.
    QString firstNotes(BackendProcess &backend, const QString &meeting);
    QUrl url(BackendProcess &backend, const QString &path) const;

    // Both are null between tests: startPair() makes them and cleanup() ends them.
    std::unique_ptr<BackendProcess> m_a;
    std::unique_ptr<BackendProcess> m_b;
    HttpClient m_http;
};

// Names the same user whichever backend is asked, so both are asked about the same records. A path
// that has a query already keeps it: "/a" becomes "/a?user_id=team" and "/a?b=1" becomes
// "/a?b=1&user_id=team".
QUrl BackendInstancesTests::url(BackendProcess &backend, const QString &path) const
{
    return backend.url(path + (path.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
                       + QStringLiteral("user_id=team"));
}

QString BackendInstancesTests::createMeeting(BackendProcess &backend, const QString &title)
{
    return m_http.post(url(backend, QStringLiteral("/api/v1/meetings")), {{"title", title}})
        .object()
        .value("id")
        .toString();
}

// Takes the first entry of the list, which is the oldest version, as the list runs upwards from
// version 1. An empty list gives an empty id.
QString BackendInstancesTests::firstNotes(BackendProcess &backend, const QString &meeting)
{
    return m_http.get(url(backend, "/api/v1/meetings/" + meeting + "/notes"))
        .array()
        .first()
        .toObject()
        .value("id")
        .toString();
}

void BackendInstancesTests::initTestCase()
{
    // This program is about PostgreSQL whatever the environment says.
    qputenv("QUILLORY_TEST_DATABASE", "postgresql");
}

void BackendInstancesTests::startPair()
{
    m_a = std::make_unique<BackendProcess>();
    m_b = std::make_unique<BackendProcess>();
    m_b->shareDatabaseWith(*m_a);
    for (BackendProcess *backend : {m_a.get(), m_b.get()})
        backend->setEnv(QStringLiteral("QUILLORY_STT_ENGINE"), QStringLiteral("none"));
    // Started together: both find the new database empty and migrate it at once.
    QVERIFY2(m_a->launch({QStringLiteral("--quiet")}), qPrintable(m_a->output()));
    // Launched before anything waits for the first backend; otherwise that one could finish its
    // migration and this one would find the tables ready.
    QVERIFY2(m_b->launch({QStringLiteral("--quiet")}), qPrintable(m_b->output()));
    QVERIFY2(m_a->waitUntilListening(), qPrintable(m_a->output()));
    QVERIFY2(m_b->waitUntilListening(), qPrintable(m_b->output()));
    // With different folders, what a test reads through the other backend cannot have come from
    // files on a shared path.
    QVERIFY(m_a->dataDir() != m_b->dataDir());
}

// Qt Test runs this after every test function, failed ones included, so no backend outlives its
// test and the next startPair() begins with new processes.
void BackendInstancesTests::cleanup()
{
    m_a.reset();
    m_b.reset();
}

// Each kind of record is written through one backend and read through the other right after the
// write was answered. A backend that answered from an outdated copy of its own would fail here.
void BackendInstancesTests::writesThroughOneAreReadThroughTheOther()
{
    startPair();
    const QString meeting = createMeeting(*m_a, QStringLiteral("Planning"));
    QVERIFY(!meeting.isEmpty());
    QCOMPARE(m_http.patch(url(*m_b, "/api/v1/meetings/" + meeting), {{"agenda", "Roadmap"}}).status, 200);
    // The title was written through the first backend and the agenda through the second, so
    // finding both also shows that a patch leaves alone the fields it does not name.
    const QJsonObject seen = m_http.get(url(*m_a, "/api/v1/meetings/" + meeting)).object();
    QCOMPARE(seen.value("title").toString(), QStringLiteral("Planning"));
    QCOMPARE(seen.value("agenda").toString(), QStringLiteral("Roadmap"));

    const QString notes = firstNotes(*m_b, meeting);
    QCOMPARE(m_http
                 .patch(url(*m_b, "/api/v1/meetings/" + meeting + "/notes/" + notes),
                        {{"content", QJsonObject{{"summary", "Ship in May"}}}})
                 .status,
             200);
    // An edit names the first version but adds a new one behind it, so the list grows from 1 to 2
    // entries and the new summary stands last.
    const QJsonArray versions = m_http.get(url(*m_a, "/api/v1/meetings/" + meeting + "/notes")).array();
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.last().toObject().value("content").toObject().value("summary").toString(),
             QStringLiteral("Ship in May"));

    const HttpResult tool = m_http.post(url(*m_b, QStringLiteral("/api/v1/personal-apps")),
                                        {{"name", "Team tone"}, {"system_instruction", "Be kind."}});
    QCOMPARE(tool.status, 201);
    const QString toolId = tool.object().value("id").toString();
    QCOMPARE(m_http.get(url(*m_a, "/api/v1/personal-apps/" + toolId)).object().value("name").toString(),
             QStringLiteral("Team tone"));

    // An upload through one is downloaded through the other: no shared folder needed.
    const HttpResult upload =
        m_http.upload(url(*m_a, QStringLiteral("/api/v1/reader/import")), "terms.txt", "Payment in 30 days.");
    QCOMPARE(upload.status, 201);
    QCOMPARE(m_http.get(url(*m_b, "/api/v1/files/" + upload.object().value("id").toString())).body,
             QByteArray("Payment in 30 days."));

    // A delete through one is gone for the other.
    QCOMPARE(m_http.del(url(*m_b, "/api/v1/meetings/" + meeting)).status, 200);
    QCOMPARE(m_http.get(url(*m_a, "/api/v1/meetings/" + meeting)).status, 404);
}

// Each client goes through 8 rounds of three requests, which makes 24 per client and 768 in all.
// Each write carries a value of its own, such as "c5 r2", so the stored records can be compared
// with exactly what was acknowledged. Even clients use the first backend and odd ones the second,
// so writers to one record meet in the database and not within one process.
void BackendInstancesTests::concurrentClientsLoseNoAcknowledgedWrite()
{
    startPair();
    // Four meetings and one tool that every client writes to, through either backend.
    constexpr int kClients = 32;
    constexpr int kRounds = 8;
    constexpr int kMeetings = 4;
    QStringList meetings;
    QStringList notesIds;
    for (int m = 0; m < kMeetings; ++m) {
        meetings << createMeeting(m % 2 ? *m_b : *m_a, QStringLiteral("Shared %1").arg(m));
        notesIds << firstNotes(*m_a, meetings.last());
    }
    const QString tool = m_http
                             .post(url(*m_a, QStringLiteral("/api/v1/personal-apps")),
                                   {{"name", "Shared tool"}, {"system_instruction", "Start."}})
                             .object()
                             .value("id")
                             .toString();

    // Client k, round r: a notes version (a new row numbered under the meeting's lock), a
    // saved tool version, and for the first twelve clients the one meeting field each owns
    // (meeting k / 3, field k % 3), so that its last acknowledged value is known.
    static const QStringList kFields{"title", "participants", "agenda"};
    QHash<QString, QSet<QString>> acknowledgedNotes; // meeting -> summaries
    QSet<QString> acknowledgedToolNames;
    QHash<QString, QString> lastOwnedValue; // meeting + field -> value
    // Requests handed out per client. Divided by 3 this gives the round, and the remainder gives
    // the kind: step 7 is round 2, kind 1, and step 24 is round 8, which ends the client.
    QList<int> step(kClients, 0);
    int failures = 0;
    // Declared after the records its callbacks write to, so it is destroyed before them.
    Load load;
    load.run(
        kClients,
        [&](int client) -> std::optional<Load::Step> {
            const int round = step[client] / 3;
            const int kind = step[client] % 3;
            ++step[client];
            if (round >= kRounds)
                return std::nullopt;
            BackendProcess &backend = client % 2 ? *m_b : *m_a;
            const QString value = QStringLiteral("c%1 r%2").arg(client).arg(round);
            if (kind == 0) {
                // Moves on by one meeting each round: client 5 edits meeting 1 in round 0 and
                // meeting 3 in round 2. In every round 8 clients hit each meeting, which makes 64
                // edits per meeting over the test.
                const int m = (client + round) % kMeetings;
                return Load::Step{"PATCH",
                                  url(backend, "/api/v1/meetings/" + meetings[m] + "/notes/" + notesIds[m]),
                                  {{"content", QJsonObject{{"summary", value}}}},
                                  [&, m, value](int status, const QJsonObject &answer) {
                                      // The answer has to echo the value as well, so a 200 with
                                      // another client's text counts as a failure. m and value are
                                      // captured by copy because this runs after the function that
                                      // made the step has returned.
                                      if (status == 200 && answer.value("content").toObject().value("summary") == value)
                                          acknowledgedNotes[meetings[m]].insert(value);
                                      else
                                          ++failures;
                                  }};
            }
            // All clients save the same tool under different names, so 256 saves compete for the
            // next version number of one record.
            if (kind == 1)
                return Load::Step{"PUT",
                                  url(backend, "/api/v1/personal-apps/" + tool),
                                  {{"name", value}, {"system_instruction", "Again."}},
                                  [&, value](int status, const QJsonObject &answer) {
                                      if (status == 200 && answer.value("name") == value)
                                          acknowledgedToolNames.insert(value);
                                      else
                                          ++failures;
                                  }};
            // Clients 12 to 31 own no field and list the meetings instead, which mixes reads into
            // the writes. The answer is a list, so only its status is looked at.
            if (client >= 3 * kMeetings)
                return Load::Step{"GET",
                                  url(backend, QStringLiteral("/api/v1/meetings")),
                                  {},
                                  [&](int status, const QJsonObject &) { failures += status != 200; }};
            // Client 7, for example, owns the participants of meeting 2. Clients 6 and 8 write the
            // other two fields of that meeting through the other backend, so a patch that wrote
            // back a whole outdated record would undo a neighbour's value.
            const QString meeting = meetings[client / 3];
            const QString field = kFields[client % 3];
            return Load::Step{"PATCH",
                              url(backend, "/api/v1/meetings/" + meeting),
                              {{field, value}},
                              [&, meeting, field, value](int status, const QJsonObject &answer) {
                                  if (status == 200 && answer.value(field) == value)
                                      lastOwnedValue.insert(meeting + field, value);
                                  else
                                      ++failures;
                              }};
        },
        120000);
    // Checked first: with clients still under way, the records of what was acknowledged would be
    // incomplete.
    QCOMPARE(load.running(), 0);
    QCOMPARE(failures, 0);

    for (const QString &meeting : meetings) {
        // Every acknowledged notes version is there, once, numbered 1, 2, 3, ... without gaps.
        const QJsonArray versions = m_http.get(url(*m_b, "/api/v1/meetings/" + meeting + "/notes")).array();
        QSet<QString> stored;
        for (int i = 0; i < versions.size(); ++i) {
            QCOMPARE(versions.at(i).toObject().value("version").toInt(), i + 1);
            // The first version came with the meeting and was written by no client, so its summary
            // is left out.
            if (i > 0)
                stored.insert(versions.at(i).toObject().value("content").toObject().value("summary").toString());
        }
        QCOMPARE(stored, acknowledgedNotes.value(meeting));
        // A set hides a write that was stored twice, the count does not: 64 acknowledged edits
        // need 65 versions.
        QCOMPARE(versions.size(), 1 + acknowledgedNotes.value(meeting).size());
        // Each owned field holds its owner's last acknowledged value: no write undid another.
        const QJsonObject record = m_http.get(url(*m_a, "/api/v1/meetings/" + meeting)).object();
        for (const QString &field : kFields)
            QCOMPARE(record.value(field).toString(), lastOwnedValue.value(meeting + field));
    }
    // The tool: one version per acknowledged save, each number once.
    const QJsonArray toolVersions =
        m_http.get(url(*m_a, "/api/v1/personal-apps/" + tool + "/versions")).object().value("versions").toArray();
    QSet<QString> savedNames;
    QSet<int> numbers;
    for (const QJsonValue &version : toolVersions) {
        numbers.insert(version.toObject().value("version").toInt());
        savedNames.insert(version.toObject().value("snapshot").toObject().value("name").toString());
    }
    // This is the name the tool was created with; it stands in the first version and belongs to no
    // client's save.
    savedNames.remove(QStringLiteral("Shared tool"));
    QCOMPARE(savedNames, acknowledgedToolNames);
    QCOMPARE(numbers.size(), toolVersions.size());
    // One version from creating the tool plus 32 * 8 saves makes 257.
    QCOMPARE(toolVersions.size(), 1 + kClients * kRounds);
}

// Kills one backend in the middle of its work and then asks a third, started afterwards on the
// same database, for everything the two had confirmed. Requests cut off by the kill are not
// repeated and their outcome is unknown, so the checks demand that acknowledged writes are stored,
// not that nothing else is.
void BackendInstancesTests::killedBackendLosesNoAcknowledgedWrite()
{
    startPair();
    const QString meeting = createMeeting(*m_b, QStringLiteral("Busy"));
    const QString notes = firstNotes(*m_b, meeting);

    // 32 clients over both backends create meetings and add notes versions; once 150 writes
    // are acknowledged the first backend is killed, and its clients go on through the second.
    constexpr int kClients = 32;
    constexpr int kWrites = 400;
    QStringList createdMeetings;
    QSet<QString> acknowledgedNotes;
    // Counts over all clients, so 400 is the total. Each number is used once, which keeps the
    // values w0 to w399 distinct.
    int sent = 0;
    int acknowledged = 0;
    bool killed = false;
    Load load;
    load.run(
        kClients,
        [&](int client) -> std::optional<Load::Step> {
            if (sent >= kWrites)
                return std::nullopt;
            const int n = sent++;
            // Decided when the request is sent: even clients move to the second backend with their
            // first request after the kill.
            BackendProcess &backend = client % 2 == 0 && !killed ? *m_a : *m_b;
            const QString value = QStringLiteral("w%1").arg(n);
            // Counts confirmed writes of both kinds and kills on exactly the 150th, from inside an
            // answer's callback, when other clients may still be waiting for theirs. The callbacks
            // take a copy because this lambda ends with the call; the counters it refers to live
            // in the test function.
            auto acknowledge = [&](bool ok) {
                if (ok && ++acknowledged == 150 && !killed) {
                    killed = true;
                    m_a->kill();
                }
            };
            // Even numbers create meetings and odd ones add notes: w6 becomes a title, w7 a
            // summary.
            if (n % 2 == 0)
                return Load::Step{"POST",
                                  url(backend, QStringLiteral("/api/v1/meetings")),
                                  {{"title", value}},
                                  [&, acknowledge](int status, const QJsonObject &answer) {
                                      if (status == 201)
                                          createdMeetings << answer.value("id").toString();
                                      acknowledge(status == 201);
                                  }};
            return Load::Step{"PATCH",
                              url(backend, "/api/v1/meetings/" + meeting + "/notes/" + notes),
                              {{"content", QJsonObject{{"summary", value}}}},
                              [&, value, acknowledge](int status, const QJsonObject &) {
                                  if (status == 200)
                                      acknowledgedNotes.insert(value);
                                  acknowledge(status == 200);
                              }};
        },
        120000);
    QCOMPARE(load.running(), 0);
    QVERIFY(killed);
    // The count stood at exactly 150 at the kill, so a higher one shows that writes were still
    // confirmed afterwards.
    QVERIFY(acknowledged > 150);

    // A fresh backend on the database sees every acknowledged write.
    BackendProcess fresh;
    // The first backend's process is dead, but its object is still there to name the database.
    fresh.shareDatabaseWith(*m_a);
    QVERIFY2(fresh.start({QStringLiteral("--quiet")}), qPrintable(fresh.output()));
    QSet<QString> listed;
    for (const QJsonValue &m : m_http.get(url(fresh, QStringLiteral("/api/v1/meetings"))).array())
        listed.insert(m.toObject().value("id").toString());
    // One direction only: a meeting may have been stored although the kill swallowed its answer,
    // and then its id was never noted here.
    for (const QString &id : createdMeetings)
        QVERIFY2(listed.contains(id), qPrintable(id));
    QSet<QString> storedNotes;
    QSet<int> numbers;
    const QJsonArray versions = m_http.get(url(fresh, "/api/v1/meetings/" + meeting + "/notes")).array();
    for (const QJsonValue &version : versions) {
        storedNotes.insert(version.toObject().value("content").toObject().value("summary").toString());
        numbers.insert(version.toObject().value("version").toInt());
    }
    QVERIFY(storedNotes.contains(acknowledgedNotes));
    // Two versions with the same number would make the set smaller than the list.
    QCOMPARE(numbers.size(), versions.size());

    // No transaction is half there: every meeting has its first notes version.
    QSqlDatabase db = fresh.openDatabase(QStringLiteral("check"));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    {
        // The query has to be gone before the connection is closed and removed, hence the block
        // around it.
        QSqlQuery orphans(db);
        QVERIFY(orphans.exec(QStringLiteral("SELECT COUNT(*) FROM meetings m WHERE NOT EXISTS "
                                            "(SELECT 1 FROM meeting_notes n WHERE n.meeting_id = m.id)")));
        QVERIFY(orphans.next());
        QCOMPARE(orphans.value(0).toInt(), 0);
    }
    db.close();
    // removeDatabase() expects that no handle uses the connection any more, so the local one is
    // emptied first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void BackendInstancesTests::meetingStreamIsHeldByOneBackend()
{
    startPair();
    const QString meeting = createMeeting(*m_a, QStringLiteral("Live"));
    // The list is held by reference and has to outlive the socket, so each list is declared before
    // its stream. The handler is connected before the socket opens, so the first event is not
    // missed.
    auto open = [&](BackendProcess &backend, QList<QJsonObject> &events) {
        auto socket = std::make_unique<QWebSocket>();
        connect(socket.get(), &QWebSocket::textMessageReceived, this,
                [&events](const QString &text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
        socket->open(QUrl(backend.wsUrl("/api/v1/meetings/" + meeting + "/stream?user_id=team")));
        return socket;
    };
    QList<QJsonObject> onA;
    auto streamA = open(*m_a, onA);
    QTRY_VERIFY_WITH_TIMEOUT(streamA->state() == QAbstractSocket::ConnectedState && !onA.isEmpty(), 5000);

    // The second backend refuses the same meeting while the first holds its stream.
    QList<QJsonObject> onB;
    auto streamB = open(*m_b, onB);
    // The refusal comes over an open WebSocket: the backend accepts the connection, sends an error
    // event and then closes, so the test waits first for the event and then for the close.
    QTRY_VERIFY_WITH_TIMEOUT(!onB.isEmpty(), 5000);
    QCOMPARE(onB.first().value("type").toString(), QStringLiteral("error"));
    QVERIFY(onB.first().value("message").toString().contains(QStringLiteral("already being recorded")));
    QTRY_COMPARE_WITH_TIMEOUT(streamB->state(), QAbstractSocket::UnconnectedState, 5000);

    // What the stream saves is read through the other backend.
    streamA->sendBinaryMessage(QByteArray(64000, '\0'));
    streamA->sendTextMessage(QStringLiteral(R"({"type":"stop"})"));
    QTRY_VERIFY_WITH_TIMEOUT(onA.last().value("type") == QLatin1String("complete"), 10000);
    const QJsonObject seen = m_http.get(url(*m_b, "/api/v1/meetings/" + meeting)).object();
    QCOMPARE(seen.value("status").toString(), QStringLiteral("completed"));
    QCOMPARE(seen.value("audio_bytes").toInt(), 64000);

    // Released: the other backend may take it now.
    onB.clear();
    streamB = open(*m_b, onB);
    QTRY_VERIFY_WITH_TIMEOUT(streamB->state() == QAbstractSocket::ConnectedState, 5000);
    // A refusal arrives as an event after connecting, so being connected proves nothing yet; this
    // pause gives it time to arrive.
    QTest::qWait(300);
    for (const QJsonObject &event : onB)
        QVERIFY2(!event.value("message").toString().contains(QStringLiteral("already being recorded")),
                 qPrintable(event.value("message").toString()));
    streamB->sendTextMessage(QStringLiteral(R"({"type":"stop"})"));
    QTRY_VERIFY_WITH_TIMEOUT(!onB.isEmpty() && onB.last().value("type") == QLatin1String("complete"), 10000);
}

// Restarts the PostgreSQL server under two running backends, which are not started again
// themselves. The requests that follow have to succeed at the first try, as the test repeats none
// of them.
void BackendInstancesTests::backendReconnectsAfterTheDatabaseServerRestarts()
{
    startPair();
    const QString before = createMeeting(*m_a, QStringLiteral("Before the restart"));
    QVERIFY(!before.isEmpty());
    QVERIFY2(PostgresServer::shared().restart(), qPrintable(PostgresServer::shared().errorString()));

    // Each backend finds its connection gone at its next statement and opens a new one.
    QCOMPARE(m_http.get(url(*m_a, QStringLiteral("/api/v1/meetings"))).array().size(), 1);
    QCOMPARE(m_http.get(url(*m_b, QStringLiteral("/health"))).object().value("status").toString(),
             QStringLiteral("ok"));
    const QString after = createMeeting(*m_a, QStringLiteral("After the restart"));
    QVERIFY(!after.isEmpty());
    QCOMPARE(m_http.get(url(*m_b, "/api/v1/meetings/" + after)).status, 200);
}

QTEST_GUILESS_MAIN(BackendInstancesTests)
#include "backend_instances_tests.moc"
