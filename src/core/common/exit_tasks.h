#pragma once

// Short system work that no caller waits for (the last close of a large file, which frees it)
// runs on one thread that lives as long as the process: tasks run in the order given, and those
// still queued when the process ends run before it exits, so none is lost.

#include <functional>

namespace morvane {

// Queues `task` on the process's exit-joined thread; safe from any thread. An exception that
// leaves a task is dropped there. When no thread can be had, or the process is already past the
// end of main, the task runs here before the call returns.
void run_before_exit(std::function<void()> task) noexcept;

// Blocks until every task queued so far has run.
void wait_for_exit_tasks();

} // namespace morvane
