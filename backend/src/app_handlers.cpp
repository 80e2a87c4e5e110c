/*
 * Answers the requests that list the tools, run one of them on a text, run an assistant, and turn
 * an assistant's result into a document. Each coroutine reads and checks the body first, throws
 * ApiError for a bad field, and only then awaits slow work. Both run paths hand a tool and a map
 * of values to the shared prompt runner, and the assistant path also splits the answer into
 * preview and missing items. The export path runs no prompt: it renders the content the client
 * sends back, then stores the file under the request's owner.
 */
#include "app_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "document_export.h"
#include "export_formats.h"
#include "off_thread.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "stored_output.h"
#include "tool_registry.h"

#include <QRegularExpression>

namespace quillory::backend {

namespace {

// The only styles a request may name. An empty style skips this check and later becomes "formal",
// so that entry must stay in step with the default in run.
const QStringList kStyles = {QStringLiteral("diplomatic"), QStringLiteral("concise"), QStringLiteral("formal")};

// The assistants end their answer with "Missing: a; b" when the source lacks something.
std::pair<QString, QStringList> splitMissing(const QString &answer)
{
    // There is no multiline option, so ^ and $ stand for the ends of the whole answer. A
    // "Missing:" line followed by further paragraphs therefore stays part of the text.
    static const QRegularExpression missingLine(QStringLiteral("(?:^|\\n)\\s*Missing:\\s*([^\\n]*)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = missingLine.match(answer);
    if (!match.hasMatch())
        return {answer.trimmed(), {}};
    // Blank items and the word "none" are dropped: "Missing: date; ; None; place" gives "date" and
    // "place", and "Missing: none" gives an empty list.
    QStringList items;
    for (const QString &item : match.captured(1).split(QLatin1Char(';')))
        if (!item.trimmed().isEmpty() && item.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
            items << item.trimmed();
    // The match includes the line break before "Missing:", so the cut takes the whole closing line
    // off, even when no item was kept. An answer that is only this line leaves an empty preview.
    return {answer.left(match.capturedStart()).trimmed(), items};
}

} // namespace

Reply AppHandlers::list(const Request &)
{
    QJsonArray apps;
    for (const ToolDefinition &tool : m_context.tools->all()) {
        // Only internal tools are left out; a disabled one is still listed, with "enabled" false.
        if (ToolCatalogue::isInternal(tool.id))
            continue;
        QJsonArray options;
        for (const ToolOption &option : tool.options)
            options.append(optionJson(option));
        apps.append(QJsonObject{{QStringLiteral("id"), tool.id},
                                {QStringLiteral("name"), tool.name},
                                {QStringLiteral("description"), tool.description},
                                {QStringLiteral("category"), tool.category},
                                {QStringLiteral("enabled"), tool.enabled},
                                {QStringLiteral("implemented"), true},
                                {QStringLiteral("options"), options}});
    }
    return Reply::json(QJsonObject{{QStringLiteral("apps"), apps}});
}

// The request is taken by value because the coroutine can outlive the caller's object while it is
// suspended.
QCoro::Task<Reply> AppHandlers::execute(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    // A copy of its own, so the definition stays the same for this run across the await below.
    const ToolDefinition tool = m_context.tools->runnable(request.param(QStringLiteral("appId")));
    const auto inputs = body.optionalTextMap(QStringLiteral("inputs"));
    if (!inputs)
        throw ApiError::invalidField(QStringLiteral("\"inputs\" is required."));
    body.optionalText(QStringLiteral("user_id"), 128);
    const QString text = inputs->value(QStringLiteral("text")).trimmed();
    const QString question = inputs->value(QStringLiteral("question")).trimmed();
    // The ask tool accepts a question, a text or both; for the other tools a question alone is not
    // enough. Both values are already trimmed, so blanks count as empty.
    if (tool.id == CoreTools::ask) {
        if (text.isEmpty() && question.isEmpty())
            throw ApiError::invalidField(QStringLiteral("Give \"inputs.question\" or \"inputs.text\"."));
    } else if (text.isEmpty()) {
        throw ApiError::invalidField(QStringLiteral("\"inputs.text\" must not be empty."));
    }
    QHash<QString, QString> values = PromptRunner::withOptionDefaults(tool, *inputs);
    // Inserted after the defaults so that the trimmed values replace the raw inputs. Both keys
    // then exist, "question" possibly with an empty value.
    values.insert(QStringLiteral("text"), text);
    values.insert(QStringLiteral("question"), question);

    // Without a model the run answers 503, except Proofread, which corrects spelling offline.
    auto pending = m_context.prompts->run(tool, values);
    const CompletionResult result = co_await std::move(pending);
    QJsonObject reply{
        {QStringLiteral("app_id"), tool.id},
        {QStringLiteral("text"), result.text},
        {QStringLiteral("output_type"), QStringLiteral("text")},
        {QStringLiteral("model"), result.model},
        {QStringLiteral("provider"), result.provider},
        {QStringLiteral("allowed_actions"), QJsonArray{QStringLiteral("copy"), QStringLiteral("replace")}}};
    // The key is absent when there is no note, so a client must treat it as optional.
    if (!result.note.isEmpty())
        reply.insert(QStringLiteral("note"), result.note);
    co_return Reply::json(reply);
}

QCoro::Task<Reply> AssistantHandlers::run(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    // The empty default lets a missing tool through as an empty string, which the next check turns
    // into its own message.
    const QString toolId = body.choice(QStringLiteral("tool"), m_context.tools->catalogue().assistants(), QString());
    if (toolId.isEmpty())
        throw ApiError::invalidField(QStringLiteral("\"tool\" is required."));
    const QString text = body.requiredText(QStringLiteral("text")).trimmed();
    const QString style = body.text(QStringLiteral("style"), QString(), 50).trimmed();
    if (!style.isEmpty() && !kStyles.contains(style))
        throw ApiError::invalidField(
            QStringLiteral("\"style\" must be one of: %1.").arg(kStyles.join(QStringLiteral(", "))));
    const QString notes = body.text(QStringLiteral("notes"), QString(), 20000).trimmed();
    const ToolDefinition tool = m_context.tools->runnable(toolId);
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        // This must finish before the prompt run starts, so that the run can use a model found
        // here. It comes after the field checks, so a bad request fails without the wait.
        co_await std::move(looking);
    }

    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), text);
    // Style and notes never reach the prompt values empty: no style becomes "formal", no notes
    // become "(none)".
    values.insert(QStringLiteral("style"), style.isEmpty() ? QStringLiteral("formal") : style);
    values.insert(QStringLiteral("notes"), notes.isEmpty() ? QStringLiteral("(none)") : notes);
    auto pending = m_context.prompts->run(tool, values);
    const CompletionResult result = co_await std::move(pending);
    const auto [preview, missing] = splitMissing(result.text);
    co_return Reply::json(QJsonObject{{QStringLiteral("tool"), tool.id},
                                      {QStringLiteral("preview_text"), preview},
                                      {QStringLiteral("missing"), QJsonArray::fromStringList(missing)},
                                      {QStringLiteral("sends_email"), false},
                                      {QStringLiteral("changes_calendar"), false},
                                      {QStringLiteral("used_llm"), true},
                                      {QStringLiteral("model"), result.model}});
}

QCoro::Task<Reply> AssistantHandlers::exportResult(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QStringList assistants = m_context.tools->catalogue().assistants();
    const QString toolId = body.requiredText(QStringLiteral("tool"), 100);
    if (!assistants.contains(toolId))
        throw ApiError::invalidField(
            QStringLiteral("\"tool\" must be one of: %1.").arg(assistants.join(QStringLiteral(", "))));
    body.text(QStringLiteral("text"), QString());
    const QString format = body.choice(QStringLiteral("format"), exportFormats(), QString());
    // The result is dropped: this call is there to refuse a missing format, for which the choice
    // above has only an empty default.
    body.requiredText(QStringLiteral("format"), 10);
    const QString content = body.requiredText(QStringLiteral("content"), 1000000).trimmed();
    // Uses find rather than runnable, since nothing is run here; the definition only supplies the
    // title, and the id stands in when there is none.
    const auto tool = m_context.tools->find(toolId);
    const QString title = tool ? tool->name : toolId;
    // Captures copies, so the work shares no locals with the suspended coroutine. Keep members and
    // the request out of it, as it runs away from this thread.
    auto rendering = offThread([=] {
        // Only meeting_actions passes a register header; other assistants pass an empty list.
        DocModel model = DocModel::fromText(
            title, content, toolId == QLatin1String("meeting_actions") ? actionRegisterHeader() : QStringList());
        model.subject = title;
        return renderDocument(model, format, title);
    }, content.size());
    // A rendering failure is thrown here, before anything is stored.
    const RenderedFile file = co_await std::move(rendering);
    const QString owner = request.userIdOrLocal();
    co_return Reply::json(storeOutput(m_context, owner, QStringLiteral("documents"), file), 201);
}

} // namespace quillory::backend
