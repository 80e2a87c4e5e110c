#pragma once

#include "api_error.h"

namespace quillory::backend {

// A file that cannot be read as what it claims to be: damaged, locked, too large when
// unpacked, or built to hurt the reader. Nothing is stored for it.
inline ApiError unreadableFile(const QString &message)
{
    return ApiError(422, QStringLiteral("unreadable_file"), message);
}

// A file whose content is not what its name says.
inline ApiError mismatchedFile(const QString &message)
{
    return ApiError(415, QStringLiteral("unsupported_file"), message);
}

} // namespace quillory::backend
