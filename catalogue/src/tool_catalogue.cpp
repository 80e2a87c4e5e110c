/*
 * Turns the catalogue's JSON into a list of tools and categories with an index by id, and answers
 * lookups from it. The small readers check the JSON piece by piece and throw a Fault through
 * fail(); read() catches it and turns it into text, so a caller gets a complete catalogue or none.
 * The order inside read() matters: tools first, then the categories that name them, then a second
 * pass over the tools for references that need both. The lookups rely on the rules established
 * there.
 */
#include <quillory/catalogue/tool_catalogue.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace quillory {

namespace {

// The only format this reader knows; a file of another format fails rather than being
// half-understood.
constexpr int catalogueFormat = 1;

// A fault found while reading; caught once in ToolCatalogue::read.
struct Fault {
    QString reason;
};

// Being noreturn, it lets the readers use a value right after its check without an else branch.
[[noreturn]] void fail(const QString &reason)
{
    throw Fault{reason};
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Blank text counts as missing, but the value comes back untrimmed, so "a" and " a" are two
// different ids.
QString requiredText(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        fail(QStringLiteral("%1 needs %2 as non-empty text").arg(where, quoted(key)));
    return value.toString();
}

// An absent key and an empty text give the same empty result, so callers cannot tell them apart. A
// JSON null is neither absent nor text and fails.
QString optionalText(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isString())
        fail(QStringLiteral("%1 has %2 that is not text").arg(where, quoted(key)));
    return value.toString();
}

QJsonArray requiredList(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(QStringLiteral("%1 needs %2 as a list").arg(where, quoted(key)));
    return value.toArray();
}

QJsonObject objectAt(const QJsonArray &list, qsizetype index, const QString &where)
{
    const QJsonValue value = list.at(index);
    if (!value.isObject())
        fail(QStringLiteral("%1 is not an object").arg(where));
    return value.toObject();
}

CatalogueOption readOption(const QJsonObject &object, const QString &where)
{
    CatalogueOption option;
    option.key = requiredText(object, QStringLiteral("key"), where);
    // Once the key is known, messages carry it beside the position, as in: the tool "x", option 0
    // ("tone").
    const QString named = QStringLiteral("%1 (%2)").arg(where, quoted(option.key));
    option.label = requiredText(object, QStringLiteral("label"), named);
    const QJsonArray choices = requiredList(object, QStringLiteral("choices"), named);
    if (choices.isEmpty())
        fail(QStringLiteral("%1 has no choices").arg(named));
    for (const QJsonValue &choice : choices) {
        if (!choice.isString())
            fail(QStringLiteral("%1 has a choice that is not text").arg(named));
        option.choices.append(choice.toString());
    }
    // The default must be non-empty while a choice may be empty, so an empty choice can be offered
    // but not preselected. The comparison is exact, including case and blanks.
    option.defaultValue = requiredText(object, QStringLiteral("default"), named);
    if (!option.choices.contains(option.defaultValue))
        fail(QStringLiteral("%1 has the default %2, which is not one of its choices")
                 .arg(named, quoted(option.defaultValue)));
    return option;
}

// Checks only what one record can show by itself. Whether the category and the backend tool exist
// is decided in read(), after all records are in.
CatalogueTool readTool(const QJsonObject &object, const QString &where)
{
    CatalogueTool tool;
    tool.id = requiredText(object, QStringLiteral("id"), where);
    const QString named = QStringLiteral("the tool %1").arg(quoted(tool.id));
    tool.label = requiredText(object, QStringLiteral("label"), named);
    tool.description = requiredText(object, QStringLiteral("description"), named);
    tool.category = requiredText(object, QStringLiteral("category"), named);
    tool.icon = optionalText(object, QStringLiteral("icon"), named);
    tool.runLabel = optionalText(object, QStringLiteral("run_label"), named);
    tool.busyLabel = optionalText(object, QStringLiteral("busy_label"), named);
    tool.explanation = optionalText(object, QStringLiteral("explanation"), named);
    tool.contextLabel = optionalText(object, QStringLiteral("context_label"), named);
    // The fallbacks are filled in here, so later code can use both fields without testing for
    // empty. A tool without "backend_id" thus names itself, which is how read() recognises the end
    // of a forwarding step.
    if (tool.contextLabel.isEmpty())
        tool.contextLabel = tool.label;
    tool.backendId = optionalText(object, QStringLiteral("backend_id"), named);
    if (tool.backendId.isEmpty())
        tool.backendId = tool.id;

    // Checked before the conversion, because toBool(false) would quietly turn the text "true" into
    // false.
    const QJsonValue local = object.value(QStringLiteral("local"));
    if (!local.isUndefined() && !local.isBool())
        fail(QStringLiteral("%1 has \"local\" that is not true or false").arg(named));
    tool.local = local.toBool(false);

    // Leaving the key out means no options; a key that is present must hold a list, so null fails.
    if (object.contains(QStringLiteral("options"))) {
        const QJsonArray options = requiredList(object, QStringLiteral("options"), named);
        QSet<QString> keys;
        for (qsizetype i = 0; i < options.size(); ++i) {
            const QString optionWhere = QStringLiteral("%1, option %2").arg(named).arg(i);
            CatalogueOption option = readOption(objectAt(options, i, optionWhere), optionWhere);
            // Option keys must be unique within one tool only; two tools may use the same key.
            if (keys.contains(option.key))
                fail(QStringLiteral("%1 has the option key %2 twice").arg(named, quoted(option.key)));
            keys.insert(option.key);
            tool.options.append(std::move(option));
        }
    }
    return tool;
}

// A value as it would be written in the file, for messages; "missing" when absent.
QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("missing");
    // A JSON document holds an array or an object at its top, so the value is wrapped in a list
    // and the brackets are cut off again: 2 becomes [2] and then 2. Text keeps its quotation
    // marks, which tells "1" from 1 in a message.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString lineOf(const QByteArray &data, int offset)
{
    return QString::number(data.left(offset).count('\n') + 1);
}

} // namespace

const ToolCatalogue &ToolCatalogue::instance()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together; the others wait for it.
    static const ToolCatalogue catalogue = load(QStringLiteral(":/catalogue/tools.json"));
    return catalogue;
}

ToolCatalogue ToolCatalogue::load(const QString &path)
{
    QString error;
    std::optional<ToolCatalogue> catalogue = read(path, &error);
    // qFatal does not return, so the optional holds a value below.
    if (!catalogue)
        qFatal("Tool catalogue %s.", qUtf8Printable(error));
    return std::move(*catalogue);
}

// Everything is built in a local catalogue, so a fault halfway discards the partial result.
// `error` may be null and is left untouched on success.
std::optional<ToolCatalogue> ToolCatalogue::read(const QString &path, QString *error)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
        const QByteArray data = file.readAll();

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            fail(QStringLiteral("not valid JSON: %1 on line %2")
                     .arg(parseError.errorString(), lineOf(data, parseError.offset)));
        if (!document.isObject())
            fail(QStringLiteral("the top level is not a JSON object"));
        const QJsonObject root = document.object();

        const QJsonValue format = root.value(QStringLiteral("format"));
        // Compared as a double so that 1.5 is refused instead of being cut to 1. The text "1"
        // fails the type check.
        if (!format.isDouble() || format.toDouble() != catalogueFormat)
            fail(QStringLiteral("\"format\" is %1, not %2, the format this program reads")
                     .arg(jsonText(format))
                     .arg(catalogueFormat));

        ToolCatalogue catalogue;
        const QJsonArray tools = requiredList(root, QStringLiteral("tools"), QStringLiteral("the file"));
        for (qsizetype i = 0; i < tools.size(); ++i) {
            const QString where = QStringLiteral("tool %1").arg(i);
            const QJsonObject record = objectAt(tools, i, where);
            // The id is read ahead of the rest, so a repeated tool is reported as such before any
            // other fault in its record.
            const QString id = requiredText(record, QStringLiteral("id"), where);
            if (catalogue._toolIndex.contains(id))
                fail(QStringLiteral("the tool %1 is listed twice").arg(quoted(id)));
            CatalogueTool tool = readTool(record, where);
            // The size before the append is the position the tool is about to take, so these two
            // lines must keep their order; the id is also needed before the move empties it.
            // Positions, unlike pointers, stay right when the list grows or the catalogue is
            // copied.
            catalogue._toolIndex.insert(tool.id, catalogue._tools.size());
            catalogue._tools.append(std::move(tool));
        }

        const QJsonArray categories = requiredList(root, QStringLiteral("categories"), QStringLiteral("the file"));
        QSet<QString> categoryIds;
        for (qsizetype i = 0; i < categories.size(); ++i) {
            const QString where = QStringLiteral("category %1").arg(i);
            const QJsonObject object = objectAt(categories, i, where);
            CatalogueCategory category;
            category.id = requiredText(object, QStringLiteral("id"), where);
            const QString named = QStringLiteral("category %1").arg(quoted(category.id));
            category.defaultTool = requiredText(object, QStringLiteral("default_tool"), named);
            if (categoryIds.contains(category.id))
                fail(QStringLiteral("the category %1 is listed twice").arg(quoted(category.id)));
            categoryIds.insert(category.id);
            // Works only because all tools are already indexed at this point.
            const CatalogueTool *defaultTool = catalogue.find(category.defaultTool);
            if (!defaultTool)
                fail(QStringLiteral("%1 has the default tool %2, which is not in the catalogue")
                         .arg(named, quoted(category.defaultTool)));
            // Guarantees that the tool a category opens with also appears in toolsInCategory for
            // it.
            if (defaultTool->category != category.id)
                fail(QStringLiteral("%1 has the default tool %2 of the category %3")
                         .arg(named, quoted(category.defaultTool), quoted(defaultTool->category)));
            catalogue._categories.append(std::move(category));
        }

        // A second pass, since a tool may name a backend tool further down the file and the
        // category ids were not known in the first. as_const keeps the loop from detaching the
        // list.
        for (const CatalogueTool &tool : std::as_const(catalogue._tools)) {
            const QString named = QStringLiteral("the tool %1").arg(quoted(tool.id));
            if (!categoryIds.contains(tool.category))
                fail(QStringLiteral("%1 has the category %2, which is not in \"categories\"")
                         .arg(named, quoted(tool.category)));
            // Forwarding is one step: whoever maps an id sends the target's id as it is.
            const CatalogueTool *backend = catalogue.find(tool.backendId);
            if (!backend)
                fail(QStringLiteral("%1 is run by %2, which is not in the catalogue")
                         .arg(named, quoted(tool.backendId)));
            // If a is run by b and b by itself, this passes. If b were run by c,
            // backendToolId("a") would still answer b, because it looks up once and does not
            // follow the chain.
            if (backend->backendId != backend->id)
                fail(QStringLiteral("%1 is run by %2, which is itself run by %3")
                         .arg(named, quoted(backend->id), quoted(backend->backendId)));
        }
        return catalogue;
    } catch (const Fault &fault) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, fault.reason);
        return std::nullopt;
    }
}

const CatalogueTool *ToolCatalogue::find(const QString &id) const
{
    const auto it = _toolIndex.constFind(id);
    // The stored position indexes _tools directly; nothing changes either container after read(),
    // so the two stay in step.
    return it == _toolIndex.constEnd() ? nullptr : &_tools.at(*it);
}

QList<CatalogueTool> ToolCatalogue::toolsInCategory(const QString &category) const
{
    QList<CatalogueTool> found;
    for (const CatalogueTool &tool : _tools) {
        if (tool.category == category)
            found.append(tool);
    }
    return found;
}

// read() refuses an empty default, so an empty result can only mean that the category is unknown.
QString ToolCatalogue::defaultToolId(const QString &category) const
{
    for (const CatalogueCategory &entry : _categories) {
        if (entry.id == category)
            return entry.defaultTool;
    }
    return {};
}

const CatalogueTool *ToolCatalogue::defaultTool(const QString &category) const
{
    const QString id = defaultToolId(category);
    return id.isEmpty() ? nullptr : find(id);
}

QString ToolCatalogue::backendToolId(const QString &toolId) const
{
    // An unknown id passes through, so the result alone does not show that the tool exists; find()
    // does.
    const CatalogueTool *tool = find(toolId);
    return tool ? tool->backendId : toolId;
}

} // namespace quillory
