#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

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

// Reading uploaded documents (/api/v1/reader/...). Answers 501 until documents can be read.
class ReaderHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply summarise(const Request &request);
    Reply extract(const Request &request);
    Reply review(const Request &request);
    Reply ask(const Request &request);
    Reply compare(const Request &request);

private:
    Reply read(const Request &request, const QString &action);
};

// Spreadsheets (/api/v1/sheets/...): formulas and narratives through the language model;
// reading and writing workbooks answer 501 until they exist.
class SheetHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply inspect(const Request &request);
    Reply analyse(const Request &request);
    Reply report(const Request &request);
    Reply apply(const Request &request);
    QCoro::Task<Reply> formula(Request request);
    QCoro::Task<Reply> narrative(Request request);
};

// Tasks found in a text (/api/v1/tasks/...).
class TaskHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> extract(Request request);
    Reply exportList(const Request &request);
};

// Document drafts (/api/v1/documents/...).
class DocumentHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> draft(Request request);
    Reply render(const Request &request);
};

// Presentation outlines (/api/v1/presentations/...).
class PresentationHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> draft(Request request);
    Reply render(const Request &request);
};

} // namespace quillory::backend
