#pragma once

#include "core/window/fake_windows_host.h"

namespace quillory::testing {

// A host that keeps track of who has the keyboard: the floating window (after
// focusForTextInput) or the user's window (after restoreNoActivate).
class KeyboardHost : public FakeWindowsHost {
public:
    int takes = 0;
    int returns = 0;
    bool hasKeyboard = false;
    QCoro::Task<> focusForTextInput() override
    {
        ++takes;
        hasKeyboard = true;
        co_return;
    }
    QCoro::Task<> restoreNoActivate() override
    {
        ++returns;
        hasKeyboard = false;
        co_return;
    }
};

} // namespace quillory::testing
