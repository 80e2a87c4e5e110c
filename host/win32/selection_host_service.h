#pragma once

#include "office_automation.h"

#include "quillory/channels/method_channel.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::host::win32 {

// A copy of every memory-backed format on the user's clipboard, put back once (at the latest
// when the snapshot goes out of scope) if the clipboard has changed since it was taken. A copy
// is needed: the OLE clipboard's data object reads the clipboard live, so handing it back
// would restore what the copy put there.
class ClipboardSnapshot {
public:
    ClipboardSnapshot();
    ~ClipboardSnapshot();
    ClipboardSnapshot(const ClipboardSnapshot &) = delete;
    ClipboardSnapshot &operator=(const ClipboardSnapshot &) = delete;

    bool taken() const { return m_taken; }
    // Every format on the clipboard was copied (or is one the system makes from a copied one).
    bool complete() const { return m_complete; }
    // True when the clipboard holds what it held when the snapshot was taken: it never changed
    // (then nothing is written), or the complete snapshot went back.
    bool putBack();

private:
    struct Entry {
        UINT format;
        std::vector<unsigned char> bytes;
    };
    std::vector<Entry> m_entries;
    DWORD m_sequence = 0;
    bool m_taken = false;
    bool m_complete = true;
    bool m_putBack = false;
    bool m_restored = false;
};

// An element as UI Automation describes it. The service reaches UI Automation through this
// seam, so the readers behind it are testable where the system has none.
struct AutomationElementInfo {
    HWND nativeWindow = nullptr;
    bool isPassword = false;
    bool isEnabled = true;
    std::optional<std::string> value; // Value pattern's value, absent without the pattern
    bool readOnly = false;
    std::string selection; // the element's own Text pattern selection
    std::string walkSelection; // the first selection up the element's ancestors in the target
    std::string automationId;
    std::string runtimeId;
};

class AutomationSource {
public:
    virtual ~AutomationSource() = default;
    // The element a capture works on: the focused element unless it lies in `ownWindow`,
    // otherwise the element of `target`. Nothing but the window and the password flag is read
    // from a password element.
    virtual std::optional<AutomationElementInfo> elementFor(HWND target, HWND ownWindow) = 0;
    // The focused element of the desktop, without fallback (the selection check of a replace).
    virtual std::optional<AutomationElementInfo> focusedElement() = 0;
    // Writes `value` through the Value pattern of the focused element (or of `target`'s
    // element) when it exists, is writable and currently holds exactly `expected`.
    virtual bool replaceValue(HWND target, const std::string &expected, const std::string &value) = 0;
};

// Serves "quillory/selection": tracks the foreground window outside the host, captures the
// selected text, checks a selection before a replace, and copies text.
class SelectionHostService {
public:
    static constexpr const char *kChannelName = "quillory/selection";
    // How often the foreground window is checked besides the hook (milliseconds).
    static constexpr UINT kForegroundPollMs = 200;

    // Makes the UI Automation access; it may return null (no UI Automation on this system).
    // Without a factory the system's client (CUIAutomation) is used.
    using AutomationFactory = std::function<std::unique_ptr<AutomationSource>()>;
    SelectionHostService(HWND ownWindow, channels::BinaryMessenger &messenger,
                         const AutomationFactory &automationFactory = {});
    ~SelectionHostService();
    SelectionHostService(const SelectionHostService &) = delete;
    SelectionHostService &operator=(const SelectionHostService &) = delete;

    // How the running Word and PowerPoint are found (FindRunningOfficeApplication by default).
    void SetOfficeLocator(OfficeLocator locator) { m_officeLocator = std::move(locator); }
    bool HasAutomation() const { return m_automation != nullptr; }

    HWND ResolveTarget() const;
    HWND LastTarget() const { return m_lastTarget; }

    static std::string ProcessNameOf(DWORD processId);
    static std::string ClassNameOf(HWND window);
    // A console or terminal emulator window (by its program and class, IsTerminal).
    static bool IsConsoleWindow(HWND window);
    static bool FocusTarget(HWND window);
    // The window holding the keyboard focus in the GUI thread of `target`, when it lies
    // inside `target` (null otherwise): the control capture reads when UI Automation is
    // missing.
    static HWND FocusedControlOf(HWND target);

    // The selected range of an edit or RichEdit control: text (UTF-8), start and end in
    // UTF-16 code units.
    struct EditSelectionResult {
        std::string text;
        int start = 0;
        int end = 0;
    };
    static std::optional<EditSelectionResult> EditSelection(HWND control);
    // Simulated Ctrl+C into `target` with the user's clipboard put back afterwards: the text,
    // and whether the clipboard holds what it held before (untouched when nothing was copied).
    struct ClipboardCopy {
        std::string text;
        bool restored = true;
    };
    static ClipboardCopy CopyViaClipboard(HWND target);
    // Injects Ctrl down, key down, key up, Ctrl up.
    static void SendChord(WORD key);
    // Waits (at most `timeoutMs`) until no modifier key is held any more, so that the target
    // sees Ctrl+C and not the hotkey's Ctrl+Alt still pressed with it.
    static bool WaitForModifiersReleased(DWORD timeoutMs = 500);

    channels::Value Capture();
    channels::Value Validate(const channels::Value &argument);
    channels::Value Replace(const channels::Value &argument);
    channels::Value CopyText(const channels::Value &argument);

    // Replaces the selection of an edit control if it still is `expected`.
    static bool EditReplace(HWND window, const std::wstring &expected, const std::wstring &replacement);
    // Pastes `replacement` into the target through the clipboard, then puts the user's
    // clipboard back; true only if it was put back. Never into a terminal: false there.
    static bool ControlledPaste(HWND target, HWND control, const std::wstring &replacement);

private:
    static void CALLBACK _foregroundHook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                                         DWORD thread, DWORD time);
    static void CALLBACK _pollTimer(HWND, UINT, UINT_PTR, DWORD);
    void _foregroundChanged(HWND window);
    void _pollForeground();
    bool _isOwn(HWND window) const;
    void _handle(const channels::MethodCall &call, channels::MethodResult result);

    HWND m_ownWindow = nullptr;
    HWND m_lastTarget = nullptr;
    HWINEVENTHOOK m_hook = nullptr;
    UINT_PTR m_pollTimer = 0;
    HWND m_polledForeground = nullptr;
    std::unique_ptr<AutomationSource> m_automation;
    OfficeLocator m_officeLocator = FindRunningOfficeApplication;
    channels::MethodChannel m_channel;
};

} // namespace quillory::host::win32
