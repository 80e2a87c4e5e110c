// Throughput of quillory-backend: GET /health and GET of a 1000-meeting list, each beside a
// bare QHttpServer "hello" route measured in the same run. Both servers run as separate
// processes; this process only drives keep-alive connections and counts answers.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One keep-alive connection sending the same GET again as soon as the answer is complete.
class Client : public QObject {
public:
    Client(quint16 port, QByteArray path, qint64 *counter) : m_path(std::move(path)), m_counter(counter)
    {
        connect(&m_socket, &QTcpSocket::connected, this, &Client::send);
        connect(&m_socket, &QTcpSocket::readyRead, this, &Client::read);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void stop() { m_stopped = true; }

private:
    void send()
    {
        if (!m_stopped)
            m_socket.write("GET " + m_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n");
    }
    void read()
    {
        m_buffer += m_socket.readAll();
        while (true) {
            const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const auto match = length.match(QString::fromLatin1(m_buffer.left(headerEnd)));
            const qsizetype total = headerEnd + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
            if (m_buffer.size() < total)
                return;
            if (!m_buffer.startsWith("HTTP/1.1 200"))
                qFatal("unexpected answer: %s", m_buffer.left(80).constData());
            m_buffer.remove(0, total);
            ++*m_counter;
            send();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_path;
    QByteArray m_buffer;
    qint64 *m_counter;
    bool m_stopped = false;
};

double measure(quint16 port, const QByteArray &path, int connections, int seconds)
{
    qint64 answers = 0;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(std::make_unique<Client>(port, path, &answers));
    // Warm up, then count over the measured window.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 start = answers;
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double rate = double(answers - start) * 1000.0 / double(timer.elapsed());
    for (auto &client : clients)
        client->stop();
    return rate;
}

quint16 startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    QString output;
    static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    while (process.waitForReadyRead(10000)) {
        output += QString::fromUtf8(process.readAll());
        const auto match = listening.match(output);
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    qFatal("server did not start: %s", qPrintable(output));
}

int runHelloServer()
{
    QHttpServer server;
    server.route(QStringLiteral("/hello"), [] { return QStringLiteral("hello"); });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    QTextStream(stdout) << "Listening on http://127.0.0.1:" << port << Qt::endl;
    return QCoreApplication::exec();
}

void seedMeetings(quint16 port, int count)
{
    QNetworkAccessManager network;
    int pending = 0;
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/meetings?user_id=local").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject body{{"title", QStringLiteral("Meeting %1").arg(i)},
                               {"participants", "Ana, Ben, Cleo"},
                               {"agenda", "Budget, hiring and the next release"}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++pending;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            reply->deleteLater();
            if (--pending == 0)
                loop.quit();
        });
    }
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--hello-server")))
        return runHelloServer();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Length of one measurement."), QStringLiteral("s"),
                      QStringLiteral("2")});
    parser.addOption(
        {QStringLiteral("runs"), QStringLiteral("Measurements per target."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("connections"), QStringLiteral("Keep-alive connections."), QStringLiteral("n"),
                      QStringLiteral("8")});
    parser.process(app);
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int connections = std::max(1, parser.value(QStringLiteral("connections")).toInt());

    QTemporaryDir data;
    QProcess backend;
    const quint16 backendPort = startProcess(backend, QStringLiteral(QUILLORY_BACKEND_EXE),
                                             {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                                              QStringLiteral("--data-dir"), data.path(), QStringLiteral("--env-file"),
                                              data.path() + QStringLiteral("/none.env")});
    QProcess hello;
    const quint16 helloPort =
        startProcess(hello, QCoreApplication::applicationFilePath(), {QStringLiteral("--hello-server")});
    seedMeetings(backendPort, 1000);

    QTextStream out(stdout);
    std::vector<double> helloRates, healthRates, listRates, healthRatios, listRatios;
    for (int run = 0; run < runs; ++run) {
        // Interleaved so that drifts of the machine touch every target alike.
        const double h = measure(helloPort, "/hello", connections, seconds);
        const double health = measure(backendPort, "/health", connections, seconds);
        const double list = measure(backendPort, "/api/v1/meetings?user_id=local", connections, seconds);
        helloRates.push_back(h);
        healthRates.push_back(health);
        listRates.push_back(list);
        healthRatios.push_back(health / h);
        listRatios.push_back(list / h);
        out << QStringLiteral("run %1: hello %2 req/s, /health %3 req/s, 1000 meetings %4 req/s")
                   .arg(run + 1)
                   .arg(h, 0, 'f', 0)
                   .arg(health, 0, 'f', 0)
                   .arg(list, 0, 'f', 1)
            << Qt::endl;
    }
    out << QStringLiteral("median: hello %1 req/s; /health %2 req/s (ratio %3); 1000-meeting list %4 req/s (ratio %5)")
               .arg(median(helloRates), 0, 'f', 0)
               .arg(median(healthRates), 0, 'f', 0)
               .arg(median(healthRatios), 0, 'f', 3)
               .arg(median(listRates), 0, 'f', 1)
               .arg(median(listRatios), 0, 'f', 4)
        << Qt::endl;

    backend.terminate();
    hello.terminate();
    backend.waitForFinished(5000);
    hello.waitForFinished(5000);
    return 0;
}
