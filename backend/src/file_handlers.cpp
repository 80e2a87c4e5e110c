#include "file_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "multipart_form.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "tool_registry.h"
#include "upload_store.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrentRun>

#include <optional>

namespace quillory::backend {

namespace {

const QStringList kDocumentTypes = {QStringLiteral("letter"),   QStringLiteral("memo"),      QStringLiteral("report"),
                                    QStringLiteral("proposal"), QStringLiteral("agenda"),    QStringLiteral("minutes"),
                                    QStringLiteral("sop"),      QStringLiteral("checklist"), QStringLiteral("notice")};

const QString kReader = QStringLiteral("reader");
const QString kSheets = QStringLiteral("sheets");

// Who is asking about uploads: the user_id parameter when given, else the desktop user,
// whose file requests carry none. A request without user_id is never "any user".
QString uploadOwner(const Request &request)
{
    return request.hasQuery(QStringLiteral("user_id")) ? request.userId() : QStringLiteral("local");
}

// The body member `key` must name an upload of that kind that belongs to the caller.
void requireUpload(ServiceContext &context, const Request &request, const BodyReader &body, const QString &key,
                   const QString &kind)
{
    const QString owner = uploadOwner(request);
    const QString id = body.requiredText(key, 100).trimmed();
    auto stored = context.uploads->load(id);
    if (!stored || stored->owner != owner || stored->info.value(QStringLiteral("kind")).toString() != kind)
        throw ApiError(404, QStringLiteral("not_found"),
                       QStringLiteral("\"%1\" names no uploaded file (%2). Import the file first.").arg(key, id));
}

// Runs one of the office tools on a text.
QCoro::Task<CompletionResult> runTool(ServiceContext &context, QString toolId, QString text, QString question = {})
{
    const ToolDefinition tool = context.tools->runnable(toolId);
    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), text);
    values.insert(QStringLiteral("question"), question);
    auto pending = context.prompts->run(tool, values);
    auto answer = co_await std::move(pending);
    co_return answer;
}

// A multipart form as the worker thread hands it back: its parts, or why it was refused.
struct ParsedForm {
    QList<MultipartPart> parts;
    std::optional<ApiError> failure;
};

QJsonObject analysis(const QString &preview)
{
    return {{QStringLiteral("preview_text"), preview},
            {QStringLiteral("id"), QString()},
            {QStringLiteral("filename"), QString()}};
}

} // namespace

// Uploads and downloads.

QCoro::Task<Reply> UploadHandlers::importDocument(Request request)
{
    return importFile(std::move(request), kReader,
                      {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("txt")});
}

QCoro::Task<Reply> UploadHandlers::importSheet(Request request)
{
    return importFile(std::move(request), kSheets, {QStringLiteral("xlsx"), QStringLiteral("csv")});
}

QCoro::Task<Reply> UploadHandlers::importFile(Request request, QString kind, QStringList extensions)
{
    const QString owner = uploadOwner(request);
    // A form of up to 20 MiB is taken apart on a worker thread, so other requests go on
    // meanwhile; storing it stays here, with the database.
    auto parsing = QtConcurrent::run([contentType = request.header("content-type"), body = request.body] {
        ParsedForm parsed;
        try {
            parsed.parts = MultipartForm::parse(contentType, body);
        } catch (const ApiError &error) {
            parsed.failure = error;
        }
        return parsed;
    });
    const ParsedForm parsed = co_await parsing;
    if (parsed.failure)
        throw *parsed.failure;
    const auto file = MultipartForm::find(parsed.parts, QStringLiteral("file"));
    if (!file)
        throw ApiError::invalidField(QStringLiteral("The upload needs one part named \"file\"."));
    const QString name = QFileInfo(file->filename).fileName();
    const QString extension = QFileInfo(name).suffix().toLower();
    if (!extensions.contains(extension))
        throw ApiError(
            415, QStringLiteral("unsupported_file"),
            QStringLiteral("Only %1 files can be imported here.").arg(extensions.join(QStringLiteral(", "))));
    if (file->data.isEmpty())
        throw ApiError::invalidField(QStringLiteral("The file is empty."));
    const QString contentType =
        file->contentType.isEmpty() ? QStringLiteral("application/octet-stream") : QString::fromUtf8(file->contentType);
    co_return Reply::json(m_context.uploads->store(owner, kind, name, contentType, file->data), 201);
}

Reply UploadHandlers::download(const Request &request)
{
    return downloadFile(request, QString());
}

Reply UploadHandlers::downloadDocument(const Request &request)
{
    return downloadFile(request, QStringLiteral("documents"));
}

Reply UploadHandlers::downloadPresentation(const Request &request)
{
    return downloadFile(request, QStringLiteral("presentations"));
}

// A file by id, of the given kind (any kind when empty), and only the caller's own.
Reply UploadHandlers::downloadFile(const Request &request, const QString &kind)
{
    const QString owner = uploadOwner(request);
    const QString id = request.param(QStringLiteral("id"));
    const auto stored = m_context.uploads->load(id);
    if (!stored || stored->owner != owner
        || (!kind.isEmpty() && stored->info.value(QStringLiteral("kind")).toString() != kind))
        throw ApiError::notFound(QStringLiteral("File %1").arg(id));
    return Reply::bytes(stored->data, "application/octet-stream", stored->filename);
}

// Reading uploaded documents.

Reply ReaderHandlers::summarise(const Request &request)
{
    return read(request, QStringLiteral("summarise"));
}

Reply ReaderHandlers::extract(const Request &request)
{
    return read(request, QStringLiteral("extract"));
}

Reply ReaderHandlers::review(const Request &request)
{
    return read(request, QStringLiteral("review"));
}

Reply ReaderHandlers::ask(const Request &request)
{
    return read(request, QStringLiteral("ask"));
}

Reply ReaderHandlers::compare(const Request &request)
{
    return read(request, QStringLiteral("compare"));
}

Reply ReaderHandlers::read(const Request &request, const QString &action)
{
    const BodyReader body = BodyReader::parse(request);
    if (action == QLatin1String("compare")) {
        requireUpload(m_context, request, body, QStringLiteral("left_id"), kReader);
        requireUpload(m_context, request, body, QStringLiteral("right_id"), kReader);
    } else {
        requireUpload(m_context, request, body, QStringLiteral("file_id"), kReader);
    }
    if (action == QLatin1String("ask"))
        body.requiredText(QStringLiteral("question"), 5000);
    throw ApiError::readingNotAvailable(QStringLiteral("DOCX, PDF or TXT files"));
}

// Spreadsheets.

Reply SheetHandlers::inspect(const Request &request)
{
    requireUpload(m_context, request, BodyReader::parse(request), QStringLiteral("file_id"), kSheets);
    throw ApiError::readingNotAvailable(QStringLiteral("workbooks"));
}

Reply SheetHandlers::analyse(const Request &request)
{
    return inspect(request);
}

Reply SheetHandlers::report(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    requireUpload(m_context, request, body, QStringLiteral("file_id"), kSheets);
    body.choice(QStringLiteral("format"), {QStringLiteral("pdf"), QStringLiteral("csv")}, QString());
    throw ApiError::renderingNotAvailable(QStringLiteral("PDF or CSV"));
}

Reply SheetHandlers::apply(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    requireUpload(m_context, request, body, QStringLiteral("file_id"), kSheets);
    if (!body.flag(QStringLiteral("approve"), false))
        throw ApiError::invalidField(QStringLiteral("\"approve\" must be true to create a copy."));
    throw ApiError::renderingNotAvailable(QStringLiteral("workbook"));
}

QCoro::Task<Reply> SheetHandlers::formula(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString description = body.requiredText(QStringLiteral("description"), 5000).trimmed();
    if (body.has(QStringLiteral("file_id")))
        requireUpload(m_context, request, body, QStringLiteral("file_id"), kSheets);
    m_context.prompts->requireConfigured();
    auto pending = runTool(m_context, CoreTools::formula, description);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

QCoro::Task<Reply> SheetHandlers::narrative(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString text = body.text(QStringLiteral("text"), QString()).trimmed();
    if (body.has(QStringLiteral("file_id")))
        requireUpload(m_context, request, body, QStringLiteral("file_id"), kSheets);
    if (text.isEmpty()) {
        if (!body.has(QStringLiteral("file_id")))
            throw ApiError::invalidField(QStringLiteral("Give \"text\" or \"file_id\"."));
        throw ApiError::readingNotAvailable(QStringLiteral("workbooks"));
    }
    m_context.prompts->requireConfigured();
    auto pending = runTool(m_context, CoreTools::narrative, text);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

// Tasks.

QCoro::Task<Reply> TaskHandlers::extract(Request request)
{
    const QString text = BodyReader::parse(request).requiredText(QStringLiteral("text")).trimmed();
    m_context.prompts->requireConfigured();
    auto pending = runTool(m_context, CoreTools::taskList, text);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

Reply TaskHandlers::exportList(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    body.requiredText(QStringLiteral("text"));
    body.choice(QStringLiteral("kind"),
                {QStringLiteral("checklist"), QStringLiteral("register"), QStringLiteral("reminder")}, QString());
    body.requiredText(QStringLiteral("kind"), 20);
    throw ApiError::renderingNotAvailable(QStringLiteral("checklist, register or reminder"));
}

// Documents.

QCoro::Task<Reply> DocumentHandlers::draft(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString type = body.choice(QStringLiteral("document_type"), kDocumentTypes, QStringLiteral("letter"));
    const QString instruction = body.requiredText(QStringLiteral("instruction"), 20000).trimmed();
    const QString notes = body.text(QStringLiteral("notes"), QString(), 50000).trimmed();
    const QString references = body.text(QStringLiteral("references"), QString(), 50000).trimmed();
    const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
    body.optionalBool(QStringLiteral("use_llm"));
    m_context.prompts->requireConfigured();

    QString brief = QStringLiteral("Document type: ") + type + QLatin1Char('\n');
    if (!title.isEmpty())
        brief += QStringLiteral("Title: ") + title + QLatin1Char('\n');
    brief += QStringLiteral("Instruction: ") + instruction + QLatin1Char('\n');
    if (!notes.isEmpty())
        brief += QStringLiteral("Notes: ") + notes + QLatin1Char('\n');
    if (!references.isEmpty())
        brief += QStringLiteral("References: ") + references + QLatin1Char('\n');
    auto pending = runTool(m_context, CoreTools::documentDraft, brief);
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
        {QStringLiteral("content"),
         QJsonObject{{QStringLiteral("title"), draftTitle},
                     {QStringLiteral("questions"), QJsonArray()},
                     {QStringLiteral("placeholders"), QJsonArray::fromStringList(placeholders)}}},
        {QStringLiteral("preview_text"), preview},
        {QStringLiteral("note"),
         placeholders.isEmpty() ? QString() : QStringLiteral("Fill in the places marked [TBD] before export.")},
        {QStringLiteral("used_llm"), true}});
}

Reply DocumentHandlers::render(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    body.choice(QStringLiteral("document_type"), kDocumentTypes, QString());
    body.requiredText(QStringLiteral("preview_text"));
    body.choice(QStringLiteral("format"), {QStringLiteral("docx"), QStringLiteral("pdf")}, QString());
    body.requiredText(QStringLiteral("format"), 10);
    body.text(QStringLiteral("title"), QString(), 300);
    throw ApiError::renderingNotAvailable(QStringLiteral("Word or PDF"));
}

// Presentations.

QCoro::Task<Reply> PresentationHandlers::draft(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString text = body.requiredText(QStringLiteral("text")).trimmed();
    const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
    body.optionalBool(QStringLiteral("use_llm"));
    m_context.prompts->requireConfigured();
    const QString source =
        title.isEmpty() ? text : QStringLiteral("Deck title: ") + title + QStringLiteral("\n\n") + text;
    auto pending = runTool(m_context, CoreTools::slideOutline, source);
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
}

Reply PresentationHandlers::render(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    body.requiredText(QStringLiteral("outline_text"));
    body.choice(
        QStringLiteral("theme"),
        {QStringLiteral("ocean"), QStringLiteral("slate"), QStringLiteral("forest"), QStringLiteral("midnight")},
        QString());
    body.text(QStringLiteral("title"), QString(), 300);
    throw ApiError::renderingNotAvailable(QStringLiteral("PowerPoint"));
}

} // namespace quillory::backend
