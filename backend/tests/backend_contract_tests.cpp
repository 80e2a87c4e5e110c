// Contract of the service's core endpoints, driven over HTTP against the real executable:
// health, status, echo, the tool catalogue, tool execution and the assistants, with a fake
// OpenAI-compatible server standing in for the language model.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QTcpServer>
#include <QtTest>

// Qt Test runs the private slots in the order declared here, and a slot named like another plus
// "_data" supplies that one's rows. The fake model and the two long-lived backends are shared by
// the tests, so a test that needs a certain model answer sets it first, and counts of requests are
// compared with a count taken just before. Tests that need other settings start a BackendProcess
// of their own.
class BackendContractTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void healthReportsApiAndDatabase();
    void statusAnnouncesModulesAndCatalogLab();
    void echoReturnsTheMessage();
    void listsBuiltInTools();
    void malformedRequestsGetErrorBodies_data();
    void malformedRequestsGetErrorBodies();
    void executeSendsChatCompletionAndMapsTheAnswer_data();
    void executeSendsChatCompletionAndMapsTheAnswer();
    void assistantRunSplitsMissingItems();
    void generatingEndpointsAnswer503WithoutModel_data();
    void generatingEndpointsAnswer503WithoutModel();
    void providerFailuresBecomeClearBackendErrors_data();
    void providerFailuresBecomeClearBackendErrors();
    void refusesNonLoopbackAddressUnlessAllowed();
    void settingsFileConfiguresTheService();
    void silentModelServerTimesOut();

private:
    // Declared before the backends and therefore destroyed after them, so the fake server outlives
    // the processes that call it.
    FakeLlmServer m_llm;
    BackendProcess m_backend; // configured with the fake model
    BackendProcess m_unconfigured; // no model at all
    HttpClient m_http;
    // Used in three ways: given to the backend, expected in the Authorization header at the model,
    // and searched for in logs and error messages, where it must not appear.
    static constexpr const char *kApiKey = "sk-test-secret-4242";
};

// Runs once before the other slots. The fake model must be listening before its address is passed
// on, and the variables must be set before start(), because a process receives its environment
// when it is launched.
void BackendContractTests::initTestCase()
{
    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QString::fromLatin1(kApiKey));
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("test-model"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
    QVERIFY2(m_unconfigured.start(), qPrintable(m_unconfigured.output()));
}

// Runs once after the last test, so the log searched here covers the whole run of m_backend,
// including the calls that failed on purpose. Stopping first lets the shutdown output be part of
// it.
void BackendContractTests::cleanupTestCase()
{
    m_backend.stop();
    m_unconfigured.stop();
    // The key must never reach the log.
    QVERIFY(!m_backend.output().contains(QString::fromLatin1(kApiKey)));
}

void BackendContractTests::healthReportsApiAndDatabase()
{
    const HttpResult health = m_http.get(m_backend.url(QStringLiteral("/health")));
    QCOMPARE(health.status, 200);
    // A prefix check, so that a charset after the media type is accepted.
    QVERIFY(health.headers.value("content-type").startsWith("application/json"));
    const QJsonObject body = health.object();
    QCOMPARE(body.value("status").toString(), QStringLiteral("ok"));
    QCOMPARE(body.value("service").toString(), QStringLiteral("quillory-backend"));
    QVERIFY(body.value("version").isString());
    QVERIFY(body.value("environment").isString());
    QCOMPARE(body.value("checks").toObject().value("api").toString(), QStringLiteral("ok"));
    QCOMPARE(body.value("checks").toObject().value("database").toString(), QStringLiteral("ok"));
}

void BackendContractTests::statusAnnouncesModulesAndCatalogLab()
{
    const QJsonObject status = m_http.get(m_backend.url(QStringLiteral("/api/v1/status"))).object();
    QCOMPARE(status.value("app").toString(), QStringLiteral("quillory-backend"));
    // Indexed by id so that the checks below do not depend on the order of the modules. A missing
    // module yields an empty object, whose "ready" reads as false and fails the comparison.
    QHash<QString, QJsonObject> modules;
    for (const QJsonValue &m : status.value("modules").toArray()) {
        QVERIFY(m.toObject().value("id").isString());
        QVERIFY(m.toObject().value("status").isString());
        QVERIFY(m.toObject().value("ready").isBool());
        modules.insert(m.toObject().value("id").toString(), m.toObject());
    }
    QCOMPARE(modules.value("database").value("ready").toBool(), true);
    QCOMPARE(modules.value("llm").value("ready").toBool(), true);
    // The document engines are built in; the PDF reader is the helper beside the service.
    const QJsonObject documents = modules.value("documents");
    QCOMPARE(documents.value("status").toString(), QStringLiteral("ready"));
    QCOMPARE(documents.value("ready").toBool(), true);
    QCOMPARE(documents.value("pdf_reader").toBool(), true);
    // One reader and one writer are sampled; further formats can be added to the lists without
    // touching this test.
    QVERIFY(documents.value("readers").toArray().contains(QStringLiteral("xlsx")));
    QVERIFY(documents.value("writers").toArray().contains(QStringLiteral("pptx")));
    const QJsonObject lab = status.value("dev_catalog_lab").toObject();
    // Compared as a QJsonValue on purpose: toBool() would also give false for a missing key, while
    // this comparison fails unless the key is there and holds a real boolean.
    QCOMPARE(lab.value("enabled"), QJsonValue(false));
    QCOMPARE(lab.value("code_required"), QJsonValue(false));

    // The second process was started without model settings, so the same endpoint must now name
    // the model as not configured.
    const QJsonObject other = m_http.get(m_unconfigured.url(QStringLiteral("/api/v1/status"))).object();
    for (const QJsonValue &m : other.value("modules").toArray())
        if (m.toObject().value("id") == QLatin1String("llm"))
            QCOMPARE(m.toObject().value("status").toString(), QStringLiteral("not_configured"));
}

// The message and the client name must come back unchanged, next to values the server makes
// itself. Those differ on each call, so only their form is checked: a time that parses as an ISO
// date and a request id that is not empty.
void BackendContractTests::echoReturnsTheMessage()
{
    const HttpResult echo = m_http.post(m_backend.url(QStringLiteral("/api/v1/echo")),
                                        {{"message", "Hello from Quillory"}, {"client", "quillory-desktop"}});
    QCOMPARE(echo.status, 200);
    const QJsonObject body = echo.object();
    QCOMPARE(body.value("message").toString(), QStringLiteral("Hello from Quillory"));
    QCOMPARE(body.value("echoed"), QJsonValue(true));
    QCOMPARE(body.value("client").toString(), QStringLiteral("quillory-desktop"));
    QVERIFY(QDateTime::fromString(body.value("server_time").toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(!body.value("request_id").toString().isEmpty());
}

// Looks tools up by id, so neither their order nor additional tools in the answer matter. Removing
// or renaming a listed id breaks the test.
void BackendContractTests::listsBuiltInTools()
{
    const QJsonArray apps = m_http.get(m_backend.url(QStringLiteral("/api/v1/apps"))).object().value("apps").toArray();
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &app : apps)
        byId.insert(app.toObject().value("id").toString(), app.toObject());
    for (const char *id : {"proofread", "polish", "rewrite", "shorten", "expand", "change_tone", "translate",
                           "humanise", "simplify", "structure", "summarize", "ask_ai", "email_draft", "meeting_notes",
                           "document_generate", "excel_formula", "task_list", "slide_outline"}) {
        // The id doubles as the failure message, which tells which tool of the loop is absent.
        QVERIFY2(byId.contains(QString::fromLatin1(id)), id);
        QCOMPARE(byId.value(QString::fromLatin1(id)).value("implemented"), QJsonValue(true));
        QVERIFY(byId.value(QString::fromLatin1(id)).value("name").isString());
    }
    QVERIFY(!byId.contains(QStringLiteral("secure_text"))); // runs on the desktop only
    // The default checked here is also what the "change_tone default tone" row of the execute test
    // relies on when it sends no tone.
    const QJsonArray toneOptions = byId.value("change_tone").value("options").toArray();
    QCOMPARE(toneOptions.size(), 1);
    QCOMPARE(toneOptions.first().toObject().value("key").toString(), QStringLiteral("tone"));
    QCOMPARE(toneOptions.first().toObject().value("default").toString(), QStringLiteral("professional"));
}

// Each row is one bad request with the status, error code and message fragment it must produce.
// The column names and types must match the QFETCH calls in the test. A bare literal is streamed
// as QString, which is why the method and body are wrapped in QByteArray.
void BackendContractTests::malformedRequestsGetErrorBodies_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("messagePart");

    // Status 400 is for a body that is not a JSON object at all, 422 for an object with a wrong or
    // missing field. This one is cut off after the colon, so it does not parse.
    QTest::newRow("echo: not JSON") << QByteArray("POST") << "/api/v1/echo" << QByteArray("{\"message\":") << 400
                                    << "invalid_json"
                                    << "not valid JSON";
    // Valid JSON but a list at the top: the code is the same as for broken JSON, and only the
    // message tells the two apart.
    QTest::newRow("echo: JSON list") << QByteArray("POST") << "/api/v1/echo" << QByteArray("[1,2]") << 400
                                     << "invalid_json"
                                     << "JSON object";
    // An empty body is answered as a missing object rather than as a syntax error.
    QTest::newRow("echo: empty body") << QByteArray("POST") << "/api/v1/echo" << QByteArray() << 400 << "invalid_json"
                                      << "JSON object";
    QTest::newRow("echo: number message")
        << QByteArray("POST") << "/api/v1/echo" << QByteArray("{\"message\":5}") << 422 << "invalid_field"
        << "\"message\" must be text";
    QTest::newRow("echo: no message") << QByteArray("POST") << "/api/v1/echo" << QByteArray("{}") << 422
                                      << "invalid_field"
                                      << "\"message\" is required";
    QTest::newRow("unknown path") << QByteArray("GET") << "/api/v1/nothing-here" << QByteArray() << 404 << "not_found"
                                  << "/api/v1/nothing-here";
    QTest::newRow("wrong method") << QByteArray("DELETE") << "/api/v1/status" << QByteArray() << 405
                                  << "method_not_allowed"
                                  << "DELETE";
    // The text alone is 3 * 1024 * 1024 = 3145728 bytes and the JSON around it adds 14, so the
    // body has to exceed the limit of the service for this row to hold.
    QTest::newRow("oversize body") << QByteArray("POST") << "/api/v1/echo"
                                   << ("{\"message\":\"" + QByteArray(3 * 1024 * 1024, 'a') + "\"}") << 413
                                   << "payload_too_large"
                                   << "larger than";
    QTest::newRow("execute: unknown tool") << QByteArray("POST") << "/api/v1/apps/no_such_tool/execute"
                                           << QByteArray("{\"inputs\":{\"text\":\"x\"}}") << 404 << "unknown_app"
                                           << "no_such_tool";
    // A tool that exists for internal use gets the same status and code as an unknown id, so a
    // client sees no difference between them.
    QTest::newRow("execute: internal tool") << QByteArray("POST") << "/api/v1/apps/meeting_live_notes/execute"
                                            << QByteArray("{\"inputs\":{\"text\":\"x\"}}") << 404 << "unknown_app"
                                            << "meeting_live_notes";
    QTest::newRow("execute: no inputs") << QByteArray("POST") << "/api/v1/apps/proofread/execute"
                                        << QByteArray("{\"user_id\":\"local\"}") << 422 << "invalid_field"
                                        << "\"inputs\" is required";
    QTest::newRow("execute: number input") << QByteArray("POST") << "/api/v1/apps/proofread/execute"
                                           << QByteArray("{\"inputs\":{\"text\":12}}") << 422 << "invalid_field"
                                           << "\"inputs.text\" must be text";
    // Two spaces count as empty, so the check must look past white space and not just at the
    // length.
    QTest::newRow("execute: blank text") << QByteArray("POST") << "/api/v1/apps/polish/execute"
                                         << QByteArray("{\"inputs\":{\"text\":\"  \"}}") << 422 << "invalid_field"
                                         << "\"inputs.text\" must not be empty";
    QTest::newRow("execute: unknown tone")
        << QByteArray("POST") << "/api/v1/apps/change_tone/execute"
        << QByteArray("{\"inputs\":{\"text\":\"hi\",\"tone\":\"sarcastic\"}}") << 422 << "invalid_field"
        << "\"tone\" must be one of";
    // The tool accepts a question or a text, and this request has neither. The row "ask with
    // question only" in the execute test shows that a question by itself is enough.
    QTest::newRow("execute: ask without question or text") << QByteArray("POST") << "/api/v1/apps/ask_ai/execute"
                                                           << QByteArray("{\"inputs\":{}}") << 422 << "invalid_field"
                                                           << "inputs.question";
    // The other fields are valid here and in the next row, so the refusal can only come from the
    // one value under test. Keep that when adding rows, or the expected message may depend on the
    // order of the checks.
    QTest::newRow("assistant: unknown tool")
        << QByteArray("POST") << "/api/v1/assistants/run"
        << QByteArray("{\"tool\":\"email_spam\",\"text\":\"x\",\"style\":\"formal\",\"notes\":\"\"}") << 422
        << "invalid_field"
        << "\"tool\" must be one of";
    QTest::newRow("assistant: unknown style")
        << QByteArray("POST") << "/api/v1/assistants/run"
        << QByteArray("{\"tool\":\"email_tone\",\"text\":\"x\",\"style\":\"rude\",\"notes\":\"\"}") << 422
        << "invalid_field"
        << "\"style\" must be one of";
    QTest::newRow("assistant: empty text")
        << QByteArray("POST") << "/api/v1/assistants/run"
        << QByteArray("{\"tool\":\"meeting_notes\",\"text\":\"\",\"style\":\"formal\",\"notes\":\"\"}") << 422
        << "invalid_field"
        << "\"text\" must not be empty";
    // The format is a valid one, which leaves the empty content as the reason for the refusal.
    QTest::newRow("assistant export: nothing to export")
        << QByteArray("POST") << "/api/v1/assistants/export"
        << QByteArray("{\"tool\":\"meeting_notes\",\"text\":\"t\",\"format\":\"docx\",\"content\":\"\"}") << 422
        << "invalid_field"
        << "\"content\"";
    // The reverse of the row above: there is content to export, and only the format is
    // unacceptable.
    QTest::newRow("assistant export: bad format")
        << QByteArray("POST") << "/api/v1/assistants/export"
        << QByteArray("{\"tool\":\"meeting_notes\",\"text\":\"t\",\"format\":\"exe\",\"content\":\"minutes\"}") << 422
        << "invalid_field"
        << "\"format\" must be one of";
}

// Sends the row's bytes as they are, since a broken body could not be expressed as the JSON object
// that post() takes, and then checks the common error form: an "error" object with "code" and
// "message".
void BackendContractTests::malformedRequestsGetErrorBodies()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, messagePart);

    // The fake model is shared with the other tests, so its requests are counted from here and not
    // from zero.
    const qsizetype callsBefore = m_llm.requests.size();
    const HttpResult result = m_http.send(method, m_backend.url(path), body, {{"Content-Type", "application/json"}});
    QCOMPARE(result.status, status);
    const QJsonObject error = result.object().value("error").toObject();
    QCOMPARE(error.value("code").toString(), code);
    // Only a fragment is compared, which leaves the wording around it free to change. The full
    // message is printed on failure.
    QVERIFY2(error.value("message").toString().contains(messagePart), qPrintable(error.value("message").toString()));
    QCOMPARE(m_llm.requests.size(), callsBefore); // nothing reached the model
}

// Each row gives a tool and its inputs, then fragments that must turn up in the system message and
// in the user message sent to the model. Instructions and options belong to the first, the user's
// own text to the second.
void BackendContractTests::executeSendsChatCompletionAndMapsTheAnswer_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QJsonObject>("inputs");
    QTest::addColumn<QStringList>("systemParts");
    QTest::addColumn<QStringList>("userParts");

    // The misspelling is intended: the user's text must reach the model uncorrected.
    QTest::newRow("proofread") << "proofread" << QJsonObject{{"text", "Ths is wrong."}} << QStringList{"grammar"}
                               << QStringList{"Ths is wrong."};
    // No tone is given, so the instruction must be built with the default, "professional".
    QTest::newRow("change_tone default tone") << "change_tone" << QJsonObject{{"text", "Send it now."}}
                                              << QStringList{"professional tone"} << QStringList{"Send it now."};
    // Both languages must be worked into the instruction in the right order: "from French into
    // German", with "Bonjour" left to the user message.
    QTest::newRow("translate with options")
        << "translate" << QJsonObject{{"text", "Bonjour"}, {"source_language", "French"}, {"target_language", "German"}}
        << QStringList{"from French into German"} << QStringList{"Bonjour"};
    QTest::newRow("ask with question only") << "ask_ai" << QJsonObject{{"question", "What is a memo?"}}
                                            << QStringList{"Quillory"} << QStringList{"What is a memo?"};
    // A placeholder typed by the user is text, not a template.
    QTest::newRow("user text with braces") << "structure" << QJsonObject{{"text", "keep {{structure}} literal"}}
                                           << QStringList{"paragraphs"} << QStringList{"keep {{structure}} literal"};
}

// Follows one call in both directions: first the answer the client receives, then the request the
// fake model recorded for it.
void BackendContractTests::executeSendsChatCompletionAndMapsTheAnswer()
{
    QFETCH(QString, tool);
    QFETCH(QJsonObject, inputs);
    QFETCH(QStringList, systemParts);
    QFETCH(QStringList, userParts);

    // Two spaces on either side of the answer, while the client must receive "The improved text."
    // without them.
    m_llm.answerText(QStringLiteral("  The improved text.  "));
    const qsizetype before = m_llm.requests.size();
    const HttpResult result = m_http.post(m_backend.url(QStringLiteral("/api/v1/apps/%1/execute").arg(tool)),
                                          {{"inputs", inputs}, {"user_id", "local"}});
    QCOMPARE(result.status, 200);
    const QJsonObject body = result.object();
    QCOMPARE(body.value("text").toString(), QStringLiteral("The improved text."));
    QCOMPARE(body.value("app_id").toString(), tool);
    // This name differs from the configured "test-model", which is checked further down in the
    // outgoing request. The two must not be mixed up when the fixtures change.
    QCOMPARE(body.value("model").toString(), QStringLiteral("fake-model"));
    QCOMPARE(body.value("provider").toString(), QStringLiteral("openai_compatible"));
    QVERIFY(body.value("allowed_actions").isArray());

    // Exactly one more request: a retry or an additional call to the model would fail here.
    QCOMPARE(m_llm.requests.size(), before + 1);
    const QJsonObject sent = m_llm.requests.last();
    QCOMPARE(sent.value("model").toString(), QStringLiteral("test-model"));
    QCOMPARE(m_llm.authorizations.last(), QByteArray("Bearer ") + kApiKey);
    // The two messages are read by position, so the system message has to come first and the
    // user's text second.
    const QJsonArray messages = sent.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value("role").toString(), QStringLiteral("system"));
    QCOMPARE(messages.at(1).toObject().value("role").toString(), QStringLiteral("user"));
    for (const QString &part : systemParts)
        QVERIFY2(messages.at(0).toObject().value("content").toString().contains(part), qPrintable(part));
    for (const QString &part : userParts)
        QVERIFY2(messages.at(1).toObject().value("content").toString().contains(part), qPrintable(part));
    // isDouble() fails for a missing temperature, and a missing max_tokens reads as 0, so both
    // settings must really be sent.
    QVERIFY(sent.value("temperature").isDouble());
    QVERIFY(sent.value("max_tokens").toInt() > 0);
}

void BackendContractTests::assistantRunSplitsMissingItems()
{
    // The closing "Missing:" line is taken out of the preview and split at the semicolon. The
    // preview keeps the two lines before it, and the list becomes "due date" and "owner of the
    // report", without the space after the semicolon.
    m_llm.answerText(QStringLiteral("Dear team,\nthe budget is approved.\nMissing: due date; owner of the report"));
    const HttpResult result = m_http.post(m_backend.url(QStringLiteral("/api/v1/assistants/run")),
                                          {{"tool", "email_reply"},
                                           {"text", "Can you approve the budget?"},
                                           {"style", "formal"},
                                           {"notes", "Agree to it."}});
    QCOMPARE(result.status, 200);
    const QJsonObject body = result.object();
    QCOMPARE(body.value("preview_text").toString(), QStringLiteral("Dear team,\nthe budget is approved."));
    QCOMPARE(body.value("missing").toArray(), (QJsonArray{"due date", "owner of the report"}));
    QCOMPARE(body.value("tool").toString(), QStringLiteral("email_reply"));
    // The comparison with a QJsonValue requires the keys to be present, so a client can rely on
    // being told that no mail was sent and no calendar changed.
    QCOMPARE(body.value("sends_email"), QJsonValue(false));
    QCOMPARE(body.value("changes_calendar"), QJsonValue(false));
    QCOMPARE(body.value("used_llm"), QJsonValue(true));
    // The mail being answered and the user's notes must both be in the one user message, or the
    // model would reply without knowing what to agree to.
    const QString user = m_llm.requests.last().value("messages").toArray().at(1).toObject().value("content").toString();
    QVERIFY(user.contains(QStringLiteral("Can you approve the budget?")));
    QVERIFY(user.contains(QStringLiteral("Agree to it.")));
}

// One valid request for each of the two endpoints that generate text, so that the missing model is
// the sole reason for the refusal.
void BackendContractTests::generatingEndpointsAnswer503WithoutModel_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    // Proofread is the exception: it corrects spelling offline (backend_local_model_tests).
    QTest::newRow("execute") << "/api/v1/apps/polish/execute"
                             << QJsonObject{{"inputs", QJsonObject{{"text", "hello"}}}, {"user_id", "local"}};
    QTest::newRow("assistant") << "/api/v1/assistants/run"
                               << QJsonObject{
                                      {"tool", "meeting_notes"}, {"text", "notes"}, {"style", "formal"}, {"notes", ""}};
}

// Goes to the process started without model settings. The answer is 503, not 502: the service
// itself is not set up, and no provider has failed.
void BackendContractTests::generatingEndpointsAnswer503WithoutModel()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    const HttpResult result = m_http.post(m_unconfigured.url(path), body);
    QCOMPARE(result.status, 503);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_not_configured"));
    const QString message = result.object().value("error").toObject().value("message").toString();
    // The message has to name the three settings and the file they can go in, so that whoever
    // reads it knows what to fill in.
    for (const char *key : {"QUILLORY_LLM_BASE_URL", "QUILLORY_LLM_MODEL", "QUILLORY_LLM_API_KEY", "backend/.env"})
        QVERIFY2(message.contains(QString::fromLatin1(key)), key);
}

// The first two columns are what the fake provider answers, the other three what the client must
// get. The client's status is 502 in each row, whatever the provider's was.
void BackendContractTests::providerFailuresBecomeClearBackendErrors_data()
{
    QTest::addColumn<int>("providerStatus");
    QTest::addColumn<QByteArray>("providerBody");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("messagePart");
    // The provider's status and its own text are both carried into the message, giving "HTTP 500:
    // model overloaded".
    QTest::newRow("server error with message")
        << 500 << QByteArray(R"({"error":{"message":"model overloaded","type":"server_error"}})") << 502 << "llm_error"
        << "HTTP 500: model overloaded";
    // The provider's 401 must not be passed on as such, because a client would take it for a
    // refusal of its own request.
    QTest::newRow("rejected key") << 401 << QByteArray(R"({"error":{"message":"Incorrect API key"}})") << 502
                                  << "llm_error"
                                  << "HTTP 401";
    // A success status does not make an answer: an empty list of choices and, in the next row, a
    // page that is not JSON both count as a response without text.
    QTest::newRow("no choices") << 200 << QByteArray(R"({"choices":[]})") << 502 << "llm_empty_response"
                                << "no text";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << 502 << "llm_empty_response"
                              << "no text";
}

void BackendContractTests::providerFailuresBecomeClearBackendErrors()
{
    QFETCH(int, providerStatus);
    QFETCH(QByteArray, providerBody);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, messagePart);
    m_llm.answerRaw(providerStatus, providerBody);
    const HttpResult result = m_http.post(m_backend.url(QStringLiteral("/api/v1/apps/polish/execute")),
                                          {{"inputs", QJsonObject{{"text", "hello"}}}, {"user_id", "local"}});
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    const QString message = result.object().value("error").toObject().value("message").toString();
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    // The key went out with this request, so the error text must be shown not to repeat it, also
    // when the provider rejected it.
    QVERIFY(!message.contains(QString::fromLatin1(kApiKey)));
    // Puts an ordinary answer back, so that the failure does not stay in place for later calls. A
    // failed check returns before this line, but the next row or test that calls the fake model
    // sets its own answer.
    m_llm.answerText(QStringLiteral("ok"));
}

void BackendContractTests::refusesNonLoopbackAddressUnlessAllowed()
{
    BackendProcess exposed;
    // start() has to fail here: an address that listens on all interfaces needs explicit consent,
    // and the output must name the option that gives it.
    QVERIFY(!exposed.start({QStringLiteral("--address"), QStringLiteral("0.0.0.0")}));
    QVERIFY2(exposed.output().contains(QStringLiteral("--allow-remote")), qPrintable(exposed.output()));

    // A model server that is down is reported as unreachable, not as a crash.
    QTcpServer closed;
    // Listening for a moment reserves a free port and reveals its number. After close() nothing
    // answers there, which gives an address that refuses connections without guessing a port.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
    closed.close();
    BackendProcess orphan;
    // No key is set for this process. The expected code is "llm_unavailable" and not
    // "llm_not_configured", so an address and a model name must be enough to count as configured.
    orphan.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), deadUrl);
    orphan.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    QVERIFY2(orphan.start(), qPrintable(orphan.output()));
    const HttpResult result = m_http.post(orphan.url(QStringLiteral("/api/v1/apps/polish/execute")),
                                          {{"inputs", QJsonObject{{"text", "hello"}}}});
    QCOMPARE(result.status, 502);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_unavailable"));
    // The address that was tried must be in the message, so that a wrong setting can be
    // recognised.
    QVERIFY(result.object().value("error").toObject().value("message").toString().contains(deadUrl));
}

void BackendContractTests::settingsFileConfiguresTheService()
{
    // Declared before the process that reads from it, so the directory is removed only after that
    // process object is gone.
    QTemporaryDir dir;
    QFile env(dir.filePath(QStringLiteral("backend.env")));
    QVERIFY(env.open(QIODevice::WriteOnly));
    // The file packs several cases into a few lines: a comment, an address with a trailing slash,
    // a value in double quotes and one in single quotes. The request further down succeeds only if
    // the slash causes no wrong path.
    env.write(QStringLiteral("# local model\nQUILLORY_LLM_BASE_URL=%1/\nQUILLORY_LLM_MODEL=\"file-model\"\n"
                             "QUILLORY_LLM_API_KEY='sk-from-file-77'\nDEV_CATALOG_LAB=true\n")
                  .arg(m_llm.baseUrl())
                  .toUtf8());
    // Closing writes out the buffered text. The process is started afterwards and would otherwise
    // find an incomplete file.
    env.close();
    BackendProcess configured;
    // The environment wins over the file.
    configured.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("env-model"));
    QVERIFY2(configured.start({QStringLiteral("--env-file"), env.fileName()}), qPrintable(configured.output()));
    const QJsonObject lab =
        m_http.get(configured.url(QStringLiteral("/api/v1/status"))).object().value("dev_catalog_lab").toObject();
    // The lab is off in the status test, so the value true here must come from the settings file.
    QCOMPARE(lab.value("enabled"), QJsonValue(true));
    QCOMPARE(lab.value("code_required"), QJsonValue(false));

    m_llm.answerText(QStringLiteral("ok"));
    QCOMPARE(m_http
                 .post(configured.url(QStringLiteral("/api/v1/apps/polish/execute")),
                       {{"inputs", QJsonObject{{"text", "x"}}}})
                 .status,
             200);
    // The file says "file-model" and the environment "env-model"; the request to the model must
    // carry the latter.
    QCOMPARE(m_llm.requests.last().value("model").toString(), QStringLiteral("env-model"));
    // The key is set only in the file, and it must arrive without its single quotes.
    QCOMPARE(m_llm.authorizations.last(), QByteArray("Bearer sk-from-file-77"));
    // Stopped before the log is searched, so that the output written on the way down is included.
    configured.stop();
    QVERIFY(!configured.output().contains(QStringLiteral("sk-from-file-77")));
}

void BackendContractTests::silentModelServerTimesOut()
{
    // Accepts the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Keeps the accepted sockets at hand and unanswered. They belong to the server object, which
    // deletes them at the end of the test.
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held.append(silent.nextPendingConnection()); });
    BackendProcess waiting;
    waiting.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort()));
    waiting.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    // One second keeps the test short, and the same number is expected in the message below.
    waiting.setEnv(QStringLiteral("QUILLORY_LLM_TIMEOUT_SECONDS"), QStringLiteral("1"));
    QVERIFY(waiting.start());
    const HttpResult result = m_http.post(waiting.url(QStringLiteral("/api/v1/apps/shorten/execute")),
                                          {{"inputs", QJsonObject{{"text", "long text"}}}});
    // A server that accepts and stays silent is told apart from one that cannot be reached: 504
    // "llm_timeout" here, 502 "llm_unavailable" for the closed port above.
    QCOMPARE(result.status, 504);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_timeout"));
    QVERIFY(
        result.object().value("error").toObject().value("message").toString().contains(QStringLiteral("limit: 1 s")));
    // Proves that the backend did connect, so the timeout was spent waiting for an answer.
    QVERIFY(!held.isEmpty());
    // The service must go on serving other requests after giving up on the model.
    QCOMPARE(m_http.get(waiting.url(QStringLiteral("/health"))).status, 200);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The include after
// it is needed because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(BackendContractTests)
#include "backend_contract_tests.moc"
