// The built-in tool catalogue, in process: the embedded data files load, every fault in
// them stops the load with a message naming the file and the fault, and a tool's
// catalogue text is what the files hold.
#include "tool_catalogue.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillory::backend;

namespace {

// Loads the tool catalogue through its public interface and checks it against the same resource
// files read as plain JSON. The helpers read a file into an object, change one member by path and
// find a tool's index by id. The fault test combines them: it applies one change to good data,
// writes both files to a temporary directory and expects a CatalogueError. A second group of rows
// passes unusable files straight to the loader. Most expected values come from the data files,
// while lists that clients depend on are written out.
const QString kTools = QStringLiteral(":/catalogue/tools.json");
const QString kPrompts = QStringLiteral(":/catalogue/prompts.json");

// Gives an empty object when the file cannot be opened, does not parse or has no object at the top
// level. A caller that needs real data has to test for emptiness.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Sets (or, with an undefined value, removes) the member at a "/"-separated path; "-"
// appends to a list.
QJsonValue setAt(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    // The recursion ends here: with no steps left, the value takes the place of whatever the node
    // held.
    if (path.isEmpty())
        return value;
    // The path is passed by value, so each call shortens its own copy. For "tools/3/label" the
    // first call takes "tools" from an object, the next takes "3" from a list and the last takes
    // "label" from the record.
    const QString step = path.takeFirst();
    if (node.isArray()) {
        // toArray() and toObject() give copies, so each level changes its copy and returns it for
        // the level above to put back. The node passed in stays as it was.
        QJsonArray array = node.toArray();
        if (step == QLatin1String("-"))
            array.append(setAt(QJsonValue(), path, value));
        else
            array.replace(step.toInt(), setAt(array.at(step.toInt()), path, value));
        return array;
    }
    // A null or missing node becomes an empty object here, so parents that do not exist yet are
    // created on the way down.
    QJsonObject object = node.toObject();
    // Removal is done by the parent at the last step, because it is the parent object that holds
    // the key.
    if (path.isEmpty() && value.isUndefined())
        object.remove(step);
    else
        object.insert(step, setAt(object.value(step), path, value));
    return object;
}

// Finds the position of the first record with this id, or -1. Paths in the fault rows use it so
// that they need not know where a tool stands in the list.
qsizetype indexOfTool(const QJsonObject &tools, const QString &id)
{
    const QJsonArray list = tools.value(QStringLiteral("tools")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    return -1;
}

} // namespace

// Each test loads or builds its own catalogue, so no state passes between them and they can run
// singly or in any order.
class BackendCatalogueTests : public QObject {
    Q_OBJECT

private slots:
    void catalogueIsComplete();
    void embeddedCatalogueHoldsTheBackendTools();
    void faultsStopTheLoad_data();
    void faultsStopTheLoad();
    void unreadableFilesStopTheLoad_data();
    void unreadableFilesStopTheLoad();
    void catalogueTextIsWhatTheFilesHold();
};

void BackendCatalogueTests::catalogueIsComplete()
{
    const ToolCatalogue catalogue = ToolCatalogue::embedded();
    QSet<QString> ids;
    for (const ToolDefinition &tool : catalogue.tools()) {
        // The id is looked up before it is inserted, so a repeated id fails and is named in the
        // message.
        QVERIFY2(!ids.contains(tool.id), qPrintable(tool.id));
        ids.insert(tool.id);
        QVERIFY(!tool.name.isEmpty() && !tool.systemInstruction.isEmpty() && !tool.userPromptTemplate.isEmpty());
        // A default outside its own choices would be a value that the option does not offer. The
        // message gives the place as tool.option, for example change_tone.tone.
        for (const ToolOption &option : tool.options)
            QVERIFY2(option.choices.contains(option.defaultValue), qPrintable(tool.id + "." + option.key));
    }
    // Both lists hold plain ids, so nothing but this check ties them to the tools collected above.
    for (const QString &id : catalogue.assistants() + catalogue.meetingGenerators())
        QVERIFY2(ids.contains(id), qPrintable(id));
    const ToolDefinition *translate = catalogue.find(QStringLiteral("translate"));
    QCOMPARE(translate->option(QStringLiteral("source_language"))->defaultValue, QStringLiteral("Auto"));
    QCOMPARE(translate->option(QStringLiteral("target_language"))->defaultValue, QStringLiteral("English"));
    // Pins the number of target languages: adding or dropping one fails here until the count is
    // changed.
    QCOMPARE(translate->option(QStringLiteral("target_language"))->choices.size(), 14);
}

void BackendCatalogueTests::embeddedCatalogueHoldsTheBackendTools()
{
    const ToolCatalogue catalogue = ToolCatalogue::embedded();
    const QJsonObject tools = readObject(kTools);
    const QJsonObject prompts = readObject(kPrompts);
    // readObject() reports failure as an empty object. Without this check an unreadable file would
    // show up as a confusing difference in the lists below.
    QVERIFY(!tools.isEmpty() && !prompts.isEmpty());

    // The tools with a prompt, in the order of tools.json; the desktop's own tools (local
    // ones, shortcuts to a backend tool) are not the backend's.
    QStringList expected;
    // A record whose id has no member in the prompts object is skipped, and the rest keep their
    // file order, which the comparison below checks as well.
    for (const QJsonValue &record : tools.value(QStringLiteral("tools")).toArray())
        if (prompts.contains(record.toObject().value(QStringLiteral("id")).toString()))
            expected << record.toObject().value(QStringLiteral("id")).toString();
    QStringList ids;
    for (const ToolDefinition &tool : catalogue.tools())
        ids << tool.id;
    QCOMPARE(ids, expected);
    QVERIFY(!catalogue.find(QStringLiteral("secure_text")));
    QVERIFY(!catalogue.find(QStringLiteral("minutes")));

    const ToolDefinition *tone = catalogue.find(QStringLiteral("change_tone"));
    QCOMPARE(tone->name, QStringLiteral("Change Tone"));
    QCOMPARE(tone->option(QStringLiteral("tone"))->defaultValue, QStringLiteral("professional"));
    // The expected temperature is read from the file, so tuning it there does not break this test,
    // while the name and the default tone are fixed in code.
    QCOMPARE(tone->temperature, prompts.value("change_tone").toObject().value("temperature").toDouble());

    // Clients see these lists in answers and messages; their order is part of the API.
    QCOMPARE(catalogue.assistants(),
             (QStringList{"email_draft", "email_reply", "email_summarize", "email_extract", "email_reminder",
                          "email_tone", "meeting_notes", "meeting_agenda", "meeting_decisions", "meeting_actions",
                          "meeting_followup", "meeting_briefing"}));
    QCOMPARE(catalogue.meetingGenerators(),
             (QStringList{"meeting_agenda", "meeting_notes", "meeting_decisions", "meeting_actions", "meeting_followup",
                          "meeting_briefing"}));
    QCOMPARE(catalogue.categories(),
             (QStringList{"writing", "ask", "email", "meetings", "documents", "data", "tasks", "presentations"}));
}

void BackendCatalogueTests::faultsStopTheLoad_data()
{
    QTest::addColumn<bool>("inPrompts"); // which file the fault is in
    QTest::addColumn<QString>("path"); // where, in the file's JSON; "#tool/key" picks a tool record by id
    QTest::addColumn<QJsonValue>("value"); // undefined: the member is removed
    QTest::addColumn<QString>("message");

    // Undefined is needed to mean removal: a default-constructed QJsonValue is null, and setAt()
    // would store that as a JSON null.
    const QJsonValue removed(QJsonValue::Undefined);
    // A prompt record with valid fields, so the rows that add it under a wrong id fail because of
    // the id and not because of a missing key.
    const QJsonObject prompt{{"system_instruction", "Do it."},
                             {"user_prompt_template", "{{text}}"},
                             {"temperature", 0.2},
                             {"max_tokens", 100},
                             {"enabled", true}};
    QTest::newRow("tools of another format") << false << "format" << QJsonValue(2) << "\"format\" is 2, not 1";
    QTest::newRow("no tool list") << false << "tools" << removed << "the file needs \"tools\" as a list";
    // "-" appends a record to the tool list. It has nothing but an id, so the repeated id must be
    // what gets reported, not the absent label.
    QTest::newRow("tool listed twice") << false << "tools/-" << QJsonValue(QJsonObject{{"id", "proofread"}})
                                       << "the tool \"proofread\" is listed twice";
    QTest::newRow("tool without a label")
        << false << "#polish/label" << removed << "the tool \"polish\" needs \"label\" as non-empty text";
    // The 0 is a position in the tool's option list, so this row depends on the tone option
    // standing first. The translate row below depends on the second option in the same way.
    QTest::newRow("default not a choice") << false << "#change_tone/options/0/default" << QJsonValue("loud")
                                          << "has the default \"loud\", which is not one of its choices";
    QTest::newRow("choices not a list") << false << "#translate/options/1/choices" << QJsonValue("English")
                                        << "needs \"choices\" as a list";
    QTest::newRow("prompt for an unlisted tool")
        << true << "no_such_tool" << QJsonValue(prompt)
        << "there is a prompt for \"no_such_tool\", which catalogue/tools.json does not list";
    QTest::newRow("prompt for a shortcut")
        << true << "minutes" << QJsonValue(prompt) << "stands for \"meeting_notes\" in the backend";
    QTest::newRow("prompt not an object")
        << true << "polish" << QJsonValue("Polish it.") << "the prompt of \"polish\" is not an object";
    QTest::newRow("no system instruction") << true << "polish/system_instruction" << removed
                                           << "the prompt of \"polish\" needs \"system_instruction\" as non-empty text";
    QTest::newRow("blank template") << true << "polish/user_prompt_template" << QJsonValue(" ")
                                    << "needs \"user_prompt_template\" as non-empty text";
    QTest::newRow("temperature as text") << true << "polish/temperature" << QJsonValue("0.2")
                                         << "needs \"temperature\" as a number from 0 to 2";
    // 2.5 is a proper number just outside the range, while the row above has 0.2, which lies
    // inside the range but is text.
    QTest::newRow("temperature too high")
        << true << "polish/temperature" << QJsonValue(2.5) << "needs \"temperature\" as a number from 0 to 2";
    QTest::newRow("fraction of a token") << true << "polish/max_tokens" << QJsonValue(10.5)
                                         << "needs \"max_tokens\" as a whole number";
    QTest::newRow("no switch") << true << "polish/enabled" << removed << "needs \"enabled\" as true or false";
    // The correctly spelt max_tokens stays in the record, so the extra key is the single fault.
    QTest::newRow("misspelt key") << true << "polish/max_token" << QJsonValue(100)
                                  << "the prompt of \"polish\" has the unknown key \"max_token\"";
    QTest::newRow("no live notes prompt")
        << true << "meeting_live_notes" << removed << "the backend needs a prompt for \"meeting_live_notes\"";
}

void BackendCatalogueTests::faultsStopTheLoad()
{
    QFETCH(bool, inPrompts);
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, message);

    QJsonObject tools = readObject(kTools);
    QJsonObject prompts = readObject(kPrompts);
    // A reference, so the assignment below changes tools or prompts itself, and the loop that
    // writes the files picks up the faulty version.
    QJsonObject &file = inPrompts ? prompts : tools;
    QStringList steps = path.split(QLatin1Char('/'));
    // Turns the shorthand into a real path. If polish stood at index 4, "#polish/label" would
    // become the steps "tools", "4", "label".
    if (steps.first().startsWith(QLatin1Char('#'))) {
        const qsizetype index = indexOfTool(tools, steps.first().mid(1));
        QVERIFY(index >= 0);
        steps.replace(0, QString::number(index));
        steps.prepend(QStringLiteral("tools"));
    }
    file = setAt(file, steps, value).toObject();

    QTemporaryDir dir;
    const QString toolsPath = dir.filePath(QStringLiteral("tools.json"));
    const QString promptsPath = dir.filePath(QStringLiteral("prompts.json"));
    // Both files are written, the intact one too, because load() takes a pair. Each QFile is
    // closed when its pass of the loop ends, so the data is on disk before the loader reads it.
    for (const auto &[filePath, object] : {std::pair{toolsPath, tools}, std::pair{promptsPath, prompts}}) {
        QFile out(filePath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(object).toJson());
    }
    try {
        ToolCatalogue::load(toolsPath, promptsPath);
        // QFAIL records the failure and returns from the test. It does not throw, so it cannot be
        // caught below and taken for the expected error.
        QFAIL("a broken catalogue loaded");
    } catch (const CatalogueError &error) {
        // The message must begin with the path of the file that holds the fault, which shows that
        // the blame falls on the right one of the two.
        QVERIFY2(error.message().startsWith((inPrompts ? promptsPath : toolsPath) + QStringLiteral(": ")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
}

void BackendCatalogueTests::unreadableFilesStopTheLoad_data()
{
    QTest::addColumn<QString>("toolsPath");
    QTest::addColumn<QString>("promptsPath");
    QTest::addColumn<QString>("message");
    // The macro must expand to a string literal, since it is joined to the rest of the path at
    // compile time.
    const QString fixtures = QStringLiteral(QUILLORY_BACKEND_SOURCE_DIR "/tests/fixtures/catalogue/");
    QTest::newRow("no prompts file") << kTools << fixtures + "missing.json"
                                     << fixtures + "missing.json: the file cannot be read";
    QTest::newRow("no tools file") << fixtures + "missing.json" << kPrompts
                                   << fixtures + "missing.json: the file cannot be read";
    QTest::newRow("cut-off prompts") << kTools << fixtures + "broken_prompts.json"
                                     << fixtures + "broken_prompts.json: not valid JSON";
    // The prompts file is valid JSON with an object at the top, so it gets past the parsing checks
    // and is turned away for its missing "format".
    QTest::newRow("prompts as the tools") << kPrompts << kPrompts << kPrompts + ": \"format\" is missing";
    QTest::newRow("a list for prompts") << kTools << fixtures + "list_prompts.json"
                                        << fixtures + "list_prompts.json: the top level is not a JSON object";
}

void BackendCatalogueTests::unreadableFilesStopTheLoad()
{
    QFETCH(QString, toolsPath);
    QFETCH(QString, promptsPath);
    QFETCH(QString, message);
    try {
        ToolCatalogue::load(toolsPath, promptsPath);
        QFAIL("a broken catalogue loaded");
    } catch (const CatalogueError &error) {
        // These expected messages begin with the file path, so one startsWith() covers both the
        // file and the fault.
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
}

void BackendCatalogueTests::catalogueTextIsWhatTheFilesHold()
{
    const ToolCatalogue catalogue = ToolCatalogue::embedded();
    const QJsonObject tools = readObject(kTools);
    const QJsonObject prompts = readObject(kPrompts);
    for (const ToolDefinition &tool : catalogue.tools()) {
        QJsonParseError error;
        const QJsonDocument text = QJsonDocument::fromJson(tool.toCatalogueText().toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(tool.id + ": " + error.errorString()));
        // QJsonObject returns its keys sorted, so prompts.json comes before tools.json however the
        // text was written. Comparing the whole list also rules out further keys.
        QCOMPARE(text.object().keys(), (QStringList{"catalogue/prompts.json", "catalogue/tools.json"}));
        // Pasted back, the prompt record is the one in the file, and the tool's record keeps
        // the fields the lab edits.
        QCOMPARE(text.object().value("catalogue/prompts.json").toObject(),
                 (QJsonObject{{tool.id, prompts.value(tool.id)}}));
        const QJsonObject record = tools.value("tools").toArray().at(indexOfTool(tools, tool.id)).toObject();
        // The comparison covers the whole object: the text must hold id, label and description and
        // nothing else, so a tool's options must not appear in it.
        QCOMPARE(text.object().value("catalogue/tools.json").toObject(),
                 (QJsonObject{
                     {"id", tool.id}, {"label", record.value("label")}, {"description", record.value("description")}}));
    }
}

QTEST_GUILESS_MAIN(BackendCatalogueTests)
#include "backend_catalogue_tests.moc"
