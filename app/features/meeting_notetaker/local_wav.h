#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace quillory {

// The canonical 44-byte RIFF/WAVE header of 16 kHz mono 16-bit PCM holding `dataBytes` bytes
// of audio. Both size fields keep only the low 32 bits of their values.
QByteArray pcm16WavHeader(qint64 dataBytes);
// The whole file image for these PCM bytes: the header, then the bytes unchanged.
QByteArray pcm16Wav(const QByteArray &pcm);

// Where the local audio copies of meetings go: the user's documents folder (on Windows
// %USERPROFILE%\Documents, or the temporary folder's Documents without USERPROFILE; elsewhere
// the XDG documents folder) followed by Quillory/meetings.
QString localMeetingsFolder();
// A meeting identifier as a file name that stays inside that folder: ASCII letters, digits,
// "-" and "_" are kept, anything else becomes "_" (so no separator and no ".."), at most 100
// characters; "meeting" when nothing is left.
QString safeMeetingFileName(const QString &id);
// The copy's path for a meeting identifier: the folder, the safe name and ".wav".
QString localWavPath(const QString &meetingId);

// A WAV file written while a meeting is recorded: audio is appended as it arrives, and the
// header's two sizes are brought up to date after every second of audio, so a program that
// dies mid-meeting leaves a playable file of what it recorded. Nothing is kept in memory.
class LocalWavFile {
public:
    // One second of audio between two updates of the header's sizes.
    static constexpr qint64 headerRefreshBytes = 32000;

    // Nothing is created until the first audio arrives.
    explicit LocalWavFile(QString path);
    // Closes the file with its sizes up to date (without waiting for the disk).
    ~LocalWavFile();
    LocalWavFile(const LocalWavFile &) = delete;
    LocalWavFile &operator=(const LocalWavFile &) = delete;

    const QString &path() const { return m_path; }
    qint64 dataBytes() const { return m_dataBytes; }

    // Appends PCM bytes; the first ones create the file (and its folder), replacing a file of
    // the same name. False once the file cannot be written: it keeps what it has and takes
    // nothing more.
    bool append(const char *data, qsizetype size);
    bool append(const QByteArray &bytes) { return append(bytes.constData(), bytes.size()); }

    // Writes the final sizes, flushes the file to disk and closes it, under `finalPath` when
    // that differs from the path it was created with. The path, or nullopt when no audio was
    // written or the file could not be completed.
    std::optional<QString> finish(const QString &finalPath);

private:
    bool _open();
    bool _writeSizes();
    void _close();

    QString m_path;
    QFile m_file;
    qint64 m_dataBytes = 0;
    qint64 m_sinceSizes = 0;
    bool m_failed = false;
};

} // namespace quillory
