#pragma once

#include "http_message.h"

#include <QCoro/QCoroTask>

#include <QAnyStringView>
#include <QStringList>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace quillory::backend {

// Path patterns are literal segments and {name} captures, for example
// "/api/v1/meetings/{id}/transcript/{segmentId}". A path that matches a pattern under a
// different method yields 405 instead of 404.
//
// Routes are registered as tables, one line per endpoint, naming a handler of a resource's
// handler object: router.add("GET", "/api/v1/meetings/{id}", meetings, &MeetingHandlers::get).
class Router {
public:
    using SyncHandler = std::function<Reply(const Request &)>;
    using AsyncHandler = std::function<QCoro::Task<Reply>(Request)>;
    using Handler = std::variant<SyncHandler, AsyncHandler>;

    // What a route takes as its body: JSON (application/json), or a file upload
    // (multipart/form-data, with the larger size limit).
    enum class Body { json, upload };

    struct Match {
        const Handler *handler = nullptr;
        bool pathKnown = false; // some pattern matched the path under another method
        Body body = Body::json;
        QHash<QString, QString> params;
    };

    void add(QAnyStringView method, QAnyStringView pattern, SyncHandler handler, Body body = Body::json);
    void addAsync(QAnyStringView method, QAnyStringView pattern, AsyncHandler handler, Body body = Body::json);

    // A handler that answers at once. The router shares the handler object, so it lives
    // as long as the routes.
    template<typename Handlers>
    void add(QAnyStringView method, QAnyStringView pattern, const std::shared_ptr<Handlers> &handlers,
             Reply (Handlers::*handler)(const Request &), Body body = Body::json)
    {
        add(method, pattern,
            SyncHandler([handlers, handler](const Request &request) { return (handlers.get()->*handler)(request); }),
            body);
    }

    // A coroutine handler (it waits for a language model, say). The handler object outlives
    // every call, as the router keeps it.
    template<typename Handlers>
    void add(QAnyStringView method, QAnyStringView pattern, const std::shared_ptr<Handlers> &handlers,
             QCoro::Task<Reply> (Handlers::*handler)(Request), Body body = Body::json)
    {
        addAsync(method, pattern, AsyncHandler([handlers, handler](Request request) {
                     return (handlers.get()->*handler)(std::move(request));
                 }),
                 body);
    }

    Match match(const QString &method, const QString &path) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
        Body body;
    };
    static QStringList split(const QString &path);
    std::vector<Route> m_routes;
};

} // namespace quillory::backend
