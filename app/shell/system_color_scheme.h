#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;

namespace quillory {

// The desktop's preferred colour scheme, from the XDG desktop portal's settings
// ("org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light), followed
// while the program runs. Nothing happens where no portal answers.
class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    explicit SystemColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Asks the portal once (without waiting) and follows its changes.
    void start();
    // Dark or light, once the portal has said which; none for "no preference" or no portal.
    std::optional<bool> prefersDark() const { return m_dark; }

signals:
    void changed(bool dark);

private slots:
    void _onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void _take(const QVariant &value);

    QDBusConnection m_bus;
    std::optional<bool> m_dark;
};

} // namespace quillory
