/*
 * Keeps one process-wide hook for failures caught on the GUI thread, and falls back to a line on
 * stderr when the hook is empty or itself throws; worker failures bypass it.
 */
#include "ui/startup/failure_hooks.h"

#include <cstdio>

#include "core/health/crash_log.h"

namespace morvane {

namespace {

// Not locked, so setting and reporting belong on one thread. Being a function-local static, it is
// built on first use.
FailureHook& gui_hook()
{
    static FailureHook hook;
    return hook;
}

} // namespace

void print_failure(std::exception_ptr failure) noexcept
{
    try {
        const FailureDescription failed = describe_failure(failure);
        std::fprintf(stderr, "Unhandled failure: %s: %s\n", failed.type.c_str(), failed.message.c_str());
        std::fflush(stderr);
    } catch (...) {
    }
}

FailureHook set_gui_failure_hook(FailureHook hook)
{
    FailureHook previous = std::move(gui_hook());
    gui_hook() = std::move(hook);
    return previous;
}

void report_gui_failure(std::exception_ptr failure) noexcept
{
    try {
        if (const FailureHook& hook = gui_hook())
            hook(failure);
        else
            print_failure(failure);
    } catch (...) {
        print_failure(failure);
    }
}

void report_worker_failure(std::exception_ptr failure) noexcept
{
    append_crash_record(failure);
    print_failure(failure);
}

} // namespace morvane
