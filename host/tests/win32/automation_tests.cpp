// The UI Automation client and the Office automation of the selection service, under Wine.
// Wine 8 has no UI Automation object and no Office, so scripted COM objects stand in for
// them: a UI Automation tree (focused element, text and value patterns, the control view's
// parents) and a late-bound Word and PowerPoint. The real client code runs against them, the
// references it takes are counted, and the structured-exception guard contains a fault.

#include "check.h"
#include "child_window.h"
#include "wine_fixture.h"

#include "office_automation.h"
#include "seh_guard.h"
#include "selection_host_service.h"
#include "uia_client.h"
#include "win32_window.h"

#include "quillory/channels/args.h"

#include <oleauto.h>

#include <deque>
#include <map>
#include <memory>

using namespace quillory;
using namespace quillory::host::win32;
using channels::Map;
using channels::Value;
using test::pumpUntil;

namespace {

// References handed out by the scripted objects and not yet released.
long g_references = 0;

#define NOT_USED(name)                                                                                                 \
    HRESULT STDMETHODCALLTYPE name(void *, void *, void *) override                                                    \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// Base of the scripted UI Automation objects: one interface, identified by the IID given to the
// constructor, and a reference count shared by all of them. The shared count lets a test check at
// its end that the client released exactly what it took.
template<typename Interface> struct Scripted : Interface {
    explicit Scripted(const IID &iid) : m_iid(iid) { }
    virtual ~Scripted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        // Any other IID gets a null pointer and E_NOINTERFACE, so a client that asks for the wrong
        // interface fails here instead of calling through a wrong vtable.
        if (iid == IID_IUnknown || iid == m_iid) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The scene owns the objects; only the balance is counted.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_references); }
    // Never deletes, not even at zero. An extra Release by the client therefore shows up as a
    // negative balance instead of a crash.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_references); }
    IID m_iid;
};

// Returns an interface pointer the COM way, with a reference that the caller must release. A null
// object still gives S_OK with a null result; the scene uses this for "no focus" and "no parent".
template<typename T> HRESULT handOut(T *object, T **out)
{
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// One selected stretch of text. It records how often it was read and with which limit, so tests
// can check the reading itself as well as the result.
struct Range : Scripted<uia::IUIAutomationTextRange> {
    explicit Range(std::wstring t) : Scripted(uia::kIidIUIAutomationTextRange), text(std::move(t)) { }
    HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR *out) override
    {
        ++reads;
        lastLimit = maxLength;
        // A negative limit means the whole text; otherwise the shorter of text and limit counts.
        // "Hello " with a limit of 100000 gives its 6 characters.
        const std::size_t length = maxLength < 0 ? text.size() : std::min<std::size_t>(text.size(), maxLength);
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(length));
        return S_OK;
    }
    // These slots override declared ones, so their order here is free. The field `text` stands on
    // the same line as the last macro.
    NOT_USED(Clone)
    NOT_USED(Compare) NOT_USED(CompareEndpoints) NOT_USED(ExpandToEnclosingUnit) NOT_USED(FindAttribute)
        NOT_USED(FindText) NOT_USED(GetAttributeValue) NOT_USED(GetBoundingRectangles) NOT_USED(GetEnclosingElement)
            NOT_USED(Move) NOT_USED(MoveEndpointByUnit) NOT_USED(MoveEndpointByRange) NOT_USED(Select)
                NOT_USED(AddToSelection) NOT_USED(RemoveFromSelection) NOT_USED(ScrollIntoView)
                    NOT_USED(GetChildren) std::wstring text;
    int reads = 0;
    int lastLimit = 0;
};

// Owns its ranges and lends them out with a counted reference; the selection of a text pattern is
// one such array.
struct RangeArray : Scripted<uia::IUIAutomationTextRangeArray> {
    RangeArray() : Scripted(uia::kIidIUIAutomationTextRangeArray) { }
    HRESULT STDMETHODCALLTYPE get_Length(int *length) override
    {
        *length = static_cast<int>(ranges.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, uia::IUIAutomationTextRange **out) override
    {
        // An index outside the array is an error, so a client loop that runs one step too far does
        // not get a range.
        if (index < 0 || index >= static_cast<int>(ranges.size()))
            return E_INVALIDARG;
        return handOut<uia::IUIAutomationTextRange>(ranges[index].get(), out);
    }
    std::vector<std::unique_ptr<Range>> ranges;
};

struct TextPattern : Scripted<uia::IUIAutomationTextPattern> {
    TextPattern() : Scripted(uia::kIidIUIAutomationTextPattern) { }
    // The array is a member of the pattern, so the pointer handed out is valid as long as the
    // scene keeps the pattern.
    HRESULT STDMETHODCALLTYPE GetSelection(uia::IUIAutomationTextRangeArray **out) override
    {
        return handOut<uia::IUIAutomationTextRangeArray>(&selection, out);
    }
    NOT_USED(RangeFromPoint)
    NOT_USED(RangeFromChild) NOT_USED(GetVisibleRanges) NOT_USED(get_DocumentRange)
        NOT_USED(get_SupportedTextSelection) RangeArray selection;
    // Adds up the reads of the ranges; 0 proves that no text was fetched through this pattern.
    int reads() const
    {
        int total = 0;
        for (const auto &range : selection.ranges)
            total += range->reads;
        return total;
    }
};

struct ValuePattern : Scripted<uia::IUIAutomationValuePattern> {
    ValuePattern() : Scripted(uia::kIidIUIAutomationValuePattern) { }
    // Accepts the write even when `readOnly` is set. A client that ignores the flag would change
    // `value`, and the test would see it. A null BSTR counts as an empty string, as is usual in
    // COM.
    HRESULT STDMETHODCALLTYPE SetValue(BSTR v) override
    {
        value.assign(v ? v : L"", v ? SysStringLen(v) : 0);
        ++writes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR *out) override
    {
        ++reads;
        *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsReadOnly(BOOL *out) override
    {
        *out = readOnly;
        return S_OK;
    }
    NOT_USED(get_CachedValue) NOT_USED(get_CachedIsReadOnly) std::wstring value;
    BOOL readOnly = FALSE;
    int reads = 0;
    int writes = 0;
};

// A node of the tree. The patterns and the parent are plain pointers to objects that the scene
// owns; a null pattern means that the element does not support it, a null parent that the chain
// ends here.
struct Element : Scripted<uia::IUIAutomationElement> {
    Element() : Scripted(uia::kIidIUIAutomationElement) { }
    // Builds a new array of 32-bit integers for each call, and the caller has to destroy it. An
    // element without ids gives an array of length 0.
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY **out) override
    {
        *out = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(runtimeId.size()));
        for (LONG i = 0; i < static_cast<LONG>(runtimeId.size()); ++i)
            SafeArrayPutElement(*out, &i, &runtimeId[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(uia::PropertyId id, VARIANT *out) override
    {
        VariantInit(out);
        switch (id) {
        case uia::kNativeWindowHandlePropertyId:
            out->vt = VT_I4;
            // The property carries the handle as a 32-bit integer, which is enough because window
            // handles have 32 significant bits. 0 means that the element has no window of its own.
            out->lVal = static_cast<LONG>(reinterpret_cast<std::intptr_t>(native));
            break;
        case uia::kIsPasswordPropertyId:
            out->vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1, so the C++ bool cannot be stored directly.
            out->boolVal = password ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case uia::kIsEnabledPropertyId:
            out->vt = VT_BOOL;
            out->boolVal = enabled ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case uia::kAutomationIdPropertyId:
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocString(automationId.c_str());
            break;
        default:
            // A property that the tests do not script is an error, and the variant stays empty.
            return E_INVALIDARG;
        }
        return S_OK;
    }
    // The pattern's own QueryInterface checks the IID and takes the reference for the caller.
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(uia::PatternId id, REFIID iid, void **out) override
    {
        *out = nullptr;
        if (id == uia::kTextPatternId && text)
            return text->QueryInterface(iid, out);
        if (id == uia::kValuePatternId && value)
            return value->QueryInterface(iid, out);
        return S_OK; // a missing pattern is a null pattern, as UI Automation answers
    }
    NOT_USED(SetFocus)
    NOT_USED(FindFirst) NOT_USED(FindAll) NOT_USED(FindFirstBuildCache) NOT_USED(FindAllBuildCache)
        NOT_USED(BuildUpdatedCache) NOT_USED(GetCurrentPropertyValueEx) NOT_USED(GetCachedPropertyValue)
            NOT_USED(GetCachedPropertyValueEx) NOT_USED(GetCachedPatternAs) NOT_USED(GetCurrentPattern)
                NOT_USED(GetCachedPattern) NOT_USED(GetCachedParent) NOT_USED(GetCachedChildren)

                    HWND native = nullptr;
    bool password = false;
    bool enabled = true;
    std::wstring automationId;
    std::vector<LONG> runtimeId;
    TextPattern *text = nullptr;
    ValuePattern *value = nullptr;
    Element *parent = nullptr;
};

// The control view reduced to the way up, which is the one direction scripted here.
struct Walker : Scripted<uia::IUIAutomationTreeWalker> {
    Walker() : Scripted(uia::kIidIUIAutomationTreeWalker) { }
    HRESULT STDMETHODCALLTYPE GetParentElement(uia::IUIAutomationElement *element,
                                               uia::IUIAutomationElement **out) override
    {
        ++steps;
        // The cast down is valid because Element is the one class here that implements the
        // interface. At the top of a chain the result is S_OK with a null parent, which ends the
        // client's walk.
        return handOut<uia::IUIAutomationElement>(static_cast<Element *>(element)->parent, out);
    }
    NOT_USED(GetFirstChildElement)
    NOT_USED(GetLastChildElement) NOT_USED(GetNextSiblingElement) NOT_USED(GetPreviousSiblingElement)
        NOT_USED(NormalizeElement) NOT_USED(GetParentElementBuildCache) NOT_USED(GetFirstChildElementBuildCache)
            NOT_USED(GetLastChildElementBuildCache) NOT_USED(GetNextSiblingElementBuildCache)
                NOT_USED(GetPreviousSiblingElementBuildCache) NOT_USED(NormalizeElementBuildCache)
                    NOT_USED(get_Condition) int steps = 0;
};

// A UI Automation tree: the objects live as long as the scene.
struct Scene : Scripted<uia::IUIAutomation> {
    Scene() : Scripted(uia::kIidIUIAutomation) { }
    HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, uia::IUIAutomationElement **out) override
    {
        // Only windows that a test has entered in `byHandle` have an element; for others the call
        // fails.
        const auto found = byHandle.find(window);
        if (found == byHandle.end()) {
            *out = nullptr;
            return E_FAIL;
        }
        return handOut<uia::IUIAutomationElement>(found->second, out);
    }
    HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::IUIAutomationElement **out) override
    {
        return handOut<uia::IUIAutomationElement>(focused, out);
    }
    HRESULT STDMETHODCALLTYPE get_ControlViewWalker(uia::IUIAutomationTreeWalker **out) override
    {
        // Lets a test take the walker away, so that the client has to manage with the focused
        // element alone.
        if (!hasWalker) {
            *out = nullptr;
            return E_FAIL;
        }
        return handOut<uia::IUIAutomationTreeWalker>(&walker, out);
    }
    NOT_USED(CompareElements)
    NOT_USED(CompareRuntimeIds) NOT_USED(GetRootElement) NOT_USED(ElementFromPoint) NOT_USED(GetRootElementBuildCache)
        NOT_USED(ElementFromHandleBuildCache) NOT_USED(ElementFromPointBuildCache) NOT_USED(GetFocusedElementBuildCache)
            NOT_USED(CreateTreeWalker) NOT_USED(get_ContentViewWalker) NOT_USED(get_RawViewWalker)

                Element *element(HWND native = nullptr, Element *parent = nullptr)
    {
        // Objects are added but never removed, and each lives behind its own unique_ptr. The raw
        // pointers that tests keep therefore stay valid while further elements are made.
        elements.push_back(std::make_unique<Element>());
        elements.back()->native = native;
        elements.back()->parent = parent;
        return elements.back().get();
    }
    // Gives the element a text pattern with one range per string. A second call for the same
    // element points it at the new pattern; the old one stays owned by the scene.
    TextPattern *text(Element *on, std::initializer_list<const wchar_t *> selected)
    {
        texts.push_back(std::make_unique<TextPattern>());
        for (const wchar_t *part : selected)
            texts.back()->selection.ranges.push_back(std::make_unique<Range>(part));
        on->text = texts.back().get();
        return on->text;
    }
    // Gives the element a value pattern. Selection and value are independent here, so a test has
    // to set both to the same text when it wants a fully selected field.
    ValuePattern *value(Element *on, const wchar_t *v, bool readOnly = false)
    {
        values.push_back(std::make_unique<ValuePattern>());
        values.back()->value = v;
        values.back()->readOnly = readOnly;
        on->value = values.back().get();
        return on->value;
    }
    // A client over this scene; the client's own reference is the scene's first one.
    std::unique_ptr<UiAutomationClient> client()
    {
        // put() stores a raw pointer without counting it, so the reference is taken by hand first.
        // The smart pointer then owns it, and the client gives it back at its end. The client must
        // therefore be gone before a test checks the balance.
        ComPtr<uia::IUIAutomation> automation;
        AddRef();
        *automation.put() = this;
        return std::make_unique<UiAutomationClient>(std::move(automation));
    }

    // What the client sees as the focused element; null stands for no focus at all.
    Element *focused = nullptr;
    std::map<HWND, Element *> byHandle;
    bool hasWalker = true;
    Walker walker;
    std::deque<std::unique_ptr<Element>> elements;
    std::deque<std::unique_ptr<TextPattern>> texts;
    std::deque<std::unique_ptr<ValuePattern>> values;
};

// Top-level windows of the test: the target (with an edit control), another application and
// the assistant's own window.
struct Windows {
    // The windows are real because the scripted elements report their handles, and the expected
    // results depend on which top-level window a handle belongs to. `ownChild` stands for a field
    // of the assistant, `password` for an edit control with the password style.
    Windows()
    {
        target = make(L"target");
        control = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, target, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        password = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 0, 30, 100, 20, target,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        other = make(L"other");
        own = make(L"own");
        ownChild = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, own, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    ~Windows()
    {
        // Destroying a parent destroys its child windows too, so the edit controls need no call of
        // their own.
        DestroyWindow(target);
        DestroyWindow(other);
        DestroyWindow(own);
    }
    static HWND make(const wchar_t *title)
    {
        return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    HWND target, control, password, other, own, ownChild;
};

// Runs the reading cases over one scene and one client. Each case moves `scene.focused`; elements
// of earlier cases stay in place, and `edit` and `leaf` are used again further down, so the order
// of the cases matters. `selection` is the text of the element itself, `walkSelection` the text
// found on the way up from it.
void uiaReaders()
{
    Windows w;
    {
        Scene scene;
        auto client = scene.client();

        test::currentTest() = "focused element";
        Element *edit = scene.focused = scene.element(w.control);
        edit->automationId = L"body";
        // The negative id checks that the text form keeps the sign: "42,-7,3".
        edit->runtimeId = {42, -7, 3};
        Range *first = nullptr;
        scene.text(edit, {L"Hello ", L"w\u00f6rld"});
        first = edit->text->selection.ranges[0].get();
        scene.value(edit, L"Hello w\u00f6rld", true);
        auto info = client->elementFor(w.target, w.own);
        CHECK(info.has_value());
        CHECK(info->nativeWindow == w.control);
        CHECK_EQ(info->selection, std::string("Hello w\xc3\xb6rld"));
        // The walk begins at the focused element itself, so both fields hold the same text when
        // that element has a selection.
        CHECK_EQ(info->walkSelection, std::string("Hello w\xc3\xb6rld"));
        CHECK_EQ(info->automationId, std::string("body"));
        CHECK_EQ(info->runtimeId, std::string("42,-7,3"));
        CHECK(info->value == std::optional<std::string>("Hello w\xc3\xb6rld"));
        CHECK(info->readOnly);
        CHECK(info->isEnabled);
        // The client asks for a limited length, which keeps a huge selection from being copied
        // whole.
        CHECK_EQ(first->lastLimit, 100000);

        test::currentTest() = "text in an ancestor inside the target";
        // The chain from the top is window, document, unnamed element, leaf. Only the first has a
        // native handle, so the client has to climb all the way to learn that the leaf is inside
        // the target.
        Element *document = scene.element(nullptr, scene.element(w.target));
        scene.text(document, {L"document text"});
        Element *leaf = scene.focused = scene.element(nullptr, scene.element(nullptr, document));
        info = client->elementFor(w.target, w.own);
        CHECK_EQ(info->selection, std::string());
        CHECK_EQ(info->walkSelection, std::string("document text"));
        // Without a value pattern the value is absent, which is different from an empty value.
        CHECK(!info->value.has_value());

        test::currentTest() = "focus in another window";
        // Neither the focused element nor its ancestors are read: capture works on the
        // target's own element instead (none here).
        Element *foreign = scene.element(nullptr, scene.element(w.other));
        scene.text(foreign, {L"other app"});
        scene.focused = scene.element(nullptr, foreign);
        scene.text(scene.focused, {L"other field"});
        // `byHandle` is still empty, so the target has no element to fall back on and the result
        // is empty. Had either foreign text been read, there would be a result.
        CHECK(!client->elementFor(w.target, w.own).has_value());

        test::currentTest() = "no element of the chain in a window";
        // This element has neither a handle nor a parent, so no window can be found for it. Its
        // own selection is still reported, but nothing counts as found by the walk.
        Element *floating = scene.element();
        scene.text(floating, {L"unanchored"});
        scene.focused = floating;
        info = client->elementFor(w.target, w.own);
        CHECK_EQ(info->selection, std::string("unanchored"));
        CHECK_EQ(info->walkSelection, std::string());

        test::currentTest() = "at most twelve elements up";
        Element *top = scene.element(w.target);
        scene.text(top, {L"too far"});
        Element *chain = top;
        // The loop hangs 12 elements below `top`, so counted from the focused one `top` is number
        // 13 and out of reach. With the focus one element higher it is number 12, the last one
        // read.
        for (int i = 0; i < 12; ++i)
            chain = scene.element(nullptr, chain);
        scene.focused = chain;
        CHECK_EQ(client->elementFor(w.target, w.own)->walkSelection, std::string());
        scene.focused = chain->parent; // twelve elements from the top now
        CHECK_EQ(client->elementFor(w.target, w.own)->walkSelection, std::string("too far"));

        test::currentTest() = "without the control view walker";
        scene.hasWalker = false;
        // `edit` has its own handle and its own text, so it can be read without climbing. `leaf`
        // depends on its ancestors for both, so its walk finds nothing.
        scene.focused = edit;
        CHECK_EQ(client->elementFor(w.target, w.own)->walkSelection, std::string("Hello w\xc3\xb6rld"));
        scene.focused = leaf;
        CHECK_EQ(client->elementFor(w.target, w.own)->walkSelection, std::string());
        // Put back because the later cases use the same scene.
        scene.hasWalker = true;

        test::currentTest() = "focus in the assistant";
        // With the focus in the assistant's own window, the user's text is in the target. The
        // client must pass over the focused field and take the element that belongs to the
        // target's handle.
        Element *mine = scene.focused = scene.element(w.ownChild);
        scene.text(mine, {L"assistant field"});
        Element *window = scene.byHandle[w.target] = scene.element(w.target);
        scene.text(window, {L"from the target"});
        info = client->elementFor(w.target, w.own);
        CHECK(info->nativeWindow == w.target);
        CHECK_EQ(info->walkSelection, std::string("from the target"));
        // No focus at all takes the same way to the target's element.
        scene.focused = nullptr;
        CHECK(client->elementFor(w.target, w.own)->nativeWindow == w.target);
        // With neither a focus nor an element for the window there is nothing to report, and the
        // result is empty instead of an element with blank fields.
        scene.byHandle.clear();
        CHECK(!client->elementFor(w.target, w.own).has_value());
        CHECK(!client->focusedElement().has_value());

        test::currentTest() = "password";
        // Two ways to recognise a password field: here the element's property says so, and below
        // only the ES_PASSWORD style of the native control does.
        Element *secret = scene.focused = scene.element(w.control);
        secret->password = true;
        TextPattern *secretText = scene.text(secret, {L"hunter2"});
        ValuePattern *secretValue = scene.value(secret, L"hunter2");
        info = client->elementFor(w.target, w.own);
        CHECK(info->isPassword);
        CHECK_EQ(info->selection, std::string());
        Element *styled = scene.focused = scene.element(w.password);
        TextPattern *styledText = scene.text(styled, {L"hunter3"});
        info = client->elementFor(w.target, w.own);
        // `isPassword` repeats the element's property, which is false here, yet the text is
        // withheld because of the control's style.
        CHECK(!info->isPassword);
        CHECK_EQ(info->selection, std::string());
        // An empty result could also come from reading the text and dropping it. The counters show
        // that the secrets were never fetched from the patterns.
        CHECK_EQ(secretText->reads() + styledText->reads() + secretValue->reads, 0);

        test::currentTest() = "disabled";
        Element *off = scene.focused = scene.element(w.control);
        off->enabled = false;
        CHECK(!client->elementFor(w.target, w.own)->isEnabled);
    }
    // The client and the scene have ended with the block above, so a balance other than 0 means a
    // reference was leaked or released twice.
    test::currentTest() = "references";
    CHECK_EQ(g_references, 0L);
}

// replaceValue writes only when the element belongs to the target, is writable and still holds the
// text the caller expects. The cases break these conditions one at a time and look at the value
// afterwards, not just at the answer.
void uiaValueWrite()
{
    Windows w;
    {
        Scene scene;
        auto client = scene.client();
        Element *field = scene.focused = scene.element(w.control);
        ValuePattern *value = scene.value(field, L"caf\u00e9");
        // `expected` is the text the caller believes is in the field, in UTF-8; `written` says
        // whether the replacement should take place.
        struct Row {
            const char *name;
            BOOL readOnly;
            const char *expected;
            bool written;
        };
        const Row rows[] = {
            {"writable and unchanged", FALSE, "caf\xc3\xa9", true},
            {"read-only", TRUE, "caf\xc3\xa9", false},
            {"changed meanwhile", FALSE, "cafe", false},
        };
        for (const Row &row : rows) {
            test::currentTest() = row.name;
            // Set again for each row because the first row replaces the value.
            value->value = L"caf\u00e9";
            value->readOnly = row.readOnly;
            CHECK_EQ(client->replaceValue(w.target, row.expected, "\xe6\x9d\xb1\xe4\xba\xac"), row.written);
            // Checks the stored UTF-16 text: the six UTF-8 bytes passed in must arrive as the two
            // characters U+6771 U+4EAC, and a refused write must leave the old text.
            CHECK(value->value == (row.written ? std::wstring(L"\u6771\u4eac") : std::wstring(L"caf\u00e9")));
        }
        test::currentTest() = "element of the window without focus";
        // Without focus the client needs the element of the window itself. The first call fails
        // because none is entered for the handle; the second one writes.
        scene.focused = nullptr;
        CHECK(!client->replaceValue(w.target, "caf\xc3\xa9", "x"));
        scene.byHandle[w.target] = field;
        value->value = L"caf\u00e9";
        CHECK(client->replaceValue(w.target, "caf\xc3\xa9", "tea"));
        CHECK(value->value == L"tea");
        test::currentTest() = "no value pattern";
        // An empty expected text must not match a missing value pattern as if its value were
        // empty.
        scene.focused = scene.element(w.control);
        CHECK(!client->replaceValue(w.target, "", "x"));

        // The focus is in another window (directly, or through a parent) holding the same
        // value: it is never written to.
        for (bool throughParent : {false, true}) {
            test::currentTest() = throughParent ? "focus inside another window" : "focus on another window";
            Element *otherWindow = scene.element(w.other);
            // The handle of the other window is either on the focused element or one step above
            // it; in both cases the client has to notice. The target's own element holds "tea" by
            // now, so it does not match the expected text either.
            scene.focused = throughParent ? scene.element(nullptr, otherWindow) : otherWindow;
            ValuePattern *otherValue = scene.value(scene.focused, L"caf\u00e9");
            CHECK(!client->replaceValue(w.target, "caf\xc3\xa9", "x"));
            CHECK(otherValue->value == L"caf\u00e9");
        }
    }
    test::currentTest() = "references";
    CHECK_EQ(g_references, 0L);
}

// The service with the real client over a scripted tree: capture and a replace through the
// value pattern.
Scene *g_scene = nullptr;

// Checks the whole way from the channel through the service and the real client to the scripted
// tree. The inner block ends the fixture, and with it the client, before the references are
// counted.
void uiaThroughService()
{
    Scene scene;
    // The factory given to the host captures nothing and finds the scene here, so this is set
    // before the fixture is built and cleared after it has ended.
    g_scene = &scene;
    {
        test::HostFixture f("quillory/selection",
                            [](HostWindow &host) { host.SetAutomationFactory([] { return g_scene->client(); }); });
        CHECK(f.host.selection()->HasAutomation());
        HWND frame = CreateWindowExW(0, L"STATIC", L"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // "captureSelection" is called without naming a window, so the frame has to be in front
        // before the call.
        SetForegroundWindow(frame);
        pumpUntil([frame] { return GetForegroundWindow() == frame; }, 1000);
        // A text area inside a document: no native window of its own.
        Element *document = scene.element(frame);
        document->runtimeId = {7, 1};
        Element *area = scene.focused = scene.element(nullptr, document);
        area->runtimeId = {7, 2};
        area->automationId = L"message";
        scene.text(area, {L"whole text"});
        ValuePattern *value = scene.value(area, L"whole text");

        const Value reply = f.call("captureSelection").result;
        CHECK_EQ(channels::args::stringAt(reply, "text"), std::string("whole text"));
        CHECK_EQ(channels::args::stringAt(reply, "captureMethod"), std::string("uia_textpattern"));
        // Selection and value are the same text here, so writing the value replaces exactly what
        // was selected.
        CHECK_EQ(channels::args::stringAt(reply, "replaceStrategy"), std::string("value_pattern"));
        CHECK_EQ(channels::args::stringAt(reply, "runtimeId"), std::string("7,2"));
        CHECK_EQ(channels::args::stringAt(reply, "automationId"), std::string("message"));
        CHECK_EQ(channels::args::stringAt(reply, "controlHwnd"), std::string("0"));

        // The reply of the capture goes back as the request of the replace, with the new text
        // added. The captured text in it is what the service compares against before writing.
        Map context = reply.get<Map>();
        context[Value("replacement")] = Value("new text");
        const Value replaced = f.call("replaceSelection", context).result;
        CHECK_EQ(channels::args::stringAt(replaced, "method"), std::string("value_pattern"));
        CHECK(value->value == L"new text");
        // Changed behind the host's back: no write, a paste is needed.
        CHECK_EQ(channels::args::stringAt(f.call("replaceSelection", context).result, "code"),
                 std::string("paste_required"));
        DestroyWindow(frame);
    }
    g_scene = nullptr;
    test::currentTest() = "references";
    CHECK_EQ(g_references, 0L);
}

// Runs with the client that the system really offers. On a system with UI Automation only the
// comparison of HasAutomation is checked; the rest needs its absence.
void systemClient()
{
    // Wine 8 registers no CUIAutomation: the client is absent and capture says so.
    auto client = UiAutomationClient::Create();
    test::HostFixture f("quillory/selection");
    CHECK_EQ(f.host.selection()->HasAutomation(), client != nullptr);
    if (!client) {
        HWND target = CreateWindowExW(0, L"STATIC", L"editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(target);
        CHECK(pumpUntil([target] { return GetForegroundWindow() == target; }, 2000));
        const Value reply = f.call("captureSelection").result;
        CHECK_EQ(channels::args::stringAt(reply, "code"), std::string("inaccessible"));
        // The message is part of the check because it tells this case apart from other reasons for
        // "inaccessible".
        CHECK_EQ(channels::args::stringAt(reply, "message"),
                 std::string("UI Automation is not available on this session."));
        DestroyWindow(target);
    }
}

// ---- the structured-exception guard ----

__attribute__((noinline)) void fault(volatile int *where)
{
    *where = 1;
}

// RunGuarded reports whether the function ran to its end. `ran` shows separately how far each
// function got.
void sehGuard()
{
    int ran = 0;
    CHECK(RunGuarded([&] { ++ran; }));
    CHECK_EQ(ran, 1);

    CHECK(!RunGuarded([&] {
        // The write goes through a volatile pointer in a function that is not inlined, so the
        // compiler keeps it. It faults before the counter is raised, which is why `ran` stays at
        // 1.
        fault(nullptr);
        ++ran;
    }));
    CHECK_EQ(ran, 1);
    // The guard is usable again afterwards, also for a fault deeper down.
    CHECK(!RunGuarded([] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }));
    CHECK(RunGuarded([&] { ++ran; }));
    CHECK_EQ(ran, 2);
}

// ---- Word and PowerPoint stand-ins ----

// A late-bound object: named properties holding text or objects, an "Item" method, and
// optional faults.
struct Dispatch : IDispatch {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Uses the same counter as the UI Automation objects, and like them never deletes. The Office
    // object owns the instances.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_references); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override
    {
        // Looks up one name at a time; a request with argument names as well is refused.
        if (count != 1)
            return E_INVALIDARG;
        const std::wstring name = names[0];
        // A failing Text property still has an id. The name lookup then succeeds and the error
        // comes from Invoke, as with an application that has the property but refuses to serve it.
        if (name == L"Text" && (text || failTextRead || failTextWrite)) {
            ids[0] = 1;
            return S_OK;
        }
        if (children.count(name)) {
            // The id is 100 plus the position in the sorted map: with "ShapeRange" and "TextRange"
            // as children, TextRange gets 101. Ids stay valid because the children are set up
            // once, before any client looks them up.
            ids[0] = 100 + static_cast<DISPID>(std::distance(children.begin(), children.find(name)));
            return S_OK;
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *parameters, VARIANT *result,
                                     EXCEPINFO *, UINT *) override
    {
        // Stands for an application that crashes in the middle of a call; the fault happens on the
        // caller's stack, inside whatever guard it has set up.
        if (faults)
            fault(nullptr);
        if (id == 1) {
            if (flags & DISPATCH_PROPERTYPUT) {
                // A property put must carry exactly one argument, named DISPID_PROPERTYPUT, and
                // here it must be a string. A client that leaves out the name gets the same error
                // as a refused write.
                if (failTextWrite || parameters->cArgs != 1 || parameters->cNamedArgs != 1
                    || parameters->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT || parameters->rgvarg[0].vt != VT_BSTR)
                    return DISP_E_EXCEPTION;
                // The length comes from the BSTR and not from a terminator, so embedded null
                // characters survive.
                text = std::wstring(parameters->rgvarg[0].bstrVal, SysStringLen(parameters->rgvarg[0].bstrVal));
                ++writes;
                return S_OK;
            }
            // Covers both a read that was told to fail and an object whose text was never set.
            if (failTextRead || !text)
                return DISP_E_EXCEPTION;
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
            return S_OK;
        }
        // Turns the id back into a map position, the reverse of GetIDsOfNames: 101 is the second
        // child.
        auto child = children.begin();
        std::advance(child, id - 100);
        if (child->first == L"Item") {
            // Item(1) only.
            if (parameters->cArgs != 1 || parameters->rgvarg[0].vt != VT_I4 || parameters->rgvarg[0].lVal != 1)
                return DISP_E_BADINDEX;
        } else if (parameters->cArgs != 0 || !(flags & DISPATCH_PROPERTYGET)) {
            // Children other than Item are plain properties: no arguments, and the call must ask
            // for a property get.
            return DISP_E_BADPARAMCOUNT;
        }
        result->vt = VT_DISPATCH;
        result->pdispVal = child->second;
        // The variant owns this reference, and the caller gives it back by clearing the variant.
        child->second->AddRef();
        return S_OK;
    }

    // Unset means that the object has no Text property, unless one of the fail flags is on. An
    // empty string is a property with nothing in it, which is how a test shows an empty selection.
    std::optional<std::wstring> text;
    bool failTextRead = false;
    bool failTextWrite = false;
    bool faults = false;
    int writes = 0;
    // Plain pointers; Office::objects owns the children and keeps them alive.
    std::map<std::wstring, Dispatch *> children;
};

// Holds both object trees and keeps pointers to the nodes whose text the tests set. One instance
// serves Word and PowerPoint.
struct Office {
    Dispatch *make()
    {
        objects.push_back(std::make_unique<Dispatch>());
        return objects.back().get();
    }
    // Word: Application.Selection.Text
    Office()
    {
        word = make();
        wordSelection = word->children[L"Selection"] = make();
        // PowerPoint: Application.ActiveWindow.Selection.(TextRange | ShapeRange.Item(1).TextFrame.TextRange).Text
        powerPoint = make();
        Dispatch *window = powerPoint->children[L"ActiveWindow"] = make();
        Dispatch *selection = window->children[L"Selection"] = make();
        // The first of two ways to a text in PowerPoint: the selected text itself. The second one,
        // through the first shape of the selection, ends in `shapeRange`.
        slideRange = selection->children[L"TextRange"] = make();
        Dispatch *shapes = selection->children[L"ShapeRange"] = make();
        Dispatch *shape = shapes->children[L"Item"] = make();
        Dispatch *frame = shape->children[L"TextFrame"] = make();
        shapeRange = frame->children[L"TextRange"] = make();
    }
    // The returned function keeps a pointer to this object, so the Office must outlive the service
    // that holds the locator.
    OfficeLocator locator()
    {
        return [this](const wchar_t *progId) {
            ComPtr<IDispatch> found;
            Dispatch *app = std::wstring(progId) == L"Word.Application" ? word
                : std::wstring(progId) == L"PowerPoint.Application"     ? powerPoint
                                                                        : nullptr;
            // An unknown program identifier and an application that is not running both give a
            // null pointer, which the service has to take as "not there".
            if (app && running) {
                // As in Scene::client(), the reference is taken by hand because put() does not
                // count.
                app->AddRef();
                *found.put() = app;
            }
            return found;
        };
    }
    std::deque<std::unique_ptr<Dispatch>> objects;
    Dispatch *word, *wordSelection, *powerPoint, *slideRange, *shapeRange;
    bool running = true;
};

std::string str(const Value &map, const char *key)
{
    return channels::args::stringAt(map, key);
}

// What UI Automation reports for the Office window: nothing readable, so capture depends on
// Office automation.
struct NoElement : AutomationSource {
    // Tests assign this between calls to choose what the UI Automation reader finds; unset means
    // no element.
    std::optional<AutomationElementInfo> element;
    std::optional<AutomationElementInfo> elementFor(HWND, HWND) override { return element; }
    std::optional<AutomationElementInfo> focusedElement() override { return element; }
    // Refuses always, so a successful replace in these tests cannot have come through UI
    // Automation.
    bool replaceValue(HWND, const std::string &, const std::string &) override { return false; }
};

// The factory gives the source away to the host. This pointer is how the fixture still reaches it.
NoElement *g_noElement = nullptr;

struct OfficeFixture : test::HostFixture {
    // The base class is built first and has the factory called; only then does `automation` copy
    // the global. Without that order it would hold null or the source of an earlier fixture.
    OfficeFixture()
        : HostFixture("quillory/selection",
                      [](HostWindow &host) {
                          host.SetAutomationFactory([] {
                              auto source = std::make_unique<NoElement>();
                              g_noElement = source.get();
                              return source;
                          });
                      }),
          automation(g_noElement)
    {
    }
    // Not owned: it is valid as long as the host keeps its automation source.
    NoElement *automation;
};

// The real lookup of a running application: program identifier → class → active object.
void runningApplication()
{
    test::currentTest() = "not registered";
    CHECK(!FindRunningOfficeApplication(L"Word.Application"));
    CHECK(!FindRunningOfficeApplication(L"PowerPoint.Application"));
    // The Word reader gets the real lookup here and must give no text at all, which is different
    // from an empty selection.
    CHECK(!OfficeSelectionText(FindRunningOfficeApplication, OfficeApp::word).has_value());

    // A program registered for this user (only for the test) and running as the active object.
    const CLSID classId = {0x5a1c3f7e, 0x2b9d, 0x4c61, {0x9e, 0x35, 0x7d, 0x42, 0x18, 0xa6, 0x0c, 0x93}};
    const wchar_t *progId = L"Quillory.TestAutomation";
    const std::wstring key = std::wstring(L"Software\\Classes\\") + progId + L"\\CLSID";
    // The same class id as `classId` above, in text form. The two must agree: the registry leads
    // to this one, and the running object is registered under the other.
    const wchar_t *classText = L"{5A1C3F7E-2B9D-4C61-9E35-7D4218A60C93}";
    // Creates the key and sets its default value. The size is in bytes and includes the
    // terminator: (38 + 1) * 2 = 78.
    CHECK_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, classText,
                             static_cast<DWORD>((wcslen(classText) + 1) * sizeof(wchar_t))),
             static_cast<LONG>(ERROR_SUCCESS));
    {
        test::currentTest() = "registered, not running";
        // The name now resolves to a class, but no object is active for it, so the lookup fails
        // one step later than before.
        CHECK(!FindRunningOfficeApplication(progId));

        test::currentTest() = "running";
        Office office;
        DWORD cookie = 0;
        // A strong registration holds a reference of its own until it is revoked, which is why the
        // revoke has to come before the count is checked.
        const HRESULT registered = RegisterActiveObject(office.word, classId, ACTIVEOBJECT_STRONG, &cookie);
        if (registered == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) {
            // Wine without its RPC service has no running object table.
            std::printf("SKIP running: no running object table in this session\n");
        } else {
            CHECK_EQ(static_cast<unsigned long>(registered), 0ul);
            {
                // The block releases the found pointer before the registration is revoked.
                ComPtr<IDispatch> found = FindRunningOfficeApplication(progId);
                // Same thread and same apartment, so the very pointer that was registered comes
                // back and can be compared.
                CHECK(found.get() == static_cast<IDispatch *>(office.word));
                office.wordSelection->text = L"from the running object\r";
                // Ignores the name it is asked for and looks up the test's own program instead, so
                // the Word reader runs over the real lookup.
                const OfficeLocator byProgId = [progId](const wchar_t *) {
                    return FindRunningOfficeApplication(progId);
                };
                // The carriage return at the end of the selection is not part of the result.
                CHECK(OfficeSelectionText(byProgId, OfficeApp::word)
                      == std::optional<std::string>("from the running object"));
            }
            CHECK(SUCCEEDED(RevokeActiveObject(cookie, nullptr)));
        }
        test::currentTest() = "ended";
        // The class is still registered here, so this shows that the revoke alone ends the lookup.
        CHECK(!FindRunningOfficeApplication(progId));
    }
    // Removes the program's key with its CLSID subkey, so that nothing of the registration remains
    // for this user.
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + progId).c_str());
    test::currentTest() = "references";
    CHECK_EQ(g_references, 0L);
}

// No locator is set, so the service uses its default lookup, which finds no Word. A Word window is
// in front all the same, and the test follows capture to the readers that come after Office
// automation.
void officeAbsent()
{

    OfficeFixture f;
    test::ChildWindow word(L"winword.exe", L"Document1 - Word");
    CHECK(word.window != nullptr);
    // The checks below send messages to the window's edit control, so without a window the test
    // ends here.
    if (!word.window)
        return;
    test::currentTest() = "next reader: UI Automation";
    f.automation->element = AutomationElementInfo{.walkSelection = "from the document"};
    Value reply = f.call("captureSelection").result;
    CHECK_EQ(str(reply, "appKind"), std::string("word"));
    CHECK_EQ(str(reply, "text"), std::string("from the document"));
    CHECK_EQ(str(reply, "captureMethod"), std::string("uia_textpattern"));
    // The strategy follows the kind of application and not the reader that delivered the text, so
    // Word automation is still the first choice for the replace.
    CHECK_EQ(str(reply, "replaceStrategy"), std::string("word_com"));
    // Word is gone by the replace: nothing native works, a paste is asked for.
    Map context = reply.get<Map>();
    context[Value("replacement")] = Value("x");
    CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("paste_required"));

    test::currentTest() = "next reader: the edit control";
    // Selects the characters from 6 up to but not including 10, four in all: "beta".
    SendMessageW(word.edit, EM_SETSEL, 6, 10);
    // The element has no text of its own, just the handle of the edit control; that handle leads
    // the service to the next reader.
    f.automation->element = AutomationElementInfo{.nativeWindow = word.edit};
    reply = f.call("captureSelection").result;
    CHECK_EQ(str(reply, "text"), std::string("beta"));
    CHECK_EQ(str(reply, "captureMethod"), std::string("em_getsel"));

    test::currentTest() = "nothing selected: no clipboard attempt";
    // Start and end are equal, so there is a caret but no selection.
    SendMessageW(word.edit, EM_SETSEL, 2, 2);
    const DWORD sequence = GetClipboardSequenceNumber();
    CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("empty_selection"));
    // Windows raises the sequence number whenever the clipboard changes. An equal number shows
    // that no copy was tried in the user's clipboard.
    CHECK_EQ(GetClipboardSequenceNumber(), sequence);
}

// Word first, then PowerPoint, each with a window of its own that is gone before the next one
// opens. `office` is declared outside the block because the service holds a locator that points to
// it.
void officeStandIns()
{
    Office office;
    {
        OfficeFixture f;
        f.host.selection()->SetOfficeLocator(office.locator());
        // A text that differs from the Office texts, so each check shows which reader has
        // answered.
        f.automation->element = AutomationElementInfo{.walkSelection = "ignored while Office answers"};
        {
            test::ChildWindow word(L"winword.exe", L"Document1 - Word");
            CHECK(word.window != nullptr);
            test::currentTest() = "Word capture";
            // The carriage return at the end is dropped by the capture, while the line break
            // inside the text stays.
            office.wordSelection->text = L"First line\r\nsecond line\r";
            Value reply = f.call("captureSelection").result;
            CHECK_EQ(str(reply, "text"), std::string("First line\r\nsecond line"));
            CHECK_EQ(str(reply, "captureMethod"), std::string("word_com"));
            CHECK_EQ(str(reply, "replaceStrategy"), std::string("word_com"));
            CHECK(channels::args::boolAt(reply, "canNativeReplace"));

            test::currentTest() = "Word validation";
            Map context = reply.get<Map>();
            // The same text with "\n" in place of "\r\n": validation must treat the two line
            // endings as equal, or a text that went through another program would count as
            // changed.
            context[Value("text")] = Value("First line\nsecond line");
            CHECK_EQ(str(f.call("validateSelection", context).result, "code"), std::string("ok"));
            office.wordSelection->text = L"Something else\r";
            CHECK_EQ(str(f.call("validateSelection", context).result, "code"), std::string("selection_changed"));

            test::currentTest() = "Word replace";
            // Restores the captured text, because the replace is meant to find the selection
            // unchanged.
            office.wordSelection->text = L"First line\r\nsecond line\r";
            context[Value("replacement")] = Value("Erste Zeile");
            const Value replaced = f.call("replaceSelection", context).result;
            CHECK_EQ(str(replaced, "method"), std::string("word_com"));
            // The replacement takes the place of the whole selected text, including the carriage
            // return at its end.
            CHECK(office.wordSelection->text == L"Erste Zeile");

            test::currentTest() = "Word write refused";
            office.wordSelection->text = L"First line\r\nsecond line\r";
            // The text still matches, so the service gets as far as the write, and the refusal
            // there must lead to a request for a paste.
            office.wordSelection->failTextWrite = true;
            CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("paste_required"));
            office.wordSelection->failTextWrite = false;

            test::currentTest() = "Word faults";
            // The references of the abandoned frames stay taken.
            const long references = g_references;
            // The fault comes when the text of the selection is requested; the steps before it,
            // from the application to its selection, still work.
            office.wordSelection->faults = true;
            reply = f.call("captureSelection").result;
            CHECK_EQ(str(reply, "text"), std::string("ignored while Office answers"));
            CHECK_EQ(str(reply, "captureMethod"), std::string("uia_textpattern"));
            CHECK_EQ(str(f.call("replaceSelection", context).result, "code"), std::string("paste_required"));
            office.wordSelection->faults = false;
            g_references = references;

            test::currentTest() = "Word not running";
            // The objects and their texts are still there; just the locator stops finding them,
            // and capture moves on to UI Automation.
            office.running = false;
            CHECK_EQ(str(f.call("captureSelection").result, "captureMethod"), std::string("uia_textpattern"));
            office.running = true;
        }
        {
            test::ChildWindow powerPoint(L"POWERPNT.EXE", L"Presentation1 - PowerPoint");
            CHECK(powerPoint.window != nullptr);
            test::currentTest() = "PowerPoint text range";
            // With a text in the selection's own range, the shape is not needed and its text stays
            // unset.
            office.slideRange->text = L"Quarterly results";
            Value reply = f.call("captureSelection").result;
            CHECK_EQ(str(reply, "appKind"), std::string("powerpoint"));
            CHECK_EQ(str(reply, "text"), std::string("Quarterly results"));
            CHECK_EQ(str(reply, "captureMethod"), std::string("powerpoint_com"));
            CHECK_EQ(str(reply, "replaceStrategy"), std::string("powerpoint_com"));

            Map context = reply.get<Map>();
            context[Value("replacement")] = Value("Annual results");
            CHECK_EQ(str(f.call("replaceSelection", context).result, "method"), std::string("powerpoint_com"));
            CHECK(office.slideRange->text == L"Annual results");

            test::currentTest() = "PowerPoint shape text";
            // Both flags are set so that reading and writing each have to move on from the text
            // range to the shape. With the write flag off, the replace could end in the wrong
            // object.
            office.slideRange->failTextRead = true;
            office.slideRange->failTextWrite = true;
            office.shapeRange->text = L"Title shape";
            reply = f.call("captureSelection").result;
            CHECK_EQ(str(reply, "text"), std::string("Title shape"));
            CHECK_EQ(str(reply, "captureMethod"), std::string("powerpoint_com"));
            context = reply.get<Map>();
            context[Value("replacement")] = Value("New title");
            CHECK_EQ(str(f.call("replaceSelection", context).result, "method"), std::string("powerpoint_com"));
            CHECK(office.shapeRange->text == L"New title");
            // One write exactly: the replace neither repeats the put nor writes before the call
            // that is checked here.
            CHECK_EQ(office.shapeRange->writes, 1);

            test::currentTest() = "PowerPoint nothing selected";
            // The text range still fails from the case above, so the shape is asked again and now
            // answers with an empty text.
            office.shapeRange->text = L"";
            // An element without text keeps the UI Automation reader from supplying the earlier
            // "ignored" text in place of the empty selection.
            f.automation->element = AutomationElementInfo{};
            CHECK_EQ(str(f.call("captureSelection").result, "code"), std::string("empty_selection"));
        }
    }
    // The fixture and its service have ended, while `office` still lives; what is counted here is
    // what the service failed to give back.
    test::currentTest() = "references";
    CHECK_EQ(g_references, 0L);
}

} // namespace

int main()
{
    int exitCode = 0;
    // Comes before any other set-up: a process started to show a window for a test takes this way
    // and returns its exit code without running the tests.
    if (test::childWindowMode(exitCode))
        return exitCode;
    // Makes this thread a single-threaded apartment with OLE support, which the COM objects and
    // the clipboard calls of the tests run on.
    OleInitialize(nullptr);
    return test::runTests({
        {"uiaReaders", uiaReaders},
        {"uiaValueWrite", uiaValueWrite},
        {"uiaThroughService", uiaThroughService},
        {"systemClient", systemClient},
        {"sehGuard", sehGuard},
        {"runningApplication", runningApplication},
        {"officeAbsent", officeAbsent},
        {"officeStandIns", officeStandIns},
    });
}
