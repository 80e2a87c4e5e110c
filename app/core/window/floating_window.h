#pragma once

class QWindow;

namespace quillory {

// Start-up preparation of the floating window: keeps it above every other window. Returns
// false when there is no window to configure; start-up carries on either way.
bool configureFloatingWindow(QWindow *window);

} // namespace quillory
