/*
 * Turns names from outside into single local file names, and puts bytes on disk as complete files.
 * writeTemporaryCopy goes through writeFile, so both report problems as a LocalError carrying Qt's
 * error text. Neither of them cleans the name it is given: a name from outside has to pass
 * safeFileName first.
 */
#include "features/office_tools/local_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

namespace quillory {

LocalError::LocalError(const QString &message) : std::runtime_error(message.toStdString())
{
}

namespace local_files {

namespace {

constexpr int maxNameLength = 120;

bool forbidden(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
}

bool reservedOnWindows(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts: "con.tar.gz" gives "con" and matches, while
    // "console.txt" does not because the pattern is anchored at both ends.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return reserved.match(stem).hasMatch();
}

} // namespace

QString safeFileName(const QString &name, const QString &fallback)
{
    // Separators become "-" too, so a name can never reach into another folder.
    QString safe = name.trimmed();
    for (QChar &c : safe) {
        if (forbidden(c))
            c = QLatin1Char('-');
    }
    // This runs after the replacement above: "../a.txt" is "..-a.txt" by now and ends up as
    // "-a.txt".
    while (safe.startsWith(QLatin1Char('.')) || safe.startsWith(QLatin1Char(' ')))
        safe.remove(0, 1);
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    // A name of nothing but dots and spaces ends here; the fallback is returned as given, without
    // the steps below.
    if (safe.isEmpty())
        return fallback;
    if (reservedOnWindows(safe))
        safe.prepend(QLatin1Char('_'));
    if (safe.size() > maxNameLength) {
        const QString suffix = QFileInfo(safe).suffix();
        // The extra 1 is the dot: a 200-character name ending in ".docx" keeps 5, so 115
        // characters plus ".docx" make 120. A suffix of 16 or more characters is treated as part
        // of the name and cut with it.
        const qsizetype keep = suffix.size() < 16 ? suffix.size() + 1 : 0;
        safe = safe.left(maxNameLength - keep).trimmed() + safe.right(keep);
    }
    return safe;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes beside the target and renames over it in commit(), which also flushes
    // the content to disk first.
    if (!file.open(QIODevice::WriteOnly))
        throw LocalError(QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // A short write skips commit(), and an uncommitted QSaveFile discards its temporary file when
    // destroyed, so the target keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw LocalError(QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

QString writeTemporaryCopy(const QString &prefix, const QString &fileName, const QByteArray &bytes)
{
    // QTemporaryDir replaces the X characters with random ones, so copies with the same file name
    // do not collide.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw LocalError(QStringLiteral("Cannot create a temporary folder: %1").arg(folder.errorString()));
    // The application that opens the copy needs it after this program has moved on.
    folder.setAutoRemove(false);
    const QString path = QDir(folder.path()).filePath(fileName);
    writeFile(path, bytes);
    return path;
}

} // namespace local_files

} // namespace quillory
