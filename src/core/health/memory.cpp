/*
 * Turns physical memory figures into a pressure level, and that level into a check interval and a
 * worker count. Figures come from the installed probe, or from the system probe when none is
 * installed. The level travels as plain text, which the interval and worker functions normalise
 * before comparing. The installed probe pointer is atomic, so it can be swapped while other
 * threads measure.
 */
#include "core/health/memory.h"

#include <atomic>
#include <limits>
#include <thread>

#include "core/health/platform.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr std::int64_t MIB = 1024 * 1024;
constexpr std::int64_t GIB = 1024 * MIB;

class SystemMemoryProbe final : public MemoryProbe {
public:
    MemorySnapshot measure() const noexcept override { return health_platform::measure_memory(); }
};

std::atomic<const MemoryProbe*> installed_probe{nullptr};

// The first run of digits after position `from`, or -1 when there is none or it does not fit.
std::int64_t first_number(QByteArrayView line, qsizetype from)
{
    qsizetype i = from;
    while (i < line.size() && !(line[i] >= '0' && line[i] <= '9'))
        ++i;
    if (i == line.size())
        return -1;
    std::int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const int digit = line[i] - '0';
        // Tested before multiplying because signed overflow is undefined: (max - digit) / 10 is
        // the largest value for which value * 10 + digit still fits.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

QString level_key(const QString& pressure)
{
    // Only a null text is replaced; an empty or unknown one matches no level, and the callers then
    // use their normal figures.
    return pressure.isNull() ? QString::fromLatin1(MEMORY_NORMAL) : pressure.toLower();
}

} // namespace

double MemorySnapshot::available_ratio() const
{
    if (total_bytes <= 0)
        return 1.0;
    return clamp(static_cast<double>(available_bytes) / static_cast<double>(total_bytes), 0.0, 1.0);
}

const MemoryProbe& system_memory_probe()
{
    static const SystemMemoryProbe probe;
    return probe;
}

const MemoryProbe* set_memory_probe(const MemoryProbe* probe)
{
    return installed_probe.exchange(probe);
}

MemorySnapshot parse_meminfo(QByteArrayView text)
{
    // Read as ASCII with undecodable bytes dropped.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x80)
            ascii.append(c);

    // -1 marks a figure not seen, so a real MemAvailable of 0 is kept instead of falling back to
    // MemFree.
    std::int64_t total = -1;
    std::int64_t free = -1;
    std::int64_t available = -1;
    qsizetype start = 0;
    while (start <= ascii.size()) {
        qsizetype end = ascii.indexOf('\n', start);
        // A last line without a newline ends with the text; start then becomes size + 1, which
        // stops the loop.
        if (end < 0)
            end = ascii.size();
        const QByteArrayView line(ascii.constData() + start, end - start);
        start = end + 1;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArrayView name = line.first(colon);
        std::int64_t* slot = name == "MemTotal"       ? &total
                             : name == "MemFree"      ? &free
                             : name == "MemAvailable" ? &available
                                                      : nullptr;
        if (!slot)
            continue;
        const std::int64_t kib = first_number(line, colon + 1);
        // The upper limit keeps kib * 1024 within 64 bits. One bad figure drops the whole
        // snapshot, which memory_pressure reads as "normal".
        if (kib < 0 || kib > std::numeric_limits<std::int64_t>::max() / 1024)
            return {};
        *slot = kib * 1024;
    }
    return {total < 0 ? 0 : total, available >= 0 ? available : (free >= 0 ? free : 0)};
}

MemorySnapshot memory_snapshot()
{
    // Loaded once, so a concurrent set_memory_probe(nullptr) cannot clear the pointer between the
    // test and the call.
    const MemoryProbe* probe = installed_probe.load();
    return (probe ? *probe : system_memory_probe()).measure();
}

QString memory_pressure(std::optional<MemorySnapshot> snapshot)
{
    const MemorySnapshot s = snapshot ? *snapshot : memory_snapshot();
    if (s.total_bytes <= 0 || s.available_bytes <= 0)
        return QString::fromLatin1(MEMORY_NORMAL);
    const double ratio = s.available_ratio();
    // Either test is enough: 1.5 GiB available of 32 GiB passes the byte limit, but its ratio of
    // about 0.047 makes it critical.
    if (s.available_bytes < 768 * MIB || ratio < 0.05)
        return QString::fromLatin1(MEMORY_CRITICAL);
    if (s.available_bytes < 2 * GIB || ratio < 0.12)
        return QString::fromLatin1(MEMORY_CONSTRAINED);
    return QString::fromLatin1(MEMORY_NORMAL);
}

int runtime_health_interval_ms(const QString& pressure)
{
    const QString level = level_key(pressure);
    if (level == QLatin1String(MEMORY_CRITICAL))
        return 1000;
    if (level == QLatin1String(MEMORY_CONSTRAINED))
        return 2500;
    return 7000;
}

int recommended_worker_count(std::int64_t frame_bytes, std::optional<int> cpu_count, const QString& pressure,
                             bool low_memory)
{
    // Stays 4 when no count is given and hardware_concurrency reports 0.
    int cpus = 4;
    if (cpu_count)
        cpus = *cpu_count;
    else if (const unsigned known = std::thread::hardware_concurrency(); known > 0)
        cpus = static_cast<int>(clamp<unsigned>(known, 1u, 1u << 16));
    cpus = std::max(1, cpus);
    // Leaves one processor free when there are more than two: 2 gives 2, 3 gives 2, 16 gives 8.
    const int cpu_cap = clamp(cpus > 2 ? cpus - 1 : cpus, 1, 8);

    const QString level = level_key(pressure);
    int level_cap = 8;
    std::int64_t budget = 512 * MIB;
    if (level == QLatin1String(MEMORY_CRITICAL)) {
        level_cap = 1;
        budget = 96 * MIB;
    } else if (level == QLatin1String(MEMORY_CONSTRAINED)) {
        level_cap = 3;
        budget = 192 * MIB;
    } else if (low_memory) {
        // low_memory counts only when the level is neither critical nor constrained.
        level_cap = 2;
        budget = 160 * MIB;
    }

    int memory_cap = level_cap;
    if (frame_bytes > 0) {
        // Each worker may hold about three frames at a time.
        const std::int64_t per_worker = frame_bytes > std::numeric_limits<std::int64_t>::max() / 3
                                            ? std::numeric_limits<std::int64_t>::max()
                                            : 3 * frame_bytes;
        // With 32 MiB frames a worker needs 96 MiB, so the normal 512 MiB budget allows 5 workers
        // and the constrained 192 MiB allows 2. The 1 << 16 limit keeps the quotient within int.
        memory_cap = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(budget / per_worker, 1 << 16)));
    }
    return std::max(1, std::min({cpu_cap, level_cap, memory_cap}));
}

int reclaim_memory() noexcept
{
    return std::max(0, health_platform::release_heap());
}

} // namespace morvane
