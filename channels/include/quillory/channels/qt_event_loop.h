#pragma once

// Header-only glue for Qt programs: runs the in-process messenger's deliveries on the Qt
// event loop of `context`'s thread. The channel library itself does not depend on Qt.

#include "quillory/channels/in_process_messenger.h"

#include <QMetaObject>
#include <QObject>

namespace quillory::channels {

inline InProcessMessenger::Post postOnEventLoop(QObject *context)
{
    return [context](InProcessMessenger::Task task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    };
}

} // namespace quillory::channels
