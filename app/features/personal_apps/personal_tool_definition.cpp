/*
 * Converts tool definitions between the editor's fields and the backend's JSON, reads the answers
 * of runs, and sorts pasted text into kinds before an import. Reading a definition is strict about
 * types because the result is edited and sent back, while reading a run's answer takes what it can
 * use. The choice lists are built on first use and handed out by reference; callers pair their
 * entries with the editor's choices by position.
 */
#include "features/personal_apps/personal_tool_definition.h"

#include "core/api/http_text.h"
#include "core/api/json_fields.h"

namespace quillory {

using namespace json;

const QStringList &PersonalToolDefinition::categories()
{
    static const QStringList list{QStringLiteral("personal"),  QStringLiteral("writing"),  QStringLiteral("email"),
                                  QStringLiteral("documents"), QStringLiteral("meetings"), QStringLiteral("data"),
                                  QStringLiteral("tasks")};
    return list;
}

const QStringList &PersonalToolDefinition::icons()
{
    static const QStringList list{QStringLiteral("star"),        QStringLiteral("edit"),  QStringLiteral("mail"),
                                  QStringLiteral("description"), QStringLiteral("table"), QStringLiteral("task"),
                                  QStringLiteral("groups"),      QStringLiteral("bolt")};
    return list;
}

const QStringList &PersonalToolDefinition::inputTypes()
{
    static const QStringList list{QStringLiteral("selection"), QStringLiteral("text"), QStringLiteral("notes")};
    return list;
}

const QStringList &PersonalToolDefinition::outputTypes()
{
    static const QStringList list{QStringLiteral("markdown"), QStringLiteral("text")};
    return list;
}

const QStringList &PersonalToolDefinition::lengths()
{
    // The order counts: the view model's lengthChoices, lengthIndex and choose share these
    // positions.
    static const QStringList list{QString(), QStringLiteral("short"), QStringLiteral("medium"), QStringLiteral("long")};
    return list;
}

const QList<qint64> &PersonalToolDefinition::maxTokenChoices()
{
    // These are offers, not limits: a definition may hold another number, and the view model then
    // adds it to the choices.
    static const QList<qint64> list{256, 800, 1600};
    return list;
}

JsonBody PersonalToolDefinition::toJson() const
{
    // Trimming touches the body only, so the editor's own fields keep what was typed: a name "
    // Mail " is sent as "Mail". The choice fields go out as they are.
    return {
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("description"), description.trimmed()},
        {QStringLiteral("category"), category},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("system_instruction"), systemInstruction.trimmed()},
        {QStringLiteral("input_type"), inputType},
        {QStringLiteral("output_type"), outputType},
        {QStringLiteral("tone"), tone.trimmed()},
        {QStringLiteral("length"), length},
        {QStringLiteral("model"), model.trimmed()},
        {QStringLiteral("temperature"), temperature},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("allow_copy"), allowCopy},
        {QStringLiteral("allow_insert"), allowInsert},
        {QStringLiteral("allow_export"), allowExport},
    };
}

PersonalToolDefinition PersonalToolDefinition::fromJson(const QJsonObject &tool)
{
    // A default-built definition supplies the fallbacks, so the member initializers remain the one
    // place where defaults are written.
    const PersonalToolDefinition defaults;
    PersonalToolDefinition d;
    d.name = stringOr(tool, QStringLiteral("name"), defaults.name);
    d.description = stringOr(tool, QStringLiteral("description"), defaults.description);
    d.category = stringOr(tool, QStringLiteral("category"), defaults.category);
    d.icon = stringOr(tool, QStringLiteral("icon"), defaults.icon);
    d.systemInstruction = stringOr(tool, QStringLiteral("system_instruction"), defaults.systemInstruction);
    d.inputType = stringOr(tool, QStringLiteral("input_type"), defaults.inputType);
    d.outputType = stringOr(tool, QStringLiteral("output_type"), defaults.outputType);
    d.tone = stringOr(tool, QStringLiteral("tone"), defaults.tone);
    d.length = stringOr(tool, QStringLiteral("length"), defaults.length);
    d.model = stringOr(tool, QStringLiteral("model"), defaults.model);
    // Without "max_tokens" this gives 800; a stored 4096 is kept although it is not among
    // maxTokenChoices.
    d.maxTokens = optionalInteger(tool, QStringLiteral("max_tokens")).value_or(defaults.maxTokens);
    d.allowCopy = boolOr(tool, QStringLiteral("allow_copy"), defaults.allowCopy);
    d.allowInsert = boolOr(tool, QStringLiteral("allow_insert"), defaults.allowInsert);
    d.allowExport = boolOr(tool, QStringLiteral("allow_export"), defaults.allowExport);
    return d;
}

PersonalToolRunResult PersonalToolRunResult::fromJson(const QJsonObject &answer)
{
    const auto flag = [&](const char *key) -> std::optional<bool> {
        const QJsonValue value = answer.value(QLatin1String(key));
        // An absent key or a text such as "true" counts as not stated, so the caller keeps its own
        // flag instead of reading false.
        return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
    };
    PersonalToolRunResult result;
    result.outputText = text(answer.value(QStringLiteral("output_text")));
    result.message = text(answer.value(QStringLiteral("message")));
    result.allowCopy = flag("allow_copy");
    result.allowInsert = flag("allow_insert");
    result.allowExport = flag("allow_export");
    return result;
}

QString PersonalToolRunResult::shown(const QString &fallback) const
{
    if (!outputText.isEmpty())
        return outputText;
    if (!message.isEmpty())
        return message;
    return fallback;
}

PastedDefinition PastedDefinition::read(const QString &text)
{
    PastedDefinition pasted;
    // Blankness is tested before size, so a long run of spaces is ignored as blank and not
    // reported as too long.
    if (text.trimmed().isEmpty())
        return pasted;
    // The size counts UTF-16 units, not bytes: 262144 pass and 262145 do not. Testing it before
    // parsing keeps oversized text away from the parser.
    if (text.size() > maxLength) {
        pasted.kind = Kind::tooLong;
        return pasted;
    }
    const std::optional<QJsonValue> value = http::parseJson(text);
    if (!value) {
        pasted.kind = Kind::notJson;
    } else if (!value->isObject()) {
        // An array such as [1] is JSON but no definition, so it gets a message of its own.
        pasted.kind = Kind::notObject;
    } else {
        pasted.kind = Kind::object;
        pasted.object = value->toObject();
    }
    return pasted;
}

QString PastedDefinition::message() const
{
    switch (kind) {
    case Kind::tooLong:
        return QStringLiteral("That text is too long for a tool definition.");
    case Kind::notJson:
        return QStringLiteral("That text is not JSON.");
    case Kind::notObject:
        return QStringLiteral("The definition must be a JSON object.");
    case Kind::blank:
    case Kind::object:
        break;
    }
    // Blank text and objects have nothing to report; importDefinition asks for a message only for
    // the other kinds.
    return {};
}

} // namespace quillory
