#pragma once

#include "http_message.h"

#include <QCoro/QCoroTask>

#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

// Path patterns are literal segments and {name} captures, for example
// "/api/v1/meetings/{id}/transcript/{segmentId}". A path that matches a pattern under a
// different method yields 405 instead of 404.
class Router
{
public:
    using SyncHandler = std::function<Reply(const Request &)>;
    using AsyncHandler = std::function<QCoro::Task<Reply>(Request)>;
    using Handler = std::variant<SyncHandler, AsyncHandler>;

    struct Match
    {
        const Handler *handler = nullptr;
        bool pathKnown = false; // some pattern matched the path under another method
        QHash<QString, QString> params;
    };

    void add(const QString &method, const QString &pattern, SyncHandler handler);
    void addAsync(const QString &method, const QString &pattern, AsyncHandler handler);
    Match match(const QString &method, const QString &path) const;

private:
    struct Route
    {
        QString method;
        QStringList segments;
        Handler handler;
    };
    static QStringList split(const QString &path);
    std::vector<Route> m_routes;
};
