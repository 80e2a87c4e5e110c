// Uploads and downloads by id, and the office tools: document and presentation drafts,
// task extraction, spreadsheet formulas and narratives. Rendering Word, PDF, PowerPoint and
// CSV files and reading uploaded documents and workbooks answer 501 until they exist.
#include "routes.h"

#include "api_error.h"
#include "body_reader.h"
#include "multipart_form.h"
#include "prompt_runner.h"
#include "router.h"
#include "service_context.h"
#include "tool_registry.h"
#include "upload_store.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QStringList kDocumentTypes = {QStringLiteral("letter"), QStringLiteral("memo"), QStringLiteral("report"),
                                    QStringLiteral("proposal"), QStringLiteral("agenda"), QStringLiteral("minutes"),
                                    QStringLiteral("sop"), QStringLiteral("checklist"), QStringLiteral("notice")};

// The owner of an upload: the user_id parameter when given, else the desktop user.
QString uploadOwner(const Request &request)
{
    return request.hasQuery(QStringLiteral("user_id")) ? request.userId() : QStringLiteral("local");
}

StoredFile requireFile(ServiceContext &context, const Request &request, const QString &id, const QString &kind = {})
{
    auto stored = context.uploads->load(id);
    if (!stored || (!kind.isEmpty() && stored->info.value(QStringLiteral("kind")).toString() != kind)
        || (request.hasQuery(QStringLiteral("user_id")) && stored->owner != request.userId()))
        throw ApiError::notFound(QStringLiteral("File %1").arg(id));
    return *stored;
}

void requireUpload(ServiceContext &context, const BodyReader &body, const QString &key, const QString &kind)
{
    const QString id = body.requiredText(key, 100).trimmed();
    auto stored = context.uploads->load(id);
    if (!stored || stored->info.value(QStringLiteral("kind")).toString() != kind)
        throw ApiError(404, QStringLiteral("not_found"),
                       QStringLiteral("\"%1\" names no uploaded file (%2). Import the file first.").arg(key, id));
}

[[noreturn]] void renderingNotAvailable(const QString &what)
{
    throw ApiError(501, QStringLiteral("rendering_not_available"),
                   QStringLiteral("This backend cannot write %1 files yet. Copy the text instead.").arg(what));
}

[[noreturn]] void readingNotAvailable(const QString &what)
{
    throw ApiError(501, QStringLiteral("reading_not_available"),
                   QStringLiteral("This backend cannot read %1 yet. Paste the text into a text tool instead.").arg(what));
}

void registerImport(Router &router, ServiceContext &context, const QString &kind, const QStringList &extensions)
{
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/%1/import").arg(kind),
               [&context, kind, extensions](const Request &request) {
        const QString owner = uploadOwner(request);
        const QList<MultipartPart> parts = MultipartForm::parse(request.header("content-type"), request.body);
        const auto file = MultipartForm::find(parts, QStringLiteral("file"));
        if (!file)
            throw ApiError::invalidField(QStringLiteral("The upload needs one part named \"file\"."));
        const QString name = QFileInfo(file->filename).fileName();
        const QString extension = QFileInfo(name).suffix().toLower();
        if (!extensions.contains(extension))
            throw ApiError(415, QStringLiteral("unsupported_file"),
                           QStringLiteral("Only %1 files can be imported here.").arg(extensions.join(QStringLiteral(", "))));
        if (file->data.isEmpty())
            throw ApiError::invalidField(QStringLiteral("The file is empty."));
        return Reply::json(context.uploads->store(owner, kind, name,
                                                  file->contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                                              : QString::fromUtf8(file->contentType),
                                                  file->data),
                           201);
    });
}

QCoro::Task<CompletionResult> runTool(ServiceContext &context, QString toolId, QString text, QString question = {})
{
    const ToolDefinition tool = context.tools->require(toolId);
    if (!tool.enabled)
        throw ApiError(409, QStringLiteral("app_disabled"), QStringLiteral("The tool \"%1\" is turned off.").arg(tool.name));
    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), text);
    values.insert(QStringLiteral("question"), question);
    auto pending = context.prompts->run(tool, values);
    auto answer = co_await std::move(pending);
    co_return answer;
}

QJsonObject analysis(const QString &preview)
{
    return {{QStringLiteral("preview_text"), preview}, {QStringLiteral("id"), QString()}, {QStringLiteral("filename"), QString()}};
}

} // namespace

void registerFileRoutes(Router &router, ServiceContext &context)
{
    registerImport(router, context, QStringLiteral("reader"), {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("txt")});
    registerImport(router, context, QStringLiteral("sheets"), {QStringLiteral("xlsx"), QStringLiteral("csv")});

    router.add(QStringLiteral("GET"), QStringLiteral("/api/v1/files/{id}"), [&context](const Request &request) {
        const StoredFile file = requireFile(context, request, request.param(QStringLiteral("id")));
        return Reply::bytes(file.data, "application/octet-stream", file.filename);
    });
    for (const QString &kind : {QStringLiteral("documents"), QStringLiteral("presentations")}) {
        router.add(QStringLiteral("GET"), QStringLiteral("/api/v1/%1/{id}/file").arg(kind), [&context, kind](const Request &request) {
            const StoredFile file = requireFile(context, request, request.param(QStringLiteral("id")), kind);
            return Reply::bytes(file.data, "application/octet-stream", file.filename);
        });
    }

    // Reading uploaded documents.
    for (const QString &action : {QStringLiteral("summarise"), QStringLiteral("extract"), QStringLiteral("review"),
                                  QStringLiteral("ask"), QStringLiteral("compare")}) {
        router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/reader/") + action, [&context, action](const Request &request) -> Reply {
            const BodyReader body = BodyReader::parse(request);
            if (action == QLatin1String("compare")) {
                requireUpload(context, body, QStringLiteral("left_id"), QStringLiteral("reader"));
                requireUpload(context, body, QStringLiteral("right_id"), QStringLiteral("reader"));
            } else {
                requireUpload(context, body, QStringLiteral("file_id"), QStringLiteral("reader"));
            }
            if (action == QLatin1String("ask"))
                body.requiredText(QStringLiteral("question"), 5000);
            readingNotAvailable(QStringLiteral("DOCX, PDF or TXT files"));
        });
    }

    // Spreadsheets.
    for (const QString &action : {QStringLiteral("inspect"), QStringLiteral("analyse")}) {
        router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/sheets/") + action, [&context](const Request &request) -> Reply {
            requireUpload(context, BodyReader::parse(request), QStringLiteral("file_id"), QStringLiteral("sheets"));
            readingNotAvailable(QStringLiteral("workbooks"));
        });
    }
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/sheets/report"), [&context](const Request &request) -> Reply {
        const BodyReader body = BodyReader::parse(request);
        requireUpload(context, body, QStringLiteral("file_id"), QStringLiteral("sheets"));
        body.choice(QStringLiteral("format"), {QStringLiteral("pdf"), QStringLiteral("csv")}, QString());
        renderingNotAvailable(QStringLiteral("PDF or CSV"));
    });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/sheets/apply"), [&context](const Request &request) -> Reply {
        const BodyReader body = BodyReader::parse(request);
        requireUpload(context, body, QStringLiteral("file_id"), QStringLiteral("sheets"));
        if (!body.flag(QStringLiteral("approve"), false))
            throw ApiError::invalidField(QStringLiteral("\"approve\" must be true to create a copy."));
        renderingNotAvailable(QStringLiteral("workbook"));
    });
    router.addAsync(QStringLiteral("POST"), QStringLiteral("/api/v1/sheets/formula"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        const BodyReader body = BodyReader::parse(request);
        const QString description = body.requiredText(QStringLiteral("description"), 5000).trimmed();
        if (body.has(QStringLiteral("file_id")))
            requireUpload(context, body, QStringLiteral("file_id"), QStringLiteral("sheets"));
        context.prompts->requireConfigured();
        auto pending = runTool(context, QStringLiteral("excel_formula"), description);
        const CompletionResult result = co_await std::move(pending);
        co_return Reply::json(analysis(result.text));
    });
    router.addAsync(QStringLiteral("POST"), QStringLiteral("/api/v1/sheets/narrative"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        const BodyReader body = BodyReader::parse(request);
        const QString text = body.text(QStringLiteral("text"), QString()).trimmed();
        if (body.has(QStringLiteral("file_id")))
            requireUpload(context, body, QStringLiteral("file_id"), QStringLiteral("sheets"));
        if (text.isEmpty()) {
            if (!body.has(QStringLiteral("file_id")))
                throw ApiError::invalidField(QStringLiteral("Give \"text\" or \"file_id\"."));
            readingNotAvailable(QStringLiteral("workbooks"));
        }
        context.prompts->requireConfigured();
        auto pending = runTool(context, QStringLiteral("sheet_narrative"), text);
        const CompletionResult result = co_await std::move(pending);
        co_return Reply::json(analysis(result.text));
    });

    // Tasks.
    router.addAsync(QStringLiteral("POST"), QStringLiteral("/api/v1/tasks/extract"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        const QString text = BodyReader::parse(request).requiredText(QStringLiteral("text")).trimmed();
        context.prompts->requireConfigured();
        auto pending = runTool(context, QStringLiteral("task_list"), text);
        const CompletionResult result = co_await std::move(pending);
        co_return Reply::json(analysis(result.text));
    });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/tasks/export"), [](const Request &request) -> Reply {
        const BodyReader body = BodyReader::parse(request);
        body.requiredText(QStringLiteral("text"));
        body.choice(QStringLiteral("kind"), {QStringLiteral("checklist"), QStringLiteral("register"), QStringLiteral("reminder")}, QString());
        body.requiredText(QStringLiteral("kind"), 20);
        renderingNotAvailable(QStringLiteral("checklist, register or reminder"));
    });

    // Documents.
    router.addAsync(QStringLiteral("POST"), QStringLiteral("/api/v1/documents/draft"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        const BodyReader body = BodyReader::parse(request);
        const QString type = body.choice(QStringLiteral("document_type"), kDocumentTypes, QStringLiteral("letter"));
        const QString instruction = body.requiredText(QStringLiteral("instruction"), 20000).trimmed();
        const QString notes = body.text(QStringLiteral("notes"), QString(), 50000).trimmed();
        const QString references = body.text(QStringLiteral("references"), QString(), 50000).trimmed();
        const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
        body.optionalBool(QStringLiteral("use_llm"));
        context.prompts->requireConfigured();

        QString brief = QStringLiteral("Document type: ") + type + QLatin1Char('\n');
        if (!title.isEmpty())
            brief += QStringLiteral("Title: ") + title + QLatin1Char('\n');
        brief += QStringLiteral("Instruction: ") + instruction + QLatin1Char('\n');
        if (!notes.isEmpty())
            brief += QStringLiteral("Notes: ") + notes + QLatin1Char('\n');
        if (!references.isEmpty())
            brief += QStringLiteral("References: ") + references + QLatin1Char('\n');
        auto pending = runTool(context, QStringLiteral("document_generate"), brief);
        const CompletionResult result = co_await std::move(pending);

        QString preview = result.text;
        QString draftTitle = title;
        static const QRegularExpression titleLine(QStringLiteral("^\\s*(?:Title:|#)\\s*(.+)\\n"));
        const QRegularExpressionMatch match = titleLine.match(preview + QLatin1Char('\n'));
        if (match.hasMatch()) {
            if (draftTitle.isEmpty())
                draftTitle = match.captured(1).trimmed();
            preview = preview.mid(match.capturedEnd()).trimmed();
        }
        QStringList placeholders;
        static const QRegularExpression tbd(QStringLiteral("\\[TBD[^\\]]*\\]"));
        for (auto it = tbd.globalMatch(preview); it.hasNext();)
            placeholders << it.next().captured(0);
        placeholders.removeDuplicates();
        co_return Reply::json(QJsonObject{
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("title"), draftTitle},
                                                    {QStringLiteral("questions"), QJsonArray()},
                                                    {QStringLiteral("placeholders"), QJsonArray::fromStringList(placeholders)}}},
            {QStringLiteral("preview_text"), preview},
            {QStringLiteral("note"), placeholders.isEmpty() ? QString()
                                                            : QStringLiteral("Fill in the places marked [TBD] before export.")},
            {QStringLiteral("used_llm"), true}});
    });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/documents/render"), [](const Request &request) -> Reply {
        const BodyReader body = BodyReader::parse(request);
        body.choice(QStringLiteral("document_type"), kDocumentTypes, QString());
        body.requiredText(QStringLiteral("preview_text"));
        body.choice(QStringLiteral("format"), {QStringLiteral("docx"), QStringLiteral("pdf")}, QString());
        body.requiredText(QStringLiteral("format"), 10);
        body.text(QStringLiteral("title"), QString(), 300);
        renderingNotAvailable(QStringLiteral("Word or PDF"));
    });

    // Presentations.
    router.addAsync(QStringLiteral("POST"), QStringLiteral("/api/v1/presentations/draft"),
                    [&context](Request request) -> QCoro::Task<Reply> {
        const BodyReader body = BodyReader::parse(request);
        const QString text = body.requiredText(QStringLiteral("text")).trimmed();
        const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
        body.optionalBool(QStringLiteral("use_llm"));
        context.prompts->requireConfigured();
        const QString source = title.isEmpty() ? text : QStringLiteral("Deck title: ") + title + QStringLiteral("\n\n") + text;
        auto pending = runTool(context, QStringLiteral("slide_outline"), source);
        const CompletionResult result = co_await std::move(pending);
        int slides = 0;
        QString firstTitle;
        for (const QString &line : result.text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("# "))) {
                ++slides;
                if (firstTitle.isEmpty())
                    firstTitle = line.mid(2).trimmed();
            }
        }
        co_return Reply::json(QJsonObject{{QStringLiteral("title"), title.isEmpty() ? firstTitle : title},
                                          {QStringLiteral("outline_text"), result.text},
                                          {QStringLiteral("slide_count"), slides},
                                          {QStringLiteral("note"), QString()},
                                          {QStringLiteral("used_llm"), true}});
    });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/presentations/render"), [](const Request &request) -> Reply {
        const BodyReader body = BodyReader::parse(request);
        body.requiredText(QStringLiteral("outline_text"));
        body.choice(QStringLiteral("theme"), {QStringLiteral("ocean"), QStringLiteral("slate"), QStringLiteral("forest"),
                                              QStringLiteral("midnight")}, QString());
        body.text(QStringLiteral("title"), QString(), 300);
        renderingNotAvailable(QStringLiteral("PowerPoint"));
    });
}
