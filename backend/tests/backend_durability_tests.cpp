// A backend killed with SIGKILL in the middle of writes restarts with a consistent database
// and has lost no write it acknowledged.
#include "backend_process.h"
#include "http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Keeps up to six POST requests open against a real backend process, kills it once enough have
// been answered with 201, then checks the data twice: first in the SQLite file itself, then
// through a second process started on the same data directory. The reply handler drives the loop:
// it records the id of an acknowledged write and sends the next request, until the kill ends the
// chain. Each data row sets how many acknowledged writes come before the kill.
class BackendDurabilityTests : public QObject {
    Q_OBJECT

private slots:
    void killedMidWriteKeepsEveryAcknowledgedWrite_data();
    void killedMidWriteKeepsEveryAcknowledgedWrite();
};

void BackendDurabilityTests::killedMidWriteKeepsEveryAcknowledgedWrite_data()
{
    QTest::addColumn<int>("killAfter");
    // The number counts acknowledged writes, not milliseconds: 5 kills the backend at the fifth
    // recorded 201, while 120 lets many more transactions commit first.
    QTest::newRow("early") << 5;
    QTest::newRow("later") << 120;
}

void BackendDurabilityTests::killedMidWriteKeepsEveryAcknowledgedWrite()
{
    QFETCH(int, killAfter);
    BackendProcess first;
    QVERIFY2(first.start({QStringLiteral("--quiet")}), qPrintable(first.output()));

    // Several writes in flight at every moment: meetings (two rows in one transaction) and
    // personal tools (a tool and its first version).
    QNetworkAccessManager network;
    QStringList meetings;
    QStringList tools;
    int inFlight = 0;
    bool killed = false;
    int sent = 0;
    std::function<void()> sendOne = [&] {
        if (killed)
            return;
        // Even counts make a meeting and odd ones a tool. The increment happens before the names
        // are built, so the first two requests are M1 and T2.
        const bool meeting = sent++ % 2 == 0;
        QNetworkRequest request(first.url(meeting ? QStringLiteral("/api/v1/meetings?user_id=local")
                                                  : QStringLiteral("/api/v1/personal-apps?user_id=local")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject body = meeting
            ? QJsonObject{{"title", QStringLiteral("M%1").arg(sent)}}
            : QJsonObject{{"name", QStringLiteral("T%1").arg(sent)}, {"system_instruction", "x"}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++inFlight;
        connect(reply, &QNetworkReply::finished, this, [&, reply, meeting] {
            reply->deleteLater();
            --inFlight;
            // A request cut off by the kill before its status arrived reads as 0 here, so its id
            // is not expected later. A 201 that still comes through is recorded, so the total may
            // exceed killAfter.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201) {
                const QString id = QJsonDocument::fromJson(reply->readAll()).object().value("id").toString();
                (meeting ? meetings : tools).append(id);
                if (meetings.size() + tools.size() >= killAfter && !killed) {
                    killed = true;
                    first.kill();
                }
            }
            sendOne();
        });
    };
    for (int i = 0; i < 6; ++i)
        sendOne();
    // Once inFlight is 0 the id lists are final, and no handler can run later on the locals it
    // captured by reference.
    QTRY_VERIFY_WITH_TIMEOUT(killed && inFlight == 0, 30000);
    QVERIFY(meetings.size() + tools.size() >= killAfter);

    // The database file itself is sound.
    {
        // This runs before the second backend opens the file, so nothing done at its startup can
        // hide damage. The enclosing braces destroy the queries and the connection object before
        // removeDatabase, which must not find them in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(first.dataDir() + QStringLiteral("/quillory.sqlite3"));
        QVERIFY(db.open());
        QSqlQuery integrity(db);
        QVERIFY(integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next());
        QCOMPARE(integrity.value(0).toString(), QStringLiteral("ok"));
        // Every meeting has its first notes version, every tool its first version: no
        // transaction is half there.
        QSqlQuery orphans(db);
        // The two counts are added, so a single meeting without notes already gives 1 and fails
        // the comparison.
        QVERIFY(orphans.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM meetings m WHERE NOT EXISTS "
                                            "(SELECT 1 FROM meeting_notes n WHERE n.meeting_id = m.id)) + "
                                            "(SELECT COUNT(*) FROM personal_apps a WHERE NOT EXISTS "
                                            "(SELECT 1 FROM personal_app_versions v WHERE v.app_id = a.id))")));
        QVERIFY(orphans.next());
        QCOMPARE(orphans.value(0).toInt(), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    BackendProcess second(first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    HttpClient http;
    QSet<QString> listed;
    for (const QJsonValue &m : http.get(second.url(QStringLiteral("/api/v1/meetings?user_id=local"))).array())
        listed.insert(m.toObject().value("id").toString());
    for (const QJsonValue &t :
         http.get(second.url(QStringLiteral("/api/v1/personal-apps?user_id=local"))).object().value("apps").toArray())
        listed.insert(t.toObject().value("id").toString());
    // The check goes one way only: a write that was stored but lost its reply may be listed too,
    // and that is no failure.
    for (const QString &id : meetings + tools)
        QVERIFY2(listed.contains(id), qPrintable(id));
    // And it takes new writes.
    QCOMPARE(http.post(second.url(QStringLiteral("/api/v1/meetings?user_id=local")), {{"title", "after"}}).status, 201);
}

QTEST_GUILESS_MAIN(BackendDurabilityTests)
#include "backend_durability_tests.moc"
