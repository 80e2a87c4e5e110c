// The audio capture client over the real channels and codec, against a scripted host side:
// devices, start, level, and the PCM stream's attachment and chunks.

#include "features/meeting_notetaker/audio_capture.h"

#include "core/channel_call.h"

#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include "support/run_task.h"
#include "support/scripted_channel.h"

#include <QtTest>

using namespace quillory;
using quillory::testing::runTask;
using quillory::testing::ScriptedChannel;
namespace ch = quillory::channels;

namespace {

// The host's two audio channels: scripted method replies, and a PCM sink the test feeds.
struct Host {
    // Attaching and detaching are both counted, and the sink is held only between the two. A test
    // can therefore use sink as the sign that the client is attached. The handlers capture this,
    // so a Host has to stay where it was built.
    Host()
    {
        pcm.setStreamHandler({
            .onListen =
                [this](const ch::Value &, std::shared_ptr<ch::EventSink> s) {
                    ++listens;
                    sink = std::move(s);
                },
            .onCancel =
                [this](const ch::Value &) {
                    ++cancels;
                    // Drops the host's share of the sink, so a later attachment is recognised by a
                    // fresh one.
                    sink.reset();
                },
        });
    }

    // The order of these members matters: the messenger posts on context, and both channels are
    // built on the messenger's host side. Tests declare the capture client after the Host, so it
    // is destroyed first.
    QObject context;
    ch::InProcessMessenger messenger{ch::postOnEventLoop(&context)};
    ScriptedChannel methods{messenger.hostSide(), "quillory/audio"};
    ch::EventChannel pcm{messenger.hostSide(), "quillory/audio_pcm"};
    std::shared_ptr<ch::EventSink> sink;
    int listens = 0;
    int cancels = 0;
};

// Builds a device entry from key and value pairs. A null value is stored under its key, which lets
// a test tell a key that is null from one that is absent.
ch::Value deviceMap(std::initializer_list<std::pair<const char *, ch::Value>> members)
{
    ch::Map map;
    for (const auto &[key, value] : members)
        map[ch::Value(key)] = value;
    return ch::Value(std::move(map));
}

} // namespace

class AudioCaptureTests : public QObject {
    Q_OBJECT

private slots:
    // Four entries give three devices, because the text entry is skipped. A missing or null field
    // takes its default: the second device has no name and becomes "Audio device", the first has
    // no kind and becomes "input". The numeric id 7 is read as the text "7".
    void listsDevicesWithDefaults()
    {
        Host host;
        ChannelAudioCapture capture(host.messenger.appSide());
        host.methods.replies["listDevices"] = ch::MethodReply::success(ch::Value(ch::List{
            deviceMap({{"id", ch::Value("mic-1")}, {"name", ch::Value("Headset")}}),
            deviceMap({{"id", ch::Value(std::int32_t(7))}, {"kind", ch::Value("output")}}),
            ch::Value("not a map"),
            deviceMap({{"name", ch::Value()}}),
        }));
        const QList<AudioDevice> devices = runTask(capture.listDevices());
        QCOMPARE(devices.size(), 3);
        QVERIFY(devices[0] == (AudioDevice{"mic-1", "Headset", "input"}));
        QVERIFY(devices[1] == (AudioDevice{"7", "Audio device", "output"}));
        // A map with nothing but a null name equals a default AudioDevice, so the defaults of the
        // reader and of the type have to stay the same.
        QVERIFY(devices[2] == AudioDevice());

        // A null reply and a failing host both read as no devices.
        host.methods.replies["listDevices"] = ch::MethodReply::success(ch::Value());
        QVERIFY(runTask(capture.listDevices()).isEmpty());
        host.methods.replies["listDevices"] = ch::MethodReply::error("no_pulse", std::string("PulseAudio is gone"));
        QVERIFY(runTask(capture.listDevices()).isEmpty());
    }

    // The reply column is an index into the replies array of the test function, so the numbers
    // here and the order there have to change together. An empty failure means that start returns
    // normally.
    void startFailsOnlyOnFalse_data()
    {
        QTest::addColumn<int>("reply"); // 0 false, 1 true, 2 null, 3 channel error
        QTest::addColumn<QString>("failure");
        // A false reply arrives as a success on the channel, so the client has to raise the
        // failure itself, with its own message. Null does not count as a refusal.
        QTest::newRow("false") << 0 << QString::fromLatin1(ChannelAudioCapture::notStartedMessage);
        QTest::newRow("true") << 1 << QString();
        QTest::newRow("null") << 2 << QString();
        // A channel error keeps the host's code and message, as what() of the PlatformException
        // prints them.
        QTest::newRow("channel error") << 3 << "PlatformException(busy, Device busy)";
    }
    void startFailsOnlyOnFalse()
    {
        QFETCH(int, reply);
        QFETCH(QString, failure);
        Host host;
        ChannelAudioCapture capture(host.messenger.appSide());
        const ch::MethodReply replies[] = {
            ch::MethodReply::success(ch::Value(false)), ch::MethodReply::success(ch::Value(true)),
            ch::MethodReply::success(ch::Value()), ch::MethodReply::error("busy", std::string("Device busy"))};
        host.methods.replies["start"] = replies[reply];
        // Stays empty if start does not throw, which is what the rows without a failure expect.
        QString got;
        try {
            runTask(capture.start(QStringLiteral("in-1"), QStringLiteral("out-2"), QStringLiteral("both")));
        } catch (const std::exception &e) {
            got = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, failure);
        // One call in each case, so a refused or failed start is not tried again.
        QCOMPARE(host.methods.calls.size(), std::size_t(1));
        // The three parameters are all strings and easy to swap, so each has its own value here
        // and is looked up by its key.
        const ch::Value &arguments = host.methods.calls[0].arguments;
        QCOMPARE(arguments.find("source")->get<std::string>(), std::string("both"));
        QCOMPARE(arguments.find("inputId")->get<std::string>(), std::string("in-1"));
        QCOMPARE(arguments.find("outputId")->get<std::string>(), std::string("out-2"));
    }

    // The level is a display value, so null, a channel error and a missing host all read as 0
    // instead of throwing.
    void levelNeverFails()
    {
        Host host;
        ChannelAudioCapture capture(host.messenger.appSide());
        host.methods.replies["level"] = ch::MethodReply::success(ch::Value(std::int32_t(63)));
        QCOMPARE(runTask(capture.level()), 63);
        host.methods.replies["level"] = ch::MethodReply::success(ch::Value());
        QCOMPARE(runTask(capture.level()), 0);
        host.methods.replies["level"] = ch::MethodReply::error("gone");
        QCOMPARE(runTask(capture.level()), 0);

        // Without the host program nothing answers: no level, no devices, and start fails.
        auto hostless = makeHostlessAudioCapture();
        QCOMPARE(runTask(hostless->level()), 0);
        QVERIFY(runTask(hostless->listDevices()).isEmpty());
        QVERIFY_THROWS_EXCEPTION(MissingPluginException,
                                 runTask(hostless->start(QString(), QString(), QStringLiteral("microphone"))));
    }

    // Unlike level and listDevices, these commands let errors through: an error reply becomes a
    // PlatformException, and resume, which has no scripted reply, becomes a
    // MissingPluginException.
    void otherMethodsPassChannelErrorsOn()
    {
        Host host;
        ChannelAudioCapture capture(host.messenger.appSide());
        host.methods.replies["pause"] = ch::MethodReply::success();
        host.methods.replies["stop"] = ch::MethodReply::error("stuck", std::string("The device hangs"));
        runTask(capture.pause());
        QVERIFY_THROWS_EXCEPTION(PlatformException, runTask(capture.stop()));
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, runTask(capture.resume()));
    }

    // Listening attaches to the host (once, however many listen), chunks arrive unchanged or
    // converted, empty ones never; the last cancellation detaches.
    void pcmStreamAttachesAndDelivers()
    {
        Host host;
        ChannelAudioCapture capture(host.messenger.appSide());
        QList<PcmChunk> first, second;
        Subscription a = capture.pcm().listen([&](const PcmChunk &c) { first << c; });
        Subscription b = capture.pcm().listen([&](const PcmChunk &c) { second << c; });
        // Attaching travels over the event loop, so the sink has to be awaited before it is used.
        // Both listeners are already there by then, and the host still sees one attachment.
        QTRY_VERIFY(host.sink);
        QCOMPARE(host.listens, 1);

        // Seven events give three chunks. The bytes 1 to 4 pass unchanged and the list 9, 255 is
        // converted to bytes; the empty bytes, the text and the empty list are dropped. The error
        // does not end the stream, which the chunk 5, 6 after it proves.
        host.sink->success(ch::Value(ch::Bytes{1, 2, 3, 4}));
        host.sink->success(ch::Value(ch::Bytes{}));
        host.sink->success(ch::Value(ch::List{ch::Value(std::int32_t(9)), ch::Value(std::int32_t(255))}));
        host.sink->success(ch::Value("not audio"));
        host.sink->success(ch::Value(ch::List{}));
        host.sink->error("device_lost", std::string("The microphone was unplugged"));
        host.sink->success(ch::Value(ch::Bytes{5, 6}));
        // The last event sent is also the third chunk expected, so when it is there the dropped
        // events before it have been handled as well.
        QTRY_COMPARE(first.size(), 3);
        QVERIFY(first == (QList<PcmChunk>{{1, 2, 3, 4}, {9, 255}, {5, 6}}));
        QVERIFY(second == first);

        a.cancel();
        // A detachment that must not happen cannot be waited for, so this gives a wrong one 20 ms
        // to reach the host before the count is checked.
        QTest::qWait(20);
        QCOMPARE(host.cancels, 0);
        b.cancel();
        QTRY_COMPARE(host.cancels, 1);

        // Listening again attaches again.
        Subscription c = capture.pcm().listen([](const PcmChunk &) {});
        QTRY_COMPARE(host.listens, 2);
    }
};

QTEST_GUILESS_MAIN(AudioCaptureTests)
#include "audio_capture_tests.moc"
