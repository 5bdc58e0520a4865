// lcdkit-mirror: a screen mirrored onto the panel, touch out through uinput.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "ft6336u.h"
#include "mirror.h"
#include "options.h"
#include "source.h"
#include "st7796.h"
#include "uinput_touch.h"

namespace {

std::atomic<bool> stop_requested{false};

// Only sets the flag, which is all a signal handler needs to do here; the mirror loop polls it and
// leaves in its own time, so main can still shut the module down.
extern "C" void on_stop_signal(int) { stop_requested.store(true); }

void catch_stop_signals()
{
    // Zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking system call instead
    // of having it resumed.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The named kind, or the first that opens; one line per kind tried, with
// why, when none does.
std::unique_ptr<mirror::Source> open_source(const mirror::Options &options, bool quiet)
{
    // Stays empty only when no kind matched the name asked for, which is how the messages below
    // tell an unknown source from one that failed to open.
    std::vector<std::string> reasons;
    for (const mirror::SourceKind &kind : mirror::source_kinds()) {
        if (!options.source.empty() && options.source != kind.name)
            continue;
        std::string why;
        if (auto source = kind.open(options, &why))
            return source;
        reasons.push_back(std::string(kind.name) + ": " + why);
    }
    if (!quiet) {
        if (reasons.empty())
            std::fprintf(stderr, "lcdkit-mirror: source %s is not built into this program\n",
                         options.source.c_str());
        for (const std::string &line : reasons)
            std::fprintf(stderr, "lcdkit-mirror: no source: %s\n", line.c_str());
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffered, so that messages appear at once even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mirror::Options options;
    bool help = false;
    std::string error;
    if (!mirror::parse_options({argv + 1, argv + argc}, &options, &help, &error)) {
        std::fprintf(stderr, "lcdkit-mirror: %s\n%s", error.c_str(), mirror::usage().c_str());
        return 2;
    }
    if (help) {
        std::fputs(mirror::usage().c_str(), stdout);
        return 0;
    }
    catch_stop_signals();
    // Opened before the module is touched, so a missing source ends the program with the panel
    // left as it was.
    std::unique_ptr<mirror::Source> source = open_source(options, false);
    if (!source)
        return 2;
    std::printf("lcdkit-mirror: source %s, %d x %d\n", source->name().c_str(), source->width(),
                source->height());

    if (DEV_ModuleInit() != 0) {
        DEV_ModuleExit();
        return 1;
    }
    st7796_init();
    // Stays null without the touch option; the loop checks for that before it reports.
    std::unique_ptr<mirror::TouchOut> touch;
    if (options.touch) {
        ft6336u_init();
        touch = mirror::open_uinput_touch(source->width(), source->height());
    }
    // The reopener is quiet because the loop calls it again about every second while the source is
    // away. It holds options by reference, which outlives the call.
    const int status = mirror::run_mirror(
        std::move(source), [&options] { return open_source(options, true); }, options, touch.get(),
        stop_requested);
    touch.reset();  // the device goes before the process does
    DEV_ModuleExit();
    return status;
}
