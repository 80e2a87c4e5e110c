// A backend with no model set: it looks for an OpenAI-compatible server on its probe ports
// (QUILLORY_LLM_PROBE_PORTS; a fake server on a free loopback port stands in for Ollama),
// says in its status which server and model it uses or how to set one, and without any
// model Proofread corrects spelling offline while the other tools answer 503.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // Listening on port 0 makes the system pick a free port. The number is read while the server
    // still listens; its destructor then closes the port, leaving it free for a test to use later.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Gives the entry of the status answer's module list with this id, or an empty object when there
// is none, so that a missing module fails the caller's comparison.
QJsonObject moduleOf(const QJsonObject &status, const QString &id)
{
    for (const QJsonValue &module : status.value("modules").toArray()) {
        if (module.toObject().value("id").toString() == id)
            return module.toObject();
    }
    return {};
}

// Runs one writing tool over HTTP as the local user. The HTTP code is written through status,
// which must point to an int, and the JSON answer is returned for errors as well.
QJsonObject execute(HttpClient &http, const BackendProcess &backend, const QString &tool, const QString &text,
                    int *status)
{
    const HttpResult result = http.post(backend.url(QStringLiteral("/api/v1/apps/%1/execute").arg(tool)),
                                        {{"inputs", QJsonObject{{"text", text}}}, {"user_id", "local"}});
    *status = result.status;
    return result.object();
}

} // namespace

// Each test, and each data row, starts a backend process of its own, so a model found in one
// cannot carry over into the next. The probe ports have to be set before start(), because the
// child gets its environment then.
class BackendLocalModelTests : public QObject {
    Q_OBJECT

private slots:
    void findsAServerOnAProbePortAndUsesItsFirstModel();
    void reportsNoneAndHowToSetOne_data();
    void reportsNoneAndHowToSetOne();
    void aServerStartedLaterIsFoundOnTheStatusRequest();
    void officeToolsFindAServerStartedLater();
    void theSettingsModelIsUsedWithoutLooking();
    void proofreadCorrectsSpellingOfflineWithoutAnyModel();

private:
    HttpClient m_http;
};

void BackendLocalModelTests::findsAServerOnAProbePortAndUsesItsFirstModel()
{
    FakeLlmServer local;
    // Two models are listed to show which one is taken: the first in the server's order.
    local.listModels({QStringLiteral("llama-3.2-3b"), QStringLiteral("qwen-0.5b")});
    QVERIFY(local.listen());
    BackendProcess backend;
    // The first port has nothing; the second is the server.
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"),
                   QStringLiteral("%1, %2").arg(closedPort()).arg(local.port()));
    // A failed start prints the backend's own output as the reason.
    QVERIFY2(backend.start(), qPrintable(backend.output()));

    const QJsonObject llm = moduleOf(m_http.get(backend.url(QStringLiteral("/api/v1/status"))).object(), "llm");
    QCOMPARE(llm.value("ready"), QJsonValue(true));
    QCOMPARE(llm.value("status").toString(), QStringLiteral("discovered"));
    QCOMPARE(llm.value("source").toString(), QStringLiteral("local_server"));
    QCOMPARE(llm.value("model").toString(), QStringLiteral("llama-3.2-3b"));
    QCOMPARE(llm.value("base_url").toString(), local.baseUrl());
    QCOMPARE(llm.value("server").toString(), QStringLiteral("OpenAI-compatible server"));
    const QString message = llm.value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("llama-3.2-3b")) && message.contains(local.baseUrl()),
             qPrintable(message));
    const QJsonObject health = m_http.get(backend.url(QStringLiteral("/health"))).object();
    QCOMPARE(health.value("checks").toObject().value("llm").toString(), QStringLiteral("configured"));

    // The tools run on it, with its model and without a key.
    local.answerText(QStringLiteral("Polished by the local model."));
    int status = 0;
    const QJsonObject answer =
        execute(m_http, backend, QStringLiteral("polish"), QStringLiteral("make it nice"), &status);
    QCOMPARE(status, 200);
    QCOMPARE(answer.value("text").toString(), QStringLiteral("Polished by the local model."));
    // Listing models is counted apart, in modelListRequests, so the one request here is the polish
    // call itself.
    QCOMPARE(local.requests.size(), 1);
    QCOMPARE(local.requests.last().value("model").toString(), QStringLiteral("llama-3.2-3b"));
    // BackendProcess removes QUILLORY_LLM_API_KEY from the child's environment, so there is no key
    // to send.
    QVERIFY(local.authorizations.last().isEmpty());
}

void BackendLocalModelTests::reportsNoneAndHowToSetOne_data()
{
    QTest::addColumn<int>("modelsStatus");
    QTest::addColumn<QByteArray>("modelsBody");
    QTest::addColumn<bool>("serverRuns");
    // In this row no server listens, so its status and body are not sent to anyone.
    QTest::newRow("nothing listens") << 200 << QByteArray() << false;
    QTest::newRow("no models") << 200 << QByteArray(R"({"object":"list","data":[]})") << true;
    QTest::newRow("not a model server") << 404 << QByteArray(R"({"detail":"Not Found"})") << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>router login</html>") << true;
}

void BackendLocalModelTests::reportsNoneAndHowToSetOne()
{
    QFETCH(int, modelsStatus);
    QFETCH(QByteArray, modelsBody);
    QFETCH(bool, serverRuns);
    FakeLlmServer local;
    local.answerModelsRaw(modelsStatus, modelsBody);
    // A port with nothing behind it is the default; rows with a running server replace it with
    // that server's port.
    quint16 port = closedPort();
    if (serverRuns) {
        QVERIFY(local.listen());
        port = local.port();
    }
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QString::number(port));
    QVERIFY2(backend.start(), qPrintable(backend.output()));

    const QJsonObject llm = moduleOf(m_http.get(backend.url(QStringLiteral("/api/v1/status"))).object(), "llm");
    QCOMPARE(llm.value("ready"), QJsonValue(false));
    QCOMPARE(llm.value("status").toString(), QStringLiteral("not_configured"));
    QCOMPARE(llm.value("source").toString(), QStringLiteral("none"));
    const QString message = llm.value("message").toString();
    // The message has to help someone set up a model: it names the port that was tried and both
    // settings to fill in.
    for (const QString &part : {QStringLiteral("none found"), QString::number(port), QStringLiteral("Ollama"),
                                QStringLiteral("QUILLORY_LLM_BASE_URL"), QStringLiteral("QUILLORY_LLM_MODEL")})
        QVERIFY2(message.contains(part), qPrintable(message));
    // Shows that the backend did ask the server and turned its answer down, rather than missing
    // it.
    if (serverRuns)
        QVERIFY(local.modelListRequests >= 1);

    int status = 0;
    const QJsonObject answer = execute(m_http, backend, QStringLiteral("polish"), QStringLiteral("hello"), &status);
    QCOMPARE(status, 503);
    QCOMPARE(answer.value("error").toObject().value("code").toString(), QStringLiteral("llm_not_configured"));
    // A server that offers no usable model must not be sent the user's text.
    QVERIFY(local.requests.isEmpty());
}

void BackendLocalModelTests::aServerStartedLaterIsFoundOnTheStatusRequest()
{
    // The number is fixed before the backend starts, so that the fake server can later appear on a
    // port the backend already probes.
    const quint16 port = closedPort();
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QString::number(port));
    QVERIFY2(backend.start(), qPrintable(backend.output()));
    const QUrl statusUrl = backend.url(QStringLiteral("/api/v1/status"));
    QCOMPARE(moduleOf(m_http.get(statusUrl).object(), "llm").value("ready"), QJsonValue(false));

    FakeLlmServer local;
    local.listModels({QStringLiteral("started-later")});
    QVERIFY(local.listen(port));
    // No wait comes before this second request, so the status route has to look afresh instead of
    // repeating its earlier finding.
    const QJsonObject llm = moduleOf(m_http.get(statusUrl).object(), "llm");
    QCOMPARE(llm.value("ready"), QJsonValue(true));
    QCOMPARE(llm.value("model").toString(), QStringLiteral("started-later"));
}

// The office tools look for a model before answering that none is set up, as the writing
// tools do: a server started after the backend answers them without a status request or a
// writing tool run first.
void BackendLocalModelTests::officeToolsFindAServerStartedLater()
{
    const quint16 port = closedPort();
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QString::number(port));
    QVERIFY2(backend.start(), qPrintable(backend.output()));
    // One call per office tool, each with the body that its route takes; the first also serves as
    // the check before any server runs.
    const QList<QPair<QString, QJsonObject>> calls{
        {"/api/v1/tasks/extract", {{"text", "Ana calls Ben on Friday."}}},
        {"/api/v1/documents/draft", {{"document_type", "memo"}, {"instruction", "A short memo"}}},
        {"/api/v1/presentations/draft", {{"text", "Quarter results"}}}};
    // This call makes the backend look and find nothing, and that result is what the wait below
    // has to outlast.
    const HttpResult before = m_http.post(backend.url(calls.first().first), calls.first().second);
    QCOMPARE(before.status, 503);
    QCOMPARE(before.errorCode(), QStringLiteral("llm_not_configured"));

    FakeLlmServer local;
    local.listModels({QStringLiteral("started-later")});
    // All three tools get this same answer, so it has both a heading and a task line.
    local.answerText(QStringLiteral("# Title\n- [ ] Call Ben (Ana, Friday)"));
    QVERIFY(local.listen(port));
    // 5200 ms leaves a margin of 200 ms over the hold.
    QTest::qWait(5200); // the last look holds for five seconds
    for (const auto &[path, body] : calls) {
        const HttpResult after = m_http.post(backend.url(path), body);
        QVERIFY2(after.status == 200, qPrintable(path + ": " + QString::number(after.status) + " " + after.body));
    }
}

// Two servers run, one named in the settings and one on the probe port. The second could be found,
// so the zero count at the end shows that it was not even asked.
void BackendLocalModelTests::theSettingsModelIsUsedWithoutLooking()
{
    FakeLlmServer configured;
    FakeLlmServer local;
    QVERIFY(configured.listen());
    QVERIFY(local.listen());
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), configured.baseUrl());
    backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("set-model"));
    // Replaces the "none" that BackendProcess sets by default; with that value the check at the
    // end would prove nothing.
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QString::number(local.port()));
    QVERIFY2(backend.start(), qPrintable(backend.output()));

    const QJsonObject llm = moduleOf(m_http.get(backend.url(QStringLiteral("/api/v1/status"))).object(), "llm");
    QCOMPARE(llm.value("status").toString(), QStringLiteral("configured"));
    QCOMPARE(llm.value("source").toString(), QStringLiteral("settings"));
    QCOMPARE(llm.value("model").toString(), QStringLiteral("set-model"));
    QCOMPARE(llm.value("base_url").toString(), configured.baseUrl());
    QCOMPARE(local.modelListRequests, 0);
}

void BackendLocalModelTests::proofreadCorrectsSpellingOfflineWithoutAnyModel()
{
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QString::number(closedPort()));
    QVERIFY2(backend.start(), qPrintable(backend.output()));
    const QJsonObject spelling =
        moduleOf(m_http.get(backend.url(QStringLiteral("/api/v1/status"))).object(), "offline_spelling");
    // Whether a dictionary exists depends on the machine, so its absence skips the test instead of
    // failing it.
    if (!spelling.value("ready").toBool())
        QSKIP("no Hunspell dictionary is installed (scripts/install-deps.sh)");

    int status = 0;
    // Three words are wrong: "Teh", "recieve" and "alot", the last becoming two words yet counted
    // as one change. The unknown name and the misspelt web address must come back untouched, even
    // the "teh" at its end.
    const QJsonObject answer =
        execute(m_http, backend, QStringLiteral("proofread"),
                QStringLiteral("Teh team will recieve alot of mail from Zorbik at https://exmaple.com/teh."), &status);
    QCOMPARE(status, 200);
    QCOMPARE(answer.value("app_id").toString(), QStringLiteral("proofread"));
    QCOMPARE(answer.value("text").toString(),
             QStringLiteral("The team will receive a lot of mail from Zorbik at https://exmaple.com/teh."));
    QCOMPARE(answer.value("output_type").toString(), QStringLiteral("text"));
    QCOMPARE(answer.value("provider").toString(), QStringLiteral("offline_spelling"));
    QCOMPARE(answer.value("allowed_actions").toArray(), (QJsonArray{"copy", "replace"}));
    const QString note = answer.value("note").toString();
    // The note must tell the user that this was a spelling check alone, how much it changed, and
    // which setting brings a model.
    for (const QString &part : {QStringLiteral("offline"), QStringLiteral("spelling only"),
                                QStringLiteral("3 words changed"), QStringLiteral("QUILLORY_LLM_BASE_URL")})
        QVERIFY2(note.contains(part), qPrintable(note));

    // The other tools need a model.
    execute(m_http, backend, QStringLiteral("shorten"), QStringLiteral("Teh text."), &status);
    // The text has a typing error that the dictionary could mend, but offline correction stands in
    // for Proofread and not for Shorten.
    QCOMPARE(status, 503);
}

QTEST_GUILESS_MAIN(BackendLocalModelTests)
#include "backend_local_model_tests.moc"
