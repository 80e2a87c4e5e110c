/*
 * Answers the HTTP requests for uploads, document reading, spreadsheets, task lists, drafted
 * documents and slide decks. Imports are parsed and checked on the work pool, then stored with an
 * owner and a kind; later requests name them by id and get them back through requireUpload, which
 * insists on both. Text work goes through runTool to the model, while files are read and rendered
 * on the pool and the results handed to storeOutput. A document reading can also run as a
 * background job, whose state sits in memory in ReadingJobs and is polled by id. Handlers are
 * coroutines, so other requests may run at each co_await.
 */
#include "file_handlers.h"

#include "api_error.h"
#include "body_reader.h"
#include "document_export.h"
#include "document_reader.h"
#include "stored_output.h"
#include "off_thread.h"
#include "sheet_analysis.h"
#include "sheet_reader.h"
#include "sheet_report.h"
#include "text_pieces.h"
#include "multipart_form.h"
#include "pptx_writer.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "tool_registry.h"
#include "upload_store.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QUuid>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrentRun>

#include <optional>

namespace quillory::backend {

namespace {

// The values draft and render accept as "document_type"; both fall back to "letter". The chosen
// word goes into the model's brief in draft and becomes the document's subject in render.
const QStringList kDocumentTypes = {QStringLiteral("letter"),   QStringLiteral("memo"),      QStringLiteral("report"),
                                    QStringLiteral("proposal"), QStringLiteral("agenda"),    QStringLiteral("minutes"),
                                    QStringLiteral("sop"),      QStringLiteral("checklist"), QStringLiteral("notice")};

// The kind stored with an imported document. requireUpload compares it, so a spreadsheet's id is
// refused by the reading tools and a document's id by the sheet tools.
const QString kReader = QStringLiteral("reader");
// The kind stored with an imported spreadsheet. It also makes importFile check the content with
// readWorkbook instead of readDocument.
const QString kSheets = QStringLiteral("sheets");

// The body member `key` must name an upload of that kind that belongs to the caller. Its
// bytes are read away from the event loop.
QCoro::Task<StoredFile> requireUpload(ServiceContext &context, QString owner, QString id, QString key, QString kind)
{
    // The strings are parameters by value, so the coroutine owns them while it is suspended here.
    // `context` is a reference and must outlive the whole task.
    auto loading = context.uploads->loadLarge(id);
    const std::optional<StoredFile> stored = co_await std::move(loading);
    // An unknown id, another user's file and a file of the wrong kind all give the same 404, so
    // the answer does not reveal that someone else's id exists. `stored` is tested first because
    // the other two conditions dereference it.
    if (!stored || stored->owner != owner || stored->info.value(QStringLiteral("kind")).toString() != kind)
        throw ApiError(404, QStringLiteral("not_found"),
                       QStringLiteral("\"%1\" names no uploaded file (%2). Import the file first.").arg(key, id));
    const StoredFile file = *stored;
    co_return file;
}

QString uploadId(const BodyReader &body, const QString &key)
{
    return body.requiredText(key, 100).trimmed();
}

// The format kept in the upload's stored info, not the suffix of its file name, decides how the
// readers parse the bytes.
QString formatOf(const StoredFile &file)
{
    return file.info.value(QStringLiteral("format")).toString();
}

// What each reading tool asks of the text; "summarise" uses the summary tool instead.
QString readerQuestion(const QString &action, const QString &question)
{
    // The caller's own question is passed on unchanged; the other actions use a fixed one, and an
    // action not listed here, such as "summarise", gets an empty string.
    if (action == QLatin1String("ask"))
        return question;
    if (action == QLatin1String("extract"))
        return QStringLiteral("List the key points, dates, deadlines, amounts and obligations that the text states, "
                              "one per line, each with who it concerns when the text says so.");
    if (action == QLatin1String("review"))
        return QStringLiteral("What is unclear, missing or inconsistent in this text? List each issue and where it "
                              "appears.");
    // This wording matches the "Removed from" and "Added in" text that readingAnswer builds for a
    // comparison. The two have to be changed together.
    if (action == QLatin1String("compare"))
        return QStringLiteral("The text lists the lines removed from the first version and the lines added in the "
                              "second. Describe what was added, removed or changed, most important first.");
    return {};
}

// Lines of `left` that `right` does not hold (each occurrence counted), in order.
QStringList linesMissingFrom(const QStringList &left, const QStringList &right)
{
    // Counts how often each line is still unmatched in `right`. With left a, a, b and right a, the
    // first a uses up the single count, so the second a and b are returned. Positions are not
    // compared: a line that only moved is not missing.
    QHash<QString, int> available;
    for (const QString &line : right)
        ++available[line];
    QStringList missing;
    for (const QString &line : left) {
        // value() gives 0 for a line that `right` never held and does not insert it, so only lines
        // with a count left reach the decrement.
        if (available.value(line) > 0)
            --available[line];
        else
            missing << line;
    }
    return missing;
}

// Blank lines are dropped and runs of white space become one space, so "Total:   5 " and "Total:
// 5" compare as equal and a change of spacing alone is not reported as a difference.
QStringList meaningfulLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    return lines;
}

// Runs one of the office tools on a text.
QCoro::Task<CompletionResult> runTool(ServiceContext &context, QString toolId, QString text, QString question = {})
{
    // The definition is looked up first, then filled with two named values. "question" is set even
    // when empty, as it is for the tools that work on the text alone.
    const ToolDefinition tool = context.tools->runnable(toolId);
    QHash<QString, QString> values;
    values.insert(QStringLiteral("text"), text);
    values.insert(QStringLiteral("question"), question);
    auto pending = context.prompts->run(tool, values);
    auto answer = co_await std::move(pending);
    co_return answer;
}

// The reply shape shared by the tools that only produce text. The id and file name stay empty
// because no file is stored; handlers that do store one start from storeOutput's object instead.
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
    // read and importFile take the request by value, so the moved request lives in their coroutine
    // and stays valid after this function has returned.
    return importFile(std::move(request), kReader,
                      {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("txt")});
}

QCoro::Task<Reply> UploadHandlers::importSheet(Request request)
{
    return importFile(std::move(request), kSheets, {QStringLiteral("xlsx"), QStringLiteral("csv")});
}

// The steps go from cheap to costly: take the form apart, check the extension, refuse empty data,
// read the content in full, and only then store it. `kind` selects the trial reader and is stored
// with the file, which later decides the tools that accept it.
QCoro::Task<Reply> UploadHandlers::importFile(Request request, QString kind, QStringList extensions)
{
    const QString owner = request.userIdOrLocal();
    // A form of up to 20 MiB is taken apart on the work pool, so other requests go on
    // meanwhile; storing it stays here, with the database.
    auto parsing = offThread(
        [contentType = request.header("content-type"), body = request.body] {
            // The lambda works on its own copies of the header and the body, so it does not reach
            // into this coroutine's request from another thread.
            return MultipartForm::parse(contentType, body);
        },
        request.body.size());
    const QList<MultipartPart> parts = co_await std::move(parsing);
    const auto file = MultipartForm::find(parts, QStringLiteral("file"));
    if (!file)
        throw ApiError::invalidField(QStringLiteral("The upload needs one part named \"file\"."));
    // Only the last part of the sent name is kept: "drafts/Plan.DOCX" is stored as "Plan.DOCX",
    // without the directory.
    const QString name = QFileInfo(file->filename).fileName();
    // The suffix is what follows the last dot, in lower case, so "Budget.2024.XLSX" gives "xlsx".
    // A name without a dot gives an empty suffix and is refused with the 415 below.
    const QString extension = QFileInfo(name).suffix().toLower();
    if (!extensions.contains(extension))
        throw ApiError(
            415, QStringLiteral("unsupported_file"),
            QStringLiteral("Only %1 files can be imported here.").arg(extensions.join(QStringLiteral(", "))));
    if (file->data.isEmpty())
        throw ApiError::invalidField(QStringLiteral("The file is empty."));
    // The content is read in full before anything is stored: a file that is not what its
    // name says, or that is damaged, locked or hostile, is refused here.
    auto checking = offThread([kind, extension, data = file->data] {
        // The parsed workbook or document is thrown away. The call matters for its exceptions,
        // which stop the import at the co_await below, before storeLarge is reached.
        if (kind == kSheets)
            readWorkbook(data, extension);
        else
            readDocument(data, extension);
        // Gives the task a result to wait for; the value itself is not looked at.
        return true;
    }, file->data.size());
    co_await std::move(checking);
    // This is the type the sender claimed. It is stored with the upload, but downloadFile does not
    // serve uploads under it.
    const QString contentType =
        file->contentType.isEmpty() ? QStringLiteral("application/octet-stream") : QString::fromUtf8(file->contentType);
    auto storing = m_context.uploads->storeLarge(owner, kind, name, contentType, file->data);
    const QJsonObject stored = co_await std::move(storing);
    co_return Reply::json(stored, 201);
}

Reply UploadHandlers::download(const Request &request)
{
    // An empty kind turns off the kind check, so this route also returns the caller's own imported
    // files.
    return downloadFile(request, QString());
}

Reply UploadHandlers::downloadDocument(const Request &request)
{
    // "documents" is the name DocumentHandlers::render passes to storeOutput; the two must stay
    // the same for a rendered document to be found here.
    return downloadFile(request, QStringLiteral("documents"));
}

Reply UploadHandlers::downloadPresentation(const Request &request)
{
    return downloadFile(request, QStringLiteral("presentations"));
}

// A file by id, of the given kind (any kind when empty), and only the caller's own.
Reply UploadHandlers::downloadFile(const Request &request, const QString &kind)
{
    const QString owner = request.userIdOrLocal();
    const QString id = request.param(QStringLiteral("id"));
    const auto stored = m_context.uploads->load(id);
    // As in requireUpload, a missing file, a foreign file and a file of another kind are answered
    // alike. The kind is compared only when the route asks for one.
    if (!stored || stored->owner != owner
        || (!kind.isEmpty() && stored->info.value(QStringLiteral("kind")).toString() != kind))
        throw ApiError::notFound(QStringLiteral("File %1").arg(id));
    // Files this service wrote are served as what they are; uploads only as bytes, whatever
    // type their sender claimed.
    const QString storedKind = stored->info.value(QStringLiteral("kind")).toString();
    // A file counts as produced when its kind is neither of the two import kinds. A new import
    // kind has to be added here, or its files would be served with the type their sender claimed.
    const bool produced = storedKind != kReader && storedKind != kSheets;
    return Reply::bytes(stored->data, produced ? stored->contentType.toUtf8() : QByteArray("application/octet-stream"),
                        stored->filename);
}

// Reading uploaded documents.

QCoro::Task<Reply> ReaderHandlers::summarise(Request request)
{
    return read(std::move(request), QStringLiteral("summarise"));
}

QCoro::Task<Reply> ReaderHandlers::extract(Request request)
{
    return read(std::move(request), QStringLiteral("extract"));
}

QCoro::Task<Reply> ReaderHandlers::review(Request request)
{
    return read(std::move(request), QStringLiteral("review"));
}

QCoro::Task<Reply> ReaderHandlers::ask(Request request)
{
    return read(std::move(request), QStringLiteral("ask"));
}

QCoro::Task<Reply> ReaderHandlers::compare(Request request)
{
    return read(std::move(request), QStringLiteral("compare"));
}

// A reading in progress or done, kept for its owner for a while.
struct ReadingJob {
    // Only this user may poll the job, and the limit on running jobs is counted by this value.
    QString owner;
    // Model calls finished so far, including the one that combines the partial answers.
    int done = 0;
    // Model calls expected. It stays 0 until the files are read and cut into pieces, so an early
    // poll shows 0 of 0.
    int total = 0;
    // Set on success and on failure alike; `failure` tells the two apart.
    bool finished = false;
    // Valid only once `finished` is true. The time a job is kept is counted from here, not from
    // its start.
    QDateTime finishedAt;
    std::optional<ApiError> failure;
    // Filled only when the reading succeeded; it is the same object that a direct request would
    // have returned.
    QJsonObject answer;
};

// The background readings of all users, by job id and in memory only, so a restart loses them.
// Nothing here is locked: handlers and job coroutines touch the jobs, and the lambdas given to the
// work pool must not.
struct ReadingJobs {
    // Counts jobs that are not finished: with four running, the same user's next one is refused
    // with 429.
    static constexpr int kRunningPerUser = 4;
    // This is 900 seconds. The comparison in prune is strict, so a job that ended exactly 900
    // seconds ago is still kept.
    static constexpr qint64 kKeptSeconds = 15 * 60;
    QHash<QString, std::shared_ptr<ReadingJob>> jobs;
    QObject anchor; // the running jobs' coroutines live as long as this

    // Removes finished jobs past their time; running ones stay however long they take. It is
    // called when a new job is about to start, so an old result can remain available longer than
    // kKeptSeconds.
    void prune()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The loop header has no increment because the body moves the iterator: erase returns the
        // following entry, and std::next steps over an entry that is kept.
        for (auto it = jobs.begin(); it != jobs.end();)
            it = (*it)->finished && (*it)->finishedAt.secsTo(now) > kKeptSeconds ? jobs.erase(it) : std::next(it);
    }
    int runningFor(const QString &owner) const
    {
        int running = 0;
        // The condition is worth 1 or 0, so each unfinished job of this owner adds one. Failed
        // jobs are finished too and free their place.
        for (const auto &job : jobs)
            running += job->owner == owner && !job->finished;
        return running;
    }
};

ReaderHandlers::ReaderHandlers(ServiceContext &context) : Handlers(context), m_jobs(std::make_unique<ReadingJobs>())
{
}

// Defined here and not in the header because destroying m_jobs needs the complete ReadingJobs
// type, which only this source file has.
ReaderHandlers::~ReaderHandlers() = default;

namespace {

// The answer of a reading tool on the read files; `progress` (when given) counts the model
// calls as they finish.
QCoro::Task<QJsonObject> readingAnswer(ServiceContext &context, QList<StoredFile> files, QString action,
                                       QString question, std::shared_ptr<ReadingJob> progress)
{
    // Reading the files and comparing two versions both run on the work pool.
    struct Reading {
        // Needed only inside the worker, which empties the list before returning, so the large
        // parsed documents are not released on the event loop.
        QList<ReadDocument> documents;
        QString source;
        // Set only for "compare", when no line was removed or added.
        bool same = false;
    };
    qint64 inputBytes = 0;
    // std::as_const keeps the loop from detaching, and so copying, the shared list.
    for (const StoredFile &file : std::as_const(files))
        inputBytes += file.data.size();
    auto reading = offThread([files, action] {
        Reading result;
        for (const StoredFile &file : files)
            result.documents << readDocument(file.data, formatOf(file));
        // Each file is checked before any text is used, so a comparison is refused when either
        // version has no text. The index is needed to name the file in the message.
        for (int i = 0; i < result.documents.size(); ++i)
            if (result.documents[i].text.trimmed().isEmpty())
                throw ApiError(422, QStringLiteral("no_text"),
                               QStringLiteral("%1 holds no text to read (a scanned PDF holds only pictures of text).")
                                   .arg(files[i].filename));
        result.source = result.documents.first().text;
        // Relies on exactly two files in the order left, right, which is how read() fills the
        // list.
        if (action == QLatin1String("compare")) {
            const QStringList left = meaningfulLines(result.documents[0].text);
            const QStringList right = meaningfulLines(result.documents[1].text);
            // Only the differences are sent to the model. With left lines A, B and right lines A,
            // C, `removed` is B and `added` is C; the shared A is left out.
            const QStringList removed = linesMissingFrom(left, right);
            const QStringList added = linesMissingFrom(right, left);
            // Versions that differ only in blank lines, spacing or the order of their lines count
            // as the same, because of how the lines were prepared and matched.
            result.same = removed.isEmpty() && added.isEmpty();
            // One arg() call fills the four places in a single pass. Chained calls would search
            // the inserted document text again and replace any "%3" that happened to stand in it.
            result.source =
                QStringLiteral("Removed from %1:\n%2\n\nAdded in %3:\n%4")
                    .arg(files[0].filename, removed.isEmpty() ? QStringLiteral("(nothing)") : removed.join('\n'),
                         files[1].filename, added.isEmpty() ? QStringLiteral("(nothing)") : added.join('\n'));
        }
        result.documents.clear(); // only the text to send is needed from here on
        return result;
    }, inputBytes);
    const Reading read = co_await std::move(reading);
    // Equal versions are answered without calling the model. In a job, `done` and `total` then
    // both stay 0 although it is finished.
    if (read.same)
        co_return analysis(QStringLiteral("The two versions hold the same text."));
    const QString source = read.source;

    // A long text goes to the model in pieces; their answers are then put together.
    const QString toolId = action == QLatin1String("summarise") ? QStringLiteral("summarize") : QString(CoreTools::ask);
    // Empty for "summarise", whose tool works without a question.
    const QString toolQuestion = readerQuestion(action, question);
    const TextPieces pieces = cutIntoPieces(source);
    // Several pieces need one more call to combine their answers: 3 pieces make 4 calls, while a
    // single piece makes 1. The loop and the combining step below must count `done` to match.
    if (progress)
        progress->total = int(pieces.pieces.size()) + (pieces.pieces.size() > 1 ? 1 : 0);
    QStringList answers;
    // The pieces are sent one at a time, each waiting for the previous answer, so `answers` is in
    // document order.
    for (int i = 0; i < pieces.pieces.size(); ++i) {
        // Only a divided text gets the part heading. The piece is appended after the arg() calls,
        // so percent signs in the document are left alone.
        const QString text = pieces.pieces.size() == 1
            ? pieces.pieces[i]
            : QStringLiteral("(Part %1 of %2 of the document)\n").arg(i + 1).arg(pieces.pieces.size())
                + pieces.pieces[i];
        auto pending = runTool(context, toolId, text, toolQuestion);
        const CompletionResult part = co_await std::move(pending);
        answers << part.text.trimmed();
        // `progress` is null for a direct request, which has nobody to report to.
        if (progress)
            ++progress->done;
    }
    // With a single piece its answer is final. value(0) gives an empty string if there are no
    // answers, where at(0) would not be allowed.
    QString answer = answers.value(0);
    if (answers.size() > 1) {
        QStringList joined;
        for (int i = 0; i < answers.size(); ++i)
            joined << QStringLiteral("Part %1:\n").arg(i + 1) + answers[i];
        // The partial answers go through the same tool with the same question, now as the text to
        // work on, so the reader gets one answer and not a list of parts.
        auto pending = runTool(context, toolId, joined.join(QStringLiteral("\n\n")), toolQuestion);
        const CompletionResult combined = co_await std::move(pending);
        answer = combined.text.trimmed();
        if (progress)
            ++progress->done;
    }
    // At most one note is added. When the text was cut short that is said in place of the number
    // of parts, since part of the document was not read at all.
    if (pieces.shortened)
        answer += QStringLiteral("\n\nNote: the document was shortened: only its first %1 of %2 characters were read.")
                      .arg(pieces.usedChars)
                      .arg(pieces.totalChars);
    else if (pieces.pieces.size() > 1)
        answer += QStringLiteral("\n\nNote: the document is long and was read in %1 parts.").arg(pieces.pieces.size());
    co_return analysis(answer);
}

// Runs one reading to its end and leaves the outcome in `job`. Errors are stored there and not
// thrown, because the request that started the job has already been answered.
QCoro::Task<> runReadingJob(ServiceContext &context, QList<StoredFile> files, QString action, QString question,
                            std::shared_ptr<ReadingJob> job)
{
    try {
        auto reading = readingAnswer(context, files, action, question, job);
        job->answer = co_await std::move(reading);
    } catch (const ApiError &error) {
        // Kept whole, so that job() can later throw the same error, with its status and code, that
        // a direct request would have given.
        job->failure = error;
    } catch (const std::exception &) {
        job->failure = ApiError(500, QStringLiteral("reading_failed"), QStringLiteral("The reading failed."));
    }
    // Reached after success and after a caught error. A job left unfinished would keep counting
    // against its owner's limit and would never be pruned. There is no co_await before the time is
    // set, so a poll does not see one without the other.
    job->finished = true;
    job->finishedAt = QDateTime::currentDateTimeUtc();
}

} // namespace

QCoro::Task<Reply> ReaderHandlers::read(Request request, QString action)
{
    const BodyReader body = BodyReader::parse(request);
    QList<StoredFile> files;
    // The order matters: readingAnswer treats the first file as the old version and the second as
    // the new one. The left file is loaded and checked before the right one is looked up.
    if (action == QLatin1String("compare")) {
        {
            auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("left_id")),
                                         QStringLiteral("left_id"), kReader);
            files << co_await std::move(loading);
        }
        {
            auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("right_id")),
                                         QStringLiteral("right_id"), kReader);
            files << co_await std::move(loading);
        }
    } else {
        {
            auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                         QStringLiteral("file_id"), kReader);
            files << co_await std::move(loading);
        }
    }
    QString question;
    if (action == QLatin1String("ask")) {
        question = body.requiredText(QStringLiteral("question"), 5000).trimmed();
        // Trimming can leave nothing of a question made of spaces, so the test comes after it.
        if (question.isEmpty())
            throw ApiError::invalidField(QStringLiteral("Type a question about the file."));
    }
    const bool asJob = body.flag(QStringLiteral("as_job"), false);
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }
    // The direct form holds the request open until the last model call is done, and errors reach
    // the caller as this request's own reply.
    if (!asJob) {
        auto reading = readingAnswer(m_context, files, action, question, nullptr);
        const QJsonObject answer = co_await std::move(reading);
        co_return Reply::json(answer);
    }
    const QString owner = request.userIdOrLocal();
    m_jobs->prune();
    // From this check to the insert below there is no co_await, so no other request on the event
    // loop can come in between and take the same last place.
    if (m_jobs->runningFor(owner) >= ReadingJobs::kRunningPerUser)
        throw ApiError(429, QStringLiteral("too_many_readings"),
                       QStringLiteral("%1 readings are still running. Wait for one to finish.")
                           .arg(ReadingJobs::kRunningPerUser));
    // Shared by the map and the running coroutine, so the object stays valid for either one when
    // the other lets go of it.
    auto job = std::make_shared<ReadingJob>();
    job->owner = owner;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Inserted before the coroutine is started, so the job can be found and counted from its first
    // step.
    m_jobs->jobs.insert(id, job);
    // The callback is empty because the outcome travels through `job`. The call does not wait: the
    // reading goes on after the reply below has been sent.
    QCoro::connect(runReadingJob(m_context, files, action, question, job), &m_jobs->anchor, [] {});
    // Fixed starting values with status 202; the caller polls job() with the id for the real
    // figures.
    co_return Reply::json(QJsonObject{{QStringLiteral("job_id"), id},
                                      {QStringLiteral("status"), QStringLiteral("running")},
                                      {QStringLiteral("done"), 0},
                                      {QStringLiteral("total"), 0}},
                          202);
}

Reply ReaderHandlers::job(const Request &request)
{
    const QString id = request.param(QStringLiteral("id"));
    const auto job = m_jobs->jobs.value(id);
    // An id that was never given out, one already pruned and one of another user all give the same
    // 404.
    if (!job || job->owner != request.userIdOrLocal())
        throw ApiError::notFound(QStringLiteral("Reading %1").arg(id));
    // Thrown on each poll until the job is pruned, so asking again gives the same error and not a
    // missing answer.
    if (job->failure)
        throw *job->failure;
    // A copy, so the members added below do not end up in the stored answer. While the job runs,
    // the reply holds only the id, status and counts, without "preview_text".
    QJsonObject answer = job->finished ? job->answer : QJsonObject();
    answer.insert(QStringLiteral("job_id"), id);
    answer.insert(QStringLiteral("status"), job->finished ? QStringLiteral("done") : QStringLiteral("running"));
    answer.insert(QStringLiteral("done"), job->done);
    answer.insert(QStringLiteral("total"), job->total);
    return Reply::json(answer);
}

// Spreadsheets.

namespace {

// What the handlers need of an analysed workbook. The workbook itself (millions of cells,
// perhaps) is let go on the worker: freeing it here would hold up the event loop.
struct SheetFindings {
    QList<SheetStats> stats;
    QString inspection; // inspectionText, when asked for
};

QCoro::Task<SheetFindings> analyseUpload(StoredFile file, bool inspect = false)
{
    auto work = offThread([file, inspect] {
        SheetFindings findings;
        const Workbook workbook = readWorkbook(file.data, formatOf(file));
        findings.stats = analyseWorkbook(workbook);
        // inspectionText needs the workbook itself, so it has to run here, before the workbook is
        // released at the end of the lambda.
        if (inspect)
            findings.inspection = inspectionText(workbook, findings.stats);
        return findings;
    }, file.data.size());
    SheetFindings findings = co_await std::move(work);
    co_return findings;
}

} // namespace

QCoro::Task<Reply> SheetHandlers::inspect(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                 QStringLiteral("file_id"), kSheets);
    const StoredFile file = co_await std::move(loading);
    // `true` asks for the inspection text as well, which cannot be made afterwards from the
    // returned statistics.
    auto work = analyseUpload(file, true);
    const SheetFindings findings = co_await std::move(work);
    QJsonObject reply = analysis(findings.inspection);
    reply.insert(QStringLiteral("source_preserved"), true);
    co_return Reply::json(reply);
}

QCoro::Task<Reply> SheetHandlers::analyse(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                 QStringLiteral("file_id"), kSheets);
    const StoredFile file = co_await std::move(loading);
    auto work = analyseUpload(file);
    const SheetFindings findings = co_await std::move(work);
    // The text is written from the computed statistics alone; no model is involved, so this works
    // without one.
    QJsonObject reply = analysis(analysisText(findings.stats));
    reply.insert(QStringLiteral("source_preserved"), true);
    co_return Reply::json(reply);
}

QCoro::Task<Reply> SheetHandlers::formula(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    QString description = body.requiredText(QStringLiteral("description"), 5000).trimmed();
    std::optional<StoredFile> file;
    // The file is optional, but once "file_id" is given it must name a valid spreadsheet of the
    // caller, otherwise the request fails.
    if (body.has(QStringLiteral("file_id"))) {
        auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                     QStringLiteral("file_id"), kSheets);
        file = co_await std::move(loading);
    }
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }
    if (file) {
        // The formula can then name the sheet's real columns.
        auto work = analyseUpload(*file);
        const SheetFindings findings = co_await std::move(work);
        QStringList columns;
        // Each column becomes one entry. Column B called Amount on sheet Sales, with data from row
        // 2 to row 40, starts with Sales!B "Amount" and ends with "rows 2-40". A sheet without
        // data rows shows 0-0.
        for (const SheetStats &sheet : findings.stats)
            for (const ColumnStats &column : sheet.columns)
                columns << QStringLiteral("%1!%2 \"%3\" (%4, rows %5-%6)")
                               .arg(sheet.name, column.letter, column.name, column.type)
                               .arg(sheet.dataRowNumbers.value(0))
                               .arg(sheet.dataRowNumbers.isEmpty() ? 0 : sheet.dataRowNumbers.last());
        // At most 60 columns are sent, counted over all sheets in order, so a wide first sheet can
        // use up the places of later ones.
        description += QStringLiteral("\n\nColumns of the workbook:\n") + columns.mid(0, 60).join('\n');
    }
    auto pending = runTool(m_context, CoreTools::formula, description);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

QCoro::Task<Reply> SheetHandlers::narrative(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString text = body.text(QStringLiteral("text"), QString()).trimmed();
    std::optional<StoredFile> file;
    if (body.has(QStringLiteral("file_id")))
    {
        auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                     QStringLiteral("file_id"), kSheets);
        file = co_await std::move(loading);
    }
    // Checked after the file is loaded, so a wrong file id is reported as such even when the text
    // is empty too.
    if (text.isEmpty() && !file)
        throw ApiError::invalidField(QStringLiteral("Give \"text\" or \"file_id\"."));
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }
    QString source = text;
    if (file) {
        // The model only puts the computed findings into words.
        auto work = analyseUpload(*file);
        const SheetFindings findings = co_await std::move(work);
        // The findings come first and the caller's text, if any, follows under its own heading.
        // The model gets the output of analysisText here, not the workbook's cells. Both are
        // appended after arg(), so their percent signs stay as they are.
        source = QStringLiteral("Computed findings of %1:\n").arg(file->filename) + analysisText(findings.stats)
            + (text.isEmpty() ? QString() : QStringLiteral("\n\nSelected text:\n") + text);
    }
    auto pending = runTool(m_context, CoreTools::narrative, source);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

QCoro::Task<Reply> SheetHandlers::report(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                 QStringLiteral("file_id"), kSheets);
    const StoredFile file = co_await std::move(loading);
    const QString format =
        body.choice(QStringLiteral("format"), {QStringLiteral("pdf"), QStringLiteral("csv")}, QStringLiteral("pdf"));
    // completeBaseName removes only the last suffix: "sales.2024.xlsx" gives "sales.2024".
    const QString base = QFileInfo(file.filename).completeBaseName();
    auto work = offThread([file, format, base] {
        const Workbook workbook = readWorkbook(file.data, formatOf(file));
        // The report is made in the same worker call because it needs the workbook, which is
        // released there and not on the event loop.
        return sheetReport(workbook, analyseWorkbook(workbook), format, base);
    }, file.data.size());
    const RenderedFile report = co_await std::move(work);
    QJsonObject reply = storeOutput(m_context, request.userIdOrLocal(), QStringLiteral("exports"), report);
    // The stored file's id is given under both "id" and "file_id".
    reply.insert(QStringLiteral("file_id"), reply.value(QStringLiteral("id")));
    reply.insert(QStringLiteral("preview_text"), QStringLiteral("Report saved as %1.").arg(report.filename));
    reply.insert(QStringLiteral("source_preserved"), true);
    co_return Reply::json(reply);
}

QCoro::Task<Reply> SheetHandlers::apply(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    auto loading = requireUpload(m_context, request.userIdOrLocal(), uploadId(body, QStringLiteral("file_id")),
                                 QStringLiteral("file_id"), kSheets);
    const StoredFile file = co_await std::move(loading);
    // Creating the copy needs an explicit "approve": true; a missing flag counts as false. The
    // file is looked up first, so a wrong id gives the 404 before this message.
    if (!body.flag(QStringLiteral("approve"), false))
        throw ApiError::invalidField(QStringLiteral("\"approve\" must be true to create a copy."));
    const QString base = QFileInfo(file.filename).completeBaseName();
    auto work = offThread([file, base] {
        const Workbook workbook = readWorkbook(file.data, formatOf(file));
        const QList<SheetStats> stats = analyseWorkbook(workbook);
        // Counts values, not rows: a row flagged in two columns adds two. It is counted on the
        // worker because the statistics do not leave it.
        qsizetype flagged = 0;
        for (const SheetStats &sheet : stats)
            for (const ColumnStats &column : sheet.columns)
                flagged += column.anomalies.size();
        // The copy gets the parsed workbook and also the original bytes. The upload itself is not
        // written to; the result is stored as a new file.
        return std::pair{sheetCopy(workbook, stats, base, file.data), flagged};
    });
    const auto [copy, flagged] = co_await std::move(work);
    QJsonObject reply = storeOutput(m_context, request.userIdOrLocal(), QStringLiteral("exports"), copy);
    reply.insert(QStringLiteral("file_id"), reply.value(QStringLiteral("id")));
    QString preview =
        QStringLiteral("Saved a copy with a Findings sheet; %1 flagged value(s) are marked in yellow.").arg(flagged);
    if (formatOf(file) == QLatin1String("csv"))
        preview += QStringLiteral(" The CSV's values are in the copy as numbers, dates and text.");
    // An extra remark from sheetCopy is shown to the user after the standard sentence.
    if (!copy.note.isEmpty())
        preview += QLatin1Char(' ') + copy.note;
    reply.insert(QStringLiteral("preview_text"), preview);
    reply.insert(QStringLiteral("source_preserved"), true);
    co_return Reply::json(reply);
}

// Tasks.

QCoro::Task<Reply> TaskHandlers::extract(Request request)
{
    const QString text = BodyReader::parse(request).requiredText(QStringLiteral("text")).trimmed();
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }
    // The model's list is returned as plain text. It is taken apart only in exportList, so the
    // user can edit it in between.
    auto pending = runTool(m_context, CoreTools::taskList, text);
    const CompletionResult result = co_await std::move(pending);
    co_return Reply::json(analysis(result.text));
}

namespace {

// One entry of a task list. The task is never empty in what taskLines returns; owner and due are
// empty when the line does not give them.
struct TaskLine {
    QString task;
    QString owner;
    QString due;
};

// "- [ ] Call Ana (Ben, Friday)" as the task list tool writes it.
QList<TaskLine> taskLines(const QString &list)
{
    // Skips an optional bullet or number and an optional check box, then captures the task and a
    // last pair of round brackets. "- [ ] Call (again) Ana (Ben)" gives "Call (again) Ana" and
    // "Ben": the task part is matched as short as possible, but the brackets count as details only
    // at the end of the line.
    static const QRegularExpression line(
        QStringLiteral("^\\s*(?:[-*•]|\\d+[.)])?\\s*(?:\\[[ xX]\\]\\s*)?(.*?)\\s*(?:\\(([^()]*)\\))?\\s*$"));
    // Decides whether a single detail is a date. A digit anywhere is enough; otherwise a word must
    // begin with one of the listed forms, so "dec" also covers "December" and "friday" covers
    // "Fridays".
    static const QRegularExpression dateLike(
        QStringLiteral("\\d|\\b(today|tomorrow|monday|tuesday|wednesday|thursday|friday|saturday|sunday|week|month|"
                       "jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TaskLine> tasks;
    for (const QString &raw : list.split(QLatin1Char('\n'))) {
        if (raw.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(raw);
        TaskLine task{m.captured(1).trimmed(), {}, {}};
        // Empty parts are skipped, so "(, Friday)" counts as one detail. A single detail goes to
        // `due` when it looks like a date and to `owner` otherwise: "(Friday)" is a due date and
        // "(Ben)" an owner.
        const QStringList parts = m.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // With two or more parts the first is the owner and the rest is the due date, commas
        // included: "(Ben, Friday, 5 pm)" gives Ben and "Friday, 5 pm". No date check is made
        // here.
        if (parts.size() >= 2) {
            task.owner = parts[0].trimmed();
            task.due = parts.mid(1).join(QLatin1Char(',')).trimmed();
        } else if (parts.size() == 1) {
            (dateLike.match(parts[0]).hasMatch() ? task.due : task.owner) = parts[0].trimmed();
        }
        // Drops lines such as "- [ ]" that have a marker but no task, which is why a list that is
        // not empty can still yield no tasks.
        if (task.task.isEmpty())
            continue;
        tasks << task;
    }
    return tasks;
}

// Turns the tasks into one of three files: "register" is a CSV table, "reminder" a plain text
// message, and anything else the DOCX checklist. exportList admits only these kinds, so the last
// branch stands for "checklist".
RenderedFile taskExport(const QList<TaskLine> &tasks, const QString &kind)
{
    if (kind == QLatin1String("register")) {
        // The heading is the first row; each task row must have the same four cells in this order.
        QList<QStringList> rows{
            {QStringLiteral("Task"), QStringLiteral("Owner"), QStringLiteral("Due"), QStringLiteral("Status")}};
        for (const TaskLine &task : tasks)
            rows.append({task.task, task.owner, task.due, QStringLiteral("Open")});
        DocModel model;
        model.title = QStringLiteral("Action register");
        DocBlock table;
        table.kind = DocBlock::Kind::table;
        table.rows = rows;
        model.blocks.append(table);
        return renderDocument(model, QStringLiteral("csv"), QStringLiteral("tasks"));
    }
    if (kind == QLatin1String("reminder")) {
        QStringList lines{QStringLiteral("Hello,"), QString(), QStringLiteral("A short reminder of the open points:"),
                          QString()};
        // A task with owner and date becomes "- Call Ana (Ben, by Friday)". The brackets are left
        // out when both are empty.
        for (const TaskLine &task : tasks) {
            QStringList details;
            if (!task.owner.isEmpty())
                details << task.owner;
            if (!task.due.isEmpty())
                details << QStringLiteral("by ") + task.due;
            lines << QStringLiteral("- ") + task.task
                    + (details.isEmpty()
                           ? QString()
                           : QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        lines << QString() << QStringLiteral("Thank you.");
        RenderedFile file;
        // Lines end in CR and LF, the last one too. The text file is built here directly, without
        // renderDocument.
        file.data = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
        file.filename = QStringLiteral("tasks.txt");
        file.contentType = contentTypeFor(QStringLiteral("txt"));
        return file;
    }
    DocModel model;
    model.title = QStringLiteral("Checklist");
    model.subject = QStringLiteral("Next steps");
    for (const TaskLine &task : tasks) {
        DocBlock item;
        item.kind = DocBlock::Kind::checkbox;
        QStringList details;
        if (!task.owner.isEmpty())
            details << task.owner;
        if (!task.due.isEmpty())
            details << task.due;
        // Writes the details as taskLines reads them, such as "Call Ana (Ben, Friday)", without
        // the "by" of the reminder.
        item.text = task.task
            + (details.isEmpty() ? QString()
                                 : QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')'));
        model.blocks.append(item);
    }
    return renderDocument(model, QStringLiteral("docx"), QStringLiteral("tasks"));
}

} // namespace

QCoro::Task<Reply> TaskHandlers::exportList(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString text = body.requiredText(QStringLiteral("text")).trimmed();
    const QString kind = body.choice(
        QStringLiteral("kind"), {QStringLiteral("checklist"), QStringLiteral("register"), QStringLiteral("reminder")},
        QStringLiteral("checklist"));
    // The list the user sees and may have edited; without one the model writes it first.
    QString list = body.text(QStringLiteral("task_list"), QString(), 200000).trimmed();
    // The model is needed only when no list was sent. A list made of spaces is empty after
    // trimming and counts as none.
    if (list.isEmpty()) {
        {
            // A model started on this computer after the backend counts.
            auto looking = m_context.prompts->ensureConfigured();
            co_await std::move(looking);
        }
        auto pending = runTool(m_context, CoreTools::taskList, text);
        const CompletionResult result = co_await std::move(pending);
        list = result.text.trimmed();
    }
    const QList<TaskLine> tasks = taskLines(list);
    // Covers text in which the model found nothing as well as a list holding only bare markers.
    if (tasks.isEmpty())
        throw ApiError(422, QStringLiteral("no_tasks"), QStringLiteral("No tasks were found in the text."));
    auto rendering = offThread([tasks, kind] { return taskExport(tasks, kind); }, list.size());
    const RenderedFile file = co_await std::move(rendering);
    QJsonObject reply = storeOutput(m_context, request.userIdOrLocal(), QStringLiteral("exports"), file);
    // The preview is the list as sent or as the model wrote it, not the parsed tasks, so lines
    // that taskLines dropped still appear in it.
    reply.insert(QStringLiteral("preview_text"), list);
    reply.insert(QStringLiteral("file_id"), reply.value(QStringLiteral("id")));
    co_return Reply::json(reply);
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
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }

    // One labelled entry for each field that was given. Empty optional fields are left out
    // entirely, so the model sees no label without content.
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
    // Without the multiline option, ^ matches only at the start of the text, so a "#" heading
    // further down is left in place. "Title: Offer" followed by "Dear Ana" gives the title "Offer"
    // and the preview "Dear Ana".
    static const QRegularExpression titleLine(QStringLiteral("^\\s*(?:Title:|#)\\s*(.+)\\n"));
    // The added line break lets the pattern match a text that consists of the title line alone.
    const QRegularExpressionMatch match = titleLine.match(preview + QLatin1Char('\n'));
    // The caller's title wins over the model's, but the title line is removed from the preview in
    // both cases so that it does not appear twice.
    if (match.hasMatch()) {
        if (draftTitle.isEmpty())
            draftTitle = match.captured(1).trimmed();
        preview = preview.mid(match.capturedEnd()).trimmed();
    }
    // "Questions:" (or "Missing:") lines at the end are what the writer still needs to know.
    QStringList questions;
    {
        QStringList lines = preview.split(QLatin1Char('\n'));
        static const QRegularExpression asking(QStringLiteral("^\\s*(?:questions?|missing|still needed)\\s*:\\s*(.*)$"),
                                               QRegularExpression::CaseInsensitiveOption);
        // Works upwards from the last line and stops at the first one that is neither blank nor a
        // question line. A "Missing:" line in the middle of the text is therefore left alone.
        while (!lines.isEmpty() && (lines.last().trimmed().isEmpty() || asking.match(lines.last()).hasMatch())) {
            const QRegularExpressionMatch m = asking.match(lines.takeLast());
            // A blank line has been taken off but holds no questions.
            if (!m.hasMatch())
                continue;
            QStringList found;
            for (const QString &item : m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!item.trimmed().isEmpty())
                    found << item.trimmed();
            // Lines are read from the bottom up, so each find goes in front. With "Missing: date;
            // place" above "Questions: who?", the result is date, place, who?.
            questions = found + questions;
        }
        // The lines taken off disappear from the preview only when they gave at least one
        // question.
        if (!questions.isEmpty())
            preview = lines.join(QLatin1Char('\n')).trimmed();
    }
    QStringList placeholders;
    // Matches "[TBD]" as well as "[TBD: start date]", up to the first closing bracket.
    static const QRegularExpression tbd(QStringLiteral("\\[TBD[^\\]]*\\]"));
    for (auto it = tbd.globalMatch(preview); it.hasNext();)
        placeholders << it.next().captured(0);
    // A marker used several times is listed once, at its first place.
    placeholders.removeDuplicates();
    co_return Reply::json(QJsonObject{
        {QStringLiteral("content"),
         QJsonObject{{QStringLiteral("title"), draftTitle},
                     {QStringLiteral("questions"), QJsonArray::fromStringList(questions)},
                     {QStringLiteral("placeholders"), QJsonArray::fromStringList(placeholders)}}},
        {QStringLiteral("preview_text"), preview},
        {QStringLiteral("note"),
         placeholders.isEmpty() ? QString() : QStringLiteral("Fill in the places marked [TBD] before export.")},
        {QStringLiteral("used_llm"), true}});
}

QCoro::Task<Reply> DocumentHandlers::render(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString type = body.choice(QStringLiteral("document_type"), kDocumentTypes, QStringLiteral("letter"));
    const QString preview = body.requiredText(QStringLiteral("preview_text"), 1000000).trimmed();
    // The fallback is empty because the format has no default here; the requiredText call that
    // follows is what insists on it.
    const QString format =
        body.choice(QStringLiteral("format"), {QStringLiteral("docx"), QStringLiteral("pdf")}, QString());
    body.requiredText(QStringLiteral("format"), 10);
    const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
    // The strings are captured by value, so the worker does not depend on this coroutine's
    // variables.
    auto rendering = offThread([=] {
        DocModel model = DocModel::fromText(title, preview);
        model.subject = type;
        // The file is named after the model's title and not after `title`, which the caller may
        // have left empty.
        return renderDocument(model, format, model.title);
    }, preview.size());
    const RenderedFile file = co_await std::move(rendering);
    co_return Reply::json(storeOutput(m_context, request.userIdOrLocal(), QStringLiteral("documents"), file), 201);
}

// Presentations: the deck's title is the one given, else the outline's "Title:" line, else
// its first heading; a first slide that holds only that title is the title slide itself.

namespace {

// Can return an empty string when there is neither a title nor a slide to take one from; render
// then puts in a default, while draft returns it as it is.
QString deckTitle(const QString &outline, const QString &given)
{
    if (!given.isEmpty())
        return given;
    const QString named = outlineTitle(outline);
    if (!named.isEmpty())
        return named;
    const QList<SlideOutline> slides = parseOutline(outline);
    return slides.isEmpty() ? QString() : plainText(slides.first().title);
}

// `title` must already be settled by deckTitle. If it came from the first heading and that slide
// has no points or notes, the slide is removed here, so the title is not shown twice. A first
// slide with content stays even when its title is the same.
QList<SlideOutline> deckSlides(const QString &outline, const QString &title)
{
    QList<SlideOutline> slides = parseOutline(outline);
    if (!slides.isEmpty() && slides.first().points.isEmpty() && slides.first().notes.isEmpty()
        && plainText(slides.first().title).compare(title, Qt::CaseInsensitive) == 0)
        slides.removeFirst();
    return slides;
}

} // namespace

QCoro::Task<Reply> PresentationHandlers::draft(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString text = body.requiredText(QStringLiteral("text")).trimmed();
    const QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
    body.optionalBool(QStringLiteral("use_llm"));
    {
        // A model started on this computer after the backend counts.
        auto looking = m_context.prompts->ensureConfigured();
        co_await std::move(looking);
    }
    const QString source =
        title.isEmpty() ? text : QStringLiteral("Deck title: ") + title + QStringLiteral("\n\n") + text;
    auto pending = runTool(m_context, CoreTools::slideOutline, source);
    const CompletionResult result = co_await std::move(pending);
    // The title is settled first, because deckSlides compares the first slide with it.
    const QString deck = deckTitle(result.text, title);
    const QList<SlideOutline> slides = deckSlides(result.text, deck);
    // The "Title:" line goes into the title field, not the outline the user edits.
    QString outline = result.text.trimmed();
    if (!outlineTitle(outline).isEmpty())
        outline = outline.mid(outline.indexOf(QLatin1Char('\n')) + 1).trimmed();
    co_return Reply::json(QJsonObject{{QStringLiteral("title"), deck},
                                      {QStringLiteral("outline_text"), outline},
                                      {QStringLiteral("slide_count"), int(slides.size())},
                                      {QStringLiteral("note"), QString()},
                                      {QStringLiteral("used_llm"), true}});
}

QCoro::Task<Reply> PresentationHandlers::render(Request request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString outline = body.requiredText(QStringLiteral("outline_text"), 500000).trimmed();
    const QString theme = body.choice(QStringLiteral("theme"), presentationThemes(), QStringLiteral("ocean"));
    QString title = body.text(QStringLiteral("title"), QString(), 300).trimmed();
    title = deckTitle(outline, title);
    const QList<SlideOutline> slides = deckSlides(outline, title);
    // An outline with nothing but a title slide also ends here, since deckSlides has removed that
    // slide.
    if (slides.isEmpty())
        throw ApiError::invalidField(
            QStringLiteral("The outline has no slides. Start each slide with \"# \" and its title."));
    // The title slide taken out by deckSlides does not count towards the 200.
    if (slides.size() > 200)
        throw ApiError::invalidField(QStringLiteral("The outline has more than 200 slides."));
    // Filled in only after deckSlides has run, so the default name is not compared with the first
    // slide's title.
    if (title.isEmpty())
        title = QStringLiteral("Presentation");
    auto rendering = offThread([=] {
        RenderedFile file;
        file.data = writePptx(title, slides, theme);
        file.filename = safeFileName(title, QStringLiteral("presentation")) + QStringLiteral(".pptx");
        file.contentType = contentTypeFor(QStringLiteral("pptx"));
        return file;
    }, outline.size());
    const RenderedFile file = co_await std::move(rendering);
    QJsonObject reply = storeOutput(m_context, request.userIdOrLocal(), QStringLiteral("presentations"), file);
    // One more than the list, for the title slide, which is passed to writePptx as `title` and not
    // as an entry of `slides`.
    reply.insert(QStringLiteral("slide_count"), int(slides.size()) + 1);
    reply.insert(QStringLiteral("theme"), theme);
    co_return Reply::json(reply, 201);
}

} // namespace quillory::backend
