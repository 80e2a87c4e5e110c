/*
 * Tests how a selection taken from another application is read, transformed and written back. A
 * reply from the host arrives as a channel map and is parsed into an outcome with an optional
 * context. Lifecycle functions take a session and return a new one for each step: capture,
 * preview, then replace or copy. The session's phase, context and preview decide which actions are
 * offered and which hint is shown. The last tests run the services themselves, first a fake and
 * then the channel service against a scripted host in the same process.
 */
#include "features/text_capture/selection_lifecycle.h"
#include "shell/selection_hints.h"
#include "features/text_capture/selection_service.h"

#include "core/channel_call.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include "support/run_task.h"
#include "support/scripted_channel.h"

#include <QtTest>

#include <map>

using namespace quillory;
using quillory::testing::runTask;
namespace ch = quillory::channels;

// Qt Test keeps the columns of a data table as QVariant, so a type has to be declared to the
// meta-type system before it can be a column and be fetched.
Q_DECLARE_METATYPE(quillory::channels::Value)
Q_DECLARE_METATYPE(quillory::SelectionOutcome)
Q_DECLARE_METATYPE(quillory::SelectionSession)

namespace {

// Builds a reply map from text keys. A key given twice would keep its last value, because each
// entry is assigned.
ch::Value map(std::initializer_list<std::pair<const char *, ch::Value>> entries)
{
    ch::Map m;
    for (const auto &[k, v] : entries)
        m[ch::Value(k)] = v;
    return ch::Value(std::move(m));
}

// Goes through the same parsing as a host reply, so fields that are not given hold their real
// defaults. The native flag decides whether a preview can be written directly or needs a paste.
SelectionContext contextWith(const QString &text, bool native = false)
{
    return SelectionContext::fromMap(map(
        {{"text", ch::Value(text.toStdString())}, {"hwnd", ch::Value("42")}, {"canNativeReplace", ch::Value(native)}}));
}

// The host side of "quillory/selection".
class ScriptedSelectionHost : public quillory::testing::ScriptedChannel {
public:
    // The base class holds the scripted replies and records the calls. This one just fixes the
    // channel name, which has to match the one the service under test uses.
    explicit ScriptedSelectionHost(ch::BinaryMessenger &messenger)
        : ScriptedChannel(messenger, "quillory/selection") { }
};

} // namespace

// The class keeps no state; each test builds its own sessions and services, so their order does
// not matter.
class SelectionTests : public QObject {
    Q_OBJECT

private slots:
    // A short but valid reply: the fields that are absent take their defaults, and the reply as a
    // whole still counts as a capture.
    void captureReplyWithDefaults()
    {
        const auto outcome = SelectionOutcome::fromMap(map({{"ok", ch::Value(true)},
                                                            {"code", ch::Value("ok")},
                                                            {"text", ch::Value("Hello")},
                                                            {"hwnd", ch::Value("1234")},
                                                            {"replaceStrategy", ch::Value("clipboard_paste")}}));
        QVERIFY(outcome.ok);
        QVERIFY(outcome.context.has_value());
        const SelectionContext &c = *outcome.context;
        QCOMPARE(c.text, QStringLiteral("Hello"));
        QCOMPARE(c.appKind, QStringLiteral("generic"));
        QCOMPARE(c.captureMethod, QStringLiteral("selection"));
        QVERIFY(!c.canNativeReplace);
        // An offset of -1 means that none is known; 0 would be a real position at the start of the
        // text.
        QCOMPARE(c.selStart, -1);
        QCOMPARE(c.selEnd, -1);
        // This flag defaults to true, unlike the other ones, so a host that says nothing about the
        // clipboard is taken to have restored it.
        QVERIFY(c.clipboardRestored);
        // The reply has no "method", so the strategy is used in its place.
        QCOMPARE(outcome.method.value_or(QString()), QStringLiteral("clipboard_paste"));
    }

    // Covers the envelope around a context: what counts as success, which defaults fill the code
    // and message, and when a context exists at all.
    void outcomeFromMap_data()
    {
        QTest::addColumn<ch::Value>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasContext");
        QTest::addColumn<QString>("method");
        // The window handle decides whether there is a context. Text without a handle gives none,
        // since nothing would say where to write back.
        QTest::newRow("success without hwnd")
            << map({{"ok", ch::Value(true)}, {"text", ch::Value("x")}}) << true << "ok"
            << "" << false << "";
        // An empty handle counts as a missing one, while the method is read independently of it.
        QTest::newRow("success with empty hwnd")
            << map({{"ok", ch::Value(true)}, {"hwnd", ch::Value("")}, {"method", ch::Value("word_com")}}) << true
            << "ok"
            << "" << false << "word_com";
        QTest::newRow("method wins over strategy") << map({{"ok", ch::Value(true)},
                                                           {"method", ch::Value("em_replace_sel")},
                                                           {"replaceStrategy", ch::Value("value_pattern")}})
                                                   << true << "ok"
                                                   << "" << false << "em_replace_sel";
        QTest::newRow("bare failure") << map({{"ok", ch::Value(false)}}) << false << "failed"
                                      << "The selection operation failed." << false << "";
        // A text "true" is not success, yet the code and message sent with it are kept and not
        // replaced by the default failure.
        QTest::newRow("ok that is not boolean true")
            << map({{"ok", ch::Value("true")}, {"code", ch::Value("password")}, {"message", ch::Value("No.")}}) << false
            << "password"
            << "No." << false << "";
    }
    void outcomeFromMap()
    {
        QFETCH(ch::Value, reply);
        QFETCH(bool, ok);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, hasContext);
        QFETCH(QString, method);
        const auto outcome = SelectionOutcome::fromMap(reply);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.code, code);
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.context.has_value(), hasContext);
        // An absent method and an empty one look alike here, so an empty column stands for both.
        QCOMPARE(outcome.method.value_or(QString()), method);
    }

    // The method is stricter than the context fields, many of which convert from numbers: a number
    // here throws instead of becoming "3".
    void nonTextMethodIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 SelectionOutcome::fromMap(map({{"ok", ch::Value(true)}, {"method", ch::Value(3)}})));
    }

    // Hosts may send numbers as text, text as numbers, or null. This pins what each field makes of
    // that.
    void contextFieldConversions()
    {
        // The handle needs more than 32 bits: 987654321012 is far above 2147483647, so a narrower
        // conversion on the way would change it.
        const auto c = SelectionContext::fromMap(map({{"text", ch::Value("t")},
                                                      {"hwnd", ch::Value(std::int64_t(987654321012))},
                                                      {"processId", ch::Value("4711")},
                                                      {"selStart", ch::Value()},
                                                      {"selEnd", ch::Value(3.0)},
                                                      {"appKind", ch::Value()},
                                                      {"windowTitle", ch::Value(0.1)},
                                                      {"runtimeId", ch::Value(7.0)},
                                                      {"canNativeReplace", ch::Value("true")},
                                                      {"clipboardRestored", ch::Value(0)}}));
        QCOMPARE(c.hwnd, QStringLiteral("987654321012"));
        QCOMPARE(c.processId, 4711);
        // Null is treated like a missing entry, so the offset stays at -1; the null appKind
        // becomes "generic" by the same rule.
        QCOMPARE(c.selStart, -1);
        QCOMPARE(c.selEnd, -1); // 3.0 reads "3.0", which is no integer
        QCOMPARE(c.appKind, QStringLiteral("generic"));
        QCOMPARE(c.windowTitle, QStringLiteral("0.1"));
        // A floating value keeps its fraction as text, "7.0" and not "7". That is also why selEnd
        // above cannot be read as an integer.
        QCOMPARE(c.runtimeId, QStringLiteral("7.0"));
        // A flag that is off by default needs a boolean true to turn it on; the text "true" does
        // not count.
        QVERIFY(!c.canNativeReplace);
        QVERIFY(c.clipboardRestored); // only a boolean false clears it
        QVERIFY(!c.truncated);
        QVERIFY(SelectionContext::fromMap(map({{"text", ch::Value("t")}, {"truncated", ch::Value(true)}})).truncated);
        QVERIFY(!SelectionContext::fromMap(map({{"text", ch::Value("t")}, {"truncated", ch::Value("true")}})).truncated);
    }

    // The context goes back to the host with a replace request, so whatever was captured has to
    // survive the way out and in.
    void channelMapRoundTrips()
    {
        // The flags and the fields with known defaults get other values here, so one that is lost
        // on the way shows up as a difference.
        const auto c = SelectionContext::fromMap(map({{"text", ch::Value("Body")},
                                                      {"hwnd", ch::Value("11")},
                                                      {"controlHwnd", ch::Value("12")},
                                                      {"processId", ch::Value(99)},
                                                      {"processName", ch::Value("WINWORD.EXE")},
                                                      {"windowTitle", ch::Value("Report")},
                                                      {"appKind", ch::Value("word")},
                                                      {"className", ch::Value("_WwG")},
                                                      {"automationId", ch::Value("a1")},
                                                      {"runtimeId", ch::Value("r1")},
                                                      {"captureMethod", ch::Value("word_com")},
                                                      {"replaceStrategy", ch::Value("word_com")},
                                                      {"canNativeReplace", ch::Value(true)},
                                                      {"selStart", ch::Value(4)},
                                                      {"selEnd", ch::Value(8)},
                                                      {"clipboardRestored", ch::Value(false)}}));
        const ch::Value wire = c.toChannelMap();
        // One entry for each of the sixteen values given above. A selection that was read in full
        // adds no entry for truncated.
        QCOMPARE(wire.get<ch::Map>().size(), std::size_t(16));
        // The types matter as well as the values: the process id goes out as an integer and the
        // flag as a boolean, not as text.
        QVERIFY(wire.find("processId")->isInt32());
        QVERIFY(wire.find("canNativeReplace")->isBool());
        QVERIFY(SelectionContext::fromMap(wire) == c);
    }

    void sourceLabel_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("label");
        // The title loses its outer spaces, and the process name follows in parentheses exactly as
        // the host sent it.
        QTest::newRow("title trimmed") << "  Inbox - Mail  "
                                       << "outlook.exe"
                                       << "Inbox - Mail (outlook.exe)";
        // A title of spaces counts as no title, so the process name stands alone without
        // parentheses.
        QTest::newRow("blank title") << "   "
                                     << "notepad.exe"
                                     << "notepad.exe";
        // With neither title nor process the label falls back to the application kind, which is
        // "generic" when the reply does not name one.
        QTest::newRow("nothing but kind") << ""
                                          << ""
                                          << "generic";
    }
    void sourceLabel()
    {
        QFETCH(QString, title);
        QFETCH(QString, process);
        QFETCH(QString, label);
        const auto c = SelectionContext::fromMap(
            map({{"windowTitle", ch::Value(title.toStdString())}, {"processName", ch::Value(process.toStdString())}}));
        QCOMPARE(c.sourceLabel(), label);
    }

    // The friendlier form of the label: the document first, then the application, without folders,
    // change marks or file endings.
    void displaySource_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("shown");
        // The leading star and the folders go, which leaves notes.txt. The last part of the title
        // names the application and supplies the capital letter that the process name lacks.
        QTest::newRow("editor with a temporary path") << "*/tmp/tmp.Xq81/notes.txt - Mousepad"
                                                      << "mousepad"
                                                      << "notes.txt \u2014 Mousepad";
        // The folder in parentheses after the file name is dropped, and gedit keeps the small
        // letter it has in the title.
        QTest::newRow("folder in brackets") << "report.odt (~/Documents) - gedit"
                                            << "gedit"
                                            << "report.odt \u2014 gedit";
        // Just the first and last parts of the title remain, so the mail address in the middle is
        // not shown. The "(3)" stays, since it is a count and not a folder.
        QTest::newRow("browser tab") << "Inbox (3) - me@example.org - Mail - Google Chrome"
                                     << "chrome"
                                     << "Inbox (3) \u2014 Google Chrome";
        // The title names no application, so the process does: notepad.exe loses its ending and
        // gets a capital letter. Backslashes separate folders too.
        QTest::newRow("Windows path, exe") << "C:\\Users\\ann\\plan.txt"
                                           << "notepad.exe"
                                           << "plan.txt \u2014 Notepad";
        // When the title is nothing but the application's name, it is shown once instead of on
        // both sides of the dash.
        QTest::newRow("title is the application") << "Mousepad"
                                                  << "mousepad"
                                                  << "Mousepad";
        QTest::newRow("no title") << "  "
                                  << "kate"
                                  << "Kate";
        QTest::newRow("nothing but kind") << ""
                                          << ""
                                          << "browser";
    }

    void displaySource()
    {
        QFETCH(QString, title);
        QFETCH(QString, process);
        QFETCH(QString, shown);
        // The kind is set to browser in each row, so the last fallback can be told apart from the
        // default kind.
        const auto c = SelectionContext::fromMap(map({{"windowTitle", ch::Value(title.toStdString())},
                                                      {"processName", ch::Value(process.toStdString())},
                                                      {"appKind", ch::Value("browser")}}));
        QCOMPARE(c.displaySource(), shown);
    }

    // A capture succeeds when there is text to work with; a successful reply alone is not enough.
    void applyCapture_data()
    {
        QTest::addColumn<SelectionOutcome>("outcome");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("keepsContext");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString nothing = QStringLiteral("Nothing is selected in the foreground application.");
        QTest::newRow("text captured") << SelectionOutcome::success(contextWith("Hi")) << int(SelectionPhase::captured)
                                       << true << QString() << QString();
        // Success without text becomes a failure, but the context stays, so it is still known
        // which window was asked.
        QTest::newRow("success with empty text") << SelectionOutcome::success(contextWith(""))
                                                 << int(SelectionPhase::failed) << true << "empty_selection" << nothing;
        // An empty code and message are filled with the ones for an empty selection, while the
        // next row shows that the host's own are kept.
        QTest::newRow("bare failure") << SelectionOutcome::fail("", "") << int(SelectionPhase::failed) << false
                                      << "empty_selection" << nothing;
        QTest::newRow("host code") << SelectionOutcome::fail("password", "Secure field.") << int(SelectionPhase::failed)
                                   << false << "password"
                                   << "Secure field.";
    }
    void applyCapture()
    {
        QFETCH(SelectionOutcome, outcome);
        QFETCH(int, phase);
        QFETCH(bool, keepsContext);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // Starts from a session with an old preview, which a capture always drops.
        SelectionSession s = SelectionLifecycle::applyPreview(
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("old"))), "P", QString("n"));
        // A capture starts with beginCapture, as in real use, so this tests both steps in order
        // and not applyCapture alone.
        s = SelectionLifecycle::applyCapture(SelectionLifecycle::beginCapture(s), outcome);
        QVERIFY(s.phase == SelectionPhase(phase));
        QCOMPARE(s.context.has_value(), keepsContext);
        if (keepsContext)
            QVERIFY(s.context == outcome.context);
        QCOMPARE(s.errorCode.value_or(QString()), code);
        QCOMPARE(s.errorMessage.value_or(QString()), message);
        // A preview belongs to the text it was made from. If it stayed, the old result could be
        // written over the new selection.
        QVERIFY(!s.previewText);
    }

    // The booleans in a row stand in the order of the columns. In each row canApply holds exactly
    // when canReplace or needsPaste does.
    void capabilities_data()
    {
        QTest::addColumn<SelectionSession>("session");
        QTest::addColumn<bool>("hasSelection");
        QTest::addColumn<bool>("canCopy");
        QTest::addColumn<bool>("canReplace");
        QTest::addColumn<bool>("needsPaste");
        QTest::addColumn<bool>("canApply");

        const SelectionSession native =
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("Sel", true)));
        const SelectionSession pasted =
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("Sel", false)));
        const SelectionSession spaces =
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("   ")));
        // The code a host returns when it cannot write directly and wants the user's consent to a
        // paste.
        const auto paste = SelectionOutcome::fail("paste_required", "Confirm a paste.");
        // The host read only the beginning of the selection: Copy, never Replace or a paste.
        SelectionContext cut = contextWith("Beginning", true);
        // Set by hand because contextWith has no parameter for it. Replacing would overwrite the
        // whole selection with a result made from its beginning.
        cut.truncated = true;
        const SelectionSession truncated = SelectionLifecycle::applyCapture({}, SelectionOutcome::success(cut));
        SelectionContext cutPasted = cut;
        // The same cut text in a window without direct writing, to show that the paste is withheld
        // as well.
        cutPasted.canNativeReplace = false;
        const SelectionSession truncatedPaste =
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(cutPasted));

        QTest::newRow("idle") << SelectionSession{} << false << false << false << false << false;
        // Spaces are text, unlike an empty selection. Copying is possible without a preview, but
        // applying needs one.
        QTest::newRow("only spaces is a selection") << spaces << true << true << false << false << false;
        QTest::newRow("native preview") << SelectionLifecycle::applyPreview(native, "New") << true << true << true
                                        << false << true;
        QTest::newRow("preview needing paste")
            << SelectionLifecycle::applyPreview(pasted, "New") << true << true << false << true << true;
        // An empty preview is not the same as none: it blocks copying, although the captured text
        // is still there.
        QTest::newRow("empty preview blocks copy")
            << SelectionLifecycle::applyPreview(native, "") << true << false << false << false << false;
        // Once the host has asked for a paste, its answer outweighs the native flag from the
        // capture, so direct writing is no longer offered.
        QTest::newRow("awaiting paste even if native")
            << SelectionLifecycle::applyReplace(SelectionLifecycle::applyPreview(native, "New"), paste) << true << true
            << false << true << true;
        // After a replacement the result can still be copied but not applied a second time.
        QTest::newRow("replaced") << SelectionLifecycle::applyReplace(SelectionLifecycle::applyPreview(native, "New"),
                                                                      SelectionOutcome::success({}, "word_com"))
                                  << true << true << false << false << false;
        QTest::newRow("cut selection, native window")
            << SelectionLifecycle::applyPreview(truncated, "New") << true << true << false << false << false;
        QTest::newRow("cut selection, paste window")
            << SelectionLifecycle::applyPreview(truncatedPaste, "New") << true << true << false << false << false;
        // Even a host that asks for a paste cannot bring it back for a cut selection.
        QTest::newRow("cut selection after a paste answer")
            << SelectionLifecycle::applyReplace(SelectionLifecycle::applyPreview(truncated, "New"), paste) << true
            << true << false << false << false;
        // Without the copied step this session would need a paste, as the earlier row with the
        // same context shows; copying ends that offer.
        QTest::newRow("copied") << SelectionLifecycle::copied(SelectionLifecycle::applyPreview(pasted, "New")) << true
                                << true << false << false << false;
        // A terminal's selection: its result is only ever copied.
        SelectionContext terminal = contextWith("ls -la", false);
        // The strategy makes the difference here. Without it, a context that has no native writing
        // would be offered a paste.
        terminal.replaceStrategy = "copy_only";
        QTest::newRow("terminal: copy only")
            << SelectionLifecycle::applyPreview(
                   SelectionLifecycle::applyCapture({}, SelectionOutcome::success(terminal)), "ls -l")
            << true << true << false << false << false;
    }

    // What the panels say after a replace: "Replaced" only for what was seen in the document.
    void replaceOutcomeHint_data()
    {
        // A map rather than a boolean column, because a missing "verified" must stay distinct from
        // false.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("hint");
        const QString replaced = "Replaced in the document.";
        const QString unverified = "Pasted, not verified: check the document.";
        QTest::newRow("native write") << QVariantMap{{"method", "atspi_editable"}, {"verified", true}} << replaced;
        // Silence is read by method: a direct write counts as done when the host does not say,
        // while a paste, in the last row, counts as unverified.
        QTest::newRow("native write of a host that does not say") << QVariantMap{{"method", "em_replace_sel"}}
                                                                 << replaced;
        QTest::newRow("paste seen in the document") << QVariantMap{{"method", "clipboard_paste"}, {"verified", true}}
                                                    << replaced;
        QTest::newRow("paste that could not be read back")
            << QVariantMap{{"method", "clipboard_paste"}, {"verified", false}} << unverified;
        QTest::newRow("paste of a host that does not say") << QVariantMap{{"method", "clipboard_paste"}} << unverified;
    }
    void replaceOutcomeHint()
    {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, hint);
        ch::Map m{{ch::Value("ok"), ch::Value(true)},
                  {ch::Value("code"), ch::Value("ok")},
                  {ch::Value("method"), ch::Value(reply.value("method").toString().toStdString())}};
        // The entry is added just when the row has one, so the parser meets a truly absent key.
        if (reply.contains("verified"))
            m[ch::Value("verified")] = ch::Value(reply.value("verified").toBool());
        const SelectionSession preview = SelectionLifecycle::applyPreview(
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("Sel", true))), "New");
        // The reply goes through the real parsing, so the test covers the whole way from the
        // channel entry to the sentence on the panel.
        const SelectionSession done = SelectionLifecycle::applyReplace(preview, SelectionOutcome::fromMap(ch::Value(m)));
        // An unverified paste ends in the same phase as a verified write; the hint alone carries
        // the doubt.
        QVERIFY(done.phase == SelectionPhase::replaced);
        QCOMPARE(selection_hints::phaseHint(done), hint);
    }
    void capabilities()
    {
        QFETCH(SelectionSession, session);
        QFETCH(bool, hasSelection);
        QFETCH(bool, canCopy);
        QFETCH(bool, canReplace);
        QFETCH(bool, needsPaste);
        QFETCH(bool, canApply);
        QCOMPARE(session.hasSelection(), hasSelection);
        QCOMPARE(session.canCopy(), canCopy);
        QCOMPARE(session.canReplace(), canReplace);
        QCOMPARE(session.needsPasteApproval(), needsPaste);
        QCOMPARE(session.canApplyToSelection(), canApply);
    }

    // Follows one session through many steps, so each check depends on the ones before it.
    void transitionsKeepWhatTheyShould()
    {
        const SelectionSession captured =
            SelectionLifecycle::applyCapture({}, SelectionOutcome::success(contextWith("A")));
        // The preview of an earlier run stays through a new run and beside a failure.
        SelectionSession s = SelectionLifecycle::applyPreview(captured, "B", QString("note"));
        // A new run may fail. Keeping the earlier preview and its note until a new one arrives
        // means the user does not lose a usable result.
        s = SelectionLifecycle::beginTransform(s);
        QVERIFY(s.phase == SelectionPhase::transforming);
        QCOMPARE(s.previewText.value_or(QString()), QStringLiteral("B"));
        QCOMPARE(s.transformNote.value_or(QString()), QStringLiteral("note"));
        s = SelectionLifecycle::fail(s, "http_500", "Backend down");
        QVERIFY(s.phase == SelectionPhase::failed);
        QCOMPARE(s.previewText.value_or(QString()), QStringLiteral("B"));
        // A new preview without a note drops the old note and the error.
        s = SelectionLifecycle::applyPreview(s, "C");
        QVERIFY(!s.transformNote && !s.errorCode && !s.errorMessage);

        // paste_required wins over ok; the replace method survives a new capture and preview.
        auto weird = SelectionOutcome::success({}, "x");
        // An outcome that is both ok and asks for a paste. The code has to be looked at before the
        // flag, or the session would claim a replacement that did not happen.
        weird.code = "paste_required";
        QVERIFY(SelectionLifecycle::applyReplace(s, weird).phase == SelectionPhase::awaitingPasteApproval);
        // The result of the check above was not assigned, so this continues from the preview "C".
        s = SelectionLifecycle::applyReplace(SelectionLifecycle::beginReplace(s),
                                             SelectionOutcome::success({}, "word_com"));
        QVERIFY(s.phase == SelectionPhase::replaced);
        s = SelectionLifecycle::applyCapture(SelectionLifecycle::beginCapture(s),
                                             SelectionOutcome::success(contextWith("D")));
        s = SelectionLifecycle::applyPreview(s, "E");
        // The method of the last successful replacement outlives a new capture and a new preview,
        // and the failure below does not erase it either.
        QCOMPARE(s.replaceMethod.value_or(QString()), QStringLiteral("word_com"));
        s = SelectionLifecycle::applyReplace(s, SelectionOutcome::fail("target_gone", "Gone."));
        QCOMPARE(s.errorCode.value_or(QString()), QStringLiteral("target_gone"));
        QCOMPARE(s.replaceMethod.value_or(QString()), QStringLiteral("word_com"));

        // A clear flag wins over a value for the same field.
        QVERIFY(!s.copyWith({.previewText = QString("F"), .clearPreview = true}).previewText);
        // The text includes the name of the type, not just that of the value.
        QCOMPARE(toString(SelectionPhase::awaitingPasteApproval),
                 QStringLiteral("SelectionPhase.awaitingPasteApproval"));
    }

    // With nothing scripted, the fake reports an empty selection, so code that uses it meets the
    // failure path by default.
    void fakeServiceCountsAndAnswers()
    {
        FakeSelectionService fake;
        const auto captured = runTask(fake.capture());
        QVERIFY(!captured.ok);
        QCOMPARE(captured.code, QStringLiteral("empty_selection"));
        QCOMPARE(captured.message, QStringLiteral("Nothing is selected in the foreground application."));
        QVERIFY(runTask(fake.copyText("x")).ok);
        auto context = contextWith("Sel");
        context.replaceStrategy = "value_pattern";
        // A replacement succeeds and names the strategy of the given context as its method. It
        // returns no new context, so callers have to keep their own.
        const auto replaced = runTask(fake.replace(context, "New", true));
        QVERIFY(replaced.ok && !replaced.context);
        QCOMPARE(replaced.method.value_or(QString()), QStringLiteral("value_pattern"));
        QCOMPARE(fake.captures(), 1);
        QCOMPARE(fake.copies(), 1);
        QCOMPARE(fake.replaces(), 1);
    }

    // Runs the real service against a scripted host, with requests and replies passing through the
    // messenger.
    void channelServiceOverTheMessenger()
    {
        // Messages are delivered through the event loop of this object's thread, so a call
        // completes while runTask lets that loop run. The messenger is declared first and
        // therefore outlives the two ends that use it.
        ch::InProcessMessenger messenger(ch::postOnEventLoop(this));
        ScriptedSelectionHost host(messenger.hostSide());
        ChannelSelectionService service(messenger.appSide());

        // A reply has to be in place before the call that asks for it. The non-ASCII letters check
        // the text conversion along the way.
        host.replies["captureSelection"] =
            ch::MethodReply::success(map({{"ok", ch::Value(true)},
                                          {"text", ch::Value("Grüße")},
                                          {"hwnd", ch::Value("77")},
                                          {"replaceStrategy", ch::Value("value_pattern")},
                                          {"canNativeReplace", ch::Value(true)}}));
        const auto captured = runTask(service.capture());
        QVERIFY(captured.ok && captured.context);
        QCOMPARE(captured.context->text, QStringLiteral("Grüße"));
        // A capture takes no input, so the call carries a null value and not an empty map.
        QVERIFY(host.calls.back().arguments.isNull());

        host.replies["replaceSelection"] =
            ch::MethodReply::success(map({{"ok", ch::Value(true)}, {"method", ch::Value("value_pattern")}}));
        const auto replaced = runTask(service.replace(*captured.context, "Hello", true));
        QCOMPARE(replaced.method.value_or(QString()), QStringLiteral("value_pattern"));
        // Refers to the recorded call, so it is read before the next service call adds to the
        // list.
        const ch::Value &args = host.calls.back().arguments;
        QCOMPARE(host.calls.back().method, std::string("replaceSelection"));
        // Sixteen entries of the context plus "replacement" and "allowPaste" make eighteen, all in
        // one flat map.
        QCOMPARE(args.get<ch::Map>().size(), std::size_t(18));
        QCOMPARE(ch::args::stringAt(args, "replacement"), std::string("Hello"));
        QVERIFY(ch::args::boolAt(args, "allowPaste"));
        QCOMPARE(ch::args::stringAt(args, "hwnd"), std::string("77"));

        // A list is a successful reply of the wrong shape. It becomes a failed outcome and does
        // not throw, and the empty reply further down is treated the same way.
        host.replies["copyText"] = ch::MethodReply::success(ch::Value(ch::List{}));
        const auto unusable = runTask(service.copyText("abc"));
        QCOMPARE(ch::args::stringAt(host.calls.back().arguments, "text"), std::string("abc"));
        QCOMPARE(unusable.code, QStringLiteral("failed"));
        QCOMPARE(unusable.message, QStringLiteral("Unexpected native selection response."));

        host.replies["copyText"] = ch::MethodReply::success();
        QCOMPARE(runTask(service.copyText("abc")).message, QStringLiteral("Unexpected native selection response."));

        // An error reply keeps its own code, and the missing message is replaced by a general one.
        host.replies["copyText"] = ch::MethodReply::error("clipboard_failed", std::nullopt);
        const auto envelope = runTask(service.copyText("abc"));
        QCOMPARE(envelope.code, QStringLiteral("clipboard_failed"));
        QCOMPARE(envelope.message, QStringLiteral("The selection bridge failed."));

        // With no reply scripted, the call counts as not implemented. That exception reaches the
        // caller instead of becoming a failed outcome, so a missing host is not mistaken for a
        // failed capture.
        host.replies.erase("captureSelection");
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, runTask(service.capture()));
    }
};

// No window is opened here, so an application object without a GUI is enough; it still provides
// the event loop that the messenger needs.
QTEST_GUILESS_MAIN(SelectionTests)
#include "selection_tests.moc"
