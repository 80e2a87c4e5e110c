#pragma once

// The UI Automation client interfaces the selection service calls, declared here because
// mingw-w64 ships none of them. Method slots follow the documented interface definitions
// (UIAutomationClient) in order; methods the host never calls keep their slot with a loose
// signature. Interfaces end after the last slot the host needs: nothing derives from them,
// so the slots after it do not matter for the calls made through them.

#include <oaidl.h>
#include <unknwn.h>
#include <windows.h>

namespace quillory::host::win32::uia {

using PropertyId = int;
using PatternId = int;

inline constexpr CLSID kClsidCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr IID kIidIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr IID kIidIUIAutomationElement = {
    0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr IID kIidIUIAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
inline constexpr IID kIidIUIAutomationTextRange = {
    0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};
inline constexpr IID kIidIUIAutomationTextRangeArray = {
    0xce4ae76a, 0xe717, 0x4c98, {0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e, 0xb6}};
inline constexpr IID kIidIUIAutomationValuePattern = {
    0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
inline constexpr IID kIidIUIAutomationTreeWalker = {
    0x4042c624, 0x389c, 0x4afc, {0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc}};

// Pattern and property identifiers.
inline constexpr PatternId kValuePatternId = 10002;
inline constexpr PatternId kTextPatternId = 10014;
inline constexpr PropertyId kIsEnabledPropertyId = 30010;
inline constexpr PropertyId kAutomationIdPropertyId = 30011;
inline constexpr PropertyId kIsPasswordPropertyId = 30019;
inline constexpr PropertyId kNativeWindowHandlePropertyId = 30020;

// An unused slot: the pointer arguments are never passed by this host.
#define QUILLORY_UIA_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name(void *, void *, void *) = 0

struct IUIAutomationElement;
struct IUIAutomationTextRange;

struct IUIAutomationTextRangeArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int *length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange **element) = 0;
};

struct IUIAutomationTextRange : IUnknown {
    QUILLORY_UIA_SLOT(Clone);
    QUILLORY_UIA_SLOT(Compare);
    QUILLORY_UIA_SLOT(CompareEndpoints);
    QUILLORY_UIA_SLOT(ExpandToEnclosingUnit);
    QUILLORY_UIA_SLOT(FindAttribute);
    QUILLORY_UIA_SLOT(FindText);
    QUILLORY_UIA_SLOT(GetAttributeValue);
    QUILLORY_UIA_SLOT(GetBoundingRectangles);
    QUILLORY_UIA_SLOT(GetEnclosingElement);
    virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR *text) = 0;
    QUILLORY_UIA_SLOT(Move);
    QUILLORY_UIA_SLOT(MoveEndpointByUnit);
    QUILLORY_UIA_SLOT(MoveEndpointByRange);
    QUILLORY_UIA_SLOT(Select);
    QUILLORY_UIA_SLOT(AddToSelection);
    QUILLORY_UIA_SLOT(RemoveFromSelection);
    QUILLORY_UIA_SLOT(ScrollIntoView);
    QUILLORY_UIA_SLOT(GetChildren);
};

struct IUIAutomationTextPattern : IUnknown {
    QUILLORY_UIA_SLOT(RangeFromPoint);
    QUILLORY_UIA_SLOT(RangeFromChild);
    virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray **ranges) = 0;
    QUILLORY_UIA_SLOT(GetVisibleRanges);
    QUILLORY_UIA_SLOT(get_DocumentRange);
    QUILLORY_UIA_SLOT(get_SupportedTextSelection);
};

struct IUIAutomationValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsReadOnly(BOOL *readOnly) = 0;
    QUILLORY_UIA_SLOT(get_CachedValue);
    QUILLORY_UIA_SLOT(get_CachedIsReadOnly);
};

struct IUIAutomationElement : IUnknown {
    QUILLORY_UIA_SLOT(SetFocus);
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY **runtimeId) = 0;
    QUILLORY_UIA_SLOT(FindFirst);
    QUILLORY_UIA_SLOT(FindAll);
    QUILLORY_UIA_SLOT(FindFirstBuildCache);
    QUILLORY_UIA_SLOT(FindAllBuildCache);
    QUILLORY_UIA_SLOT(BuildUpdatedCache);
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PropertyId propertyId, VARIANT *value) = 0;
    QUILLORY_UIA_SLOT(GetCurrentPropertyValueEx);
    QUILLORY_UIA_SLOT(GetCachedPropertyValue);
    QUILLORY_UIA_SLOT(GetCachedPropertyValueEx);
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PatternId patternId, REFIID riid, void **pattern) = 0;
    QUILLORY_UIA_SLOT(GetCachedPatternAs);
    QUILLORY_UIA_SLOT(GetCurrentPattern);
    QUILLORY_UIA_SLOT(GetCachedPattern);
    QUILLORY_UIA_SLOT(GetCachedParent);
    QUILLORY_UIA_SLOT(GetCachedChildren);
};

struct IUIAutomationTreeWalker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement *element,
                                                       IUIAutomationElement **parent) = 0;
    QUILLORY_UIA_SLOT(GetFirstChildElement);
    QUILLORY_UIA_SLOT(GetLastChildElement);
    QUILLORY_UIA_SLOT(GetNextSiblingElement);
    QUILLORY_UIA_SLOT(GetPreviousSiblingElement);
    QUILLORY_UIA_SLOT(NormalizeElement);
    QUILLORY_UIA_SLOT(GetParentElementBuildCache);
    QUILLORY_UIA_SLOT(GetFirstChildElementBuildCache);
    QUILLORY_UIA_SLOT(GetLastChildElementBuildCache);
    QUILLORY_UIA_SLOT(GetNextSiblingElementBuildCache);
    QUILLORY_UIA_SLOT(GetPreviousSiblingElementBuildCache);
    QUILLORY_UIA_SLOT(NormalizeElementBuildCache);
    QUILLORY_UIA_SLOT(get_Condition);
};

struct IUIAutomation : IUnknown {
    QUILLORY_UIA_SLOT(CompareElements);
    QUILLORY_UIA_SLOT(CompareRuntimeIds);
    QUILLORY_UIA_SLOT(GetRootElement);
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement **element) = 0;
    QUILLORY_UIA_SLOT(ElementFromPoint);
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement **element) = 0;
    QUILLORY_UIA_SLOT(GetRootElementBuildCache);
    QUILLORY_UIA_SLOT(ElementFromHandleBuildCache);
    QUILLORY_UIA_SLOT(ElementFromPointBuildCache);
    QUILLORY_UIA_SLOT(GetFocusedElementBuildCache);
    QUILLORY_UIA_SLOT(CreateTreeWalker);
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker **walker) = 0;
    QUILLORY_UIA_SLOT(get_ContentViewWalker);
    QUILLORY_UIA_SLOT(get_RawViewWalker);
};

#undef QUILLORY_UIA_SLOT

} // namespace quillory::host::win32::uia
