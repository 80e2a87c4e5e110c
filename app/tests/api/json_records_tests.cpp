// The tolerant JSON readers, the ordered request body and the records read with them.

#include "core/api/json_body.h"
#include "core/api/json_fields.h"
#include "core/api/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quillory;
using namespace quillory::json;

namespace {

// The value of `text` parsed as JSON (scalars included).
QJsonValue parse(const QByteArray &text)
{
    // QJsonDocument expects an array or object at the top, so the text is wrapped as a list of
    // one: 12 becomes [12], and its first element is the number.
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

// Text that is not a JSON object gives an empty object and no error, so a typing mistake in a test
// row looks like a record without members.
QJsonObject object(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Two families of readers are tested here. The tolerant ones turn any value into something usable
// or take a default; the checked ones accept a missing or null member but throw JsonTypeError for
// a wrong type. The records mix both, so their tests fix which member follows which rule.
class JsonRecordsTests : public QObject {
    Q_OBJECT
private slots:
    void textForm_data();
    void textForm();
    void integers_data();
    void integers();
    void flagsAndLists();
    void checkedReaders_data();
    void checkedReaders();
    void orderedBody();
    void executionResult_data();
    void executionResult();
    void assistantResult();
    void systemRecords();
    void systemRecordsRejectWrongTypes_data();
    void systemRecordsRejectWrongTypes();
};

void JsonRecordsTests::textForm_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QByteArray(R"("a b")") << "a b";
    QTest::newRow("integer") << QByteArray("12") << "12";
    QTest::newRow("negative integer") << QByteArray("-7") << "-7";
    QTest::newRow("real") << QByteArray("2.5") << "2.5";
    // A real without a fraction loses its decimal point, so 12.0 and 12 give the same text.
    QTest::newRow("whole real") << QByteArray("12.0") << "12";
    QTest::newRow("large real") << QByteArray("1e300") << "1e+300";
    QTest::newRow("true") << QByteArray("true") << "true";
    QTest::newRow("false") << QByteArray("false") << "false";
    QTest::newRow("null") << QByteArray("null") << "null";
    // Lists and objects become compact JSON, without blanks between the parts.
    QTest::newRow("list") << QByteArray(R"([1,"a"])") << R"([1,"a"])";
    QTest::newRow("object") << QByteArray(R"({"k":null})") << R"({"k":null})";
}

void JsonRecordsTests::textForm()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QCOMPARE(json::textForm(parse(json)), text);
    // Missing or null take the default; everything else its text form.
    const QString expected = json == "null" ? QStringLiteral("fallback") : text;
    QCOMPARE(json::text(parse(json), QStringLiteral("fallback")), expected);
    // Undefined is what QJsonObject returns for a member that does not exist.
    QCOMPARE(json::text(QJsonValue(QJsonValue::Undefined), QStringLiteral("fallback")), QStringLiteral("fallback"));
}

void JsonRecordsTests::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("value");
    QTest::newRow("integer") << QByteArray("42") << qint64(42);
    QTest::newRow("real truncated") << QByteArray("3.99") << qint64(3);
    // Rounding down would give -4; cutting off the fraction gives -3.
    QTest::newRow("negative truncated toward zero") << QByteArray("-3.99") << qint64(-3);
    // This is 2 to the power of 53 plus 1, which a double cannot hold: on the way through one it
    // would become 9007199254740992. The row passes only if the integer is read as an integer.
    QTest::newRow("large integer") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
    // Digits inside a text are not parsed; like a flag or null, they give the default.
    QTest::newRow("numeric text") << QByteArray(R"("4")") << qint64(-1);
    QTest::newRow("flag") << QByteArray("true") << qint64(-1);
    QTest::newRow("null") << QByteArray("null") << qint64(-1);
}

void JsonRecordsTests::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, value);
    // No row contains -1 as its own value, so a result of -1 means that the default was taken.
    QCOMPARE(json::integer(parse(json), -1), value);
}

void JsonRecordsTests::flagsAndLists()
{
    // Only the JSON value true counts. The text "true" and the number 1, which other readers might
    // accept, do not.
    QVERIFY(isTrue(parse("true")));
    for (const QByteArray &notTrue :
         {QByteArray("false"), QByteArray(R"("true")"), QByteArray("1"), QByteArray("null")})
        QVERIFY2(!isTrue(parse(notTrue)), notTrue.constData());

    const QJsonValue mixed = parse(R"(["a", 2, null, " ", {"k":1}, true])");
    // Each of the six elements is kept and put in text form; null becomes the word "null" and is
    // not left out.
    QCOMPARE(textList(mixed), (QStringList{"a", "2", "null", " ", R"({"k":1})", "true"}));
    // Only the element made of a blank is dropped, so five of the six remain. The null stays,
    // because its text form is not blank.
    QCOMPARE(nonBlankTextList(mixed), (QStringList{"a", "2", "null", R"({"k":1})", "true"}));
    // A single text is not taken for a list of one.
    QVERIFY(textList(parse(R"("a")")).isEmpty());

    const QList<QJsonObject> objects = objectList(mixed);
    // Elements that are not objects are skipped without an error: one of the six is left.
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.first().value(QStringLiteral("k")).toInt(), 1);
    QVERIFY(objectList(parse("{}")).isEmpty());
}

void JsonRecordsTests::checkedReaders_data()
{
    QTest::addColumn<QByteArray>("member"); // value of "k", or empty for missing
    QTest::addColumn<QString>("kind");
    // In a row that throws, `present` has to be false, because the exception comes before the
    // result is stored.
    QTest::addColumn<bool>("throws");
    QTest::addColumn<bool>("present");

    QTest::newRow("text: text") << QByteArray(R"("x")") << "text" << false << true;
    QTest::newRow("text: missing") << QByteArray() << "text" << false << false;
    // Null is treated like a missing member: no value and no exception.
    QTest::newRow("text: null") << QByteArray("null") << "text" << false << false;
    QTest::newRow("text: number") << QByteArray("1") << "text" << true << false;
    QTest::newRow("flag: flag") << QByteArray("false") << "flag" << false << true;
    QTest::newRow("flag: text") << QByteArray(R"("false")") << "flag" << true << false;
    // The fraction is cut off, and the test compares with 2, so this row checks the value as well
    // as its presence.
    QTest::newRow("integer: real") << QByteArray("2.7") << "integer" << false << true;
    QTest::newRow("integer: text") << QByteArray(R"("2")") << "integer" << true << false;
    QTest::newRow("object: object") << QByteArray("{}") << "object" << false << true;
    QTest::newRow("object: list") << QByteArray("[]") << "object" << true << false;
    QTest::newRow("list: list") << QByteArray("[]") << "list" << false << true;
    QTest::newRow("list: object") << QByteArray("{}") << "list" << true << false;
    QTest::newRow("text list: texts") << QByteArray(R"(["a"])") << "textList" << false << true;
    // One element of the wrong type spoils the whole list. The tolerant textList would have turned
    // the 1 into "1".
    QTest::newRow("text list: a number inside") << QByteArray(R"(["a",1])") << "textList" << true << false;
}

void JsonRecordsTests::checkedReaders()
{
    QFETCH(QByteArray, member);
    QFETCH(QString, kind);
    QFETCH(bool, throws);
    QFETCH(bool, present);

    // An empty `member` leaves "k" out altogether, which is not the same input as a "k" with the
    // value null.
    const QJsonObject o = member.isEmpty() ? QJsonObject() : object("{\"k\":" + member + "}");
    const QString k = QStringLiteral("k");
    bool found = false;
    bool threw = false;
    try {
        // The last branch reads a plain list and not an optional one, so there "found" means that
        // the list has at least one element.
        if (kind == QLatin1String("text"))
            found = optionalString(o, k).has_value();
        else if (kind == QLatin1String("flag"))
            found = optionalBool(o, k).has_value();
        else if (kind == QLatin1String("integer"))
            found = optionalInteger(o, k) == std::optional<qint64>(2);
        else if (kind == QLatin1String("object"))
            found = optionalObject(o, k).has_value();
        else if (kind == QLatin1String("list"))
            found = optionalArray(o, k).has_value();
        else
            found = !stringList(o, k).isEmpty();
    } catch (const JsonTypeError &) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    QCOMPARE(found, present);
}

void JsonRecordsTests::orderedBody()
{
    // The names are out of alphabetical order on purpose: z has to stay before a in the output.
    JsonBody inner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QJsonValue::Null}};
    JsonBody body;
    // Each add returns the body, so calls can be chained. Adding a name a second time replaces its
    // value and keeps its place.
    body.add(QStringLiteral("tool"), QStringLiteral("say \"hi\"\n"))
        .add(QStringLiteral("text"), QStringLiteral("é"))
        .add(QStringLiteral("inner"), inner)
        .add(QStringLiteral("temperature"), 0.2)
        .add(QStringLiteral("list"), QJsonArray{1, true})
        .add(QStringLiteral("text"), QStringLiteral("replaced in place"));
    // The member "text" was added second and again last; it appears once, in second place, with
    // the later value. Quotes and the line break are written as escapes.
    QCOMPARE(body.toJson(),
             QByteArray(R"({"tool":"say \"hi\"\n","text":"replaced in place","inner":{"z":1,"a":null},)"
                        R"("temperature":0.2,"list":[1,true]})"));
    // The text comes from the body's own writer, so Qt's parser is asked whether it is valid JSON.
    QVERIFY(QJsonDocument::fromJson(body.toJson()).isObject());
    QCOMPARE(JsonBody().toJson(), QByteArray("{}"));
    // A QJsonObject keeps its names sorted, so the order b, a of the source text is already lost
    // when the body is made from it.
    QCOMPARE(JsonBody(object(R"({"b":1,"a":2})")).toJson(), QByteArray(R"({"a":2,"b":1})"));
}

void JsonRecordsTests::executionResult_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("note");
    // With both members present, text wins over content.
    QTest::newRow("text") << QByteArray(R"({"text":"Done.","content":"other","allowed_actions":["copy"]})") << "Done."
                          << false << QString();
    // The note is trimmed, so the blanks at both ends do not reach the result.
    QTest::newRow("with a note") << QByteArray(R"({"text":"Fixed.","note":" Corrected offline. "})") << "Fixed."
                                 << false << "Corrected offline.";
    QTest::newRow("note of wrong type") << QByteArray(R"({"text":"a","note":["x"]})") << "" << true << QString();
    QTest::newRow("only content") << QByteArray(R"({"content":"From content","model":"m"})") << "From content" << false
                                  << QString();
    // Without text and content the result is empty; that is not an error.
    QTest::newRow("neither") << QByteArray(R"({"app_id":"proofread"})") << "" << false << QString();
    // Null counts as absent here, so content takes over.
    QTest::newRow("null text falls back") << QByteArray(R"({"text":null,"content":"c"})") << "c" << false << QString();
    // Only a missing or null text leads to content; a text of the wrong type is an error of its
    // own.
    QTest::newRow("text of wrong type") << QByteArray(R"({"text":5})") << "" << true << QString();
    QTest::newRow("provider of wrong type") << QByteArray(R"({"text":"a","provider":1})") << "" << true << QString();
    QTest::newRow("allowed_actions of wrong type")
        << QByteArray(R"({"text":"a","allowed_actions":"copy"})") << "" << true << QString();
}

void JsonRecordsTests::executionResult()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(bool, throws);
    QFETCH(QString, note);
    if (throws) {
        // The text column is a filler in rows that throw, so the test returns before comparing it.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, AppExecutionResult::fromJson(object(json)));
        return;
    }
    QCOMPARE(AppExecutionResult::fromJson(object(json)).text, text);
    QCOMPARE(AppExecutionResult::fromJson(object(json)).note, note);
}

void JsonRecordsTests::assistantResult()
{
    // A record with none of the expected result members can still be read and has empty values.
    const AssistantResult empty = AssistantResult::fromJson(object(R"({"tool":"email_reply"})"));
    QCOMPARE(empty.previewText, QString());
    QVERIFY(empty.missing.isEmpty());

    const AssistantResult numbers =
        AssistantResult::fromJson(object(R"({"preview_text":"Dear team","missing":[1,2.5,"date"],"used_llm":true})"));
    QCOMPARE(numbers.previewText, QStringLiteral("Dear team"));
    // The missing list is read tolerantly: the numbers 1 and 2.5 become texts and do not throw.
    QCOMPARE(numbers.missing, (QStringList{"1", "2.5", "date"}));

    // A text in place of the list gives an empty list, again without an exception.
    QVERIFY(AssistantResult::fromJson(object(R"({"missing":"date"})")).missing.isEmpty());
    // Other members of the same record are checked strictly: a text for the flag or a list for the
    // preview text throws.
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, AssistantResult::fromJson(object(R"({"sends_email":"no"})")));
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, AssistantResult::fromJson(object(R"({"preview_text":[]})")));
}

void JsonRecordsTests::systemRecords()
{
    const HealthResponse health =
        HealthResponse::fromJson(object(R"({"status":"ok","checks":{"api":"ok","database":"error","queue":3}})"));
    QVERIFY(health.apiOk());
    QVERIFY(!health.databaseOk());
    // The values of the checks are kept in text form, so the number 3 becomes "3" and a check of
    // an unexpected type does not reject the whole answer.
    QCOMPARE(health.checks.value(QStringLiteral("queue")), QStringLiteral("3"));
    QVERIFY(HealthResponse::fromJson(QJsonObject()).checks.isEmpty());

    const BackendStatus status = BackendStatus::fromJson(
        object(R"({"modules":[{"id":"a","ready":false},null,"b"],"dev_catalog_lab":{"enabled":true}})"));
    // Of the three entries only the object is kept; null and the text "b" are skipped.
    QCOMPARE(status.modules.size(), 1);
    // A false flag is a value: it must not be confused with a missing one, which would leave the
    // optional empty.
    QVERIFY(status.modules.first().ready == std::optional<bool>(false));
    QVERIFY(status.devCatalogLab.enabled);
    // The code_required member is missing, which reads as false.
    QVERIFY(!status.devCatalogLab.codeRequired);

    // A lab member that is not an object hides the lab.
    for (const QByteArray &lab : {QByteArray("true"), QByteArray(R"("yes")"), QByteArray("null")}) {
        const BackendStatus s = BackendStatus::fromJson(object("{\"dev_catalog_lab\":" + lab + "}"));
        // Such a lab reads like a missing one: both flags are false and no exception is thrown. An
        // object with a flag of the wrong type is different, as the rejecting rows further down
        // show.
        QVERIFY(!s.devCatalogLab.enabled && !s.devCatalogLab.codeRequired);
    }

    const EchoResponse echo = EchoResponse::fromJson(object(R"({"echoed":true,"server_time":"now"})"));
    // A missing message becomes an empty text, while the members checked below are optional and
    // can be absent.
    QCOMPARE(echo.message, QString());
    QVERIFY(echo.echoed == std::optional<bool>(true));
    QCOMPARE(echo.serverTime.value_or(QString()), QStringLiteral("now"));

    const RegisteredApp app = RegisteredApp::fromJson(object(R"({"id":"proofread","implemented":false})"));
    QCOMPARE(app.id.value_or(QString()), QStringLiteral("proofread"));
    // A missing name stays absent and does not become an empty text, so a caller can tell the two
    // apart.
    QVERIFY(!app.name);
    QVERIFY(app.implemented == std::optional<bool>(false));
}

void JsonRecordsTests::systemRecordsRejectWrongTypes_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    // The status member is read strictly, unlike the values inside checks, where a number is
    // turned into text.
    QTest::newRow("health status number") << "health" << QByteArray(R"({"status":1})");
    QTest::newRow("health checks list") << "health" << QByteArray(R"({"checks":["api"]})");
    QTest::newRow("status modules object") << "status" << QByteArray(R"({"modules":{}})");
    // An entry that is not an object is skipped, but an object with a member of the wrong type
    // makes the whole status record fail.
    QTest::newRow("module ready text") << "status" << QByteArray(R"({"modules":[{"ready":"yes"}]})");
    QTest::newRow("lab enabled text") << "status" << QByteArray(R"({"dev_catalog_lab":{"enabled":"yes"}})");
    QTest::newRow("app name number") << "app" << QByteArray(R"({"name":3})");
    QTest::newRow("echo message number") << "echo" << QByteArray(R"({"message":3})");
}

void JsonRecordsTests::systemRecordsRejectWrongTypes()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    const QJsonObject o = object(json);
    // Names other than the first three fall through to the echo record, so a new kind of record
    // needs its own branch here, or its rows would test the wrong reader.
    if (record == QLatin1String("health"))
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, HealthResponse::fromJson(o));
    else if (record == QLatin1String("status"))
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, BackendStatus::fromJson(o));
    else if (record == QLatin1String("app"))
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, RegisteredApp::fromJson(o));
    else
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, EchoResponse::fromJson(o));
}

QTEST_GUILESS_MAIN(JsonRecordsTests)
#include "json_records_tests.moc"
