#pragma once

#include "com_ptr.h"

#include <oaidl.h>

#include <functional>
#include <optional>
#include <string>

namespace quillory::host::win32 {

// Late-bound automation of the running Word and PowerPoint ("Word.Application",
// "PowerPoint.Application"). Every call runs under the structured-exception guard: a fault
// inside Office automation fails the call instead of ending the host.
enum class OfficeApp { word, powerpoint };

const wchar_t *OfficeProgId(OfficeApp app);

// The running application's automation object: class from the program identifier, then the
// active object. Null when the program is not registered or not running.
ComPtr<IDispatch> FindRunningOfficeApplication(const wchar_t *progId);

// Finds the application object for a program identifier; the service's seam for tests.
using OfficeLocator = std::function<ComPtr<IDispatch>(const wchar_t *progId)>;

// The selected text (UTF-8, trailing breaks trimmed), or nothing when the application is not
// running, a step fails or a fault occurs. Word: Selection.Text. PowerPoint:
// ActiveWindow.Selection.TextRange.Text, else ShapeRange.Item(1).TextFrame.TextRange.Text.
std::optional<std::string> OfficeSelectionText(const OfficeLocator &locator, OfficeApp app);

// Replaces the selection when it still is `expected` (SameText): Word writes Selection.Text;
// PowerPoint the selection's TextRange.Text, else the first selected shape's text.
bool OfficeReplaceSelection(const OfficeLocator &locator, OfficeApp app, const std::string &expected,
                            const std::string &replacement);

} // namespace quillory::host::win32
