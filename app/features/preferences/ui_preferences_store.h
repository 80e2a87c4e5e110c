#pragma once

#include "core/state_holder.h"
#include "features/preferences/ui_preferences.h"

#include <QCoroTask>
#include <QPointF>
#include <QSettings>

#include <functional>
#include <memory>

namespace quillory {

// Holds the user's preferences and writes every change through to the per-user key-value
// store. Loading starts after the current event; until it completes (see loaded()) the
// defaults are in force and changes live in memory only. A store that cannot be opened
// keeps the defaults and turns every write into a no-op.
class UiPreferencesController : public StateHolder<UiPreferences> {
    Q_OBJECT
public:
    // Opens the store; nullptr, or a store whose status is not NoError, counts as a store
    // that cannot be opened.
    using StoreOpener = std::function<std::unique_ptr<QSettings>()>;

    // The platform's per-user store of organisation and application "Quillory".
    static std::unique_ptr<QSettings> openDefaultStore();

    explicit UiPreferencesController(StoreOpener openStore = openDefaultStore, QObject *parent = nullptr);
    ~UiPreferencesController() override;

    bool isLoaded() const { return m_loaded; }
    bool isStoreOpen() const { return m_store != nullptr; }
    // Completes once loading has finished (at once if it already has).
    QCoro::Task<> whenLoaded();

    void setThemeMode(ThemeMode mode);
    void setUiScale(double value);
    void setHotkey(const HotkeyBinding &binding);
    void setOrbPosition(QPointF point);
    void rememberTool(const QString &id);
    void pinTool(const QString &id, bool pinned);

    // Reads a store into a record: unknown or unreadable values take their defaults, each
    // key on its own.
    static UiPreferences readFrom(const QSettings &store);

signals:
    // Loading has finished, whether or not the store could be opened.
    void loaded();

private:
    void _load();
    void _write(const QString &key, const QVariant &value);

    StoreOpener m_openStore;
    std::unique_ptr<QSettings> m_store;
    bool m_loaded = false;
};

} // namespace quillory
