#pragma once

#include "core/api/quillory_api.h"
#include "core/config/app_config.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "core/window/windows_host.h"

namespace quillory {

namespace channels {
class BinaryMessenger;
}

class SelectionService;
class UiPreferencesController;
class FloatingShellController;
class TransformController;
class ConnectivityController;

// The registry entries of the application module. Each feature adds its entry here when its
// service exists.
extern const Provider<AppConfig> appConfigProvider;
extern const Provider<WindowsHost> windowsHostProvider;
extern const Provider<MutableValue<double>> devicePixelRatioProvider;
extern const Provider<MutableValue<bool>> appExitRequestedProvider;
extern const Provider<SelectionService> selectionServiceProvider;
extern const Provider<UiPreferencesController> uiPreferencesProvider;
extern const Provider<TransformController> transformControllerProvider;
extern const Provider<FloatingShellController> floatingShellProvider;
// The backend client; rebuilt when the configuration changes, closed when disposed.
extern const Provider<QuilloryApi> apiClientProvider;
// Backend reachability and the echo test; its first check runs right after creation.
extern const Provider<ConnectivityController> connectivityControllerProvider;

// Start-up: the host-bound entries speak the host's channels instead of their in-process
// stand-ins.
void useHostChannels(ServiceRegistry &registry, channels::BinaryMessenger &messenger);

} // namespace quillory
