#include "core/media/child_process.h"

#include <algorithm>
#include <mutex>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace morvane {

namespace {

// A child that closes its input would otherwise end the program with SIGPIPE on the next write;
// ignored, the write fails with EPIPE and is reported as a broken pipe. A handler someone else
// installed is left alone.
void ignore_broken_pipe_signal()
{
#ifdef Q_OS_UNIX
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
#endif
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one.
int utf8_sequence_length(const unsigned char* p, qsizetype left)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned min_second = 0x80, max_second = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            min_second = 0xA0; // overlong
        else if (lead == 0xED)
            max_second = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            min_second = 0x90;
        else if (lead == 0xF4)
            max_second = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < min_second || p[1] > max_second)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

void apply_subprocess_options(QProcess& process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NO_WINDOW;
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = 0;
    });
#else
    (void)process;
#endif
}

bool wait_for_child_start(QProcess& process, QString* failure)
{
    if (process.waitForStarted(10000))
        return true;
    if (failure)
        *failure = process.errorString();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    return false;
}

int child_exit_code(const QProcess* process)
{
    if (!process || process->exitStatus() == QProcess::CrashExit)
        return -1;
    return process->exitCode();
}

QString decode_process_text(const QByteArray& bytes)
{
    QByteArray valid;
    valid.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8_sequence_length(data + i, bytes.size() - i);
        if (length == 0) {
            ++i;
            continue;
        }
        valid.append(bytes.constData() + i, length);
        i += length;
    }
    return QString::fromUtf8(valid);
}

ProcessResult run_process(const ProcessRun& run, const std::function<bool()>& keep_waiting)
{
    ignore_broken_pipe_signal();
    ProcessResult result;
    // Declared before the process, whose signals may reach it until the process goes.
    bool write_failed = false;
    QProcess process;
    apply_subprocess_options(process);
    switch (run.output) {
    case ProcessOutput::Merged:
        process.setProcessChannelMode(QProcess::MergedChannels);
        break;
    case ProcessOutput::Separate:
        process.setProcessChannelMode(QProcess::SeparateChannels);
        break;
    case ProcessOutput::ErrorOnly:
        process.setStandardOutputFile(QProcess::nullDevice());
        break;
    case ProcessOutput::OutputOnly:
        process.setStandardErrorFile(QProcess::nullDevice());
        break;
    }
    const QDeadlineTimer deadline(std::max(0, run.timeout_ms));
    process.start(run.program, run.arguments);
    if (!process.waitForStarted(std::max(1, int(deadline.remainingTime())))) {
        result.failure = ProcessFailure::NotStarted;
        result.failure_text = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        return result;
    }

    QObject::connect(&process, &QProcess::errorOccurred, &process, [&write_failed](QProcess::ProcessError error) {
        if (error == QProcess::WriteError)
            write_failed = true;
    });
    for (qsizetype offset = 0; offset < run.input.size() && !write_failed && !deadline.hasExpired();) {
        if (process.state() == QProcess::NotRunning) {
            write_failed = true;
            break;
        }
        const qsizetype piece = std::min<qsizetype>(PIPE_CHUNK_BYTES, run.input.size() - offset);
        if (process.write(run.input.constData() + offset, piece) <= 0) {
            write_failed = true;
            break;
        }
        offset += piece;
        while (process.bytesToWrite() > 0 && !write_failed && !deadline.hasExpired()
               && process.state() != QProcess::NotRunning)
            process.waitForBytesWritten(std::max(1, int(std::min<qint64>(deadline.remainingTime(), 50))));
    }
    process.closeWriteChannel();

    bool stopped = false;
    const auto finished_in_time = [&] {
        if (process.state() == QProcess::NotRunning)
            return true;
        if (!keep_waiting)
            return process.waitForFinished(std::max(1, int(deadline.remainingTime())));
        while (!deadline.hasExpired()) {
            if (!keep_waiting()) {
                stopped = true;
                return false;
            }
            if (process.waitForFinished(std::max(1, int(std::min<qint64>(deadline.remainingTime(), 50)))))
                return true;
            if (process.state() == QProcess::NotRunning)
                return true;
        }
        return false;
    };
    const bool finished = finished_in_time();
    if (stopped) {
        process.kill();
        process.waitForFinished(2000);
        result.failure = ProcessFailure::Stopped;
        result.failure_text = QStringLiteral("%1 was stopped").arg(run.program);
        return result;
    }
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        result.failure = ProcessFailure::TimedOut;
        result.failure_text = QStringLiteral("%1 did not finish within %2 ms").arg(run.program).arg(run.timeout_ms);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.failure = ProcessFailure::Crashed;
        result.failure_text = process.errorString();
    } else {
        result.exit_code = process.exitCode();
        if (write_failed || process.bytesToWrite() > 0) {
            result.failure = ProcessFailure::BrokenPipe;
            result.failure_text = QStringLiteral("%1 closed its input before reading all of it").arg(run.program);
        }
    }
    if (run.output != ProcessOutput::ErrorOnly)
        result.output = process.readAllStandardOutput();
    if (run.output == ProcessOutput::Separate || run.output == ProcessOutput::ErrorOnly)
        result.error_output = process.readAllStandardError();
    return result;
}

#ifdef Q_OS_UNIX

// The writer of a streaming child's input: one buffer at a time, written by a thread of its own
// into the non-blocking write end of the pipe, in waits of at most 20 ms so that it can be told
// to stop while the child does not read. The thread exists for the speed of an export: fed from
// the caller's thread through QProcess, between renders and event passes, the child waited for
// its input (BM_Mp4Export's write-wait).
//
// On Linux the buffers go in by vmsplice: the pipe takes references to their pages instead of a
// copy, which halves the memory traffic of a 1080p export (BM_FrameStreamFeed). The pipe then
// reads the buffer itself, so every buffer is held until the child has read past its last byte
// (bytes put in minus the pipe's unread bytes), and whatever may still be unread when the feeding
// ends is given back to the owner, to be held until the child has gone.
namespace {

std::atomic_int refused_pipe_references{0};

} // namespace

class StreamingProcess::Feeder {
public:
    // Takes the write end of the pipe, which holds `capacity` bytes (0: not known).
    Feeder(int fd, qint64 capacity)
        : _fd(fd), _refuse_references(refused_pipe_references.load()), _capacity(capacity), _thread([this] { run(); })
    {
    }

    ~Feeder()
    {
        stop();
        if (_fd >= 0)
            ::close(_fd);
    }

    // False when the feeder still holds a buffer.
    bool hand_over(QImage bytes)
    {
        const std::lock_guard lock(_mutex);
        if (_holding || _error != 0)
            return false;
        // Held from its first byte in the pipe, whatever happens to the writing.
        _in_pipe.push_back(bytes);
        _buffer = std::move(bytes);
        _holding = true;
        _changed.notify_all();
        return true;
    }

    // Waits up to `timeout_ms` for the feeder to hold nothing; true when it holds nothing.
    bool wait_idle(int timeout_ms)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeout_ms)),
                                 [this] { return !_holding || _error != 0; })
            && !_holding;
    }

    // Waits up to `timeout_ms` until the last buffer handed over is the only one held; true
    // when it is, when a write failed, or when that buffer is smaller than the pipe. Only a
    // buffer at least as large as the pipe is sure to let go of the ones before it: its last
    // bytes go in once they have been read.
    bool wait_read(int timeout_ms)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeout_ms)), [&] {
            // Buffers leave in the order they came, so the newest is the last one held.
            return _error != 0 || _in_pipe.size() <= 1 || _capacity <= 0
                || _in_pipe.back().sizeInBytes() < _capacity;
        });
    }

    // The errno of a write that failed, or 0.
    int error()
    {
        const std::lock_guard lock(_mutex);
        return _error;
    }

    // Ends the thread (dropping a buffer it holds) and closes the pipe; true when nothing was
    // dropped and no write failed. The buffers the pipe may still read from are moved to
    // `in_pipe`.
    bool close(std::vector<QImage>& in_pipe)
    {
        stop();
        const bool whole = !_holding && _error == 0;
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
        in_pipe.insert(in_pipe.end(), std::make_move_iterator(_in_pipe.begin()),
                       std::make_move_iterator(_in_pipe.end()));
        _in_pipe.clear();
        return whole;
    }

private:
    void stop()
    {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _stop.store(true, std::memory_order_relaxed);
        _changed.notify_all();
        if (_thread.joinable())
            _thread.join();
    }

    void run() noexcept
    {
        // A write into a pipe nobody reads fails with EPIPE; its signal stays pending here.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [this] { return _holding || _stopping; });
            if (_stopping)
                return;
            const QImage buffer = _buffer;
            lock.unlock();
            const int failure = write_whole(reinterpret_cast<const char*>(buffer.constBits()), buffer.sizeInBytes());
            lock.lock();
            if (failure == CUT_SHORT)
                return; // the buffer stays counted as held
            _buffer = QImage();
            _holding = false;
            _error = failure;
            _changed.notify_all();
            if (failure != 0)
                return;
        }
    }

    static constexpr int CUT_SHORT = -1;

    // One write of up to `size` bytes: the byte count, or -1 with errno.
    ssize_t put(const char* data, qint64 size)
    {
#ifdef Q_OS_LINUX
        if (_by_reference) {
            iovec piece{const_cast<char*>(data), std::size_t(size)};
            ssize_t moved = -1;
            if (_refuse_references != 0)
                errno = _refuse_references;
            else
                moved = ::vmsplice(_fd, &piece, 1, SPLICE_F_NONBLOCK);
            // A system without it (or refusing it here) gets the bytes copied.
            if (moved >= 0 || (errno != ENOSYS && errno != EINVAL && errno != EPERM))
                return moved;
            _by_reference = false;
        }
#endif
        return ::write(_fd, data, std::size_t(size));
    }

    // Lets go of the buffers the child has read to their ends: 0, or the errno of a pipe that
    // cannot tell what it still holds (which would hold every buffer to the end).
    int release_read()
    {
        int unread = 0;
        if (::ioctl(_fd, FIONREAD, &unread) != 0)
            return errno;
        const qint64 read = _put_in - unread;
        const std::lock_guard lock(_mutex);
        bool released = false;
        while (!_in_pipe.empty() && _read_start + _in_pipe.front().sizeInBytes() <= read) {
            _read_start += _in_pipe.front().sizeInBytes();
            _in_pipe.pop_front();
            released = true;
        }
        if (released)
            _changed.notify_all();
        return 0;
    }

    // 0 when every byte went in, CUT_SHORT when told to stop first, or the errno of the failure.
    int write_whole(const char* data, qint64 size)
    {
        qint64 offset = 0;
        while (offset < size) {
            if (_stop.load(std::memory_order_relaxed))
                return CUT_SHORT;
            const ssize_t written = put(data + offset, size - offset);
            if (written > 0) {
                offset += written;
                _put_in += written;
                if (const int failure = release_read())
                    return failure;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return errno;
            pollfd ready{_fd, POLLOUT, 0};
            (void)::poll(&ready, 1, 20);
        }
        return 0;
    }

    int _fd;
    [[maybe_unused]] const int _refuse_references; // an errno the kernel is taken to refuse references with
    std::mutex _mutex;
    std::condition_variable _changed;
    QImage _buffer;
    bool _holding = false;
    bool _stopping = false;
    int _error = 0;
    std::atomic_bool _stop{false};
    // Written by the thread only: the bytes put into the pipe, whether it copies them.
    qint64 _put_in = 0;
    bool _by_reference = true;
    // Under the lock: the buffers handed over whose bytes the pipe may still hold, oldest
    // first, and where in the stream the first one begins.
    std::deque<QImage> _in_pipe;
    qint64 _read_start = 0;
    const qint64 _capacity;
    std::thread _thread;
};

#else

// No pipe of the program's own: the writes go through QProcess.
class StreamingProcess::Feeder { };

#endif

StreamingProcess::StreamingProcess() = default;

void StreamingProcess::refuse_pipe_references_for_testing(int error)
{
#ifdef Q_OS_UNIX
    refused_pipe_references.store(error);
#else
    (void)error;
#endif
}

StreamingProcess::~StreamingProcess()
{
    close_input(0);
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(5000);
    }
}

bool StreamingProcess::start(const QString& program, const QStringList& arguments, QString* failure)
{
    ignore_broken_pipe_signal();
    _errors = std::make_unique<QTemporaryFile>();
    if (!_errors->open()) {
        if (failure)
            *failure = _errors->errorString();
        return false;
    }
    _process = std::make_unique<QProcess>();
    apply_subprocess_options(*_process);
    _process->setStandardOutputFile(QProcess::nullDevice());
    _process->setStandardErrorFile(_errors->fileName());
#ifdef Q_OS_UNIX
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        if (failure)
            *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#ifdef F_SETPIPE_SZ
    // A larger pipe lets the child read ahead while the next buffer is handed over; a refusal
    // (the user's pipe allowance spent) leaves the default size.
    (void)::fcntl(ends[1], F_SETPIPE_SZ, int(PIPE_CHUNK_BYTES));
#endif
    qint64 capacity = 0;
#ifdef F_GETPIPE_SZ
    capacity = std::max(0, ::fcntl(ends[1], F_GETPIPE_SZ));
#endif
    (void)::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const int read_end = ends[0];
    // QProcess has made the child's input /dev/null by then; the read end replaces it.
    _process->setStandardInputFile(QProcess::nullDevice());
    _process->setChildProcessModifier([read_end] {
        if (::dup2(read_end, STDIN_FILENO) < 0)
            ::_exit(127);
    });
    _process->start(program, arguments, QIODevice::ReadOnly);
    const bool started = wait_for_child_start(*_process, failure);
    ::close(read_end);
    if (!started) {
        ::close(ends[1]);
        return false;
    }
    try {
        _feeder = std::make_unique<Feeder>(ends[1], capacity);
    } catch (const std::system_error& error) {
        ::close(ends[1]);
        if (failure)
            *failure = QString::fromLocal8Bit(error.what());
        kill();
        wait_for_end(2000);
        return false;
    }
    return true;
#else
    QObject::connect(_process.get(), &QProcess::errorOccurred, _process.get(), [this](QProcess::ProcessError error) {
        if (error == QProcess::WriteError)
            _write_failed = true;
    });
    _process->start(program, arguments, QIODevice::WriteOnly);
    return wait_for_child_start(*_process, failure);
#endif
}

bool StreamingProcess::running() const { return _process && _process->state() != QProcess::NotRunning; }

int StreamingProcess::exit_code() const { return child_exit_code(_process.get()); }

PipeWrite StreamingProcess::_exited_early() const
{
    return {PipeWrite::Exited,
            QStringLiteral("FFmpeg exited with code %1 before receiving all frames").arg(exit_code())};
}

PipeWrite StreamingProcess::_refused() const
{
    if (!running())
        return _exited_early();
    return {PipeWrite::BrokenPipe, QStringLiteral("FFmpeg stopped accepting frame data")};
}

PipeWrite StreamingProcess::_wait_for_feeder(const KeepWaiting& keep_waiting, int slice_ms)
{
#ifdef Q_OS_UNIX
    while (!_feeder->wait_idle(slice_ms)) {
        if (_feeder->error() != 0)
            return _refused();
        if (keep_waiting && !keep_waiting())
            return {PipeWrite::Stopped, QString()};
    }
    if (_feeder->error() != 0)
        return _refused();
#else
    (void)keep_waiting;
    (void)slice_ms;
#endif
    return {};
}

PipeWrite StreamingProcess::write_bytes(QImage bytes, const KeepWaiting& keep_waiting, int slice_ms)
{
    if (!_process)
        return {PipeWrite::Failed, QStringLiteral("FFmpeg input pipe is not available")};
    if (!_feeder)
        return _write_through_process(reinterpret_cast<const char*>(bytes.constBits()), bytes.sizeInBytes(),
                                      keep_waiting, slice_ms);
#ifdef Q_OS_UNIX
    if (_process->state() == QProcess::NotRunning)
        return _exited_early();
    const PipeWrite previous = _wait_for_feeder(keep_waiting, slice_ms);
    if (!previous.ok())
        return previous;
    if (!_feeder->hand_over(std::move(bytes)))
        return _refused();
    // The buffer before is let go of once the child has read it, so that the caller's next
    // buffer is made beside this one alone.
    while (!_feeder->wait_read(slice_ms)) {
        if (keep_waiting && !keep_waiting())
            return {PipeWrite::Stopped, QString()};
    }
#endif
    return {};
}

PipeWrite StreamingProcess::finish_input(const KeepWaiting& keep_waiting, int slice_ms)
{
    if (_feeder) {
        const PipeWrite rest = _wait_for_feeder(keep_waiting, slice_ms);
        if (!rest.ok())
            return rest;
    }
    return close_input(0);
}

PipeWrite StreamingProcess::_write_through_process(const char* data, qint64 size, const KeepWaiting& keep_waiting,
                                                   int slice_ms)
{
    if (!_process->isWritable())
        return {PipeWrite::Failed, QStringLiteral("FFmpeg input pipe is not available")};
    const PipeWrite refused{PipeWrite::BrokenPipe, QStringLiteral("FFmpeg stopped accepting frame data")};
    QElapsedTimer since_turn;
    since_turn.start();
    for (qint64 offset = 0; offset < size;) {
        if (_process->state() == QProcess::NotRunning)
            return _exited_early();
        if (_write_failed)
            return refused;
        const qint64 piece = std::min<qint64>(PIPE_CHUNK_BYTES, size - offset);
        const qint64 written = _process->write(data + offset, piece);
        if (written <= 0)
            return refused;
        offset += written;
        while (_process->bytesToWrite() > 0) {
            // A child that takes the piece in small bites still leaves the caller its turn
            // every slice.
            const bool progressed = _process->waitForBytesWritten(slice_ms);
            if (!progressed && _write_failed)
                return refused;
            if (!progressed && _process->state() == QProcess::NotRunning)
                return _exited_early();
            if ((!progressed || since_turn.elapsed() >= slice_ms) && keep_waiting) {
                since_turn.restart();
                if (!keep_waiting())
                    return {PipeWrite::Stopped, QString()};
            }
        }
    }
    return {};
}

PipeWrite StreamingProcess::close_input(int timeout_ms)
{
    if (!_process)
        return {};
    const PipeWrite broken{PipeWrite::BrokenPipe, QStringLiteral("Broken pipe: FFmpeg did not take all frame data")};
#ifdef Q_OS_UNIX
    if (!_feeder)
        return {};
    if (timeout_ms > 0)
        _feeder->wait_idle(timeout_ms);
    const bool whole = _feeder->close(_unread);
    _feeder.reset();
    return whole ? PipeWrite{} : broken;
#else
    const QDeadlineTimer deadline(timeout_ms);
    _process->closeWriteChannel();
    while (_process->bytesToWrite() > 0 && !_write_failed && _process->state() != QProcess::NotRunning
           && !deadline.hasExpired())
        _process->waitForBytesWritten(std::max(1, int(std::min<qint64>(deadline.remainingTime(), 50))));
    if (_write_failed || _process->bytesToWrite() > 0)
        return broken;
    return {};
#endif
}

bool StreamingProcess::wait_while(const KeepWaiting& keep_waiting, int slice_ms)
{
    while (running()) {
        if (_process->waitForFinished(slice_ms))
            break;
        if (keep_waiting && !keep_waiting())
            return _ended();
    }
    return _ended();
}

bool StreamingProcess::wait_for_end(int timeout_ms)
{
    if (running())
        _process->waitForFinished(timeout_ms);
    return _ended();
}

bool StreamingProcess::_ended()
{
    if (running())
        return false;
    // Nobody reads the pipe any more.
    if (!_feeder)
        _unread.clear();
    return true;
}

void StreamingProcess::terminate()
{
    if (running())
        _process->terminate();
}

void StreamingProcess::kill()
{
    if (running())
        _process->kill();
}

QString process_text_tail(const QString& path, int limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A character takes at most four bytes.
    const qint64 tail = qint64(limit) * 4;
    if (file.size() > tail)
        file.seek(file.size() - tail);
    QString text = decode_process_text(file.readAll());
    if (text.size() > limit)
        text = text.right(limit);
    return text;
}

QString StreamingProcess::error_text(int limit) const
{
    return _errors ? process_text_tail(_errors->fileName(), limit).trimmed() : QString();
}

} // namespace morvane
