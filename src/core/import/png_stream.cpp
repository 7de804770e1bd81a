/*
 * Runs a child process and cuts its standard output into whole PNG files. PipedChild starts the
 * process and source() wraps its pipe; read_png_packet then walks one file chunk by chunk through
 * read_exact, where the waiting for data happens. A source is made only after start() has created
 * the process, and it must not outlive its PipedChild, to which it refers.
 */
#include "core/import/png_stream.h"

#include <algorithm>
#include <cstring>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryFile>

#include "core/media/child_process.h"

namespace morvane {

namespace {

quint32 big_endian(const char* bytes)
{
    // Unsigned, because a byte above 0x7F in a signed char would be extended with ones and spoil
    // the sum.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace

QByteArray read_exact(PipeSource& source, qint64 n)
{
    if (n <= 0)
        return {};
    QByteArray bytes(n, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < n) {
        const qint64 got = source.device.read(bytes.data() + filled, n - filled);
        if (got < 0)
            return {};
        if (got > 0) {
            filled += got;
            continue;
        }
        // Whatever the writer wrote before it ended is readable: only then does nothing more come.
        const bool running = source.writer_running && source.writer_running();
        // The writer's state was taken before this wait, so a writer that ends during it gets one
        // more round, in which its last bytes are found.
        if (!source.device.waitForReadyRead(source.slice_ms)) {
            if (source.device.bytesAvailable() > 0)
                continue;
            if (!running)
                return {};
            // Asked only after a slice that brought no data; a steady stream is read on without
            // asking.
            if (source.keep_waiting && !source.keep_waiting())
                return {};
        }
    }
    return bytes;
}

QByteArray read_png_packet(PipeSource& source)
{
    QByteArray packet = read_exact(source, 8);
    if (packet.size() != 8 || std::memcmp(packet.constData(), PNG_SIGNATURE, 8) != 0)
        return {};
    for (;;) {
        const QByteArray header = read_exact(source, 8);
        if (header.size() != 8)
            return {};
        // Checked before the body is read, since read_exact allocates the full size at once.
        const quint32 length = big_endian(header.constData());
        if (length > MAX_PNG_CHUNK_BYTES)
            return {};
        // The 4 extra bytes are the chunk's CRC. They also make the body of an empty chunk such as
        // IEND non-empty, so an empty result can only mean a short read.
        const QByteArray body = read_exact(source, qint64(length) + 4);
        if (body.isEmpty())
            return {};
        packet += header;
        packet += body;
        if (std::memcmp(header.constData() + 4, "IEND", 4) == 0)
            return packet;
    }
}

PipedChild::PipedChild() = default;

PipedChild::~PipedChild()
{
    // The child has to end before the members go, because its error file is removed with them.
    if (running()) {
        _process->kill();
        _process->waitForFinished(10000);
    }
}

bool PipedChild::start(const QStringList& command, QString* failure)
{
    if (command.isEmpty()) {
        if (failure)
            *failure = QStringLiteral("No program to run");
        return false;
    }
    _errors = std::make_unique<QTemporaryFile>();
    if (!_errors->open()) {
        if (failure)
            *failure = _errors->errorString();
        return false;
    }
    _process = std::make_unique<QProcess>();
    apply_subprocess_options(*_process);
    // A file cannot fill up like a pipe, so the child does not block on its messages while the
    // caller reads only the pictures.
    _process->setStandardErrorFile(_errors->fileName());
    _process->setStandardInputFile(QProcess::nullDevice());
    _process->start(command.front(), command.mid(1), QIODevice::ReadOnly);
    return wait_for_child_start(*_process, failure);
}

bool PipedChild::running() const { return _process && _process->state() != QProcess::NotRunning; }

int PipedChild::exit_code() const { return child_exit_code(_process.get()); }

QIODevice& PipedChild::output() { return *_process; }

PipeSource PipedChild::source(std::function<bool()> keep_waiting, int slice_ms)
{
    return PipeSource{*_process, [this] { return running(); }, std::move(keep_waiting), slice_ms};
}

bool PipedChild::stop(int terminate_ms, int kill_ms)
{
    if (!running())
        return true;
    _process->terminate();
    // waitForFinished also returns false for a child that has ended already, hence the second
    // test.
    if (_process->waitForFinished(terminate_ms) || !running())
        return true;
    _process->kill();
    return _process->waitForFinished(kill_ms) || !running();
}

bool PipedChild::wait(const std::function<bool()>& keep_waiting, int timeout_ms, int slice_ms)
{
    const QDeadlineTimer deadline = timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout_ms);
    while (running()) {
        // Output nobody reads any more would fill the pipe and keep the child from ending.
        _process->readAll();
        // A slice is cut to the time left but is at least 1 ms: with 5 ms to go, a slice of 20
        // waits 5.
        if (_process->waitForFinished(int(std::min<qint64>(slice_ms, std::max<qint64>(1, deadline.remainingTime())))))
            break;
        // The child may have ended since the slice, and that still counts as success.
        if (deadline.hasExpired() || (keep_waiting && !keep_waiting()))
            return !running();
    }
    return true;
}

QString PipedChild::error_text(int limit) const
{
    return _errors ? process_text_tail(_errors->fileName(), limit) : QString();
}

} // namespace morvane
