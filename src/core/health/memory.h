#pragma once

#include <cstdint>
#include <optional>

#include <QByteArrayView>
#include <QString>

namespace morvane {

inline constexpr const char* MEMORY_NORMAL = "normal";
inline constexpr const char* MEMORY_CONSTRAINED = "constrained";
inline constexpr const char* MEMORY_CRITICAL = "critical";

// Physical memory of the machine; zeros when it cannot be measured.
struct MemorySnapshot {
    std::int64_t total_bytes = 0;
    std::int64_t available_bytes = 0;

    // available / total within 0..1; 1.0 when the total is unknown.
    double available_ratio() const;

    bool operator==(const MemorySnapshot&) const = default;
};

// Where memory figures come from. The system probe reads the platform's own interface; tests
// install a fake with set_memory_probe.
class MemoryProbe {
public:
    virtual ~MemoryProbe() = default;
    virtual MemorySnapshot measure() const noexcept = 0;
};

// The probe of this platform (GlobalMemoryStatusEx, /proc/meminfo or sysconf).
const MemoryProbe& system_memory_probe();

// Makes memory_snapshot() ask `probe` (nullptr: the system probe again). Returns the probe that
// was installed before. The probe must outlive its use.
const MemoryProbe* set_memory_probe(const MemoryProbe* probe);

// The contents of /proc/meminfo as a snapshot: MemTotal, and MemAvailable or else MemFree,
// in kB. A malformed figure gives zeros. Bytes outside ASCII are skipped.
MemorySnapshot parse_meminfo(QByteArrayView text);

// Never fails: zeros when nothing can be measured.
MemorySnapshot memory_snapshot();

// "normal", "constrained" or "critical"; measures when no snapshot is given. Memory that cannot
// be measured never restricts anything.
QString memory_pressure(std::optional<MemorySnapshot> snapshot = std::nullopt);

// Milliseconds between memory checks at a pressure level (any case; null counts as "normal").
int runtime_health_interval_ms(const QString& pressure = QString());

// Workers for a parallel media job: bounded by the processors, the pressure level and a memory
// budget of three frames of `frame_bytes` per worker. At least 1.
int recommended_worker_count(std::int64_t frame_bytes = 0, std::optional<int> cpu_count = std::nullopt,
                             const QString& pressure = QString::fromLatin1(MEMORY_NORMAL), bool low_memory = false);

// Returns freed heap memory to the system after callers dropped their caches. Memory is freed
// deterministically here, so there is no collector to run: the count is 1 when the heap gave
// memory back, else 0. Never fails.
int reclaim_memory() noexcept;

} // namespace morvane
