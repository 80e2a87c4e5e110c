#include "uia_client.h"

#include "win32_window.h"

#include "common/selection_rules.h"

#include <oleauto.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace quillory::host::win32 {

namespace {

// Each text range is read with this limit (characters); the capture cuts the final text to
// kMaxSelectionBytes of UTF-8.
constexpr int kMaxRangeChars = 100000;
// Elements looked at on the way up from the focused element.
constexpr int kMaxWalkDepth = 12;
// Parents looked at to find the window an element lies in.
constexpr int kMaxOwnerDepth = 64;

HWND rootOrSelf(HWND window)
{
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return root ? root : window;
}

std::string utf8FromBstr(BSTR text)
{
    if (!text)
        return {};
    return Utf8FromUtf16(std::wstring(text, SysStringLen(text)));
}

// A property as a variant, cleared on every path.
struct Property {
    Property(uia::IUIAutomationElement *element, uia::PropertyId id)
    {
        VariantInit(&value);
        ok = element && SUCCEEDED(element->GetCurrentPropertyValue(id, &value));
    }
    ~Property() { VariantClear(&value); }
    Property(const Property &) = delete;
    Property &operator=(const Property &) = delete;

    std::optional<bool> boolean() const
    {
        if (ok && value.vt == VT_BOOL)
            return value.boolVal != VARIANT_FALSE;
        return std::nullopt;
    }

    VARIANT value;
    bool ok = false;
};

} // namespace

UiAutomationClient::UiAutomationClient(ComPtr<uia::IUIAutomation> automation) : m_automation(std::move(automation))
{
}

std::unique_ptr<UiAutomationClient> UiAutomationClient::Create()
{
    ComPtr<uia::IUIAutomation> automation;
    const HRESULT hr = CoCreateInstance(uia::kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIidIUIAutomation,
                                        automation.putVoid());
    if (FAILED(hr) || !automation)
        return nullptr;
    return std::make_unique<UiAutomationClient>(std::move(automation));
}

HWND UiAutomationClient::NativeWindowOf(uia::IUIAutomationElement *element)
{
    Property handle(element, uia::kNativeWindowHandlePropertyId);
    if (!handle.ok)
        return nullptr;
    switch (handle.value.vt) {
    case VT_I4:
        // Window handles are 32-bit values, also in 64-bit processes; widened with their sign
        // as LongToHandle does.
        return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle.value.lVal));
    case VT_I8:
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle.value.llVal));
    default:
        return nullptr;
    }
}

std::string UiAutomationClient::TextPatternSelection(uia::IUIAutomationElement *element)
{
    if (!element)
        return {};
    ComPtr<uia::IUIAutomationTextPattern> pattern;
    if (FAILED(element->GetCurrentPatternAs(uia::kTextPatternId, uia::kIidIUIAutomationTextPattern, pattern.putVoid()))
        || !pattern)
        return {};
    ComPtr<uia::IUIAutomationTextRangeArray> ranges;
    if (FAILED(pattern->GetSelection(ranges.put())) || !ranges)
        return {};
    int count = 0;
    if (FAILED(ranges->get_Length(&count)))
        return {};
    std::string text;
    for (int i = 0; i < count && text.size() <= kMaxSelectionBytes; ++i) {
        ComPtr<uia::IUIAutomationTextRange> range;
        if (FAILED(ranges->GetElement(i, range.put())) || !range)
            continue;
        BSTR part = nullptr;
        if (SUCCEEDED(range->GetText(kMaxRangeChars, &part)))
            text += utf8FromBstr(part);
        SysFreeString(part);
    }
    return text;
}

std::string UiAutomationClient::TextPatternWalk(uia::IUIAutomationElement *element, HWND target)
{
    if (!element || !target)
        return {};
    ComPtr<uia::IUIAutomationTreeWalker> walker;
    if (!m_automation || FAILED(m_automation->get_ControlViewWalker(walker.put())) || !walker) {
        HWND native = NativeWindowOf(element);
        return native && rootOrSelf(native) == target ? TextPatternSelection(element) : std::string();
    }

    // From the focused element up, while the elements stay inside the target.
    std::vector<ComPtr<uia::IUIAutomationElement>> chain;
    bool inTarget = false;
    element->AddRef();
    ComPtr<uia::IUIAutomationElement> current;
    *current.put() = element;
    for (int depth = 0; depth < kMaxWalkDepth && current; ++depth) {
        HWND native = NativeWindowOf(current.get());
        if (native && rootOrSelf(native) != target)
            break;
        inTarget = inTarget || native != nullptr;
        ComPtr<uia::IUIAutomationElement> parent;
        if (FAILED(walker->GetParentElement(current.get(), parent.put())))
            parent.reset();
        chain.push_back(std::move(current));
        current = std::move(parent);
    }
    if (!inTarget)
        return {};
    for (const auto &link : chain) {
        std::string text = TextPatternSelection(link.get());
        if (!text.empty())
            return text;
    }
    return {};
}

std::pair<std::optional<std::string>, bool> UiAutomationClient::ValuePatternOf(uia::IUIAutomationElement *element)
{
    if (!element)
        return {std::nullopt, false};
    ComPtr<uia::IUIAutomationValuePattern> pattern;
    if (FAILED(
            element->GetCurrentPatternAs(uia::kValuePatternId, uia::kIidIUIAutomationValuePattern, pattern.putVoid()))
        || !pattern)
        return {std::nullopt, false};
    BOOL readOnly = FALSE;
    if (FAILED(pattern->get_CurrentIsReadOnly(&readOnly)))
        readOnly = FALSE;
    BSTR value = nullptr;
    std::string text;
    if (SUCCEEDED(pattern->get_CurrentValue(&value)))
        text = utf8FromBstr(value);
    SysFreeString(value);
    return {std::move(text), readOnly != FALSE};
}

std::string UiAutomationClient::RuntimeIdOf(uia::IUIAutomationElement *element)
{
    SAFEARRAY *ids = nullptr;
    if (!element || FAILED(element->GetRuntimeId(&ids)) || !ids)
        return {};
    std::string text;
    LONG lower = 0, upper = -1;
    VARTYPE type = VT_EMPTY;
    if (SafeArrayGetDim(ids) == 1 && SUCCEEDED(SafeArrayGetVartype(ids, &type)) && type == VT_I4
        && SUCCEEDED(SafeArrayGetLBound(ids, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(ids, 1, &upper))) {
        for (LONG i = lower; i <= upper; ++i) {
            LONG id = 0;
            if (FAILED(SafeArrayGetElement(ids, &i, &id)))
                break;
            if (!text.empty())
                text += ',';
            text += std::to_string(static_cast<std::int32_t>(id));
        }
    }
    SafeArrayDestroy(ids);
    return text;
}

AutomationElementInfo UiAutomationClient::_describe(uia::IUIAutomationElement *element, HWND target)
{
    AutomationElementInfo info;
    info.nativeWindow = NativeWindowOf(element);
    info.isPassword = Property(element, uia::kIsPasswordPropertyId).boolean().value_or(false);
    const bool passwordStyle = info.nativeWindow && IsWindow(info.nativeWindow)
        && (GetWindowLongPtrW(info.nativeWindow, GWL_STYLE) & ES_PASSWORD);
    if (info.isPassword || passwordStyle)
        return info; // nothing of a password field is read
    info.isEnabled = Property(element, uia::kIsEnabledPropertyId).boolean().value_or(true);
    {
        Property id(element, uia::kAutomationIdPropertyId);
        if (id.ok && id.value.vt == VT_BSTR)
            info.automationId = utf8FromBstr(id.value.bstrVal);
    }
    info.runtimeId = RuntimeIdOf(element);
    std::tie(info.value, info.readOnly) = ValuePatternOf(element);
    info.selection = TextPatternSelection(element);
    if (target)
        info.walkSelection = TextPatternWalk(element, target);
    return info;
}

HWND UiAutomationClient::_topLevelOf(uia::IUIAutomationElement *element)
{
    if (!element)
        return nullptr;
    if (HWND native = NativeWindowOf(element))
        return rootOrSelf(native);
    ComPtr<uia::IUIAutomationTreeWalker> walker;
    if (!m_automation || FAILED(m_automation->get_ControlViewWalker(walker.put())) || !walker)
        return nullptr;
    element->AddRef();
    ComPtr<uia::IUIAutomationElement> current;
    *current.put() = element;
    for (int depth = 0; depth < kMaxOwnerDepth && current; ++depth) {
        ComPtr<uia::IUIAutomationElement> parent;
        if (FAILED(walker->GetParentElement(current.get(), parent.put())))
            parent.reset();
        if (HWND native = parent ? NativeWindowOf(parent.get()) : nullptr)
            return rootOrSelf(native);
        current = std::move(parent);
    }
    return nullptr;
}

std::optional<AutomationElementInfo> UiAutomationClient::elementFor(HWND target, HWND ownWindow)
{
    if (!m_automation)
        return std::nullopt;
    ComPtr<uia::IUIAutomationElement> element;
    if (FAILED(m_automation->GetFocusedElement(element.put())))
        element.reset();
    if (element) {
        // The assistant's own text field has the keyboard, or the focus is in another window
        // than the target: capture from the target's own element instead.
        HWND topLevel = _topLevelOf(element.get());
        if (topLevel && ((ownWindow && topLevel == ownWindow) || (target && topLevel != target)))
            element.reset();
    }
    if (!element && target && FAILED(m_automation->ElementFromHandle(target, element.put())))
        element.reset();
    if (!element)
        return std::nullopt;
    return _describe(element.get(), target);
}

std::optional<AutomationElementInfo> UiAutomationClient::focusedElement()
{
    if (!m_automation)
        return std::nullopt;
    ComPtr<uia::IUIAutomationElement> element;
    if (FAILED(m_automation->GetFocusedElement(element.put())) || !element)
        return std::nullopt;
    return _describe(element.get(), nullptr);
}

bool UiAutomationClient::replaceValue(HWND target, const std::string &expected, const std::string &value)
{
    if (!m_automation)
        return false;
    ComPtr<uia::IUIAutomationElement> element;
    if (FAILED(m_automation->GetFocusedElement(element.put())))
        element.reset();
    // Only ever the target's element: a focus in another window is never written to.
    if (element) {
        HWND topLevel = _topLevelOf(element.get());
        if (topLevel && topLevel != target)
            return false;
    }
    if (!element && target && FAILED(m_automation->ElementFromHandle(target, element.put())))
        element.reset();
    if (!element)
        return false;
    ComPtr<uia::IUIAutomationValuePattern> pattern;
    if (FAILED(
            element->GetCurrentPatternAs(uia::kValuePatternId, uia::kIidIUIAutomationValuePattern, pattern.putVoid()))
        || !pattern)
        return false;
    BOOL readOnly = TRUE;
    if (FAILED(pattern->get_CurrentIsReadOnly(&readOnly)) || readOnly)
        return false;
    BSTR current = nullptr;
    const bool same = SUCCEEDED(pattern->get_CurrentValue(&current)) && utf8FromBstr(current) == expected;
    SysFreeString(current);
    if (!same)
        return false;
    const std::wstring wide = Utf16FromUtf8(value);
    BSTR replacement = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!replacement && !wide.empty())
        return false;
    const HRESULT hr = pattern->SetValue(replacement);
    SysFreeString(replacement);
    return SUCCEEDED(hr);
}

} // namespace quillory::host::win32
