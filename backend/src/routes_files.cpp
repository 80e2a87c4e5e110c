/*
 * Connects the URLs for imports, downloads, the reader, sheets, tasks, documents and presentations
 * to the methods that answer them. Each group builds one handler object from the shared context
 * and passes it to the router with a member function per route. The router's lambdas copy the
 * shared pointer, so the handler objects outlive this function although its local variables do
 * not. The member function's signature picks the overload of Router::add, so a handler can change
 * between a plain reply and a coroutine without a change to its line here.
 */
#include "routes.h"

#include "file_handlers.h"
#include "router.h"

namespace quillory::backend {

void registerFileRoutes(Router &router, ServiceContext &context)
{
    const auto uploads = std::make_shared<UploadHandlers>(context);
    // The two imports need Body::upload to accept multipart/form-data under the larger size limit.
    // A route without that argument falls back to Body::json.
    router.add("POST", "/api/v1/reader/import", uploads, &UploadHandlers::importDocument, Router::Body::upload);
    router.add("POST", "/api/v1/sheets/import", uploads, &UploadHandlers::importSheet, Router::Body::upload);
    router.add("GET", "/api/v1/files/{id}", uploads, &UploadHandlers::download);
    // The id reaches the handler as a captured parameter: /api/v1/documents/7/file gives id 7.
    router.add("GET", "/api/v1/documents/{id}/file", uploads, &UploadHandlers::downloadDocument);
    router.add("GET", "/api/v1/presentations/{id}/file", uploads, &UploadHandlers::downloadPresentation);

    const auto reader = std::make_shared<ReaderHandlers>(context);
    router.add("POST", "/api/v1/reader/summarise", reader, &ReaderHandlers::summarise);
    router.add("POST", "/api/v1/reader/extract", reader, &ReaderHandlers::extract);
    router.add("POST", "/api/v1/reader/review", reader, &ReaderHandlers::review);
    router.add("POST", "/api/v1/reader/ask", reader, &ReaderHandlers::ask);
    router.add("POST", "/api/v1/reader/compare", reader, &ReaderHandlers::compare);
    router.add("GET", "/api/v1/reader/jobs/{id}", reader, &ReaderHandlers::job);

    const auto sheets = std::make_shared<SheetHandlers>(context);
    router.add("POST", "/api/v1/sheets/inspect", sheets, &SheetHandlers::inspect);
    router.add("POST", "/api/v1/sheets/analyse", sheets, &SheetHandlers::analyse);
    router.add("POST", "/api/v1/sheets/report", sheets, &SheetHandlers::report);
    router.add("POST", "/api/v1/sheets/apply", sheets, &SheetHandlers::apply);
    router.add("POST", "/api/v1/sheets/formula", sheets, &SheetHandlers::formula);
    router.add("POST", "/api/v1/sheets/narrative", sheets, &SheetHandlers::narrative);

    const auto tasks = std::make_shared<TaskHandlers>(context);
    router.add("POST", "/api/v1/tasks/extract", tasks, &TaskHandlers::extract);
    router.add("POST", "/api/v1/tasks/export", tasks, &TaskHandlers::exportList);

    const auto documents = std::make_shared<DocumentHandlers>(context);
    router.add("POST", "/api/v1/documents/draft", documents, &DocumentHandlers::draft);
    router.add("POST", "/api/v1/documents/render", documents, &DocumentHandlers::render);

    const auto presentations = std::make_shared<PresentationHandlers>(context);
    router.add("POST", "/api/v1/presentations/draft", presentations, &PresentationHandlers::draft);
    router.add("POST", "/api/v1/presentations/render", presentations, &PresentationHandlers::render);
}

} // namespace quillory::backend
