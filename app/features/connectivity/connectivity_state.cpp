/*
 * Supplies the text shown for each status and builds the changed copies of the state that the
 * connectivity controller publishes.
 */
#include "features/connectivity/connectivity_state.h"

namespace quillory {

QString connectionStatusText(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::unknown:
        return QStringLiteral("Checking backend…");
    case ConnectionStatus::connected:
        return QStringLiteral("Connected");
    case ConnectionStatus::degraded:
        return QStringLiteral("API connected, database unavailable");
    case ConnectionStatus::offline:
        return QStringLiteral("Backend unreachable");
    }
    // Reached only by a value outside the enumerators. Without a default case, the compiler can
    // warn when a new status has no text.
    return {};
}

ConnectivityState ConnectivityState::copyWith(Changes changes) const
{
    ConnectivityState next = *this;
    if (changes.status)
        next.status = *changes.status;
    if (changes.health)
        next.health = std::move(changes.health);
    if (changes.backendStatus)
        next.backendStatus = std::move(changes.backendStatus);
    if (changes.apps)
        next.apps = std::move(*changes.apps);
    if (changes.clearEcho)
        next.lastEcho.reset();
    else if (changes.lastEcho)
        next.lastEcho = std::move(changes.lastEcho);
    // Assigned without testing for presence, unlike the fields above: a copy given only a status
    // therefore drops the old message.
    next.errorMessage = changes.clearError ? std::nullopt : std::move(changes.errorMessage);
    return next;
}

} // namespace quillory
