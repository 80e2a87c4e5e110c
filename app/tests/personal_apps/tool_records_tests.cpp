// The records of the personal tools and the catalog lab: the definition the tool editor
// sends and reads back, a run's result, a pasted definition, and the lab's edit, rows and
// categories.

#include "core/api/json_fields.h"
#include "features/catalog_lab/catalog_lab_tool.h"
#include "features/personal_apps/personal_tool_definition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quillory;

namespace {

// Text that does not parse, or whose top level is no object, comes back as an empty object without
// an error. A typo in a test literal therefore shows up as default values, not as a parse failure.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds, and QFETCH finds the columns
// by name and type, so both must change together. The class has no fields: each slot builds its
// own records, and no slot depends on an earlier one.
class ToolRecordsTests : public QObject {
    Q_OBJECT

private slots:
    // A new tool with every default, and the same after edits: keys in the documented order,
    // free text trimmed, the temperature always 0.2.
    void definitionBody_data()
    {
        // Only a switch: definitionBody checks whether it is empty and never reads the word in it.
        QTest::addColumn<QByteArray>("edits");
        // The exact compact bytes of the request body. Key order and the absence of spaces count,
        // so a new or moved key in the definition must be placed here at the same position.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("all defaults")
            << QByteArray()
            << QByteArray(R"({"name":"","description":"","category":"personal","icon":"star","system_instruction":"",)"
                          R"("input_type":"selection","output_type":"markdown","tone":"","length":"","model":"",)"
                          R"("temperature":0.2,"max_tokens":800,"allow_copy":true,"allow_insert":false,)"
                          R"("allow_export":false})");
        QTest::newRow("edited and trimmed")
            << QByteArray("edited")
            << QByteArray(R"({"name":"Tidy","description":"Cleans up","category":"email","icon":"bolt",)"
                          R"("system_instruction":"Tidy the text.","input_type":"notes","output_type":"text",)"
                          R"("tone":"warm","length":"short","model":"gpt-x","temperature":0.2,"max_tokens":1600,)"
                          R"("allow_copy":false,"allow_insert":true,"allow_export":true})");
    }
    void definitionBody()
    {
        QFETCH(QByteArray, edits);
        QFETCH(QByteArray, body);
        PersonalToolDefinition d;
        // Without edits the record stays as constructed, so the first row pins the initial value
        // of each field that is sent.
        if (!edits.isEmpty()) {
            // Spaces, a newline and a tab surround the free text fields on different sides: "
            // Tidy " must be sent as "Tidy". The values picked from lists carry no blanks, so this
            // row says nothing about trimming those.
            d.name = QStringLiteral("  Tidy ");
            d.description = QStringLiteral("Cleans up\n");
            d.category = QStringLiteral("email");
            d.icon = QStringLiteral("bolt");
            d.systemInstruction = QStringLiteral("\tTidy the text. ");
            d.inputType = QStringLiteral("notes");
            d.outputType = QStringLiteral("text");
            d.tone = QStringLiteral(" warm");
            d.length = QStringLiteral("short");
            d.model = QStringLiteral("gpt-x ");
            d.maxTokens = 1600;
            // Each flag is the opposite of its default, so one that is left out or written under
            // another's key changes the body.
            d.allowCopy = false;
            d.allowInsert = true;
            d.allowExport = true;
        }
        // Compared as bytes, not as parsed objects: a QJsonObject keeps its keys sorted, and
        // comparing two of them would hide a change of order.
        QCOMPARE(d.toJson().toJson(), body);
    }

    // Reading a tool for editing: missing and null members take the defaults, the others are
    // kept, and a member of the wrong type is refused.
    void definitionReading()
    {
        // The members id and enabled belong to the stored tool but not to the definition, so
        // reading them must leave the record equal to a fresh one.
        QVERIFY(PersonalToolDefinition::fromJson(object(R"({"id":"t1","enabled":true})")) == PersonalToolDefinition{});
        // Null counts as missing: max_tokens gives the default 800 here, not 0, and allow_copy
        // stays true.
        QVERIFY(PersonalToolDefinition::fromJson(object(R"({"name":null,"max_tokens":null,"allow_copy":null})"))
                == PersonalToolDefinition{});

        // The values differ from the defaults, so a member that is skipped while reading cannot
        // pass for one that was read.
        const PersonalToolDefinition read = PersonalToolDefinition::fromJson(object(
            R"({"name":"Tidy","description":"d","category":"data","icon":"table","system_instruction":"i",)"
            R"("input_type":"text","output_type":"text","tone":"t","length":"long","model":"m",)"
            R"("temperature":0.9,"max_tokens":333,"allow_copy":false,"allow_insert":true,"allow_export":true})"));
        QCOMPARE(read.name, QStringLiteral("Tidy"));
        QCOMPARE(read.category, QStringLiteral("data"));
        QCOMPARE(read.icon, QStringLiteral("table"));
        QCOMPARE(read.systemInstruction, QStringLiteral("i"));
        QCOMPARE(read.length, QStringLiteral("long"));
        // The number is kept as it stands, even though it is neither the default 800 nor a round
        // figure.
        QCOMPARE(read.maxTokens, 333);
        QVERIFY(!read.allowCopy && read.allowInsert && read.allowExport);
        // Whatever the tool holds, it is sent with 0.2.
        QVERIFY(read.toJson().toJson().contains(R"("temperature":0.2,)"));
    }
    void definitionRejectsWrongTypes_data()
    {
        // Each row holds a single member, so the exception can only come from that member's type.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number for name") << QByteArray(R"({"name":5})");
        // Digits in quotes are still text: "800" is refused, not converted.
        QTest::newRow("text for max_tokens") << QByteArray(R"({"max_tokens":"800"})");
        QTest::newRow("text for a flag") << QByteArray(R"({"allow_insert":"yes"})");
        QTest::newRow("list for the instruction") << QByteArray(R"({"system_instruction":["a"]})");
    }
    void definitionRejectsWrongTypes()
    {
        QFETCH(QByteArray, json);
        // The local variable json does not hide the json in front of the colons, because name
        // lookup before :: skips variables.
        QVERIFY_THROWS_EXCEPTION(json::JsonTypeError, PersonalToolDefinition::fromJson(object(json)));
    }

    // What a run shows, and which result actions its answer switches.
    void runResult_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("flags"); // copy, insert, export: 1, 0 or - for "keep"
        // When both are there, the output wins over the message.
        QTest::newRow("output") << QByteArray(R"({"output_text":"Done.","message":"m"})") << "Done."
                                << "---";
        // An empty output counts as none, so the message is shown in its place.
        QTest::newRow("empty output, message")
            << QByteArray(R"({"output_text":"","message":"Nothing to do."})") << "Nothing to do."
            << "---";
        // With a null output and no message, the text comes from the caller, through the argument
        // of shown().
        QTest::newRow("neither") << QByteArray(R"({"output_text":null})") << "(fallback)"
                                 << "---";
        // Reads as copy off, insert on, export not mentioned: "0", "1" and "-" give "01-".
        QTest::newRow("flags override") << QByteArray(R"({"output_text":"x","allow_insert":true,"allow_copy":false})")
                                        << "x"
                                        << "01-";
        // Unlike the definition, which throws on a wrong type, a run's answer is read leniently:
        // the text "true" and null both leave the flag unset.
        QTest::newRow("flags of another type are ignored")
            << QByteArray(R"({"output_text":"x","allow_insert":"true","allow_export":null})") << "x"
            << "---";
    }
    void runResult()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        QFETCH(QString, flags);
        const PersonalToolRunResult result = PersonalToolRunResult::fromJson(object(answer));
        QCOMPARE(result.shown(QStringLiteral("(fallback)")), shown);
        // An unset flag differs from false: unset keeps what the tool itself allows, false
        // switches the action off. Three characters let one string compare all three states at
        // once.
        const auto flag = [](const std::optional<bool> &value) { return QChar(value ? (*value ? u'1' : u'0') : u'-'); };
        QCOMPARE(QString(flag(result.allowCopy)) + flag(result.allowInsert) + flag(result.allowExport), flags);
    }

    // Text pasted into the import dialog: only a JSON object goes on to the backend.
    void pastedDefinition_data()
    {
        QTest::addColumn<QString>("text");
        // The kind is carried as an int, cast both here and in pastedDefinition, so a mismatch is
        // printed as two numbers.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using K = PastedDefinition::Kind;
        // Whitespace alone is a kind of its own with an empty message, so it is not reported as
        // bad JSON.
        QTest::newRow("blank") << " \n\t" << int(K::blank) << "";
        QTest::newRow("a lone brace") << "{" << int(K::notJson) << "That text is not JSON.";
        QTest::newRow("prose") << "Make it shorter" << int(K::notJson) << "That text is not JSON.";
        // Anything after the first complete value spoils the text, even when both parts are valid
        // by themselves.
        QTest::newRow("two objects") << "{} {}" << int(K::notJson) << "That text is not JSON.";
        QTest::newRow("a list") << R"([{"name":"x"}])" << int(K::notObject) << "The definition must be a JSON object.";
        // A bare number is valid JSON, so the complaint is about the missing object. A reader that
        // accepts only lists and objects at the top level would wrongly answer notJson here and
        // for the quoted text below.
        QTest::newRow("a number") << "42" << int(K::notObject) << "The definition must be a JSON object.";
        QTest::newRow("a text") << R"("tool")" << int(K::notObject) << "The definition must be a JSON object.";
        // Blanks around the object are allowed.
        QTest::newRow("an object") << R"(  {"format":"quillory-tool","tool":{"name":"x"}} )" << int(K::object) << "";
        // Five megabytes, JSON or not, never reach the backend.
        QTest::newRow("five megabytes") << QStringLiteral(R"({"name":")") + QString(5 * 1024 * 1024, u'a')
                + QStringLiteral(R"("})")
                                        << int(K::tooLong) << "That text is too long for a tool definition.";
    }
    void pastedDefinition()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // The five megabyte row is well-formed JSON of 5,242,891 characters (9 + 5,242,880 + 2),
        // so its length alone must decide the kind.
        const PastedDefinition pasted = PastedDefinition::read(text);
        QCOMPARE(int(pasted.kind), kind);
        QCOMPARE(pasted.message(), message);
        // The parsed object is looked at only for this kind; for the others the message is what
        // counts.
        if (pasted.kind == PastedDefinition::Kind::object)
            QCOMPARE(pasted.object.value(QStringLiteral("format")).toString(), QStringLiteral("quillory-tool"));
    }

    // The lab's editor reads a tool's texts and model settings as text, and saves them
    // parsed, with the defaults for what does not parse; the options go back unchanged.
    void labEditRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("tool");
        // Empty here and in maxTokens means "leave the loaded text", so these rows cannot stand
        // for a field the user has cleared.
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("maxTokens");
        QTest::addColumn<QByteArray>("saved");
        // The name has blanks to trim, the model settings sit inside llm, and the options end with
        // a 7 that is no object. In the saved bodies the settings move to the top level, id is
        // gone, and the 7 is dropped from the options.
        const QByteArray full = R"({"id":"proofread","name":" Proofread ","description":"Fix it",)"
                                R"("system_instruction":"Fix spelling.","user_prompt_template":"{{text}}",)"
                                R"("enabled":false,"llm":{"temperature":0.1,"max_tokens":600},)"
                                R"("options":[{"key":"tone","choices":["a","b"]},7]})";
        // The keys inside an option come back sorted, "choices" before "key", although the tool
        // lists them the other way round.
        QTest::newRow("as loaded") << full << ""
                                   << ""
                                   << QByteArray(
                                          R"({"name":"Proofread","description":"Fix it",)"
                                          R"("system_instruction":"Fix spelling.","user_prompt_template":"{{text}}",)"
                                          R"("temperature":0.1,"max_tokens":600,"enabled":false,)"
                                          R"("options":[{"choices":["a","b"],"key":"tone"}]})");
        // Text that does not parse gives the fixed defaults 0.2 and 1024, not the loaded 0.1 and
        // 600. "2k" is not read as 2 either.
        QTest::newRow("warm and 2k") << full << "warm"
                                     << "2k"
                                     << QByteArray(
                                            R"({"name":"Proofread","description":"Fix it",)"
                                            R"("system_instruction":"Fix spelling.","user_prompt_template":"{{text}}",)"
                                            R"("temperature":0.2,"max_tokens":1024,"enabled":false,)"
                                            R"("options":[{"choices":["a","b"],"key":"tone"}]})");
        QTest::newRow("spaces around numbers")
            << full << " 0.7 "
            << " 900 "
            << QByteArray(R"({"name":"Proofread","description":"Fix it",)"
                          R"("system_instruction":"Fix spelling.","user_prompt_template":"{{text}}",)"
                          R"("temperature":0.7,"max_tokens":900,"enabled":false,)"
                          R"("options":[{"choices":["a","b"],"key":"tone"}]})");
        QTest::newRow("not a number")
            << full << "nan"
            << "1e3"
            << QByteArray(R"({"name":"Proofread","description":"Fix it",)"
                          R"("system_instruction":"Fix spelling.","user_prompt_template":"{{text}}",)"
                          R"("temperature":0.2,"max_tokens":1024,"enabled":false,)"
                          R"("options":[{"choices":["a","b"],"key":"tone"}]})");
        // An llm of the wrong type is treated like a missing one. A missing enabled means true,
        // and missing options become an empty list.
        QTest::newRow("bare tool, llm not an object")
            << QByteArray(R"({"id":"x","llm":5})") << ""
            << ""
            << QByteArray(R"({"name":"","description":"","system_instruction":"","user_prompt_template":"",)"
                          R"("temperature":0.2,"max_tokens":1024,"enabled":true,"options":[]})");
    }
    void labEditRoundTrip()
    {
        QFETCH(QByteArray, tool);
        QFETCH(QString, temperature);
        QFETCH(QString, maxTokens);
        QFETCH(QByteArray, saved);
        CatalogLabEdit edit = CatalogLabEdit::fromTool(object(tool));
        // Overwriting the field after loading stands for the user typing into the editor.
        if (!temperature.isEmpty())
            edit.temperature = temperature;
        if (!maxTokens.isEmpty())
            edit.maxTokens = maxTokens;
        QCOMPARE(edit.toJson().toJson(), saved);
    }
    void labEditFieldsAreText()
    {
        const CatalogLabEdit edit =
            CatalogLabEdit::fromTool(object(R"({"llm":{"temperature":0.25,"max_tokens":700}})"));
        // The text is the shortest form of the number, without padding zeros or an exponent.
        QCOMPARE(edit.temperature, QStringLiteral("0.25"));
        QCOMPARE(edit.maxTokens, QStringLiteral("700"));
        // An empty tool shows the defaults as text, so the editor's fields do not start out blank.
        QCOMPARE(CatalogLabEdit::fromTool({}).temperature, QStringLiteral("0.2"));
        QCOMPARE(CatalogLabEdit::fromTool({}).maxTokens, QStringLiteral("1024"));
    }

    void labRow_data()
    {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("named") << QByteArray(R"({"id":"polish","name":"Polish","category":"writing","enabled":true})")
                               << "Polish"
                               << "polish · writing";
        // Without a name the id serves as title. The missing enabled counts as on, so the subtitle
        // has no "disabled".
        QTest::newRow("no name") << QByteArray(R"({"id":"polish","category":"writing"})") << "polish"
                                 << "polish · writing";
        // The place of a missing category stays in the subtitle, which leaves two blanks between
        // the dots.
        QTest::newRow("disabled, no category") << QByteArray(R"({"id":"x","name":"X","enabled":false})") << "X"
                                               << "x ·  · disabled";
    }
    void labRow()
    {
        QFETCH(QByteArray, tool);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const CatalogLabRow row = CatalogLabRow::fromTool(object(tool));
        QCOMPARE(row.title, title);
        QCOMPARE(row.subtitle, subtitle);
    }

    void labCategories_data()
    {
        QTest::addColumn<QByteArray>("apps");
        QTest::addColumn<QStringList>("categories");
        // The entry "all" is there even when there are no apps.
        QTest::newRow("none") << QByteArray("[]") << QStringList{"all"};
        // Five apps give three categories: "writing" appears twice, and the empty object counts as
        // "writing" too. The names here sort after "all", so the expected list is plainly
        // alphabetical.
        QTest::newRow("sorted, each once, all among them") << QByteArray(
            R"([{"category":"writing"},{"category":"email"},{"category":"writing"},{"category":"ask"},{}])")
                                                           << QStringList{"all", "ask", "email", "writing"};
        QTest::newRow("a missing category counts as writing")
            << QByteArray(R"([{"category":"data"},{"id":"x"}])") << QStringList{"all", "data", "writing"};
    }
    void labCategories()
    {
        QFETCH(QByteArray, apps);
        QFETCH(QStringList, categories);
        // QStringList comparison is sensitive to order, so this checks the sorting as well as the
        // contents.
        QCOMPARE(catalogLabCategories(json::objectList(QJsonDocument::fromJson(apps).array())), categories);
    }
};

// These tests need no window, so a QCoreApplication is enough and they run without a display. The
// .moc include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ToolRecordsTests)
#include "tool_records_tests.moc"
