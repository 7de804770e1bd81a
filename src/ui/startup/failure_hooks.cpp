#include "ui/startup/failure_hooks.h"

#include <cstdio>
#include <typeinfo>

#include "core/health/crash_log.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace morvane {

namespace {

FailureHook& gui_hook()
{
    static FailureHook hook;
    return hook;
}

} // namespace

void print_failure(std::exception_ptr failure) noexcept
{
    try {
        std::string type = "unknown failure";
        std::string value;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                type = demangled_name(typeid(error).name());
                value = error.what();
            } catch (...) {
#if defined(__GNUC__)
                if (const std::type_info* info = abi::__cxa_current_exception_type())
                    type = demangled_name(info->name());
#endif
            }
        }
        std::fprintf(stderr, "Unhandled failure: %s: %s\n", type.c_str(), value.c_str());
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
