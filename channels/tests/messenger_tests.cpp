/*
 * Tests method and event channels over an in-process messenger whose tasks run on the Qt event
 * loop. Nothing is delivered until a test lets that loop run, which the QTRY macros and qWait do.
 * Each test builds its own messenger, so no handler carries over to the next.
 */
#include "quillory/channels/args.h"
#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"

#include <QtTest>

#include <optional>

using namespace quillory::channels;

namespace {

// A queued connection runs the task only after control returns to the event loop, even when it is
// posted from the same thread. This is what keeps handlers from running inside send(). The context
// must stay alive, since Qt drops calls queued for a destroyed object.
InProcessMessenger::Post queuedOn(QObject *context)
{
    return [context](InProcessMessenger::Task task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    };
}

} // namespace

class MessengerTests : public QObject {
    Q_OBJECT

private slots:
    void deliversCallsAndRepliesLaterNeverReentrantly()
    {
        InProcessMessenger messenger(queuedOn(this));
        MethodChannel host(messenger.hostSide(), "quillory/test");
        MethodChannel app(messenger.appSide(), "quillory/test");

        // True only while invokeMethod is on the stack; both callbacks copy it to record whether
        // they ran inside the call.
        bool insideSend = false;
        bool handlerRanInsideSend = false;
        host.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            handlerRanInsideSend = insideSend;
            // On failure QCOMPARE returns from the lambda, and the dropped result then answers
            // with no_reply.
            QCOMPARE(call.method, std::string("echo"));
            result.success(call.arguments);
        });

        std::optional<MethodReply> reply;
        bool replyRanInsideHandler = false;
        insideSend = true;
        app.invokeMethod("echo", Value(Map{{Value("n"), Value(std::int32_t(3))}}), [&](MethodReply r) {
            replyRanInsideHandler = insideSend;
            reply = std::move(r);
        });
        insideSend = false;
        // Must be checked before the loop runs, as the answer takes two queued tasks: one for the
        // call and one for the reply.
        QVERIFY(!reply);
        QTRY_VERIFY(reply.has_value());
        QVERIFY(!handlerRanInsideSend);
        QVERIFY(!replyRanInsideHandler);
        QVERIFY(reply->isSuccess());
        QCOMPARE(args::intAt(reply->result, "n"), 3);
    }

    void worksInBothDirectionsAndPreservesOrder()
    {
        InProcessMessenger messenger(queuedOn(this));
        MethodChannel host(messenger.hostSide(), "quillory/windows_host");
        MethodChannel app(messenger.appSide(), "quillory/windows_host");
        std::vector<std::string> seenByApp;
        app.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            seenByApp.push_back(call.method);
            result.success();
        });
        // Calls without a callback, so the order is judged only by what the app side's handler
        // records.
        host.invokeMethod("onHotkey");
        host.invokeMethod("onTrayAction", Value("show"));
        host.invokeMethod("onDisplaysChanged");
        QTRY_COMPARE(seenByApp.size(), std::size_t(3));
        // The extra parentheses stop the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(seenByApp, (std::vector<std::string>{"onHotkey", "onTrayAction", "onDisplaysChanged"}));
    }

    void unhandledAndDroppedCallsStillAnswer()
    {
        InProcessMessenger messenger(queuedOn(this));
        MethodChannel host(messenger.hostSide(), "quillory/selection");
        MethodChannel app(messenger.appSide(), "quillory/selection");

        // No handler is set yet, so the messenger itself answers with empty bytes.
        std::optional<MethodReply> missing;
        app.invokeMethod("captureSelection", {}, [&](MethodReply r) { missing = r; });
        QTRY_VERIFY(missing.has_value());
        QVERIFY(missing->isNotImplemented());

        // The result is destroyed unanswered when the handler returns, and its destructor sends
        // the error.
        host.setMethodCallHandler([](const MethodCall &, MethodResult) { /* forgets to reply */ });
        std::optional<MethodReply> dropped;
        app.invokeMethod("captureSelection", {}, [&](MethodReply r) { dropped = r; });
        QTRY_VERIFY(dropped.has_value());
        QVERIFY(dropped->isError());
        QCOMPARE(dropped->errorCode, std::string("no_reply"));

        // The previous answer has already arrived at this point. That matters because a handler is
        // looked up on delivery, so an earlier swap could have taken over the pending call.
        host.setMethodCallHandler([](const MethodCall &, MethodResult r) { r.notImplemented(); });
        std::optional<MethodReply> declined;
        app.invokeMethod("other", {}, [&](MethodReply r) { declined = r; });
        QTRY_VERIFY(declined.has_value());
        QVERIFY(declined->isNotImplemented());

        // An empty handler removes the entry, and calls are answered as they were before any
        // handler was set.
        host.setMethodCallHandler({});
        std::optional<MethodReply> removed;
        app.invokeMethod("captureSelection", {}, [&](MethodReply r) { removed = r; });
        QTRY_VERIFY(removed.has_value());
        QVERIFY(removed->isNotImplemented());
    }

    void hostileCallBytesGetAnErrorReply()
    {
        InProcessMessenger messenger(queuedOn(this));
        MethodChannel host(messenger.hostSide(), "quillory/audio");
        bool handled = false;
        host.setMethodCallHandler([&](const MethodCall &, MethodResult r) {
            handled = true;
            r.success();
        });
        std::optional<Bytes> raw;
        // Sends raw bytes past MethodChannel. They announce a string of 200 bytes (72 plus 128)
        // with none following, so decoding the method name fails.
        messenger.appSide().send("quillory/audio", Bytes{7, 200, 1}, [&](Bytes b) { raw = b; });
        QTRY_VERIFY(raw.has_value());
        // The failure has to be caught before the handler is reached, yet the sender still gets a
        // regular error envelope.
        QVERIFY(!handled);
        const MethodReply reply = StandardMethodCodec::decodeReply(*raw);
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorCode, std::string("codec_error"));
    }

    void pendingDeliveriesDieWithTheMessenger()
    {
        // Declared outside the block because it is read after the messenger is gone.
        bool delivered = false;
        {
            InProcessMessenger messenger(queuedOn(this));
            MethodChannel host(messenger.hostSide(), "c");
            host.setMethodCallHandler([&](const MethodCall &, MethodResult r) {
                delivered = true;
                r.success();
            });
            // The channel is a temporary that ends with this statement; the queued task holds its
            // own copy of the channel name.
            MethodChannel(messenger.appSide(), "c").invokeMethod("m");
        }
        // The queued task still runs here, on a context that is alive, but finds the shared state
        // gone. Without the wait the check would pass before the task had its chance.
        QTest::qWait(20);
        QVERIFY(!delivered);
    }

    void eventChannelListensStreamsAndCancels()
    {
        InProcessMessenger messenger(queuedOn(this));
        EventChannel sender(messenger.hostSide(), "quillory/audio_pcm");
        // Keeps the sink beyond the listen handler, so that the test can send events later.
        std::shared_ptr<EventSink> sink;
        int listens = 0, cancels = 0;
        sender.setStreamHandler({
            [&](const Value &, std::shared_ptr<EventSink> s) {
                ++listens;
                sink = s;
            },
            [&](const Value &) {
                ++cancels;
                sink.reset();
            },
        });

        EventStreamListener listener(messenger.appSide(), "quillory/audio_pcm");
        std::vector<Value> events;
        std::vector<std::string> errors;
        bool done = false;
        listener.listen({},
                        {[&](const Value &e) { events.push_back(e); },
                         [&](const MethodReply &e) { errors.push_back(e.errorCode); }, [&] { done = true; }});
        // The listen request has to reach the sender first; until then there is no sink to use.
        QTRY_VERIFY(sink != nullptr);
        sink->success(Value(Bytes{1, 0, 2, 0}));
        sink->error("x", "boom");
        sink->success(Value(Bytes{3, 0}));
        // Two events and one error were sent, and the error must land in its own list and not end
        // the stream.
        QTRY_COMPARE(events.size(), std::size_t(2));
        QVERIFY(events[0] == Value(Bytes{1, 0, 2, 0}));
        QCOMPARE(errors, std::vector<std::string>{"x"});

        // A second owner is needed because the cancel handler resets the other pointer.
        auto oldSink = sink;
        listener.cancel();
        QTRY_COMPARE(cancels, 1);
        // The stream is cancelled, so this event must not reach the listener; the wait gives it
        // time to show up if it did.
        oldSink->success(Value(Bytes{9, 9}));
        QTest::qWait(20);
        QCOMPARE(events.size(), std::size_t(2));

        // Listens again on the same listener, this time without an error callback.
        listener.listen({}, {[&](const Value &e) { events.push_back(e); }, {}, [&] { done = true; }});
        // The handler that raises the count also stores the new sink, so once this passes the
        // pointer is set again.
        QTRY_COMPARE(listens, 2);
        sink->endOfStream();
        QTRY_VERIFY(done);
    }
};

QTEST_GUILESS_MAIN(MessengerTests)
#include "messenger_tests.moc"
