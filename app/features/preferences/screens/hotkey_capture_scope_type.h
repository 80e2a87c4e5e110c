#pragma once

#include "features/preferences/hotkey_capture_scope.h"

#include <QtQml/qqmlregistration.h>

namespace quillory {

// Makes the preferences' capture scope a QML type of the module.
struct HotkeyCaptureScopeType {
    Q_GADGET
    QML_FOREIGN(quillory::HotkeyCaptureScope)
    QML_NAMED_ELEMENT(HotkeyCaptureScope)
};

} // namespace quillory
