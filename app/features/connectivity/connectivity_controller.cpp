/*
 * Runs the backend checks and the echo as coroutines on the event loop and publishes each outcome
 * through setState. Every state change passes through _checkAgainWhileOffline, which starts the
 * retry timer while the status is offline and stops it otherwise. The timer's timeout starts
 * another refresh, and the end of that refresh arms the timer again if the backend is still
 * offline.
 */
#include "features/connectivity/connectivity_controller.h"
#include "core/log_categories.h"

#include "core/api/api_exception.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace quillory {

ConnectivityController::ConnectivityController(ApiSource api, QObject *parent)
    : StateHolder<ConnectivityState>(ConnectivityState{}, parent), m_api(std::move(api))
{
    // The first check runs once the event that created the controller has been handled.
    QTimer::singleShot(0, this, [this] { QCoro::connect(refresh(), this, [] {}); });
    // Each timeout gives one check, and the next wait is armed by a state change or by the end of
    // a check, so a slow check does not pile up timeouts behind it.
    m_retry.setSingleShot(true);
    m_retry.setInterval(defaultRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_checking)
            QCoro::connect(refresh(), this, [] {});
    });
    connect(this, &StateNotifier::changed, this, &ConnectivityController::_checkAgainWhileOffline);
}

void ConnectivityController::_checkAgainWhileOffline()
{
    if (state().status == ConnectionStatus::offline) {
        // A running wait is left alone, so a state change while offline, such as a failed echo,
        // does not push the next check back.
        if (!m_retry.isActive())
            m_retry.start();
    } else {
        m_retry.stop();
    }
}

QCoro::Task<> ConnectivityController::refresh()
{
    // The controller can be destroyed while a request is awaited, so this is tested after each
    // co_await before a member is touched.
    QPointer self(this);
    const std::shared_ptr<QuilloryApi> api = m_api();
    m_checking = true;
    // Whatever the outcome, the check is over (and an offline state schedules the next).
    const auto done = qScopeGuard([self] {
        // Runs on each way out, early returns included. A check that ends without setState, after
        // a wrongly typed answer, still gets its next retry here.
        if (self) {
            self->m_checking = false;
            self->_checkAgainWhileOffline();
        }
    });
    try {
        HealthResponse health = co_await api->health();
        if (!self)
            co_return;
        BackendStatus backendStatus = co_await api->status();
        if (!self)
            co_return;
        QList<RegisteredApp> apps = co_await api->listApps();
        if (!self)
            co_return;

        // Three answers alone do not mean connected: a health answer without apiOk stays offline,
        // and apiOk without databaseOk gives degraded.
        ConnectionStatus status = ConnectionStatus::offline;
        if (health.apiOk())
            status = health.databaseOk() ? ConnectionStatus::connected : ConnectionStatus::degraded;
        setState(state().copyWith({.status = status,
                                   .health = std::move(health),
                                   .backendStatus = std::move(backendStatus),
                                   .apps = std::move(apps),
                                   .clearError = true}));
    } catch (const ApiException &error) {
        if (!self)
            co_return;
        setState(state().copyWith({.status = ConnectionStatus::offline, .errorMessage = error.message()}));
    } catch (const std::exception &error) {
        // An answer of the wrong shape is not a connectivity verdict: nothing changes.
        qCWarning(connectivityLog, "Connectivity check ignored an unreadable answer: %s", error.what());
    }
}

QCoro::Task<> ConnectivityController::echo(QString message)
{
    QPointer self(this);
    const std::shared_ptr<QuilloryApi> api = m_api();
    try {
        EchoResponse answer = co_await api->echo(message);
        if (!self)
            co_return;
        setState(state().copyWith({.lastEcho = std::move(answer), .clearError = true}));
    } catch (const ApiException &error) {
        if (!self)
            co_return;
        setState(state().copyWith({.errorMessage = error.message(), .clearEcho = true}));
    } catch (const std::exception &error) {
        qCWarning(connectivityLog, "Echo ignored an unreadable answer: %s", error.what());
    }
}

} // namespace quillory
