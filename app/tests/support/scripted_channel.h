#pragma once

// Plays the host program's side of one channel: records every call and answers from a
// script (methods without a scripted reply are not implemented).

#include "quillory/channels/method_channel.h"

#include <map>
#include <string>
#include <vector>

namespace quillory::testing {

class ScriptedChannel {
public:
    ScriptedChannel(channels::BinaryMessenger &messenger, const std::string &name) : m_channel(messenger, name)
    {
        m_channel.setMethodCallHandler([this](const channels::MethodCall &call, channels::MethodResult result) {
            calls.push_back(call);
            auto it = replies.find(call.method);
            if (it == replies.end())
                result.notImplemented();
            else
                result.reply(it->second);
        });
    }

    // Calls the application side, as the host does: without waiting for a reply.
    void send(const std::string &method, const channels::Value &argument = {})
    {
        m_channel.invokeMethod(method, argument);
    }

    std::map<std::string, channels::MethodReply> replies;
    std::vector<channels::MethodCall> calls;

private:
    channels::MethodChannel m_channel;
};

} // namespace quillory::testing
