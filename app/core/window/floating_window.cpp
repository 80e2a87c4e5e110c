/*
 * Adds the stay-on-top hint to the window, leaving its other flags alone.
 */
#include "core/window/floating_window.h"

#include <QWindow>

namespace quillory {

bool configureFloatingWindow(QWindow *window)
{
    if (!window)
        return false;
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    return true;
}

} // namespace quillory
