/*
 * Serves the developer endpoints that show, change, reset and export the built-in tools. Each
 * handler calls requireLab() before anything else, so a refused request neither reads nor changes
 * a tool. Reads and edits go through the tool registry, and the handlers that change a tool fetch
 * it again afterwards, so the answer shows what is now in effect. labJson() gives list, get, save
 * and reset one common shape for a tool.
 */
#include "catalog_lab_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "service_context.h"
#include "tool_registry.h"

#include <QCryptographicHash>

namespace quillory::backend {

namespace {

// Hashing first makes the comparison independent of where the texts differ and of their lengths.
bool sameSecret(const QByteArray &given, const QByteArray &expected)
{
    // Both digests are 32 bytes whatever the input, so one index is in range for both.
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    unsigned char difference = 0;
    // The loop has no early exit: differing bits are collected with OR, so 0x41 against 0x43
    // leaves 0x02 set to the end.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace

// Throws unless the request may use the lab. The switches are checked before the code, so a
// disabled lab answers 403 whether or not a code was sent; a missing code gives 401 and a wrong
// one 403.
void CatalogLabHandlers::requireLab(const Request &request) const
{
    if (!m_context.config.catalogLabEnabled)
        throw ApiError(
            403, QStringLiteral("catalog_lab_disabled"),
            QStringLiteral("Catalog lab is off. Set DEV_CATALOG_LAB=true in backend/.env and restart the backend."));
    if (!m_context.config.catalogLabAvailable())
        throw ApiError(403, QStringLiteral("catalog_lab_disabled"),
                       QStringLiteral("Catalog lab is off on a backend shared through access tokens: its edits change "
                                      "the built-in tools of every user. An administrator can allow it with "
                                      "DEV_CATALOG_LAB_SHARED=true."));
    const QString expected = m_context.config.catalogLabCode;
    // With no code configured, the switches above are the only condition.
    if (expected.isEmpty())
        return;
    const QByteArray given = request.header("x-dev-catalog-code").trimmed();
    if (given.isEmpty())
        throw ApiError(401, QStringLiteral("catalog_code_required"),
                       QStringLiteral("Enter the code from DEV_CATALOG_LAB_CODE in backend/.env."));
    if (!sameSecret(given, expected.toUtf8()))
        throw ApiError(403, QStringLiteral("catalog_code_invalid"),
                       QStringLiteral("The catalog lab code is not correct."));
}

// The tool in effect, and whether the lab's edit makes it differ from the embedded catalogue.
QJsonObject CatalogLabHandlers::labJson(const ToolDefinition &tool) const
{
    QJsonObject json = tool.toJson();
    const ToolDefinition *builtIn = m_context.tools->catalogue().find(tool.id);
    // The catalogue texts are compared, not the mere presence of an edit, so saving values that
    // yield the same text leaves this false. It is also false when the embedded catalogue has no
    // tool with this id.
    json.insert(QStringLiteral("modified"), builtIn && builtIn->toCatalogueText() != tool.toCatalogueText());
    return json;
}

Reply CatalogLabHandlers::list(const Request &request)
{
    requireLab(request);
    const QString category = request.queryValue(QStringLiteral("category")).trimmed();
    QJsonArray list;
    // An empty category or "all" lists every tool; an unknown one gives an empty list, still with
    // the full set of categories.
    for (const ToolDefinition &tool : m_context.tools->all())
        if (category.isEmpty() || category == QLatin1String("all") || tool.category == category)
            list.append(labJson(tool));
    return Reply::json(QJsonObject{
        {QStringLiteral("apps"), list},
        {QStringLiteral("categories"), QJsonArray::fromStringList(m_context.tools->catalogue().categories())}});
}

Reply CatalogLabHandlers::get(const Request &request)
{
    requireLab(request);
    return Reply::json(labJson(m_context.tools->require(request.param(QStringLiteral("id")))));
}

Reply CatalogLabHandlers::save(const Request &request)
{
    requireLab(request);
    const QString id = request.param(QStringLiteral("id"));
    // The result is dropped: the call makes an unknown id fail before the body is read or anything
    // is saved.
    m_context.tools->require(id);
    const BodyReader body = BodyReader::parse(request);
    // The edit is a full replacement, not a patch: a member left out takes the default here, not
    // the tool's current value. A body without a temperature saves 0.2, and one without a
    // description saves an empty text.
    const QJsonObject edit{
        {QStringLiteral("name"), body.requiredText(QStringLiteral("name"), 120).trimmed()},
        {QStringLiteral("description"), body.text(QStringLiteral("description"), QString(), 1000).trimmed()},
        {QStringLiteral("system_instruction"),
         body.requiredText(QStringLiteral("system_instruction"), 20000).trimmed()},
        {QStringLiteral("user_prompt_template"),
         body.requiredText(QStringLiteral("user_prompt_template"), 20000).trimmed()},
        {QStringLiteral("temperature"), body.optionalNumber(QStringLiteral("temperature"), 0.0, 2.0).value_or(0.2)},
        {QStringLiteral("max_tokens"), body.optionalInteger(QStringLiteral("max_tokens"), 1, 32768).value_or(1024)},
        {QStringLiteral("enabled"), body.flag(QStringLiteral("enabled"), true)},
    };
    // Options are part of the tool's contract with the desktop; the lab sends them back
    // unchanged and they are not edited here.
    body.optionalObjectList(QStringLiteral("options"));
    m_context.tools->save(id, edit);
    return Reply::json(labJson(m_context.tools->require(id)));
}

Reply CatalogLabHandlers::reset(const Request &request)
{
    requireLab(request);
    // Nothing in the body is used, and it may be empty, but a malformed one fails here while the
    // edit is still in place.
    BodyReader::parse(request, true);
    const QString id = request.param(QStringLiteral("id"));
    m_context.tools->reset(id);
    return Reply::json(labJson(m_context.tools->require(id)));
}

Reply CatalogLabHandlers::exportTool(const Request &request)
{
    requireLab(request);
    // This is the tool in effect, so the exported text includes any saved lab edit.
    const ToolDefinition tool = m_context.tools->require(request.param(QStringLiteral("id")));
    return Reply::json(
        QJsonObject{{QStringLiteral("id"), tool.id}, {QStringLiteral("catalog_text"), tool.toCatalogueText()}});
}

} // namespace quillory::backend
