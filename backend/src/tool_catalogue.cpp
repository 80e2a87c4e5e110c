/*
 * Builds the list of built-in tools by joining two JSON files on the tool id, and turns tools back
 * into JSON for the API and for the catalogue files. ToolCatalogue::load() takes names, categories
 * and options from the shared reader of tools.json, passes each matching record of prompts.json
 * through FileReader and readPrompt(), and fills the list and its index side by side. The first
 * fault ends the load with a CatalogueError, so a caller gets a complete catalogue or none. After
 * that the const methods only query the list, and render() fills a tool's template.
 */
#include "tool_catalogue.h"

#include "logging.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillory::backend {

namespace {

// Used in both directions: readPrompt() refuses a key that is not listed here, and
// toCatalogueText() writes the keys in this order. A new prompt key must be added here as well as
// in readPrompt() and promptRecord().
const QStringList kPromptKeys = {QStringLiteral("system_instruction"), QStringLiteral("user_prompt_template"),
                                 QStringLiteral("temperature"), QStringLiteral("max_tokens"),
                                 QStringLiteral("enabled")};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Reads prompts.json; every fault is thrown with the file's name in front.
class FileReader {
public:
    // m_name is set in the initialiser list because fail() needs it while the body still runs.
    // fail() does not return, so a FileReader that exists has a valid object as its root.
    FileReader(const QByteArray &data, QString name) : m_name(std::move(name))
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError)
            fail(QStringLiteral("not valid JSON: %1 on line %2")
                     .arg(error.errorString())
                     .arg(data.left(error.offset).count('\n') + 1));
        // A JSON array is also a valid document, so this is checked apart from the syntax.
        if (!document.isObject())
            fail(QStringLiteral("the top level is not a JSON object"));
        m_root = document.object();
    }

    const QJsonObject &root() const { return m_root; }

    [[noreturn]] void fail(const QString &reason) const
    {
        throw CatalogueError(m_name + QStringLiteral(": ") + reason);
    }

    // Text of only white space counts as empty, but accepted text is returned untrimmed, so line
    // breaks at its ends survive.
    QString text(const QJsonObject &object, const QString &key, const QString &where) const
    {
        const QJsonValue value = object.value(key);
        if (!value.isString() || value.toString().trimmed().isEmpty())
            fail(QStringLiteral("%1 needs %2 as non-empty text").arg(where, quoted(key)));
        return value.toString();
    }

    QJsonObject object(const QJsonValue &value, const QString &where) const
    {
        if (!value.isObject())
            fail(QStringLiteral("%1 is not an object").arg(where));
        return value.toObject();
    }

    double number(const QJsonObject &object, const QString &key, double min, double max, const QString &where) const
    {
        // A missing key yields an undefined value, for which isDouble() is false, so absent,
        // wrongly typed and out-of-range values all end in the same message. Both bounds are
        // allowed values.
        const QJsonValue value = object.value(key);
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < min || value.toDouble() > max)
            fail(QStringLiteral("%1 needs %2 as a number from %3 to %4").arg(where, quoted(key)).arg(min).arg(max));
        return value.toDouble();
    }

    int wholeNumber(const QJsonObject &object, const QString &key, int min, int max, const QString &where) const
    {
        // The range is checked first, so the cast to int below cannot overflow. 1024.0 passes,
        // while 1024.5 differs from its floor 1024 and is refused.
        const double value = number(object, key, min, max, where);
        if (std::floor(value) != value)
            fail(QStringLiteral("%1 needs %2 as a whole number").arg(where, quoted(key)));
        return int(value);
    }

    bool flag(const QJsonObject &object, const QString &key, const QString &where) const
    {
        const QJsonValue value = object.value(key);
        if (!value.isBool())
            fail(QStringLiteral("%1 needs %2 as true or false").arg(where, quoted(key)));
        return value.toBool();
    }

private:
    QString m_name;
    QJsonObject m_root;
};

// The prompts.json half: the prompt, the model settings and the switch.
void readPrompt(const FileReader &file, const QJsonObject &record, ToolDefinition &tool)
{
    const QString where = QStringLiteral("the prompt of %1").arg(quoted(tool.id));
    // Unknown keys are looked for before any value is read, so a misspelt "max_token" is reported
    // by its own name and not as a missing "max_tokens".
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        if (!kPromptKeys.contains(it.key()))
            file.fail(QStringLiteral("%1 has the unknown key %2 (known: %3)")
                          .arg(where, quoted(it.key()), kPromptKeys.join(QStringLiteral(", "))));
    tool.systemInstruction = file.text(record, QStringLiteral("system_instruction"), where);
    tool.userPromptTemplate = file.text(record, QStringLiteral("user_prompt_template"), where);
    tool.temperature = file.number(record, QStringLiteral("temperature"), 0.0, 2.0, where);
    tool.maxTokens = file.wholeNumber(record, QStringLiteral("max_tokens"), 1, 32768, where);
    tool.enabled = file.flag(record, QStringLiteral("enabled"), where);
}

// Works for resource paths (":/...") and ordinary ones alike. An empty file is no fault here;
// FileReader then rejects the empty bytes as invalid JSON.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CatalogueError(QStringLiteral("%1: the file cannot be read (%2)").arg(path, file.errorString()));
    return file.readAll();
}

// A value as the catalogue files write it.
QString jsonText(const QJsonValue &value)
{
    // A QJsonDocument holds only an object or an array, so the value is wrapped in a one-element
    // array and the brackets are cut off again: the text a becomes ["a"] and then "a". The compact
    // format matters, because the brackets are then exactly the first and the last byte.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// An object in the layout of the catalogue files: one member a line, in the given order.
// Values are JSON texts already (scalars from jsonText, or nested objects from here).
QString objectText(const QList<std::pair<QString, QString>> &members, int depth)
{
    // depth is the nesting level of the object's own braces. At depth 1 the members are indented
    // by four spaces and the closing brace by two; the opening brace gets none, as it follows its
    // key on the same line.
    const QString inner(2 * (depth + 1), QLatin1Char(' '));
    QStringList lines;
    for (const auto &[key, value] : members)
        lines << inner + jsonText(key) + QStringLiteral(": ") + value;
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QLatin1Char('\n')
        + QString(2 * depth, QLatin1Char(' ')) + QLatin1Char('}');
}

} // namespace

QJsonObject optionJson(const ToolOption &option)
{
    return {{QStringLiteral("key"), option.key},
            {QStringLiteral("label"), option.label},
            {QStringLiteral("choices"), QJsonArray::fromStringList(option.choices)},
            {QStringLiteral("default"), option.defaultValue}};
}

// The API's shape, not the files': temperature and max_tokens sit under "llm" here, while
// promptRecord() keeps them flat beside the texts.
QJsonObject ToolDefinition::toJson() const
{
    QJsonArray optionList;
    for (const ToolOption &o : options)
        optionList.append(optionJson(o));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("category"), category},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("system_instruction"), systemInstruction},
            {QStringLiteral("user_prompt_template"), userPromptTemplate},
            {QStringLiteral("llm"),
             QJsonObject{{QStringLiteral("temperature"), temperature}, {QStringLiteral("max_tokens"), maxTokens}}},
            {QStringLiteral("options"), optionList}};
}

QJsonObject ToolDefinition::promptRecord() const
{
    return {{QStringLiteral("system_instruction"), systemInstruction},
            {QStringLiteral("user_prompt_template"), userPromptTemplate},
            {QStringLiteral("temperature"), temperature},
            {QStringLiteral("max_tokens"), maxTokens},
            {QStringLiteral("enabled"), enabled}};
}

// Built from the inside out, because objectText() takes finished JSON texts as values. The depth
// passed must match the place of each object: 2 for the prompt record, 1 for the object that holds
// it under the tool's id, 0 for the whole. The category and the options are not written.
QString ToolDefinition::toCatalogueText() const
{
    const QString toolRecord = objectText({{QStringLiteral("id"), jsonText(id)},
                                           {QStringLiteral("label"), jsonText(name)},
                                           {QStringLiteral("description"), jsonText(description)}},
                                          1);
    QList<std::pair<QString, QString>> prompt;
    const QJsonObject record = promptRecord();
    // QJsonObject keeps its members sorted by key, so the order of the file comes from kPromptKeys
    // and not from the record.
    for (const QString &key : kPromptKeys)
        prompt.append({key, jsonText(record.value(key))});
    const QString promptFile = objectText({{id, objectText(prompt, 2)}}, 1);
    return objectText({{ToolCatalogue::kToolsFile, toolRecord}, {ToolCatalogue::kPromptsFile, promptFile}}, 0);
}

// The pointer leads into this definition's own list, so it is valid only while the definition
// lives and its options stay unchanged. Keep a definition returned by value in a variable before
// asking it for an option.
const ToolOption *ToolDefinition::option(const QString &key) const
{
    for (const ToolOption &o : options)
        if (o.key == key)
            return &o;
    return nullptr;
}

// ":/" is the prefix of Qt's resource system. The same two constants name the files in the
// exported text, so changing one changes both.
ToolCatalogue ToolCatalogue::embedded()
{
    return load(QStringLiteral(":/") + kToolsFile, QStringLiteral(":/") + kPromptsFile);
}

// Goes through tools.json first, which gives the catalogue its order, and then through
// prompts.json to find prompts that no tool claimed.
ToolCatalogue ToolCatalogue::load(const QString &toolsPath, const QString &promptsPath)
{
    QString toolsFault;
    // The qualified name is needed: inside this namespace, plain ToolCatalogue is the backend's
    // own class and not the shared reader.
    const std::optional<quillory::ToolCatalogue> records = quillory::ToolCatalogue::read(toolsPath, &toolsFault);
    if (!records)
        throw CatalogueError(toolsFault);
    const FileReader promptsFile(readFile(promptsPath), promptsPath);

    ToolCatalogue catalogue;
    const QJsonObject prompts = promptsFile.root();
    for (const CatalogueTool &record : records->tools()) {
        // Tools without a prompt are the desktop's own (local tools, shortcuts to others).
        if (!prompts.contains(record.id))
            continue;
        // A shortcut of the desktop runs the backend tool it names; a prompt of its own would
        // never be used.
        if (record.backendId != record.id)
            promptsFile.fail(QStringLiteral("there is a prompt for %1, which stands for %2 in the backend")
                                 .arg(quoted(record.id), quoted(record.backendId)));
        // The members left out here start with the struct's defaults. readPrompt() sets each of
        // them or throws, so no default ends up in a loaded tool.
        ToolDefinition tool{.id = record.id,
                            .name = record.label,
                            .description = record.description,
                            .category = record.category,
                            .options = record.options};
        readPrompt(
            promptsFile,
            promptsFile.object(prompts.value(record.id), QStringLiteral("the prompt of %1").arg(quoted(record.id))),
            tool);
        // The index must be written before the append: the list's size is then the position the
        // tool is about to take, and tool.id has not been moved away yet.
        catalogue.m_index.insert(tool.id, catalogue.m_tools.size());
        catalogue.m_tools.append(std::move(tool));
    }
    // Without this check a misspelt id in prompts.json would go unnoticed, since the loop above
    // merely skips a tool that has no prompt. It asks the full list of records, not the catalogue
    // being built.
    for (auto it = prompts.constBegin(); it != prompts.constEnd(); ++it)
        if (!records->find(it.key()))
            promptsFile.fail(QStringLiteral("there is a prompt for %1, which %2 does not list")
                                 .arg(quoted(it.key()), QString(kToolsFile)));
    for (const QLatin1String id : {CoreTools::ask, CoreTools::liveNotes, CoreTools::documentDraft, CoreTools::formula,
                                   CoreTools::narrative, CoreTools::taskList, CoreTools::slideOutline})
        if (!catalogue.find(id))
            promptsFile.fail(QStringLiteral("the backend needs a prompt for %1").arg(quoted(id)));
    qCInfo(lcCatalogue) << "built-in tools:" << catalogue.m_tools.size();
    return catalogue;
}

// Returns null for an unknown id; otherwise a pointer into m_tools that must not outlive the
// catalogue. The index holds positions and not pointers, so it stays right when a catalogue is
// copied or moved.
const ToolDefinition *ToolCatalogue::find(const QString &id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_tools.at(*it);
}

QStringList ToolCatalogue::categories() const
{
    QStringList list;
    for (const ToolDefinition &t : m_tools)
        if (!list.contains(t.category))
            list << t.category;
    return list;
}

// Chosen by category, so a new email or meeting tool in the catalogue appears here without a
// change to the code. Tools that are switched off are listed too.
QStringList ToolCatalogue::assistants() const
{
    QStringList list;
    for (const ToolDefinition &t : m_tools)
        if ((t.category == QLatin1String("email") || t.category == QLatin1String("meetings")) && !isInternal(t.id))
            list << t.id;
    return list;
}

// find() needs no null check here because the ids come from assistants(), which reads them from
// the same list. The partition is stable: a, b, meeting_agenda, c becomes meeting_agenda, a, b, c.
QStringList ToolCatalogue::meetingGenerators() const
{
    QStringList list;
    for (const QString &id : assistants())
        if (find(id)->category == QLatin1String("meetings"))
            list << id;
    // The agenda is written before a meeting and has always led this list.
    std::stable_partition(list.begin(), list.end(),
                          [](const QString &id) { return id == QLatin1String("meeting_agenda"); });
    return list;
}

bool ToolCatalogue::isInternal(const QString &id)
{
    return id == CoreTools::liveNotes;
}

// A placeholder without a value is replaced by nothing and is no error. The result is trimmed as a
// whole, so white space at the outer ends of a filled-in value goes as well.
QString ToolCatalogue::render(const QString &pattern, const QHash<QString, QString> &values)
{
    // Spaces inside the braces are allowed, so {{ text }} equals {{text}}. A name with other
    // characters, such as {{a-b}}, does not match and stays in the output as written.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([A-Za-z0-9_]+)\\s*\\}\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // last is the end of the previous placeholder in the pattern. In "Hi {{name}}!" the match
        // runs from 3 to 11, so "Hi " is copied, then the value, and the "!" from position 11
        // follows after the loop.
        out += pattern.mid(last, m.capturedStart() - last);
        out += values.value(m.captured(1));
        last = m.capturedEnd();
    }
    out += pattern.mid(last);
    return out.trimmed();
}

} // namespace quillory::backend
