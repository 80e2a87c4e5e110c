#pragma once

// What a person at the desktop would do and see, for tests of the running product: start
// programs, press keys and click with XTest (xdotool), and look at windows through the
// accessibility tree (AT-SPI) — the same tree a screen reader uses.

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::testing {

// Runs a tool to completion; true when it exits with 0.
bool runTool(const QString &program, const QStringList &arguments, QString *output = nullptr, int timeoutMs = 15000);

// xdotool conveniences.
bool pressKeys(const QString &keys);
bool clickAt(QPoint screenPoint);
// Saves the part of the screen inside `region` as a PNG (ImageMagick's import).
bool saveScreen(const QString &path, QRect region);
// The X window id of the first visible window whose title contains `title`, waiting for it.
std::optional<QString> waitForWindow(const QString &title, int timeoutMs = 15000);

// One accessible object of the desktop's tree, found by application, role and name.
struct AccessibleMatch {
    QString name;
    QString role;
    QRect screenRect;
    QString text;
};

class DesktopProbe {
public:
    DesktopProbe();
    ~DesktopProbe();

    // The first object on screen of the application whose role name (as AT-SPI spells it, for
    // example "push button", "text", "check box") and name match; `role` empty matches any.
    std::optional<AccessibleMatch> find(const QString &application, const QString &role, const QString &name) const;
    // Every such object on screen, in tree order.
    QList<AccessibleMatch> findAll(const QString &application, const QString &role, const QString &name) const;
    // Waits (turning the event loop) until `find` succeeds.
    std::optional<AccessibleMatch> waitFor(const QString &application, const QString &role, const QString &name,
                                           int timeoutMs = 15000) const;
    // Waits until an object of the application on screen shows text containing `needle`.
    std::optional<AccessibleMatch> waitForText(const QString &application, const QString &needle,
                                               int timeoutMs = 15000) const;
    // Waits until the object is on screen and has stopped moving (panels slide and resize
    // while they open).
    // `last` picks the last match in tree order instead of the first.
    std::optional<AccessibleMatch> waitUntilSettled(const QString &application, const QString &role,
                                                    const QString &name, int timeoutMs = 15000,
                                                    bool last = false) const;
    // The whole text of the application's first editable text object.
    std::optional<QString> editableText(const QString &application) const;
    // Starts recording the text that accessibility events of this type carry (for example
    // "object:text-changed"), as any client on the bus receives it; `heard` returns it.
    void listen(const QString &eventType);
    QStringList heard() const;
    // Every object of the application's tree, on screen or not, with its text.
    QList<AccessibleMatch> everything(const QString &application) const;
    // Every object's "role: name [extents]" of the application (for failure messages).
    QStringList dump(const QString &application) const;

private:
    std::shared_ptr<QStringList> m_heard = std::make_shared<QStringList>();
    std::vector<std::pair<void *, std::string>> m_listeners;
};

} // namespace quillory::testing
