// How an emulated run ends, in one place. It ends at its end time
// (LCDSIM_RUN_MS, or the default after the touch script), when an output is
// lost, when the person closes the live window, or when the program returns
// (with a window open: once the window is closed). The first of these ends
// it; the outputs are written once, on the way out of the process.
#include "sim_internal.h"
#include "window.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace lcdsim::detail {
namespace {

enum class Phase {
    running,           // the program runs, without a window
    running_windowed,  // the program runs and the live window is open
    returned,          // the program returned; its window stays open until closed
    ending,            // one thread is taking the process out; any other waits
};

struct Run {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::running;
    std::thread::id ender;      // the thread that takes the process out
    std::optional<int> status;  // the program's, once it returned and its outputs are out
    RunEnd end;
    bool taken_over = false;  // under the module's lock
    pid_t process = 0;        // the one that started the run; a fork()ed child writes nothing
};

Run &run()
{
    static auto *r = new Run;  // never destroyed: the window's thread outlives main
    return *r;
}

using RunLock = std::unique_lock<std::mutex>;

// Another thread ends the process: this one waits for that.
[[noreturn]] void wait_for_the_end(RunLock &lock)
{
    for (;;)
        run().changed.wait(lock);
}

// From here on this thread ends the process, unless another one already does.
void become_ender(RunLock &lock)
{
    Run &r = run();
    if (r.phase == Phase::ending && r.ender != std::this_thread::get_id())
        wait_for_the_end(lock);
    r.phase = Phase::ending;
    r.ender = std::this_thread::get_id();
    r.changed.notify_all();
}

// False when the trace or the PNG could not be written; each says why once.
bool write_outputs()
{
    bool kept;
    {
        Lock lock(state_mutex());
        note_run_end();
        kept = flush_trace();
    }
    if (const std::string &path = run().end.png_path; !path.empty()) {
        std::string error;
        if (!write_png(path, &error)) {
            std::fprintf(stderr, "lcdsim: LCDSIM_PNG: %s\n", error.c_str());
            kept = false;
        }
    }
    return kept;
}

// Every way out through exit() passes here once: the program returned, or a
// thread above ended the run. A run that ended well but lost an output ends
// with kLostOutputStatus; another status stays as it was.
void at_exit(int status, void *)
{
    if (getpid() != run().process)
        return;
    release_interrupted_call();
    Run &r = run();
    RunLock lock(r.mutex);
    const bool windowed = r.phase == Phase::running_windowed;
    if (windowed) {
        r.phase = Phase::returned;
        r.ender = std::this_thread::get_id();
    } else {
        become_ender(lock);
    }
    lock.unlock();
    const int final_status = !write_outputs() && status == 0 ? kLostOutputStatus : status;
    lock.lock();
    if (windowed) {
        // The title says so until the person closes the window.
        r.status = final_status;
        r.changed.wait(lock, [&] { return r.phase == Phase::ending; });
    }
    lock.unlock();
    if (final_status != status) {
        std::fflush(nullptr);
        std::_Exit(final_status);
    }
}

}  // namespace

void begin_run(RunEnd end, bool windowed)
{
    Run &r = run();
    RunLock lock(r.mutex);
    r.end = std::move(end);
    r.phase = windowed ? Phase::running_windowed : Phase::running;
    r.process = getpid();
    on_exit(at_exit, nullptr);
}

std::optional<uint64_t> run_end_ms()
{
    const RunEnd &end = run().end;
    if (end.run_ms)
        return *end.run_ms == 0 ? std::nullopt : end.run_ms;
    return run().taken_over ? std::nullopt : end.default_ms;
}

void end_run_if_due(Lock &lock)
{
    const std::optional<uint64_t> end = run_end_ms();
    if (!end || now() < *end)
        return;
    if (!run().end.run_ms)
        std::fprintf(stderr,
                     "lcdsim: the run ended at %llu ms, %s; LCDSIM_RUN_MS=<ms> runs it longer "
                     "(0: until killed)\n",
                     static_cast<unsigned long long>(*end), run().end.default_reason.c_str());
    end_run(lock);
}

void take_over()
{
    if (run().taken_over)
        return;
    run().taken_over = true;
    drop_touch_events();
    stop_watching_touch_script();
    keep_trace_lines();
    record_commands();
}

void end_run(Lock &lock, int status)
{
    lock.unlock();
    {
        RunLock run_lock(run().mutex);
        become_ender(run_lock);
    }
    close_window();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no state of ours is destroyed at exit
    std::exit(status);
}

void window_closed_by_person()
{
    Run &r = run();
    RunLock lock(r.mutex);
    switch (r.phase) {
    case Phase::running_windowed:
        become_ender(lock);
        lock.unlock();
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no state of ours is destroyed at exit
        std::exit(0);
    case Phase::returned:
        // The program's thread waits in at_exit: it goes on with its status.
        r.phase = Phase::ending;
        r.changed.notify_all();
        break;
    case Phase::running:
    case Phase::ending:
        break;
    }
}

std::optional<int> returned_status()
{
    Run &r = run();
    RunLock lock(r.mutex);
    return r.phase == Phase::returned ? r.status : std::nullopt;
}

}  // namespace lcdsim::detail
