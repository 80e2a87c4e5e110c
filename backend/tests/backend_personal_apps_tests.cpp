// Personal tools over HTTP against the real executable: definitions, versions, enable and
// disable, duplicate, export and import, preview and execution through a fake model.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QtTest>

// Drives the personal tools of a running backend through HTTP and checks the replies, the stored
// state and the requests that reach the model. initTestCase starts the fake model first and then
// the backend pointed at it; most tests share this pair, along with the tools that earlier tests
// left behind, so they look tools up by id rather than count them. A test usually builds a body
// with definition(), stores it with create() and works on with the returned id. Where a different
// configuration or a restart matters, the test starts backend processes of its own.
class BackendPersonalAppsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createUpdateAndListVersions();
    void enableDisableDuplicateDelete();
    void rowsBelongToTheirOwner();
    void exportImportRoundTrip();
    void previewAndExecuteRunTheDefinition();
    void malformedRequestsStoreNothing_data();
    void malformedRequestsStoreNothing();
    void toolsAndVersionsSurviveARestart();

private:
    static QJsonObject definition(const QString &name);
    // Appends the user as the query string, so the path must not carry a query already. Requests
    // with their own query, or to another process, call url() of that BackendProcess directly.
    QUrl url(const QString &path, const QString &user = QStringLiteral("local")) const
    {
        return m_backend.url(path + QStringLiteral("?user_id=") + user);
    }
    QString create(const QJsonObject &definition, const QString &user = QStringLiteral("local"));

    // Members are destroyed in reverse order, so the backend goes before the fake model it talks
    // to.
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
};

// A complete definition with each field that an export contains: exportImportRoundTrip compares
// the exported tool with this object as a whole, so a field added on one side only makes it fail.
// Several values, such as the icon, the tone and allow_insert, differ from what the server fills
// in by itself, which shows that they were really stored. The empty model stands for the
// configured one, as previewAndExecuteRunTheDefinition checks.
QJsonObject BackendPersonalAppsTests::definition(const QString &name)
{
    return {{"name", name},
            {"description", "Makes meeting notes crisp"},
            {"category", "meetings"},
            {"icon", "groups"},
            {"system_instruction", "Turn the notes into three bullet points."},
            {"input_type", "notes"},
            {"output_type", "text"},
            {"tone", "upbeat"},
            {"length", "short"},
            {"model", ""},
            {"temperature", 0.2},
            {"max_tokens", 256},
            {"allow_copy", true},
            {"allow_insert", true},
            {"allow_export", false}};
}

// Returns the id of the new tool. QVERIFY in its usual form contains a bare return and cannot be
// used in a function with a result, so a failure is only logged here; a reply without an id yields
// an empty string, and the caller fails later on its own requests.
QString BackendPersonalAppsTests::create(const QJsonObject &body, const QString &user)
{
    const HttpResult created = m_http.post(url(QStringLiteral("/api/v1/personal-apps"), user), body);
    if (created.status != 201)
        qWarning() << created.status << created.body;
    return created.object().value("id").toString();
}

void BackendPersonalAppsTests::initTestCase()
{
    // The order matters: the fake model has to listen before its address is passed on, and a
    // process receives its environment when it starts, so both variables are set before start().
    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    // The model name expected later for a tool that names none itself.
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("default-model"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
}

void BackendPersonalAppsTests::cleanupTestCase()
{
    m_backend.stop();
}

void BackendPersonalAppsTests::createUpdateAndListVersions()
{
    // Only the name and the instruction are required; the rest takes the editor's defaults.
    const HttpResult created = m_http.post(url(QStringLiteral("/api/v1/personal-apps")),
                                           {{"name", "  Minimal  "}, {"system_instruction", "Do it."}});
    QCOMPARE(created.status, 201);
    const QJsonObject tool = created.object();
    // The blanks around the name were removed before it was stored.
    QCOMPARE(tool.value("name").toString(), QStringLiteral("Minimal"));
    QCOMPARE(tool.value("category").toString(), QStringLiteral("personal"));
    QCOMPARE(tool.value("icon").toString(), QStringLiteral("star"));
    QCOMPARE(tool.value("input_type").toString(), QStringLiteral("selection"));
    QCOMPARE(tool.value("output_type").toString(), QStringLiteral("markdown"));
    QCOMPARE(tool.value("temperature").toDouble(), 0.2);
    QCOMPARE(tool.value("max_tokens").toInt(), 800);
    QCOMPARE(tool.value("allow_copy"), QJsonValue(true));
    // Inserting is off unless the tool asks for it, whereas copying is on.
    QCOMPARE(tool.value("allow_insert"), QJsonValue(false));
    QCOMPARE(tool.value("enabled"), QJsonValue(true));
    QCOMPARE(tool.value("version").toInt(), 1);
    const QString id = tool.value("id").toString();

    // The update sends a full definition, not just the new name, and counts as version 2.
    QJsonObject changed = definition(QStringLiteral("Renamed"));
    const HttpResult updated = m_http.put(url("/api/v1/personal-apps/" + id), changed);
    QCOMPARE(updated.status, 200);
    QCOMPARE(updated.object().value("version").toInt(), 2);
    // Read back with a separate request, so the check covers what was stored and not just the
    // reply to the PUT.
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + id)).object().value("tone").toString(),
             QStringLiteral("upbeat"));

    // insert() on an existing key replaces its value, so the rest of the definition stays the same
    // for the third version.
    changed.insert("name", "Renamed again");
    m_http.put(url("/api/v1/personal-apps/" + id), changed);
    const QJsonArray versions =
        m_http.get(url("/api/v1/personal-apps/" + id + "/versions")).object().value("versions").toArray();
    // Creation and two updates make three entries; the current version is part of the list.
    QCOMPARE(versions.size(), 3);
    QStringList names;
    for (const QJsonValue &v : versions) {
        // toInt() would turn a version sent as text into 0 without complaint, so the JSON type is
        // checked itself.
        QVERIFY(v.toObject().value("version").isDouble());
        names << v.toObject().value("snapshot").toObject().value("name").toString();
    }
    // Newest first, and each snapshot keeps the name the tool had at that version.
    QCOMPARE(names, (QStringList{"Renamed again", "Renamed", "Minimal"}));

    bool listed = false;
    for (const QJsonValue &app :
         m_http.get(url(QStringLiteral("/api/v1/personal-apps"))).object().value("apps").toArray())
        listed |= app.toObject().value("id").toString() == id
            && app.toObject().value("name") == QLatin1String("Renamed again");
    QVERIFY(listed);
}

void BackendPersonalAppsTests::enableDisableDuplicateDelete()
{
    const QString id = create(definition(QStringLiteral("Toggle me")));
    // The reply to the switch carries the new state, and the GET after it confirms that the state
    // was saved.
    QCOMPARE(m_http.post(url("/api/v1/personal-apps/" + id + "/disable"), {}).object().value("enabled"),
             QJsonValue(false));
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + id)).object().value("enabled"), QJsonValue(false));
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + id)).object().value("version").toInt(), 1); // not a new version
    QCOMPARE(m_http.post(url("/api/v1/personal-apps/" + id + "/enable"), {}).object().value("enabled"),
             QJsonValue(true));

    const HttpResult copy = m_http.post(url("/api/v1/personal-apps/" + id + "/duplicate"), {});
    QCOMPARE(copy.status, 201);
    const QString copyId = copy.object().value("id").toString();
    // The copy needs an id of its own, otherwise the deletion below would hit both tools.
    QVERIFY(!copyId.isEmpty() && copyId != id);
    QCOMPARE(copy.object().value("name").toString(), QStringLiteral("Toggle me (copy)"));
    // definition() returns the same instruction whatever name it is given, so "x" is just a
    // filler.
    QCOMPARE(copy.object().value("system_instruction"), definition("x").value("system_instruction"));
    QCOMPARE(copy.object().value("version").toInt(), 1);

    // Deleting takes the version history along, so both addresses answer 404, while the copy lives
    // on independently of its source.
    QCOMPARE(m_http.del(url("/api/v1/personal-apps/" + id)).status, 200);
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + id)).status, 404);
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + id + "/versions")).status, 404);
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + copyId)).status, 200);
}

// For another user a tool behaves as if it did not exist: it is absent from the list, and reading,
// changing, switching, running and deleting it give 404, the same status as an unknown id.
void BackendPersonalAppsTests::rowsBelongToTheirOwner()
{
    const QString theirs = create(definition(QStringLiteral("Alice tool")), QStringLiteral("alice"));
    for (const QJsonValue &app :
         m_http.get(url(QStringLiteral("/api/v1/personal-apps"))).object().value("apps").toArray())
        QVERIFY(app.toObject().value("id").toString() != theirs);
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + theirs)).status, 404);
    QCOMPARE(m_http.put(url("/api/v1/personal-apps/" + theirs), definition("Hijack")).status, 404);
    QCOMPARE(m_http.post(url("/api/v1/personal-apps/" + theirs + "/disable"), {}).status, 404);
    QCOMPARE(m_http.post(url("/api/v1/personal-apps/" + theirs + "/execute"), {{"text", "x"}}).status, 404);
    QCOMPARE(m_http.del(url("/api/v1/personal-apps/" + theirs)).status, 404);
    // Read as the owner after the refused PUT and DELETE: the tool is still there under its old
    // name, so neither request took effect.
    QCOMPARE(m_http.get(url("/api/v1/personal-apps/" + theirs, "alice")).object().value("name").toString(),
             QStringLiteral("Alice tool"));
}

void BackendPersonalAppsTests::exportImportRoundTrip()
{
    const QString id = create(definition(QStringLiteral("Portable")));
    const QJsonObject exported = m_http.get(url("/api/v1/personal-apps/" + id + "/export")).object();
    QCOMPARE(exported.value("format").toString(), QStringLiteral("quillory-tool"));
    QCOMPARE(exported.value("format_version").toInt(), 1);
    const QJsonObject tool = exported.value("tool").toObject();
    QVERIFY(!tool.contains("id"));
    // The whole object is compared, so an export may hold neither less nor more than the
    // definition that was posted; server-side fields such as the id, the version or the enabled
    // flag would break the equality.
    QCOMPARE(tool, definition(QStringLiteral("Portable")));

    // Imported for a different user, so the file does not depend on the owner it came from. The
    // import creates a tool with a new id.
    const HttpResult imported = m_http.post(url(QStringLiteral("/api/v1/personal-apps/import"), "bob"), exported);
    QCOMPARE(imported.status, 201);
    const QString importedId = imported.object().value("id").toString();
    QVERIFY(importedId != id);
    // Exporting the imported tool again must give the same definition, which shows that no field
    // is lost or altered on the way in or out.
    const QJsonObject again = m_http.get(url("/api/v1/personal-apps/" + importedId + "/export", "bob")).object();
    QCOMPARE(again.value("tool").toObject(), tool);

    // A bare definition imports too.
    QCOMPARE(m_http.post(url(QStringLiteral("/api/v1/personal-apps/import")), definition("Bare")).status, 201);
}

void BackendPersonalAppsTests::previewAndExecuteRunTheDefinition()
{
    QJsonObject def = definition(QStringLiteral("Runner"));
    // Values that differ from the configured model and from the 0.2 in definition(), so the
    // request seen by the fake model proves that they come from this tool.
    def.insert("model", "special-model");
    def.insert("temperature", 0.7);
    m_llm.answerText(QStringLiteral("- one\n- two\n- three"));
    // The preview receives the definition in the body instead of an id.
    const HttpResult preview =
        m_http.post(url(QStringLiteral("/api/v1/personal-apps/preview")), {{"tool", def}, {"text", "  raw notes  "}});
    QCOMPARE(preview.status, 200);
    QCOMPARE(preview.object().value("output_text").toString(), QStringLiteral("- one\n- two\n- three"));
    // The permissions of the tool are passed along with the output: insert is true and export
    // false, as in definition().
    QCOMPARE(preview.object().value("allow_insert"), QJsonValue(true));
    QCOMPARE(preview.object().value("allow_export"), QJsonValue(false));
    // The fake model records the requests it receives; the last one belongs to the preview.
    const QJsonObject sent = m_llm.requests.last();
    QCOMPARE(sent.value("model").toString(), QStringLiteral("special-model"));
    QCOMPARE(sent.value("temperature").toDouble(), 0.7);
    QCOMPARE(sent.value("max_tokens").toInt(), 256);
    // The first message is built from the definition: the instruction comes first, and tone,
    // length and output type are worked in as well, with the output_type "text" spelled out as
    // "plain text".
    const QString system = sent.value("messages").toArray().at(0).toObject().value("content").toString();
    QVERIFY(system.startsWith(QStringLiteral("Turn the notes into three bullet points.")));
    QVERIFY(system.contains(QStringLiteral("upbeat")));
    QVERIFY(system.contains(QStringLiteral("short")));
    QVERIFY(system.contains(QStringLiteral("plain text")));
    // The user's text goes out as the second message with its outer blanks intact, unlike a tool's
    // name, which is trimmed.
    QCOMPARE(sent.value("messages").toArray().at(1).toObject().value("content").toString(),
             QStringLiteral("  raw notes  "));

    // The stored tool has an empty model, so the request falls back to the name set in
    // initTestCase.
    const QString id = create(definition(QStringLiteral("Stored runner")));
    const HttpResult run = m_http.post(url("/api/v1/personal-apps/" + id + "/execute"), {{"text", "more notes"}});
    QCOMPARE(run.status, 200);
    QCOMPARE(m_llm.requests.last().value("model").toString(), QStringLiteral("default-model"));

    m_http.post(url("/api/v1/personal-apps/" + id + "/disable"), {});
    const HttpResult disabled = m_http.post(url("/api/v1/personal-apps/" + id + "/execute"), {{"text", "more notes"}});
    // A disabled tool still exists for its owner, so running it is a conflict (409) and not a 404.
    QCOMPARE(disabled.status, 409);
    QCOMPARE(disabled.errorCode(), QStringLiteral("app_disabled"));

    // This process gets neither of the two variables from initTestCase. The definition is the one
    // that worked above, so the 503 is due to the missing model configuration and not to the
    // request.
    BackendProcess plain;
    QVERIFY(plain.start());
    const HttpResult unconfigured =
        m_http.post(plain.url("/api/v1/personal-apps/preview?user_id=local"), {{"tool", def}, {"text", "x"}});
    QCOMPARE(unconfigured.status, 503);
    QCOMPARE(unconfigured.errorCode(), QStringLiteral("llm_not_configured"));
}

// Each row is one request to be refused, with the expected status and a piece of the error
// message. In the path, {t} stands for the id of an existing tool, filled in by the test. A
// missing user gives 400, content that breaks a rule 422, and an unknown tool or action 404.
void BackendPersonalAppsTests::malformedRequestsStoreNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("messagePart");

    // The two required fields without the surrounding braces, so a row can close the object at
    // once or append one more field. With ,"temperature":5} behind it the body is valid except for
    // that value, which leaves a single reason for the refusal.
    const QByteArray ok = R"("name":"N","system_instruction":"I")";
    QTest::newRow("no user") << QByteArray("POST") << "/api/v1/personal-apps" << ("{" + ok + "}") << 400 << "user_id";
    QTest::newRow("no name") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                             << QByteArray(R"({"system_instruction":"I"})") << 422 << "\"name\" is required";
    // Blanks alone count as empty.
    QTest::newRow("blank instruction") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                       << QByteArray(R"({"name":"N","system_instruction":"  "})") << 422
                                       << "\"system_instruction\" must not be empty";
    // A value of the wrong type is refused and not converted; the row "flag as text" checks the
    // same for true and false.
    QTest::newRow("number name") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                 << QByteArray(R"({"name":3,"system_instruction":"I"})") << 422
                                 << "\"name\" must be text";
    QTest::newRow("unknown category") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                      << ("{" + ok + R"(,"category":"games"})") << 422 << "\"category\" must be one of";
    QTest::newRow("temperature too hot") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                         << ("{" + ok + R"(,"temperature":5})") << 422
                                         << "\"temperature\" must be between";
    QTest::newRow("fractional max_tokens") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                           << ("{" + ok + R"(,"max_tokens":1.5})") << 422 << "whole number";
    QTest::newRow("flag as text") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                  << ("{" + ok + R"(,"allow_copy":"yes"})") << 422 << "true or false";
    QTest::newRow("odd model name") << QByteArray("POST") << "/api/v1/personal-apps?user_id=local"
                                    << ("{" + ok + R"(,"model":"gpt 4; rm"})") << 422 << "\"model\"";
    QTest::newRow("update unknown") << QByteArray("PUT") << "/api/v1/personal-apps/nope?user_id=local"
                                    << ("{" + ok + "}") << 404 << "nope";
    // Aimed at an existing tool, so the 422 comes from the empty name, and the comparison of the
    // lists would reveal a partial update.
    QTest::newRow("update invalid") << QByteArray("PUT") << "/api/v1/personal-apps/{t}?user_id=local"
                                    << QByteArray(R"({"name":""})") << 422 << "\"name\" must not be empty";
    QTest::newRow("enable unknown") << QByteArray("POST") << "/api/v1/personal-apps/nope/enable?user_id=local"
                                    << QByteArray("{}") << 404 << "nope";
    // The tool exists but the action does not, so the message speaks of the endpoint and not of
    // the id.
    QTest::newRow("unknown action") << QByteArray("POST") << "/api/v1/personal-apps/{t}/explode?user_id=local"
                                    << QByteArray("{}") << 404 << "no endpoint";
    QTest::newRow("export unknown") << QByteArray("GET") << "/api/v1/personal-apps/nope/export?user_id=local"
                                    << QByteArray() << 404 << "nope";
    QTest::newRow("import other format") << QByteArray("POST") << "/api/v1/personal-apps/import?user_id=local"
                                         << ("{\"format\":\"zip\",\"tool\":{" + ok + "}}") << 422
                                         << "\"format\" must be";
    // Exports carry format_version 1; a file with version 9 is refused even though its tool is
    // valid.
    QTest::newRow("import newer version")
        << QByteArray("POST") << "/api/v1/personal-apps/import?user_id=local"
        << ("{\"format\":\"quillory-tool\",\"format_version\":9,\"tool\":{" + ok + "}}") << 422 << "newer";
    QTest::newRow("import tool list") << QByteArray("POST") << "/api/v1/personal-apps/import?user_id=local"
                                      << QByteArray(R"({"format":"quillory-tool","tool":[]})") << 422
                                      << "\"tool\" must be a JSON object";
    // Inside an import the message gives the path of the field, "tool.system_instruction", where a
    // direct creation names the bare field.
    QTest::newRow("import bad inner") << QByteArray("POST") << "/api/v1/personal-apps/import?user_id=local"
                                      << QByteArray(R"({"format":"quillory-tool","tool":{"name":"x"}})") << 422
                                      << "\"tool.system_instruction\" is required";
    // The tool exists and is enabled, so the empty text is the one thing to refuse.
    QTest::newRow("execute empty text") << QByteArray("POST") << "/api/v1/personal-apps/{t}/execute?user_id=local"
                                        << QByteArray(R"({"text":""})") << 422 << "\"text\" must not be empty";
    QTest::newRow("preview without tool") << QByteArray("POST") << "/api/v1/personal-apps/preview?user_id=local"
                                          << QByteArray(R"({"text":"x"})") << 422 << "\"tool\" is required";
}

void BackendPersonalAppsTests::malformedRequestsStoreNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, messagePart);
    // The function runs once per row; the static id lets the rows share one tool instead of
    // creating one each.
    static QString toolId;
    if (toolId.isEmpty())
        toolId = create(definition(QStringLiteral("Fixture")));
    // Changes the fetched copy of the path; rows without {t} pass through unaltered.
    path.replace(QStringLiteral("{t}"), toolId);

    // Taken after the shared tool was created, since that tool would otherwise look like a change
    // made by the request. The raw bytes are compared later, so an altered value shows up as well
    // as an added or removed tool.
    const QByteArray before = m_http.get(url(QStringLiteral("/api/v1/personal-apps"))).body;
    const qsizetype llmCalls = m_llm.requests.size();
    // The paths bring their own query, or leave out user_id on purpose, so the url() helper, which
    // would add one, is not used.
    const HttpResult result = m_http.send(method, m_backend.url(path), body, {{"Content-Type", "application/json"}});
    QCOMPARE(result.status, status);
    // A reply without error.message gives an empty string, which fails the next check because no
    // row expects an empty part.
    const QString message = result.object().value("error").toObject().value("message").toString();
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    QCOMPARE(m_http.get(url(QStringLiteral("/api/v1/personal-apps"))).body, before);
    // A refused execute or preview must not have reached the model either.
    QCOMPARE(m_llm.requests.size(), llmCalls);
}

void BackendPersonalAppsTests::toolsAndVersionsSurviveARestart()
{
    // Uses processes of its own, since the shared backend has to keep running for the other tests.
    BackendProcess first;
    QVERIFY(first.start());
    const QString id = m_http.post(first.url("/api/v1/personal-apps?user_id=local"), definition("Keep"))
                           .object()
                           .value("id")
                           .toString();
    m_http.put(first.url("/api/v1/personal-apps/" + id + "?user_id=local"), definition("Keep v2"));
    m_http.post(first.url("/api/v1/personal-apps/" + id + "/disable?user_id=local"), {});
    // The first process is stopped before the second one opens the same data folder, so what is
    // read below comes from storage and not from memory.
    first.stop();

    BackendProcess second(first.dataDir());
    QVERIFY(second.start());
    const QJsonObject tool = m_http.get(second.url("/api/v1/personal-apps/" + id + "?user_id=local")).object();
    QCOMPARE(tool.value("name").toString(), QStringLiteral("Keep v2"));
    QCOMPARE(tool.value("enabled"), QJsonValue(false));
    // Creation and one update make two versions; disabling the tool added none.
    QCOMPARE(m_http.get(second.url("/api/v1/personal-apps/" + id + "/versions?user_id=local"))
                 .object()
                 .value("versions")
                 .toArray()
                 .size(),
             2);
}

QTEST_GUILESS_MAIN(BackendPersonalAppsTests)
#include "backend_personal_apps_tests.moc"
