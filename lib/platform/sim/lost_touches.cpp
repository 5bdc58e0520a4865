// Says, once, when touches of the LCDSIM_TOUCHES script can never have been
// read: they ended before the program first read a touch report, or the run
// ended before it read one at all. The run and its status go on as before.
#include "sim_internal.h"

#include <algorithm>
#include <cstdio>

namespace lcdsim::detail {
namespace {

// Watched from the start of the run up to the program's first touch read.
struct Watch {
    std::string path;  // empty: nothing (more) to watch
    std::vector<TouchEvent> script;
};

Watch &watch()
{
    static auto *w = new Watch;  // never destroyed: the interrupt thread may outlive main
    return *w;
}

// The touch lines (not the lifts) among the first count events.
std::vector<const TouchEvent *> touches_among(std::size_t count)
{
    std::vector<const TouchEvent *> touches;
    for (std::size_t i = 0; i < count; ++i) {
        if (watch().script[i].fingers > 0)
            touches.push_back(&watch().script[i]);
    }
    return touches;
}

std::string line_and_time(const TouchEvent &event)
{
    return std::to_string(event.line) + " (" + std::to_string(event.at_ms) + " ms)";
}

// "line 1 (100 ms)" or "lines 1 (100 ms) to 5 (130 ms)".
std::string lines_of(const std::vector<const TouchEvent *> &touches)
{
    if (touches.size() == 1)
        return "line " + line_and_time(*touches.front());
    return "lines " + line_and_time(*touches.front()) + " to " + line_and_time(*touches.back());
}

void say(const std::string &text)
{
    std::fprintf(stderr, "lcdsim: LCDSIM_TOUCHES: %s: touches lost: %s\n",
                 printable_path(watch().path).c_str(), text.c_str());
}

}  // namespace

void watch_touch_script(const std::string &path, const std::vector<TouchEvent> &script)
{
    watch() = {path, script};
}

void stop_watching_touch_script() { watch().path.clear(); }

void note_touch_report_read()
{
    Watch &w = watch();
    if (w.path.empty())
        return;
    // Events due at this time have fired before the read (delay() runs them
    // first). Every touch before the last one that fired was replaced before
    // the program could read it; the last one's report is still there.
    const uint64_t read_ms = now();
    const auto fired = static_cast<std::size_t>(
        std::upper_bound(w.script.begin(), w.script.end(), read_ms,
                         [](uint64_t at, const TouchEvent &e) { return at < e.at_ms; }) -
        w.script.begin());
    const std::vector<const TouchEvent *> lost = touches_among(fired > 0 ? fired - 1 : 0);
    if (!lost.empty())
        say(lines_of(lost) + (lost.size() == 1 ? " ended" : " all ended") +
            " before the program first read the touch controller at " + std::to_string(read_ms) +
            " ms");
    w.path.clear();
}

void note_run_end()
{
    Watch &w = watch();
    if (w.path.empty())
        return;
    const std::vector<const TouchEvent *> lost = touches_among(w.script.size());
    if (!lost.empty())
        say("the run ended at " + std::to_string(now()) +
            " ms before the program read the touch controller, so " + lines_of(lost) +
            (lost.size() == 1 ? " was" : " were") + " never read");
    w.path.clear();
}

}  // namespace lcdsim::detail
