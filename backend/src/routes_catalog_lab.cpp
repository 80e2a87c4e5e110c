// The developer catalog lab: list, read, edit, reset and export the built-in tools. Only
// with DEV_CATALOG_LAB=true, and with the DEV_CATALOG_LAB_CODE access code when one is set.
#include "routes.h"

#include "api_error.h"
#include "body_reader.h"
#include "router.h"
#include "service_context.h"
#include "tool_registry.h"

#include <QCryptographicHash>

namespace {

const QString kTool = QStringLiteral("/api/v1/dev/catalog/{id}");

// Hashing first makes the comparison independent of where the texts differ and of their lengths.
bool sameSecret(const QByteArray &given, const QByteArray &expected)
{
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

void requireLab(const ServiceContext &context, const Request &request)
{
    if (!context.config.catalogLabEnabled)
        throw ApiError(403, QStringLiteral("catalog_lab_disabled"),
                       QStringLiteral("Catalog lab is off. Set DEV_CATALOG_LAB=true in backend/.env and restart the backend."));
    const QString expected = context.config.catalogLabCode;
    if (expected.isEmpty())
        return;
    const QByteArray given = request.header("x-dev-catalog-code").trimmed();
    if (given.isEmpty())
        throw ApiError(401, QStringLiteral("catalog_code_required"),
                       QStringLiteral("Enter the code from DEV_CATALOG_LAB_CODE in backend/.env."));
    if (!sameSecret(given, expected.toUtf8()))
        throw ApiError(403, QStringLiteral("catalog_code_invalid"), QStringLiteral("The catalog lab code is not correct."));
}

QJsonObject labJson(const ToolDefinition &tool)
{
    QJsonObject json = tool.toJson();
    const ToolDefinition *builtIn = ToolCatalogue::builtIn(tool.id);
    json.insert(QStringLiteral("modified"), builtIn && builtIn->toCatalogText() != tool.toCatalogText());
    return json;
}

} // namespace

void registerCatalogLabRoutes(Router &router, ServiceContext &context)
{
    ToolRegistry &tools = *context.tools;

    router.add(QStringLiteral("GET"), QStringLiteral("/api/v1/dev/catalog"), [&context, &tools](const Request &request) {
        requireLab(context, request);
        const QString category = request.queryValue(QStringLiteral("category")).trimmed();
        QJsonArray list;
        for (const ToolDefinition &tool : tools.all())
            if (category.isEmpty() || category == QLatin1String("all") || tool.category == category)
                list.append(labJson(tool));
        return Reply::json(QJsonObject{{QStringLiteral("apps"), list},
                                       {QStringLiteral("categories"), QJsonArray::fromStringList(ToolCatalogue::categories())}});
    });

    router.add(QStringLiteral("GET"), kTool, [&context, &tools](const Request &request) {
        requireLab(context, request);
        return Reply::json(labJson(tools.require(request.param(QStringLiteral("id")))));
    });

    router.add(QStringLiteral("PUT"), kTool, [&context, &tools](const Request &request) {
        requireLab(context, request);
        const QString id = request.param(QStringLiteral("id"));
        tools.require(id);
        const BodyReader body = BodyReader::parse(request);
        const QJsonObject edit{
            {QStringLiteral("name"), body.requiredText(QStringLiteral("name"), 120).trimmed()},
            {QStringLiteral("description"), body.text(QStringLiteral("description"), QString(), 1000).trimmed()},
            {QStringLiteral("system_instruction"), body.requiredText(QStringLiteral("system_instruction"), 20000).trimmed()},
            {QStringLiteral("user_prompt_template"), body.requiredText(QStringLiteral("user_prompt_template"), 20000).trimmed()},
            {QStringLiteral("temperature"), body.optionalNumber(QStringLiteral("temperature"), 0.0, 2.0).value_or(0.2)},
            {QStringLiteral("max_tokens"), body.optionalInteger(QStringLiteral("max_tokens"), 1, 32768).value_or(1024)},
            {QStringLiteral("enabled"), body.flag(QStringLiteral("enabled"), true)},
        };
        // Options are part of the tool's contract with the desktop; the lab sends them back
        // unchanged and they are not edited here.
        body.optionalObjectList(QStringLiteral("options"));
        tools.save(id, edit);
        return Reply::json(labJson(tools.require(id)));
    });

    router.add(QStringLiteral("POST"), kTool + QStringLiteral("/reset"), [&context, &tools](const Request &request) {
        requireLab(context, request);
        BodyReader::parse(request, true);
        const QString id = request.param(QStringLiteral("id"));
        tools.reset(id);
        return Reply::json(labJson(tools.require(id)));
    });

    router.add(QStringLiteral("GET"), kTool + QStringLiteral("/export"), [&context, &tools](const Request &request) {
        requireLab(context, request);
        const ToolDefinition tool = tools.require(request.param(QStringLiteral("id")));
        return Reply::json(QJsonObject{{QStringLiteral("id"), tool.id}, {QStringLiteral("catalog_text"), tool.toCatalogText()}});
    });
}
