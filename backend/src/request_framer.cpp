/*
 * Cuts the byte stream of an HTTP/1.x connection into requests and reports each as steps: head,
 * body, end. next() works through the data until it has a step to report and sets used to the
 * bytes it consumed; the caller passes the rest in again. The position is kept in m_state,
 * m_buffer and the counters, so a request may arrive in pieces of any size. Failed and upgraded
 * are final states, while a completed request leads back to the start for the next one.
 */
#include "request_framer.h"

namespace quillory::backend {

namespace {

// Covers the size, any extension and the line end together; a trailer line may be eight times as
// long.
constexpr qsizetype kMaxChunkLine = 1024;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Empty text is no token, so a missing method or header name is refused.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Field values may hold visible characters, blanks and bytes of UTF-8 text, no controls.
bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        // Where char is signed, bytes of UTF-8 text would be negative and count as controls
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// Stricter than toLongLong(), which would also take a sign or blanks around the number.
bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QByteArray trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == ' ' || text.at(begin) == '\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == ' ' || text.at(end - 1) == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// True when a header `name` (any of them) lists `token` among its comma-separated items.
bool listsToken(const RequestFramer::Head &head, QByteArrayView name, QByteArrayView token)
{
    for (const auto &header : head.headers) {
        if (header.first != name)
            continue;
        // "keep-alive, Upgrade" lists "upgrade": blanks around an item and its case do not matter.
        for (const QByteArray &item : header.second.split(','))
            if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

} // namespace

// Names are stored in lower case, so lowerName must be too. The first match wins; an absent header
// and an empty one both give an empty value, and count() tells them apart.
QByteArray RequestFramer::Head::value(QByteArrayView lowerName) const
{
    for (const auto &header : headers)
        if (header.first == lowerName)
            return header.second;
    return {};
}

qsizetype RequestFramer::Head::count(QByteArrayView lowerName) const
{
    qsizetype n = 0;
    for (const auto &header : headers)
        if (header.first == lowerName)
            ++n;
    return n;
}

QByteArray RequestFramer::Head::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

RequestFramer::RequestFramer(qsizetype maxHeadBytes) : m_maxHeadBytes(maxHeadBytes)
{
}

// -1 means that the length is not known in advance, as more chunks may follow. Outside a body the
// answer is 0.
qint64 RequestFramer::bodyRemaining() const
{
    if (m_head.chunked
        && (m_state == State::chunkSize || m_state == State::chunkData || m_state == State::chunkDataEnd
            || m_state == State::trailers))
        return -1;
    return m_state == State::body ? m_remaining : 0;
}

// There is no way back from here: later calls to next() return failed again and consume nothing.
RequestFramer::Step RequestFramer::fail(int status, const QString &message)
{
    m_state = State::failed;
    m_failureStatus = status;
    m_failureMessage = message;
    m_buffer.clear();
    return Step::failed;
}

// Collects a line in m_buffer over as many calls as it takes: "1a" returns false with both bytes
// used, then "\r\n" returns true with "1a\r\n" in the buffer. A line that is too long consumes
// nothing from this data. The caller clears the buffer after a whole line.
bool RequestFramer::takeLine(QByteArrayView data, qsizetype &used, qsizetype maxLength, bool &tooLong)
{
    const qsizetype newline = data.indexOf('\n');
    const qsizetype take = newline < 0 ? data.size() : newline + 1;
    tooLong = m_buffer.size() + take > maxLength;
    if (tooLong)
        return false;
    m_buffer.append(data.first(take));
    used += take;
    return newline >= 0;
}

RequestFramer::Step RequestFramer::next(QByteArrayView data, qsizetype &used)
{
    used = 0;
    while (true) {
        // A case that breaks comes back here with the bytes it has not used; a case that returns
        // has a step to report.
        const QByteArrayView rest = data.sliced(used);
        switch (m_state) {
        case State::failed:
            return Step::failed;
        case State::upgraded:
            return Step::upgraded;
        // The end is a step of its own and takes no bytes, so a following request in the same data
        // stays unread until the next call.
        case State::complete:
            m_state = State::start;
            return Step::end;

        case State::start: {
            // Empty lines before a request line are skipped, as the server's parser does.
            qsizetype skip = 0;
            while (skip < rest.size() && (rest.at(skip) == '\r' || rest.at(skip) == '\n'))
                ++skip;
            used += skip;
            if (skip == rest.size())
                return Step::needMore;
            // The old head is dropped only once the first byte of a new request is here, so it can
            // still be read after the end step.
            m_head = Head();
            m_bodyBytes = 0;
            m_buffer.clear();
            m_state = State::head;
            break;
        }

        case State::head: {
            // Bytes kept from earlier calls; they were already reported as used.
            const qsizetype before = m_buffer.size();
            // The buffer never grows more than four bytes past the limit, however much data
            // arrives at once.
            const qsizetype take = qMin(rest.size(), m_maxHeadBytes + 4 - before);
            m_buffer.append(rest.first(take));
            // The search starts three bytes back because the ending may be split, with "\r\n\r" in
            // one call and "\n" in the next.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
            // Every line of the head ends with CRLF: a bare LF would be read differently by
            // other parsers.
            for (qsizetype i = qMax<qsizetype>(before, 1), last = end < 0 ? m_buffer.size() : end; i < last; ++i)
                if (m_buffer.at(i) == '\n' && m_buffer.at(i - 1) != '\r')
                    return fail(400, QStringLiteral("A line of the request head does not end with CR LF."));
            if (end < 0) {
                used += take;
                if (m_buffer.size() > m_maxHeadBytes)
                    return fail(431, QStringLiteral("The request head is longer than %1 bytes.").arg(m_maxHeadBytes));
                return Step::needMore;
            }
            // Only this call's share counts: with 40 bytes held and the ending found at 58, 58 + 4
            // - 40 = 22 bytes are used. What follows belongs to the body or the next request.
            used += end + 4 - before;
            m_buffer.truncate(end);
            return finishHead();
        }

        case State::body: {
            // With 10 bytes to go and 4 at hand, 4 are used and 6 remain; bytes past the body are
            // left for the next request.
            const qint64 n = qMin<qint64>(m_remaining, rest.size());
            used += n;
            m_remaining -= n;
            m_bodyBytes += n;
            if (m_remaining == 0)
                m_state = State::complete;
            if (n > 0)
                return Step::body;
            if (m_state != State::complete)
                return Step::needMore;
            break;
        }

        case State::chunkSize: {
            bool tooLong = false;
            if (!takeLine(rest, used, kMaxChunkLine, tooLong)) {
                if (tooLong)
                    return fail(400, QStringLiteral("A chunk-size line is too long."));
                return Step::needMore;
            }
            if (!m_buffer.endsWith("\r\n"))
                return fail(400, QStringLiteral("A chunk-size line does not end with CR LF."));
            const QByteArray line = m_buffer.chopped(2);
            m_buffer.clear();
            const qsizetype semicolon = line.indexOf(';');
            // "1A;name=x" gives the digits "1A", a chunk of 26 bytes. The extension is checked for
            // controls and otherwise ignored.
            const QByteArray digits = semicolon < 0 ? line : line.left(semicolon);
            if (semicolon >= 0 && !isFieldValue(QByteArrayView(line).sliced(semicolon)))
                return fail(400, QStringLiteral("A chunk extension holds control characters."));
            // 15 hexadecimal digits are 60 bits, which always fit a qint64.
            bool ok = digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            for (char c : digits)
                ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
            if (!ok || digits.isEmpty())
                return fail(400, QStringLiteral("A chunk size is not a hexadecimal number."));
            // A chunk of size zero is the last one; trailer lines or the closing empty line come
            // next.
            if (size == 0) {
                m_trailerBytes = 0;
                m_state = State::trailers;
            } else {
                m_remaining = size;
                m_state = State::chunkData;
            }
            break;
        }

        case State::chunkData: {
            const qint64 n = qMin<qint64>(m_remaining, rest.size());
            used += n;
            m_remaining -= n;
            // Counts content alone, whereas used may also include a chunk-size line consumed
            // earlier in the same call.
            m_bodyBytes += n;
            if (m_remaining == 0) {
                m_chunkEndSeen = 0;
                m_state = State::chunkDataEnd;
            }
            if (n > 0)
                return Step::body;
            return Step::needMore;
        }

        case State::chunkDataEnd: {
            if (rest.isEmpty())
                return Step::needMore;
            // CR and LF are checked one at a time, as they may arrive in different calls;
            // m_chunkEndSeen remembers how far it got.
            const char expected = m_chunkEndSeen == 0 ? '\r' : '\n';
            if (rest.at(0) != expected)
                return fail(400, QStringLiteral("Chunk data does not end with CR LF."));
            ++used;
            if (++m_chunkEndSeen == 2)
                m_state = State::chunkSize;
            break;
        }

        case State::trailers: {
            bool tooLong = false;
            const qsizetype before = used;
            const bool whole = takeLine(rest, used, kMaxChunkLine * 8, tooLong);
            // Adds up over all lines and calls, so many short trailer lines meet the limit just as
            // one long line does.
            m_trailerBytes += used - before;
            if (tooLong || m_trailerBytes > m_maxHeadBytes)
                return fail(431, QStringLiteral("The trailer of the request is too long."));
            if (!whole)
                return Step::needMore;
            if (!m_buffer.endsWith("\r\n"))
                return fail(400, QStringLiteral("A trailer line does not end with CR LF."));
            const QByteArray line = m_buffer.chopped(2);
            m_buffer.clear();
            // The empty line ends the request. Trailer fields before it are checked and then
            // dropped; they do not join the head's headers.
            if (line.isEmpty()) {
                m_state = State::complete;
                break;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))
                || !isFieldValue(QByteArrayView(line).sliced(colon + 1)))
                return fail(400, QStringLiteral("A trailer line is not a header field."));
            break;
        }
        }
    }
}

// Expects the head in m_buffer without its final blank line, fills m_head from it and picks the
// state that reads the body. A failed check returns before that state is chosen.
RequestFramer::Step RequestFramer::finishHead()
{
    const QList<QByteArray> lines = m_buffer.split('\n');
    m_buffer.clear();
    // Every line but the last still ends with its CR.
    const auto line = [&](qsizetype i) {
        const QByteArray &text = lines.at(i);
        return i + 1 < lines.size() ? text.chopped(1) : text;
    };

    // Exactly three parts: a second blank between the method and the path would make an empty
    // fourth part and is refused.
    const QList<QByteArray> requestLine = line(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine.at(0)))
        return fail(400, QStringLiteral("The request line is not \"METHOD /path HTTP/1.1\"."));
    m_head.method = requestLine.at(0);
    m_head.target = requestLine.at(1);
    m_head.version = requestLine.at(2);
    // The tab needs its own test because isFieldValue() lets it through. Full URLs and "*" fail
    // the first test.
    if (!m_head.target.startsWith('/') || !isFieldValue(m_head.target) || m_head.target.contains('\t'))
        return fail(400, QStringLiteral("The request target must be a path."));
    if (m_head.version != "HTTP/1.1" && m_head.version != "HTTP/1.0")
        return fail(400, QStringLiteral("Only HTTP/1.1 and HTTP/1.0 are spoken here."));
    if (m_head.method == "CONNECT")
        return fail(400, QStringLiteral("CONNECT is not served here."));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray text = line(i);
        const qsizetype colon = text.indexOf(':');
        // No folded lines, no blank before the colon: both are read differently elsewhere.
        if (colon <= 0 || !isToken(QByteArrayView(text).first(colon)))
            return fail(400, QStringLiteral("A header line is not \"Name: value\"."));
        const QByteArrayView value = QByteArrayView(text).sliced(colon + 1);
        if (!isFieldValue(value))
            return fail(400, QStringLiteral("A header value holds control characters."));
        // Lower-casing once here lets value() and count() compare names exactly. Repeated headers
        // are all kept, in order.
        m_head.headers.append({text.left(colon).toLower(), trimmedBlanks(value)});
    }

    const qsizetype lengths = m_head.count("content-length");
    const qsizetype codings = m_head.count("transfer-encoding");
    // Even two equal lengths are refused: parsers that chose differently would disagree on where
    // the next request starts.
    if (lengths > 1 || codings > 1 || (lengths == 1 && codings == 1))
        return fail(400, QStringLiteral("The request states the length of its body more than once."));
    if (codings == 1) {
        if (m_head.value("transfer-encoding").compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(400, QStringLiteral("Only the chunked transfer coding is accepted."));
        m_head.chunked = true;
    }
    if (lengths == 1) {
        const QByteArray length = m_head.value("content-length");
        // 18 digits stay below the largest qint64, so the conversion cannot overflow.
        if (!isDigits(length) || length.size() > 18)
            return fail(400, QStringLiteral("Content-Length is not a number."));
        m_head.contentLength = length.toLongLong();
    }
    // An Upgrade header alone is not enough; Connection must list it too.
    m_head.upgrade = m_head.count("upgrade") > 0 && listsToken(m_head, "connection", "upgrade");

    // Tested first, so an upgrade request with a body length is not framed any further: what
    // follows its head is left to the caller.
    if (m_head.upgrade) {
        m_state = State::upgraded;
    } else if (m_head.chunked) {
        m_state = State::chunkSize;
    } else if (m_head.contentLength > 0) {
        m_remaining = m_head.contentLength;
        m_state = State::body;
    } else {
        // No body, or a length of 0: the call after the head step reports the end without needing
        // more data.
        m_state = State::complete;
    }
    return Step::head;
}

} // namespace quillory::backend
