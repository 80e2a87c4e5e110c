#pragma once

#include <QStringList>

namespace quillory::backend {

// The file formats a generated text (an assistant's answer, a meeting output) exports to.
inline QStringList exportFormats()
{
    return {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("csv")};
}

} // namespace quillory::backend
