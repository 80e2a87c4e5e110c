// The catalog lab over HTTP against the real executable: the switch and access code, the
// list with its category filter, edits that change what the tools send, reset to the
// embedded catalogue and the export for the catalogue files.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QtTest>

// The slots share one backend and one fake model server, started once, and Qt Test runs them in
// the order they are declared. An edit saved by one slot would therefore be seen by the next,
// which is why the slots that save edits also reset them.
class BackendCatalogLabTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void labIsOffUnlessSwitchedOn();
    void accessCodeIsChecked_data();
    void accessCodeIsChecked();
    void listFiltersByCategory();
    void editsChangeTheToolUntilReset();
    void malformedEditsChangeNothing_data();
    void malformedEditsChangeNothing();
    void editsSurviveARestart();

private:
    // The default code is the one initTestCase() gives the backend; the two must stay the same.
    HttpResult lab(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                   const QByteArray &code = "open-sesame");
    QJsonObject proofreadEdit(const QString &instruction) const;
    QJsonObject exportedText(const QString &id);
    static QJsonObject catalogueFile(const QString &name);

    // Declared before the backend, so it is destroyed after it and the process does not lose its
    // model server first.
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
};

// An empty code leaves the header out altogether, which is how the "missing" row is made. A GET
// goes without a body; other methods send a JSON object, "{}" when none is given.
HttpResult BackendCatalogLabTests::lab(const QByteArray &method, const QString &path, const QJsonObject &body,
                                       const QByteArray &code)
{
    QHash<QByteArray, QByteArray> headers{{"Content-Type", "application/json"}};
    if (!code.isEmpty())
        headers.insert("X-Dev-Catalog-Code", code);
    return m_http.send(method, m_backend.url(path),
                       method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

// A complete edit that the lab accepts. The malformed rows spoil one field of it at a time, so a
// refusal can only come from that field.
QJsonObject BackendCatalogLabTests::proofreadEdit(const QString &instruction) const
{
    return {{"name", "Proofread+"},
            {"description", "Lab edit"},
            {"system_instruction", instruction},
            {"user_prompt_template", "Text:\n{{text}}"},
            {"temperature", 0.1},
            {"max_tokens", 333},
            {"enabled", true},
            {"options", QJsonArray{}}};
}

// The export's "catalog_text", read as the JSON it is.
QJsonObject BackendCatalogLabTests::exportedText(const QString &id)
{
    const HttpResult result = lab("GET", QStringLiteral("/api/v1/dev/catalog/%1/export").arg(id));
    // QVERIFY cannot be used in a function that returns a value, so each failure yields an empty
    // object and the caller's comparison fails instead.
    if (result.status != 200 || result.object().value("id").toString() != id)
        return {};
    QJsonParseError error;
    const QJsonDocument text =
        QJsonDocument::fromJson(result.object().value("catalog_text").toString().toUtf8(), &error);
    // keys() is sorted, so prompts.json comes first here although the export writes tools.json
    // first.
    if (error.error != QJsonParseError::NoError
        || text.object().keys() != QStringList{"catalogue/prompts.json", "catalogue/tools.json"})
        return {};
    return text.object();
}

// Reads the file from the source tree, through a path set at compile time, and not the copy
// embedded in the executable. A file that cannot be read gives an empty object.
QJsonObject BackendCatalogLabTests::catalogueFile(const QString &name)
{
    QFile file(QStringLiteral(QUILLORY_CATALOGUE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void BackendCatalogLabTests::initTestCase()
{
    QVERIFY(m_llm.listen());
    // A process receives its environment when it starts, so these settings have to come before
    // start().
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    m_backend.setEnv(QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true"));
    m_backend.setEnv(QStringLiteral("DEV_CATALOG_LAB_CODE"), QStringLiteral("open-sesame"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
}

void BackendCatalogLabTests::cleanupTestCase()
{
    m_backend.stop();
    // The access code must not turn up in what the backend prints. The padded and the longer code
    // from the table contain it too, so echoing one of those would also fail here.
    QVERIFY(!m_backend.output().contains(QStringLiteral("open-sesame")));
}

// Uses processes of its own, because the shared backend already runs with the lab and its code
// switched on.
void BackendCatalogLabTests::labIsOffUnlessSwitchedOn()
{
    BackendProcess plain;
    QVERIFY(plain.start());
    const QJsonObject status = m_http.get(plain.url(QStringLiteral("/api/v1/status"))).object();
    QCOMPARE(status.value("dev_catalog_lab").toObject().value("enabled"), QJsonValue(false));
    const HttpResult refused = m_http.get(plain.url(QStringLiteral("/api/v1/dev/catalog")));
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.errorCode(), QStringLiteral("catalog_lab_disabled"));
    // The refusal has to tell the user which setting turns the lab on.
    QVERIFY(refused.object().value("error").toObject().value("message").toString().contains(
        QStringLiteral("DEV_CATALOG_LAB=true")));

    // With the switch but no code set, the lab is open: the list is served to a request without
    // the code header.
    BackendProcess open;
    open.setEnv(QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true"));
    QVERIFY(open.start());
    const QJsonObject openStatus =
        m_http.get(open.url(QStringLiteral("/api/v1/status"))).object().value("dev_catalog_lab").toObject();
    QCOMPARE(openStatus.value("enabled"), QJsonValue(true));
    QCOMPARE(openStatus.value("code_required"), QJsonValue(false));
    QCOMPARE(m_http.get(open.url(QStringLiteral("/api/v1/dev/catalog"))).status, 200);
}

void BackendCatalogLabTests::accessCodeIsChecked_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorCode");
    QTest::newRow("right") << QByteArray("open-sesame") << 200 << QString();
    // White space around the code does not count.
    QTest::newRow("right, padded") << QByteArray("  open-sesame ") << 200 << QString();
    // A missing code is 401 and a wrong one 403, so a client can tell when to ask for a code and
    // when to say it was wrong.
    QTest::newRow("missing") << QByteArray() << 401 << "catalog_code_required";
    // One character short of the code, while the next row has the code as its beginning. A
    // comparison that stops at the shorter length would let one of them through.
    QTest::newRow("wrong") << QByteArray("open-sesam") << 403 << "catalog_code_invalid";
    QTest::newRow("longer") << QByteArray("open-sesame-2") << 403 << "catalog_code_invalid";
}

void BackendCatalogLabTests::accessCodeIsChecked()
{
    QFETCH(QByteArray, code);
    QFETCH(int, status);
    QFETCH(QString, errorCode);
    // Read without the code header: a client must be able to learn that a code is needed before it
    // has one.
    const QJsonObject announced =
        m_http.get(m_backend.url(QStringLiteral("/api/v1/status"))).object().value("dev_catalog_lab").toObject();
    QCOMPARE(announced.value("enabled"), QJsonValue(true));
    QCOMPARE(announced.value("code_required"), QJsonValue(true));
    // The list, a single tool and the export must all be guarded alike. In the rows with the right
    // code errorCode is empty, which stands for an answer without an error.
    for (const QString &path : {QStringLiteral("/api/v1/dev/catalog"), QStringLiteral("/api/v1/dev/catalog/polish"),
                                QStringLiteral("/api/v1/dev/catalog/polish/export")}) {
        const HttpResult result = lab("GET", path, {}, code);
        QCOMPARE(result.status, status);
        QCOMPARE(result.errorCode(), errorCode);
    }
    // Checks a writing route too. With the right code the reset really runs, although no edit of
    // this tool has been saved, and must still answer 200.
    const HttpResult reset = lab("POST", QStringLiteral("/api/v1/dev/catalog/polish/reset"), {}, code);
    QCOMPARE(reset.status, status);
}

void BackendCatalogLabTests::listFiltersByCategory()
{
    const QJsonArray all = lab("GET", QStringLiteral("/api/v1/dev/catalog")).object().value("apps").toArray();
    QSet<QString> categories;
    for (const QJsonValue &tool : all) {
        const QJsonObject t = tool.toObject();
        // The key is passed as the failure message, so a failing run shows which field was absent
        // or not text.
        for (const char *key : {"id", "name", "description", "category", "system_instruction", "user_prompt_template"})
            QVERIFY2(t.value(QString::fromLatin1(key)).isString(), key);
        QVERIFY(t.value("enabled").isBool());
        QVERIFY(t.value("llm").toObject().value("temperature").isDouble());
        QVERIFY(t.value("llm").toObject().value("max_tokens").isDouble());
        QVERIFY(t.value("options").isArray());
        categories.insert(t.value("category").toString());
    }
    // At least two categories are needed; otherwise the filter below would have nothing to leave
    // out.
    QVERIFY(categories.contains(QStringLiteral("writing")) && categories.contains(QStringLiteral("meetings")));

    const QJsonArray writing =
        lab("GET", QStringLiteral("/api/v1/dev/catalog?category=writing")).object().value("apps").toArray();
    // The filtered list must be neither empty nor the full one, or the loop after it would prove
    // nothing.
    QVERIFY(!writing.isEmpty() && writing.size() < all.size());
    for (const QJsonValue &tool : writing)
        QCOMPARE(tool.toObject().value("category").toString(), QStringLiteral("writing"));
    // "all" means no filter, and a category that no tool has gives an empty list and not an error.
    QCOMPARE(lab("GET", QStringLiteral("/api/v1/dev/catalog?category=all")).object().value("apps").toArray().size(),
             all.size());
    QCOMPARE(lab("GET", QStringLiteral("/api/v1/dev/catalog?category=nothing")).object().value("apps").toArray().size(),
             0);

    const QJsonObject tone = lab("GET", QStringLiteral("/api/v1/dev/catalog/change_tone")).object();
    QCOMPARE(tone.value("options").toArray().first().toObject().value("key").toString(), QStringLiteral("tone"));
    QCOMPARE(lab("GET", QStringLiteral("/api/v1/dev/catalog/nope")).status, 404);
}

// One story in order: save, run, export, switch off, reset. Each step builds on the state the
// previous one left, so the steps cannot be rearranged.
void BackendCatalogLabTests::editsChangeTheToolUntilReset()
{
    // Taken before the first edit, to have the text that the reset must bring back.
    const QString original =
        lab("GET", QStringLiteral("/api/v1/dev/catalog/proofread")).object().value("system_instruction").toString();
    // The double quotes and the line break have to be escaped in the exported JSON text, so the
    // comparison of the export further down covers that as well.
    const QString edited = QStringLiteral("Fix only \"typos\".\nKeep the rest.");
    const HttpResult saved = lab("PUT", QStringLiteral("/api/v1/dev/catalog/proofread"), proofreadEdit(edited));
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.object().value("modified"), QJsonValue(true));

    const QJsonObject tool = lab("GET", QStringLiteral("/api/v1/dev/catalog/proofread")).object();
    QCOMPARE(tool.value("name").toString(), QStringLiteral("Proofread+"));
    QCOMPARE(tool.value("system_instruction").toString(), edited);
    QCOMPARE(tool.value("llm").toObject().value("max_tokens").toInt(), 333);

    // The edit is what the tool now sends.
    const HttpResult run = m_http.post(m_backend.url(QStringLiteral("/api/v1/apps/proofread/execute")),
                                       {{"inputs", QJsonObject{{"text", "teh cat"}}}, {"user_id", "local"}});
    QCOMPARE(run.status, 200);
    // The first message is the edited instruction and the second the filled template:
    // "Text:\n{{text}}" with "teh cat" gives "Text:\nteh cat".
    const QJsonArray messages = m_llm.requests.last().value("messages").toArray();
    QCOMPARE(messages.at(0).toObject().value("content").toString(), edited);
    QCOMPARE(messages.at(1).toObject().value("content").toString(), QStringLiteral("Text:\nteh cat"));
    QCOMPARE(m_llm.requests.last().value("max_tokens").toInt(), 333);

    // The export is what to paste into the catalogue files, keyed by file.
    const QJsonObject exported = exportedText(QStringLiteral("proofread"));
    // Whole objects are compared, so an extra member such as the category would fail too. The
    // parentheses around the expected object keep the macro from splitting it at its commas.
    QCOMPARE(exported.value("catalogue/tools.json").toObject(),
             (QJsonObject{{"id", "proofread"}, {"label", "Proofread+"}, {"description", "Lab edit"}}));
    QCOMPARE(exported.value("catalogue/prompts.json").toObject(),
             (QJsonObject{{"proofread",
                           QJsonObject{{"system_instruction", edited},
                                       {"user_prompt_template", "Text:\n{{text}}"},
                                       {"temperature", 0.1},
                                       {"max_tokens", 333},
                                       {"enabled", true}}}}));

    // Switching a tool off in the lab stops it from running.
    QJsonObject off = proofreadEdit(edited);
    off.insert("enabled", false);
    // A second save replaces the first. Its answer is not checked here; the refused run below
    // shows that it took effect.
    lab("PUT", QStringLiteral("/api/v1/dev/catalog/proofread"), off);
    QCOMPARE(m_http
                 .post(m_backend.url(QStringLiteral("/api/v1/apps/proofread/execute")),
                       {{"inputs", QJsonObject{{"text", "x"}}}})
                 .errorCode(),
             QStringLiteral("app_disabled"));
    // A tool that is switched off can still be exported, with the switch as edited.
    QCOMPARE(exportedText(QStringLiteral("proofread"))
                 .value("catalogue/prompts.json")
                 .toObject()
                 .value("proofread")
                 .toObject()
                 .value("enabled"),
             QJsonValue(false));

    // A reset returns to the catalogue the program carries: the data files as they are.
    const HttpResult reset = lab("POST", QStringLiteral("/api/v1/dev/catalog/proofread/reset"));
    QCOMPARE(reset.status, 200);
    QCOMPARE(reset.object().value("modified"), QJsonValue(false));
    QCOMPARE(reset.object().value("system_instruction").toString(), original);
    // The instruction is compared with the file on disk as well as with the earlier answer, so an
    // embedded catalogue that differs from the source files is noticed.
    const QJsonObject prompts = catalogueFile(QStringLiteral("prompts.json"));
    QCOMPARE(reset.object().value("system_instruction"),
             prompts.value("proofread").toObject().value("system_instruction"));
    QCOMPARE(exportedText(QStringLiteral("proofread")).value("catalogue/prompts.json").toObject(),
             (QJsonObject{{"proofread", prompts.value("proofread")}}));
    // The tool runs again, which shows that the reset dropped the edited switch along with the
    // texts.
    QCOMPARE(m_http
                 .post(m_backend.url(QStringLiteral("/api/v1/apps/proofread/execute")),
                       {{"inputs", QJsonObject{{"text", "x"}}}})
                 .status,
             200);
}

// Each row names one key and the bad value to put there. A null value is a marker that tells the
// test to leave the key out.
void BackendCatalogLabTests::malformedEditsChangeNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("status");
    // Two spaces rather than an empty string: a name of only white space counts as blank.
    QTest::newRow("blank name") << "name" << QJsonValue("  ") << 422;
    QTest::newRow("missing instruction") << "system_instruction" << QJsonValue() << 422;
    QTest::newRow("temperature as text") << "temperature" << QJsonValue("warm") << 422;
    QTest::newRow("max tokens zero") << "max_tokens" << QJsonValue(0) << 422;
    QTest::newRow("enabled as text") << "enabled" << QJsonValue("yes") << 422;
    QTest::newRow("options not a list") << "options" << QJsonValue("none") << 422;
}

void BackendCatalogLabTests::malformedEditsChangeNothing()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, status);
    // The raw answer is kept, so the comparison after the refused save covers each field of the
    // tool.
    const QByteArray before = lab("GET", QStringLiteral("/api/v1/dev/catalog/polish")).body;
    QJsonObject edit = proofreadEdit(QStringLiteral("x"));
    if (value.isNull())
        edit.remove(key);
    else
        edit.insert(key, value);
    // The row's bad value is the only thing wrong with this edit, and the error message has to
    // name its key.
    const HttpResult result = lab("PUT", QStringLiteral("/api/v1/dev/catalog/polish"), edit);
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), QStringLiteral("invalid_field"));
    QVERIFY(result.object().value("error").toObject().value("message").toString().contains(key));
    QCOMPARE(lab("GET", QStringLiteral("/api/v1/dev/catalog/polish")).body, before);
    // The edit itself is valid here, so the 404 can only be due to the unknown id.
    QCOMPARE(lab("PUT", QStringLiteral("/api/v1/dev/catalog/unknown_tool"), proofreadEdit("x")).status, 404);
}

void BackendCatalogLabTests::editsSurviveARestart()
{
    QCOMPARE(lab("PUT", QStringLiteral("/api/v1/dev/catalog/shorten"), proofreadEdit(QStringLiteral("Cut it."))).status,
             200);
    // Stopping the process discards what it held in memory, so the text read after the restart
    // must come from storage.
    m_backend.stop();
    QVERIFY(m_backend.start());
    QCOMPARE(lab("GET", QStringLiteral("/api/v1/dev/catalog/shorten")).object().value("system_instruction").toString(),
             QStringLiteral("Cut it."));
    // Leaves the shared backend without an edit of this tool for any slot added later.
    lab("POST", QStringLiteral("/api/v1/dev/catalog/shorten/reset"));
}

// Runs the tests with an event loop but without a GUI. The .moc include below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BackendCatalogLabTests)
#include "backend_catalog_lab_tests.moc"
