/*
 * Tests work done off the calling thread: a parallel loop, a job service that hands results back
 * through the event loop, and tasks that must finish before the process ends. Timing is controlled
 * with promises and atomic flags, not with sleeps, so that a job is known to be waiting, running
 * or finished when a test acts on it. Results reach their receiver only while the test thread
 * processes events, so most job tests first wait for the workers and then run the loop. To show
 * that a callback does not come, several tests use a second job whose callback does.
 */
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/common/background_jobs.h"
#include "core/common/exit_tasks.h"
#include "core/common/parallel.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Runs the event loop until `done` holds or a generous bound of rounds has passed.
template <typename Done>
bool process_until(const Done& done)
{
    // Processing events returns at once when none are pending, so the yield gives the worker
    // threads a chance to run between rounds.
    for (int i = 0; i < 100000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::yieldCurrentThread();
    }
    // Asks once more, so a condition met in the last round still counts.
    return done();
}

// Blocks the one worker of `jobs` until the returned promise is set.
std::shared_ptr<std::promise<void>> block_worker(BackgroundJobs& jobs)
{
    // If a test returns early on a failed check, dropping the promise also makes the future ready,
    // so the worker is released and the service can shut down. For that the gate has to be
    // declared after the service, which makes it go first.
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future can be copied along with the job, which a plain one cannot.
    std::shared_future<void> opened = gate->get_future().share();
    // Holds up only one worker, so the tests that rely on it create the service with a single
    // thread.
    jobs.submit([opened] { opened.wait(); });
    return gate;
}

} // namespace

class BackgroundWorkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parallel_for_runs_each_index_once_data();
    void parallel_for_runs_each_index_once();
    void parallel_for_rethrows_after_every_index_ran();
    void parallel_for_from_inside_the_pool_finishes();

    void results_arrive_queued_in_order_on_the_owner_thread();
    void destroyed_receiver_is_never_called();
    void cancelled_jobs_skip_or_drop();
    void new_generation_drops_older_jobs_only();
    void failing_work_delivers_nothing_and_the_service_goes_on();
    void destruction_waits_and_delivers_nothing();
    void wait_keeps_the_worker();

    void exit_tasks_run_in_order_and_survive_failures();
    void exit_task_queued_at_the_end_of_main_completes();
};

void BackgroundWorkTest::parallel_for_runs_each_index_once_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    // With no indices the loop of checks is empty; the row only shows that the call returns.
    QTest::newRow("none") << 0 << 8;
    QTest::newRow("one") << 1 << 8;
    QTest::newRow("serial") << 37 << 1;
    QTest::newRow("fewer than threads") << 3 << 8;
    QTest::newRow("many") << 1000 << 8;
    QTest::newRow("more threads than allowed") << 100 << 64;
}

void BackgroundWorkTest::parallel_for_runs_each_index_once()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    // Atomics cannot be moved, so the vector gets its final size here. Counting per index reveals
    // both a skipped index and one that ran twice.
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    parallel_for(
        static_cast<std::size_t>(count), [&](std::size_t i) { runs[i].fetch_add(1); }, threads);
    for (int i = 0; i < count; ++i)
        QCOMPARE(runs[static_cast<std::size_t>(i)].load(), 1);
}

void BackgroundWorkTest::parallel_for_rethrows_after_every_index_ran()
{
    // Counted before the throw, so failing indices are included. Seven of the 64 throw (3, 13 and
    // so on up to 63), yet the caller gets a single exception, and only after the rest have run.
    std::atomic<int> ran{0};
    bool thrown = false;
    try {
        parallel_for(64, [&](std::size_t i) {
            ran.fetch_add(1);
            if (i % 10 == 3)
                throw std::runtime_error("band failed");
        });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(ran.load(), 64);
}

void BackgroundWorkTest::parallel_for_from_inside_the_pool_finishes()
{
    // Every pool thread runs a pass of its own: the helpers they ask for never get a thread, and
    // each pass must still end on its own thread.
    QThreadPool* pool = QThreadPool::globalInstance();
    // One pass for each thread the pool may have, so that no thread is left over as a helper. With
    // 8 threads the total must be 8 * 16 = 128.
    const int outer = pool->maxThreadCount();
    std::atomic<int> total{0};
    std::vector<std::future<void>> finished;
    for (int t = 0; t < outer; ++t) {
        // Shared ownership keeps the promise alive for the pool task after this round of the loop
        // has ended.
        auto done = std::make_shared<std::promise<void>>();
        finished.push_back(done->get_future());
        pool->start([&total, done] {
            parallel_for(16, [&total](std::size_t) { total.fetch_add(1); });
            done->set_value();
        });
    }
    // The time limit turns a deadlock into a failed check instead of a test that hangs.
    for (auto& f : finished)
        QVERIFY(f.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QCOMPARE(total.load(), outer * 16);
}

void BackgroundWorkTest::results_arrive_queued_in_order_on_the_owner_thread()
{
    // A single worker runs the jobs in the order they were submitted, which is what makes the
    // order of the results predictable.
    BackgroundJobs jobs(1);
    QObject receiver;
    std::vector<int> delivered;
    std::vector<QThread*> threads;
    for (int i = 0; i < 5; ++i)
        jobs.submit(
            &receiver, [i] { return i * i; },
            [&](int value) {
                delivered.push_back(value);
                threads.push_back(QThread::currentThread());
            });
    // Returns when the work is done, not when the results are delivered: the callbacks are still
    // queued, as the next check shows.
    jobs.wait();
    QVERIFY(delivered.empty()); // only through the event loop
    QVERIFY(process_until([&] { return delivered.size() == 5; }));
    QCOMPARE(delivered, (std::vector<int>{0, 1, 4, 9, 16}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
}

void BackgroundWorkTest::destroyed_receiver_is_never_called()
{
    BackgroundJobs jobs(2);
    bool called = false;
    int kept_calls = 0;
    QObject kept;
    {
        QObject gone;
        jobs.submit(&gone, [] { return 1; }, [&](int) { called = true; });
        // The control job: once its callback has come, the event loop has demonstrably delivered
        // results, so the silence of the other one means something.
        jobs.submit(&kept, [] {}, [&] { ++kept_calls; });
        jobs.wait(); // both results are queued while `gone` still exists
    }
    QVERIFY(process_until([&] { return kept_calls == 1; }));
    // One more round gives a late, unwanted call the chance to show up before the check.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void BackgroundWorkTest::cancelled_jobs_skip_or_drop()
{
    BackgroundJobs jobs(1);
    QObject receiver;
    // Keeps the only worker busy, so that the next job is certain to be still waiting when it is
    // cancelled.
    auto gate = block_worker(jobs);

    // Cancelled before it starts: its work never runs.
    std::atomic_bool skipped_ran{false};
    Job skipped = jobs.submit([&] { skipped_ran = true; });
    skipped.cancel();

    // Cancelled while it runs: the token tells it, and its result is dropped.
    std::promise<void> started;
    std::atomic_bool saw_cancel{false};
    bool delivered = false;
    std::atomic_bool go_on{false};
    // The job reports that it has started and then spins until `go_on`. This holds it in the
    // running state while the test cancels it.
    Job running = jobs.submit(
        &receiver,
        [&](const JobToken& token) {
            started.set_value();
            while (!go_on.load())
                QThread::yieldCurrentThread();
            saw_cancel = token.cancelled();
            return 7;
        },
        [&](int) { delivered = true; });
    bool control_delivered = false;
    // Runs after the cancelled job on the same worker, so when its result arrives, a result of the
    // earlier job would have been queued before it.
    jobs.submit(&receiver, [] { return 0; }, [&](int) { control_delivered = true; });

    // The order matters from here on: open the gate, wait until the job runs, cancel it, and only
    // then let it read its token. Setting `go_on` before cancelling could let it read the token
    // too early.
    gate->set_value();
    started.get_future().wait();
    running.cancel();
    go_on = true;
    jobs.wait();
    QVERIFY(process_until([&] { return control_delivered; }));
    QVERIFY(!skipped_ran.load());
    QVERIFY(saw_cancel.load());
    QVERIFY(!delivered);
    QVERIFY(running.cancelled());
    // A default-made handle has no job behind it and reports itself as cancelled.
    QVERIFY(Job().cancelled());
}

void BackgroundWorkTest::new_generation_drops_older_jobs_only()
{
    BackgroundJobs jobs(1);
    QObject receiver;
    std::vector<int> delivered;
    std::atomic<int> ran{0};
    const auto submit = [&](int value) {
        jobs.submit(
            &receiver,
            [&ran, value] {
                ran.fetch_add(1);
                return value;
            },
            [&](int v) { delivered.push_back(v); });
    };
    // One finished before the new generation (its delivery still queued), one waiting to start.
    submit(1);
    // Job 1 has run by now, but its result is not delivered, because no events have been processed
    // yet.
    jobs.wait();
    auto gate = block_worker(jobs);
    submit(2);
    const std::uint64_t before = jobs.generation();
    // Affects both older jobs: the queued result of job 1 is dropped and job 2 does not start. Job
    // 3, submitted afterwards, belongs to the new generation, so `ran` ends at 2 (jobs 1 and 3)
    // and only 3 is delivered.
    jobs.next_generation();
    QVERIFY(jobs.generation() != before);
    submit(3);
    gate->set_value();
    jobs.wait();
    QVERIFY(process_until([&] { return !delivered.empty(); }));
    QCoreApplication::processEvents();
    QCOMPARE(delivered, std::vector<int>{3});
    QCOMPARE(ran.load(), 2); // the job of the old generation that had not started never ran
}

void BackgroundWorkTest::failing_work_delivers_nothing_and_the_service_goes_on()
{
    BackgroundJobs jobs(1);
    QObject receiver;
    bool failed_delivered = false;
    int after = 0;
    // The return type is spelled out because a lambda that only throws would be taken as returning
    // nothing, which would not fit a callback expecting an int.
    jobs.submit(
        &receiver, []() -> int { throw std::runtime_error("no"); }, [&](int) { failed_delivered = true; });
    jobs.submit([] { throw std::bad_alloc(); });
    // Shares the one worker with the two failing jobs, so it can only succeed if that worker
    // outlived both exceptions.
    jobs.submit(&receiver, [] { return 5; }, [&](int v) { after = v; });
    jobs.wait();
    QVERIFY(process_until([&] { return after == 5; }));
    QVERIFY(!failed_delivered);
}

void BackgroundWorkTest::destruction_waits_and_delivers_nothing()
{
    QObject receiver;
    std::atomic_bool running_finished{false};
    std::atomic_bool queued_ran{false};
    bool delivered = false;
    {
        BackgroundJobs jobs(1);
        std::promise<void> started;
        jobs.submit(&receiver,
                    [&](const JobToken& token) {
                        // Signals that the job is running, so the service is not destroyed before
                        // it has started; a job still waiting would simply be dropped.
                        started.set_value();
                        // Still running when the service starts to go, which tells it.
                        while (!token.cancelled())
                            QThread::yieldCurrentThread();
                        running_finished = true;
                        return 1;
                    },
                    [&](int) { delivered = true; });
        // Stuck behind the running job on the single worker, so it is still waiting when the
        // service goes.
        jobs.submit([&] { queued_ran = true; });
        // The scope ends right after this. The job leaves its loop only once its token is
        // cancelled, so the destructor has to cancel first and wait second; the other way round it
        // would not return.
        started.get_future().wait();
    }
    QVERIFY(running_finished.load());
    QVERIFY(!queued_ran.load());
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void BackgroundWorkTest::wait_keeps_the_worker()
{
    BackgroundJobs jobs(1);
    QCOMPARE(jobs.max_threads(), 1);
    std::vector<QThread*> seen(2, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Waiting after each job makes the write to `seen` complete before it is read. The same
        // thread pointer twice shows that wait() did not end the worker and start another.
        jobs.submit([&seen, i] { seen[i] = QThread::currentThread(); });
        jobs.wait();
    }
    QVERIFY(seen[0] != nullptr);
    QCOMPARE(seen[1], seen[0]);
    QVERIFY(seen[0] != QThread::currentThread());
}

// Tasks from several threads all run, each thread's in its order, off the callers' threads; one
// that throws does not stop the rest.
void BackgroundWorkTest::exit_tasks_run_in_order_and_survive_failures()
{
    constexpr int threads = 4;
    constexpr int per_thread = 200;
    // Each caller has its own list, sized before the threads start. The tasks append without a
    // lock, which relies on the tasks of one caller running one after another.
    std::vector<std::vector<int>> seen(threads);
    std::atomic_int off_caller{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] {
            const std::thread::id caller = std::this_thread::get_id();
            for (int i = 0; i < per_thread; ++i) {
                // The failing task sits between numbers 99 and 100 of each caller, so the second
                // hundred shows that the queue goes on. It records nothing, so the expected total
                // stays at 4 * 200 = 800.
                if (i == per_thread / 2)
                    run_before_exit([] { throw std::runtime_error("failing task"); });
                run_before_exit([&seen, &off_caller, caller, t, i] {
                    seen[std::size_t(t)].push_back(i);
                    if (std::this_thread::get_id() != caller)
                        off_caller.fetch_add(1);
                });
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    // Called after the joins, when no further task can be queued by these threads.
    wait_for_exit_tasks();
    for (const std::vector<int>& order : seen) {
        QCOMPARE(int(order.size()), per_thread);
        QVERIFY(std::is_sorted(order.begin(), order.end()));
    }
    QCOMPARE(off_caller.load(), threads * per_thread);
}

void BackgroundWorkTest::exit_task_queued_at_the_end_of_main_completes()
{
    // Declared first, so the folder is removed last, after the file in it has been closed.
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("done"));
    QProcess worker;
    // A separate process is needed, since the point is what happens after main returns. Its task
    // takes about 300 ms, far less than the 10 seconds allowed.
    worker.start(QStringLiteral(EXIT_TASK_WORKER), {marker});
    QVERIFY(worker.waitForFinished(10000));
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
    QFile written(marker);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The full text shows that the task ran to its end and was not cut off after creating the
    // file.
    QCOMPARE(written.readAll(), QByteArray("done"));
}

// An application object without a user interface is enough here; the event loop behind the queued
// results needs one.
MORVANE_TEST_MAIN_WITH(QCoreApplication, BackgroundWorkTest)
#include "test_background_work.moc"
