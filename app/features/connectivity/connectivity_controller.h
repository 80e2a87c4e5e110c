#pragma once

#include "core/api/quillory_api.h"
#include "core/state_holder.h"
#include "features/connectivity/connectivity_state.h"

#include <QCoroTask>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillory {

// Checks whether the backend answers and whether its database works, once when created, again
// on demand and, while the backend is offline, every few seconds until it answers (so a
// backend that comes back is seen without a Refresh); runs the echo round trip. The only
// writer of its ConnectivityState.
class ConnectivityController : public StateHolder<ConnectivityState> {
    Q_OBJECT
public:
    // `api` hands out the backend client at the moment a request starts (the registry's
    // current entry).
    using ApiSource = std::function<std::shared_ptr<QuilloryApi>()>;

    static constexpr int defaultRetryMs = 5000;

    explicit ConnectivityController(ApiSource api, QObject *parent = nullptr);

    // How long an offline state waits before the next check.
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

    // Health, then status, then the app list. All three answer: connected / degraded /
    // offline by the health checks. A backend failure: offline with its message, the
    // previous answers kept. A wrongly typed answer leaves the state as it was.
    QCoro::Task<> refresh();
    // On success the answer becomes lastEcho and the error is cleared; on a backend failure
    // the message is shown and lastEcho cleared. The status is not touched.
    QCoro::Task<> echo(QString message);

private:
    void _checkAgainWhileOffline();

    ApiSource m_api;
    QTimer m_retry;
    bool m_checking = false;
};

} // namespace quillory
