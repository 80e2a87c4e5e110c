#pragma once

#include "features/text_capture/selection_models.h"

#include "quillory/channels/method_channel.h"

#include <QCoroTask>
#include <QString>

namespace quillory {

// Reads the user's selection out of another application, copies text to the clipboard and
// writes a result back in place of the selection. Host failures arrive as failed outcomes,
// never as exceptions.
class SelectionService {
public:
    virtual ~SelectionService() = default;

    virtual QCoro::Task<SelectionOutcome> capture() = 0;
    virtual QCoro::Task<SelectionOutcome> copyText(QString text) = 0;
    virtual QCoro::Task<SelectionOutcome> replace(SelectionContext context, QString replacement,
                                                  bool allowPaste = false) = 0;
};

// The host program's selection service over the "quillory/selection" channel.
class ChannelSelectionService : public SelectionService {
public:
    static constexpr const char *channelName = "quillory/selection";

    explicit ChannelSelectionService(channels::BinaryMessenger &messenger);

    QCoro::Task<SelectionOutcome> capture() override;
    QCoro::Task<SelectionOutcome> copyText(QString text) override;
    QCoro::Task<SelectionOutcome> replace(SelectionContext context, QString replacement,
                                          bool allowPaste = false) override;

private:
    // An error envelope becomes a failed outcome; a missing host implementation propagates.
    QCoro::Task<SelectionOutcome> _invoke(std::string method, channels::Value arguments = {});

    channels::MethodChannel m_channel;
};

// Answers without a host: capture finds nothing selected, copy and replace succeed. Counts
// its calls so tests can see what the shell asked for.
class FakeSelectionService : public SelectionService {
public:
    QCoro::Task<SelectionOutcome> capture() override;
    QCoro::Task<SelectionOutcome> copyText(QString text) override;
    QCoro::Task<SelectionOutcome> replace(SelectionContext context, QString replacement,
                                          bool allowPaste = false) override;

    int captures() const { return m_captures; }
    int replaces() const { return m_replaces; }
    int copies() const { return m_copies; }

private:
    int m_captures = 0;
    int m_replaces = 0;
    int m_copies = 0;
};

} // namespace quillory
