#pragma once

#include "core/api/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillory {

enum class ConnectionStatus { unknown, connected, degraded, offline };

// The status line's text for a status ("Checking backend…", "Connected", …).
QString connectionStatusText(ConnectionStatus status);

// What the last connectivity check and echo found.
struct ConnectivityState {
    ConnectionStatus status = ConnectionStatus::unknown;
    std::optional<HealthResponse> health;
    std::optional<BackendStatus> backendStatus;
    QList<RegisteredApp> apps;
    std::optional<EchoResponse> lastEcho;
    std::optional<QString> errorMessage;

    struct Changes {
        std::optional<ConnectionStatus> status;
        std::optional<HealthResponse> health;
        std::optional<BackendStatus> backendStatus;
        std::optional<QList<RegisteredApp>> apps;
        std::optional<EchoResponse> lastEcho;
        std::optional<QString> errorMessage;
        bool clearEcho = false;
        bool clearError = false;
    };

    // Fields not given keep their value, except the error message: a copy holds one only
    // when it is given. `clearEcho` wins over a given echo, `clearError` over a given error.
    ConnectivityState copyWith(Changes changes) const;

    bool operator==(const ConnectivityState &) const = default;
};

} // namespace quillory
