// The local WAV copy: the header, the file as it grows, where it goes and under what name, and
// what is left when the recording program is killed mid-meeting. Files are read back with
// Python's wave module as well as byte by byte.

#include "meeting_rig.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

using namespace quillory;
using namespace quillory::testing;

namespace {

// Reads a size field in the byte order of WAV files, whatever the machine's own order. The offset
// is not checked, so four bytes have to follow it.
quint32 le32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Makes a deep copy, so the result stays valid after a temporary chunk is gone.
QByteArray bytesOf(const PcmChunk &chunk)
{
    return QByteArray(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size()));
}

// A temporary home whose documents folder the copies go to.
struct Home {
    Home()
    {
        useHomeFolder(dir.path());
    }
    QString meetings() const { return dir.path() + QStringLiteral("/Documents/Quillory/meetings"); }
    QTemporaryDir dir;
};

} // namespace

class LocalWavTests : public QObject {
    Q_OBJECT

private slots:
    // 32000 bytes are one second: 16000 samples a second, one channel, two bytes each. With the 44
    // header bytes the file has 32044.
    void oneSecondHeader()
    {
        const QByteArray pcm = bytesOf(patternChunk(32000));
        const QByteArray file = pcm16Wav(pcm);
        QCOMPARE(file.size(), 32044);
        // All numbers are little-endian. 247d0000 is 32036, the data size plus the 36 header bytes
        // that follow this field; 803e0000 is the rate of 16000, and 007d0000 is 32000, first as
        // bytes per second and at the end as the data size.
        const QByteArray expected = QByteArray("RIFF") + QByteArray::fromHex("247d0000") + "WAVE" + "fmt "
            + QByteArray::fromHex("10000000"
                                  "0100"
                                  "0100"
                                  "803e0000"
                                  "007d0000"
                                  "0200"
                                  "1000")
            + "data" + QByteArray::fromHex("007d0000");
        QCOMPARE(file.left(44).toHex(), expected.toHex());
        QCOMPARE(le32At(file, 4), quint32(32036));
        QCOMPARE(le32At(file, 40), quint32(32000));
        QCOMPARE(file.mid(44), pcm);
        // Sizes keep their low 32 bits.
        const QByteArray huge = pcm16WavHeader(qint64(1) << 32 | 10);
        QCOMPARE(le32At(huge, 4), quint32(46));
        QCOMPARE(le32At(huge, 40), quint32(10));

        Home home;
        // QFile does not create missing folders, so the folder has to be there before the open.
        QDir().mkpath(home.meetings());
        QFile out(home.meetings() + QStringLiteral("/one.wav"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // Channels, bytes per sample, rate and number of frames, then the first sixteen audio
        // bytes in hex.
        QCOMPARE(readWavIndependently(out.fileName()),
                 QStringLiteral("1 2 16000 16000\n000102030405060708090a0b0c0d0e0f"));
    }

    // Appended chunk by chunk the file is the same as the whole image, and its sizes are
    // current after every second of audio, before it is finished.
    void growsAsRecorded()
    {
        Home home;
        const QString path = localWavPath(QStringLiteral("m1"));
        LocalWavFile copy(path);
        // An empty chunk counts as written but does not create the file.
        QVERIFY(copy.append(QByteArray()));
        QVERIFY(!QFile::exists(path)); // nothing before the first audio
        QByteArray all;
        qint64 sizesSeen = -1;
        for (int i = 0; i < 30; ++i) {
            // The sizes run from 2000 to 2058 in steps of two, so chunks hold whole samples but do
            // not line up with the size updates. Passing all.size() continues the pattern, so a
            // lost or repeated chunk would show in the contents.
            const QByteArray chunk = bytesOf(patternChunk(2000 + 2 * i, all.size()));
            QVERIFY(copy.append(chunk));
            all += chunk;
            // Opened anew in each pass, so this sees what has reached the file and not what the
            // recorder may still hold in a buffer.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray now = file.readAll();
            QCOMPARE(now.size(), 44 + all.size()); // every byte is in the file at once
            const qint64 declared = le32At(now, 40);
            QCOMPARE(le32At(now, 4), quint32(declared + 36));
            // The declared size may lag behind the audio, but by less than one refresh interval.
            QVERIFY(all.size() - declared < LocalWavFile::headerRefreshBytes);
            sizesSeen = declared;
        }
        // Without this check, sizes left at zero until the end could still satisfy the bound above
        // if the interval were longer than the test's audio.
        QVERIFY(sizesSeen > 0);
        QCOMPARE(copy.finish(path).value_or(QString()), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pcm16Wav(all));
        // The chunks add up to 60870 bytes, which are 30435 frames of two bytes.
        QCOMPARE(readWavIndependently(path).section(u'\n', 0, 0), QStringLiteral("1 2 16000 %1").arg(all.size() / 2));

        // Recording the same meeting again replaces the file.
        LocalWavFile again(path);
        // 44 + 10 = 54 bytes. Had the old file been kept or appended to, its 60914 bytes would
        // show in the size.
        QVERIFY(again.append(QByteArray(10, 'x')));
        QCOMPARE(again.finish(path).value_or(QString()), path);
        QCOMPARE(QFileInfo(path).size(), 54);
    }

    void nothingRecordedOrNotWritable()
    {
        Home home;
        LocalWavFile empty(localWavPath(QStringLiteral("m1")));
        // Finishing without any audio returns no path and leaves no empty file behind.
        QVERIFY(!empty.finish(localWavPath(QStringLiteral("m1"))));
        QVERIFY(!QFile::exists(localWavPath(QStringLiteral("m1"))));

        // A file where the folder should be: nothing can be written, nothing is reported.
        QDir().mkpath(home.dir.path() + QStringLiteral("/Documents"));
        QFile blocker(home.dir.path() + QStringLiteral("/Documents/Quillory"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LocalWavFile blocked(localWavPath(QStringLiteral("m1")));
        QVERIFY(!blocked.append(QByteArray(100, 'x')));
        // A second append after the failure has to return false as well, without throwing, because
        // a recording goes on delivering chunks.
        QVERIFY(!blocked.append(QByteArray(100, 'x')));
        QVERIFY(!blocked.finish(localWavPath(QStringLiteral("m1"))));
    }

    // Each character that may not stay becomes one underscore, so "../x" gives three of them
    // before the x. The count is by character, not by UTF-8 byte: the accented letter gives one
    // underscore, not two. An empty id gets a fixed name, and 300 letters are cut to 100.
    void namesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "3f2a-9c_1"
                               << "3f2a-9c_1";
        QTest::newRow("parent step") << "../x"
                                     << "___x";
        QTest::newRow("separator") << "a/b"
                                   << "a_b";
        QTest::newRow("only dots") << ".."
                                   << "__";
        QTest::newRow("backslash and drive") << "C:\\Windows\\x"
                                             << "C__Windows_x";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "_etc_passwd";
        QTest::newRow("non-ASCII and blanks") << "réunion 1"
                                              << "r_union_1";
        QTest::newRow("empty") << ""
                               << "meeting";
        QTest::newRow("long") << QString(300, u'a') << QString(100, u'a');
    }
    void namesStayInsideTheFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        Home home;
        QCOMPARE(safeMeetingFileName(id), name);
        const QString path = localWavPath(id);
        // Checks the folder of the path itself, then writes a real file and looks for it, so that
        // the name is also proved to work on disk.
        QCOMPARE(QFileInfo(path).absolutePath(), home.meetings());
        LocalWavFile copy(path);
        QVERIFY(copy.append(QByteArray(4, 'x')));
        QCOMPARE(copy.finish(path).value_or(QString()), path);
        QCOMPARE(QDir(home.meetings()).entryList(QDir::Files), QStringList{name + QStringLiteral(".wav")});
        // An id that climbed out of the folder could leave a file higher up; the home itself must
        // hold none.
        QCOMPARE(QDir(home.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
    }

    void followsTheUserDocumentsFolder()
    {
        Home home;
        QCOMPARE(QDir::fromNativeSeparators(localMeetingsFolder()), home.meetings());
#ifndef Q_OS_WIN
        // The XDG user directories choose another documents folder.
        QDir().mkpath(home.dir.path() + QStringLiteral("/.config"));
        QFile dirs(home.dir.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
        dirs.close();
        QDir().mkpath(home.dir.path() + QStringLiteral("/Papers"));
        QCOMPARE(localMeetingsFolder(), home.dir.path() + QStringLiteral("/Papers/Quillory/meetings"));
#endif
    }

    // A recording program killed with SIGKILL mid-meeting leaves a file that plays what was
    // recorded up to its last size update, with the rest of the audio behind it.
    void survivesAKilledRecorder()
    {
        Home home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        useHomeFolder(env, home.dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(MEETINGS_RECORD_CHILD), {QStringLiteral("3.5")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += child.readAllStandardOutput()).contains('\n') || child.state() == QProcess::NotRunning, 30000);
        QVERIFY2(said.startsWith("recorded "), said.constData());
        const qint64 recorded = said.mid(9).trimmed().toLongLong();
        QCOMPARE(recorded, qint64(3.5 * 32000));

        child.kill(); // SIGKILL; TerminateProcess on Windows
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString path = home.meetings() + QStringLiteral("/m1.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 44 + recorded);
        QCOMPARE(bytes.mid(44), bytesOf(patternChunk(std::size_t(recorded))));
        const quint32 declared = le32At(bytes, 40);
        QCOMPARE(declared, quint32(3 * 32000)); // the last update, at three seconds
        QCOMPARE(le32At(bytes, 4), declared + 36);
        QCOMPARE(readWavIndependently(path), QStringLiteral("1 2 16000 48000\n000102030405060708090a0b0c0d0e0f"));
    }
};

QTEST_GUILESS_MAIN(LocalWavTests)
#include "local_wav_tests.moc"
