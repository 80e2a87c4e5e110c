/*
 * Defines the registry entries for the core services; each pairs the name that keys it in the
 * registry with a factory run on first read. Only the window host has a dispose step.
 */
#include "core/core_providers.h"

#include "core/window/fake_windows_host.h"

namespace quillory {

void disposeWindowsHost(WindowsHost &host)
{
    // A QCoro task starts running when called, so the disposal needs no await here.
    auto done = host.dispose();
    Q_UNUSED(done);
}

const Provider<AppConfig> appConfigProvider{
    "appConfigProvider",
    [](ServiceRegistry &) { return std::make_shared<AppConfig>(AppConfig::fromEnvironment()); },
};

const Provider<WindowsHost> windowsHostProvider{
    "windowsHostProvider",
    [](ServiceRegistry &) -> std::shared_ptr<WindowsHost> { return std::make_shared<FakeWindowsHost>(); },
    disposeWindowsHost,
};

const Provider<MutableValue<double>> devicePixelRatioProvider{
    "devicePixelRatioProvider",
    [](ServiceRegistry &) { return std::make_shared<MutableValue<double>>(1.0); },
};

const Provider<MutableValue<bool>> appExitRequestedProvider{
    "appExitRequestedProvider",
    [](ServiceRegistry &) { return std::make_shared<MutableValue<bool>>(false); },
};

} // namespace quillory
