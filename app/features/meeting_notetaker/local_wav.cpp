/*
 * Writes 16 kHz mono PCM to disk as a WAV file that stays valid while it grows. The first
 * non-empty append creates the folder and the file with a header that claims zero audio bytes;
 * later appends add audio behind it, and _writeSizes patches the two size fields in place. finish
 * writes the sizes a last time, forces the data to disk and can move the file, while the
 * destructor is the shorter way out for a recording that was never finished. A write failure is
 * remembered in m_failed, after which append refuses data and finish returns no path. The free
 * functions build the header and turn a meeting identifier into a path.
 */
#include "features/meeting_notetaker/local_wav.h"

#include "features/meeting_notetaker/meetings_log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillory {

namespace {

// Size of the header and also the offset of the first audio byte, which is why seeks and the check
// after opening use it.
constexpr qint64 headerBytes = 44;
constexpr qsizetype maxNameLength = 100;

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QByteArray le32(quint32 value)
{
    QByteArray out;
    appendLe32(out, value);
    return out;
}

} // namespace

QByteArray pcm16WavHeader(qint64 dataBytes)
{
    const auto data = static_cast<quint32>(dataBytes);
    QByteArray h;
    h.reserve(headerBytes);
    h.append("RIFF", 4);
    // The RIFF size counts what follows its own field: the 44 header bytes less the first 8, plus
    // the audio. For 32000 bytes of audio that is 32036.
    appendLe32(h, data + 36);
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    appendLe32(h, 16);
    appendLe16(h, 1); // PCM
    appendLe16(h, 1); // mono
    appendLe32(h, 16000);
    // Bytes per second: 16000 samples of 2 bytes in one channel. The next two fields are the bytes
    // per sample frame (2) and the bits per sample (16), so the four values must change together.
    appendLe32(h, 32000);
    appendLe16(h, 2);
    appendLe16(h, 16);
    h.append("data", 4);
    appendLe32(h, data);
    return h;
}

QByteArray pcm16Wav(const QByteArray &pcm)
{
    return pcm16WavHeader(pcm.size()) + pcm;
}

QString localMeetingsFolder()
{
#ifdef Q_OS_WIN
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = QDir::toNativeSeparators(QDir::tempPath());
    return home + QStringLiteral("\\Documents\\Quillory\\meetings");
#else
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::tempPath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/Quillory/meetings");
#endif
}

QString safeMeetingFileName(const QString &id)
{
    QString name;
    // The limit counts UTF-16 units and applies before the replacement, which swaps one unit for
    // one, so the result is no longer than the input. "a/b.c" becomes "a_b_c", and a character
    // stored as a surrogate pair becomes two underscores.
    for (const QChar c : id.left(maxNameLength)) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        name.append(keep ? c : QChar(u'_'));
    }
    return name.isEmpty() ? QStringLiteral("meeting") : name;
}

QString localWavPath(const QString &meetingId)
{
    return QDir(localMeetingsFolder()).filePath(safeMeetingFileName(meetingId) + QStringLiteral(".wav"));
}

LocalWavFile::LocalWavFile(QString path) : m_path(std::move(path))
{
}

LocalWavFile::~LocalWavFile()
{
    // The file is open here only if audio was accepted and finish did not run; after finish or a
    // failed _open there is nothing to complete.
    if (m_file.isOpen()) {
        _writeSizes();
        m_file.close();
    }
}

bool LocalWavFile::_open()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_file.setFileName(m_path);
    // Unbuffered: every chunk reaches the system at once, so it survives the program.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || m_file.write(pcm16WavHeader(0)) != headerBytes) {
        qCWarning(meetingsLog, "cannot write the local audio copy: %s", qPrintable(m_file.errorString()));
        // Closing makes isOpen() false again, so finish returns nullopt and the destructor does
        // not try to patch sizes into a file without a full header.
        m_file.close();
        return false;
    }
    return true;
}

bool LocalWavFile::append(const char *data, qsizetype size)
{
    if (m_failed)
        return false;
    if (size <= 0)
        return true;
    if (!m_file.isOpen() && !_open()) {
        m_failed = true;
        return false;
    }
    const qint64 written = m_file.write(data, size);
    // A short write still counts: if 1000 of 3200 bytes got out, the sizes must cover those 1000.
    // On an error the result is -1, which must not be added.
    if (written > 0) {
        m_dataBytes += written;
        m_sinceSizes += written;
    }
    if (written != size) {
        qCWarning(meetingsLog, "cannot append to the local audio copy: %s", qPrintable(m_file.errorString()));
        m_failed = true;
        _writeSizes();
        return false;
    }
    // With chunks of 3200 bytes the tenth one reaches 32000 and triggers the update. A failed
    // update ends the file's use, because the write position may then no longer be at the end of
    // the audio.
    if (m_sinceSizes >= headerRefreshBytes && !_writeSizes()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool LocalWavFile::_writeSizes()
{
    // Offset 4 holds the RIFF size and offset 40 the data size. The last seek goes back behind the
    // audio; without it the next append would overwrite the samples that follow the header. After
    // 32000 bytes of audio the fields read 32036 and 32000, and the position is 32044. The chain
    // stops at the first step that fails.
    m_sinceSizes = 0;
    const bool ok = m_file.seek(4) && m_file.write(le32(quint32(m_dataBytes + 36))) == 4 && m_file.seek(40)
        && m_file.write(le32(quint32(m_dataBytes))) == 4 && m_file.seek(headerBytes + m_dataBytes);
    if (!ok)
        qCWarning(meetingsLog, "cannot update the local audio copy's header: %s", qPrintable(m_file.errorString()));
    return ok;
}

void LocalWavFile::_close()
{
    // Flushing hands over what Qt may still hold, then the system is told to put it on the disk.
    // Both need the open handle, so close comes last.
    m_file.flush();
#ifdef Q_OS_WIN
    _commit(m_file.handle());
#else
    ::fsync(m_file.handle());
#endif
    m_file.close();
}

std::optional<QString> LocalWavFile::finish(const QString &finalPath)
{
    if (!m_file.isOpen())
        return std::nullopt;
    // After a failed append the sizes are not written again, since append already tried that. The
    // file is closed in either case, and an incomplete one stays at its path although no path is
    // returned.
    const bool complete = !m_failed && _writeSizes();
    _close();
    if (!complete || m_dataBytes == 0)
        return std::nullopt;
    if (finalPath != m_path) {
        // QFile::rename does not replace an existing file, so the target has to go first. If the
        // rename fails, m_path still names the place where the audio is.
        QFile::remove(finalPath);
        if (!QFile::rename(m_path, finalPath))
            return std::nullopt;
        m_path = finalPath;
    }
    return m_path;
}

} // namespace quillory
