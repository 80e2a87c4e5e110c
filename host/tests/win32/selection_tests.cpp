// The Win32 selection service under Wine: target tracking with Wine's notepad, capture
// through the edit-control reader (EDIT and RichEdit) and the clipboard path with the user's
// clipboard put back, refusals (password, protected, consoles), validation and copy. UI
// Automation is absent in Wine 8, so the element it would report comes through a seam.

#include "check.h"
#include "child_window.h"
#include "wine_fixture.h"
#include "selection_host_service.h"

#include "common/window_class_rules.h"

#include "quillory/channels/args.h"

#include <richedit.h>

using namespace quillory;
using channels::Map;
using channels::Value;
using host::win32::AutomationElementInfo;
using host::win32::SelectionHostService;
using test::HostFixture;
using test::pumpUntil;

namespace {

// Drives the selection service through a host fixture: calls go out on this channel and the reply
// maps are checked field by field. A successful capture reply is reused as the context of later
// validate and replace calls, so scenarios capture first and then change the selection, the text
// or the process id. What automation reports is one FakeAutomation object that the test and the
// service share; the test changes it between calls. Clipboard sequence numbers taken around a call
// show whether the clipboard was written. The program is also its own helper: started in window
// mode it shows a window in another process and runs no tests.
constexpr const char *kChannel = "quillory/selection";

// What UI Automation would report; the test sets it before each capture.
struct FakeAutomation : host::win32::AutomationSource {
    // Both lookups return this same element, whatever window is asked about, and it stays in place
    // until the test assigns another. Left unset, it means that automation found no element.
    std::optional<AutomationElementInfo> element;
    std::optional<AutomationElementInfo> elementFor(HWND, HWND) override { return element; }
    std::optional<AutomationElementInfo> focusedElement() override { return element; }
    // A writable value that holds the captured text is replaced; anything else is refused.
    bool replaceValue(HWND, const std::string &expected, const std::string &replacement) override
    {
        // The order matters: the element and its value must exist before the value is read. With a
        // captured "all of it" and the same current value the write goes through; a second call
        // with the same expected text is refused, because the value has changed by then.
        if (!element || !element->value || element->readOnly || *element->value != expected)
            return false;
        // Written into the shared element, so the test reads the outcome straight from
        // `fake->element->value`.
        element->value = replacement;
        return true;
    }
};

// The automation object the service of the current fixture owns (set while the host opens,
// before the fixture's own members exist).
FakeAutomation *g_fake = nullptr;

// The host opens inside the base constructor, when `fake` is not yet initialised, so the callback
// cannot store the pointer there. It leaves it in `g_fake`, and the member initialiser, which runs
// after the base, picks it up.
struct SelectionFixture : HostFixture {
    explicit SelectionFixture(bool withAutomation = true)
        : HostFixture(kChannel,
                      [withAutomation](host::win32::HostWindow &host) {
                          // Cleared first, so that a fixture without automation ends up with null
                          // and not with the pointer left by an earlier fixture.
                          g_fake = nullptr;
                          if (!withAutomation)
                              return;
                          host.SetAutomationFactory([] {
                              auto automation = std::make_unique<FakeAutomation>();
                              // The raw pointer is taken before ownership leaves with the return
                              // value. It stays valid only as long as the receiver keeps the
                              // object.
                              g_fake = automation.get();
                              return automation;
                          });
                      }),
          fake(g_fake)
    {
    }
    // Not owned. It is null for a fixture built with `false`, so such a test must not go through
    // it.
    FakeAutomation *fake;
};

std::string str(const Value &map, const char *key)
{
    return channels::args::stringAt(map, key);
}

// Returns an empty string both for empty text and for a clipboard without Unicode text, so a
// caller cannot tell these apart.
std::wstring clipboardText()
{
    std::wstring text;
    // Only one window at a time can hold the clipboard open, and another process may have it for a
    // moment. Up to 20 attempts, 10 ms apart, give it about 200 ms to let go.
    for (int attempt = 0; attempt < 20 && !OpenClipboard(nullptr); ++attempt)
        Sleep(10);
    // The handle belongs to the clipboard: it is locked, copied and unlocked but not freed, and
    // the copy has to be made before the clipboard is closed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// A top-level window of the test holding one text control.
struct EditorWindow {
    // `extraStyle` is added to the control's style, for example ES_PASSWORD or ES_READONLY. Frame
    // and control belong to the test's own process and thread.
    EditorWindow(const wchar_t *controlClass, const wchar_t *text, DWORD extraStyle = 0)
    {
        // STATIC is a system class, so the frame needs no class registration of its own.
        frame = CreateWindowExW(0, L"STATIC", L"editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 400, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        control = CreateWindowExW(0, controlClass, text, WS_CHILD | WS_VISIBLE | ES_MULTILINE | extraStyle, 0, 0, 380,
                                  150, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(frame);
        // Activation can take effect later than the call, and messages have to be pumped
        // meanwhile. After one second the constructor goes on even if the frame did not come to
        // the front.
        pumpUntil([this] { return GetForegroundWindow() == frame; }, 1000);
    }
    // Destroying the frame destroys the child control with it.
    ~EditorWindow() { DestroyWindow(frame); }
    HWND frame = nullptr;
    HWND control = nullptr;
};

// Wine's notepad with a few words in its edit control.
struct Notepad {
    // On failure `window` and `edit` stay null instead of an error being raised, so callers check
    // `edit` before they go on.
    Notepad()
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // A writable array and not a literal, because CreateProcessW may modify the command line
        // it is given.
        wchar_t cmd[] = L"notepad.exe";
        if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        // An idle process need not have its main window in the foreground yet, so the polling
        // below is still needed.
        WaitForInputIdle(pi.hProcess, 5000);
        pumpUntil(
            [this] {
                // Found by class alone, so another open notepad would match as well. The wait also
                // asks for the foreground, since the tests expect this window to become the
                // target.
                window = FindWindowW(L"Notepad", nullptr);
                return window && GetForegroundWindow() == window;
            },
            8000);
        edit = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
        // Fixes the offsets that the tests select by: "alpha" is 0 to 5, "beta" 6 to 10 and
        // "gamma" 11 to 16, the end being exclusive.
        if (edit)
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"alpha beta gamma"));
    }
    ~Notepad()
    {
        // Terminating leaves no room for a question about unsaved text, and the wait keeps a dying
        // notepad from being found by the next search. When a test has already ended the process,
        // the handles are still open and the wait returns at once.
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    PROCESS_INFORMATION pi{};
    HWND window = nullptr;
    HWND edit = nullptr;
};

// The rows fix how names are compared: edit classes match in any letter case, console classes only
// in their exact spelling ("consolewindowclass" is no console). "EditBox" shows that starting with
// "Edit" is not enough, and an empty name is neither kind.
void classRules()
{
    struct Row {
        const char *name;
        bool editLike;
        bool console;
    };
    const Row rows[] = {
        {"Edit", true, false},
        {"EDIT", true, false},
        {"RichEdit20W", true, false},
        {"RICHEDIT50W", true, false},
        {"richedit60w", true, false},
        {"EditBox", false, false},
        {"ConsoleWindowClass", false, true},
        {"CASCADIA_HOSTING_WINDOW_CLASS", false, true},
        {"consolewindowclass", false, false},
        {"", false, false},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        CHECK_EQ(host::IsEditLikeClass(row.name), row.editLike);
        CHECK_EQ(host::IsConsoleClass(row.name), row.console);
    }
}

void editControlCapture()
{
    // Loading these libraries registers the rich edit classes, RICHEDIT50W in the first and
    // RichEdit20W in the second. Without them CreateWindowExW could not create those two controls.
    LoadLibraryW(L"msftedit.dll");
    LoadLibraryW(L"riched20.dll");
    SelectionFixture f;
    const wchar_t *classes[] = {L"Edit", L"RICHEDIT50W", L"RichEdit20W"};
    for (const wchar_t *cls : classes) {
        const std::string name = host::win32::Utf8FromUtf16(cls);
        test::currentTest() = name.c_str();
        EditorWindow editor(cls, L"Hello brave world");
        CHECK(editor.control != nullptr);
        // Selects "brave" in "Hello brave world": the word starts at offset 6 and ends before
        // offset 11.
        SendMessageW(editor.control, EM_SETSEL, 6, 11);
        // Naming the native window sends the capture through the edit messages, which the
        // "em_getsel" check below confirms.
        f.fake->element = AutomationElementInfo{.nativeWindow = editor.control};
        const Value reply = f.call("captureSelection").result;
        // A missing key becomes an empty Value, which makes the comparison fail instead of
        // dereferencing a null pointer.
        CHECK_EQ(reply.find("ok") ? *reply.find("ok") : Value(), Value(true));
        CHECK_EQ(str(reply, "text"), std::string("brave"));
        CHECK_EQ(str(reply, "captureMethod"), std::string("em_getsel"));
        CHECK_EQ(str(reply, "replaceStrategy"), std::string("em_replace_sel"));
        CHECK_EQ(channels::args::intAt(reply, "selStart"), 6);
        CHECK_EQ(channels::args::intAt(reply, "selEnd"), 11);
        CHECK_EQ(str(reply, "className"), SelectionHostService::ClassNameOf(editor.control));
        // `hwnd` is the top-level frame and `controlHwnd` the control inside it; mixing them up
        // would fail here, as the two handles differ.
        CHECK_EQ(str(reply, "hwnd"), channels::args::handleToString(reinterpret_cast<std::uintptr_t>(editor.frame)));
        CHECK_EQ(str(reply, "controlHwnd"),
                 channels::args::handleToString(reinterpret_cast<std::uintptr_t>(editor.control)));
        CHECK(channels::args::boolAt(reply, "canNativeReplace"));
        CHECK(channels::args::boolAt(reply, "clipboardRestored"));
        CHECK_EQ(channels::args::intAt(reply, "processId"), static_cast<int>(GetCurrentProcessId()));

        // Validation: unchanged passes; another selection is "selection_changed".
        Map context = reply.get<Map>();
        CHECK_EQ(str(f.call("validateSelection", context).result, "code"), std::string("ok"));
        // Offsets 0 to 5 select "Hello", which no longer agrees with the captured "brave".
        // Validate and replace must both notice this, and the replace must leave the text alone.
        SendMessageW(editor.control, EM_SETSEL, 0, 5);
        CHECK_EQ(str(f.call("validateSelection", context).result, "code"), std::string("selection_changed"));
        context[Value("replacement")] = Value("bold");
        CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("selection_changed"));
        SendMessageW(editor.control, EM_SETSEL, 6, 11);
        // With 6 to 11 selected again the same context passes, so a refused attempt does not use
        // it up. "brave" becomes "bold" through the control itself.
        const Value replaced = f.call("replaceSelection", context).result;
        CHECK_EQ(str(replaced, "method"), std::string("em_replace_sel"));
        wchar_t after[64]{};
        GetWindowTextW(editor.control, after, 64);
        CHECK(std::wstring(after) == L"Hello bold world");
        // The selection is gone and the control holds more than the captured text.
        SendMessageW(editor.control, EM_SETSEL, 2, 2);
        CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("paste_required"));
        GetWindowTextW(editor.control, after, 64);
        CHECK(std::wstring(after) == L"Hello bold world");

        // The window still exists, but the context now names a process other than its owner. A
        // living handle alone is therefore not enough, neither for validating nor for replacing.
        // This comes last in the loop because it spoils the context; the next class captures a new
        // one.
        context[Value("processId")] = Value(static_cast<std::int32_t>(GetCurrentProcessId() + 4));
        CHECK_EQ(str(f.call("validateSelection", context).result, "code"), std::string("window_changed"));
        CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("window_changed"));
    }
}

// One editor window stays open through all the cases, and from the second one on only the reported
// element changes. Each case assigns a complete new element, so nothing carries over from the one
// before.
void refusals()
{
    SelectionFixture f;
    {
        test::currentTest() = "password style";
        EditorWindow editor(L"Edit", L"secret", ES_PASSWORD);
        // From 0 to -1 selects the whole text, so the refusal cannot be put down to an empty
        // selection.
        SendMessageW(editor.control, EM_SETSEL, 0, -1);
        // The system changes this number whenever the clipboard content changes, so an equal
        // number after the call shows that nothing was written, not even the old content put back.
        const DWORD sequence = GetClipboardSequenceNumber();
        f.fake->element = AutomationElementInfo{.nativeWindow = editor.control};
        const Value reply = f.call("captureSelection").result;
        CHECK_EQ(str(reply, "code"), std::string("password"));
        CHECK_EQ(str(reply, "message"),
                 std::string("Password and other secure fields are never captured automatically."));
        CHECK_EQ(GetClipboardSequenceNumber(), sequence);
        // The key has to be missing altogether; an empty string under it would fail too.
        CHECK(!reply.find("text"));

        test::currentTest() = "password element";
        // A selection is offered along with the password flag, so the flag has to win over text
        // that could be read.
        f.fake->element = AutomationElementInfo{.isPassword = true, .selection = "x"};
        CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("password"));

        test::currentTest() = "disabled";
        f.fake->element = AutomationElementInfo{.isEnabled = false, .selection = "text"};
        CHECK_EQ(str(f.call("captureSelection").result, "message"),
                 std::string("The document or control is not editable."));

        test::currentTest() = "read-only with nothing";
        // The value is present but empty, and nothing is selected. For a read-only element that
        // gives "protected" and not "empty_selection".
        f.fake->element = AutomationElementInfo{.value = std::string(), .readOnly = true};
        CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("protected"));

        test::currentTest() = "read-only with a selection";
        // Read-only blocks writing, not reading: the text is captured and a strategy is still
        // named. The refusal only comes when a replace is tried.
        f.fake->element = AutomationElementInfo{.value = std::string("all of it"),
                                                .readOnly = true,
                                                .selection = "all of it",
                                                .walkSelection = "all of it"};
        const Value ro = f.call("captureSelection").result;
        CHECK_EQ(str(ro, "text"), std::string("all of it"));
        CHECK_EQ(str(ro, "captureMethod"), std::string("uia_textpattern"));
        CHECK_EQ(str(ro, "replaceStrategy"), std::string("value_pattern"));
        // Read-only: no native write, a paste is required.
        Map roContext = ro.get<Map>();
        roContext[Value("replacement")] = Value("new");
        CHECK_EQ(str(f.call("replaceSelection", roContext).result, "code"), std::string("paste_required"));
        // Only the flag changes, and the context stays the same. The value still equals the
        // captured "all of it", so the write is now accepted and leaves "new".
        f.fake->element->readOnly = false;
        CHECK_EQ(str(f.call("replaceSelection", roContext).result, "method"), std::string("value_pattern"));
        CHECK(f.fake->element->value == std::optional<std::string>("new"));
        // An argument that is not a map is turned down with a message of its own.
        CHECK_EQ(str(f.call("replaceSelection", Value(1)).result, "message"), std::string("Missing replace payload."));
    }

}

// Without UI Automation (Wine 8) capture reads the focused control of the target's GUI thread
// when it is an edit control, and refuses everything else without touching the clipboard.
void withoutAutomation()
{
    // No factory is installed, so `bare.fake` is null, and the tests below steer the capture by
    // real focus and selection alone.
    SelectionFixture bare(false);
    struct Row {
        const char *name;
        const wchar_t *controlClass;
        DWORD style;
        bool disabled;
        const char *code;
    };
    const Row rows[] = {
        {"not an edit control", L"Static", 0, false, "inaccessible"},
        {"password edit", L"Edit", ES_PASSWORD, false, "password"},
        // A disabled control loses the focus: nothing is read from it.
        {"disabled edit", L"Edit", 0, true, "inaccessible"},
        {"read-only edit with nothing selected", L"Edit", ES_READONLY, false, "protected"},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        EditorWindow editor(row.controlClass, L"secret words", row.style);
        // The condition covers `row.style & ES_READONLY` as a whole: the read-only row gets 0 to
        // 0, an empty selection, and the other rows 0 to -1, the whole text.
        SendMessageW(editor.control, EM_SETSEL, 0, row.style & ES_READONLY ? 0 : -1);
        // Bringing the frame to the front does not focus its child, and the focused control is
        // what this capture looks at.
        SetFocus(editor.control);
        // Done after SetFocus, because a window that is already disabled cannot take the focus.
        if (row.disabled)
            EnableWindow(editor.control, FALSE);
        const DWORD sequence = GetClipboardSequenceNumber();
        const Value reply = bare.call("captureSelection").result;
        CHECK_EQ(str(reply, "code"), std::string(row.code));
        CHECK(!reply.find("text"));
        CHECK_EQ(GetClipboardSequenceNumber(), sequence);
        // Only these rows share this message, so the password and protected rows are checked by
        // code alone.
        if (std::string(row.code) == "inaccessible")
            CHECK_EQ(str(reply, "message"), std::string("UI Automation is not available on this session."));
    }

    test::currentTest() = "wine notepad";
    Notepad notepad;
    CHECK(notepad.edit != nullptr);
    if (!notepad.edit)
        return;
    // The focus belongs to a thread of another process, where a plain GetFocus would not see it.
    CHECK_EQ(SelectionHostService::FocusedControlOf(notepad.window), notepad.edit);
    SendMessageW(notepad.edit, EM_SETSEL, 6, 10);
    const DWORD sequence = GetClipboardSequenceNumber();
    const Value reply = bare.call("captureSelection").result;
    CHECK_EQ(str(reply, "code"), std::string("ok"));
    CHECK_EQ(str(reply, "text"), std::string("beta"));
    CHECK_EQ(str(reply, "captureMethod"), std::string("em_getsel"));
    CHECK_EQ(str(reply, "replaceStrategy"), std::string("em_replace_sel"));
    CHECK_EQ(channels::args::intAt(reply, "selStart"), 6);
    CHECK_EQ(channels::args::intAt(reply, "selEnd"), 10);
    CHECK_EQ(str(reply, "processName"), std::string("notepad.exe"));
    CHECK_EQ(str(reply, "controlHwnd"),
             channels::args::handleToString(reinterpret_cast<std::uintptr_t>(notepad.edit)));
    CHECK_EQ(GetClipboardSequenceNumber(), sequence);

    // Validation reads the same control: a changed selection cancels the replace.
    Map context = reply.get<Map>();
    context[Value("replacement")] = Value("BETA");
    // Selects "alpha" in place of the captured "beta", so the replace must be refused before
    // anything is written.
    SendMessageW(notepad.edit, EM_SETSEL, 0, 5);
    CHECK_EQ(str(bare.call("replaceSelection", context).result, "code"), std::string("selection_changed"));
    SendMessageW(notepad.edit, EM_SETSEL, 6, 10);
    CHECK_EQ(str(bare.call("validateSelection", context).result, "code"), std::string("ok"));
    CHECK_EQ(str(bare.call("replaceSelection", context).result, "method"), std::string("em_replace_sel"));
    wchar_t after[64]{};
    // WM_GETTEXT is sent directly because GetWindowTextW does not fetch the text of a control in
    // another process.
    SendMessageW(notepad.edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(after));
    CHECK(std::wstring(after) == L"alpha BETA gamma");
    // Compared with the number from before the capture, so it covers the refused replace and the
    // successful one as well.
    CHECK_EQ(GetClipboardSequenceNumber(), sequence);
}

// A window that calls itself a console: it must never receive key strokes.
LRESULT CALLBACK consoleProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Shared by the windows of all the console classes. WM_APP hands over the address of the
    // caller's counter, and key messages that arrive before that are not counted.
    static int *keys = nullptr;
    if (m == WM_APP)
        keys = reinterpret_cast<int *>(lp);
    if ((m == WM_KEYDOWN || m == WM_KEYUP) && keys)
        ++*keys;
    return DefWindowProcW(w, m, wp, lp);
}

// The steps build on each other: "previous clip" is the content that must come back after each
// simulated copy or paste, and the offsets used later rely on "BETA" being as long as "beta".
void clipboardPath()
{
    SelectionFixture f;
    Notepad notepad;
    CHECK(notepad.edit != nullptr);
    if (!notepad.edit)
        return;
    CHECK_EQ(f.host.selection()->ResolveTarget(), notepad.window);
    // Gives the clipboard known content, so that a copy left behind by the capture would show up
    // as "beta" in the check below.
    CHECK(f.call("copyText", Map{{"text", Value("previous clip")}}).isSuccess());

    // No native window from automation: the simulated copy reads the selection.
    SendMessageW(notepad.edit, EM_SETSEL, 6, 10);
    f.fake->element = AutomationElementInfo{};
    const Value reply = f.call("captureSelection").result;
    CHECK_EQ(str(reply, "code"), std::string("ok"));
    CHECK_EQ(str(reply, "text"), std::string("beta"));
    CHECK_EQ(str(reply, "captureMethod"), std::string("clipboard"));
    CHECK_EQ(str(reply, "replaceStrategy"), std::string("clipboard_paste"));
    // The default of true makes a missing key fail as well: the reply has to say false outright.
    CHECK(!channels::args::boolAt(reply, "canNativeReplace", true));
    CHECK_EQ(str(reply, "processName"), std::string("notepad.exe"));
    CHECK_EQ(str(reply, "appKind"), std::string("notepad"));
    CHECK(clipboardText() == L"previous clip");
    CHECK(channels::args::boolAt(reply, "clipboardRestored"));

    // Replace: without approval a paste is required; approved, Ctrl+V types it in and the
    // user's clipboard is back afterwards.
    Map context = reply.get<Map>();
    context[Value("replacement")] = Value("BETA");
    CHECK_EQ(str(f.call("replaceSelection", context).result, "message"),
             std::string("Native replace is not available. Confirm a controlled paste into the original window."));
    context[Value("allowPaste")] = Value(true);
    const Value pasted = f.call("replaceSelection", context).result;
    CHECK_EQ(str(pasted, "method"), std::string("clipboard_paste"));
    // Notepad handles the key strokes in its own time, after the reply may already have come, so
    // its text is polled for up to two seconds.
    CHECK(pumpUntil(
        [&notepad] {
            wchar_t now[64]{};
            SendMessageW(notepad.edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(now));
            return std::wstring(now) == L"alpha BETA gamma";
        },
        2000));
    // Together with the wait above this checks both sides: had the old content come back before
    // notepad read the clipboard, "previous clip" would have been pasted instead of "BETA".
    CHECK(clipboardText() == L"previous clip");

    // Nothing selected: the clipboard is not touched at all (not even written back), the
    // reply is "empty_selection".
    SendMessageW(notepad.edit, EM_SETSEL, 3, 3);
    const DWORD sequence = GetClipboardSequenceNumber();
    const Value empty = f.call("captureSelection").result;
    CHECK_EQ(str(empty, "code"), std::string("empty_selection"));
    CHECK_EQ(GetClipboardSequenceNumber(), sequence);
    CHECK(clipboardText() == L"previous clip");

    // A clipboard whose content cannot be copied (a metafile handle) cannot be put back after
    // a copy: the reply says so.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        HDC metafileDc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
        // Closing the metafile device context is what yields the handle. Once SetClipboardData
        // succeeds the system owns it, so it is not deleted here.
        HENHMETAFILE metafile = metafileDc ? CloseEnhMetaFile(metafileDc) : nullptr;
        CHECK(metafile && SetClipboardData(CF_ENHMETAFILE, metafile));
        CloseClipboard();
    }
    SendMessageW(notepad.edit, EM_SETSEL, 0, 5);
    const Value unrestored = f.call("captureSelection").result;
    CHECK_EQ(str(unrestored, "text"), std::string("alpha"));
    // The text is still delivered, and only this flag tells of the loss. A missing key would
    // become an empty Value and fail.
    CHECK_EQ(unrestored.find("clipboardRestored") ? *unrestored.find("clipboardRestored") : Value(), Value(false));
    // Replaces the metafile with plain text again before the next capture.
    CHECK(f.call("copyText", Map{{"text", Value("previous clip")}}).isSuccess());

    // Edit-control capture across processes.
    SendMessageW(notepad.edit, EM_SETSEL, 11, 16);
    // Naming the control again switches from the simulated copy back to the edit messages, this
    // time with a control of another process.
    f.fake->element = AutomationElementInfo{.nativeWindow = notepad.edit};
    const Value native = f.call("captureSelection").result;
    CHECK_EQ(str(native, "text"), std::string("gamma"));
    CHECK_EQ(str(native, "captureMethod"), std::string("em_getsel"));

    // The target closes: it is never resolved again, and a replace finds it gone.
    const Value gammaContext = native;
    TerminateProcess(notepad.pi.hProcess, 0);
    WaitForSingleObject(notepad.pi.hProcess, 5000);
    // The window can outlast the end of its process for a moment, so the handle itself is polled.
    pumpUntil([&notepad] { return !IsWindow(notepad.window); }, 2000);
    // With the host's own window in front, the target would have to come from the remembered one,
    // which is the case to test here.
    SetForegroundWindow(f.window());
    pumpUntil([&f] { return GetForegroundWindow() == f.window(); }, 1000);
    CHECK(f.host.selection()->ResolveTarget() != notepad.window);
    CHECK_EQ(str(f.call("validateSelection", gammaContext).result, "code"), std::string("target_gone"));
}

// Registers test windows under console class names, counts the key messages they receive, and
// tries both ways that would send keys: the simulated copy and the approved paste.
void consoleNeverGetsKeys()
{
    SelectionFixture f;
    // The classic console, mintty (Git Bash) and ConEmu, by their window classes.
    for (const wchar_t *cls : {L"ConsoleWindowClass", L"mintty", L"VirtualConsoleClass"}) {
        const std::string name = host::win32::Utf8FromUtf16(cls);
        test::currentTest() = name.c_str();
        WNDCLASSW wc{};
        wc.lpfnWndProc = consoleProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        RegisterClassW(&wc);
        HWND console = CreateWindowExW(0, cls, L"cmd", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
        int keys = 0;
        // Sent before the window is brought to the front, so that the counter is in place before
        // the service is called.
        SendMessageW(console, WM_APP, 0, reinterpret_cast<LPARAM>(&keys));
        SetForegroundWindow(console);
        pumpUntil([console] { return GetForegroundWindow() == console; }, 1000);
        const DWORD sequence = GetClipboardSequenceNumber();
        f.fake->element = AutomationElementInfo{};
        // The element names no native window, which for notepad leads to the simulated copy. A
        // console gets no such copy, and the capture ends as if nothing were selected.
        CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("empty_selection"));

        // An approved paste is refused, and said to have failed.
        const Map paste{{"hwnd", Value(channels::args::handleToString(reinterpret_cast<std::uintptr_t>(console)))},
                        {"text", Value("")},
                        {"replaceStrategy", Value("clipboard_paste")},
                        {"replacement", Value("rm -rf x")},
                        {"allowPaste", Value(true)}};
        const Value pasted = f.call("replaceSelection", paste).result;
        CHECK_EQ(str(pasted, "code"), std::string("failed"));
        CHECK_EQ(str(pasted, "message"), std::string("Controlled paste into the original window failed."));
        // Posted key messages reach consoleProc only when this thread pumps its queue, so without
        // this wait a count of zero would prove nothing.
        test::pumpFor(100);
        CHECK_EQ(keys, 0);
        CHECK_EQ(GetClipboardSequenceNumber(), sequence);
        // Destroyed before `keys` goes out of scope, since consoleProc still holds its address.
        DestroyWindow(console);
    }
}

// Windows of other processes coming to the foreground become the target that the host falls
// back to while its own window holds the foreground.
void foregroundTracking()
{
    SelectionFixture f;
    // Wine follows the window manager's focus a little later: a window counts as the
    // foreground once it has stayed there for longer than the poll interval.
    auto holdForeground = [](HWND window) {
        // Five seconds for all attempts together; each time the foreground is lost, the window is
        // activated again.
        const ULONGLONG end = GetTickCount64() + 5000;
        while (GetTickCount64() < end) {
            if (GetForegroundWindow() != window)
                SelectionHostService::FocusTarget(window);
            // The condition is turned round: it waits for the window to lose the foreground.
            // Running into the timeout is therefore the success, as the window then stayed in
            // front for more than two poll intervals.
            if (!pumpUntil([window] { return GetForegroundWindow() != window; },
                           2 * SelectionHostService::kForegroundPollMs + 100))
                return true;
        }
        return false;
    };
    // LastTarget changes only some time after the foreground does, so it is polled while messages
    // are pumped.
    auto tracked = [&f](HWND window) {
        return pumpUntil([&f, window] { return f.host.selection()->LastTarget() == window; }, 2000);
    };
    test::ChildWindow first(L"first.exe", L"first document");
    CHECK(first.window != nullptr);
    // Waiting for this first matters: if the host took the foreground before the child was
    // recorded, there would be nothing to fall back to.
    CHECK(tracked(first.window));
    CHECK(holdForeground(f.window()));
    CHECK_EQ(f.host.selection()->ResolveTarget(), first.window);

    test::ChildWindow second(L"second.exe", L"second document");
    CHECK(second.window != nullptr);
    CHECK(tracked(second.window));
    CHECK(holdForeground(f.window()));
    CHECK_EQ(f.host.selection()->ResolveTarget(), second.window);

    // The host's own windows never become the target, not even for a while.
    HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(holdForeground(own));
    // Three poll intervals give a wrong update time to happen, so that the unchanged target below
    // means something.
    test::pumpFor(3 * SelectionHostService::kForegroundPollMs);
    CHECK_EQ(f.host.selection()->LastTarget(), second.window);
    // (Closed before the next activation: the window manager would focus another window.)
    CHECK(holdForeground(f.window()));
    DestroyWindow(own);

    // Back to the first one.
    CHECK(holdForeground(first.window));
    CHECK(tracked(first.window));
    CHECK(holdForeground(f.window()));
    CHECK_EQ(f.host.selection()->ResolveTarget(), first.window);

    // The tracked window closes while the host holds the foreground: it is never the target
    // again. (The window manager may hand the foreground to another window meanwhile, which
    // then is the last target.)
    second.close();
    // `second` is already gone at this point, so the window manager cannot give it the foreground
    // when `first` closes.
    first.close();
    CHECK(pumpUntil([&first] { return !IsWindow(first.window); }, 3000));
    holdForeground(f.window());
    CHECK(f.host.selection()->ResolveTarget() != first.window);
    // Two outcomes are possible. If the closed window is still the last one recorded, resolving
    // must give null and a capture "no_target"; if another window has been recorded since, there
    // is nothing more to check.
    if (f.host.selection()->LastTarget() == first.window) {
        CHECK(f.host.selection()->ResolveTarget() == nullptr);
        CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("no_target"));
    }
}

void validateAndCopy()
{
    SelectionFixture f;
    struct Row {
        const char *name;
        Value argument;
        const char *code;
        const char *message;
    };
    // Zero, an empty string and a number that belongs to no window all count as a window that is
    // gone. Only an argument that is not a map is a wrong argument.
    const Row rows[] = {
        {"not a map", Value("x"), "bad_args", "Missing selection context."},
        {"no handle", Value(Map{{"hwnd", Value("0")}}), "target_gone", "The original window is no longer available."},
        {"empty handle", Value(Map{{"hwnd", Value("")}}), "target_gone", "The original window is no longer available."},
        {"closed window", Value(Map{{"hwnd", Value("4242424")}}), "target_gone",
         "The original window is no longer available."},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        const Value reply = f.call("validateSelection", row.argument).result;
        CHECK_EQ(reply.find("ok") ? *reply.find("ok") : Value(), Value(false));
        CHECK_EQ(str(reply, "code"), std::string(row.code));
        CHECK_EQ(str(reply, "message"), std::string(row.message));
    }
    test::currentTest() = "validateAndCopy";

    // A window whose selection cannot be read passes and echoes the strategy.
    EditorWindow editor(L"Static", L"label");
    f.fake->element = AutomationElementInfo{};
    const Map context{{"hwnd", Value(channels::args::handleToString(reinterpret_cast<std::uintptr_t>(editor.frame)))},
                      {"text", Value("anything")},
                      {"canNativeReplace", Value(true)},
                      {"replaceStrategy", Value("value_pattern")}};
    // The whole map is compared, so an additional key in the reply would fail as well.
    CHECK_EQ(f.call("validateSelection", context).result,
             Value(Map{{"ok", Value(true)},
                       {"code", Value("ok")},
                       {"canNativeReplace", Value(true)},
                       {"replaceStrategy", Value("value_pattern")}}));

    // The text mixes characters of two, three and four UTF-8 bytes. The last one lies above U+FFFF
    // and takes two UTF-16 units, so a conversion that works unit by unit would break it.
    CHECK_EQ(f.call("copyText", Map{{"text", Value("Grüße – 東京 😀")}}).result,
             Value(Map{{"ok", Value(true)}, {"code", Value("ok")}}));
    CHECK(clipboardText() == L"Gr\u00fc\u00dfe \u2013 \u6771\u4eac \U0001F600");
    // Without an argument the call still succeeds and leaves no text behind: "previous" content
    // must not survive it.
    CHECK(f.call("copyText").isSuccess());
    CHECK(clipboardText().empty());
}

} // namespace

int main()
{
    int exitCode = 0;
    // Has to come before everything else: ChildWindow starts a copy of this program, and without
    // this exit the copy would run the tests and start further copies.
    if (test::childWindowMode(exitCode))
        return exitCode;
    // OLE is set up per thread, and OLE clipboard calls fail on a thread that has not done this,
    // so it comes before the tests open a host.
    OleInitialize(nullptr);
    return test::runTests({
        {"classRules", classRules},
        {"editControlCapture", editControlCapture},
        {"refusals", refusals},
        {"withoutAutomation", withoutAutomation},
        {"clipboardPath", clipboardPath},
        {"consoleNeverGetsKeys", consoleNeverGetsKeys},
        {"foregroundTracking", foregroundTracking},
        {"validateAndCopy", validateAndCopy},
    });
}
