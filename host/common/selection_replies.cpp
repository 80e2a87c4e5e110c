/*
 * Builds the selection channel's replies as maps with string keys. Each named failure passes a
 * fixed code and message to SelectionFailure, so the shape of a failure is defined in one place,
 * while ReplacedBy builds the success reply. Nothing is stored or sent here; the caller gets a new
 * Value from each call.
 */
#include "common/selection_replies.h"

namespace quillory::host {

using channels::Map;
using channels::Value;

Value SelectionFailure(const char *code, const char *message)
{
    return Value(Map{{Value("ok"), Value(false)}, {Value("code"), Value(code)}, {Value("message"), Value(message)}});
}

// The method name goes into the reply as given, without a check against known names.
Value ReplacedBy(std::string_view method, bool verified)
{
    return Value(Map{{Value("ok"), Value(true)},
                     {Value("code"), Value("ok")},
                     {Value("method"), Value(method)},
                     {Value("verified"), Value(verified)}});
}

Value TerminalFailure()
{
    return SelectionFailure("terminal", "Quillory does not type into terminals. Copy the result and paste it there yourself.");
}

Value NoTargetFailure()
{
    return SelectionFailure("no_target", "No foreground application is available to capture from.");
}

Value InaccessibleFailure()
{
    return SelectionFailure("inaccessible", "UI Automation is not available on this session.");
}

Value PasswordFailure()
{
    return SelectionFailure("password", "Password and other secure fields are never captured automatically.");
}

Value ProtectedFailure()
{
    return SelectionFailure("protected", "The document or control is not editable.");
}

Value EmptySelectionFailure()
{
    return SelectionFailure("empty_selection",
                            "Nothing is selected. Type or paste the text, or select it in another window.");
}

Value TargetGoneFailure()
{
    return SelectionFailure("target_gone", "The original window is no longer available.");
}

// Differs from the target_gone reply in that the window still exists but belongs to another
// process.
Value WindowChangedFailure()
{
    return SelectionFailure("window_changed", "A different process now owns that window.");
}

Value SelectionChangedFailure()
{
    return SelectionFailure("selection_changed",
                            "The selection in the original window has changed. Replace was cancelled.");
}

// This message asks for a confirmation: the native write is not possible, but a paste may still
// be.
Value PasteRequiredFailure()
{
    return SelectionFailure("paste_required",
                            "Native replace is not available. Confirm a controlled paste into the original window.");
}

// The code is the general "failed"; only the message says that a paste was tried.
Value PasteFailedFailure()
{
    return SelectionFailure("failed", "Controlled paste into the original window failed.");
}

} // namespace quillory::host
