// The meeting records as the backend's JSON reads into them, and the recorder state's
// copy-with.

#include "features/meeting_notetaker/meeting_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillory;

namespace {

// Text that does not parse, or is not an object, gives an empty object, so a typo in a test's JSON
// shows up as default values and not as a parse error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class MeetingModelsTests : public QObject {
    Q_OBJECT

private slots:
    // One row covers the whole record, with its fields joined by a bar. A missing or null text
    // field takes its default, and a value of another kind is turned into text.
    void summaryReadsTolerantly_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // id|title|status|language|audio|segments|consent|keep|error
        // The number 7 becomes the text "7", while a missing id stays empty, as the rows without
        // one show.
        QTest::newRow("only a numeric id") << R"({"id":7})"
                                           << "7|Untitled meeting|draft|en|microphone|0|false|false|";
        QTest::newRow("real segment count truncated") << R"({"id":"m","segment_count":12.9})"
                                                      << "m|Untitled meeting|draft|en|microphone|12|false|false|";
        // Truncation gives -3, where rounding down would give -4.
        QTest::newRow("negative real truncated toward zero") << R"({"segment_count":-3.7})"
                                                             << "|Untitled meeting|draft|en|microphone|-3|false|false|";
        // Only JSON numbers count; digits in a string are not parsed.
        QTest::newRow("segment count as text is 0") << R"({"segment_count":"12"})"
                                                    << "|Untitled meeting|draft|en|microphone|0|false|false|";
        // The text "true" leaves the flag off, so consent cannot come from a value of the wrong
        // kind.
        QTest::newRow("flags only from the literal true") << R"({"consent_acknowledged":"true","keep_audio":true})"
                                                          << "|Untitled meeting|draft|en|microphone|0|false|true|";
        QTest::newRow("nulls take the defaults")
            << R"({"id":null,"title":null,"status":null,"language":null,"audio_source":null})"
            << "|Untitled meeting|draft|en|microphone|0|false|false|";
        // A list is written as compact JSON and 2.5 as its digits. The status is passed through as
        // it comes.
        QTest::newRow("other kinds in their text form")
            << R"({"title":true,"status":"archived","language":["de"],"audio_source":"both","error_message":2.5})"
            << "|true|archived|[\"de\"]|both|0|false|false|2.5";
    }
    void summaryReadsTolerantly()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const MeetingSummary m = MeetingSummary::fromJson(object(json.toUtf8().constData()));
        // Comparing one joined string shows all nine fields at once when a row fails.
        const QString got = QStringList{m.id,
                                        m.title,
                                        m.status,
                                        m.language,
                                        m.audioSource,
                                        QString::number(m.segmentCount),
                                        m.consentAcknowledged ? "true" : "false",
                                        m.keepAudio ? "true" : "false",
                                        m.errorMessage}
                                .join(u'|');
        QCOMPARE(got, expected);
    }

    // Saved lines and live events use different keys for the speaker, speaker_label and speaker. A
    // saved line is not interim even if its JSON says so, and a live event without a segment_id
    // gets the id "interim".
    void transcriptLinesFromBothSources()
    {
        const TranscriptLine saved = TranscriptLine::fromJson(
            object(R"({"id":5,"text":"Hello","speaker_label":"Ann","start_ms":75500.9,"end_ms":"9","interim":true})"));
        // 75500.9 is cut to 75500, and the end given as the text "9" reads as 0.
        QVERIFY(saved == (TranscriptLine{"5", "Hello", "Ann", 75500, 0, false}));

        const TranscriptLine live = TranscriptLine::fromLiveEvent(
            object(R"({"type":"transcript","text":"Hi","speaker":"Bo","start_ms":1000,"end_ms":2000,"interim":true})"));
        QVERIFY(live == (TranscriptLine{"interim", "Hi", "Bo", 1000, 2000, true}));
        // As with the other flags, the text "true" does not count.
        QVERIFY(!TranscriptLine::fromLiveEvent(object(R"({"segment_id":"s1","interim":"true"})")).interim);
        QCOMPARE(TranscriptLine::fromLiveEvent(object(R"({"segment_id":"s1"})")).id, QStringLiteral("s1"));
    }

    // Milliseconds are cut, not rounded, so 999 is still 00:00, and 75500 ms are 75 whole seconds,
    // or 01:15. Minutes run past 59 instead of turning into hours, so the stamp can grow to more
    // than five characters.
    void stampIsMinutesAndSeconds_data()
    {
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("just under a second") << qint64(999) << "00:00";
        QTest::newRow("75.5 s") << qint64(75500) << "01:15";
        QTest::newRow("59:59") << qint64(3599999) << "59:59";
        QTest::newRow("125 minutes, not capped") << qint64(125 * 60 * 1000) << "125:00";
    }
    void stampIsMinutesAndSeconds()
    {
        QFETCH(qint64, startMs);
        QFETCH(QString, stamp);
        TranscriptLine line;
        line.startMs = startMs;
        QCOMPARE(line.stamp(), stamp);
    }

    void notesReadFromEitherShape()
    {
        // Saved notes wrap the fields in "content"; the inner flag wins.
        const LiveNotes saved =
            LiveNotes::fromJson(object(R"({"id":"n1","provisional":false,"content":{"summary":"S","provisional":true,
                        "topics":["  ","Budget",3,null],"key_points":"x",
                        "decisions":["text",{"text":"Ship","status":"proposal"}],"actions":[{"text":"Mail","owner":"Ann"},4],
                        "questions":[" Why? "]}})"));
        QCOMPARE(saved.id, QStringLiteral("n1"));
        QCOMPARE(saved.summary, QStringLiteral("S"));
        // A blank topic is dropped, while the number and the null are kept in their text form.
        QCOMPARE(saved.topics, (QStringList{"Budget", "3", "null"}));
        // A string where a list belongs gives an empty list, not a list of one.
        QVERIFY(saved.keyPoints.isEmpty());
        // Decisions and actions keep only the entries that are objects, so the plain text and the
        // 4 are left out.
        QCOMPARE(saved.decisions.size(), 1);
        QCOMPARE(saved.decisions.first().value("status").toString(), QStringLiteral("proposal"));
        QCOMPARE(saved.actions.size(), 1);
        // Blank entries are dropped, but the spaces around a real question are kept.
        QCOMPARE(saved.questions, QStringList{" Why? "});
        QVERIFY(!saved.provisional); // the outer false counts although the inner flag is true

        // Live notes carry the fields directly; a missing flag means provisional.
        const LiveNotes live = LiveNotes::fromJson(object(R"({"summary":"Live","content":"not an object"})"));
        QCOMPARE(live.summary, QStringLiteral("Live"));
        QVERIFY(live.id.isEmpty());
        QVERIFY(live.provisional);
        QVERIFY(!LiveNotes::fromJson(object(R"({"provisional":false})")).provisional);
        // The text "false" is not a boolean, so the notes stay provisional, as they do when the
        // flag is missing.
        QVERIFY(LiveNotes::fromJson(object(R"({"provisional":"false"})")).provisional);
        QVERIFY(LiveNotes::fromJson(object("{}")) == LiveNotes());

        // Written back as a "content" object that reads into the same notes.
        LiveNotes back = LiveNotes::fromJson(QJsonObject{{"id", "n1"}, {"content", saved.toContent()}});
        QVERIFY(back == saved);
    }

    // The version follows the same number rules as the other records: 3.9 is cut to 3, and the
    // text "2" is not parsed and falls back to 1, not to 0.
    void outputsDefaultToVersionOne()
    {
        const MeetingOutput plain =
            MeetingOutput::fromJson(object(R"({"id":"o","app_id":"meeting_notes","content":"C"})"));
        QVERIFY(plain == (MeetingOutput{"o", "meeting_notes", "C", false, 1}));
        const MeetingOutput later = MeetingOutput::fromJson(object(R"({"stale":true,"version":3.9})"));
        QCOMPARE(later.version, qint64(3));
        QVERIFY(later.stale);
        QCOMPARE(MeetingOutput::fromJson(object(R"({"version":"2","stale":1})")).version, qint64(1));
    }

    // A field that is left out of the argument keeps its old value, so .busy = false is a real
    // change and differs from not naming busy at all.
    void copyWithKeepsReplacesAndClears()
    {
        const MeetingRecorderState initial;
        QCOMPARE(initial.page, QStringLiteral("setup"));
        QCOMPARE(initial.status, QStringLiteral("draft"));
        QCOMPARE(initial.tab, QStringLiteral("Transcript"));
        QVERIFY(initial.notes.provisional && !initial.meeting && initial.elapsed.count() == 0);

        MeetingSummary m;
        m.id = QStringLiteral("m1");
        const MeetingRecorderState withMeeting =
            initial.copyWith({.meeting = m, .elapsed = std::chrono::seconds(3), .busy = true});
        QCOMPARE(withMeeting.meeting->id, QStringLiteral("m1"));
        // The state counts elapsed time in microseconds; the three seconds passed in are converted
        // without loss to 3000000.
        QCOMPARE(withMeeting.elapsed, std::chrono::microseconds(3000000));
        QVERIFY(withMeeting.busy);
        QCOMPARE(withMeeting.page, QStringLiteral("setup"));

        // Passing nothing keeps the meeting; only the flag clears it, and it wins.
        QVERIFY(withMeeting.copyWith({.message = QStringLiteral("x")}).meeting.has_value());
        QVERIFY(!withMeeting.copyWith({.meeting = m, .clearMeeting = true}).meeting.has_value());
        // Turning busy off again must give exactly the state that never had it on, which also
        // shows that copyWith left the other compared fields alone.
        QVERIFY(withMeeting.copyWith({.busy = false})
                == initial.copyWith({.meeting = m, .elapsed = std::chrono::seconds(3)}));
    }
};

QTEST_GUILESS_MAIN(MeetingModelsTests)
#include "meeting_models_tests.moc"
