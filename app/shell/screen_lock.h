#pragma once

#include <QDBusConnection>
#include <QObject>

namespace quillory {

// Whether the desktop's screen saver or lock screen is up, from the session's
// org.freedesktop.ScreenSaver service (asked once, then followed). Stays false where no such
// service runs.
class ScreenLock : public QObject {
    Q_OBJECT

public:
    explicit ScreenLock(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void start();
    bool locked() const { return m_locked; }

signals:
    void changed(bool locked);

private slots:
    void _onActiveChanged(bool active);

private:
    QDBusConnection m_bus;
    bool m_locked = false;
};

} // namespace quillory
