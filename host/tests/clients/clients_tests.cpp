// Capture and write-back in the applications where office work happens, each a real program
// from Debian's packages in the desktop session: gedit, gnome-text-editor (GTK 4), a Qt Quick
// text area in a scroll view, Chromium (a text area and an editable section, with and without
// its accessibility bridge), LibreOffice Writer and Calc, Emacs and xterm.
//
// Every case selects text with XTest, holds a rich clipboard of the user's (HTML, text and a
// binary format, served by a program of its own), captures, writes a replacement back as the
// writing panel does (natively, else by the paste the user approves), and checks that
//   - the document read back through the application itself holds exactly the expected text,
//     nothing outside the selection changed;
//   - the outcome is true: "verified" only for what was seen, a failure only when nothing
//     was written;
//   - the user's clipboard is byte for byte what it was;
//   - Qt's own clipboard in this process answers at once after the paste (no freeze).

#include "selection_host_service.h"
#include "x11_clipboard.h"
#include "x11_selection.h"

#include "selection_test_support.h"
#include "program_group.h"
#include "user_clipboard.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"
#include "quillory/channels/qt_event_loop.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <optional>

using namespace quillory;
using namespace quillory::testing;
using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

// The build supplies these three paths as string literals, which QStringLiteral needs. kApps is
// the directory that holds page.html; the other two are programs to run.
const QString kApps = QStringLiteral(QUILLORY_CLIENT_APPS);
const QString kQtQuickApp = QStringLiteral(QUILLORY_QT_QUICK_APP);
const QString kKeeper = QStringLiteral(QUILLORY_CLIPBOARD_KEEPER_PROGRAM);

// Goes by the effective user id. chromiumArguments() needs it because Chromium refuses to run as
// root with its sandbox on.
bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

// Each case follows one order: init() puts the user's clipboard in place, the test starts a
// program and selects text with real keys, captures, replaces, checks the clipboard, and only then
// reads the document back. Cases that read it with ctrl+c take the clipboard over, so checking the
// clipboard after that would compare the wrong content.
class ClientsTests : public QObject {
    Q_OBJECT

    QWindow m_window;
    // The service is given this messenger's host side and a pointer to m_window. Members are
    // destroyed in reverse order, so the service goes first; keep it declared after both.
    std::unique_ptr<channels::InProcessMessenger> m_messenger;
    std::unique_ptr<host::SelectionHostService> m_service;
    QTemporaryDir m_dir;
    // Owns every program of the current case, the clipboard keeper included. A pointer returned by
    // start() is valid until stopApps() clears this list.
    std::vector<std::unique_ptr<QProcess>> m_apps;

    // Null without an X11 display. initTestCase() checks that once, and the helpers below use the
    // pointer without asking again.
    host::x11::X11Selection *x() { return m_service->x11(); }

    Value call(const std::string &method, const Value &argument = {})
    {
        return callSelection(*m_messenger, method, argument);
    }
    static QString str(const Value &reply, const char *key) { return QString::fromStdString(args::stringAt(reply, key)); }

    // Takes key chords separated by spaces and presses them in turn: "ctrl+End ctrl+shift+Left" is
    // two chords, 60 ms apart. They go to whichever window has the keyboard, so the program under
    // test must be active. The result tells that xdotool ran, not that the program has acted on
    // the keys; the wait afterwards gives it time and keeps this process's event loop running.
    bool keys(const QString &sequence)
    {
        QStringList arguments{"key", "--clearmodifiers", "--delay", "60"};
        arguments += sequence.split(' ', Qt::SkipEmptyParts);
        const bool ok = runTool("xdotool", arguments);
        QTest::qWait(150);
        return ok;
    }
    QString activeTitle() { return QString::fromStdString(x()->titleOf(x()->activeWindow())); }

    // Starts a program and waits until its window (title matching) is the active one.
    QProcess *start(const QString &program, const QStringList &arguments, const QRegularExpression &title,
                    const QStringList &environment = {}, int timeoutMs = 30000)
    {
        auto process = std::make_unique<QProcess>();
        // Keeps error output out of standard output, which the Qt Quick case reads as the
        // document's text.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        startInOwnGroup(*process, program, arguments, environment);
        if (!process->waitForStarted(5000))
            return nullptr;
        // The pattern may match anywhere in the title unless it is anchored. For Chromium it
        // includes the page's initial text, so there a match also means that the page has loaded.
        if (!QTest::qWaitFor([&] { return title.match(activeTitle()).hasMatch(); }, timeoutMs)) {
            qWarning("the window never became active; the active one is \"%s\"", qPrintable(activeTitle()));
            process->kill();
            process->waitForFinished(3000);
            return nullptr;
        }
        // Only a program whose window became active is kept. On the earlier returns the unique_ptr
        // still owns the process and destroys it.
        m_apps.push_back(std::move(process));
        return m_apps.back().get();
    }
    void stopApps()
    {
        // The keeper was started without a session of its own, so for it endGroup() can fall back
        // to ending the single process.
        for (auto &p : m_apps)
            endGroup(*p);
        m_apps.clear();
    }

    // The user's clipboard, served by a program of its own (the keeper serves any targets).
    bool setUserClipboard()
    {
        auto process = std::make_unique<QProcess>();
        process->start(kKeeper, {});
        if (!process->waitForStarted(5000))
            return false;
        // Writes the items and closes the keeper's input; the keeper takes the clipboard some time
        // later, in its own process.
        serveUserClipboard(*process);
        const auto pid = std::uint32_t(process->processId());
        // Waits until the clipboard's owner is this very keeper. An owner left from an earlier
        // case has another process id and does not count.
        if (!QTest::qWaitFor([&] { return x()->ownerPid("CLIPBOARD") == pid; }, 5000))
            return false;
        m_apps.push_back(std::move(process));
        return true;
    }
    // A failed QCOMPARE returns from this helper only: the test is marked as failed, but its next
    // lines still run.
    void verifyUserClipboard()
    {
        for (const auto &item : userClipboard()) {
            // The size is passed explicitly because the binary format starts with a zero byte.
            // Read as a C string, 00 01 fe ff 80 0a would be empty, and the comparison would prove
            // nothing.
            const QByteArray expected(reinterpret_cast<const char *>(item.data.data()), qsizetype(item.data.size()));
            QCOMPARE(readClipboard(QString::fromStdString(item.target)), expected);
        }
    }

    // Captures until it yields `expected` (programs join the accessibility bus late).
    Value captureText(const QString &expected)
    {
        // Each try is a full capture, and the last reply is returned whether it matched or not.
        // After 15 seconds without a match the caller gets the wrong text and must compare it
        // itself, which also shows what was captured instead.
        Value reply;
        (void)QTest::qWaitFor(
            [&] {
                reply = call("captureSelection");
                return str(reply, "text") == expected;
            },
            15000);
        return reply;
    }

    // Writes the replacement back as the writing panel does: natively, else by the paste
    // the user approves. Checks that Qt's clipboard in this process answers at once.
    Value replace(const Value &captured, const QString &replacement)
    {
        // The whole capture reply goes back with the replacement added, so that whatever the
        // service recorded about the selection returns to it unchanged.
        const Value context = with(captured, "replacement", Value(replacement.toStdString()));
        Value reply = call("replaceSelection", context);
        // Only this code leads to a second attempt, now with the paste allowed. Any other outcome,
        // such as "terminal", is returned as it is.
        if (str(reply, "code") == "paste_required")
            reply = call("replaceSelection", with(context, "allowPaste", Value(true)));
        // The clock covers hasText() as well as mimeData(), since the clipboard's formats may be
        // fetched from its owner only when they are asked for.
        QElapsedTimer answered;
        answered.start();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        const bool hasText = data && data->hasText();
        if (answered.elapsed() >= 1000)
            qWarning("Qt's clipboard took %lld ms to answer", answered.elapsed());
        // Kept in members because the caller gets only the reply. verifyOutcome() judges them
        // later, so replace() has to run before it.
        m_clipboardAnswerMs = answered.elapsed();
        m_clipboardHadText = hasText;
        return reply;
    }
    // Replace, with what capture and write-back used in the test's log.
    Value writeBack(const Value &captured, const QString &replacement)
    {
        qInfo("captured by %s, written by %s", qPrintable(str(captured, "captureMethod")),
              qPrintable(str(captured, "replaceStrategy")));
        const Value reply = replace(captured, replacement);
        qInfo("outcome %s, method %s, verified %d", qPrintable(str(reply, "code")), qPrintable(str(reply, "method")),
              int(args::boolAt(reply, "verified")));
        return reply;
    }
    // Captures `selected` (a failure when the capture yields something else) and writes the
    // replacement back.
    Value captureAndWriteBack(const QString &selected, const QString &replacement)
    {
        const Value captured = captureText(selected);
        if (str(captured, "text") != selected) {
            qWarning("captured \"%s\" instead of \"%s\"", qPrintable(str(captured, "text")), qPrintable(selected));
            // This code is not "ok", so the test's check of the code stops it there. Nothing has
            // been written to the document at this point.
            return Value(Map{{Value("code"), Value("captured something else")}});
        }
        return writeBack(captured, replacement);
    }
    // -1 means that no replace() has measured yet, which verifyOutcome() rejects. Each replace()
    // overwrites both values.
    qint64 m_clipboardAnswerMs = -1;
    bool m_clipboardHadText = false;

    // The outcome said what happened to the document.
    void verifyOutcome(const Value &reply, const QString &document, const QString &expected, const QString &before)
    {
        // `document`, `expected` and `before` are compared exactly. The readers saveAndRead() and
        // copiedByApplication() trim what they return, so expected texts are given without a final
        // line break.
        QVERIFY2(m_clipboardAnswerMs >= 0 && m_clipboardAnswerMs < 1000, "the process froze after the paste");
        QVERIFY(m_clipboardHadText);
        if (str(reply, "code") == "ok") {
            QCOMPARE(document, expected);
        } else {
            // A failure wrote nothing.
            QCOMPARE(document, before);
        }
    }

    QString saveAndRead(const QString &file, const QString &saveKeys)
    {
        // Taken before the keys are sent, as a fast save could otherwise finish first and its
        // change of time would go unseen. If the time never changes, the wait ends after 5 seconds
        // and the file is read as it stands.
        const QDateTime before = QFileInfo(file).lastModified();
        keys(saveKeys);
        (void)QTest::qWaitFor([&] { return QFileInfo(file).lastModified() != before; }, 5000);
        // The time can change while the program is still writing, so the content gets a moment to
        // settle.
        QTest::qWait(200);
        QFile f(file);
        // Matches none of the expected texts, so an unreadable file fails the comparison instead
        // of passing as an empty document.
        if (!f.open(QIODevice::ReadOnly))
            return "<unreadable>";
        return QString::fromUtf8(f.readAll()).trimmed();
    }
    QString writeFile(const QString &name, const QByteArray &content)
    {
        // The directory is shared by all cases, so each needs a file name of its own. The file
        // closes when this function returns, which puts the content on disk before the program
        // that opens it is started.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    // The application's own copy of what it holds (after the clipboard was checked).
    QString copiedByApplication(const QString &selectKeys)
    {
        // Counted before any key is pressed, so that the change of owner made by ctrl+c cannot
        // slip in ahead of the count. Without waiting for that change, the read below could still
        // return the user's clipboard.
        const int changes = x()->clipboardOwnerChanges();
        keys(selectKeys);
        keys("ctrl+c");
        (void)QTest::qWaitFor([&] { return x()->clipboardOwnerChanges() > changes; }, 3000);
        QTest::qWait(200);
        // Trimming drops the line break that a spreadsheet adds after a copied cell.
        return QString::fromUtf8(readClipboard("UTF8_STRING")).trimmed();
    }

    QStringList chromiumArguments(const QString &profile)
    {
        // A profile directory of its own makes Chromium run as a separate instance; with a shared
        // one it could hand the page to a browser already running and exit. The basic password
        // store keeps the desktop's keyring out of it.
        QStringList arguments{"--no-first-run",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                              "--disable-gpu",
                              "--password-store=basic",
                              "--user-data-dir=" + profile,
                              "--window-size=900,600"};
        if (isRoot())
            arguments << "--no-sandbox";
        return arguments;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the service is created, so that the keeper's path is in the environment from
        // the service's first step on.
        qputenv("QUILLORY_CLIPBOARD_KEEPER", kKeeper.toLocal8Bit());
        // The window must not take the keyboard: the selection and the keys belong to the program
        // under test. It is created, which gives it a native window, but not shown.
        m_window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_window.setGeometry(1700, 50, 150, 150);
        m_window.create();
        m_messenger = std::make_unique<channels::InProcessMessenger>(channels::postOnEventLoop(this));
        m_service = std::make_unique<host::SelectionHostService>(&m_window, m_messenger->hostSide());
        m_service->start();
        QVERIFY2(x(), "no X11 display: run inside scripts/desktop-session.sh");
        // The cases find their program by the active window, which a window manager keeps track
        // of. Skipping here skips every test of the class.
        if (!x()->hasWindowManager())
            QSKIP("no window manager runs on this display");
    }
    // Runs before every test and every data row, so each starts with a fresh keeper. If it fails,
    // the test itself does not run, but cleanup() still does.
    void init() { QVERIFY(setUserClipboard()); }
    void cleanup() { stopApps(); }

    void gtk3Editor()
    {
        const QString file = writeFile("gedit.txt", "alpha beta gamma\n");
        QVERIFY(start("gedit", {"--new-window", "-s", file}, QRegularExpression("gedit.txt")));
        // gedit does not show the file's final line break as a line of its own, so ctrl+End lands
        // right after "gamma" and one word to the left selects it. Compare the extra Left in
        // emacs().
        QVERIFY(keys("ctrl+End ctrl+shift+Left"));
        const Value captured = captureText("gamma");
        QCOMPARE(str(captured, "text"), QString("gamma"));
        const Value reply = replace(captured, "delta");
        QCOMPARE(str(reply, "code"), QString("ok"));
        // The one case that fixes the method of the write: here the text must go in natively, so
        // falling back to a paste would fail the test even with the right document.
        QCOMPARE(str(reply, "method"), QString("atspi_editable"));
        verifyUserClipboard();
        verifyOutcome(reply, saveAndRead(file, "ctrl+s"), "alpha beta delta", "alpha beta gamma");
    }

    void chromium_data()
    {
        // "selected" is what the capture must yield, while "before" and "after" are the document
        // as the window title shows it, with paragraphs joined by " | ". The two forms differ for
        // the editable section. Each row must give its values in the order of these columns.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("text area") << "area" << false << "ctrl+shift+Left" << "gamma" << "delta"
                                   << "alpha beta gamma" << "alpha beta delta";
        QTest::newRow("text area, accessibility on") << "area" << true << "ctrl+shift+Left" << "gamma" << "delta"
                                                     << "alpha beta gamma" << "alpha beta delta";
        // Chromium's own text of two paragraphs has a blank line between them.
        QTest::newRow("editable section, two paragraphs") << "rich" << false << "ctrl+a"
                                                          << "first line here\n\nsecond line there"
                                                          << "one line now" << "first line here | second line there"
                                                          << "one line now";
        // With the bridge on, the same two paragraphs are captured with a single line break
        // between them, so this row expects another text than the one above for the same keys.
        QTest::newRow("editable section, two paragraphs, accessibility on")
            << "rich" << true << "ctrl+a"
            << "first line here\nsecond line there"
            << "one line now" << "first line here | second line there"
            << "one line now";
    }
    void chromium()
    {
        QFETCH(QString, field);
        QFETCH(bool, accessibility);
        QFETCH(QString, select);
        QFETCH(QString, selected);
        QFETCH(QString, replacement);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The field and the flag make the name, as in "chromium-area0" and "chromium-area1", so
        // the four rows use four profiles and none inherits another's state.
        QStringList arguments = chromiumArguments(m_dir.filePath("chromium-" + field + QString::number(accessibility)));
        // Chromium joins the accessibility bus when asked to (a screen reader's desktop
        // setting does the same).
        QStringList environment;
        if (accessibility) {
            arguments << "--force-renderer-accessibility";
            environment << "ACCESSIBILITY_ENABLED=1";
        }
        // The part after "#" tells the page which field the case is about.
        arguments << QUrl::fromLocalFile(kApps + "/page.html").toString() + "#" + field;
        const QString titlePrefix = "qc-" + field + ": ";
        // Escaping matters: the "|" in "first line here | second line there" would otherwise split
        // the pattern into two alternatives, and the second would match without the prefix.
        QVERIFY(start("chromium", arguments, QRegularExpression("^" + QRegularExpression::escape(titlePrefix + before)),
                      environment));
        QVERIFY(keys(select));
        const Value reply = captureAndWriteBack(selected, replacement);
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        // Reads the document from the window title: "qc-area: alpha beta gamma - Chromium" gives
        // "alpha beta gamma". A title without the prefix is returned whole, so a failure shows
        // which window was active.
        auto document = [&] {
            const QString title = activeTitle();
            return title.startsWith(titlePrefix) ? title.mid(titlePrefix.size()).section(" - Chromium", 0, 0) : title;
        };
        // The title follows the edit with a delay, so it is polled before verifyOutcome() looks at
        // it once.
        QTRY_COMPARE_WITH_TIMEOUT(document(), after, 3000);
        verifyOutcome(reply, document(), after, before);
    }

    void writer_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("after");
        // Down goes to the second paragraph and shift+End selects to its end without the line
        // break, so the third paragraph must stay on its own line.
        QTest::newRow("one paragraph") << "ctrl+Home Down shift+End"
                                       << "second paragraph there"
                                       << "second one changed"
                                       << "first paragraph here\nsecond one changed\nthird stays";
        // shift+Down extends from the start of the first paragraph to the start of the second, and
        // shift+End on to its end. The break between them is inside the selection and goes with
        // it; the one before "third stays" remains.
        QTest::newRow("two paragraphs") << "ctrl+Home shift+Down shift+End"
                                        << "first paragraph here\nsecond paragraph there"
                                        << "both in one now"
                                        << "both in one now\nthird stays";
    }
    void writer()
    {
        QFETCH(QString, select);
        QFETCH(QString, selected);
        QFETCH(QString, replacement);
        QFETCH(QString, after);
        const QString before = "first paragraph here\nsecond paragraph there\nthird stays";
        const QString file = writeFile("writer.txt", before.toUtf8() + "\n");
        // The Calc case uses the same profile directory. A LibreOffice still running on it would
        // take over the new document, so cleanup() has to end the whole process group first.
        const QString profile = QUrl::fromLocalFile(m_dir.filePath("libreoffice")).toString();
        // The long limit leaves room for a first start, which has to create the profile.
        QVERIFY(start("soffice",
                      {"--writer", "--norestore", "--nologo", "--nodefault", "-env:UserInstallation=" + profile, file},
                      QRegularExpression("^writer.txt - LibreOffice Writer"), {"SAL_USE_VCLPLUGIN=gtk3"}, 60000));
        QVERIFY(keys(select));
        const Value reply = captureAndWriteBack(selected, replacement);
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        const QString document = copiedByApplication("ctrl+a");
        verifyOutcome(reply, document, after, before);
    }

    void calcCellInEditMode()
    {
        const QString profile = QUrl::fromLocalFile(m_dir.filePath("libreoffice")).toString();
        QVERIFY(start("soffice", {"--calc", "--norestore", "--nologo", "-env:UserInstallation=" + profile},
                      QRegularExpression("LibreOffice Calc$"), {"SAL_USE_VCLPLUGIN=gtk3"}, 60000));
        QTest::qWait(1000);
        QVERIFY(runTool("xdotool", {"type", "--delay", "40", "alpha beta gamma"}));
        // Return stores the typed text in the cell and ctrl+Home goes back to it. F2 opens it for
        // editing, where End and ctrl+shift+Left select "gamma" within the text rather than a
        // range of cells.
        QVERIFY(keys("Return ctrl+Home F2 End ctrl+shift+Left"));
        const Value captured = captureText("gamma");
        QCOMPARE(str(captured, "text"), QString("gamma"));
        // Capturing again while the cell is still being edited finds the same selection.
        QCOMPARE(str(call("captureSelection"), "text"), QString("gamma"));
        const Value reply = writeBack(captured, "delta");
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        // Ends the editing so that the cell holds the new text. ctrl+Home then selects the whole
        // cell, and ctrl+c copies its content instead of a piece of the edit line.
        QVERIFY(keys("Return"));
        const QString document = copiedByApplication("ctrl+Home");
        verifyOutcome(reply, document, "alpha beta delta", "alpha beta gamma");
    }

    void gtk4Editor()
    {
        const QString file = writeFile("gte.txt", "alpha beta gamma\n");
        // The X11 backend is needed because the keys and the selection go through X; the cairo
        // renderer draws without OpenGL.
        QVERIFY(start("gnome-text-editor", {"--standalone", file}, QRegularExpression("gte"),
                      {"GDK_BACKEND=x11", "GSK_RENDERER=cairo"}));
        // An active window does not yet mean that the file is loaded and the text has the
        // keyboard.
        QTest::qWait(1000);
        QVERIFY(keys("ctrl+End ctrl+shift+Left"));
        const Value reply = captureAndWriteBack("gamma", "delta");
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        verifyOutcome(reply, saveAndRead(file, "ctrl+s"), "alpha beta delta", "alpha beta gamma");
    }

    void qtQuickTextAreaInScrollView()
    {
        QProcess *app = start(kQtQuickApp, {"qc-quick"}, QRegularExpression("^qc-quick$"));
        QVERIFY(app);
        // The program puts the cursor at the end of its text when it starts, so no ctrl+End is
        // needed.
        QVERIFY(keys("ctrl+shift+Left"));
        const Value reply = captureAndWriteBack("gamma", "delta");
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        QString document;
        // Reading takes the output away, so `document` lives outside the lambda and keeps the last
        // text when a later call finds nothing new. The line "text: alpha beta delta" gives "alpha
        // beta delta"; when several changes were printed, the last one counts.
        auto lastText = [&] {
            const QStringList lines = QString::fromUtf8(app->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                if (line.startsWith("text: "))
                    document = line.mid(6);
            }
            return document;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QString("alpha beta delta"), 3000);
        verifyOutcome(reply, document, "alpha beta delta", "alpha beta gamma");
    }

    void emacs()
    {
        const QString file = writeFile("emacs.txt", "alpha beta gamma\n");
        QVERIFY(start("emacs", {"-Q", "--eval", "(setq inhibit-startup-screen t)", file},
                      QRegularExpression("emacs.txt")));
        // Emacs shows the final line break as an empty last line, and ctrl+End lands on it. Left
        // steps back to the end of "gamma" before the word is selected.
        QVERIFY(keys("ctrl+End Left ctrl+shift+Left"));
        const Value reply = captureAndWriteBack("gamma", "delta");
        QCOMPARE(str(reply, "code"), QString("ok"));
        verifyUserClipboard();
        verifyOutcome(reply, saveAndRead(file, "ctrl+x ctrl+s"), "alpha beta delta", "alpha beta gamma");
    }

    void terminal()
    {
        const QString flag = m_dir.filePath("interrupted");
        // The shell writes the flag file when it is interrupted, as a ctrl+C typed into the
        // terminal would do. It runs the trap once the current sleep ends, so the loop sleeps only
        // 0.1 seconds at a time.
        QVERIFY(start("xterm",
                      {"-T", "qc-xterm", "-e", "sh", "-c",
                       "trap 'echo INT > " + flag + "' INT; printf 'hello terminal'; while :; do sleep 0.1; done"},
                      QRegularExpression("^qc-xterm$")));
        const auto w = x()->activeWindow();
        // Moves to a point inside the first word of the first row and double-clicks, which makes
        // xterm select "hello". Both steps are in one call, so the click follows the move
        // directly.
        QVERIFY(runTool("xdotool",
                        {"mousemove", "--window", QString::number(w), "20", "8", "click", "--repeat", "2", "1"}));
        const Value captured = captureText("hello");
        QCOMPARE(str(captured, "replaceStrategy"), QString("copy_only"));
        const Value reply = replace(captured, "echo typed");
        // The refusal comes on the first call and is not "paste_required", so replace() never
        // allows a paste here.
        QCOMPARE(str(reply, "code"), QString("terminal"));
        verifyUserClipboard();
        // Longer than one turn of the shell's loop, so an interrupt would have left its file by
        // now.
        QTest::qWait(300);
        QVERIFY2(!QFile::exists(flag), "the terminal received keys");
    }
};

QTEST_MAIN(ClientsTests)
#include "clients_tests.moc"
