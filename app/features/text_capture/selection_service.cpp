/*
 * Implements the selection service twice: over the host's method channel, and as a fake with fixed
 * answers. Each channel method packs its arguments into a map and awaits _invoke, which sends the
 * call and folds the reply into a SelectionOutcome. The reply passes through _asMap first, since
 * SelectionOutcome::fromMap looks its entries up by text keys.
 */
#include "features/text_capture/selection_service.h"

#include "core/channel_call.h"

namespace quillory {

namespace ch = channels;

namespace {

// Keys turned into text, values unchanged; anything but a map is an unusable reply.
ch::Value _asMap(const ch::Value &reply)
{
    const auto *map = reply.getIf<ch::Map>();
    // The substitute map carries ok = false, so fromMap turns a null, a list or a plain string
    // into an ordinary failed outcome with code "failed".
    if (!map) {
        ch::Map failed;
        failed[ch::Value("ok")] = ch::Value(false);
        failed[ch::Value("code")] = ch::Value("failed");
        failed[ch::Value("message")] = ch::Value("Unexpected native selection response.");
        return ch::Value(std::move(failed));
    }
    ch::Map normalised;
    for (const auto &[key, value] : *map)
        normalised[ch::Value(channelValueText(key).toStdString())] = value;
    return ch::Value(std::move(normalised));
}

} // namespace

ChannelSelectionService::ChannelSelectionService(ch::BinaryMessenger &messenger) : m_channel(messenger, channelName)
{
}

// Both parameters are taken by value so that the coroutine owns them while it is suspended; the
// method name is needed again after the reply, for the exception.
QCoro::Task<SelectionOutcome> ChannelSelectionService::_invoke(std::string method, ch::Value arguments)
{
    const ch::MethodReply reply = co_await sendCall(m_channel, method, arguments);
    switch (reply.kind) {
    case ch::MethodReply::Kind::success:
        co_return SelectionOutcome::fromMap(_asMap(reply.result));
    case ch::MethodReply::Kind::error:
        co_return SelectionOutcome::fail(QString::fromStdString(reply.errorCode),
                                         reply.errorMessage ? QString::fromStdString(*reply.errorMessage)
                                                            : QStringLiteral("The selection bridge failed."));
    case ch::MethodReply::Kind::notImplemented:
        break;
    }
    throw MissingPluginException(channelName, method);
}

QCoro::Task<SelectionOutcome> ChannelSelectionService::capture()
{
    co_return co_await _invoke("captureSelection");
}

QCoro::Task<SelectionOutcome> ChannelSelectionService::copyText(QString text)
{
    ch::Map arguments;
    arguments[ch::Value("text")] = ch::Value(text.toStdString());
    co_return co_await _invoke("copyText", ch::Value(std::move(arguments)));
}

// Starts from the complete context map, so the host receives the facts of the capture beside the
// new text and the paste permission. The two added keys are distinct from the context's own.
QCoro::Task<SelectionOutcome> ChannelSelectionService::replace(SelectionContext context, QString replacement,
                                                               bool allowPaste)
{
    ch::Map arguments = context.toChannelMap().get<ch::Map>();
    arguments[ch::Value("replacement")] = ch::Value(replacement.toStdString());
    arguments[ch::Value("allowPaste")] = ch::Value(allowPaste);
    co_return co_await _invoke("replaceSelection", ch::Value(std::move(arguments)));
}

QCoro::Task<SelectionOutcome> FakeSelectionService::capture()
{
    ++m_captures;
    co_return SelectionOutcome::fail(QStringLiteral("empty_selection"),
                                     QStringLiteral("Nothing is selected in the foreground application."));
}

QCoro::Task<SelectionOutcome> FakeSelectionService::copyText(QString)
{
    ++m_copies;
    co_return SelectionOutcome::success();
}

QCoro::Task<SelectionOutcome> FakeSelectionService::replace(SelectionContext context, QString, bool)
{
    ++m_replaces;
    // Echoes the strategy of the given context as the method used; a default context therefore
    // reports "none".
    co_return SelectionOutcome::success(std::nullopt, context.replaceStrategy);
}

} // namespace quillory
