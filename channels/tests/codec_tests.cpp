/*
 * Tests the value codec, the method envelopes and the argument helpers with Qt Test. Values are
 * encoded, decoded and compared, while malformed bytes must end in a CodecError. Table-driven
 * tests take their rows from the slot with the same name plus _data. The sample document serves as
 * round-trip input, as call arguments and as the valid message that later gets cut and altered.
 */
#include "quillory/channels/args.h"
#include "quillory/channels/method_codec.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

using namespace quillory::channels;

// Lets Qt carry a Value in a test table, as addColumn and QFETCH need.
Q_DECLARE_METATYPE(quillory::channels::Value)

namespace {

// Contains every value type at least once, a list with a nested map and a key that is not a
// string. The handle is stored as text because 18446744073709551615 is beyond the int64 range.
Value sampleDocument()
{
    // The shifted value needs 41 bits, so it would be damaged if the codec narrowed it to int32.
    Map inner{{Value("x"), Value(std::int32_t(-5))}, {Value("y"), Value(std::int64_t(1) << 40)}};
    return Value(Map{
        {Value("text"), Value("Grüße, 世界 🙂")},
        {Value("hwnd"), Value("18446744073709551615")},
        {Value("ok"), Value(true)},
        {Value("ratio"), Value(1.5)},
        {Value("pcm"), Value(Bytes{0x01, 0xff, 0x00, 0x80})},
        {Value("regions"), Value(List{Value(inner), Value(), Value(false)})},
        {Value(std::int32_t(7)), Value("non-string keys survive too")},
    });
}

// Catches CodecError alone; any other exception leaves the helper and breaks the test that called
// it.
bool decodeFails(const Bytes &bytes)
{
    try {
        StandardMessageCodec::decode(bytes);
        return false;
    } catch (const CodecError &) {
        return true;
    }
}

} // namespace

class CodecTests : public QObject {
    Q_OBJECT

private slots:
    void roundTripsEveryValueType_data()
    {
        // The column name must match the one that QFETCH uses in the test slot.
        QTest::addColumn<Value>("value");
        QTest::newRow("null") << Value();
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("int32 min") << Value(std::numeric_limits<std::int32_t>::min());
        QTest::newRow("int32 max") << Value(std::numeric_limits<std::int32_t>::max());
        QTest::newRow("int64 min") << Value(std::numeric_limits<std::int64_t>::min());
        QTest::newRow("int64 max") << Value(std::numeric_limits<std::int64_t>::max());
        QTest::newRow("double") << Value(-0.1);
        QTest::newRow("double inf") << Value(std::numeric_limits<double>::infinity());
        // This row can pass only because Value equality treats NaN as equal to itself.
        QTest::newRow("double nan") << Value(std::nan(""));
        QTest::newRow("empty string") << Value("");
        QTest::newRow("utf-8 string") << Value("Grüße 🙂");
        // Its length takes three length bytes, since two reach only up to 16383; the 1000-byte row
        // below takes two.
        QTest::newRow("long string") << Value(std::string(100000, 'a'));
        QTest::newRow("empty bytes") << Value(Bytes{});
        QTest::newRow("bytes") << Value(Bytes(1000, 0xab));
        QTest::newRow("empty list") << Value(List{});
        QTest::newRow("empty map") << Value(Map{});
        QTest::newRow("document") << sampleDocument();
    }
    void roundTripsEveryValueType()
    {
        QFETCH(Value, value);
        const Bytes bytes = StandardMessageCodec::encode(value);
        const Value back = StandardMessageCodec::decode(bytes);
        // The debug text shows what was decoded if the comparison fails.
        QVERIFY2(back == value, back.toDebugString().c_str());
        QCOMPARE(back.type(), value.type());
    }

    void integerWidthsStayDistinct()
    {
        // The number is the same in both, so only the type can tell the decoded values apart.
        const Value small = StandardMessageCodec::decode(StandardMessageCodec::encode(Value(std::int32_t(1))));
        const Value wide = StandardMessageCodec::decode(StandardMessageCodec::encode(Value(std::int64_t(1))));
        QVERIFY(small.isInt32());
        QVERIFY(wide.isInt64());
        QVERIFY(small != wide);
    }

    void methodCallsAndEnvelopesRoundTrip()
    {
        const MethodCall call{"registerHotkey", sampleDocument()};
        const MethodCall back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        QCOMPARE(back.method, call.method);
        QVERIFY(back.arguments == call.arguments);

        // Checks the success form; the error form with a message, the error form without one and
        // the empty reply follow.
        const MethodReply ok =
            StandardMethodCodec::decodeReply(StandardMethodCodec::encodeSuccessEnvelope(Value(true)));
        QVERIFY(ok.isSuccess());
        QVERIFY(ok.result == Value(true));

        const MethodReply err = StandardMethodCodec::decodeReply(
            StandardMethodCodec::encodeErrorEnvelope("bad_args", "moveNoActivate expects a map", Value()));
        QVERIFY(err.isError());
        QCOMPARE(err.errorCode, std::string("bad_args"));
        QCOMPARE(err.errorMessage.value_or(""), std::string("moveNoActivate expects a map"));
        QVERIFY(err.errorDetails.isNull());

        // An absent message must come back absent and not as an empty string, and the details
        // behind it must still be found.
        const MethodReply noMessage = StandardMethodCodec::decodeReply(
            StandardMethodCodec::encodeErrorEnvelope("x", std::nullopt, Value(List{Value(1.0)})));
        QVERIFY(!noMessage.errorMessage.has_value());
        QVERIFY(noMessage.errorDetails == Value(List{Value(1.0)}));

        // Empty bytes stand for not implemented in both directions.
        QVERIFY(StandardMethodCodec::decodeReply({}).isNotImplemented());
        QVERIFY(StandardMethodCodec::encodeReply(MethodReply::notImplemented()).empty());
    }

    void rejectsMalformedInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Takes ints and converts each one, because values such as 0xff inside braces could be
        // refused as narrowing to char.
        auto raw = [](std::initializer_list<int> b) {
            QByteArray a;
            for (int x : b)
                a.append(char(x));
            return a;
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unknown tag") << raw({99});
        // An int32 needs four bytes after its tag, and only two follow.
        QTest::newRow("short int32") << raw({3, 1, 2});
        QTest::newRow("short double") << raw({6, 0, 0, 0});
        QTest::newRow("string longer than message") << raw({7, 10, 'a'});
        // Nine groups of seven set bits give 2^63 - 1, which fits in 64 bits but far exceeds the
        // message, so the list is refused before it reserves memory.
        QTest::newRow("huge list count") << raw({12, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
        // Here a tenth length byte carries seven bits where only one is left.
        QTest::newRow("length overflows 64 bits")
            << raw({8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
        // This row and the next two have correct lengths, so it is the UTF-8 check that must
        // refuse them.
        QTest::newRow("overlong utf-8") << raw({7, 2, 0xc0, 0x80});
        QTest::newRow("utf-8 surrogate") << raw({7, 3, 0xed, 0xa0, 0x80});
        QTest::newRow("truncated utf-8") << raw({7, 1, 0xe2});
        // The single entry has the key "k", and the message ends where its value should start.
        QTest::newRow("map missing value") << raw({13, 1, 7, 1, 'k'});
        // Holds a complete null followed by one byte too many, which decode() must not ignore.
        QTest::newRow("trailing byte") << raw({0, 0});
        // Builds 5000 lists of one element around a null. Apart from its depth the message is well
        // formed, so the nesting limit is what must stop it.
        QByteArray nested;
        for (int i = 0; i < 5000; ++i)
            nested.append(char(12)).append(char(1));
        nested.append(char(0));
        QTest::newRow("nested too deeply") << nested;
    }
    void rejectsMalformedInput()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(decodeFails(Bytes(bytes.begin(), bytes.end())));
    }

    void malformedRepliesAndCallsFail()
    {
        // The first reply has an unknown envelope byte; the second has a success envelope but no
        // result.
        QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeReply(Bytes{2, 0}));
        QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeReply(Bytes{0}));
        // An error envelope whose code is no string.
        Bytes badCode{1};
        // The other two values are valid, so the type of the code is the only reason to fail.
        StandardMessageCodec::encodeTo(Value(std::int32_t(3)), badCode);
        StandardMessageCodec::encodeTo(Value(), badCode);
        StandardMessageCodec::encodeTo(Value(), badCode);
        QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeReply(badCode));
        // A call whose method name is no string.
        const Bytes call = StandardMessageCodec::encode(Value(true));
        // The bytes now hold true and null, two complete values, which leaves the name's type as
        // the only fault in the call.
        Bytes twoValues = call;
        twoValues.push_back(0);
        QVERIFY_THROWS_EXCEPTION(CodecError, StandardMethodCodec::decodeMethodCall(twoValues));
    }

    // Hostile bytes: every outcome is a value or a CodecError, never a crash or a hang.
    void survivesRandomTruncatedAndMutatedBytes()
    {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 rng(20261215);
        int failures = 0, decoded = 0;
        // Feeds one input to all three decoders. Only CodecError is caught, so any other exception
        // ends the test, and only the plain decoder's results are counted.
        auto attempt = [&](const Bytes &b) {
            try {
                StandardMessageCodec::decode(b);
                ++decoded;
            } catch (const CodecError &) {
                ++failures;
            }
            try {
                StandardMethodCodec::decodeReply(b);
            } catch (const CodecError &) {
            }
            try {
                StandardMethodCodec::decodeMethodCall(b);
            } catch (const CodecError &) {
            }
        };
        for (int i = 0; i < 20000; ++i) {
            // Lengths run from 0 to 47, so empty input is tried as well.
            Bytes b(rng() % 48);
            for (auto &x : b)
                x = std::uint8_t(rng());
            attempt(b);
        }
        const Bytes valid = StandardMessageCodec::encode(sampleDocument());
        // Tries each shorter prefix, from nothing up to one byte less than the whole. Each must
        // fail, because the outer map's count still promises entries that are cut off.
        for (std::size_t cut = 0; cut < valid.size(); ++cut) {
            QVERIFY2(decodeFails(Bytes(valid.begin(), valid.begin() + cut)), "a truncated message decoded");
        }
        for (int i = 0; i < 20000; ++i) {
            Bytes b = valid;
            // The bound is drawn again on each pass, so one to three bytes are overwritten.
            // Changes inside text or numbers can leave a message that still decodes.
            for (int k = 0; k < 1 + int(rng() % 3); ++k)
                b[rng() % b.size()] = std::uint8_t(rng());
            attempt(b);
        }
        // Makes sure that the inputs reached both outcomes; otherwise the loops would have
        // exercised only one side of the decoder.
        QVERIFY(failures > 0);
        QVERIFY(decoded > 0);
    }

    // Pins down how the helpers treat absent keys and unexpected types: they return a default and
    // do not convert.
    void argumentConventions()
    {
        const Value map(Map{
            {Value("i32"), Value(std::int32_t(-7))},
            {Value("i64"), Value(std::int64_t(0x1'0000'0005))},
            {Value("neg64"), Value(std::int64_t(-2))},
            {Value("dbl"), Value(3.9)},
            {Value("yes"), Value(true)},
            {Value("one"), Value(std::int32_t(1))},
            {Value("str"), Value("abc")},
        });
        QCOMPARE(args::intAt(map, "i32"), -7);
        // Only the low 32 bits are kept, so 0x100000005 reads as 5.
        QCOMPARE(args::intAt(map, "i64"), 5);
        QCOMPARE(args::intAt(map, "neg64"), -2);
        // A double is not rounded or cut to 3; it counts as the wrong type and gives the default
        // of 0.
        QCOMPARE(args::intAt(map, "dbl"), 0);
        QCOMPARE(args::intAt(map, "missing"), 0);
        // The caller's default also applies when the key exists but holds another type.
        QCOMPARE(args::intAt(map, "str", 32), 32);
        QVERIFY(args::boolAt(map, "yes"));
        // An integer 1 does not count as true.
        QVERIFY(!args::boolAt(map, "one"));
        QVERIFY(!args::boolAt(map, "missing"));
        QVERIFY(args::boolAt(map, "missing", true));
        QCOMPARE(args::stringAt(map, "str"), std::string("abc"));
        QCOMPARE(args::stringAt(map, "i32"), std::string());
        QCOMPARE(args::intAt(Value("not a map"), "i32"), 0);

        // Empty text is accepted and means handle 0, unlike the malformed texts below.
        QCOMPARE(args::parseHandle("").value(), 0u);
        QCOMPARE(args::parseHandle("0").value(), 0u);
        QCOMPARE(args::parseHandle("18446744073709551615").value(), std::numeric_limits<std::uint64_t>::max());
        // One more than the largest 64-bit number must be refused and must not wrap to 0.
        QVERIFY(!args::parseHandle("18446744073709551616"));
        // Signs, trailing letters and leading spaces are refused, so the whole text has to be
        // digits.
        QVERIFY(!args::parseHandle("-1"));
        QVERIFY(!args::parseHandle("12a"));
        QVERIFY(!args::parseHandle(" 1"));
        QCOMPARE(args::handleToString(4242), std::string("4242"));
    }
};

// Runs the tests without a GUI application. The generated moc code is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CodecTests)
#include "codec_tests.moc"
