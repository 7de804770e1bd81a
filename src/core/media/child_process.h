#pragma once

// The one way the program runs ffmpeg and ffprobe: an argument vector (never a shell), a time-out
// on every wait, output merged, captured or discarded, input written in bounded pieces, and no
// console window on Windows. A child that closes its input never kills the program: a write
// into it fails as a broken pipe.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

class QProcess;
class QTemporaryFile;

namespace morvane {

// Writes to a child's input through QProcess go in pieces of this size, each waited for, so that
// a long export never buffers more than one piece beyond what the child has taken; a streaming
// child's own pipe is asked to hold as much.
inline constexpr qint64 PIPE_CHUNK_BYTES = 1 << 20;

// Gives `process` the start options every child of the program gets: on Windows no console
// window; elsewhere none.
void apply_subprocess_options(QProcess& process);
// Waits up to 10 s for a started child; when it did not start, says why, kills what did and
// gives false.
bool wait_for_child_start(QProcess& process, QString* failure);
// The exit code of a child that ended by itself; -1 when there is none or it crashed.
int child_exit_code(const QProcess* process);

enum class ProcessOutput {
    Merged,      // standard error joins standard output
    Separate,    // both captured
    ErrorOnly,   // standard output discarded, standard error captured
    OutputOnly,  // standard output captured, standard error discarded
};

enum class ProcessFailure {
    None,
    NotStarted,  // the program could not be started
    TimedOut,    // still running at the time-out; it was killed
    Crashed,     // ended by a signal
    BrokenPipe,  // closed its input before taking all of it
    Stopped,     // the caller's keep-waiting said no; it was killed
};

struct ProcessRun {
    QString program;
    QStringList arguments;
    int timeout_ms = 10000;
    ProcessOutput output = ProcessOutput::Merged;
    // Written to the child's input, which is then closed; the input is closed at once when empty.
    QByteArray input;
};

struct ProcessResult {
    ProcessFailure failure = ProcessFailure::None;
    int exit_code = -1;
    QByteArray output;
    QByteArray error_output;
    // The system's words for a failure.
    QString failure_text;

    bool exited() const { return failure == ProcessFailure::None || failure == ProcessFailure::BrokenPipe; }
    bool succeeded() const { return failure == ProcessFailure::None && exit_code == 0; }
};

// Runs one child to its end, waiting at most `timeout_ms` in all. `keep_waiting`, when given, is
// asked about every 50 ms while the child runs; false kills it (Stopped).
ProcessResult run_process(const ProcessRun& run, const std::function<bool()>& keep_waiting = {});

// Text a child wrote, as UTF-8 with undecodable bytes dropped.
QString decode_process_text(const QByteArray& bytes);
// The last `limit` characters of a file a child wrote, decoded as above; empty when it cannot be
// read.
QString process_text_tail(const QString& path, int limit);

// A write into a streaming child: what went wrong, if anything.
struct PipeWrite {
    enum Kind {
        Written,
        Exited,      // the child had ended before it took everything
        BrokenPipe,  // the child closed its input (EPIPE)
        Stopped,     // the caller's keep-waiting said no
        Failed,      // no input pipe
    };
    Kind kind = Written;
    QString message;
    bool ok() const { return kind == Written; }
};

// A child fed through its input while the caller does other work between the writes: standard
// output discarded, standard error into a temporary file (so a chatty child never blocks on a
// full error pipe). On Unix the input is a pipe of the program's own, written by a thread of
// its own straight from the caller's buffers (on Linux the pipe takes their pages without a
// copy), so that the child's input stays fed while the caller prepares the next buffer;
// elsewhere the writes go through QProcess on the caller's thread.
class StreamingProcess {
public:
    // Asked between the short waits of a write or a wait for the end; false stops waiting.
    using KeepWaiting = std::function<bool()>;

    StreamingProcess();
    ~StreamingProcess();
    StreamingProcess(const StreamingProcess&) = delete;
    StreamingProcess& operator=(const StreamingProcess&) = delete;

    // False with the reason when the child, its input pipe or its error file cannot be set up.
    bool start(const QString& program, const QStringList& arguments, QString* failure);
    bool running() const;
    int exit_code() const;

    // Hands over `bytes` (its whole buffer, from constBits()), to be written into the child's
    // input while the caller goes on, and returns once the buffer handed over before has gone
    // in and, when this one is larger than the pipe, been read: at most one buffer is in flight
    // beside the caller's. A buffer that went in is held until the child has read it or ended,
    // and its pixels must not change meanwhile (Qt's sharing sees to that for a buffer Qt
    // allocated). Meanwhile `keep_waiting` is asked at least every `slice_ms` (Stopped when it
    // says no). A child that ended, or closed its input, before taking what was handed over is
    // reported by the next call.
    PipeWrite write_bytes(QImage bytes, const KeepWaiting& keep_waiting, int slice_ms = 20);
    // Waits like write_bytes until everything handed over has gone in, then closes the child's
    // input.
    PipeWrite finish_input(const KeepWaiting& keep_waiting, int slice_ms = 20);
    // Closes the child's input once what was handed over has gone, waiting no longer than
    // `timeout_ms` (0: at once); what has not gone by then is dropped and, like a child that
    // refused its input, is a broken pipe.
    PipeWrite close_input(int timeout_ms = 5000);

    // Waits in slices of `slice_ms` until the child ends (true) or `keep_waiting` says no (false).
    bool wait_while(const KeepWaiting& keep_waiting, int slice_ms = 20);
    // One bounded wait; true when the child has ended.
    bool wait_for_end(int timeout_ms);
    void terminate();
    void kill();

    // The last `limit` characters the child wrote to its standard error, decoded, without white
    // space at the ends; empty when nothing can be read.
    QString error_text(int limit = 12000) const;

    // For tests: with an errno value (0 turns it off), the feeders of children started from then
    // on take the kernel to refuse passing their buffers by reference with it, as a system
    // without vmsplice does. Only on Linux, the one system that passes them so.
    static void refuse_pipe_references_for_testing(int error);

private:
    class Feeder;

    // Whether the child has ended; lets go of what its input held once it has.
    bool _ended();
    PipeWrite _exited_early() const;
    PipeWrite _refused() const;
    // Waits until the feeder holds nothing; Stopped when keep_waiting says no.
    PipeWrite _wait_for_feeder(const KeepWaiting& keep_waiting, int slice_ms);
    // Writes through QProcess where the program has no pipe of its own.
    PipeWrite _write_through_process(const char* data, qint64 size, const KeepWaiting& keep_waiting, int slice_ms);

    std::unique_ptr<QProcess> _process;
    std::unique_ptr<QTemporaryFile> _errors;
    std::unique_ptr<Feeder> _feeder;
    // Buffers the child may still read after its input was closed.
    std::vector<QImage> _unread;
    bool _write_failed = false;
};

} // namespace morvane
