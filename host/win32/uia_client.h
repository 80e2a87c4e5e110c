#pragma once

#include "com_ptr.h"
#include "selection_host_service.h"
#include "uia_interfaces.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillory::host::win32 {

// The selection service's access to the system's UI Automation client (CUIAutomation):
// the focused element, its Text and Value patterns, the walk up the control view, and the
// Value pattern write of a replace. Every COM object is released on every path.
class UiAutomationClient : public AutomationSource {
public:
    explicit UiAutomationClient(ComPtr<uia::IUIAutomation> automation);

    // The system's client, made in process; null when the system has none (Wine 8).
    static std::unique_ptr<UiAutomationClient> Create();

    std::optional<AutomationElementInfo> elementFor(HWND target, HWND ownWindow) override;
    std::optional<AutomationElementInfo> focusedElement() override;
    bool replaceValue(HWND target, const std::string &expected, const std::string &value) override;

    // The readers, each on one element.
    static std::string TextPatternSelection(uia::IUIAutomationElement *element);
    std::string TextPatternWalk(uia::IUIAutomationElement *element, HWND target);
    // (value, read-only); the value is absent without a Value pattern and "" when it cannot
    // be read.
    static std::pair<std::optional<std::string>, bool> ValuePatternOf(uia::IUIAutomationElement *element);
    // The runtime identifier, its integers in signed decimal joined with ",".
    static std::string RuntimeIdOf(uia::IUIAutomationElement *element);
    static HWND NativeWindowOf(uia::IUIAutomationElement *element);

private:
    // The top-level window the element lies in: its own native window's root, or the first
    // one up the control view; null when none is found.
    HWND _topLevelOf(uia::IUIAutomationElement *element);
    AutomationElementInfo _describe(uia::IUIAutomationElement *element, HWND target);

    ComPtr<uia::IUIAutomation> m_automation;
};

} // namespace quillory::host::win32
