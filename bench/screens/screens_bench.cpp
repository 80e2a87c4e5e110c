// The running product, measured the way a person meets it, beside baselines measured in the
// same run:
//  - start-up: process start to the first frame on screen, beside a bare Qt Quick window of
//    the same size;
//  - idle memory (resident set) with the collapsed orb breathing, beside the bare window;
//  - CPU share of the breathing animation over a quiet stretch, beside the bare window's one
//    animation;
//  - hotkey to the menu showing the captured selection, beside the selection capture alone
//    (the part spent reading mousepad through the accessibility bus).
// Medians of several runs; the ratios are what to compare across changes.

#include "desktop_probe.h"

#include "quillory/channels/trace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace quillory::testing;
using quillory::channels::monotonicMs;

namespace {

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A program under measurement with its trace marks.
class Traced {
public:
    explicit Traced(const QString &program, const QString &configDir, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLORY_TRACE"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The backend is not needed for these measurements; nothing listens here.
        env.insert(QStringLiteral("QUILLORY_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
        m_process.setProcessEnvironment(env);
        m_startedAt = monotonicMs();
        m_process.start(program, arguments);
    }
    ~Traced()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The time of the next mark `event` printed after `after`, waiting up to `timeoutMs`.
    std::optional<double> mark(const QString &event, double after, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        const QRegularExpression line(QStringLiteral("quillory-trace %1 ([0-9.]+)").arg(event));
        while (true) {
            m_output += QString::fromUtf8(m_process.readAllStandardError());
            auto it = line.globalMatch(m_output);
            while (it.hasNext()) {
                const double t = it.next().captured(1).toDouble();
                if (t > after)
                    return t;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(50);
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // Resident memory in MiB.
    double rssMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        const auto match = rss.match(QString::fromLatin1(status.readAll()));
        return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
    }

    // CPU time (user + system) in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QString text = QString::fromLatin1(stat.readAll());
        // Fields after the parenthesised command name; utime and stime are the 14th and 15th.
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

    QString output() const { return m_output; }
    // When the process was started, on the trace clock.
    double started() const { return m_startedAt; }

private:
    QProcess m_process;
    QString m_output;
    double m_startedAt = 0;
};

struct Idle {
    double startupMs = 0, rssMiB = 0, cpuPercent = 0;
};

std::optional<Idle> measureIdle(const QString &program, const QStringList &arguments, const QString &configDir,
                                int quietSeconds)
{
    Traced traced(program, configDir, arguments);
    const auto frame = traced.mark(QStringLiteral("first-frame"), 0);
    if (!frame) {
        std::fprintf(stderr, "%s showed no frame:\n%s\n", qPrintable(program), qPrintable(traced.output()));
        return std::nullopt;
    }
    Idle idle;
    idle.startupMs = *frame - traced.started();
    QTest::qWait(3000); // start-up work settles
    const double cpu0 = traced.cpuSeconds();
    const double t0 = monotonicMs();
    QTest::qWait(quietSeconds * 1000);
    idle.cpuPercent = 100.0 * (traced.cpuSeconds() - cpu0) / ((monotonicMs() - t0) / 1000.0);
    idle.rssMiB = traced.rssMiB();
    return idle;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "Run inside scripts/desktop-session.sh.\n");
        return 2;
    }
    const QString product = QStringLiteral(QUILLORY_HOST_EXE);
    const QString bare = QStringLiteral(QUILLORY_BARE_QUICK_EXE);
    QTemporaryDir dir;

    QList<double> startP, startB, rssP, rssB, cpuP, cpuB;
    for (int i = 0; i < runs; ++i) {
        const QString config = dir.filePath(QStringLiteral("config-%1").arg(i));
        const auto p = measureIdle(product, {}, config, 5);
        // The same window size as the product's, so both draw the same area each frame.
        const auto b = measureIdle(bare, {QStringLiteral("420"), QStringLiteral("700")}, config, 5);
        if (!p || !b)
            return 1;
        startP << p->startupMs;
        startB << b->startupMs;
        rssP << p->rssMiB;
        rssB << b->rssMiB;
        cpuP << p->cpuPercent;
        cpuB << b->cpuPercent;
        std::printf("run %d: start-up %.0f / %.0f ms, RSS %.1f / %.1f MiB, CPU %.2f / %.2f %%\n", i + 1, p->startupMs,
                    b->startupMs, p->rssMiB, b->rssMiB, p->cpuPercent, b->cpuPercent);
        std::fflush(stdout);
    }

    // Hotkey to menu, with mousepad holding a selection.
    const QString file = dir.filePath(QStringLiteral("bench.txt"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("A short paragraph that the benchmark selects again and again.");
    }
    QProcess editor;
    editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), file});
    const auto editorWindow = waitForWindow(QStringLiteral("bench.txt"));
    QList<double> menuMs, captureMs;
    DesktopProbe probe;
    {
        Traced traced(product, dir.filePath(QStringLiteral("config-hotkey")));
        if (!editorWindow || !traced.mark(QStringLiteral("first-frame"), 0)) {
            std::fprintf(stderr, "mousepad or the product did not start.\n");
            return 1;
        }
        QTest::qWait(3000);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *editorWindow});
        pressKeys(QStringLiteral("ctrl+a"));
        for (int i = 0; i < runs + 1; ++i) {
            const double pressed = monotonicMs();
            pressKeys(QStringLiteral("ctrl+alt+space"));
            const auto menu = traced.mark(QStringLiteral("menu-with-selection"), pressed);
            const auto start = traced.mark(QStringLiteral("capture-start"), pressed);
            const auto done = traced.mark(QStringLiteral("capture-done"), pressed);
            if (!menu || !start || !done) {
                std::fprintf(stderr, "no menu after the hotkey:\n%s\n", qPrintable(traced.output()));
                return 1;
            }
            if (i > 0) { // the first press also warms up the accessibility bus
                menuMs << *menu - pressed;
                captureMs << *done - *start;
            }
            // A tap on the orb closes the menu again.
            QTest::qWait(800);
            if (const auto orb = probe.find(QStringLiteral("Quillory"), QStringLiteral("push button"),
                                            QStringLiteral("Quillory orb")))
                clickAt(orb->screenRect.center());
            QTest::qWait(800);
        }
    }
    editor.terminate();
    editor.waitForFinished(5000);

    std::printf("\nmedians of %d runs (product / baseline = ratio)\n", runs);
    std::printf("start-up to first frame   %8.0f ms / %8.0f ms = %.2f\n", median(startP), median(startB),
                median(startP) / median(startB));
    std::printf("idle RSS, orb breathing   %8.1f MiB / %6.1f MiB = %.2f\n", median(rssP), median(rssB),
                median(rssP) / median(rssB));
    std::printf("CPU share of breathing    %8.2f %% / %8.2f %% = %.2f\n", median(cpuP), median(cpuB),
                median(cpuB) > 0 ? median(cpuP) / median(cpuB) : 0.0);
    std::printf("hotkey to menu            %8.0f ms / capture %5.0f ms = %.2f\n", median(menuMs), median(captureMs),
                median(captureMs) > 0 ? median(menuMs) / median(captureMs) : 0.0);
    return 0;
}
