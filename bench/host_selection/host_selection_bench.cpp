// Capture latency of each reader (median and 95th percentile over repeated captures) and how
// long the user's clipboard is held replaced during a simulated copy and a controlled paste.
// Each case is also given as a ratio to one X server round trip measured in the same run.
// Then capture and write-back per application class (GTK 3, GTK 4, Qt Quick, Chromium with
// and without its accessibility bridge, LibreOffice Writer, Emacs), each beside a bare
// accessibility round trip and a bare clipboard round trip measured in the same run.

#include "selection_host_service.h"
#include "x11_selection.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#undef signals
#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace quillory;
using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of a single call of f in milliseconds, taken on the steady clock so that a change of
// system time cannot distort it. Whatever f returns is dropped, so callers that need a result
// store it from inside their lambda.
double millisOf(const std::function<void()> &f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone, and picks one measured
// value rather than interpolating. With 50 values, p = 0.95 gives 0.95 * 49 + 0.5 = 47.05, so
// index 47; p = 0.5 gives index 25, the upper of the two middle values. The list must not be
// empty, because size() - 1 would wrap; the loops below give it at least 3 values.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Polls done() while keeping this thread's Qt events flowing, which a plain sleep would hold up.
// done() may have side effects: it runs once per round, and once more after the deadline, so a
// condition that turns true during the last sleep still counts.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        // Leaves the processor to the programs being waited for instead of spinning.
        QThread::msleep(10);
    }
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when it is constructed;
    // everything below works through X11.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // Captures per case: 50 without an argument and never below 5. Text that is not a number reads
    // as 0 and so becomes 5.
    const int captures = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;

    QWindow window;
    // The measured programs must stay the active window, since their titles and selections are
    // looked up there, so this window refuses the focus.
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window.create();
    // Declared before the service that uses its host side, so it is destroyed after it.
    channels::InProcessMessenger messenger(channels::postOnEventLoop(&app));
    host::SelectionHostService service(&window, messenger.hostSide());
    service.start();
    host::x11::X11Selection *x = service.x11();
    if (!x) {
        std::fprintf(stderr, "no X display: run inside scripts/desktop-session.sh\n");
        return 1;
    }

    std::vector<std::unique_ptr<QProcess>> apps;
    // Starts a program and reports whether a window whose title contains `title` became active
    // within 15 seconds. The process goes into `apps` whatever the outcome, so stopApps() has to
    // follow in either case.
    auto startApp = [&](const QString &program, const QStringList &arguments, const QString &title) {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        process->waitForStarted(5000);
        apps.push_back(std::move(process));
        return waitUntil(
            [&] {
                const auto w = x->activeWindow();
                return w && QString::fromStdString(x->titleOf(w)).contains(title);
            },
            15000);
    };
    // Waits for each process to end before the next case starts, so that an old window is not
    // still active when the next title is looked for.
    auto stopApps = [&] {
        for (auto &p : apps) {
            p->kill();
            p->waitForFinished(3000);
        }
        apps.clear();
    };
    // A window can be up before its text can be read, so this captures repeatedly until the wanted
    // reader is the one that answers.
    auto readyFor = [&](const std::string &method) {
        return waitUntil([&] { return args::stringAt(service.capture(), "captureMethod") == method; }, 15000);
    };

    // Baseline: one round trip to the X server.
    auto baseline = [&] {
        std::vector<double> runs;
        for (int i = 0; i < captures; ++i)
            runs.push_back(millisOf([&] { x->activeWindow(); }));
        return percentile(runs, 0.5);
    };
    auto report = [&](const char *name, const std::vector<double> &runs, double base) {
        const double median = percentile(runs, 0.5);
        std::printf("%-36s median %8.2f ms   p95 %8.2f ms   ratio to a round trip %8.1f (%zu runs)\n", name, median,
                    percentile(runs, 0.95), median / base, runs.size());
    };
    // Times the whole of capture() from call to return. The reader is checked once, before the
    // loop, and the round trip is measured right before the captures so that both sides of the
    // ratio see a similar load.
    auto captureCase = [&](const char *name, const std::string &method) {
        if (!readyFor(method)) {
            std::printf("%-36s not measured: the reader gave no text\n", name);
            return;
        }
        const double base = baseline();
        std::vector<double> runs;
        for (int i = 0; i < captures; ++i)
            runs.push_back(millisOf([&] { service.capture(); }));
        report(name, runs, base);
    };

    const QString apps_dir = QStringLiteral(QUILLORY_SELECTION_APPS);

    if (startApp(QStringLiteral(QUILLORY_QT_TEXT_APP), {"bench-qt"}, "bench-qt"))
        captureCase("capture atspi_text (Qt editor)", "atspi_text");
    stopApps();

    // The sleep keeps the terminal open after the text is printed, until stopApps() kills it.
    if (startApp("xterm", {"-T", "bench-xterm", "-e", "sh", "-c", "printf 'hello terminal'; sleep 600"},
                 "bench-xterm")) {
        const auto w = x->activeWindow();
        // A double click near the top left corner selects the word under it, and xterm offers a
        // mouse selection as the X primary selection.
        QProcess::execute("xdotool",
                          {"mousemove", "--window", QString::number(w), "20", "8", "click", "--repeat", "2", "1"});
        captureCase("capture primary_selection (xterm)", "primary_selection");
    }
    stopApps();

    // The simulated copy and the controlled paste replace the user's clipboard for at most
    // the duration of the call: the snapshot is taken before and put back inside it.
    QProcess xclip;
    // With -quiet xclip stays in the foreground, so this QProcess remains the one serving the
    // clipboard and can be killed at the end.
    xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
    xclip.write("user's words");
    // xclip reads its input to the end before it takes the clipboard, hence the wait for an owner
    // after this.
    xclip.closeWriteChannel();
    waitUntil([&] { return x->selectionOwner("CLIPBOARD") != 0; }, 5000);
    if (startApp("/usr/bin/python3", {apps_dir + "/gtk_fields.py", "copyonly", "bench-copy"}, "bench-copy")) {
        captureCase("capture clipboard (canvas) = held", "clipboard");
        const Value context = service.capture();
        // One capture's map with the replacement text and the permission to paste added. It is
        // built once and reused, so the loop below times replace() alone.
        const Value payload = [&] {
            Map map = context.get<Map>();
            map[Value("replacement")] = Value("pasted words");
            map[Value("allowPaste")] = Value(true);
            return Value(map);
        }();
        const double base = baseline();
        std::vector<double> runs;
        int failures = 0;
        for (int i = 0; i < captures; ++i)
            runs.push_back(millisOf([&] {
                // A failed paste is counted, but its time still goes into the runs.
                if (!args::boolAt(service.replace(payload), "ok"))
                    ++failures;
            }));
        report("controlled paste = held", runs, base);
        if (failures)
            std::printf("  %d of %d pastes failed\n", failures, captures);
        // Read after all the pastes: the words given to xclip above show that the clipboard was
        // put back.
        const auto restored = x->readText("CLIPBOARD");
        std::printf("clipboard afterwards: \"%s\"\n", restored.value_or("<none>").c_str());
    }
    stopApps();

    // Per application class. The bare round trips: one accessibility call that reaches an
    // application (its state set, not cached) and one read of the clipboard from another
    // program.
    auto atspiRoundTrip = [&] {
        AtspiAccessible *desktop = atspi_get_desktop(0);
        std::vector<double> runs;
        for (int i = 0; i < captures; ++i) {
            runs.push_back(millisOf([&] {
                GError *error = nullptr;
                // Returns a new reference, released below. Inside this lambda the name hides the
                // QApplication of main.
                AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, 0, &error);
                if (error)
                    g_error_free(error);
                if (app) {
                    // Otherwise libatspi could answer from its own cache and the run would time no
                    // call to the application.
                    atspi_accessible_clear_cache(app);
                    if (AtspiStateSet *states = atspi_accessible_get_state_set(app))
                        g_object_unref(states);
                    g_object_unref(app);
                }
            }));
        }
        g_object_unref(desktop);
        return percentile(runs, 0.5);
    };
    auto clipboardRoundTrip = [&] {
        std::vector<double> runs;
        for (int i = 0; i < captures; ++i)
            runs.push_back(millisOf([&] { x->readText("CLIPBOARD"); }));
        return percentile(runs, 0.5);
    };
    QTemporaryDir dir;
    // One row of the table below. `environment` holds NAME=value entries added to the inherited
    // environment, and `title` is the part of the window title that shows the program is up.
    struct Class {
        const char *name;
        QString program;
        QStringList arguments;
        QStringList environment;
        QString title;
        QString select; // xdotool keys that select the last word
    };
    const QString file = dir.filePath("bench.txt");
    // Gives each class the same text, so that selecting the last word yields "gamma".
    auto resetFile = [&] {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("alpha beta gamma\n");
    };
    QStringList chromium{"--no-first-run", "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-gpu", "--password-store=basic"};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        chromium << "--no-sandbox";
    const QString page = QUrl::fromLocalFile(QStringLiteral(QUILLORY_CLIENT_APPS) + "/page.html").toString() + "#area";
    // The two Chromium rows use separate profile directories, so neither start is handed to an
    // instance of the other. Emacs needs the extra Left because ctrl+End puts the cursor after the
    // final newline.
    const std::vector<Class> classes{
        {"GTK 3 (gedit)", "gedit", {"--new-window", "-s", file}, {}, "bench.txt", "ctrl+End ctrl+shift+Left"},
        {"GTK 4 (gnome-text-editor)", "gnome-text-editor", {"--standalone", file},
         {"GDK_BACKEND=x11", "GSK_RENDERER=cairo"}, "bench", "ctrl+End ctrl+shift+Left"},
        {"Qt Quick (text area)", QStringLiteral(QUILLORY_QT_QUICK_APP), {"bench-quick"}, {}, "bench-quick",
         "ctrl+End ctrl+shift+Left"},
        {"Chromium", "chromium", chromium + QStringList{"--user-data-dir=" + dir.filePath("c1"), page}, {},
         "qc-area", "ctrl+End ctrl+shift+Left"},
        {"Chromium, accessibility on", "chromium",
         chromium + QStringList{"--force-renderer-accessibility", "--user-data-dir=" + dir.filePath("c2"), page},
         {"ACCESSIBILITY_ENABLED=1"}, "qc-area", "ctrl+End ctrl+shift+Left"},
        {"LibreOffice Writer", "soffice",
         {"--writer", "--norestore", "--nologo", "--nodefault",
          "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("lo")).toString(), file},
         {"SAL_USE_VCLPLUGIN=gtk3"}, "bench.txt - LibreOffice Writer", "ctrl+End ctrl+shift+Left"},
        {"Emacs", "emacs", {"-Q", file}, {}, "bench.txt", "ctrl+End Left ctrl+shift+Left"},
    };
    // A tenth of the captures but at least 3: 50 captures give 5 writes, 20 give 3.
    const int writes = std::max(3, captures / 10);
    std::printf("\nper application class: capture and write-back (%d writes each)\n", writes);
    for (const Class &c : classes) {
        resetFile();
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only, so a value may itself contain one.
        for (const QString &assignment : c.environment)
            env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        process->setProcessEnvironment(env);
        process->start(c.program, c.arguments);
        // The && skips the 60 second wait for a title when the program could not be started at
        // all.
        const bool up = process->waitForStarted(5000) && waitUntil(
                                                              [&] {
                                                                  const auto w = x->activeWindow();
                                                                  return w
                                                                      && QString::fromStdString(x->titleOf(w))
                                                                             .contains(c.title);
                                                              },
                                                              60000);
        apps.push_back(std::move(process));
        if (!up) {
            std::printf("%-28s not measured: the program did not start (active: \"%s\")\n", c.name,
                        x->titleOf(x->activeWindow()).c_str());
            stopApps();
            continue;
        }
        QThread::msleep(1500);
        // Also called before each write, since a write-back changes the text that was selected.
        // The pause lets the program act on the keys before the capture.
        auto select = [&] {
            QProcess::execute("xdotool", QStringList{"key", "--clearmodifiers", "--delay", "50"} + c.select.split(' '));
            QThread::msleep(200);
        };
        select();
        Value context;
        // The lambda stores each capture in `context`, so the last one remains for the method and
        // strategy read below.
        waitUntil(
            [&] {
                context = service.capture();
                return args::stringAt(context, "text") == "gamma" || args::stringAt(context, "text") == "delta";
            },
            15000);
        const std::string method = args::stringAt(context, "captureMethod");
        const std::string strategy = args::stringAt(context, "replaceStrategy");
        // Both bare round trips are measured while this class's program is running, so they share
        // its conditions.
        const double atspiBase = atspiRoundTrip();
        const double clipboardBase = clipboardRoundTrip();
        std::vector<double> captureRuns, writeRuns;
        for (int i = 0; i < captures; ++i)
            captureRuns.push_back(millisOf([&] { service.capture(); }));
        int verified = 0, failed = 0;
        for (int i = 0; i < writes; ++i) {
            select();
            const Value now = service.capture();
            Map map = now.get<Map>();
            // Swaps the two words, so every write changes the text: "gamma" becomes "delta", and
            // the next round turns it back.
            map[Value("replacement")] = Value(args::stringAt(now, "text") == "gamma" ? "delta" : "gamma");
            map[Value("allowPaste")] = Value(true);
            Value reply;
            // Only replace() is timed; selecting and capturing happen before the clock starts.
            writeRuns.push_back(millisOf([&] { reply = service.replace(Value(map)); }));
            // A reply that is ok but not verified goes into neither count, so verified and failed
            // need not add up to `writes`.
            if (!args::boolAt(reply, "ok"))
                ++failed;
            else if (args::boolAt(reply, "verified"))
                ++verified;
        }
        const double captureMedian = percentile(captureRuns, 0.5), writeMedian = percentile(writeRuns, 0.5);
        std::printf("%-28s capture %-17s %7.1f ms (%5.1f x AT-SPI, %5.1f x clipboard)   write %-15s %7.1f ms "
                    "(%5.1f x AT-SPI, %5.1f x clipboard)  verified %d/%d, failed %d\n",
                    c.name, method.c_str(), captureMedian, captureMedian / atspiBase, captureMedian / clipboardBase,
                    strategy.c_str(), writeMedian, writeMedian / atspiBase, writeMedian / clipboardBase, verified,
                    writes, failed);
        std::printf("%-28s (bare AT-SPI round trip %.2f ms, bare clipboard round trip %.2f ms)\n", "", atspiBase,
                    clipboardBase);
        stopApps();
    }
    // xclip has served the clipboard since before the first paste, so it is stopped only after the
    // last class.
    xclip.kill();
    xclip.waitForFinished(2000);
    return 0;
}
