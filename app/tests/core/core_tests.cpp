/*
 * Checks the parts beneath the interface: a registry that builds services on demand, values that
 * report changes, broadcast streams, state records changed through copyWith, and the configuration
 * read from the environment. The registry tests follow creation and disposal through a log that
 * their providers write to. The copyWith tests fill a record, change a little of it and check that
 * the rest stayed. Each test makes its own objects; the process environment is the one thing that
 * outlives a test.
 */
#include "core/config/app_config.h"
#include "core/event_stream.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "shell/floating_shell_state.h"
#include "shell/transform_state.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillory;

namespace {

// The service that the registry tests hand out. The name tells which factory made it, which is how
// an override is recognised.
struct Recorder {
    std::vector<std::string> *log;
    std::string name;
};

// Makes a provider that logs its own creation and disposal, so that a test can compare the exact
// order. The lambdas keep a reference to the log and bare pointers to the providers in reads, so
// all of these must outlive the registry.
Provider<Recorder> recorderProvider(const std::string &name, std::vector<std::string> &log,
                                    std::vector<const Provider<Recorder> *> reads = {})
{
    return Provider<Recorder>{
        name,
        [name, &log, reads](ServiceRegistry &r) {
            // Dependencies are read before the log line is written, so they appear first: with b
            // reading a, the log says "create a" and then "create b".
            for (const auto *p : reads)
                r.read(*p);
            log.push_back("create " + name);
            return std::make_shared<Recorder>(Recorder{&log, name});
        },
        [name, &log](Recorder &) { log.push_back("dispose " + name); },
    };
}

} // namespace

class CoreTests : public QObject {
    Q_OBJECT

private slots:
    void registryCreatesLazilyOnceAndDisposesInReverse()
    {
        std::vector<std::string> log;
        auto a = recorderProvider("a", log);
        auto b = recorderProvider("b", log, {&a});
        auto c = recorderProvider("c", log);
        {
            ServiceRegistry registry;
            QVERIFY(log.empty());
            QVERIFY(!registry.exists(a));
            Recorder &first = registry.read(b);
            // The second read must give the same object, not an equal one; the log below
            // accordingly holds a single "create b".
            QCOMPARE(&first, &registry.read(b));
            registry.read(c);
            QVERIFY(registry.exists(a));
            QCOMPARE(log, (std::vector<std::string>{"create a", "create b", "create c"}));
        }
        // The registry has just gone out of scope. Since b read a, a was finished first, and
        // reverse order disposes b while a still exists.
        QCOMPARE(log,
                 (std::vector<std::string>{"create a", "create b", "create c", "dispose c", "dispose b", "dispose a"}));
    }

    void registryOverridesAndRebuildsWatchersOfAnInvalidatedEntry()
    {
        std::vector<std::string> log;
        auto config = recorderProvider("config", log);
        auto client = recorderProvider("client", log, {&config});
        auto other = recorderProvider("other", log);
        ServiceRegistry registry;
        // The override is in place before the first read, so client is built on the replacement.
        // It does not bring config's dispose function with it: invalidating config later logs no
        // "dispose config".
        registry.overrideWith<Recorder>(config, [&log](ServiceRegistry &) {
            log.push_back("create test config");
            return std::make_shared<Recorder>(Recorder{&log, "test config"});
        });
        // Creating client reads config through the registry, and that read is what makes client a
        // watcher of config.
        registry.read(client);
        registry.read(other);
        QCOMPARE(registry.read(config).name, std::string("test config"));

        QSignalSpy invalidated(&registry, &ServiceRegistry::invalidated);
        log.clear();
        registry.invalidate(config);
        // The watcher goes first; the untouched entry stays.
        QCOMPARE(log, (std::vector<std::string>{"dispose client"}));
        // Two entries were dropped, config and client, and each accounts for one signal.
        QCOMPARE(invalidated.count(), 2);
        QVERIFY(!registry.exists(client));
        QVERIFY(registry.exists(other));
        // Invalidation rebuilds nothing by itself. This read creates client again, which first
        // needs config, and config comes from the override once more.
        registry.read(client);
        QCOMPARE(log, (std::vector<std::string>{"dispose client", "create test config", "create client"}));
    }

    void registryRefusesCyclesAndEmptyFactories()
    {
        // The provider starts without a factory because the factory has to capture the provider
        // itself.
        Provider<int> selfish{"selfish", nullptr};
        selfish.create = [&selfish](ServiceRegistry &r) {
            r.read(selfish);
            return std::make_shared<int>(1);
        };
        // A factory that returns a null pointer is refused too, since read hands out a reference
        // and would have nothing to refer to.
        Provider<int> empty{"empty", [](ServiceRegistry &) { return std::shared_ptr<int>(); }};
        ServiceRegistry registry;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.read(selfish));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.read(empty));
        // A failed creation leaves no half-made entry behind.
        QVERIFY(!registry.exists(selfish));
    }

    void mutableValueNotifiesOnlyOnChange()
    {
        MutableValue<bool> flag(false);
        QSignalSpy spy(&flag, &StateNotifier::changed);
        flag.set(false);
        QCOMPARE(spy.count(), 0);
        flag.set(true);
        QCOMPARE(spy.count(), 1);
        QVERIFY(flag.value());
    }

    void broadcastStreams()
    {
        StreamController<QString> controller;
        QStringList first, second;
        bool firstDone = false;
        Subscription a = controller.stream().listen([&](const QString &s) { first << s; }, [&] { firstDone = true; });
        // Declared before listening so that the callback can capture it. It cancels itself during
        // "show", so "hide" reaches only the first listener.
        Subscription b;
        b = controller.stream().listen([&](const QString &s) {
            second << s;
            b.cancel(); // cancelling from inside a delivery is safe
        });
        controller.add("show");
        controller.add("hide");
        QCOMPARE(first, (QStringList{"show", "hide"}));
        QCOMPARE(second, QStringList{"show"});

        // A late listener sees only later events.
        QStringList late;
        Subscription c = controller.stream().listen([&](const QString &s) { late << s; });
        controller.add("exit");
        QCOMPARE(late, QStringList{"exit"});

        controller.close();
        QVERIFY(firstDone);
        // Adding after close is ignored: the first listener stays at three events, "show", "hide"
        // and "exit".
        controller.add("ignored");
        QCOMPARE(first.size(), 3);
        bool doneAtOnce = false;
        Subscription d = controller.stream().listen([](const QString &) {}, [&] { doneAtOnce = true; });
        // Listening to a closed stream calls the done callback before listen returns, and the
        // subscription that comes back is already inactive.
        QVERIFY(doneAtOnce);
        QVERIFY(!d.active());
    }

    void shellStateCopyWith()
    {
        const FloatingShellState initial;
        QCOMPARE(initial.orbScreen, QPointF(80, 160));
        QVERIFY(initial.mode == FloatingUiMode::collapsed);
        QVERIFY(initial.visible);
        QVERIFY(!initial.layout);

        OverlayLayout layout{{10, 20}, {300, 400}, {5, 6}, {70, 0}};
        const FloatingShellState rich = initial.copyWith({.selectedCategory = AssistantCategory::email,
                                                          .resultTitle = QString("Email"),
                                                          .hotkeyError = QString("taken"),
                                                          .layout = layout});
        // The orb's place is the sum of the first and third pairs of the layout: 10 + 5 = 15 and
        // 20 + 6 = 26.
        QCOMPARE(rich.layout->orbScreen(), QPointF(15, 26));

        // Passing only the mode keeps everything else, layout included.
        const FloatingShellState moved = rich.copyWith({.mode = FloatingUiMode::expanded});
        QVERIFY(moved.mode == FloatingUiMode::expanded);
        // Going back to the collapsed mode must give a record equal to the one before, which shows
        // that the change of mode disturbed no compared field.
        QVERIFY(moved.copyWith({.mode = FloatingUiMode::collapsed}) == rich);
        QVERIFY(*moved.layout == layout);

        // Clear flags win over given values; the layout survives every clear.
        const FloatingShellState cleared = rich.copyWith({.selectedCategory = AssistantCategory::data,
                                                          .resultTitle = QString("Data"),
                                                          .hotkeyError = QString("again"),
                                                          .clearCategory = true,
                                                          .clearResult = true,
                                                          .clearHotkeyError = true});
        QVERIFY(!cleared.selectedCategory);
        QVERIFY(!cleared.resultTitle);
        QVERIFY(!cleared.hotkeyError);
        QVERIFY(*cleared.layout == layout);

        // Text fields empty by passing the empty text.
        const FloatingShellState withTool = initial.copyWith({.contextToolId = QString("analyse")});
        // A given empty text is not the same as a field left out: leaving it out would keep
        // "analyse".
        QCOMPARE(withTool.copyWith({.contextToolId = QString()}).contextToolId, QString());
    }

    void transformStateCopyWith()
    {
        const TransformState initial;
        QCOMPARE(initial.writingToolId, QString("proofread"));
        QVERIFY(initial.session.phase == SelectionPhase::idle);

        const SelectionSession session = SelectionSession{}.copyWith({.phase = SelectionPhase::captured});
        const TransformState rich = initial.copyWith({.session = session, .askPrompt = QString("why?")});
        // Passing only the tool keeps everything else.
        const TransformState tooled = rich.copyWith({.writingToolId = QString("polish")});
        QVERIFY(tooled.session == session);
        QCOMPARE(tooled.askPrompt, QString("why?"));

        // The clear flag wins over a given session and touches nothing else.
        const TransformState cleared = tooled.copyWith({.session = session, .clearSession = true});
        // Clearing puts back a default session rather than an absent one, so the phase is idle
        // again.
        QVERIFY(cleared.session == SelectionSession{});
        QCOMPARE(cleared.writingToolId, QString("polish"));
        QCOMPARE(cleared.copyWith({.askPrompt = QString()}).askPrompt, QString());
    }

    void selectionSessionCopyWith()
    {
        SelectionContext context;
        context.text = "Hello";
        const SelectionSession full = SelectionSession{}.copyWith({.phase = SelectionPhase::failed,
                                                                   .context = context,
                                                                   .previewText = QString("Hi"),
                                                                   .transformNote = QString("note"),
                                                                   .errorCode = QString("failed"),
                                                                   .errorMessage = QString("It failed."),
                                                                   .replaceMethod = QString("clipboard_paste")});
        // The error code is dropped unless given again; the message is kept.
        const SelectionSession next = full.copyWith({.phase = SelectionPhase::preview});
        QVERIFY(!next.errorCode);
        QCOMPARE(next.errorMessage, std::optional<QString>("It failed."));
        QCOMPARE(next.previewText, std::optional<QString>("Hi"));

        const SelectionSession cleared = full.copyWith({.previewText = QString("x"),
                                                        .clearContext = true,
                                                        .clearPreview = true,
                                                        .clearNote = true,
                                                        .clearError = true});
        QVERIFY(!cleared.context && !cleared.previewText && !cleared.transformNote);
        // One flag clears both error fields. The code would be dropped by any copy that does not
        // give it again, so it is the missing message that proves the flag works.
        QVERIFY(!cleared.errorCode && !cleared.errorMessage);
        // None of the clear flags above touches the replace method.
        QCOMPARE(cleared.replaceMethod, std::optional<QString>("clipboard_paste"));
        QCOMPARE(toString(SelectionPhase::awaitingPasteApproval), QString("SelectionPhase.awaitingPasteApproval"));
    }

    void appConfigFollowsTheEnvironment()
    {
        // Removed first, so that a value set in the shell that runs the tests cannot change the
        // result.
        qunsetenv("QUILLORY_BACKEND_URL");
        QCOMPARE(AppConfig::fromEnvironment().baseUrl, QString("http://127.0.0.1:8765"));
        QCOMPARE(AppConfig::fromEnvironment().clientId, QString("quillory-desktop"));
        qputenv("QUILLORY_BACKEND_URL", "https://quillory.example.com/base");
        // The new value shows at once, so fromEnvironment must read the variable on each call and
        // not keep an earlier answer.
        QCOMPARE(AppConfig::fromEnvironment().baseUrl, QString("https://quillory.example.com/base"));
        // A value of nothing but spaces counts as unset and gives the default address.
        qputenv("QUILLORY_BACKEND_URL", "  ");
        QCOMPARE(AppConfig::fromEnvironment().baseUrl, QString("http://127.0.0.1:8765"));
        qunsetenv("QUILLORY_BACKEND_URL");
    }
};

QTEST_GUILESS_MAIN(CoreTests)
#include "core_tests.moc"
