#include "providers.h"

#include "core/api/api_client.h"
#include "core/window/fake_windows_host.h"
#include "core/window/method_channel_windows_host.h"
#include "features/connectivity/connectivity_controller.h"
#include "features/personal_apps/personal_apps_fetch.h"
#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/text_capture/selection_service.h"

namespace quillory {

namespace {
void disposeHost(WindowsHost &host)
{
    // Both hosts finish disposing without waiting on anything.
    auto done = host.dispose();
    Q_UNUSED(done);
}
} // namespace

const Provider<AppConfig> appConfigProvider{
    "appConfigProvider",
    [](ServiceRegistry &) { return std::make_shared<AppConfig>(AppConfig::fromEnvironment()); },
};

const Provider<WindowsHost> windowsHostProvider{
    "windowsHostProvider",
    [](ServiceRegistry &) -> std::shared_ptr<WindowsHost> { return std::make_shared<FakeWindowsHost>(); },
    disposeHost,
};

const Provider<MutableValue<double>> devicePixelRatioProvider{
    "devicePixelRatioProvider",
    [](ServiceRegistry &) { return std::make_shared<MutableValue<double>>(1.0); },
};

const Provider<MutableValue<bool>> appExitRequestedProvider{
    "appExitRequestedProvider",
    [](ServiceRegistry &) { return std::make_shared<MutableValue<bool>>(false); },
};

const Provider<QuilloryApi> apiClientProvider{
    "apiClientProvider",
    [](ServiceRegistry &registry) -> std::shared_ptr<QuilloryApi> {
        return std::make_shared<ApiClient>(registry.read(appConfigProvider));
    },
    [](QuilloryApi &api) { api.close(); },
};

const Provider<ConnectivityController> connectivityControllerProvider{
    "connectivityControllerProvider",
    [](ServiceRegistry &registry) {
        // The controller asks for the client at each request, so a rebuilt client is used.
        return std::make_shared<ConnectivityController>([&registry] { return registry.readShared(apiClientProvider); });
    },
};

const Provider<SelectionService> selectionServiceProvider{
    "selectionServiceProvider",
    [](ServiceRegistry &) -> std::shared_ptr<SelectionService> { return std::make_shared<FakeSelectionService>(); },
};

const Provider<UiPreferencesController> uiPreferencesProvider{
    "uiPreferencesProvider",
    [](ServiceRegistry &) { return std::make_shared<UiPreferencesController>(); },
};

const Provider<TransformController> transformControllerProvider{
    "transformControllerProvider",
    [](ServiceRegistry &registry) {
        auto transform = std::make_shared<TransformController>(
            registry, TransformServices{&selectionServiceProvider, &apiClientProvider});
        // A run serves the category and the context tool the shell has open.
        transform->setTargetReader([&registry] {
            const FloatingShellState &shell = registry.read(floatingShellProvider).state();
            return TransformTarget{shell.selectedCategory, shell.contextToolId};
        });
        return transform;
    },
    [](TransformController &transform) { transform.dispose(); },
};

const Provider<FloatingShellController> floatingShellProvider{
    "floatingShellProvider",
    [](ServiceRegistry &registry) {
        auto shell = std::make_shared<FloatingShellController>(
            registry, FloatingShellServices{&windowsHostProvider, &devicePixelRatioProvider, &appExitRequestedProvider,
                                            &uiPreferencesProvider, &transformControllerProvider});
        shell->setPersonalAppsFetcher([](ServiceRegistry &r) { return fetchPersonalApps(r.read(apiClientProvider)); });
        return shell;
    },
    [](FloatingShellController &shell) { shell.dispose(); },
};

void useHostChannels(ServiceRegistry &registry, channels::BinaryMessenger &messenger)
{
    registry.overrideWith<WindowsHost>(
        windowsHostProvider,
        [&messenger](ServiceRegistry &) -> std::shared_ptr<WindowsHost> {
            return std::make_shared<MethodChannelWindowsHost>(messenger);
        },
        disposeHost);
    registry.overrideWithValue<SelectionService>(selectionServiceProvider,
                                                 std::make_shared<ChannelSelectionService>(messenger));
}

} // namespace quillory
