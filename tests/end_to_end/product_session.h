#pragma once

// The product as an end-to-end test runs it on the private desktop: the backend service with
// a stand-in language model on loopback, and the host program with its module, fresh
// preferences and the accessibility bridge on; with helpers to click its buttons and take the
// README's screenshots.

#include "backend_process.h"
#include "desktop_probe.h"
#include "fake_llm_server.h"

#include <QElapsedTimer>
#include <QPair>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quillory::testing {

class ProductSession {
public:
    ProductSession();
    ~ProductSession();

    // A setting for the backend service; takes effect with start().
    void setBackendEnv(const QString &name, const QString &value) { m_backendEnv.append({name, value}); }
    // Starts the language model stand-in, the backend and the product, and waits for the orb.
    // On failure `why` says what did not start.
    bool start(QString *why);
    void stop();
    bool running() const { return m_product.state() == QProcess::Running; }

    FakeLlmServer &llm() { return m_llm; }
    const DesktopProbe &probe() const { return m_probe; }
    // A private folder for the test's files.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes `text` to the file `fileName` in the private folder, opens it in mousepad and
    // selects all of it there, leaving mousepad the active window; false with a warning when
    // the editor's window never shows. The editor ends with stop().
    bool selectInEditor(const QString &fileName, const QString &text);

    // Waits until the product has printed this line (a trace mark); false after `timeoutMs`.
    bool printed(const QString &line, int timeoutMs = 20000);
    // The product's output so far, for a failure message.
    QString output() const { return m_output; }

    // Clicks the first (or last) object of the product on screen with this role and name, once
    // it has stopped moving and never so soon after the last click that the two would make a
    // double click.
    bool clickButton(const QString &name, bool last = false, const QString &role = QStringLiteral("push button"));
    // Scrolls the open panel with the mouse wheel, as a person would, until the object with
    // this role and name lies inside the panel's scrolling area; false when it never does.
    bool scrollIntoView(const QString &role, const QString &name);
    // Answers the file dialog with this window title (the desktop's save or open dialog) by
    // typing the path into its file name box and pressing Return.
    bool answerFileDialog(const QString &title, const QString &path) const;
    // The product's objects for a failure message.
    QString dump() const;
    // With QUILLORY_SCREENSHOT_DIR set (scripts/screenshots.sh), saves the product's window, or
    // the area around `around`, as <name>.png there.
    void shoot(const QString &name, std::optional<QRect> around = std::nullopt) const;

private:
    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    std::unique_ptr<BackendProcess> m_backend;
    QProcess m_product;
    QProcess m_editor;
    QString m_output;
    QList<QPair<QString, QString>> m_backendEnv;
    DesktopProbe m_probe;
    QElapsedTimer m_lastClick;
    QPoint m_lastPoint;
};

} // namespace quillory::testing
