// Memory that finished work freed goes back to the system once the assistant rests.

#include "shell/idle_memory.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

} // namespace

class IdleMemoryTests : public QObject {
    Q_OBJECT

private slots:
    void freedHeapPagesGoBackToTheSystem()
    {
#if !defined(__GLIBC__)
        QSKIP("only the GNU C library keeps freed pages in its arenas");
#endif
        // 64 MiB in small blocks, each followed by a small one that stays, as a panel's work
        // leaves the heap: freed memory between blocks still in use.
        std::vector<void *> blocks, staying;
        for (int i = 0; i < 4096; ++i) {
            void *block = std::malloc(16 * 1024);
            std::memset(block, 1, 16 * 1024);
            blocks.push_back(block);
            staying.push_back(std::malloc(64));
        }
        const double used = residentMiB();
        for (void *block : blocks)
            std::free(block);
        const double freed = residentMiB();
        QVERIFY2(freed > used - 16, qPrintable(QStringLiteral("%1 → %2 MiB").arg(used).arg(freed)));

        QVERIFY(releaseFreedHeap());
        const double released = residentMiB();
        QVERIFY2(released < freed - 32, qPrintable(QStringLiteral("%1 → %2 MiB").arg(freed).arg(released)));
        for (void *block : staying)
            std::free(block);
    }

    void releasesOnceTheAssistantRests()
    {
        int releases = 0;
        IdleMemoryRelease idle(nullptr, 50ms, [&releases] { ++releases; });

        // The first frame and a closing panel close together: one release.
        idle.rest();
        idle.setResting(true);
        QTRY_COMPARE(releases, 1);
        QTest::qWait(120);
        QCOMPARE(releases, 1);

        // A panel opens before the delay is over: nothing until it closes again.
        idle.setResting(false);
        idle.setResting(true);
        idle.setResting(false);
        QTest::qWait(120);
        QCOMPARE(releases, 1);
        idle.setResting(false);
        QTest::qWait(120);
        QCOMPARE(releases, 1);
        idle.setResting(true);
        QTRY_COMPARE(releases, 2);
    }
};

QTEST_GUILESS_MAIN(IdleMemoryTests)
#include "idle_memory_tests.moc"
