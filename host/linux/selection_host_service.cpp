#include "selection_host_service.h"

#include "atspi_text.h"
#include "log_categories.h"
#include "x11_selection.h"

#include "common/selection_replies.h"
#include "common/selection_rules.h"

#include "quillory/channels/args.h"
#include "quillory/channels/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <unistd.h>

#undef signals
#include <atspi/atspi.h>

namespace quillory::host {

using channels::Map;
using channels::MethodCall;
using channels::MethodResult;
using channels::Value;
namespace args = channels::args;

namespace {

constexpr std::uint32_t kXkC = 0x63, kXkV = 0x76, kXkSlash = 0x2f, kXkInsert = 0xff63, kXkDelete = 0xffff;

// A paste: the application asks for the text within this time after the keys, and reads it
// (often several times: TARGETS, then the text, then again) until it has been quiet for the
// settle time; the clipboard goes back only then.
constexpr int kPasteFirstRequestMs = 1500;
constexpr int kPasteSettleMs = 300;
constexpr int kPasteLongestMs = 3000;
// The pasted text shows in the document a moment after it was read.
constexpr int kPasteVerifyMs = 800;

// The clipboard keeper beside the program (QUILLORY_CLIPBOARD_KEEPER names another).
std::string clipboardKeeperPath()
{
    const QByteArray named = qgetenv("QUILLORY_CLIPBOARD_KEEPER");
    if (!named.isEmpty())
        return named.toStdString();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillory-clipboard-keeper")).toStdString();
}

bool isOk(const Value &reply)
{
    return args::boolAt(reply, "ok");
}

// Yields 0 for no window. X window ids have 32 bits: without the range check 4294967297 would be
// cut to 1 and name a different window.
std::uint32_t windowAt(const Value &map, const char *key)
{
    // A handle that is not a decimal number names no window.
    const auto handle = args::parseHandle(args::stringAt(map, key));
    return handle && *handle <= 0xffffffffu ? std::uint32_t(*handle) : 0;
}

std::string accessibleId(AtspiAccessible *element)
{
    if (!element)
        return {};
    GError *error = nullptr;
    gchar *id = atspi_accessible_get_accessible_id(element, &error);
    if (error)
        g_error_free(error);
    // The string may be null and belongs to the caller, so it is copied and then freed; g_free
    // accepts null.
    std::string out = id ? id : "";
    g_free(id);
    return out;
}

} // namespace

// Registers the handler only; the connections wait for start, which _handle also calls.
SelectionHostService::SelectionHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent)
    : QObject(parent), m_window(window), m_channel(messenger, kChannelName)
{
    m_channel.setMethodCallHandler(
        [this](const MethodCall &call, MethodResult result) { _handle(call, std::move(result)); });
}

void SelectionHostService::start()
{
    if (m_started)
        return;
    m_started = true;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QString error;
        m_x11 = x11::X11Selection::open(&error);
        if (!m_x11)
            qCWarning(lcSelection, "selection without X11: %s", qPrintable(error));
    }
    if (m_x11) {
        m_x11->setClipboardKeeper(clipboardKeeperPath());
        m_atspi = std::make_unique<atspi::AccessibleText>();
        connect(m_x11.get(), &x11::X11Selection::activeWindowChanged, this,
                [this](xcb_window_t active) { _track(active); });
        _track(m_x11->activeWindow());
        m_x11->processPendingEvents();
    }
}

SelectionHostService::~SelectionHostService()
{
    // The handler captures this object, so it is removed before the members go.
    m_channel.setMethodCallHandler({});
}

void SelectionHostService::_handle(const MethodCall &call, MethodResult result)
{
    start();
    if (call.method == "captureSelection") {
        channels::trace("capture-start");
        Value captured = capture();
        channels::trace("capture-done");
        result.success(std::move(captured));
    } else if (call.method == "validateSelection")
        result.success(validate(call.arguments));
    else if (call.method == "replaceSelection")
        result.success(replace(call.arguments));
    else if (call.method == "copyText")
        result.success(copyText(call.arguments));
    else
        result.notImplemented();
    // Events that came in during the call are handled from the event loop, after the reply. The
    // X11 object is the timer's context, so the lambda is dropped if that object goes first.
    if (m_x11)
        QTimer::singleShot(0, m_x11.get(), [x = m_x11.get()] { x->processPendingEvents(); });
}

bool SelectionHostService::_isOwn(std::uint32_t window)
{
    if (m_window && window == std::uint32_t(m_window->winId()))
        return true;
    return m_x11 && m_x11->pidOf(window) == std::uint32_t(::getpid());
}

void SelectionHostService::_track(std::uint32_t window)
{
    // openbox sets None between activations: keep the last real one.
    if (window && !_isOwn(window))
        m_lastTarget = window;
}

// Uses m_x11 without a check: its callers get here only after finding a window through it.
atspi::AccessibleText::WindowMatch SelectionHostService::_windowMatch(std::uint32_t window)
{
    return {m_x11->titleOf(window), window == m_x11->activeWindow()};
}

// While the host is active, the last foreign window stands in: if window 42 was active before the
// host, the answer is 42, provided it still exists. 0 means there is no target.
std::uint32_t SelectionHostService::ResolveTarget()
{
    if (!m_x11)
        return 0;
    std::uint32_t target = m_x11->activeWindow();
    if (!target || _isOwn(target))
        target = m_lastTarget;
    if (!target || _isOwn(target) || !m_x11->windowExists(target))
        return 0;
    return target;
}

std::string SelectionHostService::ProcessNameOf(std::uint32_t pid)
{
    if (pid == 0)
        return {};
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // The link cannot be read once the process has ended, for instance; the name is then empty.
    if (error)
        return {};
    std::string path = exe.string();
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this suffix when the running program's file was removed, as an upgrade does.
    // "/usr/bin/gedit (deleted)" has 24 characters and is cut by 10 to "/usr/bin/gedit".
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return ExecutableBaseName(path);
}

Value SelectionHostService::capture()
{
    const std::uint32_t target = ResolveTarget();
    if (!target)
        return NoTargetFailure();
    const std::uint32_t pid = m_x11->pidOf(target);
    const std::string processName = ProcessNameOf(pid);
    const std::string windowClass = m_x11->classOf(target);
    const std::string appKind = AppKindOf(processName, windowClass);
    const std::string title = m_x11->titleOf(target);

    // Without the accessibility bus password fields cannot be recognised: read nothing.
    if (!m_atspi || !m_atspi->available())
        return InaccessibleFailure();

    // While the hotkey's keys are held some toolkits show the window as inactive and its
    // focused element as unfocused: read the focus once they are up.
    m_x11->waitForModifiersReleased(600);
    std::optional<atspi::TextElement> element = m_atspi->focusedText(pid, _windowMatch(target));
    if (element && (element->password || (LooksMasked(element->wholeText) && LooksMasked(element->selection))))
        return PasswordFailure();

    const bool readOnly = element && element->hasText && !element->editable;
    if (element && appKind != "word" && appKind != "powerpoint" && (!element->enabled || readOnly)) {
        if (!element->enabled || (element->selection.empty() && element->wholeText.empty()))
            return ProtectedFailure();
    }

    std::string text;
    std::string method;
    const bool partial = element && element->spansObjects && element->selectionIncomplete;
    if (element && !element->selection.empty() && !partial) {
        text = element->selection;
        method = "atspi_text";
    }
    if (partial)
        qCInfo(lcSelection, "the selection runs over objects the accessibility tree does not show whole: "
                            "it is read from the primary selection or the clipboard instead");
    if (text.empty() && pid && m_x11->ownerPid("PRIMARY") == pid) {
        if (auto primary = m_x11->readText("PRIMARY")) {
            // A GTK password entry publishes its bullets: never pass them on as text.
            if (LooksMasked(*primary))
                return PasswordFailure();
            text = *primary;
            method = "primary_selection";
        }
    }
    bool clipboardRestored = true;
    if (text.empty()) {
        ClipboardCopy copy = _copyViaClipboard(target);
        text = std::move(copy.text);
        clipboardRestored = copy.restored;
        method = "clipboard";
    }
    if (text.empty())
        return EmptySelectionFailure();
    const bool truncated = text.size() > kMaxSelectionBytes;
    text = CutUtf8(text);

    // A native write stays inside one element; a selection over several is replaced by a
    // paste, which the application applies to its whole selection.
    const bool native = method == "atspi_text" && element->editable && element->enabled && !element->spansObjects;
    const bool terminal = PastePlanFor(processName, windowClass).keys == PastePlan::Keys::none;
    const std::string strategy = terminal ? "copy_only" : native ? "atspi_editable" : "clipboard_paste";
    qCInfo(lcSelection, "captured from %s (%s) by %s%s; written back by %s", processName.c_str(), appKind.c_str(),
           method.c_str(), element && element->spansObjects ? " over several objects" : "", strategy.c_str());
    channels::trace(("capture-by-" + method).c_str());
    return Value(Map{
        {Value("ok"), Value(true)},
        {Value("code"), Value("ok")},
        {Value("text"), Value(text)},
        {Value("hwnd"), Value(args::handleToString(target))},
        {Value("controlHwnd"), Value("0")},
        {Value("processId"), Value(std::int32_t(pid))},
        {Value("processName"), Value(processName)},
        {Value("windowTitle"), Value(title)},
        {Value("appKind"), Value(appKind)},
        {Value("className"), Value(windowClass)},
        {Value("automationId"), Value(accessibleId(element ? element->element.object : nullptr))},
        {Value("runtimeId"), Value("")},
        {Value("captureMethod"), Value(method)},
        {Value("replaceStrategy"), Value(strategy)},
        {Value("canNativeReplace"), Value(native)},
        {Value("selStart"), Value(std::int32_t(-1))},
        {Value("selEnd"), Value(std::int32_t(-1))},
        {Value("clipboardRestored"), Value(clipboardRestored)},
        {Value("truncated"), Value(truncated)},
    });
}

// The early returns carry no text, which capture reports as an empty selection.
SelectionHostService::ClipboardCopy SelectionHostService::_copyViaClipboard(std::uint32_t target)
{
    // Ctrl+C interrupts what runs in a terminal: no key strokes there, no clipboard work.
    const std::uint32_t pid = m_x11->pidOf(target);
    if (IsTerminal(ProcessNameOf(pid), m_x11->classOf(target)))
        return {};

    // Read before the copy replaces it; put back only if the copy really replaced it.
    const x11::ClipboardSnapshot snapshot = m_x11->snapshotClipboard();
    // sendCtrlChord names no window, so the target must really be active first, or the keys would
    // reach another application.
    if (!m_x11->activate(target) || m_x11->activeWindow() != target)
        return {};
    // The hotkey's keys may still be down: Ctrl+Alt+C would not copy.
    m_x11->releaseModifiers(500);
    // Counted before the keys go out: afterwards, a quick copy would already be included and the
    // wait would miss it.
    const int changes = m_x11->clipboardOwnerChanges();
    if (!m_x11->sendCtrlChord(kXkC))
        return {};
    auto changed = [&] { return m_x11->clipboardOwnerChanges() > changes; };
    // The second wait runs only if the first saw no change, so a copy has 200 ms in all to show
    // up.
    if (!m_x11->waitFor(changed, 80) && !m_x11->waitFor(changed, 120))
        return {}; // nothing was copied: the user's clipboard is as it was
    ClipboardCopy copy;
    copy.text = m_x11->readText("CLIPBOARD").value_or(std::string());
    // restoreClipboard stands first so that it runs for an incomplete snapshot too, although the
    // result is then false.
    copy.restored = m_x11->restoreClipboard(snapshot) && snapshot.complete;
    if (!copy.restored)
        qCWarning(lcSelection, "the clipboard could not be put back completely after a simulated copy: %s",
                  snapshot.items.empty() ? "it holds the copied selection instead"
                                         : "some of its formats could not be read and are missing");
    return copy;
}

Value SelectionHostService::validate(const Value &argument)
{
    if (!argument.isMap())
        return SelectionFailure("bad_args", "Missing selection context.");
    const std::uint32_t hwnd = windowAt(argument, "hwnd");
    const std::string text = args::stringAt(argument, "text");
    const std::int32_t expectedPid = args::intAt(argument, "processId");
    if (!hwnd || !m_x11 || !m_x11->windowExists(hwnd))
        return TargetGoneFailure();
    const std::uint32_t pid = m_x11->pidOf(hwnd);
    if (expectedPid != 0 && std::uint32_t(expectedPid) != pid)
        return WindowChangedFailure();

    // The selection as it is now, where it can be read: the accessible element's (all of it,
    // over several objects too), else the primary selection when capture read that.
    std::string current;
    if (m_atspi && m_atspi->available()) {
        if (auto element = m_atspi->focusedText(pid, _windowMatch(hwnd)); element && !element->password) {
            if (element->spansObjects && element->selectionIncomplete) {
                // Only some of it shows: each part that shows must be part of the captured text.
                const std::string whole = "\n" + NormalisedText(text) + "\n";
                for (const std::string &part : element->selectionParts) {
                    if (whole.find(NormalisedText(part)) == std::string::npos)
                        return SelectionChangedFailure();
                }
            } else {
                current = element->selection;
            }
        }
    }
    if (current.empty() && args::stringAt(argument, "captureMethod") == "primary_selection" && pid
        && m_x11->ownerPid("PRIMARY") == pid)
        current = m_x11->readText("PRIMARY").value_or(std::string());
    if (!current.empty() && !SameText(current, text))
        return SelectionChangedFailure();

    const Value *strategy = argument.find("replaceStrategy");
    return Value(Map{{Value("ok"), Value(true)},
                     {Value("code"), Value("ok")},
                     {Value("canNativeReplace"), Value(args::boolAt(argument, "canNativeReplace"))},
                     {Value("replaceStrategy"), Value(strategy ? args::toString(*strategy) : std::string())}});
}

Value SelectionHostService::replace(const Value &argument)
{
    if (!argument.isMap())
        return SelectionFailure("bad_args", "Missing replace payload.");
    Value checked = validate(argument);
    if (!isOk(checked))
        return checked;

    const std::string text = args::stringAt(argument, "text");
    const std::string replacement = args::stringAt(argument, "replacement");
    const bool allowPaste = args::boolAt(argument, "allowPaste");
    const std::string strategy = args::stringAt(argument, "replaceStrategy");
    const std::uint32_t hwnd = windowAt(argument, "hwnd");

    if (strategy == "copy_only")
        return TerminalFailure();
    if (strategy == "atspi_editable" && m_atspi && m_atspi->available()) {
        auto element = m_atspi->focusedText(m_x11->pidOf(hwnd), _windowMatch(hwnd));
        if (element && !element->password && element->editable && element->enabled && !element->spansObjects) {
            int start = -1, end = -1, ranges = 0;
            const std::string current =
                m_atspi->currentSelection(element->element.object, &start, &end, &ranges).value_or(std::string());
            // The element must still hold exactly the captured text selected.
            if (!SameText(current, text))
                return SelectionChangedFailure();
            // Several ranges cannot be written as one: that is left to a paste.
            if (ranges == 1 && m_atspi->replaceRange(element->element.object, start, end, replacement)) {
                qCInfo(lcSelection, "written natively through accessibility");
                channels::trace("write-by-atspi_editable");
                return ReplacedBy("atspi_editable");
            }
        }
    }

    if (!allowPaste)
        return PasteRequiredFailure();
    if (IsTerminal(ProcessNameOf(m_x11->pidOf(hwnd)), m_x11->classOf(hwnd)))
        return TerminalFailure();
    switch (_controlledPaste(hwnd, replacement)) {
    case Paste::verified:
        qCInfo(lcSelection, "written by a paste, seen in the document afterwards");
        channels::trace("write-by-clipboard_paste-verified");
        return ReplacedBy("clipboard_paste", true);
    case Paste::taken:
        qCInfo(lcSelection, "written by a paste the application read; the document cannot be read back here");
        channels::trace("write-by-clipboard_paste");
        return ReplacedBy("clipboard_paste", false);
    case Paste::notTaken:
        break;
    }
    qCInfo(lcSelection, "the application never asked for the pasted text: nothing was written");
    return PasteFailedFailure();
}

SelectionHostService::Paste SelectionHostService::_controlledPaste(std::uint32_t target, const std::string &replacement)
{
    const std::uint32_t pid = m_x11->pidOf(target);
    const PastePlan plan = PastePlanFor(ProcessNameOf(pid), m_x11->classOf(target));
    if (plan.keys == PastePlan::Keys::none)
        return Paste::notTaken;
    const x11::ClipboardSnapshot snapshot = m_x11->snapshotClipboard();
    if (!m_x11->ownClipboard(x11::X11Selection::textItems(replacement)))
        return Paste::notTaken; // the clipboard never changed hands
    // From here on the clipboard holds the replacement until it is put back.
    auto putBack = [&] {
        if (m_x11->restoreClipboard(snapshot))
            return;
        // Nothing of the old content could be read back: do not leave the replacement there.
        qCWarning(lcSelection, "the clipboard could not be put back after a paste: it is left empty");
        m_x11->ownClipboard({});
    };
    if (!m_x11->activate(target) || m_x11->activeWindow() != target) {
        putBack();
        return Paste::notTaken;
    }
    m_x11->releaseModifiers(500);
    const int requests = m_x11->clipboardDataRequests();
    bool sent = true;
    if (plan.deleteSelectionFirst)
        sent = m_x11->sendChord(0, kXkDelete);
    sent = sent
        && (plan.keys == PastePlan::Keys::shiftInsert ? m_x11->sendChord(x11::X11Selection::kXkShiftL, kXkInsert)
                                                        : m_x11->sendCtrlChord(kXkV));
    // The application asks for the text after the keys, and may read it more than once:
    // the clipboard goes back once it has been quiet for a while.
    const auto started = x11::ClipboardServer::Clock::now();
    const bool asked =
        sent && m_x11->waitFor([&] { return m_x11->clipboardDataRequests() > requests; }, kPasteFirstRequestMs);
    if (asked) {
        m_x11->waitFor(
            [&] {
                const auto now = x11::ClipboardServer::Clock::now();
                return now - m_x11->lastClipboardRequest() >= std::chrono::milliseconds(kPasteSettleMs)
                    || now - started >= std::chrono::milliseconds(kPasteLongestMs);
            },
            kPasteLongestMs);
    }
    if (asked) {
        const auto lastRead = std::chrono::duration_cast<std::chrono::milliseconds>(m_x11->lastClipboardRequest() - started);
        qCInfo(lcSelection, "requests for the pasted text: %d, the last %lld ms after the keys",
               m_x11->clipboardDataRequests() - requests, static_cast<long long>(lastRead.count()));
    }
    putBack();
    if (!asked) {
        if (plan.deleteSelectionFirst && sent) {
            // The selection went but nothing came in its place: undo the deletion.
            m_x11->sendCtrlChord(kXkSlash);
        }
        return Paste::notTaken;
    }
    if (!m_atspi || !m_atspi->available())
        return Paste::taken;
    // Read back until the text shows; a document that cannot be read at all will not
    // become readable meanwhile.
    std::optional<bool> seen;
    m_x11->waitFor(
        [&] {
            seen = m_atspi->textBeforeCaretIs(pid, _windowMatch(target), replacement);
            return seen.value_or(true);
        },
        kPasteVerifyMs);
    return seen.value_or(false) ? Paste::verified : Paste::taken;
}

// Unlike a paste, this leaves the text on the clipboard, as that is the result asked for.
Value SelectionHostService::copyText(const Value &argument)
{
    const std::string text = args::stringAt(argument, "text");
    if (!m_x11 || !m_x11->ownClipboard(x11::X11Selection::textItems(text)))
        return SelectionFailure("clipboard_failed", "Could not open the clipboard.");
    return Value(Map{{Value("ok"), Value(true)}, {Value("code"), Value("ok")}});
}

} // namespace quillory::host
