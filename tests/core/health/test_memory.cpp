/*
 * Pins the limits by which a memory reading becomes a pressure level, a polling interval and a
 * number of worker threads. Table rows on both sides of a limit go into free functions that take
 * plain values, so those results do not depend on the computer running the tests. Three tests
 * touch the real system: one measures it through the system probe, one asks for the default worker
 * count, one releases heap memory. The active probe is state shared by the whole process, so the
 * test that replaces it puts the previous one back before it ends.
 */
#include <QGuiApplication>
#include <QtTest>

#include "core/health/memory.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;

// Answers each measurement with the snapshot it was built with, which lets a test choose the
// figures that memory_snapshot() reports.
class FakeMemoryProbe final : public MemoryProbe {
public:
    explicit FakeMemoryProbe(MemorySnapshot snapshot) : _snapshot(snapshot) { }
    MemorySnapshot measure() const noexcept override { return _snapshot; }

private:
    MemorySnapshot _snapshot;
};

} // namespace

Q_DECLARE_METATYPE(MemorySnapshot)

class TestMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressure_levels_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("level");
        QTest::newRow("700 MiB of 16 GiB") << 16 * GiB << 700 * MiB << "critical";
        // Two rules lead to critical: fewer than 768 MiB available, or a ratio below 0.05. Here
        // the amount sits exactly on its limit, and 768 / 16384 = 0.047 decides.
        QTest::newRow("768 MiB of 16 GiB, ratio below 0.05") << 16 * GiB << 768 * MiB << "critical";
        // With 8 GiB in total the ratio is about 0.094, well above 0.05, so one missing byte alone
        // makes this critical; the next row has that byte and is constrained.
        QTest::newRow("just below 768 MiB of 8 GiB") << 8 * GiB << 768 * MiB - 1 << "critical";
        QTest::newRow("768 MiB of 8 GiB") << 8 * GiB << 768 * MiB << "constrained";
        QTest::newRow("1.5 GiB of 16 GiB") << 16 * GiB << 1536 * MiB << "constrained";
        QTest::newRow("ratio below 0.05") << 64 * GiB << 3 * GiB << "critical";
        // 7 GiB is plenty as an amount, but 7 / 64 = 0.109 lies below 0.12, so the ratio alone
        // makes it constrained.
        QTest::newRow("7 GiB of 64 GiB, ratio below 0.12") << 64 * GiB << 7 * GiB << "constrained";
        QTest::newRow("4 GiB of 8 GiB") << 8 * GiB << 4 * GiB << "normal";
        QTest::newRow("exactly 2 GiB of 8 GiB") << 8 * GiB << 2 * GiB << "normal";
        // Zero or negative figures mean that nothing was measured. They must read as normal, or a
        // machine whose probe fails would be throttled for good.
        QTest::newRow("unmeasured") << qint64(0) << qint64(0) << "normal";
        QTest::newRow("total known, available not") << 8 * GiB << qint64(0) << "normal";
        QTest::newRow("negative total") << qint64(-1) << 100 * MiB << "normal";
    }
    void pressure_levels()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, available);
        QFETCH(QString, level);
        QCOMPARE(memory_pressure(MemorySnapshot{total, available}), level);
    }

    void available_ratio()
    {
        // The ratio stays within 0 and 1, and an unknown total gives 1.0, the value of no
        // pressure. The extra parentheses keep the commas inside the braces from splitting the
        // macro's arguments.
        QCOMPARE((MemorySnapshot{0, 0}.available_ratio()), 1.0);
        QCOMPARE((MemorySnapshot{0, 5 * GiB}.available_ratio()), 1.0);
        QCOMPARE((MemorySnapshot{8 * GiB, 10 * GiB}.available_ratio()), 1.0);
        QCOMPARE((MemorySnapshot{8 * GiB, 2 * GiB}.available_ratio()), 0.25);
        QCOMPARE((MemorySnapshot{8 * GiB, -1}.available_ratio()), 0.0);
    }

    void meminfo_parsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("available");
        QTest::newRow("typical")
            << QByteArray("MemTotal:       16318480 kB\nMemFree:         1024000 kB\nMemAvailable:    8000000 kB\n"
                          "Buffers:          120000 kB\n")
            << qint64(16318480) * 1024 << qint64(8000000) * 1024;
        // MemFree stands in when MemAvailable is absent; the next row shows that it never
        // overrides MemAvailable, even when it comes later in the text.
        QTest::newRow("no MemAvailable: MemFree")
            << QByteArray("MemTotal: 2000 kB\nMemFree: 500 kB\n") << qint64(2000 * 1024) << qint64(500 * 1024);
        QTest::newRow("MemAvailable wins whatever the order")
            << QByteArray("MemAvailable: 700 kB\nMemTotal: 2000 kB\nMemFree: 500 kB") << qint64(2000 * 1024)
            << qint64(700 * 1024);
        QTest::newRow("no available figure") << QByteArray("MemTotal: 2000 kB\n") << qint64(2000 * 1024) << qint64(0);
        QTest::newRow("no total") << QByteArray("MemFree: 500 kB\n") << qint64(0) << qint64(500 * 1024);
        QTest::newRow("empty") << QByteArray() << qint64(0) << qint64(0);
        // One unreadable figure under a known name voids the whole result: the good total of 2000
        // kB is dropped too, so a caller never sees half a reading.
        QTest::newRow("malformed figure") << QByteArray("MemTotal: 2000 kB\nMemFree: lots\n") << qint64(0) << qint64(0);
        QTest::newRow("figure beyond 64 bits")
            << QByteArray("MemTotal: 99999999999999999999 kB\nMemFree: 5 kB\n") << qint64(0) << qint64(0);
        // The number itself fits in 64 bits, but 9007199254740993 * 1024 is 2^63 + 1024, beyond
        // the largest qint64. The check has to cover the multiplication, not just the parsing.
        QTest::newRow("figure that overflows in bytes")
            << QByteArray("MemTotal: 9007199254740993 kB\n") << qint64(0) << qint64(0);
        QTest::newRow("other names are ignored, even malformed")
            << QByteArray("SwapTotal: none\nMemTotal: 10 kB\nMemFreeX: 3 kB\nMemFree: 4 kB\n") << qint64(10 * 1024)
            << qint64(4 * 1024);
        // Dropping the two bytes of the accented letter joins 1 and 0 into 10. The literal is
        // split because a hex escape would otherwise take in the 0 that follows it.
        QTest::newRow("non-ASCII bytes are skipped")
            << QByteArray("MemTotal: 1\xc3\xa9" "0 kB\nMemFree: 4 kB\n") << qint64(10 * 1024) << qint64(4 * 1024);
        QTest::newRow("CRLF lines") << QByteArray("MemTotal: 10 kB\r\nMemFree: 4 kB\r\n") << qint64(10 * 1024)
                                    << qint64(4 * 1024);
    }
    void meminfo_parsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, total);
        QFETCH(qint64, available);
        const MemorySnapshot snapshot = parse_meminfo(text);
        QCOMPARE(snapshot.total_bytes, total);
        QCOMPARE(snapshot.available_bytes, available);
    }

    void system_probe_measures_this_machine()
    {
        const MemorySnapshot snapshot = system_memory_probe().measure();
        QVERIFY(snapshot.total_bytes > 64 * MiB);
        QVERIFY(snapshot.available_bytes > 0);
        QVERIFY(snapshot.available_bytes <= snapshot.total_bytes);
    }

    void installed_probe_feeds_snapshot_and_pressure()
    {
        // Declared before it is installed and alive until the old probe is back, since
        // set_memory_probe() is given a bare pointer to it.
        const FakeMemoryProbe fake({16 * GiB, 700 * MiB});
        const MemoryProbe* before = set_memory_probe(&fake);
        QCOMPARE(memory_snapshot(), (MemorySnapshot{16 * GiB, 700 * MiB}));
        QCOMPARE(memory_pressure(), QStringLiteral("critical"));
        // A given snapshot is classified as given, whatever the machine says.
        QCOMPARE(memory_pressure(MemorySnapshot{8 * GiB, 4 * GiB}), QStringLiteral("normal"));
        set_memory_probe(before);
        // Compares the totals alone: available memory can change between the two measurements,
        // while the total should not.
        QCOMPARE(memory_snapshot().total_bytes, system_memory_probe().measure().total_bytes);
    }

    void health_intervals_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("interval");
        QTest::newRow("critical") << "critical" << 1000;
        // Levels match whatever their case, and an absent or unknown level polls at the normal,
        // slowest pace of 7000 ms.
        QTest::newRow("CONSTRAINED") << "CONSTRAINED" << 2500;
        QTest::newRow("normal") << "normal" << 7000;
        QTest::newRow("absent") << QString() << 7000;
        QTest::newRow("unknown") << "high" << 7000;
    }
    void health_intervals()
    {
        QFETCH(QString, level);
        QFETCH(int, interval);
        QCOMPARE(runtime_health_interval_ms(level), interval);
    }

    void worker_counts_data()
    {
        QTest::addColumn<qint64>("frame_bytes");
        QTest::addColumn<int>("cpus");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("low_memory");
        QTest::addColumn<int>("workers");
        QTest::newRow("16 cpus") << qint64(0) << 16 << "normal" << false << 8;
        QTest::newRow("9 cpus") << qint64(0) << 9 << "normal" << false << 8;
        QTest::newRow("6 cpus") << qint64(0) << 6 << "normal" << false << 5;
        QTest::newRow("3 cpus") << qint64(0) << 3 << "normal" << false << 2;
        // One processor is left free where there are enough: 6 give 5, 3 give 2, and 9 reach the
        // ceiling of 8. Two processors are the exception and still give 2.
        QTest::newRow("2 cpus") << qint64(0) << 2 << "normal" << false << 2;
        QTest::newRow("1 cpu") << qint64(0) << 1 << "normal" << false << 1;
        QTest::newRow("0 cpus counts as 1") << qint64(0) << 0 << "normal" << false << 1;
        QTest::newRow("32 MiB frames") << 32 * MiB << 16 << "normal" << false << 5;
        QTest::newRow("32 MiB frames, critical") << 32 * MiB << 16 << "critical" << false << 1;
        QTest::newRow("constrained") << qint64(0) << 16 << "Constrained" << false << 3;
        QTest::newRow("16 MiB frames, constrained") << 16 * MiB << 16 << "constrained" << false << 3;
        QTest::newRow("low memory") << qint64(0) << 16 << "normal" << true << 2;
        // Constrained pressure is looked at before the low-memory setting, so the answer is 3 and
        // not the 2 that the setting gives at normal pressure.
        QTest::newRow("pressure before low memory") << qint64(0) << 16 << "constrained" << true << 3;
        QTest::newRow("20 MiB frames, low memory") << 20 * MiB << 16 << "normal" << true << 2;
        QTest::newRow("frame above a third of the budget") << 200 * MiB << 16 << "normal" << false << 1;
        QTest::newRow("absent level") << qint64(0) << 16 << QString() << false << 8;
        // Multiplying this frame size by anything above 1 overflows qint64; the count must still
        // come out as 1, not as a wrapped figure.
        QTest::newRow("huge frame") << std::numeric_limits<qint64>::max() << 16 << "normal" << false << 1;
    }
    void worker_counts()
    {
        QFETCH(qint64, frame_bytes);
        QFETCH(int, cpus);
        QFETCH(QString, level);
        QFETCH(bool, low_memory);
        QFETCH(int, workers);
        QCOMPARE(recommended_worker_count(frame_bytes, cpus, level, low_memory), workers);
    }

    void worker_count_of_this_machine()
    {
        const int count = recommended_worker_count();
        QVERIFY(count >= 1 && count <= 8);
    }

    void reclaim_memory_never_fails()
    {
        // Allocates and frees 64 * 256 KiB = 16 MiB, so the heap has something to give back. How
        // much is returned depends on the allocator, hence zero passes as well.
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 64; ++i)
            blocks.emplace_back(new char[256 * 1024]);
        blocks.clear();
        QVERIFY(reclaim_memory() >= 0);
    }
};

MORVANE_TEST_MAIN(TestMemory)
#include "test_memory.moc"
