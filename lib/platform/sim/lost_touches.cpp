// Says, once, when touches of the LCDSIM_TOUCHES script can never have been
// read: they ended before the program first read a touch report, or the run
// ended before it read one at all. The run and its status go on as before.
#include "sim_internal.h"

#include <cstdio>

namespace lcdsim::detail {
namespace {

struct Watch {
    std::string path;  // empty: nothing to watch
    std::vector<TouchEvent> script;
    bool report_read = false;
};

Watch &watch()
{
    static auto *w = new Watch;  // never destroyed: the interrupt thread may outlive main
    return *w;
}

std::string line_and_time(const TouchEvent &event)
{
    return std::to_string(event.line) + " (" + std::to_string(event.at_ms) + " ms)";
}

// "line 1 (100 ms)" or "lines 1 (100 ms) to 5 (130 ms)"; lost holds touches only.
std::string lines_of(const std::vector<const TouchEvent *> &lost)
{
    if (lost.size() == 1)
        return "line " + line_and_time(*lost.front());
    return "lines " + line_and_time(*lost.front()) + " to " + line_and_time(*lost.back());
}

void say(const std::string &text)
{
    Watch &w = watch();
    std::fprintf(stderr, "lcdsim: LCDSIM_TOUCHES: %s: touches lost: %s\n", w.path.c_str(),
                 text.c_str());
    w.path.clear();
}

}  // namespace

void watch_touch_script(const std::string &path, const std::vector<TouchEvent> &script)
{
    Watch &w = watch();
    w.path = path;
    w.script = script;
    w.report_read = false;
}

void stop_watching_touch_script() { watch().path.clear(); }

void note_touch_report_read()
{
    Watch &w = watch();
    if (w.report_read)
        return;
    w.report_read = true;
    if (w.path.empty())
        return;
    // A touch is lost when the script's next event replaced it before this
    // read: the program never saw it. The touch still down now is seen.
    const uint64_t read_ms = now();
    std::vector<const TouchEvent *> lost;
    for (std::size_t i = 0; i + 1 < w.script.size() && w.script[i + 1].at_ms <= read_ms; ++i) {
        if (w.script[i].fingers > 0)
            lost.push_back(&w.script[i]);
    }
    if (lost.empty()) {
        w.path.clear();
        return;
    }
    say(lines_of(lost) + (lost.size() == 1 ? " ended" : " all ended") +
        " before the program first read the touch controller at " + std::to_string(read_ms) +
        " ms");
}

void note_run_end()
{
    Watch &w = watch();
    if (w.path.empty() || w.report_read)
        return;
    std::vector<const TouchEvent *> lost;
    for (const TouchEvent &event : w.script) {
        if (event.fingers > 0)
            lost.push_back(&event);
    }
    if (lost.empty())
        return;
    say("the run ended at " + std::to_string(now()) +
        " ms before the program read the touch controller, so " + lines_of(lost) +
        (lost.size() == 1 ? " was" : " were") + " never read");
}

}  // namespace lcdsim::detail
