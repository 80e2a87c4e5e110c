/*
 * Runs the office tools' backend requests as coroutines and turns what they throw into a sentence
 * for the user. An import yields a stored upload, an analysis yields its result either at once or
 * by polling a job, and a download yields raw bytes. Failures are not caught in the coroutines;
 * they reach the awaiting caller, which can pass the caught exception to the message function at
 * the end.
 */
#include "features/office_tools/office_requests.h"

#include "core/api/api_exception.h"
#include "core/api/http_text.h"
#include "core/api/json_fields.h"
#include "features/office_tools/local_files.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace quillory::office {

QCoro::Task<StoredUpload> importFile(QuilloryApi &api, QString kind, QString localPath)
{
    auto file = std::make_unique<QFile>(localPath);
    // Opened before the request is made, so an unreadable file ends here with LocalError and
    // nothing is sent.
    if (!file->open(QIODevice::ReadOnly))
        throw LocalError(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(localPath), file->errorString()));
    const QString name = QFileInfo(localPath).fileName();
    auto upload = api.importAnalysis(std::unique_ptr<QIODevice>(std::move(file)), name, kind);
    const QJsonObject answer = co_await std::move(upload);
    co_return StoredUpload::fromJson(answer);
}

QCoro::Task<AnalysisResult> runAnalysis(QuilloryApi &api, QString path, JsonBody body)
{
    const QJsonObject answer = co_await api.postAnalysis(path, body);
    co_return AnalysisResult::fromJson(answer);
}

QCoro::Task<AnalysisResult> runAnalysisJob(QuilloryApi &api, QString path, JsonBody body,
                                           std::function<void(int done, int total)> progress,
                                           std::chrono::milliseconds interval, std::chrono::milliseconds limit)
{
    body.add(QStringLiteral("as_job"), true);
    auto starting = api.postAnalysis(path, body);
    QJsonObject state = co_await std::move(starting);
    const QString job = state.value(QStringLiteral("job_id")).toString();
    // A missing or non-string "job_id" also reads as empty, so the first answer is then taken as
    // the finished result.
    if (job.isEmpty()) // an answer straight away
        co_return AnalysisResult::fromJson(state);
    QElapsedTimer waited;
    waited.start();
    // No count starts at -1, so the first pass reports even 0 of 0; later passes report only when
    // a number changed.
    int done = -1, total = -1;
    // Any status other than "running", or none, ends the polling, and that last state is parsed as
    // the result.
    while (state.value(QStringLiteral("status")).toString() == QLatin1String("running")) {
        // Checked once per round, so a request under way is not cut short. The message gives whole
        // minutes: 600000 ms reads as 10.
        if (waited.elapsed() > limit.count())
            throw LocalError(QStringLiteral("The reading is taking longer than %1 minutes. Try a shorter file.")
                                 .arg(limit.count() / 60000));
        const int nowDone = state.value(QStringLiteral("done")).toInt();
        const int nowTotal = state.value(QStringLiteral("total")).toInt();
        if (progress && (nowDone != done || nowTotal != total))
            progress(nowDone, nowTotal);
        done = nowDone;
        total = nowTotal;
        co_await QCoro::sleepFor(interval);
        auto polling = api.getAnalysis(QStringLiteral("/api/v1/reader/jobs/") + http::pathSegment(job));
        state = co_await std::move(polling);
    }
    co_return AnalysisResult::fromJson(state);
}

QCoro::Task<QByteArray> downloadFile(QuilloryApi &api, QString fileId)
{
    const QByteArray bytes = co_await api.downloadUpload(fileId);
    co_return bytes;
}

// `failure` must not be null, since rethrowing a null pointer is undefined.
QString failureMessage(std::exception_ptr failure)
{
    // The first matching handler wins, so std::exception stays below the specific types; above
    // them it would catch LocalError, a std::runtime_error, and prefix its message.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.message();
    } catch (const LocalError &error) {
        return error.message();
    } catch (const json::JsonTypeError &) {
        return QStringLiteral("The backend's answer could not be read.");
    } catch (const TransportError &error) {
        return QStringLiteral("The file did not reach the backend: %1").arg(QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        return QStringLiteral("Something went wrong: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

} // namespace quillory::office
