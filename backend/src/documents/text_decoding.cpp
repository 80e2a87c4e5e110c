/*
 * Turns the bytes of a text file into a QString and judges whether bytes are text at all.
 * decodeText tries the encodings from the surest sign to the weakest: a byte order mark, then
 * UTF-8 without errors, then a one-byte code page that accepts whatever is left.
 */
#include "text_decoding.h"

#include <QStringDecoder>

namespace quillory::backend {

namespace {

// Windows-1252 in 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray &data)
{
    QString out(data.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char c : data) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and miss the
        // table.
        const auto byte = static_cast<unsigned char>(c);
        *to++ = (byte >= 0x80 && byte < 0xA0) ? QChar(kCp1252High[byte - 0x80]) : QChar(byte);
    }
    return out;
}

} // namespace

QString decodeText(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(data.mid(2));
    }
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    return decodeCp1252(data);
}

bool looksLikeText(const QByteArray &data)
{
    // Must come before the zero byte test, since UTF-16 stores plain Latin letters with a zero
    // byte.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return true;
    const QByteArray head = data.left(64 * 1024);
    int control = 0;
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return false;
        if (byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f')
            ++control;
    }
    // At most one percent: one control byte in 100 passes, one in 99 does not, and empty input
    // passes.
    return control * 100 <= head.size();
}

} // namespace quillory::backend
