#pragma once

#include <QByteArray>
#include <QString>

namespace quillory::backend {

// Plain text as users' files hold it: UTF-8 (with or without a byte order mark),
// UTF-16 with a byte order mark, and otherwise the Windows Western code page.
QString decodeText(const QByteArray &data);

// True when the bytes look like text rather than a binary file.
bool looksLikeText(const QByteArray &data);

} // namespace quillory::backend
