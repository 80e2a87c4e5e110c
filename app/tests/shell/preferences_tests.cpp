/*
 * Tests how a shortcut travels from a key press to the settings file and back, together with the
 * other interface preferences kept beside it. Key events become bindings, bindings become JSON
 * text, and the controller stores that text with the theme, scale, position and tool lists in an
 * INI file. The capture scope is tested first by direct calls and then inside a real window, where
 * focus decides who gets a key. Loading runs through the event loop, so a controller has to be
 * waited for before its state reflects the file. Tests that touch the store share one path member,
 * which is set and cleared before each run.
 */
#include "features/preferences/hotkey_binding.h"
#include "features/preferences/ui_preferences.h"
#include "features/preferences/hotkey_capture_scope.h"
#include "features/preferences/ui_preferences_store.h"

#include "support/run_task.h"

#include <QJsonDocument>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory;
using quillory::testing::runTask;

namespace {

// A controller on an INI file in the test's folder, loaded before it is handed out.
std::unique_ptr<UiPreferencesController> loadedController(const QString &path)
{
    // The factory keeps its own copy of the path because the controller may call it after the
    // constructor has returned, when a reference to the caller's string would be a risk.
    auto controller = std::make_unique<UiPreferencesController>(
        [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
    // Without this wait the caller would see the defaults, and changes made before loading
    // finishes are dropped, as loadingCompletesAfterTheCurrentEvent shows.
    runTask(controller->whenLoaded());
    return controller;
}

// A field of the view that records the keys that reach it.
class KeyRecorder : public QQuickItem {
public:
    using QQuickItem::QQuickItem;
    // Keys in order of arrival. It is never cleared, so the window test counts on top of what
    // earlier steps left here.
    QList<int> keys;

protected:
    // Records shortcuts plus plain Escape and Return. A chord such as Ctrl+K arrives as a press of
    // Control and then of K, and the Control press gives no binding, so the list gains just K.
    void keyPressEvent(QKeyEvent *event) override
    {
        // The modifier presses of a simulated chord are not what this field is about.
        if (HotkeyBinding::fromKeyEvent(*event) || event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return)
            keys << event->key();
        // An ignored key event would go on to the parent item. Accepting it here keeps a key that
        // reached the inner field from being recorded by the outer one as well.
        event->accept();
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. The temporary folder lives as long as this object and is removed
// with it.
class PreferencesTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The INI file of the running test, valid from init() on.
    QString path;

private slots:
    // Qt Test calls this before each test and also before each row of a test with data, so no row
    // sees values that an earlier one stored.
    void init()
    {
        QVERIFY(dir.isValid());
        // The name holds the function but not the row. The rows of storedValuesReadEachOnTheirOwn
        // therefore share one file name, and the removal below is what separates them.
        path = dir.filePath(QStringLiteral("prefs-%1.ini").arg(QTest::currentTestFunction()));
        // The result is ignored on purpose of the flow: a file that does not exist yet is the
        // normal case.
        QFile::remove(path);
    }

    // Fixes the default shortcut, the exact stored text and the round trip through both JSON
    // forms.
    void bindingJsonAndDisplay()
    {
        const HotkeyBinding standard;
        QCOMPARE(standard.display(), QStringLiteral("Ctrl+Alt+Space"));
        // The whole text is compared, so the order of the members counts, and so does the absence
        // of a "keysym" member in a binding that has no key symbol.
        QCOMPARE(standard.toJsonText(),
                 QStringLiteral(R"({"control":true,"alt":true,"shift":false,"win":false,"vk":32,"keyName":"Space"})"));
        // The values stand for control, alt, shift, win, key code and key name. The quotation mark
        // inside the name checks that it is escaped when written and restored when read.
        const HotkeyBinding odd{false, false, true, true, 123, QStringLiteral("F\"12")};
        QCOMPARE(odd.display(), QStringLiteral("Shift+Win+F\"12"));
        QVERIFY(HotkeyBinding::fromJsonText(odd.toJsonText()) == odd);
        QVERIFY(HotkeyBinding::fromJson(odd.toJson()) == odd);
    }

    // A missing member takes its default, while a key code or key name of the wrong type makes the
    // whole binding unreadable.
    void bindingFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("vk");
        // Missing modifiers read as false here, not as the Ctrl+Alt of the default binding; only
        // the key falls back to Space, code 32.
        QTest::newRow("no vk and keyName reads Space")
            << R"({"control":true,"shift":true})" << true << "Ctrl+Shift+Space" << 32;
        // A text "true" and a number 1 leave their modifiers off but do not spoil the binding, so
        // a bare K comes out. Reading is thus more lenient than capturing, which refuses K alone.
        QTest::newRow("only boolean true counts")
            << R"({"control":"true","alt":1,"vk":75,"keyName":"K"})" << true << "K" << 75;
        // A fraction is refused rather than rounded to 75 or 76, which would bind a key nobody
        // chose.
        QTest::newRow("vk with a fraction") << R"({"vk":75.5,"keyName":"K"})" << false << "" << 0;
        QTest::newRow("vk as text") << R"({"vk":"75","keyName":"K"})" << false << "" << 0;
        QTest::newRow("keyName not text") << R"({"vk":75,"keyName":7})" << false << "" << 0;
        QTest::newRow("not an object") << R"([1,2])" << false << "" << 0;
        QTest::newRow("not json") << R"({"control":tru)" << false << "" << 0;
    }
    void bindingFromJson()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        QFETCH(QString, display);
        QFETCH(int, vk);
        const auto binding = HotkeyBinding::fromJsonText(json);
        // In the unreadable rows the display and vk columns are fillers and are never compared.
        QCOMPARE(binding.has_value(), readable);
        if (binding) {
            QCOMPARE(binding->display(), display);
            QCOMPARE(binding->vk, vk);
        }
    }

    // A row passes the raw parts of a key event and expects either a shown name with its virtual
    // key code or, with an empty name, no binding.
    void bindingFromKeyEvent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<QString>("display"); // empty: no binding
        QTest::addColumn<int>("vk");
        const int press = QEvent::KeyPress;
        QTest::newRow("Ctrl+Shift+K") << press << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << false << "Ctrl+Shift+K" << 75;
        // A key alone, or with Shift alone, is typing: binding it would take it from every
        // application on the desktop.
        QTest::newRow("k alone") << press << int(Qt::Key_K) << 0 << false << "" << 0;
        QTest::newRow("Shift+K") << press << int(Qt::Key_K) << int(Qt::ShiftModifier) << false << "" << 0;
        QTest::newRow("Enter alone") << press << int(Qt::Key_Return) << 0 << false << "" << 0;
        QTest::newRow("Tab alone") << press << int(Qt::Key_Tab) << 0 << false << "" << 0;
        QTest::newRow("Backspace alone") << press << int(Qt::Key_Backspace) << 0 << false << "" << 0;
        QTest::newRow("Left alone") << press << int(Qt::Key_Left) << 0 << false << "" << 0;
        QTest::newRow("comma alone") << press << int(Qt::Key_Comma) << 0 << false << "" << 0;
        QTest::newRow("Shift+Enter") << press << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "" << 0;
        // Shift is enough for a function key, since Shift+F9 types no character. The codes run on
        // from F1 at 112, so F9 is 112 + 8 = 120.
        QTest::newRow("Shift+F9") << press << int(Qt::Key_F9) << int(Qt::ShiftModifier) << false << "Shift+F9" << 120;
        // Escape stays unbound even with a modifier; the capture scope uses the plain key to
        // cancel.
        QTest::newRow("Ctrl+Escape") << press << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false << "" << 0;
        // The shown order is fixed as Ctrl, Alt, Shift, Win, whatever order the flags are given
        // in. Code 55 is the character code of the digit 7.
        QTest::newRow("Meta+Alt+7") << press << int(Qt::Key_7) << int(Qt::MetaModifier | Qt::AltModifier) << false
                                    << "Alt+Win+7" << 55;
        // A function key still needs a modifier; the next row adds Alt and gets its binding.
        QTest::newRow("F1 alone") << press << int(Qt::Key_F1) << 0 << false << "" << 0;
        QTest::newRow("Alt+F1") << press << int(Qt::Key_F1) << int(Qt::AltModifier) << false << "Alt+F1" << 112;
        QTest::newRow("Ctrl+F12") << press << int(Qt::Key_F12) << int(Qt::ControlModifier) << false << "Ctrl+F12"
                                  << 123;
        QTest::newRow("Space") << press << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::AltModifier) << false
                               << "Ctrl+Alt+Space" << 32;
        // While a chord is being pressed, its modifier arrives first as a key of its own. These
        // rows make sure capture waits for the key that follows instead of binding the modifier.
        QTest::newRow("Alt alone") << press << int(Qt::Key_Alt) << int(Qt::AltModifier) << false << "" << 0;
        QTest::newRow("Shift alone") << press << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << false << "" << 0;
        QTest::newRow("Meta alone") << press << int(Qt::Key_Meta) << int(Qt::MetaModifier) << false << "" << 0;
        QTest::newRow("Enter") << press << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << "Ctrl+Enter"
                               << 0x0D;
        // The function key codes go on without a gap past F12: F13 is 112 + 12 = 124, or 0x7C, and
        // F24 is 112 + 23 = 135, or 0x87.
        QTest::newRow("Shift+F13") << press << int(Qt::Key_F13) << int(Qt::ShiftModifier) << false << "Shift+F13"
                                   << 0x7C;
        QTest::newRow("F24") << press << int(Qt::Key_F24) << int(Qt::AltModifier) << false << "Alt+F24" << 0x87;
        // The keypad flag selects another code and name: 5 on the keypad is 0x65, while the digit
        // in the top row would be 0x35.
        QTest::newRow("keypad 5") << press << int(Qt::Key_5) << int(Qt::ControlModifier | Qt::KeypadModifier) << false
                                  << "Ctrl+Num 5" << 0x65;
        QTest::newRow("keypad plus") << press << int(Qt::Key_Plus) << int(Qt::AltModifier | Qt::KeypadModifier)
                                     << false << "Alt+Num +" << 0x6B;
        // With Shift held, Qt reports the typed symbol, here a colon. The binding has to name the
        // key itself, or Shift would be counted twice: once in the modifier and once in the
        // symbol.
        QTest::newRow("Shift+; gives the ; key")
            << press << int(Qt::Key_Colon) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << "Ctrl+Shift+;"
            << 0xBA;
        // The same step back for a digit: the asterisk becomes 8, whose code 0x38 is its character
        // code.
        QTest::newRow("Ctrl+Shift+8 gives the 8 key")
            << press << int(Qt::Key_Asterisk) << int(Qt::ControlModifier | Qt::ShiftModifier) << false
            << "Ctrl+Shift+8" << 0x38;
        QTest::newRow("Page Up") << press << int(Qt::Key_PageUp) << int(Qt::MetaModifier) << false << "Win+Page Up"
                                 << 0x21;
        QTest::newRow("media play") << press << int(Qt::Key_MediaPlay) << int(Qt::MetaModifier) << false
                                    << "Win+Play/Pause" << 0xB3;
        QTest::newRow("Escape") << press << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false << "" << 0;
        QTest::newRow("Caps Lock") << press << int(Qt::Key_CapsLock) << 0 << false << "" << 0;
        QTest::newRow("key up") << int(QEvent::KeyRelease) << int(Qt::Key_K) << 0 << false << "" << 0;
        QTest::newRow("auto-repeat") << press << int(Qt::Key_K) << 0 << true << "" << 0;
    }
    void bindingFromKeyEvent()
    {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(QString, display);
        QFETCH(int, vk);
        // The event carries no text, so the binding has to come from the key and the modifiers
        // alone.
        const QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        const auto binding = HotkeyBinding::fromKeyEvent(event);
        QCOMPARE(binding.has_value(), !display.isEmpty());
        if (binding) {
            QCOMPARE(binding->display(), display);
            QCOMPARE(binding->vk, vk);
        }
    }

    // On X11 the key symbol the layout typed names a symbol key; AltGr alone types a character
    // and binds nothing.
    void bindingFromX11KeyEvent_data()
    {
        // These rows add the native key state and key symbol, which the plain reading tested above
        // does without.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("nativeModifiers"); // X key state
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<QString>("display"); // empty: no binding
        QTest::addColumn<quint32>("storedKeysym");
        // The bits of Control, Shift and AltGr in the X key state. Qt's own modifier flags do not
        // show AltGr in these rows, so the native state is the one place where it can be seen.
        constexpr quint32 ctrl = 0x04, shift = 0x01, altGr = 0x80;
        QTest::newRow("German AltGr+Q alone") << int(Qt::Key_At) << 0 << altGr << 0x40u << "" << 0u;
        // Control turns the AltGr character into a shortcut. The name shows the typed symbol and
        // leaves AltGr out, and the symbol's code 0x40 is stored with the binding.
        QTest::newRow("German Ctrl+AltGr+Q") << int(Qt::Key_At) << int(Qt::ControlModifier) << (ctrl | altGr) << 0x40u
                                             << "Ctrl+@" << 0x40u;
        QTest::newRow("German Ctrl+AltGr+E") << 0x20ac << int(Qt::ControlModifier) << (ctrl | altGr)
                                             << 0x20acu << QString::fromUtf8("Ctrl+\u20ac") << 0x20acu;
        // Unlike the plain reading, which turns a shifted symbol back into its key, this one keeps
        // the slash, because the layout puts it on another key than a US keyboard does.
        QTest::newRow("German Ctrl+Shift+7 types /")
            << int(Qt::Key_Slash) << int(Qt::ControlModifier | Qt::ShiftModifier) << (ctrl | shift) << 0x2fu
            << "Ctrl+Shift+/" << 0x2fu;
        // The event carries the symbol 0x6b, a small k, but a letter is identified by its virtual
        // key, so the stored symbol is 0.
        QTest::newRow("letters keep their virtual key") << int(Qt::Key_K) << int(Qt::ControlModifier) << ctrl << 0x6bu
                                                        << "Ctrl+K" << 0u;
    }
    void bindingFromX11KeyEvent()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, nativeModifiers);
        QFETCH(quint32, keysym);
        QFETCH(QString, display);
        QFETCH(quint32, storedKeysym);
        // The three numbers after the modifiers are the scan code, the native key, which holds the
        // key symbol on X11, and the native modifier state.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, keysym, nativeModifiers);
        // The second argument selects the X11 reading, so the test gives the same result on any
        // platform.
        const auto binding = HotkeyBinding::fromKeyEvent(event, true);
        QCOMPARE(binding.has_value(), !display.isEmpty());
        if (!binding)
            return;
        QCOMPARE(binding->display(), display);
        QCOMPARE(binding->keysym, storedKeysym);
        // The symbol survives the store; an older binding without one still reads.
        const auto stored = HotkeyBinding::fromJsonText(binding->toJsonText());
        QVERIFY(stored && *stored == *binding);
        // The member is written just for a symbol other than 0, so a letter binding has the same
        // stored form as one without X11 data.
        QCOMPARE(binding->toJsonText().contains("keysym"), storedKeysym != 0);
    }

    void toolLists()
    {
        // Using a tool that is already listed moves it to the front and adds no second entry; the
        // others keep their order.
        QCOMPARE(UiPreferences::rememberedTools({"shorten", "polish", "summarize"}, "polish"),
                 QStringList({"polish", "shorten", "summarize"}));
        // Nine different tools go into a list that holds eight. The newest, t9, stands first and
        // the oldest, t1, has dropped out.
        QStringList recent;
        for (int i = 1; i <= 9; ++i)
            recent = UiPreferences::rememberedTools(recent, QString("t%1").arg(i));
        QCOMPARE(recent.size(), 8);
        QCOMPARE(recent.front(), QStringLiteral("t9"));
        QVERIFY(!recent.contains("t1"));

        // Pinned tools work the same way with room for twelve: after thirteen pins p13 leads and
        // p1 is gone.
        QStringList pinned;
        for (int i = 1; i <= 13; ++i)
            pinned = UiPreferences::pinnedToolsAfter(pinned, QString("p%1").arg(i), true);
        QCOMPARE(pinned.size(), 12);
        QCOMPARE(pinned.front(), QStringLiteral("p13"));
        QVERIFY(!pinned.contains("p1"));
        // Unpinning a tool that is not in the list changes nothing.
        QCOMPARE(UiPreferences::pinnedToolsAfter({"a", "b"}, "zzz", false), QStringList({"a", "b"}));
        QCOMPARE(UiPreferences::pinnedToolsAfter({"a", "b"}, "b", false), QStringList({"a"}));
    }

    // The inner block ends the first controller before the second one opens the file, so the
    // second can know the changes just from the store.
    void preferencesSurviveARestart()
    {
        {
            auto prefs = loadedController(path);
            QVERIFY(prefs->isStoreOpen());
            QVERIFY(prefs->state() == UiPreferences{});
            prefs->setThemeMode(ThemeMode::dark);
            prefs->setUiScale(1.25);
            prefs->setHotkey(HotkeyBinding{true, false, true, false, 75, "K"});
            // A negative coordinate is a valid position and must come back unchanged, not clamped
            // to 0.
            prefs->setOrbPosition({1500.5, -20});
            prefs->rememberTool("polish");
            prefs->rememberTool("shorten");
            prefs->pinTool("summarize", true);
            // Pinned and unpinned again, so that the stored list shows the removal as well as the
            // addition.
            prefs->pinTool("only", true);
            prefs->pinTool("only", false);
        }
        auto prefs = loadedController(path);
        const UiPreferences &p = prefs->state();
        QVERIFY(p.themeMode == ThemeMode::dark);
        QCOMPARE(p.uiScale, 1.25);
        QCOMPARE(p.hotkey.display(), QStringLiteral("Ctrl+Shift+K"));
        // The coordinates are optional. The fallback of 0 differs from the expected value, so a
        // lost coordinate fails the comparison.
        QCOMPARE(p.orbX.value_or(0), 1500.5);
        QCOMPARE(p.orbY.value_or(0), -20.0);
        QCOMPARE(p.recentTools, QStringList({"shorten", "polish"}));
        QCOMPARE(p.pinnedTools, QStringList({"summarize"}));

        // The hotkey is stored as its JSON text.
        QSettings raw(path, QSettings::IniFormat);
        const auto stored = QJsonDocument::fromJson(raw.value("hotkey").toString().toUtf8());
        QCOMPARE(stored.object().value("vk").toInt(), 75);
    }

    // Most rows spoil the hotkey or the theme and expect the rest of the file to load as written;
    // a bad value costs just its own default.
    void storedValuesReadEachOnTheirOwn_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expectedHotkey");
        QTest::addColumn<int>("expectedTheme");
        QTest::newRow("corrupt hotkey") << "{not json"
                                        << "dark"
                                        << "Ctrl+Alt+Space" << int(ThemeMode::dark);
        QTest::newRow("hotkey is a list") << "[1]"
                                          << "light"
                                          << "Ctrl+Alt+Space" << int(ThemeMode::light);
        QTest::newRow("hotkey with a bad vk") << R"({"control":true,"vk":"K"})"
                                              << "dark"
                                              << "Ctrl+Alt+Space" << int(ThemeMode::dark);
        // This hotkey is readable although it names no key: the missing key means Space, and the
        // given modifiers replace the default Ctrl+Alt.
        QTest::newRow("modifiers only") << R"({"alt":true,"win":true})"
                                        << "System"
                                        << "Alt+Win+Space" << int(ThemeMode::system);
        // Theme names are matched by exact spelling, so "Dark" is not dark and falls back to
        // system, while the hotkey beside it is kept.
        QTest::newRow("unknown theme") << R"({"control":true,"vk":65,"keyName":"A"})"
                                       << "Dark"
                                       << "Ctrl+A" << int(ThemeMode::system);
    }
    void storedValuesReadEachOnTheirOwn()
    {
        QFETCH(QString, hotkey);
        QFETCH(QString, theme);
        QFETCH(QString, expectedHotkey);
        QFETCH(int, expectedTheme);
        {
            // The block closes this settings object, which writes its values out, before the
            // controller reads the file.
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue("hotkey", hotkey);
            raw.setValue("themeMode", theme);
            raw.setValue("uiScale", 1.5);
            // Just one coordinate is stored. It is read without its partner, and orbY stays empty.
            raw.setValue("orbX", 10.0);
            raw.setValue("recentTools", QStringList{"polish"});
        }
        auto prefs = loadedController(path);
        QCOMPARE(prefs->state().hotkey.display(), expectedHotkey);
        QVERIFY(prefs->state().themeMode == ThemeMode(expectedTheme));
        QCOMPARE(prefs->state().uiScale, 1.5);
        QCOMPARE(prefs->state().orbX.value_or(-1), 10.0);
        QVERIFY(!prefs->state().orbY);
        QCOMPARE(prefs->state().recentTools, QStringList{"polish"});
    }

    // Construction must return before the store is read. The owner can then connect to the loaded
    // signal in the same event without missing it.
    void loadingCompletesAfterTheCurrentEvent()
    {
        UiPreferencesController prefs([this] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
        QVERIFY(!prefs.isLoaded());
        // A change before loading lives in memory only.
        prefs.setUiScale(2.0);
        QCOMPARE(prefs.state().uiScale, 2.0);
        // The spy is attached in time because no event has been processed since the constructor
        // ran.
        QSignalSpy loaded(&prefs, &UiPreferencesController::loaded);
        QVERIFY(loaded.wait(2000));
        QVERIFY(prefs.isLoaded());
        // Loading replaces the whole state: the 2.0 set earlier gives way to the default of 1.0,
        // as the file holds no scale, and it was not written to the file either.
        QCOMPARE(prefs.state().uiScale, 1.0);
        QVERIFY(!QSettings(path, QSettings::IniFormat).contains("uiScale"));
    }

    void unopenableStoreKeepsDefaultsAndWritesNothing()
    {
        // Counts the calls of the factory, to show that a failed opening is not tried again.
        int opened = 0;
        UiPreferencesController prefs([&opened]() -> std::unique_ptr<QSettings> {
            ++opened;
            return nullptr;
        });
        runTask(prefs.whenLoaded());
        QCOMPARE(opened, 1);
        // Being loaded and having an open store are separate answers. Loading completes even when
        // it fails, so code that waits for it does not hang.
        QVERIFY(prefs.isLoaded() && !prefs.isStoreOpen());
        QVERIFY(prefs.state() == UiPreferences{});
        prefs.setThemeMode(ThemeMode::light); // the state still follows, the store is left alone
        QVERIFY(prefs.state().themeMode == ThemeMode::light);
    }

    void unreadableStoreIsLeftAlone()
    {
        // A store the platform reports broken counts as unopened too, and is not overwritten.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nthemeMode=dark\n");
        file.close();
        // Taking away all permissions makes the settings object report an access error for a file
        // that does exist.
        QFile::setPermissions(path, QFileDevice::Permissions());
        UiPreferencesController denied([this] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
        runTask(denied.whenLoaded());
        // An account that may read any file, such as root, ignores the permissions. The stored
        // dark theme would then load, and the comparison with the defaults below would not apply.
        if (denied.isStoreOpen())
            QSKIP("running with rights that read any file");
        QVERIFY(denied.state() == UiPreferences{});
    }

    // The result of handleKeyEvent tells whether the scope consumed the key; false leaves it for
    // others.
    void captureScopeTurnsKeysIntoBindings()
    {
        HotkeyCaptureScope scope;
        QList<HotkeyBinding> taken;
        scope.setOnBinding([&taken](const HotkeyBinding &b) { taken.append(b); });

        QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!scope.handleKeyEvent(&k)); // inactive: adds nothing
        QVERIFY(taken.isEmpty());

        int cancelled = 0;
        scope.setOnCancel([&cancelled] { ++cancelled; });
        // The scope stays active from here to the end. Neither a cancel nor a taken binding
        // switches it off, and the later steps rely on that; turning it off is up to its owner.
        scope.setActive(true);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(!scope.handleKeyEvent(&enter)); // keys that make no shortcut pass on, capture goes on
        QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QVERIFY(!scope.handleKeyEvent(&alt));
        QVERIFY(taken.isEmpty());
        QCOMPARE(cancelled, 0);
        // Escape ends the capture: consumed, no binding.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(scope.handleKeyEvent(&escape));
        QVERIFY(escape.isAccepted());
        QCOMPARE(cancelled, 1);
        QVERIFY(taken.isEmpty());

        // Delivered as a real event, the binding is taken and the event consumed.
        QSignalSpy captured(&scope, &HotkeyCaptureScope::bindingCaptured);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::sendEvent(&scope, &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.front().display(), QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(captured.size(), 1);

        // As a filter in front of another object.
        QObject other;
        // As an event filter the scope sees the keys before the other object does, so it needs no
        // focus for this.
        other.installEventFilter(&scope);
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::AltModifier);
        QCoreApplication::sendEvent(&other, &f5);
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken.back().display(), QStringLiteral("Alt+F5"));
    }

    // The items are nested as outer, scope, field. A key that an item does not accept moves
    // towards outer, which is how the test tells apart who let it pass.
    void captureScopeInAWindow()
    {
        QQuickWindow window;
        window.resize(200, 200);
        // The items belong to their parents and go with the window, so nothing is deleted here.
        auto *outer = new KeyRecorder(window.contentItem()); // the rest of the view
        auto *scope = new HotkeyCaptureScope(outer);
        auto *field = new KeyRecorder(scope);
        field->setFlag(QQuickItem::ItemAcceptsInputMethod, false);
        QList<HotkeyBinding> taken;
        scope->setOnBinding([&taken](const HotkeyBinding &b) { taken.append(b); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.requestActivate();
        // Activation is up to the window system and takes time. Without the wait the focus and key
        // checks below could run too early.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Inactive: the focused field gets every key.
        field->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(field->keys, QList<int>{Qt::Key_K});
        QVERIFY(taken.isEmpty());

        // Active: the scope takes the focus and the shortcut, nothing reaches the field.
        scope->setActive(true);
        // Switching the scope on moves the focus by itself. The field sits below the scope, so a
        // key sent to the scope does not pass through it.
        QVERIFY(scope->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.front().display(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(field->keys.size(), 1);
        // A key that makes no shortcut is left to the rest of the view; capture goes on.
        QTest::keyClick(&window, Qt::Key_Return);
        // Return alone gives no binding, so the scope lets it go and it climbs to the outer item.
        QCOMPARE(outer->keys, QList<int>{Qt::Key_Return});
        QVERIFY(scope->active());
        QCOMPARE(taken.size(), 1);

        // Inactive again: keys go back to the view.
        scope->setActive(false);
        // The test hands the focus back itself and does not rely on setActive(false) to restore
        // it.
        field->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(taken.size(), 1);
        // Two keys in total: the K from before the capture and the J just sent.
        QCOMPARE(field->keys.size(), 2);
    }
};

// This main function creates a GUI application, which the window test needs. The include after it
// brings in the generated meta-object code of the class declared in this source.
QTEST_MAIN(PreferencesTests)
#include "preferences_tests.moc"
