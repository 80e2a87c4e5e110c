#pragma once

#include "quillory/channels/method_channel.h"

#include <QObject>

class QWindow;

namespace quillory::host {

// The "quillory/selection" channel. Capture, replace and copy are not built on Linux yet:
// until then every method answers as not implemented, which the application module reports
// as an unavailable feature.
class SelectionHostService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kChannelName = "quillory/selection";

    SelectionHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent = nullptr);
    ~SelectionHostService() override;

private:
    channels::MethodChannel m_channel;
};

} // namespace quillory::host
