#include "qt_toolkit_view.h"

#include "host_entry.h"

#include "quillory/channels/module_abi.h"
#include "quillory/channels/qt_event_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QWindow>

namespace quillory::host::win32 {

QtToolkitView::QtToolkitView(HostProject project) : m_project(std::move(project))
{
}

QtToolkitView::~QtToolkitView()
{
    // What the module built lives in the window and the engine: they go before the messenger
    // it talked through. The view goes before its foreign parent, which would otherwise take
    // it along. The module stays mapped until the process ends.
    m_window.reset();
    m_hostWindow.reset();
    m_engine.reset();
    m_messenger.reset();
}

std::unique_ptr<QtToolkitView> QtToolkitView::Create(int width, int height, const HostProject &project)
{
    std::unique_ptr<QtToolkitView> view(new QtToolkitView(project));
    view->m_messenger = std::make_unique<channels::InProcessMessenger>(channels::postOnEventLoop(&view->m_deliveries));
    view->m_engine = std::make_unique<QQmlEngine>();

    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(QStringLiteral("Quillory"));
    // Always on top is the host window's business; the flag keeps the module from asking Qt
    // for it again (which would mean nothing for a child window).
    window->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Transparent where nothing is drawn, on a composing desktop; without composition the host
    // cuts the window to what is drawn instead (and Wine shows a child with alpha as black).
    if (DesktopComposes()) {
        QSurfaceFormat format = window->requestedFormat();
        format.setAlphaBufferSize(8);
        window->setFormat(format);
        window->setColor(Qt::transparent);
    }
    // The host measures in physical pixels, Qt in device-independent ones.
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    window->resize(qRound(width / ratio), qRound(height / ratio));
    window->create();
    if (!window->handle())
        return nullptr;
    view->m_window = std::move(window);
    return view;
}

HWND QtToolkitView::viewWindow() const
{
    return m_window ? reinterpret_cast<HWND>(m_window->winId()) : nullptr;
}

channels::BinaryMessenger &QtToolkitView::messenger()
{
    return m_messenger->hostSide();
}

void QtToolkitView::embedInto(HWND host)
{
    // Qt must know the window is a child (styles, coordinates, focus): parent it to the host
    // window wrapped as a foreign window. The host then sizes it to its client area.
    m_hostWindow.reset(QWindow::fromWinId(reinterpret_cast<WId>(host)));
    m_window->setParent(m_hostWindow.get());
    RECT client{};
    GetClientRect(host, &client);
    const qreal ratio = m_window->devicePixelRatio() > 0 ? m_window->devicePixelRatio() : 1.0;
    m_window->setGeometry(0, 0, qRound(client.right / ratio), qRound(client.bottom / ratio));
    m_window->show();
}

std::optional<LRESULT> QtToolkitView::handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM)
{
    // Once the host window accepts activation (a text field of the assistant is in use) its
    // keyboard focus belongs to the view.
    if (message == WM_SETFOCUS) {
        if (HWND view = viewWindow())
            SetFocus(view);
        return 0;
    }
    return std::nullopt;
}

void QtToolkitView::forceRedraw()
{
    if (m_window)
        m_window->update();
}

void QtToolkitView::reloadSystemFonts()
{
    // WM_FONTCHANGE is broadcast to top-level windows only: hand it to Qt's own window
    // procedure, which refreshes its font database, then draw again.
    if (HWND view = viewWindow())
        SendMessageW(view, WM_FONTCHANGE, 0, 0);
    forceRedraw();
}

void QtToolkitView::onNextFrame(std::function<void()> callback)
{
    if (!m_window || !callback)
        return;
    // frameSwapped comes from the render thread: the window as context queues the call to the
    // UI thread.
    QObject::connect(
        m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [callback = std::move(callback)] { callback(); },
        Qt::SingleShotConnection);
}

bool QtToolkitView::startModule(QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!m_window)
        return fail(QStringLiteral("the view window does not exist"));
    const QDir data(
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromStdWString(m_project.dataFolder)));
    const QString path = data.filePath(QStringLiteral("app.dll"));
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("the application module %1 is missing").arg(QDir::toNativeSeparators(path)));
    m_module.setFileName(path);
    if (!m_module.load())
        return fail(QStringLiteral("cannot load the application module %1: %2")
                        .arg(QDir::toNativeSeparators(path), m_module.errorString()));
    auto start = reinterpret_cast<QuilloryAppStartFn>(m_module.resolve(QUILLORY_APP_START_SYMBOL));
    if (!start)
        return fail(QStringLiteral("the application module %1 has no entry point %2")
                        .arg(QDir::toNativeSeparators(path), QLatin1String(QUILLORY_APP_START_SYMBOL)));
    if (!start(m_window.get(), m_engine.get(), &m_messenger->appSide()))
        return fail(QStringLiteral("the application module %1 failed to start").arg(QDir::toNativeSeparators(path)));
    // The module asks for a transparent window; without composition transparency only shows
    // black, and a translucent child is drawn as a layered window, which Wine never shows: the
    // host cuts the window to what is drawn instead.
    if (!DesktopComposes())
        m_window->setColor(Qt::black);
    return true;
}

} // namespace quillory::host::win32
