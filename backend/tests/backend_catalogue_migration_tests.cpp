// The move of the built-in tools from code to catalogue/tools.json + catalogue/prompts.json:
// every tool renders the same system and user prompts, with the same settings, as the code
// it replaced.
#include "legacy/legacy_tool_catalogue.h"
#include "prompt_runner.h"
#include "tool_catalogue.h"

#include <QtTest>

using namespace quillory::backend;

// Uses the catalogue in the legacy namespace as the expected result and the embedded one as the
// result under test. The first test compares ids and grouping lists as whole ordered lists. The
// second runs once for each legacy id, compares the stored fields, then renders both versions with
// the same inputs. Its rows come from the legacy side, so a tool that exists just in the new
// catalogue shows up in the id comparison.
class BackendCatalogueMigrationTests : public QObject
{
    Q_OBJECT

private slots:
    void sameToolsInTheSameOrder();
    void samePrompts_data();
    void samePrompts();
};

void BackendCatalogueMigrationTests::sameToolsInTheSameOrder()
{
    const ToolCatalogue catalogue = ToolCatalogue::embedded();
    QStringList legacyIds;
    for (const legacy::ToolDefinition &tool : legacy::ToolCatalogue::builtIns())
        legacyIds << tool.id;
    QStringList ids;
    for (const ToolDefinition &tool : catalogue.tools())
        ids << tool.id;
    QCOMPARE(ids, legacyIds);
    QCOMPARE(catalogue.categories(), legacy::ToolCatalogue::categories());
    QCOMPARE(catalogue.assistants(), legacy::ToolCatalogue::assistants());
    QCOMPARE(catalogue.meetingGenerators(), legacy::ToolCatalogue::meetingGenerators());
}

void BackendCatalogueMigrationTests::samePrompts_data()
{
    QTest::addColumn<QString>("id");
    for (const legacy::ToolDefinition &tool : legacy::ToolCatalogue::builtIns())
        QTest::newRow(qPrintable(tool.id)) << tool.id;
}

void BackendCatalogueMigrationTests::samePrompts()
{
    QFETCH(QString, id);
    const ToolCatalogue catalogue = ToolCatalogue::embedded();
    const legacy::ToolDefinition *before = legacy::ToolCatalogue::builtIn(id);
    // The new catalogue may lack the id, so the result is tested for null before the comparisons
    // below dereference it.
    const ToolDefinition *after = catalogue.find(id);
    QVERIFY(after);
    QCOMPARE(after->name, before->name);
    QCOMPARE(after->description, before->description);
    QCOMPARE(after->category, before->category);
    QCOMPARE(after->enabled, before->enabled);
    QCOMPARE(after->temperature, before->temperature);
    QCOMPARE(after->maxTokens, before->maxTokens);
    // Compared before the loop because a mismatch ends the test here, which keeps at(i) within
    // both lists.
    QCOMPARE(after->options.size(), before->options.size());
    for (qsizetype i = 0; i < before->options.size(); ++i) {
        QCOMPARE(after->options.at(i).key, before->options.at(i).key);
        QCOMPARE(after->options.at(i).label, before->options.at(i).label);
        QCOMPARE(after->options.at(i).choices, before->options.at(i).choices);
        QCOMPARE(after->options.at(i).defaultValue, before->options.at(i).defaultValue);
    }
    QCOMPARE(after->systemInstruction, before->systemInstruction);
    QCOMPARE(after->userPromptTemplate, before->userPromptTemplate);

    // What reaches the model: the rendered prompts, for the inputs every endpoint fills and
    // for every choice of every option.
    QList<QHash<QString, QString>> inputs;
    const QHash<QString, QString> base{{"text", "Some text.\nSecond line."},
                                       {"question", "What is due?"},
                                       {"style", "concise"},
                                       {"notes", "(none)"}};
    // The second input leaves out question, style and notes, so rendering with missing values is
    // compared too.
    inputs << base << QHash<QString, QString>{{"text", "only text"}};
    // Varies one option at a time on top of base. Two options with 3 and 2 choices add 3 + 2 = 5
    // inputs, not the 6 combinations.
    for (const legacy::ToolOption &option : before->options)
        for (const QString &choice : option.choices) {
            QHash<QString, QString> values = base;
            values.insert(option.key, choice);
            inputs << values;
        }
    for (const QHash<QString, QString> &values : inputs) {
        QHash<QString, QString> filled = PromptRunner::withOptionDefaults(*after, values);
        // Spells out the expected default filling. value() gives an empty string for a missing
        // key, so missing and empty inputs both take the default.
        QHash<QString, QString> legacyFilled = values;
        for (const legacy::ToolOption &option : before->options)
            if (legacyFilled.value(option.key).isEmpty())
                legacyFilled.insert(option.key, option.defaultValue);
        // Checked before rendering, so a difference in default filling is not mistaken for a
        // difference in the templates.
        QCOMPARE(filled, legacyFilled);
        QCOMPARE(ToolCatalogue::render(after->systemInstruction, filled),
                 legacy::ToolCatalogue::render(before->systemInstruction, legacyFilled));
        QCOMPARE(ToolCatalogue::render(after->userPromptTemplate, filled),
                 legacy::ToolCatalogue::render(before->userPromptTemplate, legacyFilled));
    }
}

QTEST_GUILESS_MAIN(BackendCatalogueMigrationTests)
#include "backend_catalogue_migration_tests.moc"
