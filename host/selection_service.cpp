/*
 * Installs a handler without state on the selection channel at construction and replaces it with
 * an empty one at destruction; the window argument goes unused.
 */
#include "selection_service.h"

namespace quillory::host {

SelectionHostService::SelectionHostService(QWindow *, channels::BinaryMessenger &messenger, QObject *parent)
    : QObject(parent), m_channel(messenger, kChannelName)
{
    m_channel.setMethodCallHandler(
        [](const channels::MethodCall &, channels::MethodResult result) { result.notImplemented(); });
}

SelectionHostService::~SelectionHostService()
{
    m_channel.setMethodCallHandler({});
}

} // namespace quillory::host
