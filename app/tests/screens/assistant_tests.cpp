// The floating assistant: which panel each state routes to, where the orb and the panel go,
// the step after each frame (device pixel ratio, clickable regions), and the orb and the
// panel's drag handle driven with real mouse events.

#include "features/floating_ui/screens/assistant_view_model.h"
#include "features/floating_ui/screens/menu_view_model.h"
#include "features/floating_ui/screens/orb_controller.h"

#include "core/spawn.h"
#include "features/preferences/hotkey_capture_scope.h"
#include "features/preferences/ui_preferences_store.h"

#include "support/screen_fixture.h"

#include <QAccessible>
#include <QQmlProperty>

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::ScreenFixture;

namespace {

// The fake host, but the cursor is where the test puts it, and moves and regions are kept.
class RecordingHost : public FakeWindowsHost {
public:
    // Drags are measured from this point, not from the synthetic mouse positions. The tests shift
    // it with += between two mouse moves, so the expected orb movement is that shift, whatever the
    // pointer did inside the window.
    QPointF cursor{200, 200};
    // Kept in call order, so last() is the newest position the window was sent to. Tests that
    // count moves clear the list first, because loading may already have added some.
    QList<QPointF> moves;
    // One entry per call, each holding the complete list of that call and not a difference from
    // the one before. The size therefore tells how often regions were sent, and last() what
    // applies now.
    QList<QList<ClickableRegion>> regions;

    // Finishes without suspending, and the ratio argument is ignored: the test's coordinates come
    // back unscaled.
    QCoro::Task<QPointF> getCursorPosition(double) override { co_return cursor; }
    QCoro::Task<> moveNoActivate(QPointF position, QSizeF, double) override
    {
        moves.append(position);
        co_return;
    }
    QCoro::Task<> setClickableRegions(QList<ClickableRegion> list) override
    {
        regions.append(list);
        co_return;
    }
};

// A fixture whose window host records; big enough for the window of one layout (482 × 676).
struct Rig {
    Rig()
    {
        // The override has to come before anything reads this provider. The check proves that no
        // host has been created yet, so the later reads get the recording one.
        QVERIFY(!f.app->registry().exists(windowsHostProvider));
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
    }
    // Loads the assistant and waits up to 5 seconds for the shell's first layout. Null means that
    // the root failed to load or no layout came. Tests check the result before they dereference
    // state().layout or look for items.
    QQuickItem *load()
    {
        QQuickItem *root = f.load(QStringLiteral("FloatingAssistant"));
        if (!root || !QTest::qWaitFor([this] { return f.shell().state().layout.has_value(); }, 5000))
            return nullptr;
        return root;
    }
    UiPreferencesController &preferences() { return f.app->registry().read(uiPreferencesProvider); }
    // Reads the property from the loaded root on each call. The result is null before a load, and
    // also when the root has no viewModel property of this type.
    AssistantViewModel *viewModel() const
    {
        return f.root ? qvariant_cast<AssistantViewModel *>(f.root->property("viewModel")) : nullptr;
    }

    // Both members are built before the constructor body runs, so the host exists when the
    // override takes it. The size leaves 18 pixels of width and 24 of height beyond the 482 × 676
    // window.
    ScreenFixture f{QSize(500, 700)};
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

// Builds a state by hand, with no controller involved, so that routing is tested purely from its
// inputs. Fields not set here keep their defaults.
FloatingShellState stateWith(FloatingUiMode mode, const QString &category = QString(), const QString &tool = QString())
{
    FloatingShellState state;
    state.mode = mode;
    state.selectedCategory = MenuViewModel::categoryFromName(category);
    state.contextToolId = tool;
    return state;
}

// Empty text gives a default session with no context, so rows without text also cover a missing
// selection. Any other text gives a captured session whose fixed title and process name reappear
// in the presentations row as "Q3 plan (winword.exe)".
SelectionSession sessionWith(const QString &text)
{
    SelectionSession session;
    if (!text.isEmpty()) {
        SelectionContext context = contextWith(text);
        context.windowTitle = QStringLiteral("Q3 plan");
        context.processName = QStringLiteral("winword.exe");
        session.phase = SelectionPhase::captured;
        session.context = context;
    }
    return session;
}

// Runs the event loop until the work scheduled so far for its next turn has run: a layout
// pass starts on a zero-delay timer, and a zero-delay timer started after it fires after it.
// For checks that something was not scheduled, which nothing else would signal.
bool nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    // The spy has to be connected before the event loop runs again, or the single timeout could
    // pass uncounted. A timeout that does not come within 5 seconds gives false, so callers wrap
    // the call in QVERIFY.
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(0);
    return fired.wait(5000);
}

// Flattens the inputs to one string, such as "text=Hi;toolId=p1". A QVariantMap iterates in key
// order, so the result does not depend on the order of insertion. An empty map gives an empty
// string, while a key with an empty value still shows as "text=", which keeps the two cases apart.
QString inputsText(const QVariantMap &inputs)
{
    QStringList parts;
    for (auto it = inputs.begin(); it != inputs.end(); ++it)
        parts << it.key() + u'=' + it.value().toString();
    return parts.join(u';');
}

} // namespace

// The columns of a test table store their values through Qt's meta-type system, so the enum is
// declared to it. The macro specialises a Qt template and therefore stands at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(FloatingUiMode)

class AssistantTests : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a state (mode, category, tool) and the selected text, then the four parts of
    // the expected route. The values must follow the order of the addColumn calls, because a row
    // is filled by position.
    void routesEveryStateToItsPanel_data()
    {
        QTest::addColumn<FloatingUiMode>("mode");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("inputs");

        using M = FloatingUiMode;
        QTest::newRow("collapsed") << M::collapsed << ""
                                   << ""
                                   << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("menu") << M::expanded << ""
                              << ""
                              << ""
                              << "FloatingMenu"
                              << ""
                              << "Quillory"
                              << "";
        QTest::newRow("palette") << M::commandPalette << ""
                                 << ""
                                 << ""
                                 << "CommandPalette"
                                 << ""
                                 << "Ask Quillory"
                                 << "";
        QTest::newRow("settings") << M::settings << ""
                                  << ""
                                  << ""
                                  << "SettingsPanel"
                                  << ""
                                  << "Settings"
                                  << "";
        // The mode decides here, not the category: the same "meetings" category in the
        // selectionWorkbench mode goes to OfficeAssistantPanel, as a later row shows.
        QTest::newRow("meeting") << M::meetingNotetaker << "meetings"
                                 << ""
                                 << ""
                                 << "MeetingWorkspace"
                                 << ""
                                 << "Meeting notes"
                                 << "";
        QTest::newRow("catalog lab") << M::catalogLab << ""
                                     << ""
                                     << ""
                                     << "CatalogLab"
                                     << ""
                                     << "Catalog lab"
                                     << "";
        // The key joins a prefix and the tool id, "personal-" and "p1", so two personal tools have
        // different keys. The tool id is also passed on as an input, next to the selected text.
        QTest::newRow("personal tool") << M::personalApps << ""
                                       << "p1"
                                       << "Hi"
                                       << "PersonalAppsPanel"
                                       << "personal-p1"
                                       << "My tools"
                                       << "text=Hi;toolId=p1";
        // This tool opens the reader with the question action. Without a tool, as in the next row,
        // the same panel starts on the draft tab with summarise as the reader's action.
        QTest::newRow("ask a document") << M::selectionWorkbench << "documents"
                                        << "ask_document"
                                        << ""
                                        << "DocumentWorkspace"
                                        << "documents-ask_document"
                                        << "Documents"
                                        << "initialTab=read;readerAction=ask";
        // With no tool the key keeps its trailing dash, "documents-", and so still differs from
        // the key of any named tool.
        QTest::newRow("documents") << M::selectionWorkbench << "documents"
                                   << ""
                                   << ""
                                   << "DocumentWorkspace"
                                   << "documents-"
                                   << "Documents"
                                   << "initialTab=draft;readerAction=summarise";
        // The tab inside the text has to reach the panel unchanged, since it is what separates the
        // two cells.
        QTest::newRow("data analyse") << M::selectionWorkbench << "data"
                                      << "analyse"
                                      << "a\tb"
                                      << "SpreadsheetPanel"
                                      << "data-analyse"
                                      << "Data"
                                      << "initialMode=analyse;text=a\tb";
        // The tool id and the mode differ here: "explain" becomes the mode "formula", whereas
        // "analyse" and "narrative" keep their names. The empty selection still yields a text
        // input, with an empty value.
        QTest::newRow("data explain") << M::selectionWorkbench << "data"
                                      << "explain"
                                      << ""
                                      << "SpreadsheetPanel"
                                      << "data-explain"
                                      << "Data"
                                      << "initialMode=formula;text=";
        QTest::newRow("data narrative") << M::selectionWorkbench << "data"
                                        << "narrative"
                                        << ""
                                        << "SpreadsheetPanel"
                                        << "data-narrative"
                                        << "Data"
                                        << "initialMode=narrative;text=";
        // A data route without a tool falls back to the inspect mode.
        QTest::newRow("data other") << M::selectionWorkbench << "data"
                                    << ""
                                    << ""
                                    << "SpreadsheetPanel"
                                    << "data-"
                                    << "Data"
                                    << "initialMode=inspect;text=";
        // Neither the key nor the inputs carry the tool id, so the route depends only on the
        // category and the text.
        QTest::newRow("tasks") << M::selectionWorkbench << "tasks"
                               << "extract_actions"
                               << "Ship it"
                               << "TaskExtractorPanel"
                               << ""
                               << "Tasks"
                               << "text=Ship it";
        // The source is put together from the window title and the process name that sessionWith
        // sets, which is why this row needs some text: an empty one would leave the session
        // without a context.
        QTest::newRow("presentations") << M::selectionWorkbench << "presentations"
                                       << ""
                                       << "Plan"
                                       << "PresentationStudioPanel"
                                       << "presentations-"
                                       << "Presentations"
                                       << "source=Q3 plan (winword.exe);text=Plan";
        QTest::newRow("email") << M::selectionWorkbench << "email"
                               << "email_reply"
                               << "Hello"
                               << "OfficeAssistantPanel"
                               << "email-email_reply"
                               << "Email"
                               << "category=email;text=Hello;toolId=email_reply";
        // Shares its panel with the email row. The category input tells the panel which of the two
        // it serves, and the key differs in both of its halves.
        QTest::newRow("meetings") << M::selectionWorkbench << "meetings"
                                  << "meeting_notes"
                                  << ""
                                  << "OfficeAssistantPanel"
                                  << "meetings-meeting_notes"
                                  << "Meetings"
                                  << "category=meetings;text=;toolId=meeting_notes";
        // Title, key and inputs are empty although a tool and a text are given: the route hands
        // neither of them to this panel.
        QTest::newRow("writing") << M::selectionWorkbench << "writing"
                                 << "polish"
                                 << "x"
                                 << "WritingPreview"
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("ask ai") << M::selectionWorkbench << "askAi"
                                << "summarize"
                                << "x"
                                << "SelectionWorkbench"
                                << ""
                                << ""
                                << "";
        // A workbench state with no category still has to show something, so it ends at the
        // general workbench.
        QTest::newRow("no category") << M::selectionWorkbench << ""
                                     << ""
                                     << ""
                                     << "SelectionWorkbench"
                                     << ""
                                     << ""
                                     << "";
    }
    // Runs once for each row of the function with the same name and the suffix _data. routeFor is
    // static and gets all it needs as arguments, so no application, window or event loop takes
    // part.
    void routesEveryStateToItsPanel()
    {
        QFETCH(FloatingUiMode, mode);
        QFETCH(QString, category);
        QFETCH(QString, tool);
        QFETCH(QString, text);
        QFETCH(QString, panel);
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, inputs);
        const PanelRoute route = AssistantViewModel::routeFor(stateWith(mode, category, tool), sessionWith(text));
        QCOMPARE(route.panel, panel);
        QCOMPARE(route.key, key);
        QCOMPARE(route.title, title);
        QCOMPARE(inputsText(route.inputs), inputs);
    }

    // Another tool of the same category rebuilds the panel: the identity changes with the
    // key, and a panel that is not there yet is stood in for by the workbench.
    void anotherToolOfTheCategoryGivesAFreshPanel()
    {
        Rig rig;
        QVERIFY(rig.load());
        AssistantViewModel *vm = rig.viewModel();
        QVERIFY(vm);
        // Only the tool is named; the shell finds the category itself, as the "data-" prefix of
        // the key below shows.
        rig.f.shell().openContextTool(QStringLiteral("analyse"));
        const QString first = vm->panelIdentity();
        QCOMPARE(vm->panelInputs().value(QStringLiteral("initialMode")).toString(), QStringLiteral("analyse"));
        // The panel that is shown may differ from the one that is routed to: when the routed type
        // is not available, panelType names the workbench. The inputs checked above still belong
        // to the routed panel.
        QCOMPARE(vm->panelType(),
                 AssistantViewModel::panelAvailable(QStringLiteral("SpreadsheetPanel"))
                     ? QStringLiteral("SpreadsheetPanel")
                     : QStringLiteral("SelectionWorkbench"));

        // Looked up without returning to the event loop first, so this also requires the loader to
        // exist as soon as the tool has been opened.
        auto *loader = rig.f.root->findChild<QObject *>(QStringLiteral("panel-loader"));
        QVERIFY(loader);
        QObject *before = qvariant_cast<QObject *>(loader->property("item"));
        rig.f.shell().openContextTool(QStringLiteral("explain"));
        QVERIFY(vm->panelIdentity() != first);
        QCOMPARE(vm->panelKey(), QStringLiteral("data-explain"));
        QCOMPARE(vm->panelInputs().value(QStringLiteral("initialMode")).toString(), QStringLiteral("formula"));
        // Without a first item there is nothing to compare with; the checks of identity, key and
        // inputs above still hold in that case.
        if (before)
            QVERIFY(qvariant_cast<QObject *>(loader->property("item")) != before);

        // The same identity keeps the panel.
        QObject *current = qvariant_cast<QObject *>(loader->property("item"));
        // A state change that leaves category and tool alone must not rebuild the panel, or the
        // user would lose what is on screen while typing a prompt.
        rig.f.transform().setAskPrompt(QStringLiteral("why?"));
        QCOMPARE(qvariant_cast<QObject *>(loader->property("item")), current);
    }

    // A menu tile opens its category, and the frame then holds the routed panel (or the
    // workbench standing in for a panel that is not there yet).
    void menuTileOpensItsPanel_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("panel");
        QTest::newRow("writing") << "writing"
                                 << "WritingPreview";
        QTest::newRow("documents") << "documents"
                                   << "DocumentWorkspace";
        QTest::newRow("presentations") << "presentations"
                                       << "PresentationStudioPanel";
        QTest::newRow("ask ai") << "askAi"
                                << "SelectionWorkbench";
    }
    void menuTileOpensItsPanel()
    {
        QFETCH(QString, category);
        QFETCH(QString, panel);
        Rig rig;
        QVERIFY(rig.load());
        rig.f.shell().expand();
        // The menu is not required to be there as soon as expand() returns, so the test waits for
        // it before it looks for a tile to click.
        QTRY_VERIFY(rig.f.find(QStringLiteral("floating-menu")));
        rig.f.click(rig.f.require(QStringLiteral("menu-tile-") + category));
        const auto &state = rig.f.shell().state();
        QVERIFY(state.mode == FloatingUiMode::selectionWorkbench);
        QVERIFY(state.selectedCategory == MenuViewModel::categoryFromName(category));
        QCOMPARE(rig.viewModel()->panel(), panel);
        // The loader is expected to load this type, while panel() keeps reporting the routed name
        // even when the workbench stands in.
        const QString type = AssistantViewModel::panelAvailable(panel) ? panel : QStringLiteral("SelectionWorkbench");
        auto *loader = rig.f.root->findChild<QObject *>(QStringLiteral("panel-loader"));
        QVERIFY(loader);
        QCOMPARE(loader->property("source").toUrl(), QUrl(QStringLiteral("qrc:/Quillory/%1.qml").arg(type)));
        QVERIFY(!rig.f.find(QStringLiteral("floating-menu")));
        // If the workbench itself is not available either, no item can be expected, and the
        // loader's source is all that is checked.
        if (AssistantViewModel::panelAvailable(type)) {
            auto *item = qvariant_cast<QQuickItem *>(loader->property("item"));
            QVERIFY(item);
            QVERIFY(item->isVisible());
            if (type != panel)
                QCOMPARE(item->property("titleOverride").toString(), rig.viewModel()->panelTitle());
        }
    }

    // The root page holds the assistant: the orb is there once the shell has laid out.
    void rootPageShowsTheAssistant()
    {
        Rig rig;
        // Loads Main directly, since Rig::load() would load the assistant on its own. That skips
        // its wait for the first layout, so the next line repeats it.
        QVERIFY(rig.f.load(QStringLiteral("Main")));
        QTRY_VERIFY(rig.f.shell().state().layout.has_value());
        QQuickItem *orb = rig.f.require(QStringLiteral("orb"));
        QVERIFY(orb);
        QCOMPARE(orb->position(), rig.f.shell().state().layout->orbOffset);
        // A sent list shows that the step after each frame also runs when the assistant sits
        // inside the root page.
        QTRY_VERIFY(!rig.host->regions.isEmpty());
    }

    // Before the first layout the orb sits at the margin and no panel is drawn, whatever the
    // mode; the clickable regions then hold the orb alone.
    void beforeTheFirstLayoutOnlyTheOrbAtTheMargin()
    {
        ScreenFixture f;
        AssistantViewModel vm;
        vm.setApp(f.app.get());
        // Nothing has run the event loop up to here, so the start-up pass cannot have produced a
        // layout yet. A wait above this line would destroy the state the test is about.
        QVERIFY(!f.shell().state().layout);
        QCOMPARE(vm.orbX(), 18.0);
        QCOMPARE(vm.orbY(), 18.0);
        QCOMPARE(vm.orbSize(), 56.0);
        // Expanding takes effect at once, but the layout comes later. In between, expanded() is
        // true while panelVisible() stays false, because there is no offset yet at which to place
        // a panel.
        f.shell().expand();
        QVERIFY(!f.shell().state().layout);
        QVERIFY(vm.expanded());
        QVERIFY(!vm.panelVisible());
        // From here on the positions come from the layout instead of the margin, and the panel has
        // the menu's size of 320 × 520.
        QTRY_VERIFY(f.shell().state().layout.has_value());
        QVERIFY(vm.panelVisible());
        QCOMPARE(vm.orbX(), f.shell().state().layout->orbOffset.x());
        QCOMPARE(vm.panelX(), f.shell().state().layout->panelOffset.x());
        QCOMPARE(QSizeF(vm.panelWidth(), vm.panelHeight()), QSizeF(320, 520));
    }

    // A ratio that moved by more than 0.01 is stored and lays the window out once more.
    void ratioChangeStartsOneLayoutPass_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("passes");
        QTest::newRow("1.0 to 1.5") << 1.5 << 1.5 << 1;
        // The change of 0.005 stays within the tolerance of 0.01, so the stored ratio remains 1.0
        // and no pass starts. The next row changes by 0.02 in the other direction, which shows
        // that the size of the change counts and not its sign.
        QTest::newRow("1.0 to 1.005") << 1.005 << 1.0 << 0;
        QTest::newRow("1.0 to 0.98") << 0.98 << 0.98 << 1;
    }
    void ratioChangeStartsOneLayoutPass()
    {
        QFETCH(double, ratio);
        QFETCH(double, stored);
        QFETCH(int, passes);
        ScreenFixture f;
        AssistantViewModel vm;
        vm.setApp(f.app.get());
        // The start-up pass is over once the shell is initialised.
        QTRY_VERIFY(f.shell().isInitialized());
        // Created only after initialisation, so the start-up pass is not counted.
        QSignalSpy layouts(&f.shell(), &FloatingShellController::layoutApplied);
        // The same frame is reported twice. The second report finds the new ratio already stored,
        // so the expected count stays at one pass, not two.
        vm.afterFrame(ratio, QRectF(18, 18, 56, 56), std::nullopt);
        vm.afterFrame(ratio, QRectF(18, 18, 56, 56), std::nullopt);
        // Needed for the row that expects no pass: the count is 0 from the start, so the
        // comparison below would succeed at once, before an unwanted pass had a chance to run.
        QVERIFY(nextTurn());
        QTRY_COMPARE(layouts.count(), passes);
        QCOMPARE(f.app->registry().read(devicePixelRatioProvider).value(), stored);
    }

    // Regions are the orb and then the panel, in physical pixels; identical frames send
    // nothing more.
    void regionsAreScaledAndSentOnlyWhenTheyChange()
    {
        Rig rig;
        AssistantViewModel vm;
        vm.setApp(rig.f.app.get());
        // Only the frames below send regions: no screen is loaded.
        QTRY_VERIFY(rig.f.shell().isInitialized());
        // Drops whatever start-up may have sent, so the sizes checked below count only the frames
        // of this test.
        rig.host->regions.clear();
        const QRectF orb(408, 512, 56, 56), panel(18, 8, 320, 520);
        vm.afterFrame(1.5, orb, panel);
        // The second, identical frame would send at once, as the first does.
        vm.afterFrame(1.5, orb, panel);
        QTRY_COMPARE(rig.host->regions.size(), 1);
        // Every value is multiplied by 1.5. For the orb, 408 becomes 612, 512 becomes 768 and 56
        // becomes 84; for the panel, 18 becomes 27, 8 becomes 12, 320 becomes 480 and 520 becomes
        // 780. The lists are compared in order, so the orb has to come first.
        const QList<ClickableRegion> expected{ClickableRegion{QRectF(612, 768, 84, 84)},
                                              ClickableRegion{QRectF(27, 12, 480, 780)}};
        QVERIFY(rig.host->regions.last() == expected);
        // Without a panel the list differs from the last one sent, so it goes out as a second
        // entry that holds the orb alone.
        vm.afterFrame(1.5, orb, std::nullopt);
        QTRY_COMPARE(rig.host->regions.size(), 2);
        QCOMPARE(rig.host->regions.last().size(), 1);
    }

    // On screen with the menu open: the orb and the 320 × 520 menu, not the reserved
    // 380 × 640 area.
    void menuOpenPublishesOrbAndMenuPanel()
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.f.shell().expand();
        // The dereference relies on load() having waited for a layout. The copy fixes the offsets
        // as they stand when the menu opens, and the published regions are compared with it.
        const OverlayLayout layout = *rig.f.shell().state().layout;
        // No factor is applied to these rectangles, so the expectation holds for a window with a
        // device pixel ratio of 1.
        const QList<ClickableRegion> expected{ClickableRegion{QRectF(layout.orbOffset, QSizeF(56, 56))},
                                              ClickableRegion{QRectF(layout.panelOffset, QSizeF(320, 520))}};
        // Lists sent before the menu appeared may hold the orb alone, so the test waits for the
        // newest list to match and does not look at the first one.
        QTRY_VERIFY(!rig.host->regions.isEmpty() && rig.host->regions.last() == expected);
        QVERIFY(rig.f.find(QStringLiteral("floating-menu")));

        rig.f.shell().collapse();
        QTRY_COMPARE(rig.host->regions.last().size(), 1);
        QVERIFY(!rig.f.find(QStringLiteral("panel-frame")));
    }

    // The controls, their style and the text scale load with the first panel: the collapsed
    // orb starts without them, and they stay once loaded.
    void panelHostLoadsWithTheFirstPanel()
    {
        Rig rig;
        QVERIFY(rig.load());
        // Checked while collapsed: a host found here would mean that the orb had already paid for
        // loading the controls.
        QVERIFY(!rig.f.root->findChild<QQuickItem *>(QStringLiteral("panel-host")));
        rig.f.shell().expand();
        QTRY_VERIFY(rig.f.root->findChild<QQuickItem *>(QStringLiteral("panel-host")));
        QQuickItem *host = rig.f.root->findChild<QQuickItem *>(QStringLiteral("panel-host"));
        QVERIFY(host->findChild<QQuickItem *>(QStringLiteral("floating-menu")));
        QCOMPARE(host->property("font").value<QFont>().pixelSize(), 14);
        QCOMPARE(host->property("locale").value<QLocale>().name(), QStringLiteral("en_US"));
        rig.f.app->setTextScale(1.5);
        // The base size of 14 pixels times 1.5 gives 21. There is no wait, so an open panel has to
        // follow the new text scale immediately.
        QCOMPARE(host->property("font").value<QFont>().pixelSize(), 21);

        rig.f.shell().collapse();
        QTRY_VERIFY(!rig.f.find(QStringLiteral("panel-frame")));
        // Compares pointers: the host must be the very same object after the collapse, not one
        // that was destroyed and created again.
        QCOMPARE(rig.f.root->findChild<QQuickItem *>(QStringLiteral("panel-host")), host);
    }

    // A press, a move of `distance` pixels and a release on the orb: below 8 pixels a tap
    // that opens the menu; from 8 pixels a drag that moves the window with the host's cursor
    // and leaves the menu closed.
    void orbTapOrDrag_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("dragged");
        // The two rows sit directly on either side of the threshold, so a shift of it by a single
        // pixel fails one of them.
        QTest::newRow("7 px tap") << 7 << false;
        QTest::newRow("8 px drag") << 8 << true;
    }
    void orbTapOrDrag()
    {
        QFETCH(int, distance);
        QFETCH(bool, dragged);
        Rig rig;
        QVERIFY(rig.load());
        QQuickItem *orb = rig.f.require(QStringLiteral("orb"));
        QVERIFY(orb);
        const QPointF start = rig.f.shell().state().orbScreen;
        // Loading may have moved the window already; the tap case later expects this list to be
        // empty.
        rig.host->moves.clear();

        // The drag starts at the host's cursor; the next move reads it again.
        const QPoint p = rig.f.centreOf(orb);
        QTest::mousePress(&rig.f.window, Qt::LeftButton, Qt::NoModifier, p);
        // Half the distance is 3 or 4 pixels, below the threshold in both rows, so only the second
        // move can turn the press into a drag.
        QTest::mouseMove(&rig.f.window, p + QPoint(distance / 2, 0));
        QTest::mouseMove(&rig.f.window, p + QPoint(distance, 0));
        // The drag must have begun before the cursor is shifted below. Otherwise its starting
        // point could already include the shift, and the orb would appear not to have moved.
        QTRY_COMPARE(rig.f.shell().state().dragging, dragged);
        rig.host->cursor += QPointF(-120, 40);
        // One pixel back gives the window a new position to report. In the drag row this is 7
        // pixels from the press, below the threshold again, and the drag has to go on regardless.
        QTest::mouseMove(&rig.f.window, p + QPoint(distance - 1, 0));
        // The host's cursor went from (200, 200) to (80, 240), so the orb has to move by (-120,
        // 40), although the pointer in the window moved by only a few pixels.
        QTRY_COMPARE(rig.f.shell().state().orbScreen, dragged ? start + QPointF(-120, 40) : start);
        QTest::mouseRelease(&rig.f.window, Qt::LeftButton, Qt::NoModifier, p + QPoint(distance - 1, 0));
        if (dragged) {
            // The drag ends with its last pass; the position it produced is then stored.
            QTRY_COMPARE(rig.preferences().state().orbX.value_or(-1), rig.f.shell().state().orbScreen.x());
        } else {
            // The tap opens the menu and lays nothing out: no pass waits for the next turn.
            QTRY_VERIFY(rig.f.shell().state().mode == FloatingUiMode::expanded);
            // Gives a wrongly scheduled pass the chance to run, so that the later check for an
            // empty list of moves means something.
            QVERIFY(nextTurn());
        }

        const auto &state = rig.f.shell().state();
        QVERIFY(!state.dragging);
        if (dragged) {
            QVERIFY(state.mode == FloatingUiMode::collapsed);
            QCOMPARE(state.orbScreen, start + QPointF(-120, 40));
            QVERIFY(!rig.host->moves.isEmpty());
            // The window must end up where the layout says it is, or the orb would be drawn at a
            // different place on the screen than the state records.
            QCOMPARE(rig.host->moves.last(), state.layout->windowOrigin);
            QCOMPARE(rig.preferences().state().orbX.value_or(-1), state.orbScreen.x());
        } else {
            QVERIFY(state.mode == FloatingUiMode::expanded);
            QCOMPARE(state.orbScreen, start);
            QVERIFY(rig.host->moves.isEmpty());
        }
    }

    // The panel's handle starts a drag from 6 pixels on; releasing never closes the panel.
    void panelHandleDragThreshold_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("dragged");
        QTest::newRow("5 px") << 5 << false;
        QTest::newRow("6 px") << 6 << true;
    }
    void panelHandleDragThreshold()
    {
        QFETCH(int, distance);
        QFETCH(bool, dragged);
        Rig rig;
        QVERIFY(rig.load());
        // Connected before expand(), so that a pass which follows the expansion is seen by the
        // wait below.
        QSignalSpy laidOut(&rig.f.shell(), &FloatingShellController::layoutApplied);
        rig.f.shell().expand();
        QTRY_VERIFY(!laidOut.isEmpty());
        QTRY_VERIFY(rig.f.find(QStringLiteral("panel-drag-handle")));
        // Item geometry may still change until the pending polish is done. A press aimed at an
        // earlier position could miss the handle.
        QVERIFY(QQuickTest::qWaitForPolish(&rig.f.window));
        QQuickItem *handle = rig.f.require(QStringLiteral("panel-drag-handle"));
        QVERIFY(handle);
        const QPointF start = rig.f.shell().state().orbScreen;

        const QPoint p = rig.f.centreOf(handle);
        QTest::mousePress(&rig.f.window, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseMove(&rig.f.window, p + QPoint(0, distance));
        // As with the orb, the state has to settle before the cursor is shifted, because the drag
        // takes its starting point from the host's cursor.
        QTRY_COMPARE(rig.f.shell().state().dragging, dragged);
        rig.host->cursor += QPointF(-30, -20);
        QTest::mouseMove(&rig.f.window, p + QPoint(0, distance + 1));
        QTRY_COMPARE(rig.f.shell().state().orbScreen, dragged ? start + QPointF(-30, -20) : start);
        QTest::mouseRelease(&rig.f.window, Qt::LeftButton, Qt::NoModifier, p + QPoint(0, distance + 1));
        // The drag ends with its last pass; the position it produced is then stored. A
        // release without a drag is handled before mouseRelease returns.
        if (dragged)
            QTRY_COMPARE(rig.preferences().state().orbX.value_or(-1), rig.f.shell().state().orbScreen.x());

        const auto &state = rig.f.shell().state();
        QVERIFY(!state.dragging);
        QVERIFY(state.mode == FloatingUiMode::expanded);
        QCOMPARE(state.orbScreen, dragged ? start + QPointF(-30, -20) : start);
    }

    // While a capture runs the orb spins its busy arc; afterwards the arc goes and the spin
    // rests.
    void orbSpinsWhileTheSelectionIsBusy()
    {
        Rig rig;
        QVERIFY(rig.load());
        QQuickItem *orb = rig.f.require(QStringLiteral("orb"));
        QVERIFY(orb);
        auto *controller = qvariant_cast<OrbController *>(orb->property("controller"));
        QVERIFY(controller);
        // At rest the orb breathes and does not spin, which is the state the rest of the test
        // departs from.
        QVERIFY(controller->breathing());
        QVERIFY(!controller->spinning());
        // A hidden window shows nothing that could move.
        rig.f.window.hide();
        QTRY_VERIFY(!controller->breathing());
        rig.f.window.show();
        QTRY_VERIFY(controller->breathing());

        rig.f.selection->selectText(QStringLiteral("Quarterly numbers"));
        // The delay holds the capture open for 300 milliseconds, long enough to observe the
        // capturing phase. The text is set first, so the capture has something to find and ends as
        // captured.
        rig.f.selection->captureDelayMs = 300;
        spawnDetached(rig.f.app.get(), rig.f.transform().captureFromForeground(), QStringLiteral("capture"));
        // Checked right after the spawn without running the event loop: the capture has to enter
        // its phase before it first suspends, and the orb has to follow in the same step.
        QVERIFY(rig.f.transform().state().session.phase == SelectionPhase::capturing);
        QVERIFY(controller->spinning());
        QVERIFY(controller->arcVisible());
        QCOMPARE(controller->accentRole(), QStringLiteral("tertiary"));

        QTRY_VERIFY(rig.f.transform().state().session.phase == SelectionPhase::captured);
        QVERIFY(!controller->spinning());
        QVERIFY(!controller->arcVisible());
        // The angle returns to zero and does not stop where it was, so the next capture starts
        // from the resting position.
        QCOMPARE(controller->spin(), 0.0);
    }

    // Accessibility tools find the orb and the menu's controls as named buttons and can
    // press them.
    void orbAndMenuAreButtonsForAccessibility()
    {
        Rig rig;
        QVERIFY(rig.load());
        // Qt owns the interfaces it returns here, so the test must not delete them. The result is
        // null for an item that is not exposed to accessibility, which the next check catches.
        QAccessibleInterface *orb = QAccessible::queryAccessibleInterface(rig.f.require(QStringLiteral("orb")));
        QVERIFY(orb);
        QVERIFY(orb->role() == QAccessible::Button);
        QCOMPARE(orb->text(QAccessible::Name), QStringLiteral("Quillory orb"));
        QVERIFY(orb->actionInterface());
        // Triggers the button with no mouse event at all, so the press action needs its own path
        // to the same result as a tap.
        orb->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(rig.f.shell().state().mode == FloatingUiMode::expanded);
        QTRY_VERIFY(rig.f.find(QStringLiteral("menu-recommend-polish")));

        QAccessibleInterface *chip =
            QAccessible::queryAccessibleInterface(rig.f.require(QStringLiteral("menu-recommend-polish")));
        QVERIFY(chip);
        QVERIFY(chip->role() == QAccessible::Button);
        QCOMPARE(chip->text(QAccessible::Name), QStringLiteral("Polish"));
        // The chip has to do both halves of its work: switch the shell to the workbench and select
        // the tool whose name it shows.
        chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(rig.f.shell().state().mode == FloatingUiMode::selectionWorkbench);
        QCOMPARE(rig.f.transform().state().writingToolId, QStringLiteral("polish"));
    }

    // A new UI scale redraws the orb (and the panel) at the scaled size at once.
    void uiScaleResizesTheOrb()
    {
        Rig rig;
        QVERIFY(rig.load());
        QQuickItem *orb = rig.f.require(QStringLiteral("orb"));
        QVERIFY(orb);
        QCOMPARE(orb->width(), 56.0);
        // Two thirds of the way from 0.9 to 1.3, about 1.1667, which makes the orb about 65.33
        // pixels wide. Since the result is not a whole number, rounding to full pixels would fail
        // the comparison.
        const double scale = 0.9 + 2 * (1.3 - 0.9) / 3;
        rig.preferences().setUiScale(scale);
        QCOMPARE(orb->width(), 56 * scale);
        QCOMPARE(orb->height(), 56 * scale);
        // The diameter is a property of its own beside width and height, so it is checked
        // separately: an item could grow while its circle kept the old size.
        QCOMPARE(orb->property("diameter").toDouble(), 56 * scale);
    }

    // The capture scope is active exactly while the shell waits for a shortcut, and a key
    // pressed then becomes the new hotkey.
    void hotkeyCaptureAssignsTheBinding()
    {
        Rig rig;
        QVERIFY(rig.load());
        // Found by its type alone, without an object name, so the search returns the first scope
        // below the root.
        auto *scope = rig.f.root->findChild<HotkeyCaptureScope *>();
        QVERIFY(scope);
        QVERIFY(!scope->active());
        rig.f.shell().openSettings();
        // Waiting for a shortcut is a coroutine, so it is started detached and the test carries on
        // to supply the key itself.
        spawnDetached(rig.f.app.get(), rig.f.shell().setHotkeyCapture(), QStringLiteral("capture"));
        QTRY_VERIFY(scope->active());
        // The event goes straight to the scope, so the test does not depend on the window having
        // keyboard focus. A true result means that the scope took the key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("K"));
        QVERIFY(scope->handleKeyEvent(&press));
        // The assignment ends the capture, so the cleared flag is the signal that the new binding
        // can be read.
        QTRY_VERIFY(!rig.f.shell().state().hotkeyCapture);
        QCOMPARE(rig.preferences().state().hotkey.display(), QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(!scope->active());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the definition it refers to.
QTEST_MAIN(AssistantTests)
#include "assistant_tests.moc"
