/*
 * Keeps the preferences record in memory and mirrors each change into a QSettings store. The
 * constructor only schedules _load, which opens the store, replaces the record with what readFrom
 * finds and then emits loaded. Each setter builds a new record with copyWith, publishes it through
 * setState and passes the same value to _write. The store pointer is set only after a successful
 * open, so its being null is what turns writes off.
 */
#include "features/preferences/ui_preferences_store.h"
#include "core/log_categories.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace quillory {

namespace {

// Gives nothing for a missing key, for text that is no number, and for "nan" or "inf", which
// convert successfully but are not finite. The caller then keeps its default.
std::optional<double> storedDouble(const QSettings &store, const QString &key)
{
    const QVariant v = store.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QStringList storedList(const QSettings &store, const QString &key)
{
    const QVariant v = store.value(key);
    if (!v.isValid() || v.isNull())
        return {};
    // A text-based store gives an empty list back as one empty string.
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return {};
    // A list with one entry can come back from a text-based store as a plain string; the
    // conversion turns it into a list of one again.
    return v.toStringList();
}

} // namespace

std::unique_ptr<QSettings> UiPreferencesController::openDefaultStore()
{
    // The default format is the native one (the registry on Windows) unless a test chose a
    // file in a folder of its own: the (organization, application) constructor would always
    // take the registry there.
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("Quillory"),
                                       QStringLiteral("Quillory"));
}

UiPreferencesController::UiPreferencesController(StoreOpener openStore, QObject *parent)
    : StateHolder<UiPreferences>(UiPreferences{}, parent), m_openStore(std::move(openStore))
{
    // The delay lets the creator connect to loaded first. With this object as context, the call is
    // dropped if the controller is destroyed before the timer fires.
    QTimer::singleShot(0, this, &UiPreferencesController::_load);
}

UiPreferencesController::~UiPreferencesController() = default;

UiPreferences UiPreferencesController::readFrom(const QSettings &store)
{
    // Starts from the defaults, so a key that is missing or unreadable leaves its own field alone
    // and does not affect the others.
    UiPreferences p;
    p.themeMode = themeModeFromName(store.value(QStringLiteral("themeMode")).toString());
    // A scale that is not a positive number would collapse the orb and the panels.
    if (const auto scale = storedDouble(store, QStringLiteral("uiScale")); scale && *scale > 0)
        p.uiScale = *scale;
    if (store.contains(QStringLiteral("hotkey"))) {
        const QVariant v = store.value(QStringLiteral("hotkey"));
        // Only text is decoded. A value of another type, or text that fromJsonText rejects, gives
        // the default hotkey.
        const auto binding =
            v.typeId() == QMetaType::QString ? HotkeyBinding::fromJsonText(v.toString()) : std::nullopt;
        p.hotkey = binding.value_or(HotkeyBinding::defaultBinding());
    }
    p.orbX = storedDouble(store, QStringLiteral("orbX"));
    p.orbY = storedDouble(store, QStringLiteral("orbY"));
    p.pinnedTools = storedList(store, QStringLiteral("pinnedTools"));
    p.recentTools = storedList(store, QStringLiteral("recentTools"));
    return p;
}

void UiPreferencesController::_load()
{
    std::unique_ptr<QSettings> store;
    try {
        // An empty opener would throw when called, so it is treated like one that returns no
        // store.
        store = m_openStore ? m_openStore() : nullptr;
    } catch (const std::exception &e) {
        qCWarning(preferencesLog, "Preferences store could not be opened: %s", e.what());
    }
    if (store && store->status() == QSettings::NoError) {
        m_store = std::move(store);
        setState(readFrom(*m_store));
    } else {
        qCWarning(preferencesLog, "Preferences store could not be opened; using the defaults.");
    }
    // Set before the signal, so that slots and resumed waiters already see isLoaded() as true. It
    // is set after a failed open too, or whenLoaded would never complete.
    m_loaded = true;
    emit loaded();
}

QCoro::Task<> UiPreferencesController::whenLoaded()
{
    // _load emits loaded only once, so waiting for it after that would never end.
    if (m_loaded)
        co_return;
    co_await qCoro(this, &UiPreferencesController::loaded);
}

void UiPreferencesController::_write(const QString &key, const QVariant &value)
{
    // Null before loading and after a failed open; the change then stays in memory only.
    if (!m_store)
        return;
    m_store->setValue(key, value);
    // Written through at once so that a crash loses nothing; a failed write is ignored.
    m_store->sync();
}

void UiPreferencesController::setThemeMode(ThemeMode mode)
{
    setState(state().copyWith({.themeMode = mode}));
    // Stored by name, so the saved value does not depend on the order of the enum.
    _write(QStringLiteral("themeMode"), themeModeName(mode));
}

void UiPreferencesController::setUiScale(double value)
{
    // Taken as given: snapping to the slider's stops is left to the caller, and readFrom ignores a
    // stored scale that is zero or negative.
    setState(state().copyWith({.uiScale = value}));
    _write(QStringLiteral("uiScale"), value);
}

void UiPreferencesController::setHotkey(const HotkeyBinding &binding)
{
    setState(state().copyWith({.hotkey = binding}));
    // Written as text because readFrom accepts the hotkey only as a string.
    _write(QStringLiteral("hotkey"), binding.toJsonText());
}

void UiPreferencesController::setOrbPosition(QPointF point)
{
    // Both coordinates change in one step, so observers never see a new x with an old y, although
    // the store keeps them under separate keys.
    setState(state().copyWith({.orbX = point.x(), .orbY = point.y()}));
    _write(QStringLiteral("orbX"), point.x());
    _write(QStringLiteral("orbY"), point.y());
}

void UiPreferencesController::rememberTool(const QString &id)
{
    // Computed once, so that the state and the store get the same list. With b, a, c remembered,
    // using a gives a, b, c.
    const QStringList next = UiPreferences::rememberedTools(state().recentTools, id);
    setState(state().copyWith({.recentTools = next}));
    _write(QStringLiteral("recentTools"), next);
}

void UiPreferencesController::pinTool(const QString &id, bool pinned)
{
    const QStringList next = UiPreferences::pinnedToolsAfter(state().pinnedTools, id, pinned);
    setState(state().copyWith({.pinnedTools = next}));
    _write(QStringLiteral("pinnedTools"), next);
}

} // namespace quillory
