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
#include <csignal>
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

StreamingProcess::StreamingProcess() = default;

StreamingProcess::~StreamingProcess()
{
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
    QObject::connect(_process.get(), &QProcess::errorOccurred, _process.get(), [this](QProcess::ProcessError error) {
        if (error == QProcess::WriteError)
            _write_failed = true;
    });
    _process->start(program, arguments, QIODevice::WriteOnly);
    return wait_for_child_start(*_process, failure);
}

bool StreamingProcess::running() const { return _process && _process->state() != QProcess::NotRunning; }

int StreamingProcess::exit_code() const { return child_exit_code(_process.get()); }

PipeWrite StreamingProcess::_exited_early() const
{
    return {PipeWrite::Exited,
            QStringLiteral("FFmpeg exited with code %1 before receiving all frames").arg(exit_code())};
}

PipeWrite StreamingProcess::write_all(const char* data, qint64 size, const KeepWaiting& keep_waiting, int slice_ms)
{
    if (!_process || !_process->isWritable())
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
    const QDeadlineTimer deadline(timeout_ms);
    _process->closeWriteChannel();
    while (_process->bytesToWrite() > 0 && !_write_failed && _process->state() != QProcess::NotRunning
           && !deadline.hasExpired())
        _process->waitForBytesWritten(std::max(1, int(std::min<qint64>(deadline.remainingTime(), 50))));
    if (_write_failed || _process->bytesToWrite() > 0)
        return {PipeWrite::BrokenPipe, QStringLiteral("Broken pipe: FFmpeg did not take all frame data")};
    return {};
}

bool StreamingProcess::wait_while(const KeepWaiting& keep_waiting, int slice_ms)
{
    while (running()) {
        if (_process->waitForFinished(slice_ms))
            return true;
        if (keep_waiting && !keep_waiting())
            return !running();
    }
    return true;
}

bool StreamingProcess::wait_for_end(int timeout_ms)
{
    if (!running())
        return true;
    return _process->waitForFinished(timeout_ms) || !running();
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
