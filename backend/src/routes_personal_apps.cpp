// Personal tools: definitions with versions, enable/disable, duplicate, export and import of
// the definition, preview and execution through the language model.
#include "routes.h"

#include "api_error.h"
#include "body_reader.h"
#include "personal_app_store.h"
#include "prompt_runner.h"
#include "router.h"
#include "service_context.h"

#include <QRegularExpression>

namespace {

const QString kBase = QStringLiteral("/api/v1/personal-apps");
const QString kTool = QStringLiteral("/api/v1/personal-apps/{id}");
const QString kExportFormat = QStringLiteral("quillory-tool");
constexpr int kExportFormatVersion = 1;

// The definition as stored: every key present, each checked and trimmed.
QJsonObject readDefinition(const BodyReader &d)
{
    const QString model = d.text(QStringLiteral("model"), QString(), 200).trimmed();
    static const QRegularExpression modelName(QStringLiteral("^[A-Za-z0-9._:/@+-]*$"));
    if (!modelName.match(model).hasMatch())
        throw ApiError::invalidField(QStringLiteral("\"model\" may hold only letters, digits and . _ : / @ + -"));
    return {
        {QStringLiteral("name"), d.requiredText(QStringLiteral("name"), 120).trimmed()},
        {QStringLiteral("description"), d.text(QStringLiteral("description"), QString(), 1000).trimmed()},
        {QStringLiteral("category"),
         d.choice(QStringLiteral("category"),
                  {QStringLiteral("personal"), QStringLiteral("writing"), QStringLiteral("email"), QStringLiteral("documents"),
                   QStringLiteral("meetings"), QStringLiteral("data"), QStringLiteral("tasks")},
                  QStringLiteral("personal"))},
        {QStringLiteral("icon"),
         d.choice(QStringLiteral("icon"),
                  {QStringLiteral("star"), QStringLiteral("edit"), QStringLiteral("mail"), QStringLiteral("description"),
                   QStringLiteral("table"), QStringLiteral("task"), QStringLiteral("groups"), QStringLiteral("bolt")},
                  QStringLiteral("star"))},
        {QStringLiteral("system_instruction"), d.requiredText(QStringLiteral("system_instruction"), 20000).trimmed()},
        {QStringLiteral("input_type"),
         d.choice(QStringLiteral("input_type"), {QStringLiteral("selection"), QStringLiteral("text"), QStringLiteral("notes")},
                  QStringLiteral("selection"))},
        {QStringLiteral("output_type"),
         d.choice(QStringLiteral("output_type"), {QStringLiteral("markdown"), QStringLiteral("text")}, QStringLiteral("markdown"))},
        {QStringLiteral("tone"), d.text(QStringLiteral("tone"), QString(), 200).trimmed()},
        {QStringLiteral("length"),
         d.choice(QStringLiteral("length"), {QString(), QStringLiteral("short"), QStringLiteral("medium"), QStringLiteral("long")},
                  QString())},
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), d.optionalNumber(QStringLiteral("temperature"), 0.0, 2.0).value_or(0.2)},
        {QStringLiteral("max_tokens"), d.optionalInteger(QStringLiteral("max_tokens"), 1, 8192).value_or(800)},
        {QStringLiteral("allow_copy"), d.flag(QStringLiteral("allow_copy"), true)},
        {QStringLiteral("allow_insert"), d.flag(QStringLiteral("allow_insert"), false)},
        {QStringLiteral("allow_export"), d.flag(QStringLiteral("allow_export"), false)},
    };
}

QJsonObject definitionOf(QJsonObject tool)
{
    for (const char *key : {"id", "enabled", "version", "created_at", "updated_at"})
        tool.remove(QString::fromLatin1(key));
    return tool;
}

QCoro::Task<Reply> runTool(ServiceContext &context, QJsonObject tool, QString text)
{
    QString system = tool.value(QStringLiteral("system_instruction")).toString();
    const QString tone = tool.value(QStringLiteral("tone")).toString();
    const QString length = tool.value(QStringLiteral("length")).toString();
    if (!tone.isEmpty())
        system += QStringLiteral("\n\nTone: ") + tone + QLatin1Char('.');
    if (!length.isEmpty())
        system += QStringLiteral("\nLength of the answer: ") + length + QLatin1Char('.');
    system += tool.value(QStringLiteral("output_type")).toString() == QLatin1String("text")
                  ? QStringLiteral("\nAnswer in plain text without Markdown.")
                  : QStringLiteral("\nYou may format the answer with Markdown.");
    PromptSettings settings;
    settings.model = tool.value(QStringLiteral("model")).toString();
    settings.temperature = tool.value(QStringLiteral("temperature")).toDouble(0.2);
    settings.maxTokens = tool.value(QStringLiteral("max_tokens")).toInt(800);

    auto pending = context.prompts->runRaw(system, text, settings);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(QJsonObject{{QStringLiteral("output_text"), result.text},
                                      {QStringLiteral("message"), QString()},
                                      {QStringLiteral("model"), result.model},
                                      {QStringLiteral("allow_copy"), tool.value(QStringLiteral("allow_copy")).toBool(true)},
                                      {QStringLiteral("allow_insert"), tool.value(QStringLiteral("allow_insert")).toBool()},
                                      {QStringLiteral("allow_export"), tool.value(QStringLiteral("allow_export")).toBool()}});
}

} // namespace

void registerPersonalAppRoutes(Router &router, ServiceContext &context)
{
    PersonalAppStore &apps = *context.personalApps;

    router.add(QStringLiteral("GET"), kBase, [&apps](const Request &request) {
        return Reply::json(QJsonObject{{QStringLiteral("apps"), apps.list(request.userId())}});
    });

    router.add(QStringLiteral("POST"), kBase, [&apps](const Request &request) {
        const QString userId = request.userId();
        return Reply::json(apps.create(userId, readDefinition(BodyReader::parse(request))), 201);
    });

    router.add(QStringLiteral("GET"), kTool, [&apps](const Request &request) {
        return Reply::json(apps.get(request.userId(), request.param(QStringLiteral("id"))));
    });

    router.add(QStringLiteral("PUT"), kTool, [&apps](const Request &request) {
        const QString userId = request.userId();
        const QJsonObject definition = readDefinition(BodyReader::parse(request));
        return Reply::json(apps.update(userId, request.param(QStringLiteral("id")), definition));
    });

    router.add(QStringLiteral("DELETE"), kTool, [&apps](const Request &request) {
        const QString id = request.param(QStringLiteral("id"));
        apps.remove(request.userId(), id);
        return Reply::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
    });

    for (const bool enabled : {true, false}) {
        router.add(QStringLiteral("POST"), kTool + (enabled ? QStringLiteral("/enable") : QStringLiteral("/disable")),
                   [&apps, enabled](const Request &request) {
                       const QString userId = request.userId();
                       BodyReader::parse(request, true);
                       return Reply::json(apps.setEnabled(userId, request.param(QStringLiteral("id")), enabled));
                   });
    }

    router.add(QStringLiteral("POST"), kTool + QStringLiteral("/duplicate"), [&apps](const Request &request) {
        const QString userId = request.userId();
        BodyReader::parse(request, true);
        return Reply::json(apps.duplicate(userId, request.param(QStringLiteral("id"))), 201);
    });

    router.add(QStringLiteral("GET"), kTool + QStringLiteral("/export"), [&apps](const Request &request) {
        const QJsonObject tool = apps.get(request.userId(), request.param(QStringLiteral("id")));
        return Reply::json(QJsonObject{{QStringLiteral("format"), kExportFormat},
                                       {QStringLiteral("format_version"), kExportFormatVersion},
                                       {QStringLiteral("exported_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                       {QStringLiteral("tool"), definitionOf(tool)}});
    });

    router.add(QStringLiteral("GET"), kTool + QStringLiteral("/versions"), [&apps](const Request &request) {
        return Reply::json(QJsonObject{{QStringLiteral("versions"), apps.versions(request.userId(), request.param(QStringLiteral("id")))}});
    });

    // Accepts the export object, or a bare definition.
    router.add(QStringLiteral("POST"), kBase + QStringLiteral("/import"), [&apps](const Request &request) {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        if (body.has(QStringLiteral("format")) || body.has(QStringLiteral("tool"))) {
            if (body.text(QStringLiteral("format"), kExportFormat, 50) != kExportFormat)
                throw ApiError::invalidField(QStringLiteral("\"format\" must be \"%1\".").arg(kExportFormat));
            if (body.optionalInteger(QStringLiteral("format_version"), 1, 1000).value_or(1) > kExportFormatVersion)
                throw ApiError::invalidField(QStringLiteral("This definition was written by a newer Quillory (format version %1).")
                                                 .arg(body.object().value(QStringLiteral("format_version")).toInt()));
            return Reply::json(apps.create(userId, readDefinition(body.nested(QStringLiteral("tool")))), 201);
        }
        return Reply::json(apps.create(userId, readDefinition(body)), 201);
    });

    router.addAsync(QStringLiteral("POST"), kBase + QStringLiteral("/preview"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        request.userId();
        const BodyReader body = BodyReader::parse(request);
        const QJsonObject tool = readDefinition(body.nested(QStringLiteral("tool")));
        const QString text = body.requiredText(QStringLiteral("text"), 100000);
        context.prompts->requireConfigured();
        auto pending = runTool(context, tool, text);
        auto answer = co_await std::move(pending);
        co_return answer;
    });

    router.addAsync(QStringLiteral("POST"), kTool + QStringLiteral("/execute"),
                    [&context, &apps](Request request) -> QCoro::Task<Reply> {
        const QString userId = request.userId();
        const BodyReader body = BodyReader::parse(request);
        const QJsonObject tool = apps.get(userId, request.param(QStringLiteral("id")));
        const QString text = body.requiredText(QStringLiteral("text"), 100000);
        if (!tool.value(QStringLiteral("enabled")).toBool(true))
            throw ApiError(409, QStringLiteral("app_disabled"),
                           QStringLiteral("The tool \"%1\" is turned off. Enable it first.").arg(tool.value(QStringLiteral("name")).toString()));
        context.prompts->requireConfigured();
        auto pending = runTool(context, tool, text);
        auto answer = co_await std::move(pending);
        co_return answer;
    });
}
