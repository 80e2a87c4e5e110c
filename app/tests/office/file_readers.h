#pragma once

// The independent readers the office tests check written files with: python3-docx for Word
// files and pdftotext for PDFs (Debian's python3 and poppler-utils).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillory::testing {

// What the program printed; a failure is reported and gives what it printed so far.
inline QString readWith(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The paragraphs of a Word file, one per line.
inline QString wordText(const QString &path)
{
    return readWith(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import docx, sys\nprint('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))"),
         path});
}

inline QString pdfText(const QString &path)
{
    return readWith(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
}

} // namespace quillory::testing
