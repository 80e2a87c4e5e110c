#pragma once

#include "file_errors.h"

#include <QXmlStreamReader>

namespace quillory::backend {

// Office parts never need a document type declaration; one that carries entity
// declarations is how entity-expansion and external-entity attacks start, so any DTD is
// refused before the first element is read.
class SafeXml : public QXmlStreamReader {
public:
    explicit SafeXml(const QByteArray &data) : QXmlStreamReader(data) { }

    // The next start or end element (and text, when wanted); false at the end.
    bool next(bool withText = false)
    {
        while (!atEnd()) {
            const TokenType token = readNext();
            if (token == DTD || token == EntityReference)
                throw unreadableFile(
                    QStringLiteral("The file holds XML with entity declarations, which the backend does not read."));
            if (token == StartElement || token == EndElement || (withText && token == Characters))
                return true;
        }
        if (hasError() && error() != PrematureEndOfDocumentError)
            throw unreadableFile(QStringLiteral("The file holds damaged XML: %1").arg(errorString()));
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
};

} // namespace quillory::backend
