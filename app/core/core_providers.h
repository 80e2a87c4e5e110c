#pragma once

#include "core/config/app_config.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "core/window/windows_host.h"

namespace quillory {

// The registry entries of the module's core: configuration, the window host (an in-process
// stand-in until the host's channels replace it), the device pixel ratio and the exit request.
extern const Provider<AppConfig> appConfigProvider;
extern const Provider<WindowsHost> windowsHostProvider;
extern const Provider<MutableValue<double>> devicePixelRatioProvider;
extern const Provider<MutableValue<bool>> appExitRequestedProvider;

// Both hosts finish disposing without waiting on anything.
void disposeWindowsHost(WindowsHost &host);

} // namespace quillory
