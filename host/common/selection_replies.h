#pragma once

#include "quillory/channels/value.h"

#include <string_view>

// Replies of the selection channel that every platform sends alike: the failures with their
// codes and messages, and a successful replace naming its method.
namespace quillory::host {

// {"ok": false, "code": code, "message": message}
channels::Value SelectionFailure(const char *code, const char *message);
// {"ok": true, "code": "ok", "method": method, "verified": verified}. `verified` says that the
// new text was seen in the document afterwards (a native write reads its result back; a
// paste is verified only where the document can be read).
channels::Value ReplacedBy(std::string_view method, bool verified = true);

channels::Value NoTargetFailure();
channels::Value InaccessibleFailure();
channels::Value PasswordFailure();
channels::Value ProtectedFailure();
channels::Value EmptySelectionFailure();
channels::Value TargetGoneFailure();
channels::Value WindowChangedFailure();
channels::Value SelectionChangedFailure();
channels::Value PasteRequiredFailure();
channels::Value PasteFailedFailure();
// A replace aimed at a terminal: no keys are ever typed there.
channels::Value TerminalFailure();

} // namespace quillory::host
