/*
 * Parses settings line by line into a map; a file that is missing or cannot be opened gives an
 * empty map, just like an empty file.
 */
#include "env_file.h"

#include <QFile>

namespace quillory::backend {

QHash<QString, QString> EnvFile::read(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QHash<QString, QString> EnvFile::parse(const QByteArray &text)
{
    QHash<QString, QString> values;
    for (const QByteArray &rawLine : text.split('\n')) {
        QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // The length test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.front())) {
            value = value.mid(1, value.size() - 2);
        } else {
            // A comment needs a blank before it, so a#b stays whole while "a #b" becomes a.
            const qsizetype hash = value.indexOf(QLatin1String(" #"));
            if (hash >= 0)
                value = value.left(hash).trimmed();
        }
        // A key given twice keeps its last value.
        values.insert(key, value);
    }
    return values;
}

} // namespace quillory::backend
