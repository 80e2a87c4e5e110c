/*
 * Checks FloatingShellController through the calls it makes to its host and the state it ends in.
 * A HostDriver holds the scripted answers and the call log, and ShellRig wires the real
 * controllers to it through a ServiceRegistry of its own. A scenario calls makeRig, adjusts the
 * answers, calls started, clears the log and then acts, comparing log and state. Scenarios with
 * data rows run on both drivers, so the log entries of the two must use the same names. Over the
 * channel, events and replies need the event loop, hence the QTRY macros and runTask.
 */
#include "shell/floating_shell_controller.h"

#include "core/window/fake_windows_host.h"
#include "core/window/method_channel_windows_host.h"
#include "features/preferences/hotkey_capture_scope.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include "support/run_task.h"

#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace quillory;
using quillory::testing::runTask;
namespace ch = quillory::channels;

namespace {

using Log = std::vector<std::string>;

// What a scenario needs from the host side, played either by a fake host object or by a
// scripted host program on the real channels.
class HostDriver {
public:
    // The tests own the driver through a pointer to this base, so the destructor has to be
    // virtual.
    virtual ~HostDriver() = default;
    // Both drivers return the same object on each call, so a test that listens to its events hears
    // the same ones as the shell.
    virtual std::shared_ptr<WindowsHost> windowsHost() = 0;
    virtual std::shared_ptr<SelectionService> selection() = 0;
    virtual void emitTray(const QString &action) = 0;
    virtual void emitHotkey() = 0;
    virtual void emitDisplayChange() = 0;

    // Scripted answers, in physical pixels.
    bool registerResult = true;
    // With this area and no stored position the orb starts at (1920 − 56 − 24, 520 − 28) = (1840,
    // 492).
    QList<WorkArea> areas{WorkArea{QRectF(0, 0, 1920, 1040), 1.0, true}};
    QPointF cursor{200, 200};
    QString selectedText = QStringLiteral("Selected words");

    // Entries stand in the order the calls arrived. Start-up already fills it, so tests clear it
    // before the step they measure.
    Log log;
    // Kept in physical pixels by both drivers, whatever scale the shell passes.
    QRectF lastMove;
    int count(const std::string &name) const { return int(std::count(log.begin(), log.end(), name)); }
    // Index of the first entry with this name at or after `from`, or -1.
    int indexOf(const std::string &name, int from = 0) const
    {
        for (int i = from; i < int(log.size()); ++i)
            if (log[i] == name)
                return i;
        return -1;
    }
};

// The in-process fake with every answer scripted and every call logged.
class RecordingHost : public FakeWindowsHost {
public:
    // Keeps a reference, not a copy, so an answer changed on the driver in the middle of a test
    // applies from the next call on.
    explicit RecordingHost(HostDriver &driver) : d(driver) { }
    // Answered without a log entry, so exact comparisons of the log do not have to allow for it.
    QCoro::Task<> setClickableRegions(QList<ClickableRegion>) override { co_return; }
    QCoro::Task<bool> registerHotkey(HotkeyRequest) override
    {
        d.log.push_back("registerHotkey");
        // The requested combination is ignored; the scripted flag alone decides the answer.
        co_return d.registerResult;
    }
    QCoro::Task<> moveNoActivate(QPointF position, QSizeF size, double scale) override
    {
        d.log.push_back("moveNoActivate");
        // Turns the logical position and size back into physical pixels: x = 100 at scale 1.5 is
        // recorded as 150.
        d.lastMove = QRectF(position * scale, size * scale);
        co_return;
    }
    QCoro::Task<> showNoActivate() override { return logged("showNoActivate"); }
    QCoro::Task<> hide() override { return logged("hide"); }
    QCoro::Task<> restoreNoActivate() override { return logged("restoreNoActivate"); }
    QCoro::Task<> focusForTextInput() override { return logged("focusForTextInput"); }
    QCoro::Task<> unregisterHotkey() override { return logged("unregisterHotkey"); }
    // Does the opposite of moveNoActivate: physical areas are divided by the caller's scale, so a
    // width of 1920 at 1.5 becomes 1280. The area's own scale is passed on and takes no part in
    // the division.
    QCoro::Task<QList<WorkArea>> getWorkAreas(double scale) override
    {
        d.log.push_back("getWorkAreas");
        QList<WorkArea> logical;
        for (const WorkArea &a : d.areas)
            logical.append(WorkArea{QRectF(a.rect.topLeft() / scale, a.rect.size() / scale), a.scale, a.primary});
        co_return logical;
    }
    QCoro::Task<QPointF> getCursorPosition(double scale) override
    {
        d.log.push_back("getCursorPosition");
        co_return d.cursor / scale;
    }

    void emitTray(const QString &a) { m_trayActions.add(a); }
    void emitHotkey() { m_hotkeys.add(); }
    void emitDisplayChange() { m_displayChanges.add(); }

private:
    // A QCoro task starts running when it is called, so the entry is in the log even if the caller
    // does not wait for the result.
    QCoro::Task<> logged(const char *name)
    {
        d.log.push_back(name);
        co_return;
    }
    HostDriver &d;
};

// Logs captures alone. Copying and replacing succeed without an entry, since these scenarios are
// about when the shell captures.
class RecordingSelection : public SelectionService {
public:
    explicit RecordingSelection(HostDriver &driver) : d(driver) { }
    // The context is parsed from a map with the keys a host reply uses. An empty selectedText
    // still gives a successful outcome with empty text, which is how a scenario plays a capture
    // that finds nothing.
    QCoro::Task<SelectionOutcome> capture() override
    {
        d.log.push_back("captureSelection");
        ch::Map reply;
        reply[ch::Value("text")] = ch::Value(d.selectedText.toStdString());
        reply[ch::Value("hwnd")] = ch::Value("42");
        co_return SelectionOutcome::success(SelectionContext::fromMap(ch::Value(reply)));
    }
    QCoro::Task<SelectionOutcome> copyText(QString) override { co_return SelectionOutcome::success(); }
    QCoro::Task<SelectionOutcome> replace(SelectionContext, QString, bool) override
    {
        co_return SelectionOutcome::success();
    }

private:
    HostDriver &d;
};

class FakeHostDriver : public HostDriver {
public:
    // Both objects receive the driver while it is still being built. That works because they just
    // store the reference, and the HostDriver part they use later is already constructed.
    FakeHostDriver()
        : m_host(std::make_shared<RecordingHost>(*this)), m_selection(std::make_shared<RecordingSelection>(*this))
    {
    }
    std::shared_ptr<WindowsHost> windowsHost() override { return m_host; }
    std::shared_ptr<SelectionService> selection() override { return m_selection; }
    void emitTray(const QString &action) override { m_host->emitTray(action); }
    void emitHotkey() override { m_host->emitHotkey(); }
    void emitDisplayChange() override { m_host->emitDisplayChange(); }

private:
    // Held by its concrete type because the emit methods are not part of WindowsHost.
    std::shared_ptr<RecordingHost> m_host;
    std::shared_ptr<RecordingSelection> m_selection;
};

// The host program's side of "quillory/windows_host" and "quillory/selection", scripted, so
// that the codec and the channel clients are on the path.
class ChannelHostDriver : public HostDriver {
public:
    // The two method channels sit on the host side of the messenger and the two clients on the app
    // side, so a call is encoded, carried across and answered as it would be with a host program.
    explicit ChannelHostDriver(QObject *context)
        : m_messenger(ch::postOnEventLoop(context)),
          m_window(m_messenger.hostSide(), "quillory/windows_host"),
          m_selectionChannel(m_messenger.hostSide(), "quillory/selection"),
          m_host(std::make_shared<MethodChannelWindowsHost>(m_messenger.appSide())),
          m_selection(std::make_shared<ChannelSelectionService>(m_messenger.appSide()))
    {
        // Set in the constructor, before a shell can exist, so no start-up call goes unanswered.
        // The entry is the method name as it came over the channel.
        m_window.setMethodCallHandler([this](const ch::MethodCall &call, ch::MethodResult result) {
            log.push_back(call.method);
            if (call.method == "registerHotkey") {
                result.success(ch::Value(registerResult));
            } else if (call.method == "getWorkAreas") {
                ch::List list;
                for (const WorkArea &a : areas) {
                    ch::Map m;
                    // Physical coordinates cross as 32-bit integers, so a fraction would be cut
                    // off here. The scenarios use whole numbers; the scale crosses as a double.
                    m[ch::Value("left")] = ch::Value(std::int32_t(a.rect.left()));
                    m[ch::Value("top")] = ch::Value(std::int32_t(a.rect.top()));
                    m[ch::Value("width")] = ch::Value(std::int32_t(a.rect.width()));
                    m[ch::Value("height")] = ch::Value(std::int32_t(a.rect.height()));
                    m[ch::Value("scale")] = ch::Value(a.scale);
                    m[ch::Value("primary")] = ch::Value(a.primary);
                    list.emplace_back(std::move(m));
                }
                result.success(ch::Value(std::move(list)));
            } else if (call.method == "getCursorPosition") {
                ch::Map m;
                m[ch::Value("x")] = ch::Value(std::int32_t(cursor.x()));
                m[ch::Value("y")] = ch::Value(std::int32_t(cursor.y()));
                result.success(ch::Value(std::move(m)));
            } else if (call.method == "moveNoActivate") {
                const auto &a = call.arguments;
                // The arguments arrive as whole physical pixels, so unlike in RecordingHost there
                // is nothing to multiply.
                lastMove = QRectF(ch::args::intAt(a, "x"), ch::args::intAt(a, "y"), ch::args::intAt(a, "width"),
                                  ch::args::intAt(a, "height"));
                result.success();
            } else {
                // The remaining methods succeed without a value, so a call the scenario did not
                // expect shows up in the log and not as an error.
                result.success();
            }
        });
        // Whichever selection method is called gets the same capture reply. The reply says ok even
        // when the text is empty, matching RecordingSelection.
        m_selectionChannel.setMethodCallHandler([this](const ch::MethodCall &call, ch::MethodResult result) {
            log.push_back(call.method);
            ch::Map m;
            m[ch::Value("ok")] = ch::Value(true);
            m[ch::Value("text")] = ch::Value(selectedText.toStdString());
            m[ch::Value("hwnd")] = ch::Value("42");
            m[ch::Value("replaceStrategy")] = ch::Value("clipboard_paste");
            result.success(ch::Value(std::move(m)));
        });
    }
    std::shared_ptr<WindowsHost> windowsHost() override { return m_host; }
    std::shared_ptr<SelectionService> selection() override { return m_selection; }
    void emitTray(const QString &action) override
    {
        // Sent without waiting for the shell to handle it, so a test has to poll for the effect.
        m_window.invokeMethod("onTrayAction", ch::Value(action.toStdString()));
    }
    void emitHotkey() override { m_window.invokeMethod("onHotkey"); }
    void emitDisplayChange() override { m_window.invokeMethod("onDisplaysChanged"); }

private:
    // Members are built in this order and destroyed in reverse. The messenger must come first,
    // because the channels and clients below are attached to its two sides.
    ch::InProcessMessenger m_messenger;
    ch::MethodChannel m_window;
    ch::MethodChannel m_selectionChannel;
    std::shared_ptr<MethodChannelWindowsHost> m_host;
    std::shared_ptr<ChannelSelectionService> m_selection;
};

// A registry with the shell's entries over one host driver and a preference file.
class ShellRig {
public:
    ShellRig(HostDriver &driver, const QString &prefsPath) : d(driver), path(prefsPath) { }
    // Disposes the controllers while the entries still exist. The entries are declared after the
    // registry and so are destroyed before it, yet the controllers hold pointers to them.
    ~ShellRig() { registry.disposeAll(); }

    // The first read creates the shell and, through its entries, what it needs. Until then a test
    // can still change the driver's answers, storeOpens or the preference file.
    FloatingShellController &shell() { return registry.read(shellEntry); }
    UiPreferencesController &prefs() { return registry.read(prefsEntry); }
    MutableValue<bool> &exitFlag() { return registry.read(exitEntry); }

    // Creates the shell and waits until it has placed the orb and shown the window.
    FloatingShellController &started()
    {
        auto &s = shell();
        // Start-up may already be over when the shell is returned. A spy created after that would
        // wait for a signal that has gone by.
        if (!s.isInitialized()) {
            QSignalSpy done(&s, &FloatingShellController::initialized);
            // QVERIFY returns without a value and cannot be used in a function that returns a
            // reference, so a failed start aborts the whole run.
            if (!done.wait(5000))
                qFatal("the shell did not initialise");
        }
        return s;
    }

    // The rig does not own the driver, which must outlive it.
    HostDriver &d;
    QString path;
    // Read once, when the preferences controller is created; changing it later has no effect on
    // that controller.
    bool storeOpens = true;
    ServiceRegistry registry;
    Provider<WindowsHost> hostEntry{"windowsHostProvider", [this](ServiceRegistry &) { return d.windowsHost(); }};
    Provider<SelectionService> selectionEntry{"selectionServiceProvider",
                                              [this](ServiceRegistry &) { return d.selection(); }};
    // At a ratio of 1.0 logical and physical coordinates are equal, so tests can compare lastMove
    // and the scripted areas with the shell's state directly.
    Provider<MutableValue<double>> ratioEntry{
        "devicePixelRatioProvider", [](ServiceRegistry &) { return std::make_shared<MutableValue<double>>(1.0); }};
    Provider<MutableValue<bool>> exitEntry{
        "appExitRequestedProvider", [](ServiceRegistry &) { return std::make_shared<MutableValue<bool>>(false); }};
    Provider<UiPreferencesController> prefsEntry{
        "uiPreferencesProvider", [this](ServiceRegistry &) {
            // Copied so that the function that opens the store depends on neither the rig nor on
            // when it is called.
            const QString p = path;
            const bool opens = storeOpens;
            return std::make_shared<UiPreferencesController>([p, opens]() -> std::unique_ptr<QSettings> {
                if (!opens)
                    return nullptr;
                return std::make_unique<QSettings>(p, QSettings::IniFormat);
            });
        }};
    Provider<TransformController> transformEntry{
        "transformControllerProvider",
        [this](ServiceRegistry &r) {
            auto transform = std::make_shared<TransformController>(r, TransformServices{&selectionEntry, nullptr});
            // The shell needs the transform controller and this controller needs the shell.
            // Looking the shell up when the target is asked for, and not during creation, breaks
            // that circle.
            transform->setTargetReader([this, &r] { return r.read(shellEntry).transformTarget(); });
            return transform;
        },
        [](TransformController &c) { c.dispose(); }};
    // The shell receives the addresses of the entries, not the services, and looks them up in the
    // registry. The rig must therefore stay where it was built.
    Provider<FloatingShellController> shellEntry{
        "floatingShellProvider",
        [this](ServiceRegistry &r) {
            return std::make_shared<FloatingShellController>(
                r, FloatingShellServices{&hostEntry, &ratioEntry, &exitEntry, &prefsEntry, &transformEntry});
        },
        [](FloatingShellController &c) { c.dispose(); }};
};

} // namespace

class ShellControllerTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before the rig so that it is destroyed after it; the rig's controllers still use
    // the host while they are disposed.
    std::unique_ptr<HostDriver> driver;
    std::unique_ptr<ShellRig> rig;

    // Every scenario runs against the fake host and against the scripted host program.
    void hosts()
    {
        QTest::addColumn<bool>("overChannel");
        QTest::newRow("fake host") << false;
        QTest::newRow("host channel") << true;
    }
    void makeRig(bool overChannel)
    {
        // The old rig refers to the old driver, which the assignments below destroy, so it has to
        // go first.
        rig.reset();
        if (overChannel)
            driver = std::make_unique<ChannelHostDriver>(this);
        else
            driver = std::make_unique<FakeHostDriver>();
        // The file is named after the test and its data row, for example
        // trayActions-host_channel.ini, so the two runs do not share preferences. Without a row
        // the part after the dash is empty.
        const QString path = dir.filePath(QStringLiteral("%1-%2.ini")
                                              .arg(QTest::currentTestFunction())
                                              .arg(QTest::currentDataTag())
                                              .replace(' ', '_'));
        // A file left by an earlier run would bring back its orb position and shortcut. A test
        // that wants stored values writes them after this.
        QFile::remove(path);
        rig = std::make_unique<ShellRig>(*driver, path);
    }

private slots:
    // Qt Test calls this after each test and each data row, failed ones included. The rig goes
    // before the driver it refers to.
    void cleanup()
    {
        rig.reset();
        driver.reset();
    }

    void startUpPlacesOrbRegistersHotkeyAndShows_data() { hosts(); }
    void startUpPlacesOrbRegistersHotkeyAndShows()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        // The primary area is second in the list and starts at x = 1920. The expected orb
        // position, (3760, 512), is missed by a shell that takes the first area or forgets the
        // offset.
        driver->areas = {WorkArea{QRectF(0, 0, 1920, 1040), 1.0, false},
                         WorkArea{QRectF(1920, 0, 1920, 1080), 1.0, true}};
        auto &shell = rig->started();
        // On the primary area: right edge − orb − 24, vertical centre − half an orb.
        QCOMPARE(shell.state().orbScreen, QPointF(3840 - 56 - 24, 540 - 28));
        QVERIFY(shell.state().layout.has_value());
        QVERIFY(shell.state().visible);
        // The work areas are read twice: once to place the orb, and once by the layout pass that
        // moves the window. The window is shown last, when it is already in place.
        const Log expected{"getWorkAreas", "registerHotkey", "getWorkAreas", "moveNoActivate", "showNoActivate"};
        QCOMPARE(driver->log, expected);
        QCOMPARE(driver->lastMove.topLeft(), shell.state().layout->windowOrigin);
        QVERIFY(!shell.state().hotkeyError);
    }

    void startUpUsesTheStoredPositionClamped()
    {
        makeRig(false);
        {
            // Written before started() creates the preferences controller, and closed by the end
            // of the block so that the values are in the file.
            QSettings raw(rig->path, QSettings::IniFormat);
            raw.setValue("orbX", -300.0);
            raw.setValue("orbY", 200.0);
        }
        auto &shell = rig->started();
        // The stored x of −300 is raised to the 8 px margin; y = 200 lies inside the area and
        // stays.
        QCOMPARE(shell.state().orbScreen, QPointF(8, 200));
    }

    void startUpWithoutAStoreUsesTheDefaults()
    {
        makeRig(false);
        // Must come before started(), which creates the preferences controller.
        rig->storeOpens = false;
        auto &shell = rig->started();
        QVERIFY(!rig->prefs().isStoreOpen());
        QCOMPARE(shell.state().orbScreen, QPointF(1920 - 56 - 24, 520 - 28));
        QCOMPARE(driver->count("registerHotkey"), 1);
        // A drag without a movement still records the orb's position when it ends.
        runTask(shell.beginDrag());
        runTask(shell.endDrag()); // the position is kept in memory only
        QVERIFY(rig->prefs().state().orbX.has_value());
        QVERIFY(!QFile::exists(rig->path));
    }

    void tenLayoutRequestsMoveOnce_data() { hosts(); }
    void tenLayoutRequestsMoveOnce()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        driver->log.clear();
        int finished = 0;
        // The requests are started without waiting for one another, so the later ones find a pass
        // pending and join it.
        for (int i = 0; i < 10; ++i)
            QCoro::connect(shell.applyLayout(), &shell, [&finished] { ++finished; });
        // Every request has finished, so every pass they caused has moved the window.
        QTRY_COMPARE(finished, 10);
        // One pass reads the areas once and moves the window once, however many requests it
        // serves.
        QCOMPARE(driver->count("moveNoActivate"), 1);
        QCOMPARE(driver->count("getWorkAreas"), 1);

        // A display change is one more pass.
        driver->emitDisplayChange();
        // The log was not cleared, so two is the earlier move plus the one for the display change.
        QTRY_COMPARE(driver->count("moveNoActivate"), 2);
    }

    void orbTapDebounce_data() { hosts(); }
    void orbTapDebounce()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        // Counted in microseconds, so 200'000 is 200 ms. The shell reads the variable through the
        // lambda, and the test moves time without sleeping.
        qint64 now = 10'000'000;
        shell.setClock([&now] { return now; });

        runTask(shell.toggleExpanded());
        QVERIFY(shell.state().mode == FloatingUiMode::expanded);
        now += 200'000;
        runTask(shell.toggleExpanded()); // ignored: too soon after the first tap
        QVERIFY(shell.state().mode == FloatingUiMode::expanded);
        // Just 300 ms after the ignored tap, yet accepted: the 400 ms run from the last accepted
        // tap, and an ignored one does not start them again.
        now += 300'000; // 500 ms after the first accepted tap
        runTask(shell.toggleExpanded());
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);
        // One microsecond short of 400 ms is still ignored; the next step reaches exactly 400 ms
        // and is accepted, so the limit itself counts as late enough.
        now += 399'999;
        runTask(shell.toggleExpanded());
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);
        now += 1;
        runTask(shell.toggleExpanded());
        QVERIFY(shell.state().mode == FloatingUiMode::expanded);
    }

    void orbTapWhileRecordingOpensTheMeeting()
    {
        makeRig(false);
        auto &shell = rig->started();
        // The first tap comes at time 0 and must be accepted, so the shell may not treat zero as
        // the time of an earlier tap.
        qint64 now = 0;
        shell.setClock([&now] { return now; });
        bool recording = true;
        int setups = 0;
        // The first hook tells whether a recording runs, the second is called to ask for the setup
        // view.
        shell.setMeetingRecorderHooks({[&recording] { return recording; }, [&setups] { ++setups; }});

        runTask(shell.hideOverlay());
        QVERIFY(!shell.state().visible);
        runTask(shell.toggleExpanded());
        QVERIFY(shell.state().visible); // the tap shows a hidden window first
        // Without a recording the same tap would lead to the expanded menu.
        QVERIFY(shell.state().mode == FloatingUiMode::meetingNotetaker);
        QVERIFY(shell.state().selectedCategory == AssistantCategory::meetings);

        // Opening the workspace asks for the setup view only when nothing records.
        shell.openMeetingNotetaker();
        // The tap above has opened the workspace too, so zero covers both openings made during the
        // recording.
        QCOMPARE(setups, 0);
        recording = false;
        shell.openMeetingNotetaker();
        QCOMPARE(setups, 1);
    }

    void hotkeyWhileHiddenCapturesThenShowsMenu_data() { hosts(); }
    void hotkeyWhileHiddenCapturesThenShowsMenu()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        driver->emitTray("hide");
        QTRY_VERIFY(!shell.state().visible);
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);
        // Removes the showNoActivate entry from start-up, which indexOf would otherwise find ahead
        // of the capture.
        driver->log.clear();

        driver->emitHotkey();
        QTRY_VERIFY(shell.state().mode == FloatingUiMode::expanded);
        QVERIFY(shell.state().visible);
        const int capture = driver->indexOf("captureSelection");
        const int show = driver->indexOf("showNoActivate");
        // The test for capture >= 0 is needed because a missing capture gives −1, and a show at
        // any index would then count as later.
        QVERIFY2(capture >= 0 && show > capture, "the selection is captured before the window shows");
        QVERIFY(shell.transform().state().session.phase == SelectionPhase::captured);
        QCOMPARE(shell.transform().state().session.context->text, QStringLiteral("Selected words"));
    }

    void failedRegistrationIsReportedThenCleared_data() { hosts(); }
    void failedRegistrationIsReportedThenCleared()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        // Set before the shell exists, so the registration made during start-up is the one that
        // fails.
        driver->registerResult = false;
        auto &shell = rig->started();
        QCOMPARE(shell.state().hotkeyError.value_or(QString()),
                 QStringLiteral("Could not register Ctrl+Alt+Space. Another app may own it."));
        QVERIFY(shell.state().visible); // the shell goes on without a hotkey

        // The first and third flags are the ones the message below spells out as Ctrl and Shift.
        const HotkeyBinding other{true, false, true, false, 75, QStringLiteral("K")};
        runTask(shell.assignHotkey(other));
        QCOMPARE(shell.state().hotkeyError.value_or(QString()),
                 QStringLiteral("Could not register Ctrl+Shift+K. Another app may own it."));
        QVERIFY(rig->prefs().state().hotkey == other); // stored even though it failed

        driver->registerResult = true;
        driver->log.clear();
        // The same binding is assigned again and is still sent to the host. Being stored already
        // must not stop a retry, because storing does not mean that it was registered.
        runTask(shell.assignHotkey(other));
        QVERIFY(!shell.state().hotkeyError);
        QVERIFY(!shell.state().hotkeyCapture);
        // Success also ends the prompt, so the keyboard is given back after the registration.
        QCOMPARE(driver->log, (Log{"registerHotkey", "restoreNoActivate"}));
    }

    void leavingSettingsEndsHotkeyCapture_data() { hosts(); }
    void leavingSettingsEndsHotkeyCapture()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();

        // The view's capture scope follows the state, as the assistant view binds it.
        HotkeyCaptureScope scope;
        QList<HotkeyBinding> assigned;
        scope.setOnBinding([&assigned](const HotkeyBinding &b) { assigned.append(b); });
        // The scope is the context object of this connection, so the connection ends when the
        // local scope is destroyed, while the shell lives on until cleanup.
        QObject::connect(&shell, &StateNotifier::changed, &scope,
                         [&] { scope.setActive(shell.state().hotkeyCapture); });

        shell.openSettings();
        runTask(shell.setHotkeyCapture());
        QVERIFY(shell.state().hotkeyCapture);
        QVERIFY(scope.active());
        QCOMPARE(driver->count("focusForTextInput"), 1);

        shell.expand(); // the settings panel's back action
        QVERIFY(!shell.state().hotkeyCapture);
        QVERIFY(!scope.active());
        // A key combination that would have been recorded during the capture. The inactive scope
        // returns false, leaving the key to others, and reports no binding.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!scope.handleKeyEvent(&press));
        QVERIFY(assigned.isEmpty());

        // Any other way out of the settings panel ends it too.
        shell.openSettings();
        runTask(shell.setHotkeyCapture());
        shell.openCatalogLab();
        QVERIFY(!shell.state().hotkeyCapture);
    }

    // The prompt lets go of the shortcut, so that pressing it reaches the prompt; Escape (or
    // leaving the panel) ends the prompt, registers the stored shortcut again and gives the
    // keyboard back; a new shortcut is registered once.
    void hotkeyCaptureLetsGoAndRestores_data() { hosts(); }
    void hotkeyCaptureLetsGoAndRestores()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        shell.openSettings();
        QTRY_VERIFY(shell.state().mode == FloatingUiMode::settings);
        // Drops the registration made at start-up, so the counts below belong to the prompt.
        driver->log.clear();
        runTask(shell.setHotkeyCapture());
        // Gives the log's length for a missing name, so the two counts are checked before the
        // positions are compared.
        const auto at = [&](const char *name) {
            return std::find(driver->log.begin(), driver->log.end(), name) - driver->log.begin();
        };
        QCOMPARE(driver->count("unregisterHotkey"), 1);
        QCOMPARE(driver->count("focusForTextInput"), 1);
        QVERIFY(at("unregisterHotkey") < at("focusForTextInput"));

        driver->log.clear();
        runTask(shell.cancelHotkeyCapture());
        QVERIFY(!shell.state().hotkeyCapture);
        QTRY_COMPARE(driver->count("registerHotkey"), 1);
        QTRY_COMPARE(driver->count("restoreNoActivate"), 1);
        QVERIFY(rig->prefs().state().hotkey == HotkeyBinding::defaultBinding());

        runTask(shell.setHotkeyCapture());
        // Cleared after the prompt has opened, so what is counted is the registration caused by
        // leaving the panel.
        driver->log.clear();
        shell.expand(); // the panel's back action
        QTRY_COMPARE(driver->count("registerHotkey"), 1);

        shell.openSettings();
        runTask(shell.setHotkeyCapture());
        driver->log.clear();
        const HotkeyBinding other{true, false, true, false, 75, QStringLiteral("K")};
        runTask(shell.assignHotkey(other));
        // A second registration could still arrive after the first. QTRY_COMPARE would be content
        // as soon as it saw one, so the test waits and then counts.
        QTest::qWait(20);
        QCOMPARE(driver->count("registerHotkey"), 1);
        QVERIFY(rig->prefs().state().hotkey == other);
    }

    void trayActions_data() { hosts(); }
    void trayActions()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        auto &exitFlag = rig->exitFlag();
        // Writes the change into the host's log, so that its place among the host calls can be
        // compared at the end.
        QObject::connect(&exitFlag, &StateNotifier::changed, &shell, [this] { driver->log.push_back("exitFlag"); });
        // Listens after the shell, so an action seen here has been handled by the shell.
        QStringList delivered;
        const Subscription tray =
            driver->windowsHost()->trayActions().listen([&delivered](const QString &a) { delivered << a; });

        // Starting from an open panel shows that hiding from the tray also collapses the shell.
        shell.openPalette();
        driver->emitTray("hide");
        QTRY_VERIFY(!shell.state().visible);
        QVERIFY(shell.state().mode == FloatingUiMode::collapsed);
        driver->emitTray("show");
        QTRY_VERIFY(shell.state().visible);
        driver->emitTray("settings");
        QTRY_VERIFY(shell.state().mode == FloatingUiMode::settings);
        // An unknown action. Waiting for its delivery first makes the checks that nothing changed
        // meaningful, since without it they could pass before the action arrived.
        driver->emitTray("reboot");
        QTRY_VERIFY(delivered.contains(QStringLiteral("reboot")));
        QVERIFY(shell.state().mode == FloatingUiMode::settings);
        QVERIFY(!exitFlag.value());

        driver->log.clear();
        driver->emitTray("exit");
        QTRY_VERIFY(exitFlag.value());
        QVERIFY(!shell.state().visible);
        // The comparison is exact: leaving hides the window and then raises the flag, with no
        // layout or keyboard call in between.
        QCOMPARE(driver->log, (Log{"hide", "exitFlag"}));
    }

    void dragStoresTheClampedPosition_data() { hosts(); }
    void dragStoresTheClampedPosition()
    {
        QFETCH(bool, overChannel);
        makeRig(overChannel);
        auto &shell = rig->started();
        const QPointF start = shell.state().orbScreen; // (1840, 492)

        // The orb is grabbed 20 px right of and 30 px below its position, and the drag has to keep
        // that distance.
        driver->cursor = start + QPointF(20, 30);
        runTask(shell.beginDrag());
        QVERIFY(shell.state().dragging);
        driver->cursor = QPointF(1000, 400);
        runTask(shell.updateDrag());
        // The cursor at (1000, 400) minus the grab of (20, 30) gives (980, 370).
        QCOMPARE(shell.state().orbScreen, QPointF(980, 370)); // follows the host's cursor, grab kept

        // Let go while the last move may still be on its way: what is stored is what is
        // shown, never a position from before the last layout pass.
        driver->cursor = QPointF(-500, 5000);
        bool lateMoveDone = false;
        // Started without waiting, so that endDrag below overlaps it. Which of the two finishes
        // first is left open, and the test asks just that the stored and the shown position agree.
        QCoro::connect(shell.updateDrag(), &shell, [&lateMoveDone] { lateMoveDone = true; });
        runTask(shell.endDrag());
        QTRY_VERIFY(lateMoveDone);
        QVERIFY(!shell.state().dragging);
        // The orb is kept at least 8 px inside the screen, so the −1 used for a missing value
        // cannot equal a real position.
        QCOMPARE(QPointF(rig->prefs().state().orbX.value_or(-1), rig->prefs().state().orbY.value_or(-1)),
                 shell.state().orbScreen);

        // Beyond the screen edge: the orb stays 8 px inside, and that is the stored position.
        runTask(shell.beginDrag());
        // The cursor was at (−500, 5000) when this drag began, so the orb is asked to move by
        // (5500, −5300). That passes the right and top edges from wherever the last drag left it.
        driver->cursor = QPointF(5000, -300);
        runTask(shell.updateDrag());
        runTask(shell.endDrag());
        QCOMPARE(shell.state().orbScreen, QPointF(1920 - 56 - 8, 8));
        QCOMPARE(rig->prefs().state().orbX.value_or(-1), 1856.0);
        QCOMPARE(rig->prefs().state().orbY.value_or(-1), 8.0);
        // A second QSettings on the same path shows that the value was handed to the store and not
        // just kept in the controller.
        QSettings raw(rig->path, QSettings::IniFormat);
        QCOMPARE(raw.value("orbX").toDouble(), 1856.0);

        // Without a drag in progress, update and end do nothing.
        driver->log.clear();
        runTask(shell.updateDrag());
        runTask(shell.endDrag());
        // Not even the cursor is asked for, since an unfinished drag is the condition for both
        // calls.
        QVERIFY(driver->log.empty());
    }

    // A row gives the state expected as soon as the operation returns, from the common start in
    // navigation(): hidden, email category, tool "ctx". When keepsCategory is true the category
    // column is not used, and an empty title means that the title is not checked.
    void navigation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("keepsCategory");
        QTest::addColumn<int>("category"); // -1: none
        QTest::addColumn<QString>("title"); // "-": none
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<bool>("visible");
        const int none = -1;
        QTest::newRow("expand") << "expand" << int(FloatingUiMode::expanded) << true << none << ""
                                << "ctx" << true;
        // Collapsing does not show the window, so it stays hidden as it was at the start.
        QTest::newRow("collapse") << "collapse" << int(FloatingUiMode::collapsed) << false << none << "-"
                                  << "ctx" << false;
        // Still hidden when the call returns, unlike after the other openings, and the context
        // tool is cleared.
        QTest::newRow("category") << "openCategory" << int(FloatingUiMode::selectionWorkbench) << false
                                  << int(AssistantCategory::writing) << "Writing"
                                  << "" << false;
        QTest::newRow("palette") << "openPalette" << int(FloatingUiMode::commandPalette) << true << none << ""
                                 << "ctx" << true;
        QTest::newRow("settings") << "openSettings" << int(FloatingUiMode::settings) << true << none << ""
                                  << "ctx" << true;
        QTest::newRow("personal") << "openPersonalApps" << int(FloatingUiMode::personalApps) << true << none << ""
                                  << "tool-7" << true;
        QTest::newRow("meeting") << "openMeetingNotetaker" << int(FloatingUiMode::meetingNotetaker) << false
                                 << int(AssistantCategory::meetings) << "Meeting Notetaker"
                                 << "ctx" << true;
        QTest::newRow("catalog") << "openCatalogLab" << int(FloatingUiMode::catalogLab) << true << none << ""
                                 << "ctx" << true;
    }
    void navigation()
    {
        QFETCH(QString, operation);
        QFETCH(int, mode);
        QFETCH(bool, keepsCategory);
        QFETCH(int, category);
        QFETCH(QString, title);
        QFETCH(QString, toolId);
        QFETCH(bool, visible);
        makeRig(false);
        auto &shell = rig->started();
        // Start hidden, in the email panel with a context tool and a captured selection.
        shell.openCategory(AssistantCategory::email);
        // Waits for the capture that opening the category began, so that it cannot finish in the
        // middle of the operation under test.
        QTRY_VERIFY(shell.transform().state().session.phase == SelectionPhase::captured);
        shell.openPersonalApps(QStringLiteral("ctx"));
        runTask(shell.hideOverlay());
        // Joins the layout pass the navigation above scheduled (or runs one if it is done), so
        // that none of it is counted below.
        runTask(shell.applyLayout());
        // A copy, because the shell's own state moves on; s below is a reference and shows the
        // state after the operation.
        auto before = shell.state();

        const std::map<QString, std::function<void()>> ops{
            {"expand", [&] { shell.expand(); }},
            {"collapse", [&] { shell.collapse(); }},
            {"openCategory", [&] { shell.openCategory(AssistantCategory::writing); }},
            {"openPalette", [&] { shell.openPalette(); }},
            {"openSettings", [&] { shell.openSettings(); }},
            {"openPersonalApps", [&] { shell.openPersonalApps(QStringLiteral("tool-7")); }},
            {"openMeetingNotetaker", [&] { shell.openMeetingNotetaker(); }},
            {"openCatalogLab", [&] { shell.openCatalogLab(); }},
        };
        driver->log.clear();
        // at() throws for a name that is not in the map, so a misspelt row fails loudly. The state
        // is then checked without running the event loop, which proves that it changes within the
        // call.
        ops.at(operation)();
        const auto &s = shell.state();
        QVERIFY(s.mode == FloatingUiMode(mode));
        QCOMPARE(s.visible, visible);
        if (keepsCategory)
            QVERIFY(s.selectedCategory == before.selectedCategory);
        else if (category < 0)
            QVERIFY(!s.selectedCategory);
        else
            QVERIFY(s.selectedCategory == AssistantCategory(category));
        if (title == u"-")
            QVERIFY(!s.resultTitle);
        else if (!title.isEmpty())
            QCOMPARE(s.resultTitle.value_or(QString()), title);
        QCOMPARE(s.contextToolId, toolId);
        if (operation == u"collapse")
            QVERIFY(shell.transform().state().session.phase == SelectionPhase::idle);
        // Every navigation lays the window out once.
        QTRY_COMPARE(driver->count("moveNoActivate"), 1);
        // The palette, made for typing, shows itself by taking the keyboard.
        if (visible && operation != u"openCategory")
            QCOMPARE(driver->count(operation == u"openPalette" ? "focusForTextInput" : "showNoActivate"), 1);
        if (operation == u"collapse")
            QCOMPARE(driver->count("restoreNoActivate"), 1);
    }

    void openingAToolKeepsTheSelectionWhenCapturingAgainFindsNone()
    {
        // The menu opened on a good capture; the tool it opens captures again and finds
        // nothing (a cell editor that stopped showing its selection): the first stays.
        makeRig(false);
        auto &shell = rig->started();
        driver->selectedText = QStringLiteral("the good selection");
        shell.openCategory(AssistantCategory::email);
        QTRY_VERIFY(shell.transform().state().session.phase == SelectionPhase::captured);
        // The next capture still succeeds but carries empty text.
        driver->selectedText.clear();
        driver->log.clear();
        shell.openCategory(AssistantCategory::writing);
        // The phase is already captured from the first round, so waiting for it alone would prove
        // nothing. The count shows that the second capture was asked for.
        QTRY_COMPARE(driver->count("captureSelection"), 1);
        QTRY_VERIFY(shell.transform().state().session.phase == SelectionPhase::captured);
        QCOMPARE(shell.transform().state().session.context->text, QStringLiteral("the good selection"));
    }

    void personalAppsAreRefreshedOnExpand()
    {
        makeRig(false);
        auto &shell = rig->started();
        int calls = 0;
        bool fail = false;
        shell.setPersonalAppsFetcher([&](ServiceRegistry &) -> QCoro::Task<std::optional<QList<PersonalAppSummary>>> {
            ++calls;
            // Thrown inside a coroutine, so the exception is kept in the task and reaches the
            // shell when it awaits the result.
            if (fail)
                throw std::runtime_error("backend down");
            PersonalAppSummary app;
            app.id = QStringLiteral("p1");
            co_return QList<PersonalAppSummary>{app};
        });
        shell.expand();
        QTRY_COMPARE(shell.state().personalApps.size(), 1);
        fail = true;
        // Opening the palette fetches the list as well, and this time the fetch fails.
        shell.openPalette();
        // The fetcher fails as soon as it is called: by then the refresh has handled it.
        QTRY_COMPARE(calls, 2);
        QCOMPARE(shell.state().personalApps.size(), 1); // a failure keeps the list
    }

    void scaleChangeLaysOutAgain()
    {
        makeRig(false);
        auto &shell = rig->started();
        driver->log.clear();
        // The scale multiplies the sizes, so the 56 px orb becomes 56 × 1.5 = 84 px, and the
        // change alone must cause a new layout pass.
        rig->prefs().setUiScale(1.5);
        QTRY_COMPARE(driver->count("moveNoActivate"), 1);
        // 84 px orb, reserved 570 × 960, margin 27: the window's height is 960 + 54.
        QCOMPARE(shell.state().layout->windowSize.height(), 1014.0);
    }

    void disposedShellIgnoresHostEvents()
    {
        makeRig(false);
        auto &shell = rig->started();
        // The host object lives on in the driver and goes on sending events, so the shell has to
        // stop listening itself.
        shell.dispose();
        driver->log.clear();
        driver->emitHotkey();
        driver->emitTray("exit");
        bool laidOut = false;
        // A request made after disposal must still finish, or a caller waiting for it would hang,
        // but it may not reach the host.
        QCoro::connect(shell.applyLayout(), &shell, [&laidOut] { laidOut = true; });
        QTRY_VERIFY(laidOut);
        QVERIFY(driver->log.empty());
        QVERIFY(!rig->exitFlag().value());
    }
};

// Supplies main() with the application object whose event loop the QTRY macros run. The include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ShellControllerTests)
#include "shell_controller_tests.moc"
