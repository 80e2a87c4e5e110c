#pragma once

#include <QByteArray>
#include <QStringList>

namespace quillory::backend {

// The text of each page of a PDF. The PDF is parsed by the helper program
// quillory-pdf-text (poppler) in its own process, so that a file built to make the parser
// loop or eat memory costs a bounded time and never the service: the helper is stopped
// after the time limit (QUILLORY_PDF_TIME_LIMIT_MS, default 20 s) and may use at most
// 1 GiB. Damaged, encrypted or too slow files throw 422 "unreadable_file".
QStringList pdfPageTexts(const QByteArray &data);

// Where the helper is: QUILLORY_PDF_HELPER, else beside the running program.
QString pdfHelperPath();

} // namespace quillory::backend
