// The mirror's loop against the emulated module, on emulated time, with a
// scripted source: frames counted, fields of an interlaced change, sleep
// after idle, wake on a touch (not passed on) or on a change.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "captured_output.h"
#include "ft6336u.h"
#include "lcdsim.h"
#include "mirror.h"
#include "st7796.h"

namespace {

using mirror::Capture;
using mirror::Grab;
using mirror::Options;
using mirror::Point;

constexpr int kW = 480, kH = 320;

// A 480 x 320 XRGB8888 output whose picture a test sets per grab.
class ScriptedSource : public mirror::Source {
public:
    // Called at each grab with the emulated time: a new colour for the
    // whole output, or 0 for no change; stop ends the run.
    std::function<uint32_t(uint64_t now_ms)> colour_at;
    std::atomic<bool> *stop = nullptr;
    uint64_t stop_at_ms = UINT64_MAX;
    int grabs = 0;

    std::string name() const override { return "scripted"; }
    int width() const override { return kW; }
    int height() const override { return kH; }
    Grab grab(Capture *capture) override
    {
        ++grabs;
        const uint64_t now = lcdsim::now_ms();
        if (now >= stop_at_ms)
            stop->store(true);
        const uint32_t colour = colour_at(now);
        if (colour == 0 && grabs > 1)
            return Grab::unchanged;
        for (std::size_t i = 0; i < pixels_.size(); ++i)
            pixels_[i] = colour;
        capture->frame = {reinterpret_cast<const uint8_t *>(pixels_.data()), kW, kH,
                          std::size_t{kW} * 4, mirror::PixelFormat::xrgb8888};
        capture->damage = {{0, 0, kW, kH}};
        return Grab::frame;
    }

private:
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(std::size_t{kW} * kH);
};

// The loop owns its source; this one lends the test's, which outlives it.
class Lent : public mirror::Source {
public:
    explicit Lent(mirror::Source *source) : source_(source) {}
    std::string name() const override { return source_->name(); }
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    Grab grab(Capture *capture) override { return source_->grab(capture); }

private:
    mirror::Source *source_;
};

class RecordingTouch : public mirror::TouchOut {
public:
    std::vector<std::vector<Point>> reports;
    void report(const std::vector<Point> &points) override { reports.push_back(points); }
};

// The power commands the panel received after the first skip ones, as
// decimal numbers.
std::vector<std::string> power_commands(std::size_t skip)
{
    std::vector<std::string> out;
    const std::vector<lcdsim::Command> commands = lcdsim::commands();
    for (std::size_t i = skip; i < commands.size(); ++i) {
        const lcdsim::Command &c = commands[i];
        if (c.cmd == 0x10 || c.cmd == 0x11 || c.cmd == 0x28 || c.cmd == 0x29)
            out.push_back(std::to_string(c.cmd));
    }
    return out;
}

class MirrorLoop : public testing::Test {
protected:
    void SetUp() override
    {
        lcdsim::reset();
        testsupport::quietly([] {
            ASSERT_EQ(DEV_ModuleInit(), 0);
            st7796_init();
            ft6336u_init();
        });
        start_ms_ = lcdsim::now_ms();
        init_commands_ = lcdsim::commands().size();
        lcdsim::clear_trace();
        source_->stop = &stop_;
    }

    // Runs the loop with the source; the touches are queued relative to
    // the start.
    int run(const Options &options)
    {
        int status = -1;
        testsupport::quietly([&] {
            status = mirror::run_mirror(
                std::make_unique<Lent>(&scripted_), [] { return nullptr; }, options, &touch_,
                stop_);
        });
        return status;
    }

    uint64_t start_ms_ = 0;
    std::size_t init_commands_ = 0;
    std::atomic<bool> stop_{false};
    ScriptedSource scripted_;
    ScriptedSource *source_ = &scripted_;
    RecordingTouch touch_;
};

TEST_F(MirrorLoop, FramesCountsOnlyUpdatesThatSentPixels)
{
    // A new colour every other grab: unchanged grabs in between.
    source_->colour_at = [this](uint64_t) {
        return source_->grabs % 2 == 1 ? 0x100000u * uint32_t(source_->grabs) : 0u;
    };
    Options options;
    options.frames = 3;
    options.interlace = mirror::Interlace::off;
    EXPECT_EQ(run(options), 0);
    EXPECT_EQ(source_->grabs, 5);  // frames at grabs 1, 3 and 5
    EXPECT_EQ(lcdsim::pixel(100, 100), uint16_t((0x50 >> 3) << 11));
}

TEST_F(MirrorLoop, AnInterlacedChangeSendsTheEvenRowsThenTheOddRows)
{
    source_->colour_at = [this](uint64_t) { return source_->grabs == 2 ? 0xFFFFFFu : 0u; };
    Options options;
    options.interlace = mirror::Interlace::on;
    options.frames = 2;  // the whole first frame, then the even field
    EXPECT_EQ(run(options), 0);
    for (int y : {0, 1, 2, 3, 478, 479})
        EXPECT_EQ(lcdsim::pixel(7, y), y % 2 == 0 ? 0xFFFF : 0x0000) << y;
}

TEST_F(MirrorLoop, BothFieldsMakeTheWholeChange)
{
    source_->colour_at = [this](uint64_t) { return source_->grabs == 2 ? 0xFFFFFFu : 0u; };
    Options options;
    options.interlace = mirror::Interlace::on;
    options.frames = 3;
    EXPECT_EQ(run(options), 0);
    EXPECT_EQ(source_->grabs, 3);
    for (uint16_t cell : lcdsim::frame())
        ASSERT_EQ(cell, 0xFFFF);
}

TEST_F(MirrorLoop, SleepsAfterIdleAndATouchWakesItWithoutBeingPassedOn)
{
    source_->colour_at = [](uint64_t) { return 0x00FF00u; };  // one frame, then idle
    source_->stop_at_ms = start_ms_ + 4000;
    lcdsim::queue_touch(start_ms_ + 2000, 100, 100);
    lcdsim::queue_lift(start_ms_ + 2050);
    lcdsim::queue_touch(start_ms_ + 3000, 319, 0);  // landscape output (0, 0)
    lcdsim::queue_lift(start_ms_ + 3050);
    Options options;
    options.blank_after_s = 1;
    options.fps = 10;
    EXPECT_EQ(run(options), 0);
    EXPECT_EQ(power_commands(init_commands_), (std::vector<std::string>{"40", "16", "17", "41"}));
    // The first touch woke the panel only; the second went out, a report
    // every 10 ms for its 50 ms, then its lift.
    std::vector<std::vector<Point>> expected(5, std::vector<Point>{{0, 0}});
    expected.emplace_back();
    EXPECT_EQ(touch_.reports, expected);
    EXPECT_EQ(lcdsim::glass(0, 0), 0x07E0);
}

TEST_F(MirrorLoop, SleepsAtTheBlankTimeOnEmulatedTime)
{
    source_->colour_at = [](uint64_t) { return 0x00FF00u; };
    source_->stop_at_ms = start_ms_ + 1500;
    Options options;
    options.blank_after_s = 1;
    options.fps = 10;
    EXPECT_EQ(run(options), 0);
    std::vector<std::string> trace = lcdsim::trace();
    uint64_t sleep_ms = 0;
    for (const std::string &line : trace) {
        if (line.find("spi 0 dc=0 1 10") != std::string::npos)
            sleep_ms = std::stoull(line);
    }
    // Idle from the first frame on; the round after one second sleeps.
    EXPECT_GE(sleep_ms, start_ms_ + 1000);
    EXPECT_LT(sleep_ms, start_ms_ + 1000 + 100 + 10);
    EXPECT_EQ(lcdsim::glass(0, 0), 0);
}

TEST_F(MirrorLoop, AChangeWakesTheSleepingPanelAndIsShown)
{
    source_->stop_at_ms = start_ms_ + 3000;
    Options options;
    options.blank_after_s = 1;
    options.fps = 10;
    source_->colour_at = [this](uint64_t now) {
        if (source_->grabs == 1)
            return 0x00FF00u;
        return now >= start_ms_ + 2500 && now < start_ms_ + 2600 ? 0xFF0000u : 0u;
    };
    EXPECT_EQ(run(options), 0);
    EXPECT_EQ(power_commands(init_commands_), (std::vector<std::string>{"40", "16", "17", "41"}));
    EXPECT_EQ(lcdsim::glass(0, 0), 0xF800);
}

TEST_F(MirrorLoop, StatsPrintsOneLineASecond)
{
    // A new colour every grab (new in RGB565 too) at 10 fps for 2.5 s of
    // emulated time.
    source_->colour_at = [this](uint64_t) { return 0x080808u * uint32_t(source_->grabs % 31 + 1); };
    source_->stop_at_ms = start_ms_ + 2500;
    Options options;
    options.fps = 10;
    options.stats = true;
    options.interlace = mirror::Interlace::off;
    const std::string out = testsupport::stdout_of([&] {
        EXPECT_EQ(mirror::run_mirror(
                      std::make_unique<Lent>(&scripted_), [] { return nullptr; }, options, &touch_,
                      stop_),
                  0);
    });
    int lines = 0;
    std::istringstream printed(out);
    for (std::string text; std::getline(printed, text);) {
        long frames = 0, pixels = 0;
        double bus = 0, cpu = 0;
        int end = 0;
        if (std::sscanf(text.c_str(),
                        "lcdkit-mirror: %ld frames, %ld pixels, bus %lf ms, cpu %lf ms a frame%n",
                        &frames, &pixels, &bus, &cpu, &end) != 4 ||
            static_cast<size_t>(end) != text.size())
            continue;
        ++lines;
        // Each whole-output change sends the whole panel.
        EXPECT_GE(frames, 9) << out;
        EXPECT_EQ(pixels, frames * 153600) << out;
    }
    EXPECT_EQ(lines, 2) << out;
}

TEST(Interlace, AutoSplitsAChangeLongerOnTheWireThanAFramePeriod)
{
    using mirror::Interlace;
    using mirror::interlace_change;
    // A full frame at the Pi 3's 40 MHz: 61 ms, over 33 ms at 30 fps,
    // under 100 ms at 10 fps. 40000 cells: 16 ms.
    EXPECT_TRUE(interlace_change(Interlace::automatic, 153600, 30));
    EXPECT_FALSE(interlace_change(Interlace::automatic, 153600, 10));
    EXPECT_FALSE(interlace_change(Interlace::automatic, 40000, 30));
    EXPECT_FALSE(interlace_change(Interlace::off, 153600, 30));
    EXPECT_TRUE(interlace_change(Interlace::on, 321, 30));
    EXPECT_FALSE(interlace_change(Interlace::on, 320, 30));
}

}  // namespace
