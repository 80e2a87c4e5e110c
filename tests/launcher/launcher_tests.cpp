// scripts/run.sh starts its own backend and hands its address to the product. When the port
// already belongs to another program (another user's or another session's backend), the
// product must not talk to that one: the script moves to a free port, and it checks through
// /health that the backend answering is the process it started.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A foreign service on a loopback port that answers every request as a backend would,
// with a process id that is not ours.
class ForeignBackend : public QObject {
public:
    QTcpServer server;
    int requests = 0;
    ForeignBackend()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    ++requests;
                    const QByteArray body = R"({"status":"ok","service":"quillory-backend","pid":1})";
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

struct Run {
    int exitCode = -1;
    QString output;
};

// run.sh with the product beside a command that prints the backend the product was given.
Run runScript(const QProcessEnvironment &extra)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLORY_BUILD_DIR"), QStringLiteral(QUILLORY_BUILD_DIR));
    env.insert(QStringLiteral("QUILLORY_RUN_SKIP_SETUP"), QStringLiteral("1"));
    env.remove(QStringLiteral("QUILLORY_BACKEND_URL"));
    env.insert(extra);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/run.sh"),
                 {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo \"backend-url=$QUILLORY_BACKEND_URL\"")});
    Run run;
    if (!script.waitForStarted() || !script.waitForFinished(90000)) {
        script.kill();
        script.waitForFinished();
    }
    run.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    run.output = QString::fromUtf8(script.readAll());
    return run;
}

QString backendUrlIn(const QString &output)
{
    const auto match = QRegularExpression(QStringLiteral("backend-url=(\\S*)")).match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

class LauncherTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
    }

    // The port is taken: the backend starts on another one and the product is told which.
    void takenPortMovesToAFreeOne()
    {
        ForeignBackend foreign;
        QVERIFY(foreign.server.listen(QHostAddress::LocalHost, 0));
        const int taken = foreign.server.serverPort();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLORY_BACKEND_PORT"), QString::number(taken));
        const Run run = runScript(env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("Port %1 is in use by another program").arg(taken)),
                 qPrintable(run.output));
        const QString url = backendUrlIn(run.output);
        QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(run.output));
        QVERIFY2(!url.endsWith(QStringLiteral(":%1").arg(taken)), qPrintable(run.output));
        QCOMPARE(foreign.requests, 0); // the product never talked to the foreign service
    }

    // A free port: the script's own backend answers there and the product gets its address.
    void freePortIsUsedAsIs()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QUILLORY_BACKEND_PORT"), QString::number(port));
        const Run run = runScript(env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(backendUrlIn(run.output), QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY2(!run.output.contains(QStringLiteral("in use")), qPrintable(run.output));
    }
};

QTEST_MAIN(LauncherTests)
#include "launcher_tests.moc"
