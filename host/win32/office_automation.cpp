/*
 * Reads and replaces the selected text of a running Word or PowerPoint through IDispatch, finding
 * members by name at run time. The helpers form a chain: object steps from one automation object
 * to the next, text and putText handle the string at its end, and invoke makes the calls for them.
 * The two public selection functions run that chain under the fault guard and convert between
 * UTF-8 and UTF-16. A step that fails yields null, an empty optional or false, which travels up to
 * the caller.
 */
#include "office_automation.h"

#include "seh_guard.h"
#include "win32_window.h"

#include "common/selection_rules.h"

#include <oleauto.h>

namespace quillory::host::win32 {

namespace {

// One late-bound call: the name's identifier in the user's default locale, then Invoke.
HRESULT invoke(IDispatch *object, const wchar_t *name, WORD flags, VARIANT *arguments, UINT argumentCount,
               VARIANT *result)
{
    if (!object)
        return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT; IDispatch
    // has no other way to tell it from an index.
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{arguments, nullptr, argumentCount, 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        parameters.rgdispidNamedArgs = &namedPut;
        parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT argumentError = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result, &exception, &argumentError);
    // The caller owns these strings. The structure starts zeroed, so those not filled in are null,
    // which SysFreeString ignores.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

// A property or method result that must be an automation object.
ComPtr<IDispatch> object(IDispatch *from, const wchar_t *name, VARIANT *arguments = nullptr, UINT count = 0)
{
    VARIANT result;
    VariantInit(&result);
    ComPtr<IDispatch> dispatch;
    // With arguments, as for Item, both flags are set, since a server may expose such a member as
    // a method or as an indexed property.
    const WORD flags = count ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_PROPERTYGET;
    // QueryInterface adds a reference for the returned pointer, so clearing the variant afterwards
    // drops only the variant's own.
    if (SUCCEEDED(invoke(from, name, flags, arguments, count, &result)) && result.vt == VT_DISPATCH && result.pdispVal)
        result.pdispVal->QueryInterface(IID_IDispatch, dispatch.putVoid());
    VariantClear(&result);
    return dispatch;
}

// A text property; anything but a string counts as empty text.
std::optional<std::wstring> text(IDispatch *from, const wchar_t *name)
{
    VARIANT result;
    VariantInit(&result);
    std::optional<std::wstring> value;
    if (SUCCEEDED(invoke(from, name, DISPATCH_PROPERTYGET, nullptr, 0, &result))) {
        // From here the result is at least empty text; no value at all means that the call itself
        // failed. readSelection relies on the difference.
        value = std::wstring();
        if (result.vt == VT_BSTR && result.bstrVal)
            value->assign(result.bstrVal, SysStringLen(result.bstrVal));
    }
    VariantClear(&result);
    return value;
}

bool putText(IDispatch *to, const std::wstring &value)
{
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    // The variant owns this copy, and VariantClear frees it whether or not the call succeeds.
    argument.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!argument.bstrVal)
        return false;
    const HRESULT hr = invoke(to, L"Text", DISPATCH_PROPERTYPUT, &argument, 1, nullptr);
    VariantClear(&argument);
    return SUCCEEDED(hr);
}

// PowerPoint's selection, or null.
ComPtr<IDispatch> powerPointSelection(IDispatch *application)
{
    ComPtr<IDispatch> window = object(application, L"ActiveWindow");
    return window ? object(window.get(), L"Selection") : ComPtr<IDispatch>();
}

// The text range of the first selected shape, or null.
ComPtr<IDispatch> firstShapeTextRange(IDispatch *selection)
{
    ComPtr<IDispatch> shapes = object(selection, L"ShapeRange");
    if (!shapes)
        return {};
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    // Office collections count from 1, so this is the first shape.
    index.lVal = 1;
    ComPtr<IDispatch> shape = object(shapes.get(), L"Item", &index, 1);
    ComPtr<IDispatch> frame = shape ? object(shape.get(), L"TextFrame") : ComPtr<IDispatch>();
    return frame ? object(frame.get(), L"TextRange") : ComPtr<IDispatch>();
}

std::optional<std::wstring> readSelection(IDispatch *application, OfficeApp app)
{
    if (app == OfficeApp::word) {
        ComPtr<IDispatch> selection = object(application, L"Selection");
        return selection ? text(selection.get(), L"Text") : std::nullopt;
    }
    ComPtr<IDispatch> selection = powerPointSelection(application);
    if (!selection)
        return std::nullopt;
    if (ComPtr<IDispatch> range = object(selection.get(), L"TextRange")) {
        // Falls through to the shape only when the text cannot be read. An empty string is a value
        // and is returned as it is.
        if (auto value = text(range.get(), L"Text"))
            return value;
    }
    ComPtr<IDispatch> range = firstShapeTextRange(selection.get());
    return range ? text(range.get(), L"Text") : std::nullopt;
}

bool writeSelection(IDispatch *application, OfficeApp app, const std::wstring &replacement)
{
    if (app == OfficeApp::word) {
        ComPtr<IDispatch> selection = object(application, L"Selection");
        // The read is a probe: a selection whose text cannot be read is not written to, while one
        // with empty text is.
        return selection && text(selection.get(), L"Text") && putText(selection.get(), replacement);
    }
    ComPtr<IDispatch> selection = powerPointSelection(application);
    if (!selection)
        return false;
    if (ComPtr<IDispatch> range = object(selection.get(), L"TextRange")) {
        // A failed write does not end the attempt; the first selected shape is tried next.
        if (putText(range.get(), replacement))
            return true;
    }
    ComPtr<IDispatch> range = firstShapeTextRange(selection.get());
    return range && putText(range.get(), replacement);
}

} // namespace

const wchar_t *OfficeProgId(OfficeApp app)
{
    return app == OfficeApp::word ? L"Word.Application" : L"PowerPoint.Application";
}

ComPtr<IDispatch> FindRunningOfficeApplication(const wchar_t *progId)
{
    CLSID classId{};
    if (FAILED(CLSIDFromProgID(progId, &classId)))
        return {};
    ComPtr<IUnknown> running;
    // Looks only among running objects that have registered themselves, so it does not start the
    // program.
    if (FAILED(GetActiveObject(classId, nullptr, running.put())) || !running)
        return {};
    ComPtr<IDispatch> dispatch;
    if (FAILED(running->QueryInterface(IID_IDispatch, dispatch.putVoid())))
        return {};
    return dispatch;
}

std::optional<std::string> OfficeSelectionText(const OfficeLocator &locator, OfficeApp app)
{
    if (!locator)
        return std::nullopt;
    std::optional<std::wstring> selected;
    const bool completed = RunGuarded([&] {
        ComPtr<IDispatch> application = locator(OfficeProgId(app));
        if (application)
            selected = readSelection(application.get(), app);
    });
    // Both tests matter. A fault clears `completed`, but a C++ exception is swallowed inside the
    // RunGuarded template, which leaves `completed` true and `selected` empty.
    if (!completed || !selected)
        return std::nullopt;
    return TrimTrailingBreaks(Utf8FromUtf16(*selected));
}

bool OfficeReplaceSelection(const OfficeLocator &locator, OfficeApp app, const std::string &expected,
                            const std::string &replacement)
{
    // Also covers an empty locator: the read then gives nothing, and the function returns before
    // calling the locator itself.
    const std::optional<std::string> current = OfficeSelectionText(locator, app);
    if (!current || !SameText(*current, expected))
        return false;
    // Converted outside the guard, so a fault in Office cannot skip this string's destructor.
    const std::wstring wide = Utf16FromUtf8(replacement);
    bool written = false;
    const bool completed = RunGuarded([&] {
        // Looked up again because the read above kept no reference to the application.
        ComPtr<IDispatch> application = locator(OfficeProgId(app));
        written = application && writeSelection(application.get(), app, wide);
    });
    return completed && written;
}

} // namespace quillory::host::win32
