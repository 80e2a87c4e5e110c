/*
 * Keeps the route table and looks requests up in it. Patterns and request paths go through the
 * same split, so they compare segment by segment. Routes are tried in the order they were added,
 * and the first with a fitting path and method wins.
 */
#include "router.h"

#include <QUrl>

namespace quillory::backend {

QStringList Router::split(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    // Leading slash and a single trailing slash carry no meaning.
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    // Decoding comes after the split, so an encoded slash stays inside its segment: "/a%2Fb" gives
    // one segment, "a/b".
    for (QString &part : parts)
        part = QUrl::fromPercentEncoding(part.toUtf8());
    return parts;
}

void Router::add(QAnyStringView method, QAnyStringView pattern, SyncHandler handler, Body body)
{
    m_routes.push_back({method.toString(), split(pattern.toString()), Handler(std::move(handler)), body});
}

void Router::addAsync(QAnyStringView method, QAnyStringView pattern, AsyncHandler handler, Body body)
{
    m_routes.push_back({method.toString(), split(pattern.toString()), Handler(std::move(handler)), body});
}

Router::Match Router::match(const QString &method, const QString &path) const
{
    Match result;
    const QStringList parts = split(path);
    for (const Route &route : m_routes) {
        if (route.segments.size() != parts.size())
            continue;
        QHash<QString, QString> params;
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            const QString &segment = route.segments.at(i);
            if (segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'))) {
                if (parts.at(i).isEmpty())
                    ok = false;
                else
                    params.insert(segment.mid(1, segment.size() - 2), parts.at(i));
            } else if (segment != parts.at(i)) {
                ok = false;
            }
        }
        if (!ok)
            continue;
        if (route.method != method) {
            // The search goes on, as a later route may have the right method; pathKnown can
            // therefore be true beside a handler.
            result.pathKnown = true;
            continue;
        }
        // Points into m_routes, so adding a route afterwards may leave it dangling.
        result.handler = &route.handler;
        result.body = route.body;
        result.params = std::move(params);
        return result;
    }
    return result;
}

} // namespace quillory::backend
