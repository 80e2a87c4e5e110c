#pragma once

#include "document_model.h"

#include <QByteArray>

namespace quillory::backend {

// A Word document (.docx): title, headings, paragraphs, bullet and numbered lists (each
// numbered list counting from 1), tables with a header row, page numbers in the footer,
// and the title, subject and author in the document properties.
QByteArray writeDocx(const DocModel &model);

} // namespace quillory::backend
