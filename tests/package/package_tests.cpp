// The Debian package as a user gets it: cpack builds it from this build folder, dpkg-deb
// unpacks it into a temporary root, and the unpacked programs run from there. The launcher,
// the AppStream data and the package itself pass their Debian checks (desktop-file-validate,
// appstreamcli, lintian); lintian's warnings are printed for the record.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The same value is checked in three places: the file name cpack must produce, the Version control
// field and the program's --version line.
const QString kVersion = QStringLiteral(QUILLORY_VERSION);
// Base name shared by the launcher, the AppStream file and the icons, so renaming one of them
// alone fails the checks below.
const QString kAppId = QStringLiteral("com.quillory.Quillory");

// Outcome of one finished command. exitCode stays -1 when the program could not start, ran out of
// time or crashed, so a comparison with 0 covers those cases too.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and blocks meanwhile. Failures to start or finish come back in the
// result instead of failing the test here, so each caller must check exitCode and can print the
// reason with describe().
Run run(const QString &program, const QStringList &arguments, int timeoutMs = 120000, const QByteArray &input = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(10000)) {
        result.err = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    // Closing the channel after the write gives the child an end of file. A program that reads
    // standard input to its end would otherwise wait until the timeout, even when the input is
    // empty.
    process.write(input);
    process.closeWriteChannel();
    // The wait also collects what the child prints, so a long report such as lintian's does not
    // block it on a full pipe.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // The killed process is waited for before the QProcess goes out of scope. Its partial
        // output is not returned, only the note that it did not finish.
        process.waitForFinished();
        result.err = program + QStringLiteral(" did not finish");
        return result;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    // The output is still kept and may say why.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The process's output (both channels merged) until it holds `mark`, the process ends or
// the time is up.
QString waitForOutput(QProcess &process, const QString &mark, int timeoutMs)
{
    QString output;
    // One deadline covers all the reads together, so a process that keeps printing other lines
    // cannot stretch the wait.
    const QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(mark) && process.state() == QProcess::Running && !deadline.hasExpired()) {
        // Waits for the time left, but at least 1 ms. The wait also updates the process state,
        // which ends the loop when the process exits early.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        // readAll() takes the current read channel only, which is why callers set MergedChannels
        // before they start the process. Text that arrives in the same read after the mark is
        // kept.
        output += QString::fromUtf8(process.readAll());
    }
    return output;
}

QString describe(const Run &r)
{
    // The two texts go into one arg() call, which replaces both places at once. With chained calls
    // a "%3" printed by the program would itself be taken for a place to fill.
    return QStringLiteral("exit %1\n%2\n%3").arg(r.exitCode).arg(r.out, r.err);
}

} // namespace

// Qt Test runs initTestCase first and skips the other slots if it fails. It sets m_deb and m_root,
// which the later slots only read: some inspect the package file, the others the unpacked tree.
// They do not depend on each other's results, so one can be run alone.
class PackageTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void controlNamesVersionAndDependencies();
    void holdsTheProgramsWhereTheyFindEachOther();
    void unpackedProgramsRun();
    void unpackedHostLoadsItsModule();
    void unpackedBackendServes();
    void secureTextRoundTripFromThePackage();
    void launcherIconsAndAppStreamDataAreValid();
    void lintianFindsNoErrors();

private:
    // The argument must not begin with a slash: QDir::filePath returns an absolute path unchanged,
    // and the test would then look at the machine's own /usr instead of the unpacked tree.
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Holds both cpack's output and the unpacked root, and removes them when the test object is
    // destroyed.
    QTemporaryDir m_work;
    QString m_deb;
    QDir m_root;
};

// Builds and unpacks once for all tests, since packing is the slow step; it may take up to 15
// minutes.
void PackageTests::initTestCase()
{
    QVERIFY(m_work.isValid());
    // cpack installs the build folder's install rules into a staging root and packs it.
    const Run cpack = run(QStringLiteral(QUILLORY_CPACK),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUILLORY_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                           m_work.filePath(QStringLiteral("out"))},
                          900000);
    QVERIFY2(cpack.exitCode == 0, qPrintable(describe(cpack)));
    // The name is put together here rather than searched for, so a wrong version or architecture
    // in it fails at once. Version 1.2.0, for instance, must give quillory_1.2.0_amd64.deb.
    m_deb = m_work.filePath(QStringLiteral("out/quillory_%1_amd64.deb").arg(kVersion));
    QVERIFY2(QFileInfo::exists(m_deb), qPrintable(describe(cpack)));

    m_root = QDir(m_work.filePath(QStringLiteral("root")));
    // Option -x only extracts the files: nothing is installed, no maintainer scripts run and the
    // package's dependencies are not checked.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root.path()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(describe(unpack)));
}

void PackageTests::controlNamesVersionAndDependencies()
{
    // Without field names after the package, -f prints the whole control file.
    const Run control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb});
    QVERIFY2(control.exitCode == 0, qPrintable(describe(control)));
    QHash<QString, QString> fields;
    // The multiline option lets ^ and $ match at each line. "Architecture: amd64" is stored as
    // Architecture with the value amd64, while the continuation lines of a long field start with a
    // space and do not match.
    static const QRegularExpression field(QStringLiteral("^([A-Za-z-]+): (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(control.out); it.hasNext();) {
        const auto match = it.next();
        fields.insert(match.captured(1), match.captured(2));
    }
    QCOMPARE(fields.value(QStringLiteral("Package")), QStringLiteral("quillory"));
    QCOMPARE(fields.value(QStringLiteral("Version")), kVersion);
    QCOMPARE(fields.value(QStringLiteral("Architecture")), QStringLiteral("amd64"));
    // The libraries the programs link (found by dpkg-shlibdeps), load on first use (libpulse,
    // libcrypto, libargon2) and what Qt loads at run time.
    const QString depends = fields.value(QStringLiteral("Depends"));
    // Each entry is looked for as plain text within Depends, so version bounds and longer names
    // such as libqt6core6t64 are accepted. The last entry needs both alternatives in this order
    // and spacing.
    for (const char *package :
         {"libqt6core6", "libqt6gui6", "libqt6quick6", "libqt6httpserver6", "libhunspell-1.7-0", "libpocketsphinx3",
          "libquazip1-qt6", "libxcb1", "libatspi2.0-0", "libpulse0", "libargon2-1", "libssl3",
          "qml6-module-qtquick-controls", "libqt6sql6-sqlite", "hunspell-en-us | hunspell-dictionary"})
        QVERIFY2(depends.contains(QString::fromLatin1(package)),
                 qPrintable(package + QStringLiteral(" in ") + depends));
}

void PackageTests::holdsTheProgramsWhereTheyFindEachOther()
{
    for (const char *file :
         {"usr/lib/quillory/quillory", "usr/lib/quillory/data/libapp.so", "usr/lib/quillory/quillory-backend",
          "usr/lib/quillory/quillory-pdf-text", "usr/lib/quillory/quillory-clipboard-keeper", "usr/bin/quillory-secure",
          "usr/lib/systemd/user/quillory-backend.service", "usr/share/man/man1/quillory.1.gz",
          "usr/share/doc/quillory/copyright", "usr/share/doc/quillory/changelog.gz"})
        QVERIFY2(QFileInfo(path(QString::fromLatin1(file))).isFile(), file);
    // The commands are links into the private folder, where the host finds its module and
    // the backend its PDF helper beside the link's target.
    for (const char *command : {"quillory", "quillory-backend"}) {
        const QFileInfo link(path(QStringLiteral("usr/bin/") + QString::fromLatin1(command)));
        QVERIFY2(link.isSymLink(), command);
        // symLinkTarget() gives an absolute path, with a relative link resolved from the link's
        // own folder. A link to ../lib/quillory/quillory therefore lands inside the unpacked root,
        // while one to /usr/lib/quillory/quillory would leave it and fail.
        QCOMPARE(link.symLinkTarget(), path(QStringLiteral("usr/lib/quillory/") + QString::fromLatin1(command)));
    }
    // The unit starts the installed backend.
    QFile unit(path(QStringLiteral("usr/lib/systemd/user/quillory-backend.service")));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    // The unit must name the path after installation, not the temporary root. The space at the end
    // of the searched text makes sure the command name ends there and arguments follow.
    QVERIFY(unit.readAll().contains("ExecStart=/usr/bin/quillory-backend "));
}

void PackageTests::unpackedProgramsRun()
{
    const Run version = run(path(QStringLiteral("usr/bin/quillory")), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // Only the surrounding white space is dropped, so an extra line on standard output would fail
    // the comparison.
    QCOMPARE(version.out.trimmed(), QStringLiteral("quillory ") + kVersion);
    const Run help = run(path(QStringLiteral("usr/bin/quillory")), {QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: quillory")) && help.out.contains(QStringLiteral("--version")),
             qPrintable(help.out));

    const Run backendHelp = run(path(QStringLiteral("usr/bin/quillory-backend")), {QStringLiteral("--help")});
    QVERIFY2(backendHelp.exitCode == 0, qPrintable(describe(backendHelp)));
    // These are the options unpackedBackendServes starts the backend with.
    for (const char *option : {"--port", "--data-dir", "--env-file"})
        QVERIFY2(backendHelp.out.contains(QString::fromLatin1(option)), qPrintable(backendHelp.out));
}

void PackageTests::unpackedHostLoadsItsModule()
{
    // Through its command link, offscreen: the host finds data/libapp.so beside the link's
    // target and the module draws its first frame.
    QTemporaryDir home;
    // Starts from the session's environment, so that PATH and the like still work, and replaces
    // only the values that would tie the run to a display or to the user's own setup.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUILLORY_TRACE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QUILLORY_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
    // Declared after the temporary folder and so destroyed before it. When a check fails and the
    // slot returns early, the destructor kills a host that is still running.
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(path(QStringLiteral("usr/bin/quillory")), {});
    QVERIFY(host.waitForStarted());
    const QString output = waitForOutput(host, QStringLiteral("quillory-trace first-frame"), 30000);
    // The host must still be running as well: one that draws its first frame and then ends at once
    // is a failure.
    QVERIFY2(output.contains(QStringLiteral("quillory-trace first-frame")) && host.state() == QProcess::Running,
             qPrintable(output));
    // terminate() sends SIGTERM on Linux, so the host has to answer it with an orderly exit,
    // within ten seconds and with code 0.
    host.terminate();
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitCode(), 0);
}

void PackageTests::unpackedBackendServes()
{
    // Started through its command link, with an empty settings file and no model anywhere.
    QTemporaryDir data;
    const QString settings = data.filePath(QStringLiteral("backend.env"));
    // Creates the empty file: the unnamed QFile is closed again at the end of this statement.
    QFile(settings).open(QIODevice::WriteOnly);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLORY_LLM_PROBE_PORTS"), QStringLiteral("none"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess backend;
    backend.setProcessEnvironment(environment);
    backend.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port, so the test cannot collide with a running
    // backend. The real port is read from the output below.
    backend.start(path(QStringLiteral("usr/bin/quillory-backend")),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), data.filePath("data"),
                   QStringLiteral("--env-file"), settings, QStringLiteral("--quiet")});
    QVERIFY(backend.waitForStarted());
    // Reading stops at this mark, so the "Listening on" line has to be printed before it or arrive
    // in the same read.
    const QString output = waitForOutput(backend, QStringLiteral("Language model:"), 20000);
    static const QRegularExpression listening(QStringLiteral("Listening on (http://127\\.0\\.0\\.1:\\d+)"));
    const QRegularExpressionMatch address = listening.match(output);
    QVERIFY2(address.hasMatch(), qPrintable(output));

    // It answers, and says that Proofread works offline with the packaged dependencies.
    QNetworkAccessManager network;
    // Keeps a proxy set up for the session from taking the request to the loopback address.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address.captured(1) + QStringLiteral("/api/v1/status"))));
    // The reply makes progress only through the event loop, which this macro keeps running while
    // it waits.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    // Without an HTTP answer the attribute is empty and becomes 0, so a refused connection fails
    // here too.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QJsonArray modules = QJsonDocument::fromJson(reply->readAll()).object().value("modules").toArray();
    reply->deleteLater();
    // Looks a module up by its id. A missing id counts as not ready, and so does any id when the
    // body is not valid JSON, because the array is then empty.
    const auto ready = [&](const QString &id) {
        for (const QJsonValue &module : modules) {
            if (module.toObject().value("id").toString() == id)
                return module.toObject().value("ready").toBool();
        }
        return false;
    };
    QVERIFY(ready(QStringLiteral("database")));
    QVERIFY(ready(QStringLiteral("offline_spelling")));
    QVERIFY(!ready(QStringLiteral("llm")));
    backend.terminate();
    QVERIFY(backend.waitForFinished(10000));
}

void PackageTests::secureTextRoundTripFromThePackage()
{
    const QString secure = path(QStringLiteral("usr/bin/quillory-secure"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PACKAGE_TEST_PASSPHRASE"), QStringLiteral("correct horse battery"));
    // Goes ahead of the command in all three runs. Only the variable's name is an argument; its
    // value travels in the environment.
    const QStringList passphrase{QStringLiteral("--passphrase-env"), QStringLiteral("PACKAGE_TEST_PASSPHRASE")};
    // Has a percent sign and characters of two and three UTF-8 bytes, and no line break at its
    // end, so the comparison below also shows that decrypt adds none.
    const QByteArray text = QStringLiteral("Quarterly numbers: 4 % up — ünïcode ✓").toUtf8();

    const Run encrypted = run(secure, passphrase + QStringList{QStringLiteral("encrypt")}, 60000, text, environment);
    QVERIFY2(encrypted.exitCode == 0, qPrintable(describe(encrypted)));
    QVERIFY2(encrypted.out.startsWith(QStringLiteral("QUILLORY-ENC-V1:")), qPrintable(encrypted.out));
    QVERIFY(!encrypted.out.contains(QStringLiteral("Quarterly")));

    // The block goes back in exactly as printed, with its final line break, as it would through a
    // shell pipe.
    const Run decrypted =
        run(secure, passphrase + QStringList{QStringLiteral("decrypt")}, 60000, encrypted.out.toUtf8(), environment);
    QVERIFY2(decrypted.exitCode == 0, qPrintable(describe(decrypted)));
    QCOMPARE(decrypted.out.toUtf8(), text);

    // Replaces the right pass phrase; the block itself stays the same, so only the key can cause
    // the refusal.
    environment.insert(QStringLiteral("PACKAGE_TEST_PASSPHRASE"), QStringLiteral("wrong"));
    const Run refused =
        run(secure, passphrase + QStringList{QStringLiteral("decrypt")}, 60000, encrypted.out.toUtf8(), environment);
    // This is the value of rejected in the tool's ExitCode list and has to change together with
    // it.
    QCOMPARE(refused.exitCode, 15);
    // A refused block must leave standard output empty, so that a script cannot mistake a part of
    // it for the text.
    QVERIFY(refused.out.isEmpty());
}

void PackageTests::launcherIconsAndAppStreamDataAreValid()
{
    const QString desktop = path(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId));
    const Run desktopCheck = run(QStringLiteral("desktop-file-validate"), {desktop});
    // The output must be empty too, so a remark that leaves the exit code at 0 still fails the
    // test.
    QVERIFY2(desktopCheck.exitCode == 0 && desktopCheck.out.isEmpty(), qPrintable(describe(desktopCheck)));

    // With --no-net the links in the file are not looked up, and the result does not depend on a
    // connection.
    const Run metainfoCheck = run(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                   path(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId))});
    QVERIFY2(metainfoCheck.exitCode == 0, qPrintable(describe(metainfoCheck)));

    // The icon the launcher names, scalable and in the usual sizes, each PNG of its size.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId))));
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        // Both %1 places take the size: 16 gives hicolor/16x16/apps/com.quillory.Quillory.png.
        const QString png = path(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
        QFile file(png);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(png));
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
        // then 4 each for width and height.
        const QByteArray header = file.read(24);
        QVERIFY(header.startsWith("\x89PNG\r\n\x1a\n"));
        // The IHDR chunk: width and height, big-endian.
        const auto readInt = [&](int at) {
            // The casts keep bytes from 0x80 up from turning negative before the shift. A width of
            // 256 is stored as 00 00 01 00, and 1 << 8 gives 256 again.
            return (quint8(header[at]) << 24) | (quint8(header[at + 1]) << 16) | (quint8(header[at + 2]) << 8)
                | quint8(header[at + 3]);
        };
        QCOMPARE(readInt(16), size);
        QCOMPARE(readInt(20), size);
    }
}

void PackageTests::lintianFindsNoErrors()
{
    const Run lintian =
        run(QStringLiteral("lintian"),
            {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), QStringLiteral("--info"), m_deb}, 900000);
    // Only asks that lintian ran to its end. It can exit with a nonzero code because of its
    // findings, so the verdict comes from the lines below.
    QVERIFY2(lintian.exitCode >= 0, qPrintable(describe(lintian)));
    QStringList errors;
    // A display limit of 0 makes lintian print every occurrence of a tag, so none is missing here.
    // Lines starting with neither E: nor W:, such as the explanations from --info, are passed
    // over.
    for (const QString &line : lintian.out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("E: ")))
            errors << line;
        else if (line.startsWith(QLatin1String("W: ")))
            qInfo("lintian %s", qPrintable(line));
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
}

// A QCoreApplication is enough, since the graphical host runs as a process of its own; the test
// itself needs no display.
QTEST_GUILESS_MAIN(PackageTests)
#include "package_tests.moc"
