#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace quillory::backend {

// Follows the HTTP/1.1 requests on one connection as their bytes arrive, without keeping
// their bodies: where each head ends and what it says, how many body bytes have come (a
// chunked body decoded as it arrives) and where each message ends.
//
// It is stricter than the server's own parser on purpose: whatever could be framed in two
// ways (a length and chunks, two lengths, folded or bare-LF header lines, a target that is
// not a path) is refused, so both always agree where one request ends and the next begins.
class RequestFramer {
public:
    struct Head {
        QByteArray method;
        QByteArray target; // always starts with '/'
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers; // lower-case names, trimmed values
        qint64 contentLength = 0;
        bool chunked = false;
        bool upgrade = false; // "Upgrade" with "Connection: upgrade": no HTTP body follows

        QByteArray value(QByteArrayView lowerName) const; // the first such header
        qsizetype count(QByteArrayView lowerName) const;
        bool hasBody() const { return chunked || contentLength > 0; }
        QByteArray path() const; // the target without its query
    };

    enum class Step {
        needMore, // everything given was used; waiting for more bytes
        head, // a request head is complete: head()
        body, // some body bytes were used: bodyBytes() counts them all
        end, // the request is complete; the next bytes start a new one
        upgraded, // the request switched protocols: nothing more is HTTP
        failed, // not acceptable HTTP: failureStatus(), failureMessage()
    };

    explicit RequestFramer(qsizetype maxHeadBytes = 64 * 1024);

    // Takes what it needs of `data` for the next step and tells how much in `used`. Call
    // again with the rest until it answers needMore.
    Step next(QByteArrayView data, qsizetype &used);

    const Head &head() const { return m_head; }
    qint64 bodyBytes() const { return m_bodyBytes; }
    // Bytes of the current body still announced by its Content-Length; -1 when chunked.
    qint64 bodyRemaining() const;
    // No byte of a request has come since the last one ended.
    bool betweenRequests() const { return m_state == State::start; }
    bool readingHead() const { return m_state == State::head; }
    // Inside a body of known length: count() may then take bytes of it without seeing them.
    bool inLengthBody() const { return m_state == State::body; }
    // Counts n bytes of such a body, fewer than bodyRemaining().
    void count(qint64 n)
    {
        m_remaining -= n;
        m_bodyBytes += n;
    }
    int failureStatus() const { return m_failureStatus; }
    const QString &failureMessage() const { return m_failureMessage; }

private:
    enum class State { start, head, body, chunkSize, chunkData, chunkDataEnd, trailers, complete, upgraded, failed };

    Step fail(int status, const QString &message);
    Step finishHead();
    // Appends `data` to the line buffer up to the first LF; true when the line is whole.
    bool takeLine(QByteArrayView data, qsizetype &used, qsizetype maxLength, bool &tooLong);

    qsizetype m_maxHeadBytes;
    State m_state = State::start;
    QByteArray m_buffer; // the head, or the current chunk-size or trailer line
    qsizetype m_trailerBytes = 0;
    Head m_head;
    qint64 m_bodyBytes = 0;
    qint64 m_remaining = 0; // of the body (Content-Length) or of the current chunk
    int m_chunkEndSeen = 0; // bytes of the CRLF after chunk data
    int m_failureStatus = 0;
    QString m_failureMessage;
};

} // namespace quillory::backend
