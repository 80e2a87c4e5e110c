#pragma once

#include "file_errors.h"

#include <QXmlStreamReader>

namespace quillory::backend {

// Office parts never need a document type declaration; one that carries entity
// declarations is how entity-expansion and external-entity attacks start, so any DTD is
// refused before the first element is read.
//
// Its budget: elements nest at most kMaxDepth deep and a part holds at most kMaxElements of
// them, and a part that ends before its root element closes is damaged (a lenient reader
// would show part of the file as the whole).
class SafeXml : public QXmlStreamReader {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr qint64 kMaxElements = 8'000'000;

    explicit SafeXml(const QByteArray &data) : QXmlStreamReader(data), m_empty(data.trimmed().isEmpty()) { }

    // The next start or end element (and text, when wanted); false at the end.
    bool next(bool withText = false)
    {
        while (!atEnd()) {
            const TokenType token = readNext();
            if (token == DTD || token == EntityReference)
                throw unreadableFile(
                    QStringLiteral("The file holds XML with entity declarations, which the backend does not read."));
            if (token == StartElement) {
                if (++m_depth > kMaxDepth)
                    throw unreadableFile(
                        QStringLiteral("The file nests its XML more than %1 levels deep, which no Office program "
                                       "writes; it is damaged or built to hurt the reader.")
                            .arg(kMaxDepth));
                if (++m_elements > kMaxElements)
                    throw unreadableFile(
                        QStringLiteral("The file holds more XML elements than the backend reads. Save a smaller copy "
                                       "and import that."));
            } else if (token == EndElement) {
                --m_depth;
            }
            if (token == StartElement || token == EndElement || (withText && token == Characters))
                return true;
        }
        if (hasError() && !(m_empty && error() == PrematureEndOfDocumentError))
            throw unreadableFile(error() == PrematureEndOfDocumentError
                                     ? QStringLiteral("The file is damaged: one of its XML parts ends before it is "
                                                      "complete.")
                                     : QStringLiteral("The file holds damaged XML: %1").arg(errorString()));
        return false;
    }

    bool isStart(QLatin1String name) const { return isStartElement() && this->name() == name; }
    bool isEnd(QLatin1String name) const { return isEndElement() && this->name() == name; }
    QString attr(QLatin1String qualified) const { return attributes().value(qualified).toString(); }
    // An attribute by local name, whatever its prefix.
    QString local(QLatin1String localName) const
    {
        for (const QXmlStreamAttribute &a : attributes())
            if (a.name() == localName)
                return a.value().toString();
        return {};
    }

private:
    bool m_empty;
    int m_depth = 0;
    qint64 m_elements = 0;
};

} // namespace quillory::backend
