// The selection service on a real X server (Xvfb + openbox, session D-Bus, AT-SPI bus),
// driven through encoded channel calls against real applications started here: mousepad
// (GTK 3), a Qt Widgets editor, small GTK windows (password, read-only, disabled, a canvas
// without accessible text) and xterm.

#include "selection_host_service.h"
#include "x11_selection.h"

#include "selection_test_support.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"
#include "quillory/channels/qt_event_loop.h"

#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <optional>

#include <sys/socket.h>

using namespace quillory;
using namespace quillory::testing;
using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

const QString kApps = QStringLiteral(QUILLORY_SELECTION_APPS);
const QString kQtApp = QStringLiteral(QUILLORY_QT_TEXT_APP);

// Every message this process logs outside Qt's own categories, kept until a test ends so that
// it can be checked for the user's texts.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!context.category || !QByteArrayView(context.category).startsWith("qt.")) {
        QMutexLocker lock(&g_logMutex);
        g_log.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class SelectionTests : public QObject {
    Q_OBJECT

    // The host's side as the program builds it: its window, the messenger and the service.
    QWindow m_window;
    std::unique_ptr<channels::InProcessMessenger> m_messenger;
    std::unique_ptr<host::SelectionHostService> m_service;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_apps;
    // Selected texts, replacements and clipboard contents that passed through the service.
    QSet<QString> m_userTexts;

    host::x11::X11Selection *x() { return m_selection->x11(); }
    host::SelectionHostService *m_selection = nullptr;

    Value call(const std::string &method, const Value &argument = {})
    {
        const Value reply = callSelection(*m_messenger, method, argument);
        noteUserText(text(argument));
        noteUserText(text(argument, "replacement"));
        noteUserText(text(reply));
        return reply;
    }
    void noteUserText(const QString &userText)
    {
        // A letter or two would match any message.
        if (userText.size() >= 3)
            m_userTexts.insert(userText);
    }
    static QString code(const Value &reply) { return QString::fromStdString(args::stringAt(reply, "code")); }
    static QString text(const Value &reply, const char *key = "text")
    {
        return QString::fromStdString(args::stringAt(reply, key));
    }

    // Starts a program and waits until its window (by title) is the active one.
    QProcess *start(const QString &program, const QStringList &arguments, const QString &title)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        if (!process->waitForStarted(5000))
            return nullptr;
        const bool active = QTest::qWaitFor(
            [&] {
                const auto w = x()->activeWindow();
                return w && QString::fromStdString(x()->titleOf(w)).contains(title);
            },
            15000);
        if (!active)
            return nullptr;
        m_apps.push_back(std::move(process));
        return m_apps.back().get();
    }
    void stopApps()
    {
        for (auto &p : m_apps) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
        m_apps.clear();
    }
    // Captures until the reply's code is `wanted` (applications appear on the accessibility
    // bus a little after their window).
    Value captureUntil(const QString &wanted)
    {
        Value reply;
        (void)QTest::qWaitFor(
            [&] {
                reply = call("captureSelection");
                return code(reply) == wanted;
            },
            10000);
        return reply;
    }
    QProcess *startGtk(const QString &mode)
    {
        const QString title = "quillory-" + mode;
        return start("/usr/bin/python3", {kApps + "/gtk_fields.py", mode, title}, title);
    }
    // The user's clipboard through xclip: a program of its own that serves one target.
    QProcess *setUserClipboard(const QString &target, const QByteArray &data)
    {
        auto process = std::make_unique<QProcess>();
        process->start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
        if (!process->waitForStarted(5000))
            return nullptr;
        process->write(data);
        process->closeWriteChannel();
        if (target == "UTF8_STRING")
            noteUserText(QString::fromUtf8(data));
        const auto pid = std::uint32_t(process->processId());
        if (!QTest::qWaitFor([&] { return x()->ownerPid("CLIPBOARD") == pid; }, 5000))
            return nullptr;
        m_apps.push_back(std::move(process));
        return m_apps.back().get();
    }
    static QByteArray clipboard(const QString &target) { return readClipboard(target); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("QUILLORY_CLIPBOARD_KEEPER", QUILLORY_CLIPBOARD_KEEPER_PROGRAM);
        m_window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_window.setGeometry(1500, 50, 200, 200);
        m_window.create();
        m_messenger = std::make_unique<channels::InProcessMessenger>(channels::postOnEventLoop(this));
        m_service = std::make_unique<host::SelectionHostService>(&m_window, m_messenger->hostSide());
        m_selection = m_service.get();
        // Nothing connects before the host starts the service or a first request arrives.
        QVERIFY(!x());
        call("validateSelection", Value(channels::Map{}));
        QVERIFY2(x(), "no X11 display: run inside scripts/desktop-session.sh");
        if (!x()->hasWindowManager())
            QSKIP("no window manager runs on this display");
        g_previousHandler = qInstallMessageHandler(recordMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    // Whatever the host logs, it never logs the user's text.
    void cleanup()
    {
        stopApps();
        QStringList log;
        {
            QMutexLocker lock(&g_logMutex);
            log.swap(g_log);
        }
        for (const QString &message : std::as_const(log)) {
            for (const QString &userText : std::as_const(m_userTexts))
                QVERIFY2(!message.contains(userText), qPrintable("the host logged the user's text: " + message));
        }
    }

    void noTargetWithoutOtherWindows()
    {
        // Only our own window has been active so far.
        if (m_selection->lastTarget() != 0)
            QSKIP("another window was active before the test started");
        const Value reply = call("captureSelection");
        QCOMPARE(code(reply), QString("no_target"));
        QCOMPARE(text(reply, "message"), QString("No foreground application is available to capture from."));
    }

    void captureByReader_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("strategy");
        QTest::newRow("qt editor through accessibility") << "qt"
                                                         << "beta"
                                                         << "atspi_text"
                                                         << "atspi_editable";
        QTest::newRow("read-only view with a selection") << "readonly"
                                                         << "beta"
                                                         << "atspi_text"
                                                         << "clipboard_paste";
        QTest::newRow("canvas through a simulated copy") << "copyonly"
                                                         << "drawn words"
                                                         << "clipboard"
                                                         << "clipboard_paste";
    }
    void captureByReader()
    {
        QFETCH(QString, app);
        QFETCH(QString, text);
        QFETCH(QString, method);
        QFETCH(QString, strategy);
        QProcess *process = app == "qt" ? start(kQtApp, {"quillory-qt"}, "quillory-qt") : startGtk(app);
        QVERIFY(process);
        const Value reply = captureUntil("ok");
        QCOMPARE(code(reply), QString("ok"));
        QCOMPARE(this->text(reply), text);
        QCOMPARE(this->text(reply, "captureMethod"), method);
        QCOMPARE(this->text(reply, "replaceStrategy"), strategy);
        QCOMPARE(args::boolAt(reply, "canNativeReplace"), strategy != "clipboard_paste");
        QCOMPARE(args::intAt(reply, "processId"), std::int32_t(process->processId()));
        QCOMPARE(args::boolAt(reply, "clipboardRestored"), true);
    }

    void primarySelectionOfXterm()
    {
        // xterm has no accessibility; its PRIMARY selection is read without a key stroke.
        const QString flag = m_dir.filePath("interrupted");
        QVERIFY(start("xterm",
                      {"-T", "quillory-xterm", "-e", "sh", "-c",
                       "trap 'echo INT > " + flag + "' INT; printf 'hello terminal'; while :; do sleep 0.1; done"},
                      "quillory-xterm"));
        // Nothing selected: no Ctrl+C may reach the terminal.
        QCOMPARE(code(call("captureSelection")), QString("empty_selection"));
        // A paste into a terminal is refused, not typed, whatever strategy the caller names.
        const Value context = Value(Map{{Value("hwnd"), Value(args::handleToString(x()->activeWindow()))},
                                        {Value("text"), Value("")},
                                        {Value("replaceStrategy"), Value("clipboard_paste")}});
        const Value refused =
            call("replaceSelection", with(with(context, "replacement", Value("rm -rf x")), "allowPaste", Value(true)));
        QCOMPARE(code(refused), QString("terminal"));
        QCOMPARE(text(refused, "message"),
                 QString("Quillory does not type into terminals. Copy the result and paste it there yourself."));
        QTest::qWait(300);
        QVERIFY2(!QFile::exists(flag), "the terminal received Ctrl+C");

        // Select with a double click on the first word: PRIMARY then belongs to xterm.
        const auto w = x()->activeWindow();
        QByteArray geometry;
        QVERIFY(runTool("xdotool", {"getwindowgeometry", "--shell", QString::number(w)}, &geometry));
        QVERIFY(runTool("xdotool",
                        {"mousemove", "--window", QString::number(w), "20", "8", "click", "--repeat", "2", "1"}));
        const Value reply = captureUntil("ok");
        QCOMPARE(text(reply, "captureMethod"), QString("primary_selection"));
        QCOMPARE(text(reply), QString("hello"));
        // What comes back is copied, never typed.
        QCOMPARE(text(reply, "replaceStrategy"), QString("copy_only"));
        QCOMPARE(args::boolAt(reply, "canNativeReplace"), false);
        QVERIFY(!QFile::exists(flag));
    }

    void copyAfterTheHotkeysKeys()
    {
        // The user still holds Ctrl+Alt of the hotkey when capture starts: the application
        // must see a plain Ctrl+C all the same.
        QVERIFY(startGtk("copyonly"));
        QVERIFY(runTool("xdotool", {"keydown", "ctrl+alt"}));
        const Value reply = call("captureSelection");
        (void)runTool("xdotool", {"keyup", "ctrl+alt"});
        QCOMPARE(code(reply), QString("ok"));
        QCOMPARE(text(reply), QString("drawn words"));
    }

    void refusedControls_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("password entry") << "password"
                                        << "password"
                                        << "Password and other secure fields are never captured automatically.";
        QTest::newRow("disabled view") << "disabled"
                                       << "protected"
                                       << "The document or control is not editable.";
    }
    void refusedControls()
    {
        QFETCH(QString, mode);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QVERIFY(setUserClipboard("UTF8_STRING", "user's words"));
        QVERIFY(startGtk(mode));
        // Applications appear on the accessibility bus a little after their window.
        QCOMPARE(this->code(captureUntil(code)), code);
        const int changes = x()->clipboardOwnerChanges();
        const Value reply = call("captureSelection");
        QCOMPARE(this->code(reply), code);
        QCOMPARE(text(reply, "message"), message);
        QVERIFY(reply.find("text") == nullptr);
        // No simulated copy took place: the user's clipboard owner never changed.
        QCOMPARE(x()->clipboardOwnerChanges(), changes);
        QCOMPARE(clipboard("UTF8_STRING"), QByteArray("user's words"));
    }

    void clipboardRestoredAfterCopy_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("text") << "UTF8_STRING" << QByteArray("the user's text ✓");
        QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxM"
                                                "DAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");
        QTest::newRow("image") << "image/png" << png;
        // Larger than one request: read and served in chunks.
        QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 7919) >> 3);
        QTest::newRow("large image") << "image/png" << large;
    }
    void clipboardRestoredAfterCopy()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, data);
        QVERIFY(setUserClipboard(target, data));
        QVERIFY(startGtk("copyonly"));
        const Value captured = captureUntil("ok");
        QCOMPARE(text(captured), QString("drawn words"));
        QCOMPARE(clipboard(target), data);
        QCOMPARE(args::boolAt(captured, "clipboardRestored"), true);

        // A controlled paste puts the user's clipboard back too.
        const Value pasted = call("replaceSelection",
                                  with(with(captured, "replacement", Value("new words")), "allowPaste", Value(true)));
        QCOMPARE(code(pasted), QString("ok"));
        QCOMPARE(text(pasted, "method"), QString("clipboard_paste"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(x()->titleOf(x()->activeWindow())).contains("pasted: new words"), 5000);
        QCOMPARE(clipboard(target), data);
    }

    void captureThatCopiesNothingLeavesTheClipboardAlone_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("text") << "UTF8_STRING" << QByteArray("the user's own words");
        QTest::newRow("a format of its own") << "application/x-quillory-probe" << QByteArray("\x01\x02 data");
    }
    void captureThatCopiesNothingLeavesTheClipboardAlone()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, data);
        QVERIFY(setUserClipboard(target, data));
        const xcb_window_t owner = x()->selectionOwner("CLIPBOARD");
        QVERIFY(startGtk("blank"));
        const int changes = x()->clipboardOwnerChanges();
        QCOMPARE(code(call("captureSelection")), QString("empty_selection"));
        // Ctrl+C copied nothing: the clipboard still belongs to the user's program, untouched.
        QCOMPARE(x()->clipboardOwnerChanges(), changes);
        QCOMPARE(x()->selectionOwner("CLIPBOARD"), owner);
        QVERIFY(!x()->ownsClipboard());
        QCOMPARE(clipboard(target), data);
    }

    void failedClipboardRestoreIsReported()
    {
        // The user's clipboard belongs to a program that never answers: nothing of it can be
        // read, so after the copy it cannot be put back, and the reply says so.
        xcb_connection_t *silent = xcb_connect(nullptr, nullptr);
        QVERIFY(silent && !xcb_connection_has_error(silent));
        auto closeSilent = qScopeGuard([silent] { xcb_disconnect(silent); });
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(silent)).data->root;
        const xcb_window_t owner = xcb_generate_id(silent);
        xcb_create_window(silent, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t *clipboardAtom =
            xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
        QVERIFY(clipboardAtom);
        xcb_set_selection_owner(silent, owner, clipboardAtom->atom, XCB_CURRENT_TIME);
        std::free(clipboardAtom);
        std::free(xcb_get_input_focus_reply(silent, xcb_get_input_focus(silent), nullptr));
        QCOMPARE(x()->selectionOwner("CLIPBOARD"), owner);

        QVERIFY(startGtk("copyonly"));
        const Value captured = call("captureSelection");
        QCOMPARE(code(captured), QString("ok"));
        QCOMPARE(text(captured), QString("drawn words"));
        QCOMPARE(args::boolAt(captured, "clipboardRestored", true), false);
    }

    void gtkEditorCaptureAndNativeReplace()
    {
        // mousepad, a GTK 3 editor: the user selects all of a small file.
        const QString file = m_dir.filePath("notes.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("one two three");
        f.close();
        QVERIFY(start("mousepad", {"--disable-server", file}, "notes.txt"));
        QVERIFY(runTool("xdotool", {"key", "ctrl+a"}));
        const Value captured = captureUntil("ok");
        QCOMPARE(text(captured), QString("one two three"));
        QCOMPARE(text(captured, "captureMethod"), QString("atspi_text"));
        QCOMPARE(text(captured, "appKind"), QString("notepad"));
        QCOMPARE(text(captured, "processName"), QString("mousepad"));

        const Value replaced = call("replaceSelection", with(captured, "replacement", Value("four five")));
        QCOMPARE(code(replaced), QString("ok"));
        QCOMPARE(text(replaced, "method"), QString("atspi_editable"));
        QVERIFY(runTool("xdotool", {"key", "ctrl+a"}));
        QTRY_COMPARE_WITH_TIMEOUT(text(call("captureSelection")), QString("four five"), 5000);
    }

    void nativeReplaceInQtEditor()
    {
        QVERIFY(start(kQtApp, {"quillory-qt"}, "quillory-qt"));
        const Value captured = captureUntil("ok");
        QCOMPARE(text(captured), QString("beta"));

        // Without approval a paste strategy is not used; the native one needs none.
        const Value replaced = call("replaceSelection", with(captured, "replacement", Value("omega")));
        QCOMPARE(code(replaced), QString("ok"));
        QCOMPARE(text(replaced, "method"), QString("atspi_editable"));

        // Read the editor's text back: select everything and capture again.
        QVERIFY(runTool("xdotool", {"key", "ctrl+a"}));
        QTRY_COMPARE_WITH_TIMEOUT(text(call("captureSelection")), QString("alpha omega gamma"), 5000);
    }

    void refusedNativeWriteKeepsTheText()
    {
        // The editor refuses every insertion (and says it did it): the selected text must
        // survive a replace, which then needs a paste.
        QVERIFY(startGtk("guarded"));
        const Value captured = captureUntil("ok");
        QCOMPARE(text(captured), QString("beta"));
        QCOMPARE(text(captured, "replaceStrategy"), QString("atspi_editable"));
        const Value replaced = call("replaceSelection", with(captured, "replacement", Value("omega")));
        QCOMPARE(code(replaced), QString("paste_required"));
        // The editor still holds the selection, and its text is whole.
        QCOMPARE(text(call("captureSelection")), QString("beta"));
        QCOMPARE(QString::fromStdString(x()->titleOf(x()->activeWindow())),
                 QString("quillory-guarded text: alpha beta gamma"));
    }

    void onlyTheFocusedElementOfTheActiveWindow()
    {
        // The program's other window holds a selection; the active one has no focused element.
        QProcess *app = startGtk("twowindows");
        QVERIFY(app);
        const xcb_window_t active = x()->activeWindow();
        QCOMPARE(code(call("captureSelection")), QString("empty_selection"));

        // A replace aimed at the active window never writes into the other one.
        const Value context(Map{{Value("hwnd"), Value(args::handleToString(active))},
                                {Value("processId"), Value(std::int32_t(app->processId()))},
                                {Value("text"), Value("beta")},
                                {Value("replaceStrategy"), Value("atspi_editable")},
                                {Value("canNativeReplace"), Value(true)},
                                {Value("replacement"), Value("omega")}});
        QCOMPARE(code(call("replaceSelection", context)), QString("paste_required"));
        QByteArray titles;
        QVERIFY(runTool("xdotool", {"search", "--name", "other window text", "getwindowname", "%@"}, &titles));
        QCOMPARE(titles.trimmed(), QByteArray("other window text: alpha beta gamma"));
    }

    void replaceChecks()
    {
        QProcess *app = start(kQtApp, {"quillory-qt"}, "quillory-qt");
        QVERIFY(app);
        const Value captured = captureUntil("ok");
        QCOMPARE(text(captured), QString("beta"));

        QCOMPARE(code(call("validateSelection", captured)), QString("ok"));
        QCOMPARE(code(call("validateSelection", Value("not a map"))), QString("bad_args"));
        QCOMPARE(code(call("replaceSelection", Value())), QString("bad_args"));
        QCOMPARE(code(call("validateSelection", with(captured, "processId", Value(std::int32_t(1))))),
                 QString("window_changed"));
        QCOMPARE(code(call("replaceSelection", with(captured, "hwnd", Value("0")))), QString("target_gone"));

        // A paste strategy without approval.
        const Value paste = with(captured, "replaceStrategy", Value("clipboard_paste"));
        const Value required = call("replaceSelection", with(paste, "replacement", Value("x")));
        QCOMPARE(code(required), QString("paste_required"));
        QCOMPARE(text(required, "message"),
                 QString("Native replace is not available. Confirm a controlled paste into the original window."));

        // The user extends the selection: nothing is written.
        QVERIFY(runTool("xdotool", {"key", "shift+Right"}));
        QTRY_COMPARE_WITH_TIMEOUT(code(call("validateSelection", captured)), QString("selection_changed"), 5000);
        const Value refused = call("replaceSelection", with(captured, "replacement", Value("omega")));
        QCOMPARE(code(refused), QString("selection_changed"));
        QCOMPARE(text(refused, "message"),
                 QString("The selection in the original window has changed. Replace was cancelled."));

        // The window closes.
        app->kill();
        app->waitForFinished(3000);
        QTRY_COMPARE_WITH_TIMEOUT(code(call("validateSelection", captured)), QString("target_gone"), 5000);
    }

    void brokenConnectionStopsListening()
    {
        // A connection of its own whose socket dies under it: the service stops reading it
        // instead of waking the event loop for ever.
        auto broken = host::x11::X11Selection::open();
        QVERIFY(broken);
        auto *notifier = broken->findChild<QSocketNotifier *>();
        QVERIFY(notifier && notifier->isEnabled());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("X connection broke"));
        QCOMPARE(::shutdown(xcb_get_file_descriptor(broken->connection()), SHUT_RDWR), 0);
        QTRY_VERIFY(!notifier->isEnabled());
        QVERIFY(broken->connectionBroken());
        QVERIFY(!broken->readText("CLIPBOARD", 100).has_value());
    }

    void clipboardOutlivesTheHost()
    {
        // A service of its own that ends here as the host does, without a clipboard manager.
        QVERIFY(setUserClipboard("UTF8_STRING", "before the copy"));
        QWindow window;
        window.create();
        channels::InProcessMessenger messenger(channels::postOnEventLoop(this));
        auto service = std::make_unique<host::SelectionHostService>(&window, messenger.hostSide());
        service->start();
        const std::string kept = "kept after the host ✓";
        const Value copied = service->copyText(Value(Map{{Value("text"), Value(kept)}}));
        QCOMPARE(code(copied), QString("ok"));
        QCOMPARE(clipboard("UTF8_STRING"), QByteArray::fromStdString(kept));
        service.reset();

        // The keeper serves it now: another process, byte for byte.
        const std::uint32_t keeper = x()->ownerPid("CLIPBOARD");
        QVERIFY(keeper != 0 && keeper != std::uint32_t(::getpid()));
        QCOMPARE(QFileInfo(QString("/proc/%1/exe").arg(keeper)).canonicalFilePath(),
                 QFileInfo(QUILLORY_CLIPBOARD_KEEPER_PROGRAM).canonicalFilePath());
        QCOMPARE(clipboard("UTF8_STRING"), QByteArray::fromStdString(kept));
        QCOMPARE(clipboard("text/plain;charset=utf-8"), QByteArray::fromStdString(kept));

        // Until another program takes the clipboard: then it ends.
        QVERIFY(setUserClipboard("UTF8_STRING", "a newer copy"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString("/proc/%1/exe").arg(keeper)), 5000);
    }

    void clipboardAnswersWhileTheGuiThreadWaits()
    {
        // Our clipboard is served from a thread of its own: a reader gets it while this
        // thread is busy (as it is during a capture or a paste).
        QCOMPARE(code(call("copyText", Value(Map{{Value("text"), Value("served off the GUI thread")}}))),
                 QString("ok"));
        QProcess reader;
        reader.start("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
        QVERIFY(reader.waitForStarted(5000));
        QVERIFY(reader.waitForFinished(3000)); // blocks this thread, runs no events
        QCOMPARE(reader.readAllStandardOutput(), QByteArray("served off the GUI thread"));
    }

    void copyTextKeepsOwnership()
    {
        const Value reply = call("copyText", Value(Map{{Value("text"), Value("Grüße ✓")}}));
        QCOMPARE(code(reply), QString("ok"));
        QCOMPARE(QString::fromUtf8(clipboard("UTF8_STRING")), QString("Grüße ✓"));
        QCOMPARE(code(call("copyText")), QString("ok"));
        QCOMPARE(clipboard("UTF8_STRING"), QByteArray(""));
    }
};

QTEST_MAIN(SelectionTests)
#include "selection_tests.moc"
