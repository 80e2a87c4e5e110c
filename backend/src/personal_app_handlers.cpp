/*
 * Answers the HTTP requests for a user's own prompt tools. Handlers take the user id from the
 * request, check the body where one matters and pass both to the store, which limits its queries
 * to that user. Definitions from create, update, import and preview all go through readDefinition,
 * so they share one set of limits and defaults. preview and execute are coroutines that meet in
 * runTool, which builds the system prompt and awaits the language model; preview takes its
 * definition from the body, execute from the store.
 */
#include "personal_app_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "personal_app_store.h"
#include "prompt_runner.h"
#include "service_context.h"

#include <QRegularExpression>

namespace quillory::backend {

namespace {

// exportDefinition writes these two values and importDefinition checks them. An import with a
// greater version number is refused, so raising the number shuts out new exports from servers that
// still have the old one.
const QString kExportFormat = QStringLiteral("quillory-tool");
constexpr int kExportFormatVersion = 1;

// The definition as stored: every key present, each checked and trimmed.
QJsonObject readDefinition(const BodyReader &d)
{
    // Trimmed before the pattern is applied, so blanks around the name do not make it invalid.
    const QString model = d.text(QStringLiteral("model"), QString(), 200).trimmed();
    // The star also lets an empty name through, which is how a tool without a model of its own is
    // stored.
    static const QRegularExpression modelName(QStringLiteral("^[A-Za-z0-9._:/@+-]*$"));
    if (!modelName.match(model).hasMatch())
        throw ApiError::invalidField(QStringLiteral("\"model\" may hold only letters, digits and . _ : / @ + -"));
    // Builds a new object instead of copying the body, so unknown keys are dropped and an "id",
    // "enabled" or "version" sent by a client does not enter the stored definition. A body with
    // just a name and a system instruction gets category "personal", icon "star", temperature 0.2,
    // 800 tokens and copying allowed, with insert and export off.
    return {
        {QStringLiteral("name"), d.requiredText(QStringLiteral("name"), 120).trimmed()},
        {QStringLiteral("description"), d.text(QStringLiteral("description"), QString(), 1000).trimmed()},
        {QStringLiteral("category"),
         d.choice(QStringLiteral("category"),
                  {QStringLiteral("personal"), QStringLiteral("writing"), QStringLiteral("email"),
                   QStringLiteral("documents"), QStringLiteral("meetings"), QStringLiteral("data"),
                   QStringLiteral("tasks")},
                  QStringLiteral("personal"))},
        {QStringLiteral("icon"),
         d.choice(QStringLiteral("icon"),
                  {QStringLiteral("star"), QStringLiteral("edit"), QStringLiteral("mail"),
                   QStringLiteral("description"), QStringLiteral("table"), QStringLiteral("task"),
                   QStringLiteral("groups"), QStringLiteral("bolt")},
                  QStringLiteral("star"))},
        {QStringLiteral("system_instruction"), d.requiredText(QStringLiteral("system_instruction"), 20000).trimmed()},
        {QStringLiteral("input_type"),
         d.choice(QStringLiteral("input_type"),
                  {QStringLiteral("selection"), QStringLiteral("text"), QStringLiteral("notes")},
                  QStringLiteral("selection"))},
        {QStringLiteral("output_type"),
         d.choice(QStringLiteral("output_type"), {QStringLiteral("markdown"), QStringLiteral("text")},
                  QStringLiteral("markdown"))},
        {QStringLiteral("tone"), d.text(QStringLiteral("tone"), QString(), 200).trimmed()},
        {QStringLiteral("length"),
         d.choice(QStringLiteral("length"),
                  {QString(), QStringLiteral("short"), QStringLiteral("medium"), QStringLiteral("long")}, QString())},
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), d.optionalNumber(QStringLiteral("temperature"), 0.0, 2.0).value_or(0.2)},
        {QStringLiteral("max_tokens"), d.optionalInteger(QStringLiteral("max_tokens"), 1, 8192).value_or(800)},
        {QStringLiteral("allow_copy"), d.flag(QStringLiteral("allow_copy"), true)},
        {QStringLiteral("allow_insert"), d.flag(QStringLiteral("allow_insert"), false)},
        {QStringLiteral("allow_export"), d.flag(QStringLiteral("allow_export"), false)},
    };
}

// Runs a personal tool's definition on the text.
QCoro::Task<Reply> runTool(PromptRunner &prompts, QJsonObject tool, QString text)
{
    // The tool and the text are parameters by value, so the coroutine holds its own copies while
    // it is suspended; the prompt runner is a reference and must outlive the call.
    QString system = tool.value(QStringLiteral("system_instruction")).toString();
    const QString tone = tool.value(QStringLiteral("tone")).toString();
    const QString length = tool.value(QStringLiteral("length")).toString();
    // Tone and length are added only when set. With "friendly" and "short" the instruction is
    // followed by "Tone: friendly." after a blank line, then "Length of the answer: short." on the
    // next line.
    if (!tone.isEmpty())
        system += QStringLiteral("\n\nTone: ") + tone + QLatin1Char('.');
    if (!length.isEmpty())
        system += QStringLiteral("\nLength of the answer: ") + length + QLatin1Char('.');
    // Only the exact value "text" asks for plain text; a missing or different value falls back to
    // Markdown.
    system += tool.value(QStringLiteral("output_type")).toString() == QLatin1String("text")
        ? QStringLiteral("\nAnswer in plain text without Markdown.")
        : QStringLiteral("\nYou may format the answer with Markdown.");
    PromptSettings settings;
    settings.model = tool.value(QStringLiteral("model")).toString();
    // The fallbacks here and for the token count repeat the defaults of readDefinition, for a
    // definition that lacks the values; change them together.
    settings.temperature = tool.value(QStringLiteral("temperature")).toDouble(0.2);
    settings.maxTokens = tool.value(QStringLiteral("max_tokens")).toInt(800);

    auto pending = prompts.runRaw(system, text, settings);
    const CompletionResult result = co_await std::move(pending);
    // The permission flags go back with the text, so the caller learns what it may offer without
    // reading the tool again. Here too a missing flag means copy yes, insert and export no.
    co_return Reply::json(
        QJsonObject{{QStringLiteral("output_text"), result.text},
                    {QStringLiteral("message"), QString()},
                    {QStringLiteral("model"), result.model},
                    {QStringLiteral("allow_copy"), tool.value(QStringLiteral("allow_copy")).toBool(true)},
                    {QStringLiteral("allow_insert"), tool.value(QStringLiteral("allow_insert")).toBool()},
                    {QStringLiteral("allow_export"), tool.value(QStringLiteral("allow_export")).toBool()}});
}

} // namespace

Reply PersonalAppHandlers::list(const Request &request)
{
    return Reply::json(QJsonObject{{QStringLiteral("apps"), m_context.personalApps->list(request.userId())}});
}

// Replies 201 with the tool as the store reads it back, including its new id and version 1.
Reply PersonalAppHandlers::create(const Request &request)
{
    const QString userId = request.userId();
    return Reply::json(m_context.personalApps->create(userId, readDefinition(BodyReader::parse(request))), 201);
}

Reply PersonalAppHandlers::get(const Request &request)
{
    return Reply::json(m_context.personalApps->get(request.userId(), request.param(QStringLiteral("id"))));
}

// Replaces the whole definition; it does not merge. A field left out of the body returns to its
// default: saving without "temperature" sets 0.2 even if the tool had 0.9.
Reply PersonalAppHandlers::update(const Request &request)
{
    const QString userId = request.userId();
    const QJsonObject definition = readDefinition(BodyReader::parse(request));
    return Reply::json(m_context.personalApps->update(userId, request.param(QStringLiteral("id")), definition));
}

Reply PersonalAppHandlers::remove(const Request &request)
{
    const QString id = request.param(QStringLiteral("id"));
    // The store throws when this user has no such tool, so the reply below is reached only for a
    // tool that was found.
    m_context.personalApps->remove(request.userId(), id);
    return Reply::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
}

Reply PersonalAppHandlers::enable(const Request &request)
{
    return setEnabled(request, true);
}

Reply PersonalAppHandlers::disable(const Request &request)
{
    return setEnabled(request, false);
}

// Shared by enable and disable. The state comes from which of them was called; the parsed body is
// not used.
Reply PersonalAppHandlers::setEnabled(const Request &request, bool enabled)
{
    const QString userId = request.userId();
    BodyReader::parse(request, true);
    return Reply::json(m_context.personalApps->setEnabled(userId, request.param(QStringLiteral("id")), enabled));
}

// The copy is a new tool with its own id, hence 201. Its history starts again at version 1.
Reply PersonalAppHandlers::duplicate(const Request &request)
{
    const QString userId = request.userId();
    BodyReader::parse(request, true);
    return Reply::json(m_context.personalApps->duplicate(userId, request.param(QStringLiteral("id"))), 201);
}

// Takes out the id, state, version and times before writing the tool, as these belong to the
// stored row. Importing the result therefore makes a new tool and does not overwrite the exported
// one.
Reply PersonalAppHandlers::exportDefinition(const Request &request)
{
    const QJsonObject tool = m_context.personalApps->get(request.userId(), request.param(QStringLiteral("id")));
    return Reply::json(
        QJsonObject{{QStringLiteral("format"), kExportFormat},
                    {QStringLiteral("format_version"), kExportFormatVersion},
                    {QStringLiteral("exported_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("tool"), PersonalAppStore::definitionOf(tool)}});
}

// Lists the saved definitions with the newest first, in the order the store gives.
Reply PersonalAppHandlers::versions(const Request &request)
{
    return Reply::json(
        QJsonObject{{QStringLiteral("versions"),
                     m_context.personalApps->versions(request.userId(), request.param(QStringLiteral("id")))}});
}

// Accepts the export object, or a bare definition.
Reply PersonalAppHandlers::importDefinition(const Request &request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request);
    // Either key marks the body as an export object, whose definition lies under "tool". A bare
    // definition has its fields at the top level.
    if (body.has(QStringLiteral("format")) || body.has(QStringLiteral("tool"))) {
        // A missing "format" counts as the right one, so an object with only "tool" is accepted.
        if (body.text(QStringLiteral("format"), kExportFormat, 50) != kExportFormat)
            throw ApiError::invalidField(QStringLiteral("\"format\" must be \"%1\".").arg(kExportFormat));
        // A missing version counts as 1. With the current version 1, a file marked 2 stops here,
        // before its definition is read under the wrong rules.
        if (body.optionalInteger(QStringLiteral("format_version"), 1, 1000).value_or(1) > kExportFormatVersion)
            throw ApiError::invalidField(
                QStringLiteral("This definition was written by a newer Quillory (format version %1).")
                    .arg(body.object().value(QStringLiteral("format_version")).toInt()));
        return Reply::json(m_context.personalApps->create(userId, readDefinition(body.nested(QStringLiteral("tool")))),
                           201);
    }
    // An object of another kind (a meeting, a lab export) is not a definition with a field
    // missing: say what it is not.
    if (!body.has(QStringLiteral("name")) && !body.has(QStringLiteral("system_instruction")))
        throw ApiError::invalidField(QStringLiteral("This is not a %1 definition.").arg(kExportFormat));
    // One of the two required fields is enough to get here; readDefinition then asks for both.
    return Reply::json(m_context.personalApps->create(userId, readDefinition(body)), 201);
}

// Tries out a definition that need not be saved: it comes from the body, passes the same checks as
// on saving, and nothing is stored. The request is taken by value because the coroutine may
// outlast the caller's object.
QCoro::Task<Reply> PersonalAppHandlers::preview(Request request)
{
    request.userId();
    const BodyReader body = BodyReader::parse(request);
    const QJsonObject tool = readDefinition(body.nested(QStringLiteral("tool")));
    const QString text = body.requiredText(QStringLiteral("text"), 100000);
    // Comes after the body checks, so a mistake in the definition is reported first.
    m_context.prompts->requireConfigured();
    auto pending = runTool(*m_context.prompts, tool, text);
    auto answer = co_await std::move(pending);
    co_return answer;
}

// Runs the stored definition; the body supplies only the text. The tool is read once, so an update
// or a switch-off while the model is answering does not affect this run.
QCoro::Task<Reply> PersonalAppHandlers::execute(Request request)
{
    const QString userId = request.userId();
    const BodyReader body = BodyReader::parse(request);
    const QJsonObject tool = m_context.personalApps->get(userId, request.param(QStringLiteral("id")));
    const QString text = body.requiredText(QStringLiteral("text"), 100000);
    // Only a stored false refuses the run, and it does so before the language model is involved.
    if (!tool.value(QStringLiteral("enabled")).toBool(true))
        throw ApiError(409, QStringLiteral("app_disabled"),
                       QStringLiteral("The tool \"%1\" is turned off. Enable it first.")
                           .arg(tool.value(QStringLiteral("name")).toString()));
    m_context.prompts->requireConfigured();
    auto pending = runTool(*m_context.prompts, tool, text);
    auto answer = co_await std::move(pending);
    co_return answer;
}

} // namespace quillory::backend
