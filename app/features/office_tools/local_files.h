#pragma once

// Files the office tools write on this computer: names from the backend made safe to use as
// local names, files written whole or not at all, and the temporary copies that are opened
// in the desktop's application for their type.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quillory {

// Something on this computer failed (a file could not be read or written, the clipboard
// refused the text). Its message is shown to the user as it is.
class LocalError : public std::runtime_error {
public:
    explicit LocalError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace local_files {

// A file name from the backend, a title or any other outside source, made usable as the name
// of one file in a folder: trimmed; characters that Windows or Linux refuse or read specially
// (< > : " / \ | ? * and control characters) become "-", so the name never reaches into
// another folder; leading dots and spaces and trailing dots and spaces go; names Windows
// reserves (CON, NUL, COM1 …) get a "_" in front; and the name is cut to 120 characters
// keeping its extension. `fallback` when nothing is left.
QString safeFileName(const QString &name, const QString &fallback);

// Writes `bytes` to `path`, replacing an existing file only once the new content is complete
// on disk: the bytes go to a temporary file beside it, which is flushed and then moved into
// place. A failure leaves any existing file as it was and throws LocalError.
void writeFile(const QString &path, const QByteArray &bytes);

// Creates a new, uniquely named folder under the system's temporary folder whose name begins
// with `prefix` (for example "quillory-doc-"), and writes `bytes` to `fileName` inside it.
// Returns the file's path. Throws LocalError when either step fails.
QString writeTemporaryCopy(const QString &prefix, const QString &fileName, const QByteArray &bytes);

} // namespace local_files

} // namespace quillory
