// Reading personal tool summaries and the shell's list fetch.

#include "core/api/api_client.h"
#include "core/api/json_fields.h"
#include "features/personal_apps/personal_apps_fetch.h"
#include "support/scripted_backend.h"
#include "support/run_task.h"

#include <QJsonDocument>
#include <QTest>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;

// Qt Test runs the private slots in order and pairs them by name: a slot ending in _data fills the
// table for the slot without that ending, which then runs once per row. Renaming one half of a
// pair breaks the link. The fetch cases talk to a scripted local server, so the request itself is
// checked along with the parsed result.
class PersonalAppsTests : public QObject {
    Q_OBJECT
private slots:
    void summaryReading();
    void summaryRejectsWrongTypes_data();
    void summaryRejectsWrongTypes();
    void fetch_data();
    void fetch();
    void fetchFromAnUnreachableBackend();
    void localUserParameter_data();
    void localUserParameter();
};

void PersonalAppsTests::summaryReading()
{
    // With id alone present, the name falls back to "Tool", the tool counts as enabled, and the
    // optional members stay unset.
    const QJsonObject minimal = QJsonDocument::fromJson(R"({"id":"t1"})").object();
    const PersonalAppSummary tool = PersonalAppSummary::fromJson(minimal);
    QCOMPARE(tool.id, QStringLiteral("t1"));
    QCOMPARE(tool.name, QStringLiteral("Tool"));
    QVERIFY(tool.enabled);
    QVERIFY(!tool.description && !tool.category && !tool.icon);
    // These flags are optionals, so the negation tests that no value was given, not that the value
    // is false.
    QVERIFY(!tool.allowCopy && !tool.allowInsert && !tool.allowExport);

    // A JSON null has to read like an absent member, so this object must equal a
    // default-constructed summary, id included.
    const QJsonObject nulls =
        QJsonDocument::fromJson(R"({"id":null,"name":null,"description":null,"enabled":null,"allow_copy":null})")
            .object();
    const PersonalAppSummary defaults = PersonalAppSummary::fromJson(nulls);
    QVERIFY(defaults == PersonalAppSummary{});

    // The unknown member "extra" must be ignored rather than rejected.
    const QJsonObject full =
        QJsonDocument::fromJson(
            R"({"id":"t2","name":"Summ","description":"d","category":"writing","icon":"star","enabled":false,)"
            R"("allow_copy":true,"allow_insert":false,"allow_export":true,"extra":[1]})")
            .object();
    const PersonalAppSummary read = PersonalAppSummary::fromJson(full);
    QCOMPARE(read.name, QStringLiteral("Summ"));
    QCOMPARE(read.description.value_or(QString()), QStringLiteral("d"));
    QCOMPARE(read.category.value_or(QString()), QStringLiteral("writing"));
    QCOMPARE(read.icon.value_or(QString()), QStringLiteral("star"));
    QVERIFY(!read.enabled);
    // Comparing with a filled optional checks presence and value together; a plain truth test on
    // allowInsert would pass on a present false.
    QVERIFY(read.allowCopy == std::optional<bool>(true));
    QVERIFY(read.allowInsert == std::optional<bool>(false));
    QVERIFY(read.allowExport == std::optional<bool>(true));
}

void PersonalAppsTests::summaryRejectsWrongTypes_data()
{
    QTest::addColumn<QByteArray>("json");
    // Values are not converted between JSON types: the text "no" is no boolean, and neither is the
    // number 1.
    QTest::newRow("number for name") << QByteArray(R"({"id":"t1","name":5})");
    QTest::newRow("text for enabled") << QByteArray(R"({"id":"t1","enabled":"no"})");
    QTest::newRow("number for id") << QByteArray(R"({"id":12})");
    QTest::newRow("object for icon") << QByteArray(R"({"icon":{}})");
    QTest::newRow("number for allow_insert") << QByteArray(R"({"allow_insert":1})");
}

void PersonalAppsTests::summaryRejectsWrongTypes()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(json::JsonTypeError, PersonalAppSummary::fromJson(QJsonDocument::fromJson(json).object()));
}

void PersonalAppsTests::fetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("listed");
    // The names are compared just for rows that expect a list; the others leave them empty.
    QTest::addColumn<QStringList>("names");

    // The 7 and the "x" are dropped without failing the fetch. The nameless t1 shows up as "Tool",
    // and the disabled t2 stays in the list.
    QTest::newRow("objects read, others skipped")
        << 200 << QByteArray(R"({"apps":[{"id":"t1"},7,"x",{"id":"t2","name":"Mine","enabled":false}]})") << true
        << QStringList{"Tool", "Mine"};
    // An empty list is still an answer, distinct from having no list.
    QTest::newRow("empty list") << 200 << QByteArray(R"({"apps":[]})") << true << QStringList{};
    // Unlike a stray non-object, an object with a wrongly typed member discards the whole result,
    // including the readable t1.
    QTest::newRow("a wrongly typed member")
        << 200 << QByteArray(R"({"apps":[{"id":"t1"},{"id":"t2","enabled":"no"}]})") << false << QStringList{};
    QTest::newRow("list instead of object") << 200 << QByteArray(R"([{"id":"t1"}])") << false << QStringList{};
    QTest::newRow("apps not a list") << 200 << QByteArray(R"({"apps":{"id":"t1"}})") << false << QStringList{};
    QTest::newRow("no apps") << 200 << QByteArray(R"({})") << false << QStringList{};
    QTest::newRow("empty answer") << 204 << QByteArray() << false << QStringList{};
    QTest::newRow("error status") << 500 << QByteArray(R"({"error":{"message":"boom"}})") << false << QStringList{};
    QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << false << QStringList{};
}

void PersonalAppsTests::fetch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, listed);
    QFETCH(QStringList, names);

    // The handler captures the row's locals by reference; they are declared before the backend and
    // so outlive it.
    ScriptedBackend backend([&](const RecordedRequest &) { return ScriptedReply::json(body, status); });
    ApiClient api(AppConfig{backend.baseUrl(), QStringLiteral("quillory-desktop")});
    const auto apps = runTask(fetchPersonalApps(api));

    // Exactly one request is expected on every row, so even the 500 answer must not cause a retry.
    QCOMPARE(backend.requests().size(), 1);
    QCOMPARE(backend.requests().first().method, QByteArray("GET"));
    QCOMPARE(backend.requests().first().target, QStringLiteral("/api/v1/personal-apps?user_id=local"));
    QCOMPARE(apps.has_value(), listed);
    if (apps) {
        QStringList got;
        for (const auto &app : *apps)
            got.append(app.name);
        QCOMPARE(got, names);
    }
}

void PersonalAppsTests::fetchFromAnUnreachableBackend()
{
    // A failed connection must end as an empty optional, like an error status, and not as an
    // exception reaching the caller.
    ApiClient api(AppConfig{QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort()),
                            QStringLiteral("quillory-desktop")});
    QVERIFY(!runTask(fetchPersonalApps(api)).has_value());
}

void PersonalAppsTests::localUserParameter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The parameter is joined with "?" when the path has no query yet and with "&" when it has
    // one.
    QTest::newRow("no query") << "/api/v1/personal-apps/t1"
                              << "/api/v1/personal-apps/t1?user_id=local";
    QTest::newRow("with a query") << "/api/v1/personal-apps?q=x"
                                  << "/api/v1/personal-apps?q=x&user_id=local";
}

void PersonalAppsTests::localUserParameter()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(withLocalUser(path), expected);
}

QTEST_GUILESS_MAIN(PersonalAppsTests)
#include "personal_apps_tests.moc"
