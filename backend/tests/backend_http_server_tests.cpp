// The HTTP server's connections in process, with short time limits: a connection that
// stalls before its head is complete, in the middle of its body or between requests, or
// whose body trickles in too slowly or for too long, is closed, while a request the server
// takes long to answer is not cut.
#include "http_server.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace quillory::backend;
using namespace std::chrono_literals;

namespace {

// Answers after a while, as a handler waiting for a language model does.
QCoro::Task<Reply> answerLater(Request)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(2500ms);
    co_await timer;
    co_return Reply::json(QJsonObject{{QStringLiteral("late"), true}});
}

} // namespace

class BackendHttpServerTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void stalledConnectionsAreClosed_data();
    void stalledConnectionsAreClosed();
    void slowAnswersAreNotCut();

private:
    HttpServer m_server;
    quint16 m_port = 0;
};

void BackendHttpServerTests::initTestCase()
{
    m_server.setLogRequests(false);
    m_server.setTimeouts({.head = 1s, .body = 1s, .idle = 1s, .bodyGrace = 1s, .bodyMinRate = 100, .bodyTotal = 3s});
    m_server.router().add("GET", "/ping", [](const Request &) { return Reply::json(QJsonObject{{"pong", true}}); });
    m_server.router().add("POST", "/ping", [](const Request &) { return Reply::json(QJsonObject{{"pong", true}}); });
    m_server.router().addAsync("GET", "/late", &answerLater);
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(m_port != 0);
}

void BackendHttpServerTests::stalledConnectionsAreClosed_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // the first at once, the others 100 ms apart
    QTest::addColumn<QByteArray>("answers"); // the beginnings of the answers, in order

    const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTest::newRow("nothing sent") << QList<QByteArray>{} << QByteArray();
    QTest::newRow("head never ends") << QList<QByteArray>{"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"}
                                     << QByteArray("HTTP/1.1 408");
    // A byte every 100 ms for 15 s: the head's limit is on all of it, not on each pause.
    QList<QByteArray> trickle;
    for (char c : QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ") + QByteArray(150, '.'))
        trickle << QByteArray(1, c);
    QTest::newRow("head trickles in") << trickle << QByteArray("HTTP/1.1 408");
    QTest::newRow("body never ends") << QList<QByteArray>{"POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                                          "application/json\r\nContent-Length: 10\r\n\r\n{\"a\":"}
                                     << QByteArray("HTTP/1.1 408");
    QTest::newRow("chunked body never ends")
        << QList<QByteArray>{"POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"}
        << QByteArray("HTTP/1.1 408");
    // A byte every 100 ms never pauses for a second, but is far below 100 bytes a second.
    QList<QByteArray> slowBody{"POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: 1000\r\n\r\n"};
    for (int i = 0; i < 150; ++i)
        slowBody << QByteArray(1, ' ');
    QTest::newRow("body trickles in") << slowBody << QByteArray("HTTP/1.1 408");
    // 2,000 bytes a second keep up the rate, but the whole body would take 50 s.
    QList<QByteArray> longBody{"POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: 100000\r\n\r\n"};
    for (int i = 0; i < 120; ++i)
        longBody << QByteArray(200, ' ');
    QTest::newRow("body never finishes") << longBody << QByteArray("HTTP/1.1 408");
    QTest::newRow("idle after an answer") << QList<QByteArray>{ping} << QByteArray("HTTP/1.1 200");
    QTest::newRow("idle after two answers") << QList<QByteArray>{ping, ping} << QByteArray("HTTP/1.1 200");
}

void BackendHttpServerTests::stalledConnectionsAreClosed()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, answers);

    QTcpSocket socket;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    QTimer sender;
    connect(&sender, &QTimer::timeout, this, [&] {
        if (pieces.isEmpty() || socket.state() != QAbstractSocket::ConnectedState)
            return sender.stop();
        socket.write(pieces.takeFirst());
    });
    sender.start(100ms);
    if (!pieces.isEmpty())
        socket.write(pieces.takeFirst());

    QVERIFY2(closed.wait(10000), "the server kept the connection open");
    QVERIFY2(received.startsWith(answers), received.constData());
    if (answers.endsWith("408"))
        QVERIFY(received.contains("request_timeout"));
}

void BackendHttpServerTests::slowAnswersAreNotCut()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    // The server works for longer than any of its time limits.
    socket.write("GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("\"late\":true"), 10000);
    QVERIFY(received.startsWith("HTTP/1.1 200"));
}

QTEST_GUILESS_MAIN(BackendHttpServerTests)
#include "backend_http_server_tests.moc"
