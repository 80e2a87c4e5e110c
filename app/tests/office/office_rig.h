#pragma once

// What the office tools' tests share: a started shell over the screen fixture (scripted
// backend, selection and window host) with scripted file dialogs, a folder for the files the
// dialogs answer with, and helpers to read the requests the panels sent.

#include "features/office_tools/desktop_files.h"

#include "scripted_desktop_files.h"
#include "support/screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace quillory::testing {

struct OfficeRig {
    // With `baseUrl` the panels talk to that backend instead of the scripted one.
    explicit OfficeRig(QSize windowSize = QSize(420, 700), const QString &baseUrl = QString()) : f(windowSize)
    {
        if (!baseUrl.isEmpty()) {
            f.app->registry().overrideWith<AppConfig>(appConfigProvider, [baseUrl](ServiceRegistry &) {
                return std::make_shared<AppConfig>(AppConfig{baseUrl, QStringLiteral("quillory-desktop")});
            });
        }
        f.app->registry().overrideWithValue<DesktopFiles>(desktopFilesProvider, files);
        files->saveFolder = folder.path();
        if (!QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000))
            qWarning("The shell did not finish starting.");
    }

    // Writes a file into the rig's folder and returns its path.
    QString makeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qWarning("Could not write %s", qPrintable(path));
        return path;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The requests to `path` so far (any method).
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : f.backend.requests()) {
            if (request.target == path)
                found << request;
        }
        return found;
    }

    ScreenFixture f;
    QTemporaryDir folder;
    std::shared_ptr<ScriptedDesktopFiles> files = std::make_shared<ScriptedDesktopFiles>();
};

// A JSON answer from a compact literal.
inline ScriptedReply jsonReply(const QByteArray &json, int status = 200)
{
    return ScriptedReply::json(json, status);
}

inline ScriptedReply errorReply(int status, const QString &code, const QString &message)
{
    const QJsonObject body{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
    return ScriptedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

// Waits a little for anything that should NOT happen (a request, a dialog, a file) after the
// panel has gone: the answers it waited for arrive and are dropped meanwhile.
inline void settle()
{
    QTest::qWait(300);
}

} // namespace quillory::testing

namespace quillory::testing {

// The one file part of a multipart upload: its file name and content.
struct UploadedFile {
    QString filename;
    QByteArray bytes;
};

inline UploadedFile uploadedFile(const RecordedRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace("\"", "");
    const QByteArray &body = request.body;
    const qsizetype start = body.indexOf(boundary);
    const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
    const qsizetype end = body.indexOf("\r\n" + boundary, headEnd);
    if (start < 0 || headEnd < 0 || end < 0)
        return {};
    const QByteArray head = body.mid(start, headEnd - start);
    const qsizetype nameAt = head.indexOf("filename=\"");
    const qsizetype nameEnd = head.indexOf('"', nameAt + 10);
    return {QString::fromUtf8(head.mid(nameAt + 10, nameEnd - nameAt - 10)), body.mid(headEnd + 4, end - headEnd - 4)};
}

} // namespace quillory::testing
