#pragma once

// The requests every office tool makes: upload a local file for analysis, run an analysis,
// and fetch a produced file. Each goes through the backend client (QuilloryApi) and reads
// its answer's record.

#include "core/api/json_body.h"
#include "core/api/quillory_api.h"
#include "features/office_tools/office_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace quillory::office {

// Uploads the file at `localPath` under its own name to the import of `kind`, "reader"
// (documents) or "sheets" (workbooks). The content is streamed from disk as
// the request goes out. A file that cannot be opened throws LocalError.
QCoro::Task<StoredUpload> importFile(QuilloryApi &api, QString kind, QString localPath);

// POSTs `body` to `path` (90 s) and reads the AnalysisResult.
QCoro::Task<AnalysisResult> runAnalysis(QuilloryApi &api, QString path, JsonBody body);

// A reading that may take many model calls: POSTs `body` with "as_job" to `path`, then asks
// for the job's state every `interval` until it is done, calling `progress` with the calls
// done and their total as they change. Each request is short, so a slow reading never
// times out as an unreachable backend. Gives up with LocalError after `limit`.
QCoro::Task<AnalysisResult> runAnalysisJob(QuilloryApi &api, QString path, JsonBody body,
                                           std::function<void(int done, int total)> progress,
                                           std::chrono::milliseconds interval = std::chrono::seconds(1),
                                           std::chrono::milliseconds limit = std::chrono::minutes(30));

// The bytes of a produced or uploaded file.
QCoro::Task<QByteArray> downloadFile(QuilloryApi &api, QString fileId);

// What the panel shows for a failure inside one of its operations: the backend's message for
// an ApiException, the message of a local file problem, and a plain sentence for an answer
// that could not be read or an upload that did not get through.
QString failureMessage(std::exception_ptr failure);

} // namespace quillory::office
