/*
 * Extracts page texts by piping a PDF through a separate helper process and decoding the JSON it
 * prints. The end marker is checked and the helper located before anything starts; a loop then
 * feeds and drains the process against a deadline. Trouble with the helper's installation becomes
 * a 500, trouble with the document an unreadable-file error.
 */
#include "pdf_text.h"

#include "file_errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

namespace quillory::backend {

namespace {

ApiError damagedPdf()
{
    return unreadableFile(QStringLiteral("The PDF is damaged or incomplete and could not be read."));
}

} // namespace

QString pdfHelperPath()
{
    const QString configured = qEnvironmentVariable("QUILLORY_PDF_HELPER");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillory-pdf-text");
}

QStringList pdfPageTexts(const QByteArray &data)
{
    // Every complete PDF ends with an end-of-file marker (some writers add a little after it).
    // Without one the file was cut short: a lenient reader would show part of it as the whole.
    if (!data.right(4096).contains("%%EOF"))
        throw damagedPdf();
    bool ok = false;
    int limitMs = qEnvironmentVariableIntValue("QUILLORY_PDF_TIME_LIMIT_MS", &ok);
    // Unset, non-numeric, zero and negative settings all fall back: "5s" fails to parse and gives
    // 20000 ms.
    if (!ok || limitMs <= 0)
        limitMs = 20000;
    const QString helper = pdfHelperPath();
    if (!QFileInfo(helper).isExecutable())
        throw ApiError(500, QStringLiteral("reader_missing"),
                       QStringLiteral("The PDF reader of the backend is not installed (%1).").arg(helper));

    QProcess process;
    // Runs in the child between fork and exec, so the address-space cap binds the helper and not
    // the service.
    process.setChildProcessModifier([] {
        rlimit memory{1024UL * 1024 * 1024, 1024UL * 1024 * 1024};
        setrlimit(RLIMIT_AS, &memory);
    });
    process.start(helper, {});
    if (!process.waitForStarted(5000))
        throw ApiError(500, QStringLiteral("reader_missing"), QStringLiteral("The PDF reader could not start."));
    process.write(data);
    // The helper reads until end of input, so without this close it would wait for more. Bytes
    // still queued are sent first.
    process.closeWriteChannel();
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0) {
            process.kill();
            process.waitForFinished(2000);
            throw unreadableFile(
                QStringLiteral("The PDF took too long to read; it may be damaged. Save a new copy and import that."));
        }
        // Waits of at most 200 ms keep draining the output, so the size cap below is tested while
        // the helper still runs.
        process.waitForFinished(int(qMin<qint64>(left, 200)));
        out += process.readAllStandardOutput();
        if (out.size() > 256 * 1024 * 1024) {
            process.kill();
            process.waitForFinished(2000);
            throw unreadableFile(QStringLiteral("The PDF holds more text than the backend reads."));
        }
    }
    out += process.readAllStandardOutput();
    const QJsonObject answer = QJsonDocument::fromJson(out).object();
    // A crash, no output and invalid JSON all end here; output that does not parse decodes to an
    // empty object.
    if (process.exitStatus() != QProcess::NormalExit || answer.isEmpty())
        throw unreadableFile(QStringLiteral("The PDF could not be read; it may be damaged."));
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (error == QLatin1String("locked"))
        throw unreadableFile(
            QStringLiteral("The PDF is protected with a password. Save a copy without one and import that."));
    if (!error.isEmpty())
        throw damagedPdf();
    QStringList pages;
    for (const QJsonValue &page : answer.value(QStringLiteral("pages")).toArray())
        pages << page.toString();
    return pages;
}

} // namespace quillory::backend
