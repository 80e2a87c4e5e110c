#include "selection_host_service.h"

#include "uia_client.h"
#include "win32_window.h"

#include "common/selection_replies.h"
#include "common/selection_rules.h"
#include "common/window_class_rules.h"

#include "quillory/channels/args.h"
#include "quillory/channels/trace.h"

#include <ole2.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillory::host::win32 {

using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

SelectionHostService *g_service = nullptr;

HWND rootOf(HWND window)
{
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return root ? root : window;
}

HWND handleAt(const Value &map, std::string_view key)
{
    const auto parsed = args::parseHandle(args::stringAt(map, key));
    return parsed ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*parsed)) : nullptr;
}

std::string handleText(HWND window)
{
    return args::handleToString(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)));
}

std::wstring windowText(HWND window)
{
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
    return text;
}

std::optional<std::wstring> readClipboardText()
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

} // namespace

namespace {
bool openClipboardRetrying()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(5);
    }
    return false;
}

bool isMemoryFormat(UINT format)
{
    switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
        return false;
    default:
        return !(format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
    }
}
} // namespace

ClipboardSnapshot::ClipboardSnapshot()
{
    if (!openClipboardRetrying())
        return;
    m_taken = true;
    m_sequence = GetClipboardSequenceNumber();
    bool hasDib = false;
    std::vector<UINT> skipped;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        hasDib = hasDib || format == CF_DIB || format == CF_DIBV5;
        if (!isMemoryFormat(format)) {
            skipped.push_back(format);
            continue;
        }
        HANDLE data = GetClipboardData(format);
        const SIZE_T size = data ? GlobalSize(data) : 0;
        const void *bytes = size ? GlobalLock(data) : nullptr;
        if (!bytes) {
            m_complete = false;
            continue;
        }
        const auto *begin = static_cast<const unsigned char *>(bytes);
        m_entries.push_back({format, std::vector<unsigned char>(begin, begin + size)});
        GlobalUnlock(data);
    }
    CloseClipboard();
    // The system makes a bitmap and its palette from a device-independent bitmap by itself.
    for (UINT format : skipped) {
        if (!(hasDib && (format == CF_BITMAP || format == CF_PALETTE)))
            m_complete = false;
    }
}

ClipboardSnapshot::~ClipboardSnapshot()
{
    putBack();
}

bool ClipboardSnapshot::putBack()
{
    if (m_putBack)
        return m_restored;
    m_putBack = true;
    if (!m_taken)
        return false;
    // Nothing replaced the user's clipboard: writing it again would only lose what could not
    // be copied.
    if (GetClipboardSequenceNumber() == m_sequence)
        return m_restored = true;
    if (!openClipboardRetrying())
        return false;
    EmptyClipboard();
    bool ok = m_complete;
    for (const Entry &entry : m_entries) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, entry.bytes.size());
        void *target = memory ? GlobalLock(memory) : nullptr;
        if (!target) {
            if (memory)
                GlobalFree(memory);
            ok = false;
            continue;
        }
        std::memcpy(target, entry.bytes.data(), entry.bytes.size());
        GlobalUnlock(memory);
        if (!SetClipboardData(entry.format, memory)) {
            GlobalFree(memory);
            ok = false;
        }
    }
    CloseClipboard();
    return m_restored = ok;
}

SelectionHostService::SelectionHostService(HWND ownWindow, channels::BinaryMessenger &messenger,
                                           const AutomationFactory &automationFactory)
    : m_ownWindow(ownWindow), m_channel(messenger, kChannelName)
{
    g_service = this;
    OleInitialize(nullptr);
    if (automationFactory)
        m_automation = automationFactory();
    else
        m_automation = UiAutomationClient::Create();
    m_hook =
        SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                        &SelectionHostService::_foregroundHook, 0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    // Wine installs the hook but never delivers EVENT_SYSTEM_FOREGROUND, and a hook can miss
    // changes while the thread is busy: a thread timer checks the foreground window as well.
    m_pollTimer = SetTimer(nullptr, 0, kForegroundPollMs, &SelectionHostService::_pollTimer);
    HWND foreground = GetForegroundWindow();
    m_lastTarget = foreground == m_ownWindow ? nullptr : foreground;
    m_polledForeground = foreground;
    m_channel.setMethodCallHandler(
        [this](const channels::MethodCall &call, channels::MethodResult result) { _handle(call, std::move(result)); });
}

SelectionHostService::~SelectionHostService()
{
    if (m_hook)
        UnhookWinEvent(m_hook);
    if (m_pollTimer)
        KillTimer(nullptr, m_pollTimer);
    m_automation.reset();
    if (g_service == this)
        g_service = nullptr;
    m_channel.setMethodCallHandler({});
}

void CALLBACK SelectionHostService::_foregroundHook(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD)
{
    if (g_service && window)
        g_service->_foregroundChanged(window);
}

void CALLBACK SelectionHostService::_pollTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_service)
        g_service->_pollForeground();
}

void SelectionHostService::_pollForeground()
{
    HWND foreground = GetForegroundWindow();
    if (!foreground || foreground == m_polledForeground)
        return;
    m_polledForeground = foreground;
    // Like the hook: windows of the host's own process are not targets.
    DWORD processId = 0;
    GetWindowThreadProcessId(foreground, &processId);
    if (processId != GetCurrentProcessId())
        _foregroundChanged(foreground);
}

void SelectionHostService::_foregroundChanged(HWND window)
{
    if (_isOwn(window))
        return;
    m_lastTarget = rootOf(window);
}

bool SelectionHostService::_isOwn(HWND window) const
{
    return window && (window == m_ownWindow || GetAncestor(window, GA_ROOT) == m_ownWindow);
}

HWND SelectionHostService::ResolveTarget() const
{
    HWND target = GetForegroundWindow();
    if (!target || _isOwn(target))
        target = m_lastTarget;
    if (!target || target == m_ownWindow || !IsWindow(target))
        return nullptr;
    return target;
}

std::string SelectionHostService::ProcessNameOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    wchar_t path[MAX_PATH]{};
    DWORD size = MAX_PATH;
    std::string name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        std::wstring full(path, size);
        const auto slash = full.find_last_of(L'\\');
        name = Utf8FromUtf16(slash == std::wstring::npos ? full : full.substr(slash + 1));
    }
    CloseHandle(process);
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string SelectionHostService::ClassNameOf(HWND window)
{
    wchar_t name[256]{};
    const int length = window ? GetClassNameW(window, name, 256) : 0;
    return length > 0 ? Utf8FromUtf16(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
}

bool SelectionHostService::IsConsoleWindow(HWND window)
{
    if (!window)
        return false;
    wchar_t name[64]{};
    const int length = GetClassNameW(window, name, 64);
    if (length <= 0)
        return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Consoles and the terminal emulators (mintty, ConEmu, Windows Terminal, WezTerm, ...).
    return IsTerminal(ProcessNameOf(processId), Utf8FromUtf16(std::wstring(name, static_cast<std::size_t>(length))));
}

bool SelectionHostService::FocusTarget(HWND window)
{
    if (!window || !IsWindow(window))
        return false;
    HWND root = rootOf(window);
    if (IsIconic(root))
        ShowWindow(root, SW_RESTORE);
    DWORD processId = 0;
    const DWORD thread = GetWindowThreadProcessId(root, &processId);
    if (processId)
        AllowSetForegroundWindow(processId);
    const DWORD ownThread = GetCurrentThreadId();
    const bool attached = thread && thread != ownThread && AttachThreadInput(ownThread, thread, TRUE);
    BringWindowToTop(root);
    ShowWindow(root, SW_SHOW);
    SetForegroundWindow(root);
    SetActiveWindow(root);
    SetFocus(window);
    if (attached)
        AttachThreadInput(ownThread, thread, FALSE);
    HWND foreground = GetForegroundWindow();
    return foreground == root || foreground == window || rootOf(foreground) == root;
}

HWND SelectionHostService::FocusedControlOf(HWND target)
{
    if (!target || !IsWindow(target))
        return nullptr;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(target, nullptr), &info) || !info.hwndFocus)
        return nullptr;
    HWND focus = info.hwndFocus;
    return focus == target || rootOf(focus) == target ? focus : nullptr;
}

std::optional<SelectionHostService::EditSelectionResult> SelectionHostService::EditSelection(HWND control)
{
    DWORD start = 0, end = 0;
    SendMessageW(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring text = windowText(control);
    if (!(start < end && end <= text.size()))
        return std::nullopt;
    return EditSelectionResult{Utf8FromUtf16(text.substr(start, end - start)), static_cast<int>(start),
                               static_cast<int>(end)};
}

void SelectionHostService::SendChord(WORD key)
{
    INPUT inputs[4]{};
    const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, inputs, sizeof(INPUT));
}

bool SelectionHostService::WaitForModifiersReleased(DWORD timeoutMs)
{
    const int modifiers[] = {VK_CONTROL, VK_MENU, VK_SHIFT, VK_LWIN, VK_RWIN};
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        bool held = false;
        for (int vk : modifiers)
            held = held || (GetAsyncKeyState(vk) & 0x8000) != 0;
        if (!held)
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(10);
    }
}

SelectionHostService::ClipboardCopy SelectionHostService::CopyViaClipboard(HWND target)
{
    if (!target || IsConsoleWindow(target) || IsConsoleWindow(rootOf(target)))
        return {};
    ClipboardSnapshot snapshot;
    const DWORD sequence = GetClipboardSequenceNumber();
    if (!FocusTarget(target))
        return {};
    HWND foreground = GetForegroundWindow();
    if (target != foreground && target != rootOf(foreground))
        return {};
    // The hotkey's own keys may still be down: the target would see Ctrl+Alt+C and copy
    // nothing, and the old clipboard would be taken for the selection.
    WaitForModifiersReleased();
    SendChord('C');
    Sleep(80);
    if (GetClipboardSequenceNumber() == sequence)
        Sleep(120);
    if (GetClipboardSequenceNumber() == sequence)
        return {}; // nothing was copied: the clipboard is left exactly as it was
    ClipboardCopy copy;
    copy.text = Utf8FromUtf16(readClipboardText().value_or(std::wstring()));
    copy.restored = snapshot.putBack();
    return copy;
}

Value SelectionHostService::Capture()
{
    HWND target = ResolveTarget();
    if (!target)
        return NoTargetFailure();
    DWORD processId = 0;
    GetWindowThreadProcessId(target, &processId);
    const std::string processName = ProcessNameOf(processId);
    const std::string appKind = AppKindOf(processName);
    wchar_t title[512]{};
    GetWindowTextW(target, title, 512);
    const std::string windowTitle = Utf8FromUtf16(title);

    std::optional<AutomationElementInfo> element;
    HWND control = nullptr;
    if (m_automation) {
        element = m_automation->elementFor(target, m_ownWindow);
        control = element ? element->nativeWindow : nullptr;
    } else {
        // Without UI Automation (Wine) only the edit-control messages can read a selection:
        // the focused control of the target must be an edit control. Anything else is left
        // alone, the clipboard path included, since nothing tells a password box or a
        // terminal-like view from a document there.
        control = FocusedControlOf(target);
        if (!control || !IsEditLikeClass(ClassNameOf(control)))
            return InaccessibleFailure();
    }
    if (control && !IsWindow(control))
        control = nullptr;
    const LONG_PTR controlStyle = control ? GetWindowLongPtrW(control, GWL_STYLE) : 0;
    if ((element && element->isPassword) || (controlStyle & ES_PASSWORD))
        return PasswordFailure();

    // Without an element the edit control itself says whether it can be edited (a disabled
    // one never holds the focus).
    const bool enabled = element ? element->isEnabled : true;
    const std::string value = element && element->value ? *element->value : std::string();
    const bool readOnly = element ? element->value && element->readOnly : (controlStyle & ES_READONLY) != 0;
    const bool office = appKind == "word" || appKind == "powerpoint";
    if (!office && (!enabled || readOnly)) {
        std::string selection = element ? element->selection : std::string();
        if (!element && control) {
            if (const auto edit = EditSelection(control))
                selection = edit->text;
        }
        if (!enabled || (readOnly && selection.empty() && value.empty()))
            return ProtectedFailure();
    }

    std::string text;
    std::string method = "uia_textpattern";
    if (office) {
        const OfficeApp app = appKind == "word" ? OfficeApp::word : OfficeApp::powerpoint;
        if (const auto selected = OfficeSelectionText(m_officeLocator, app); selected && !selected->empty()) {
            text = *selected;
            method = appKind == "word" ? "word_com" : "powerpoint_com";
        }
    }
    if (text.empty() && element)
        text = element->walkSelection;
    int selStart = -1, selEnd = -1;
    const bool editLike = control && IsEditLikeClass(ClassNameOf(control));
    if (text.empty() && editLike) {
        if (const auto edit = EditSelection(control)) {
            text = edit->text;
            method = "em_getsel";
            selStart = edit->start;
            selEnd = edit->end;
        }
    }
    bool clipboardRestored = true;
    if (text.empty()) {
        if (office)
            return EmptySelectionFailure();
        ClipboardCopy copy = CopyViaClipboard(target);
        if (copy.text.empty())
            return EmptySelectionFailure();
        text = std::move(copy.text);
        clipboardRestored = copy.restored;
        method = "clipboard";
    }
    // The application says so when only the first part of a longer selection was read.
    const bool truncated = text.size() > kMaxSelectionBytes;
    text = CutUtf8(text);

    std::string strategy;
    if (editLike)
        strategy = "em_replace_sel";
    else if (appKind == "word")
        strategy = "word_com";
    else if (appKind == "powerpoint")
        strategy = "powerpoint_com";
    else if (!value.empty() && value == text)
        strategy = "value_pattern";
    else
        strategy = "clipboard_paste";

    return Map{
        {"ok", Value(true)},
        {"code", Value("ok")},
        {"text", Value(text)},
        {"hwnd", Value(handleText(target))},
        {"controlHwnd", Value(handleText(control))},
        {"processId", Value(static_cast<std::int32_t>(processId))},
        {"processName", Value(processName)},
        {"windowTitle", Value(windowTitle)},
        {"appKind", Value(appKind)},
        {"className", Value(ClassNameOf(control ? control : target))},
        {"automationId", Value(element ? element->automationId : std::string())},
        {"runtimeId", Value(element ? element->runtimeId : std::string())},
        {"captureMethod", Value(method)},
        {"replaceStrategy", Value(strategy)},
        {"canNativeReplace", Value(strategy != "clipboard_paste")},
        {"selStart", Value(static_cast<std::int32_t>(selStart))},
        {"selEnd", Value(static_cast<std::int32_t>(selEnd))},
        {"clipboardRestored", Value(clipboardRestored)},
        {"truncated", Value(truncated)},
    };
}

Value SelectionHostService::Validate(const Value &argument)
{
    if (!argument.isMap())
        return SelectionFailure("bad_args", "Missing selection context.");
    HWND target = handleAt(argument, "hwnd");
    const std::string text = args::stringAt(argument, "text");
    const auto expectedProcess = static_cast<DWORD>(args::intAt(argument, "processId"));
    if (!target || !IsWindow(target))
        return TargetGoneFailure();
    DWORD processId = 0;
    GetWindowThreadProcessId(target, &processId);
    if (expectedProcess != 0 && expectedProcess != processId)
        return WindowChangedFailure();

    std::string current;
    if (!m_automation) {
        // The edit control capture found, while it is still inside the target.
        HWND control = handleAt(argument, "controlHwnd");
        if (control && IsWindow(control) && rootOf(control) == target && IsEditLikeClass(ClassNameOf(control))) {
            if (const auto edit = EditSelection(control))
                current = edit->text;
        }
    } else {
        const auto element = m_automation->focusedElement();
        HWND native = element ? element->nativeWindow : nullptr;
        if (native && (native == target || rootOf(native) == target)) {
            current = element->selection;
            HWND control = handleAt(argument, "controlHwnd");
            if (current.empty() && control && IsWindow(control) && IsEditLikeClass(ClassNameOf(control))) {
                if (const auto edit = EditSelection(control))
                    current = edit->text;
            }
        }
    }
    const std::string appKind = args::stringAt(argument, "appKind");
    if (current.empty() && (appKind == "word" || appKind == "powerpoint")) {
        const OfficeApp app = appKind == "word" ? OfficeApp::word : OfficeApp::powerpoint;
        current = OfficeSelectionText(m_officeLocator, app).value_or(std::string());
    }
    if (!current.empty() && !SameText(current, text))
        return SelectionChangedFailure();

    const Value *strategy = argument.find("replaceStrategy");
    return Map{{"ok", Value(true)},
               {"code", Value("ok")},
               {"canNativeReplace", Value(args::boolAt(argument, "canNativeReplace"))},
               {"replaceStrategy", Value(strategy && strategy->isString() ? strategy->get<std::string>() : "")}};
}

bool SelectionHostService::EditReplace(HWND window, const std::wstring &expected, const std::wstring &replacement)
{
    if (!window || !IsWindow(window) || !IsEditLikeClass(ClassNameOf(window)))
        return false;
    DWORD start = 0, end = 0;
    SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring text = windowText(window);
    if (start < end) {
        const std::size_t from = std::min<std::size_t>(start, text.size());
        const std::size_t to = std::min<std::size_t>(end, text.size());
        if (text.substr(from, to - from) != expected)
            return false;
    } else {
        // No selection any more: only a control holding exactly the captured text is
        // replaced, as a whole (inserting at the caret would duplicate the text).
        if (text != expected)
            return false;
        SendMessageW(window, EM_SETSEL, 0, -1);
    }
    SetFocus(window);
    SendMessageW(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(replacement.c_str()));
    return true;
}

bool SelectionHostService::ControlledPaste(HWND target, HWND control, const std::wstring &replacement)
{
    // Terminals never get key strokes (Ctrl+V may run what it pastes): the paste fails before
    // the clipboard is touched.
    if (IsConsoleWindow(target) || IsConsoleWindow(rootOf(target)))
        return false;
    ClipboardSnapshot snapshot;
    if (!openClipboardRetrying()) {
        snapshot.putBack();
        return false;
    }
    EmptyClipboard();
    const std::size_t bytes = (replacement.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void *locked = memory ? GlobalLock(memory) : nullptr;
    if (!locked) {
        if (memory)
            GlobalFree(memory);
        CloseClipboard();
        snapshot.putBack();
        return false;
    }
    std::memcpy(locked, replacement.c_str(), bytes);
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory))
        GlobalFree(memory);
    CloseClipboard();

    HWND root = target && IsWindow(target) ? rootOf(target) : target;
    const bool controlExists = control && IsWindow(control);
    const bool focused = FocusTarget(controlExists ? control : target) || FocusTarget(root) || FocusTarget(target);
    Sleep(focused ? 60 : 120);

    if (controlExists && IsEditLikeClass(ClassNameOf(control))) {
        SendMessageW(control, WM_PASTE, 0, 0);
        Sleep(80);
    } else {
        HWND foreground = GetForegroundWindow();
        if (foreground != target && foreground != control && rootOf(foreground) != root
            && rootOf(foreground) != target) {
            FocusTarget(root ? root : target);
            Sleep(80);
        }
        WaitForModifiersReleased();
        SendChord('V');
        Sleep(120);
    }
    return snapshot.taken() && snapshot.putBack();
}

Value SelectionHostService::Replace(const Value &argument)
{
    if (!argument.isMap())
        return SelectionFailure("bad_args", "Missing replace payload.");
    const Value checked = Validate(argument);
    if (!args::boolAt(checked, "ok"))
        return checked;

    const std::string text = args::stringAt(argument, "text");
    const std::string replacement = args::stringAt(argument, "replacement");
    const bool allowPaste = args::boolAt(argument, "allowPaste");
    const std::string strategy = args::stringAt(argument, "replaceStrategy");
    HWND target = handleAt(argument, "hwnd");
    HWND control = handleAt(argument, "controlHwnd");
    const std::wstring replacementWide = Utf16FromUtf8(replacement);

    bool done = false;
    if (strategy == "em_replace_sel")
        done = EditReplace(control ? control : target, Utf16FromUtf8(text), replacementWide);
    else if (strategy == "word_com")
        done = OfficeReplaceSelection(m_officeLocator, OfficeApp::word, text, replacement);
    else if (strategy == "powerpoint_com")
        done = OfficeReplaceSelection(m_officeLocator, OfficeApp::powerpoint, text, replacement);
    else if (strategy == "value_pattern" && m_automation)
        done = m_automation->replaceValue(target, text, replacement);
    if (done)
        return ReplacedBy(strategy);

    if (!allowPaste)
        return PasteRequiredFailure();
    if (ControlledPaste(target, control, replacementWide))
        return ReplacedBy("clipboard_paste", false); // nothing reads the document back here
    return PasteFailedFailure();
}

Value SelectionHostService::CopyText(const Value &argument)
{
    const std::wstring text = Utf16FromUtf8(args::stringAt(argument, "text"));
    if (!OpenClipboard(nullptr))
        return SelectionFailure("clipboard_failed", "Could not open the clipboard.");
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void *locked = memory ? GlobalLock(memory) : nullptr;
    if (!locked) {
        if (memory)
            GlobalFree(memory);
        CloseClipboard();
        return SelectionFailure("clipboard_failed", "Could not allocate clipboard memory.");
    }
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory))
        GlobalFree(memory);
    CloseClipboard();
    return Map{{"ok", Value(true)}, {"code", Value("ok")}};
}

void SelectionHostService::_handle(const channels::MethodCall &call, channels::MethodResult result)
{
    if (call.method == "captureSelection") {
        channels::trace("capture-start");
        Value captured = Capture();
        channels::trace("capture-done");
        // How it ended, for the tests of the whole program ("capture-ok", "capture-password", ...).
        channels::trace(("capture-" + args::stringAt(captured, "code")).c_str());
        result.success(std::move(captured));
    } else if (call.method == "validateSelection")
        result.success(Validate(call.arguments));
    else if (call.method == "replaceSelection") {
        Value replaced = Replace(call.arguments);
        if (args::boolAt(replaced, "ok"))
            channels::trace(("write-by-" + args::stringAt(replaced, "method")).c_str());
        result.success(std::move(replaced));
    }
    else if (call.method == "copyText")
        result.success(CopyText(call.arguments));
    else
        result.notImplemented();
}

} // namespace quillory::host::win32
