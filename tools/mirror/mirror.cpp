/*
 * Runs the mirror loop: each round grabs a capture, fits it into frame_ and sends the panel what
 * differs from shown_; between rounds touches are read and passed on in output coordinates.
 * staged_ mixes frame_ and shown_ when a large change goes out as fields of alternate rows. When
 * the source goes away, it and its fit are dropped, and a reopened source begins with a new fit
 * and a full redraw. The loop runs in the caller's thread, and the stop flag is checked between
 * its steps.
 */
#include "mirror.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "DEV_Config.h"
#include "ft6336u.h"
#include "pi_bus.h"
#include "st7796.h"

namespace mirror {
namespace {

constexpr std::size_t kCells = std::size_t{ST7796_WIDTH} * ST7796_HEIGHT;
constexpr uint32_t kTouchPollMs = 10;
constexpr uint32_t kReopenMs = 1000;

// Processor time of the whole process, all threads included, not wall time.
uint64_t cpu_time_us()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

// Signed, right across millis() wrapping.
int32_t since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

// Figures for --stats, over the last second.
struct Stats {
    uint32_t frames = 0;
    uint64_t pixels = 0, bus_us = 0;
    // Read when a Stats is made, so assigning a fresh one after printing also starts the next
    // interval.
    uint64_t cpu_start_us = cpu_time_us();
    uint32_t since_ms = DEV_Millis();

    void print_if_due(uint32_t now)
    {
        if (since(now, since_ms) < 1000)
            return;
        // Covers the whole interval, touch polling included, shared among the frames sent: 90000
        // us over 30 frames prints 3.00 ms. With no frames it prints 0.
        const uint64_t cpu = cpu_time_us() - cpu_start_us;
        std::printf("lcdkit-mirror: %u frames, %llu pixels, bus %.1f ms, cpu %.2f ms a frame\n",
                    frames, static_cast<unsigned long long>(pixels),
                    static_cast<double>(bus_us) / 1000.0,
                    frames ? static_cast<double>(cpu) / 1000.0 / frames : 0.0);
        *this = Stats{};
    }
};

class Loop {
public:
    Loop(std::unique_ptr<Source> source, const SourceOpener &reopen, const Options &options,
         TouchOut *touch, const std::atomic<bool> &stop)
        : source_(std::move(source)), reopen_(reopen), options_(options), touch_(touch),
          stop_(stop), frame_(kCells), shown_(kCells), staged_(kCells)
    {
    }

    int run()
    {
        // Whole milliseconds: 30 fps gives 33. fps must be at least 1, as it divides here.
        const uint32_t period_ms = static_cast<uint32_t>(1000 / options_.fps);
        last_activity_ms_ = DEV_Millis();
        uint32_t next_round = DEV_Millis();
        while (!stop_.load() && !done()) {
            // Counted from the last deadline, not from now, so the time a round takes comes out of
            // the wait: after a 12 ms round at 33 ms, 21 ms are left.
            next_round += period_ms;
            round();
            if (options_.stats)
                stats_.print_if_due(DEV_Millis());
            // Touches are read more often than frames.
            while (!stop_.load() && !done() && since(next_round, DEV_Millis()) > 0) {
                const auto left = static_cast<uint32_t>(since(next_round, DEV_Millis()));
                if (options_.touch)
                    poll_touch();
                // With touch the wait is cut into naps of at most 10 ms; without it the rest is
                // waited out in one call.
                DEV_Delay_ms(options_.touch ? std::min(kTouchPollMs, left) : left);
            }
            // Behind (a long flush): start again from now, no catching up.
            if (since(DEV_Millis(), next_round) > static_cast<int32_t>(period_ms))
                next_round = DEV_Millis();
        }
        // Lifts a finger still reported as down, so that the output is not left with a touch that
        // never ends.
        if (touch_ != nullptr && reported_down_)
            touch_->report({});
        return 0;
    }

private:
    // A limit of 0 means no limit. Updates that sent something are counted, so a picture sent as
    // two fields counts as two.
    bool done() const { return options_.frames != 0 && frames_sent_ >= options_.frames; }

    void round()
    {
        if (!source_ && !reattach())
            return;
        Capture capture;
        switch (source_->grab(&capture)) {
        case Grab::gone:
            std::printf("lcdkit-mirror: source %s went away; waiting for it\n",
                        source_->name().c_str());
            // Dropping the fit as well makes the next source's first capture redraw everything,
            // even if its size is the same.
            source_.reset();
            fit_.reset();
            reopen_at_ = DEV_Millis() + kReopenMs;
            return;
        case Grab::unchanged:
            break;
        case Grab::frame:
            take(capture);
            break;
        }
        // A pending field goes out even when the source reports nothing new. active() comes first,
        // so that a sleeping panel is awake before it gets pixels.
        if (field_pending_ || changed_ > 0) {
            active();
            send();
        }
        // Checked after sending, which has just renewed the activity time. A setting of 60 blanks
        // after 60000 ms without a change or touch; 0 turns blanking off.
        if (!asleep_ && options_.blank_after_s > 0 &&
            since(DEV_Millis(), last_activity_ms_) >=
                static_cast<int32_t>(options_.blank_after_s * 1000)) {
            st7796_sleep();
            asleep_ = true;
        }
    }

    bool reattach()
    {
        if (since(DEV_Millis(), reopen_at_) < 0)
            return false;
        source_ = reopen_();
        if (!source_) {
            reopen_at_ = DEV_Millis() + kReopenMs;
            return false;
        }
        std::printf("lcdkit-mirror: source %s, %d x %d\n", source_->name().c_str(),
                    source_->width(), source_->height());
        return true;
    }

    void take(const Capture &capture)
    {
        // Built on the first capture, after a lost source and when the frame size changes. If it
        // fails, fit_ stays empty, so the next captured frame tries again and touches are not
        // passed on meanwhile.
        if (!fit_ || capture.frame.width != fit_width_ || capture.frame.height != fit_height_) {
            std::string error;
            fit_ = make_fit(capture.frame.width, capture.frame.height, options_.region,
                            options_.rotation, options_.background, &error);
            if (!fit_) {
                std::printf("lcdkit-mirror: %s\n", error.c_str());
                return;
            }
            fit_width_ = capture.frame.width;
            fit_height_ = capture.frame.height;
            fill_background(*fit_, frame_.data());
            // The whole region instead of the capture's damage, because the background fill has
            // just overwritten the picture.
            fit_damage(*fit_, capture.frame, {fit_->region}, frame_.data());
            whole_ = true;
            changed_ = static_cast<uint32_t>(kCells);
            return;
        }
        changed_ += fit_damage(*fit_, capture.frame, capture.damage, frame_.data());
    }

    void active()
    {
        last_activity_ms_ = DEV_Millis();
        if (asleep_) {
            st7796_wake();
            asleep_ = false;
        }
    }

    // The newest frame goes out: whole after a (re)start, as a field of
    // rows of one parity, or as it is.
    void send()
    {
        const uint64_t bus_start = module_time_us();
        uint32_t sent = 0;
        if (whole_) {
            sent = st7796_update_full(frame_.data(), shown_.data());
            whole_ = false;
            // A full update covers both parities, so a field still owed is dropped.
            field_pending_ = false;
        } else if (field_pending_ || interlace_change(options_.interlace, changed_, options_.fps)) {
            // Even rows go first; the flag set below then makes the next round send the odd rows,
            // taken from frame_ as it is by then.
            const int parity = field_pending_ ? 1 : 0;
            stage_field(frame_.data(), shown_.data(), parity, staged_.data());
            sent = st7796_update(staged_.data(), shown_.data());
            field_pending_ = parity == 0;
        } else {
            sent = st7796_update(frame_.data(), shown_.data());
        }
        changed_ = 0;
        if (sent > 0) {
            ++frames_sent_;
            ++stats_.frames;
            stats_.pixels += sent;
            stats_.bus_us += module_time_us() - bus_start;
        }
    }

    void poll_touch()
    {
        // A lift is false with touch_num 0; no new report leaves it as it is.
        constexpr uint16_t kNoReport = 0xFFFF;
        touch_data_t report{};
        report.touch_num = kNoReport;
        const bool has_points = get_touch_data(&report);
        if (!has_points && report.touch_num != 0)
            return;
        // No more than two points are read from the report; a lift becomes a count of 0.
        const uint16_t count = has_points ? std::min<uint16_t>(report.touch_num, 2) : 0;
        if (asleep_ || swallowing_) {
            // The touch that wakes the panel is not passed on, up to its lift.
            active();
            // active() has already cleared asleep_, so this flag is what holds back the rest of
            // the touch: it stays set while fingers are down and clears on the lift, which is not
            // reported either.
            swallowing_ = count > 0;
            return;
        }
        last_activity_ms_ = DEV_Millis();
        if (touch_ == nullptr || !fit_)
            return;
        std::vector<Point> points;
        for (uint16_t i = 0; i < count; ++i) {
            // Points on the borders map to nothing and are left out, so a lone finger that slides
            // onto a border is reported as a lift.
            if (const auto p = panel_to_output(*fit_, report.coords[i].x, report.coords[i].y))
                points.push_back(*p);
        }
        // A lift with nothing down (the controller's first report) says nothing.
        if (points.empty() && !reported_down_)
            return;
        reported_down_ = !points.empty();
        touch_->report(points);
    }

    std::unique_ptr<Source> source_;
    // This, the options and the stop flag are references and touch_ is not owned, so all of them
    // must outlive the loop; touch_ may be null.
    const SourceOpener &reopen_;
    const Options &options_;
    TouchOut *touch_;
    const std::atomic<bool> &stop_;
    std::optional<Fit> fit_;
    int fit_width_ = 0, fit_height_ = 0;
    std::vector<uint16_t> frame_, shown_, staged_;
    // Cells of frame_ changed since the last send; more than 0 makes round() send.
    uint32_t changed_ = 0;
    bool whole_ = false, field_pending_ = false;
    bool asleep_ = false, swallowing_ = false, reported_down_ = false;
    uint32_t last_activity_ms_ = 0, reopen_at_ = 0;
    uint64_t frames_sent_ = 0;
    Stats stats_;
};

}  // namespace

void stage_field(const uint16_t *frame, const uint16_t *shown, int parity, uint16_t *staged)
{
    // Rows of the other parity stay equal to shown, so an update comparing the two finds nothing
    // to send in them. Parity 1 takes rows 1, 3 and so on up to 479 from frame.
    std::copy_n(shown, kCells, staged);
    for (int y = parity; y < ST7796_HEIGHT; y += 2) {
        const auto row = static_cast<std::size_t>(y) * ST7796_WIDTH;
        std::copy_n(frame + row, ST7796_WIDTH, staged + row);
    }
}

bool interlace_change(Interlace mode, uint32_t changed_cells, int fps)
{
    switch (mode) {
    case Interlace::off:
        return false;
    case Interlace::on:
        // More than one row's worth of cells, 320; smaller changes go out in one piece.
        return changed_cells > ST7796_WIDTH;
    case Interlace::automatic:
        break;
    }
    const auto timing =
        lcdkit::pi_bus::spi_timing(lcdkit::pi_bus::Board::pi3, DEV_SPI_CLOCK_HZ, true);
    // Two bytes go out per cell. Fields are used when the change would keep the bus busy longer
    // than a frame lasts, which is 40 ms at 25 fps.
    const uint64_t wire_ns = lcdkit::pi_bus::spi_wire_ns(timing, std::size_t{changed_cells} * 2);
    return wire_ns > lcdkit::pi_bus::kNsPerS / static_cast<uint64_t>(fps);
}

int run_mirror(std::unique_ptr<Source> source, const SourceOpener &reopen, const Options &options,
               TouchOut *touch, const std::atomic<bool> &stop)
{
    Loop loop(std::move(source), reopen, options, touch, stop);
    return loop.run();
}

}  // namespace mirror
