#pragma once

// The crash hooks of the workspace. An exception must never leave a Qt slot, event handler or
// timer callback, so every connection, timer, action and shortcut the shell makes runs its
// handler through run_guarded: a failure is handed to the GUI-thread failure hook (which records
// it) and the event loop goes on.

#include <exception>
#include <functional>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace morvane {

using FailureHook = std::function<void(std::exception_ptr)>;

// Installs the hook for failures that nothing handled on the GUI thread and returns the one it
// replaces. An empty hook gives the default, which reports on the standard error stream.
FailureHook set_gui_failure_hook(FailureHook hook);

// Passes a failure to the current GUI-thread hook. Never throws.
void report_gui_failure(std::exception_ptr failure) noexcept;

// Records a failure that ends a worker thread: a crash record, then the report on the standard
// error stream. Never throws.
void report_worker_failure(std::exception_ptr failure) noexcept;

// The default report of a failure on the standard error stream.
void print_failure(std::exception_ptr failure) noexcept;

template <typename Function>
void run_guarded(Function&& function) noexcept
{
    try {
        std::forward<Function>(function)();
    } catch (...) {
        report_gui_failure(std::current_exception());
    }
}

// A callable without arguments that runs `function` guarded (for single-shot timers).
template <typename Function>
auto guarded(Function function)
{
    return [function = std::move(function)]() mutable { run_guarded(function); };
}

namespace guard_detail {

template <typename Method>
struct MethodTraits;

template <typename Result, typename Class, typename... Args>
struct MethodTraits<Result (Class::*)(Args...)> {
    template <typename Receiver>
    static auto wrap(Receiver* receiver, Result (Class::*method)(Args...))
    {
        return [receiver, method](Args... args) { run_guarded([&] { (receiver->*method)(args...); }); };
    }
};

template <typename Functor>
struct FunctorTraits : FunctorTraits<decltype(&Functor::operator())> { };

template <typename Result, typename Class, typename... Args>
struct FunctorTraits<Result (Class::*)(Args...) const> {
    template <typename Functor>
    static auto wrap(Functor functor)
    {
        return [functor = std::move(functor)](Args... args) { run_guarded([&] { functor(args...); }); };
    }
};

} // namespace guard_detail

// connect() of a signal to a member function of `receiver`, which takes the signal's first
// arguments (or none); the call runs guarded.
template <typename Sender, typename Signal, typename Receiver, typename Method>
QMetaObject::Connection connect_guarded(const Sender* sender, Signal signal, Receiver* receiver, Method method)
{
    return QObject::connect(sender, signal, receiver, guard_detail::MethodTraits<Method>::wrap(receiver, method));
}

// The same for a lambda (no auto parameters) with `context` as its context object.
template <typename Sender, typename Signal, typename Functor>
QMetaObject::Connection connect_guarded_call(const Sender* sender, Signal signal, const QObject* context,
                                             Functor functor)
{
    return QObject::connect(sender, signal, context, guard_detail::FunctorTraits<Functor>::wrap(std::move(functor)));
}

} // namespace morvane
