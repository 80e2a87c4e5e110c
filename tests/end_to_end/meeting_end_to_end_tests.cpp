// A meeting recorded on a private X desktop, as a person records one: Meetings → Record →
// the setup page → System → Start; a phrase spoken by flite plays through the desktop's
// speakers (PulseAudio's default sink) while the host captures the sink's monitor and the
// backend transcribes it with its embedded speech engine; the live page shows a line with
// words of the phrase; Stop → the workspace shows the saved transcript → Create minutes (the
// stand-in language model writes them) → Export as Word through the desktop's save dialog,
// read back with python3-docx. The local audio copy is read with Python's wave module: it
// lasts as long as the recording. The three pages are photographed in light and dark.

#include "office/file_readers.h"
#include "product_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kProduct = QStringLiteral("Quillory");
const QString kPhrase = QStringLiteral("Please send the quarterly budget report before Friday.");
const QString kMinutes = QStringLiteral("Minutes: the team agreed to send the budget report before Friday.");

// Words of the phrase that the speech engine hears reliably.
const QStringList kHeardWords{QStringLiteral("budget"), QStringLiteral("report"), QStringLiteral("friday"),
                              QStringLiteral("quarterly")};

// "<frames> <rate> <peak>" of a WAV file, read by Python's wave module; empty when it is none.
QString waveFacts(const QString &path)
{
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, wave, array\n"
                        "w = wave.open(sys.argv[1], 'rb')\n"
                        "assert w.getnchannels() == 1 and w.getsampwidth() == 2\n"
                        "samples = array.array('h', w.readframes(w.getnframes()))\n"
                        "print(w.getnframes(), w.getframerate(), max((abs(s) for s in samples), default=0))\n"),
         path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace

class MeetingEndToEndTests : public QObject {
    Q_OBJECT

    ProductSession m_session;
    QString m_documents;
    QString m_phraseWav;
    qint64 m_recordedMs = 0;

    // Clicks the button with this name once it is in the panel's view.
    bool press(const QString &name, const QString &role = QStringLiteral("push button"))
    {
        return m_session.scrollIntoView(role, name) && m_session.clickButton(name, false, role);
    }

    // Waits until an object on screen holds one of `words` (any case) in its name (a label)
    // or its text (a text field); the matching line or text, or "".
    QString waitForAnyWord(const QStringList &words, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            for (const QString &line : m_session.dump().split(u'\n')) {
                for (const QString &word : words) {
                    if (line.contains(word, Qt::CaseInsensitive) && !line.endsWith(QStringLiteral("0x0]")))
                        return line;
                }
            }
            for (const QString &word : words) {
                for (const QString &candidate : {word, word.at(0).toUpper() + word.mid(1)}) {
                    if (const auto found = m_session.probe().waitForText(kProduct, candidate, 100))
                        return found->text;
                }
            }
        }
        return {};
    }

    // Opens the meeting notetaker from the menu: the Meetings tile's Record, or (where the
    // meetings assistant offers no Record) the command palette's Meeting Notetaker.
    bool openNotetaker()
    {
        if (!m_session.clickButton(QStringLiteral("Meetings")))
            return false;
        if (m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"), QStringLiteral("Record"), 5000))
            return m_session.clickButton(QStringLiteral("Record"));
        if (!m_session.clickButton(QStringLiteral("Back"))
            || !m_session.clickButton(QStringLiteral("Ask Quillory"), false, QString())
            || !m_session.clickButton(QStringLiteral("Command"), false, QStringLiteral("text")))
            return false;
        QTest::qWait(300);
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                        QStringLiteral("notetaker")})
            && m_session.clickButton(QStringLiteral("Meeting Notetaker"));
    }

    // The theme, chosen in the settings panel (the menu must be open).
    bool chooseTheme(const QString &theme)
    {
        return m_session.clickButton(QStringLiteral("Settings")) && m_session.clickButton(theme, false, QString())
            && m_session.clickButton(QStringLiteral("Back"));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            QSKIP("flite and paplay are needed: run scripts/install-deps.sh");
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
            QSKIP("no PulseAudio server in this desktop session");

        // The product's documents folder (where the local audio copy goes) is the test's own.
        m_documents = m_session.filePath(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(m_documents) && QDir().mkpath(m_session.filePath(QStringLiteral("config"))));
        QFile dirs(m_session.filePath(QStringLiteral("config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(m_documents).toUtf8());
        dirs.close();

        m_phraseWav = m_session.filePath(QStringLiteral("phrase.wav"));
        QProcess flite;
        flite.start(QStringLiteral("flite"),
                    {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), kPhrase,
                     QStringLiteral("-o"), m_phraseWav});
        QVERIFY(flite.waitForFinished(30000) && flite.exitCode() == 0);

        m_session.llm().answerText(kMinutes);
        QString why;
        QVERIFY2(m_session.start(&why), qPrintable(why));
    }

    void cleanupTestCase() { m_session.stop(); }

    void recordAMeetingOfTheSystemAudio()
    {
        QVERIFY(m_session.clickButton(QStringLiteral("Quillory orb")));
        QVERIFY(chooseTheme(QStringLiteral("Light")));
        QVERIFY2(openNotetaker(), qPrintable(m_session.dump()));
        QVERIFY(m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"),
                                                   QStringLiteral("Start recording")));
        // The devices come from PulseAudio: the desktop session's two null sinks, Speakers (the
        // default, chosen first) and the microphone's feed.
        QVERIFY2(m_session.probe().waitFor(kProduct, QStringLiteral("combo box"), QStringLiteral("System"), 10000),
                 qPrintable(m_session.dump()));
        QVERIFY(m_session.clickButton(QStringLiteral("System")));
        m_session.shoot(QStringLiteral("meeting-setup-light"));

        QVERIFY(m_session.clickButton(QStringLiteral("Start recording")));
        QVERIFY2(m_session.probe().waitFor(kProduct, QStringLiteral("push button"), QStringLiteral("Stop"), 30000),
                 qPrintable(m_session.dump()));
        QElapsedTimer recording;
        recording.start();

        // The phrase through the speakers, with a quiet second after it so the engine ends the line.
        QProcess player;
        player.start(QStringLiteral("paplay"), {m_phraseWav});
        // The level meter moves with the phrase.
        bool heard = false;
        while (!player.waitForFinished(200) && player.state() == QProcess::Running) {
            const QString dump = m_session.dump();
            heard = heard
                || (dump.contains(QStringLiteral("label: Input "))
                    && !dump.contains(QStringLiteral("label: Input 0%")));
        }
        QVERIFY(player.exitCode() == 0);
        QVERIFY2(heard, "the input level stayed at 0% while the phrase played");
        const QString line = waitForAnyWord(kHeardWords, 30000);
        QVERIFY2(!line.isEmpty(), qPrintable(m_session.dump()));
        QVERIFY2(!waitForAnyWord({QStringLiteral("Recording 00:")}, 5000).isEmpty(), qPrintable(m_session.dump()));
        QVERIFY(m_session.probe().find(kProduct, QString(), QStringLiteral("Live")));
        QTest::qWait(1500);
        m_session.shoot(QStringLiteral("meeting-live-light"));

        // The live page in the dark theme: the menu's settings, then the notetaker again, which
        // shows the recording that goes on meanwhile.
        QVERIFY(m_session.clickButton(QStringLiteral("Back")));
        QVERIFY(chooseTheme(QStringLiteral("Dark")));
        QVERIFY2(openNotetaker(), qPrintable(m_session.dump()));
        QVERIFY2(m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"), QStringLiteral("Stop")),
                 qPrintable(m_session.dump()));
        m_session.shoot(QStringLiteral("meeting-live-dark"));

        QVERIFY(m_session.clickButton(QStringLiteral("Stop")));
        m_recordedMs = recording.elapsed();
        QVERIFY2(
            m_session.probe().waitFor(kProduct, QStringLiteral("push button"), QStringLiteral("Record again"), 60000),
            qPrintable(m_session.dump()));

        // The saved transcript holds the phrase's words.
        QVERIFY2(!waitForAnyWord(kHeardWords, 15000).isEmpty(), qPrintable(m_session.dump()));
        QVERIFY(!waitForAnyWord({QStringLiteral("Completed")}, 5000).isEmpty());
        m_session.shoot(QStringLiteral("meeting-workspace-dark"));
    }

    void theLocalCopyPlaysAsLongAsTheRecording()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        const QString folder = m_documents + QStringLiteral("/Quillory/meetings");
        const QStringList copies = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QStringList facts = waveFacts(folder + u'/' + copies.first()).split(u' ');
        QCOMPARE(facts.size(), 3);
        QCOMPARE(facts[1], QStringLiteral("16000"));
        const qint64 durationMs = facts[0].toLongLong() * 1000 / 16000;
        // From the live page to Stop, give or take the start-up of the capture and the
        // clicks' round trips.
        QVERIFY2(std::abs(durationMs - m_recordedMs) <= 2500,
                 qPrintable(QStringLiteral("%1 ms of audio for %2 ms of recording").arg(durationMs).arg(m_recordedMs)));
        // The phrase is in it, not only quiet.
        QVERIFY2(facts[2].toInt() > 1000, qPrintable(facts.join(u' ')));
    }

    void minutesCreatedAndExportedAsWord()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(press(QStringLiteral("Create")));
        // The menu's item comes after the tab of the same name.
        QVERIFY(m_session.clickButton(QStringLiteral("Minutes"), true));
        QVERIFY2(m_session.probe().waitForText(kProduct, kMinutes, 30000), qPrintable(m_session.dump()));

        QVERIFY(press(QStringLiteral("Export")));
        QVERIFY(m_session.probe().waitFor(kProduct, QString(), QStringLiteral("Export meeting content"), 5000));
        QVERIFY(m_session.clickButton(QStringLiteral("Export"), true));
        const QString path = m_session.filePath(QStringLiteral("minutes.docx"));
        QVERIFY(m_session.answerFileDialog(QStringLiteral("Save as"), path));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(wordText(path).contains(kMinutes), 10000);
    }

    void setupAndWorkspaceInBothThemes()
    {
        if (!m_session.running())
            QSKIP("the product is not running");
        QVERIFY(m_session.clickButton(QStringLiteral("Record again")));
        QVERIFY(m_session.probe().waitUntilSettled(kProduct, QStringLiteral("push button"),
                                                   QStringLiteral("Start recording")));
        m_session.shoot(QStringLiteral("meeting-setup-dark"));

        // Light again; the saved meeting opens from the setup page's list.
        QVERIFY(m_session.clickButton(QStringLiteral("Back")));
        QVERIFY(chooseTheme(QStringLiteral("Light")));
        QVERIFY(openNotetaker());
        QVERIFY(press(QStringLiteral("Team meeting")));
        QVERIFY2(
            m_session.probe().waitFor(kProduct, QStringLiteral("push button"), QStringLiteral("Record again"), 20000),
            qPrintable(m_session.dump()));
        QVERIFY(!waitForAnyWord(kHeardWords, 10000).isEmpty());
        m_session.shoot(QStringLiteral("meeting-workspace-light"));
    }
};

QTEST_MAIN(MeetingEndToEndTests)
#include "meeting_end_to_end_tests.moc"
