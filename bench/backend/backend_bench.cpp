// Throughput of quillory-backend on each of its databases, in one run:
//
//   - GET of a 1000-meeting list and PATCH of meetings (one transaction each), on SQLite and
//     on PostgreSQL, with one backend and with two backends sharing the database (the load
//     split over both, as a load balancer would), each as a ratio to one backend on SQLite;
//   - GET /health beside a bare QHttpServer "hello" route, as before.
//
// Every server runs as its own process (PostgreSQL is started in a temporary folder, as
// the tests do); this process only drives keep-alive connections and counts answers. The
// measurements are interleaved run by run so that drifts of the machine touch all alike.
#include "postgres_server.h"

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
#include <functional>
#include <memory>
#include <vector>

namespace {

// The next request of a connection: method, path and JSON body (empty for none).
struct Call {
    QByteArray method;
    QByteArray path;
    QByteArray body;
};
using Calls = std::function<Call(int connection, qint64 sequence)>;

// One keep-alive connection sending its next request as soon as the answer is complete.
class Client : public QObject {
public:
    Client(quint16 port, int index, Calls calls, qint64 *counter)
        : m_index(index), m_calls(std::move(calls)), m_counter(counter)
    {
        connect(&m_socket, &QTcpSocket::connected, this, &Client::send);
        connect(&m_socket, &QTcpSocket::readyRead, this, &Client::read);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void stop() { m_stopped = true; }

private:
    void send()
    {
        if (m_stopped)
            return;
        const Call call = m_calls(m_index, m_sequence++);
        QByteArray request =
            call.method + ' ' + call.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n";
        if (!call.body.isEmpty())
            request +=
                "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(call.body.size()) + "\r\n";
        m_socket.write(request + "\r\n" + call.body);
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
                qFatal("unexpected answer: %s", m_buffer.left(total).constData());
            m_buffer.remove(0, total);
            ++*m_counter;
            send();
        }
    }

    QTcpSocket m_socket;
    int m_index;
    Calls m_calls;
    qint64 *m_counter;
    qint64 m_sequence = 0;
    QByteArray m_buffer;
    bool m_stopped = false;
};

// Answers per second over `seconds`, the connections spread evenly over the ports.
double measure(const QList<quint16> &ports, const Calls &calls, int connections, int seconds)
{
    qint64 answers = 0;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(std::make_unique<Client>(ports.at(i % ports.size()), i, calls, &answers));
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
    // Let the last answers arrive before the connections go.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    return rate;
}

quint16 startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    process.setProcessEnvironment(environment);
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

// Creates the meetings and returns their ids.
QStringList seedMeetings(quint16 port, const QString &user, int count)
{
    QNetworkAccessManager network;
    QStringList ids;
    int pending = 0;
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/meetings?user_id=%2").arg(port).arg(user)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject body{{"title", QStringLiteral("Meeting %1").arg(i)},
                               {"participants", "Ana, Ben, Cleo"},
                               {"agenda", "Budget, hiring and the next release"}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++pending;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            reply->deleteLater();
            ids << QJsonDocument::fromJson(reply->readAll()).object().value("id").toString();
            if (--pending == 0)
                loop.quit();
        });
        // A few hundred at a time: the backend answers them in order anyway.
        if (pending >= 200)
            loop.exec();
    }
    if (pending > 0)
        loop.exec();
    return ids;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One way of running the backend: its processes and what they were seeded with.
struct Setup {
    QString name;
    std::vector<std::unique_ptr<QProcess>> processes;
    QList<quint16> ports;
    QStringList writable; // meetings of the user "writer", patched by the write measurement
    std::vector<double> list, writes;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--hello-server")))
        return runHelloServer();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Requests per second of quillory-backend on SQLite and "
                                                    "PostgreSQL, one backend and two, as ratios."));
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
    const int connections = std::max(2, parser.value(QStringLiteral("connections")).toInt());
    QTextStream out(stdout);

    // Synchronous commits, as SQLite's FULL syncs: a write is on disk when it is answered.
    PostgresServer &postgres = PostgresServer::shared(PostgresServer::Durability::synchronous);
    if (!postgres.isRunning())
        qFatal("%s", qPrintable(postgres.errorString()));

    // SQLite: one file, served by one backend or by two on this machine. PostgreSQL: one
    // database, served by one backend or by two, each with its own data folder.
    QTemporaryDir data;
    std::vector<Setup> setups;
    const QString postgresUrl = postgres.url(postgres.createDatabase());
    for (const auto &[name, onPostgres, count] : {std::tuple{QStringLiteral("SQLite, one backend"), false, 1},
                                                  std::tuple{QStringLiteral("SQLite, two backends"), false, 2},
                                                  std::tuple{QStringLiteral("PostgreSQL, one backend"), true, 1},
                                                  std::tuple{QStringLiteral("PostgreSQL, two backends"), true, 2}}) {
        Setup setup;
        setup.name = name;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QUILLORY_AUTH"));
        if (onPostgres)
            environment.insert(QStringLiteral("QUILLORY_DATABASE_URL"), postgresUrl);
        else
            environment.remove(QStringLiteral("QUILLORY_DATABASE_URL"));
        for (int i = 0; i < count; ++i) {
            const QString folder =
                data.filePath(onPostgres ? QStringLiteral("pg-%1").arg(i) : QStringLiteral("sqlite"));
            setup.processes.push_back(std::make_unique<QProcess>());
            setup.ports << startProcess(*setup.processes.back(), QStringLiteral(QUILLORY_BACKEND_EXE),
                                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                                         QStringLiteral("--data-dir"), folder, QStringLiteral("--env-file"),
                                         data.filePath(QStringLiteral("none.env"))},
                                        environment);
        }
        setups.push_back(std::move(setup));
    }
    // Each database is seeded once, through its first backend.
    for (Setup *first : {&setups[0], &setups[2]}) {
        seedMeetings(first->ports.first(), QStringLiteral("local"), 1000);
        first->writable = seedMeetings(first->ports.first(), QStringLiteral("writer"), 64);
    }
    setups[1].writable = setups[0].writable;
    setups[3].writable = setups[2].writable;

    QProcess hello;
    const quint16 helloPort =
        startProcess(hello, QCoreApplication::applicationFilePath(), {QStringLiteral("--hello-server")});
    const Calls helloCalls = [](int, qint64) { return Call{"GET", "/hello", {}}; };
    const Calls healthCalls = [](int, qint64) { return Call{"GET", "/health", {}}; };
    const Calls listCalls = [](int, qint64) { return Call{"GET", "/api/v1/meetings?user_id=local", {}}; };

    std::vector<double> helloRates, healthRatios;
    for (int run = 0; run < runs; ++run) {
        const double h = measure({helloPort}, helloCalls, connections, seconds);
        const double health = measure({setups[0].ports.first()}, healthCalls, connections, seconds);
        helloRates.push_back(h);
        healthRatios.push_back(health / h);
        QString line = QStringLiteral("run %1: hello %2 req/s, /health %3 req/s")
                           .arg(run + 1)
                           .arg(h, 0, 'f', 0)
                           .arg(health, 0, 'f', 0);
        for (Setup &setup : setups) {
            // Each connection patches meetings of its own, so that the rate is the database's
            // and not one row's lock.
            const QStringList ids = setup.writable;
            const Calls writeCalls = [ids, connections](int connection, qint64 sequence) {
                const QString id = ids.at(int((connection + sequence * connections) % ids.size()));
                return Call{"PATCH", "/api/v1/meetings/" + id.toLatin1() + "?user_id=writer",
                            QJsonDocument(QJsonObject{{"title", QStringLiteral("Title %1").arg(sequence)}})
                                .toJson(QJsonDocument::Compact)};
            };
            setup.list.push_back(measure(setup.ports, listCalls, connections, seconds));
            setup.writes.push_back(measure(setup.ports, writeCalls, connections, seconds));
            line += QStringLiteral("; %1: list %2, writes %3")
                        .arg(setup.name)
                        .arg(setup.list.back(), 0, 'f', 1)
                        .arg(setup.writes.back(), 0, 'f', 0);
        }
        out << line << Qt::endl;
    }

    // Ratios per run to one backend on SQLite, then their median.
    out << QStringLiteral("median requests per second, and ratio to one backend on SQLite (%1 connections):")
               .arg(connections)
        << Qt::endl;
    for (const Setup &setup : setups) {
        std::vector<double> listRatios, writeRatios;
        for (int run = 0; run < runs; ++run) {
            listRatios.push_back(setup.list[run] / setups[0].list[run]);
            writeRatios.push_back(setup.writes[run] / setups[0].writes[run]);
        }
        out << QStringLiteral("  %1: list of 1000 meetings %2 req/s (ratio %3), meeting writes %4 req/s (ratio %5)")
                   .arg(setup.name, -25)
                   .arg(median(setup.list), 0, 'f', 1)
                   .arg(median(listRatios), 0, 'f', 2)
                   .arg(median(setup.writes), 0, 'f', 0)
                   .arg(median(writeRatios), 0, 'f', 2)
            << Qt::endl;
    }
    out << QStringLiteral("median: hello %1 req/s; /health ratio to hello %2")
               .arg(median(helloRates), 0, 'f', 0)
               .arg(median(healthRatios), 0, 'f', 3)
        << Qt::endl;

    for (Setup &setup : setups)
        for (auto &process : setup.processes) {
            process->terminate();
            process->waitForFinished(5000);
        }
    hello.terminate();
    hello.waitForFinished(5000);
    return 0;
}
