#pragma once

#include "selection_host_service.h"
#include "toolkit_view.h"
#include "win32_window.h"

#include <memory>

namespace quillory::host::win32 {

class AudioHostService;
class WindowHostService;

// The host's main window: embeds the toolkit view that runs the application module and owns
// the channel services made on it. Messages go first to the services, then to the toolkit,
// then to the base window.
class HostWindow : public Win32Window {
public:
    HostWindow(HostProject project, ToolkitViewFactory viewFactory);
    ~HostWindow() override;

    // Creates the UI Automation access of the selection service (the system's client when
    // unset); a factory that returns null makes capture answer "inaccessible". Set before Open.
    using AutomationFactory = SelectionHostService::AutomationFactory;
    void SetAutomationFactory(AutomationFactory factory) { m_automationFactory = std::move(factory); }

    WindowHostService *windowHost() const { return m_windowHost.get(); }
    SelectionHostService *selection() const { return m_selection.get(); }
    AudioHostService *audio() const { return m_audio.get(); }
    ToolkitView *view() const { return m_view.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    void _releaseAll();

    HostProject m_project;
    ToolkitViewFactory m_viewFactory;
    std::unique_ptr<ToolkitView> m_view;
    AutomationFactory m_automationFactory;
    std::unique_ptr<WindowHostService> m_windowHost;
    std::unique_ptr<SelectionHostService> m_selection;
    std::unique_ptr<AudioHostService> m_audio;
};

} // namespace quillory::host::win32
