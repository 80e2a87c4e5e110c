#include "features/writing/writing_tools.h"

#include <QHash>

namespace quillory {

namespace {

QList<QString> languages(bool withAuto)
{
    QList<QString> names;
    if (withAuto)
        names << QStringLiteral("Auto");
    names << QStringLiteral("English") << QStringLiteral("French") << QStringLiteral("German")
          << QStringLiteral("Spanish") << QStringLiteral("Portuguese") << QStringLiteral("Italian")
          << QStringLiteral("Dutch") << QStringLiteral("Polish") << QStringLiteral("Swedish")
          << QStringLiteral("Arabic") << QStringLiteral("Chinese") << QStringLiteral("Japanese")
          << QStringLiteral("Korean") << QStringLiteral("Hindi");
    return names;
}

QList<WritingTool> buildCatalog()
{
    const WritingOption tone{
        QStringLiteral("tone"), QStringLiteral("Tone"),
        {QStringLiteral("formal"), QStringLiteral("diplomatic"), QStringLiteral("friendly"),
         QStringLiteral("professional"), QStringLiteral("academic"), QStringLiteral("assertive")},
        QStringLiteral("professional")};
    const WritingOption from{QStringLiteral("source_language"), QStringLiteral("From"),
                             languages(true), QStringLiteral("Auto")};
    const WritingOption to{QStringLiteral("target_language"), QStringLiteral("To"),
                           languages(false), QStringLiteral("English")};
    const WritingOption structure{QStringLiteral("structure"), QStringLiteral("Structure"),
                                  {QStringLiteral("paragraphs"), QStringLiteral("sections")},
                                  QStringLiteral("paragraphs")};

    return {
        {QStringLiteral("proofread"), QStringLiteral("Proofread"),
         QStringLiteral("Correct grammar, spelling, and punctuation."), {}},
        {QStringLiteral("secure_text"), QStringLiteral("Encrypt / Decrypt"),
         QStringLiteral("Encrypt or decrypt selected text on this computer."), {}},
        {QStringLiteral("polish"), QStringLiteral("Polish"),
         QStringLiteral("Improve clarity, fluency, and professionalism."), {}},
        {QStringLiteral("rewrite"), QStringLiteral("Rewrite"),
         QStringLiteral("Express the same meaning differently."), {}},
        {QStringLiteral("shorten"), QStringLiteral("Shorten"),
         QStringLiteral("Reduce length without losing essential facts."), {}},
        {QStringLiteral("expand"), QStringLiteral("Expand"),
         QStringLiteral("Develop ideas already present. Do not invent facts."), {}},
        {QStringLiteral("change_tone"), QStringLiteral("Change Tone"),
         QStringLiteral("Restate the text in a selected tone."), {tone}},
        {QStringLiteral("translate"), QStringLiteral("Translate"),
         QStringLiteral("Translate while keeping names, dates, and figures."), {from, to}},
        {QStringLiteral("humanise"), QStringLiteral("Humanise"),
         QStringLiteral("Make wording natural without misrepresenting authorship."), {}},
        {QStringLiteral("simplify"), QStringLiteral("Simplify"),
         QStringLiteral("Make complex language easier to understand."), {}},
        {QStringLiteral("structure"), QStringLiteral("Structure"),
         QStringLiteral("Turn notes into paragraphs or sections."), {structure}},
    };
}

} // namespace

const QList<WritingTool> &writingTools()
{
    static const QList<WritingTool> catalog = buildCatalog();
    return catalog;
}

const WritingTool &writingToolById(const QString &id)
{
    const auto &catalog = writingTools();
    for (const auto &tool : catalog) {
        if (tool.id == id)
            return tool;
    }
    return catalog.first();
}

QMap<QString, QString> defaultOptionsFor(const WritingTool &tool)
{
    QMap<QString, QString> values;
    for (const auto &option : tool.options)
        values.insert(option.key, option.defaultValue);
    return values;
}

QString writingToolIcon(const QString &id)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("proofread"), QStringLiteral("spellcheck")},
        {QStringLiteral("secure_text"), QStringLiteral("lock")},
        {QStringLiteral("polish"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("rewrite"), QStringLiteral("edit")},
        {QStringLiteral("shorten"), QStringLiteral("compress")},
        {QStringLiteral("expand"), QStringLiteral("expand")},
        {QStringLiteral("change_tone"), QStringLiteral("tune")},
        {QStringLiteral("translate"), QStringLiteral("translate")},
        {QStringLiteral("humanise"), QStringLiteral("sentiment_satisfied")},
        {QStringLiteral("simplify"), QStringLiteral("lightbulb")},
        {QStringLiteral("structure"), QStringLiteral("account_tree")},
    };
    return icons.value(id, QStringLiteral("edit"));
}

} // namespace quillory
