#pragma once

// ffmpeg's output read as it comes: whole pieces of a given size, whole PNG files one after
// another, and the child that writes them, with every wait short so that the caller keeps its
// event passes and its Cancel.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;
class QProcess;
class QTemporaryFile;

namespace morvane {

inline constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
// A chunk declaring more than this ends the stream.
inline constexpr quint32 MAX_PNG_CHUNK_BYTES = 512u * 1024 * 1024;

// A stream being read: the device, whether its writer may still add to it, and what the reader
// asks between its short waits (false stops the read, as if the stream had ended).
struct PipeSource {
    QIODevice& device;
    std::function<bool()> writer_running;
    std::function<bool()> keep_waiting;
    int slice_ms = 20;
};

// Exactly n bytes, or empty when the stream ends or the wait is stopped first (partial bytes are
// dropped); n of 0 gives empty bytes at once.
QByteArray read_exact(PipeSource& source, qint64 n);
// One whole PNG file, signature to IEND, CRCs unread; empty for anything else, a chunk above
// MAX_PNG_CHUNK_BYTES or a short read.
QByteArray read_png_packet(PipeSource& source);

// ffmpeg writing to a pipe read by the caller, its error output into an anonymous temporary file.
class PipedChild {
public:
    PipedChild();
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // False with the reason when the child or its error file cannot be set up.
    bool start(const QStringList& command, QString* failure);
    bool running() const;
    int exit_code() const;
    QIODevice& output();
    // The source to read with read_exact and read_png_packet.
    PipeSource source(std::function<bool()> keep_waiting, int slice_ms = 20);

    // The kill ladder: terminate and wait `terminate_ms`, then kill and wait `kill_ms`; true when
    // the child has ended.
    bool stop(int terminate_ms, int kill_ms);
    // Waits in slices until the child ends (true) or keep_waiting says no or `timeout_ms` passes
    // (false); a negative time-out waits as long as keep_waiting allows.
    bool wait(const std::function<bool()>& keep_waiting, int timeout_ms, int slice_ms = 20);
    // The last `limit` characters of the error output, UTF-8 with undecodable bytes dropped.
    QString error_text(int limit = 5000) const;

private:
    std::unique_ptr<QProcess> _process;
    std::unique_ptr<QTemporaryFile> _errors;
};

} // namespace morvane
