#include "host_window.h"

#include "quillory/channels/trace.h"

#include "audio_host_service.h"
#include "window_host_service.h"

namespace quillory::host::win32 {

HostWindow::HostWindow(HostProject project, ToolkitViewFactory viewFactory)
    : m_project(std::move(project)), m_viewFactory(std::move(viewFactory))
{
}

HostWindow::~HostWindow()
{
    // The base destructor can no longer reach this class's BeforeDestroy.
    _releaseAll();
}

bool HostWindow::AfterCreate()
{
    Win32Window::AfterCreate();

    RECT client{};
    GetClientRect(GetHandle(), &client);
    if (m_viewFactory)
        m_view = m_viewFactory(client.right - client.left, client.bottom - client.top, m_project);
    if (!m_view || !m_view->viewWindow()) {
        m_view.reset();
        return false;
    }
    m_view->registerPlugins();
    m_view->embedInto(GetHandle());
    SetChildContent(m_view->viewWindow());

    m_windowHost = std::make_unique<WindowHostService>(GetHandle(), m_view->messenger());
    m_selection = std::make_unique<SelectionHostService>(GetHandle(), m_view->messenger(), m_automationFactory);
    m_audio = std::make_unique<AudioHostService>(GetHandle(), m_view->messenger());

    // Shown once the first frame exists, so the user never sees an empty window.
    HWND window = GetHandle();
    m_view->onNextFrame([window] {
        channels::trace("first-frame");
        if (!IsWindow(window))
            return;
        ShowWindow(window, SW_SHOWNOACTIVATE);
    });
    m_view->forceRedraw();
    return true;
}

void HostWindow::BeforeDestroy()
{
    _releaseAll();
    Win32Window::BeforeDestroy();
}

// Resetting an empty pointer does nothing, so the destructor may repeat what BeforeDestroy already
// did.
void HostWindow::_releaseAll()
{
    // Reverse order of creation: the audio threads stop first, the view (and its messenger)
    // goes last.
    m_audio.reset();
    m_selection.reset();
    m_windowHost.reset();
    m_view.reset();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_audio && m_audio->MessageHook(message, wparam, lparam))
        return 0;
    if (m_windowHost) {
        if (message == WM_NCHITTEST)
            return m_windowHost->HitTest(lparam);
        if (message == WM_MOUSEACTIVATE && !m_windowHost->AcceptsActivation())
            return MA_NOACTIVATE;
        // Zero is no valid answer to WM_MOUSEACTIVATE, so a consumed one reports MA_NOACTIVATE
        // instead.
        if (m_windowHost->MessageHook(message, wparam, lparam))
            return message == WM_MOUSEACTIVATE ? MA_NOACTIVATE : 0;
    }

    if (m_view) {
        // Tests whether there is an answer, not its value: a result of 0 still ends the handling.
        if (const auto result = m_view->handleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }

    switch (message) {
    case WM_SIZE: {
        const LRESULT result = Win32Window::HandleMessage(window, message, wparam, lparam);
        if (m_view)
            m_view->forceRedraw();
        return result;
    }
    case WM_FONTCHANGE:
        if (m_view)
            m_view->reloadSystemFonts();
        return Win32Window::HandleMessage(window, message, wparam, lparam);
    default:
        return Win32Window::HandleMessage(window, message, wparam, lparam);
    }
}

} // namespace quillory::host::win32
