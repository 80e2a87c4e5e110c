#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillory::backend {

// Uploads by kind (POST /api/v1/{reader,sheets}/import) and downloads by id.
class UploadHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> importDocument(Request request);
    QCoro::Task<Reply> importSheet(Request request);
    Reply download(const Request &request);
    Reply downloadDocument(const Request &request);
    Reply downloadPresentation(const Request &request);

private:
    QCoro::Task<Reply> importFile(Request request, QString kind, QStringList extensions);
    Reply downloadFile(const Request &request, const QString &kind);
};

struct ReadingJobs;

// Reading uploaded documents (/api/v1/reader/...): the file is read here, the model answers
// from its text. A long file takes several model calls; with "as_job" true the reading runs
// on as a job (202 with its "job_id") whose progress and answer GET /api/v1/reader/jobs/{id}
// gives, so no request waits for all of them.
class ReaderHandlers : public Handlers {
public:
    explicit ReaderHandlers(ServiceContext &context);
    ~ReaderHandlers();

    QCoro::Task<Reply> summarise(Request request);
    QCoro::Task<Reply> extract(Request request);
    QCoro::Task<Reply> review(Request request);
    QCoro::Task<Reply> ask(Request request);
    QCoro::Task<Reply> compare(Request request);
    Reply job(const Request &request);

private:
    QCoro::Task<Reply> read(Request request, QString action);

    std::unique_ptr<ReadingJobs> m_jobs;
};

// Spreadsheets (/api/v1/sheets/...): columns and statistics computed from the workbook;
// formulas and narratives put into words by the language model.
class SheetHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> inspect(Request request);
    QCoro::Task<Reply> analyse(Request request);
    QCoro::Task<Reply> report(Request request);
    QCoro::Task<Reply> apply(Request request);
    QCoro::Task<Reply> formula(Request request);
    QCoro::Task<Reply> narrative(Request request);
};

// Tasks found in a text (/api/v1/tasks/...).
class TaskHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> extract(Request request);
    QCoro::Task<Reply> exportList(Request request);
};

// Document drafts (/api/v1/documents/...).
class DocumentHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> draft(Request request);
    QCoro::Task<Reply> render(Request request);
};

// Presentation outlines (/api/v1/presentations/...).
class PresentationHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> draft(Request request);
    QCoro::Task<Reply> render(Request request);
};

} // namespace quillory::backend
