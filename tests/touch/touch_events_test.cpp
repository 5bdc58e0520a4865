// Touch events: the pure step over reports (tables), and the whole path
// from the emulated controller through get_touch_data.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "DEV_Config.h"
#include "emulated_module.h"
#include "ft6336u.h"
#include "lcdsim.h"
#include "platform.h"
#include "touch_events.h"

bool operator==(const touch_event_t &a, const touch_event_t &b)
{
    return a.type == b.type && a.x == b.x && a.y == b.y && a.time_ms == b.time_ms;
}

void PrintTo(const touch_event_t &e, std::ostream *out)
{
    static const char *const kNames[] = {"?", "down", "move", "up"};
    *out << (e.type <= TOUCH_UP ? kNames[e.type] : "?") << "(" << e.x << ", " << e.y << ") @"
         << e.time_ms;
}

namespace {

touch_event_t down(uint16_t x, uint16_t y, uint32_t at) { return {TOUCH_DOWN, x, y, at}; }
touch_event_t move(uint16_t x, uint16_t y, uint32_t at) { return {TOUCH_MOVE, x, y, at}; }
touch_event_t up(uint16_t x, uint16_t y, uint32_t at) { return {TOUCH_UP, x, y, at}; }

// One poll: the report get_touch_data stored, or none, at a time.
struct Poll {
    uint32_t at;
    std::optional<touch_data_t> report;
};

Poll none(uint32_t at) { return {at, std::nullopt}; }
Poll lift(uint32_t at) { return {at, touch_data_t{{{0, 0}, {0, 0}}, 0}}; }
Poll one(uint32_t at, uint16_t x, uint16_t y) { return {at, touch_data_t{{{x, y}, {0, 0}}, 1}}; }
Poll two(uint32_t at, uint16_t x, uint16_t y, uint16_t x2, uint16_t y2)
{
    return {at, touch_data_t{{{x, y}, {x2, y2}}, 2}};
}

struct FeedCase {
    const char *name;
    std::vector<Poll> polls;
    std::vector<touch_event_t> events;
};

void PrintTo(const FeedCase &c, std::ostream *out) { *out << c.name; }

constexpr uint32_t kLate = 4294967200u;  // 96 ms before millis() wraps

const FeedCase kFeedCases[] = {
    {"down_move_up",
     {one(0, 10, 20), one(10, 10, 20), one(20, 12, 25), lift(30)},
     {down(10, 20, 0), move(12, 25, 20), up(12, 25, 30)}},
    {"a_move_along_one_axis_only",
     {one(0, 10, 20), one(10, 10, 21), one(20, 11, 21)},
     {down(10, 20, 0), move(10, 21, 10), move(11, 21, 20)}},
    {"nothing_without_a_finger", {lift(0), none(10), none(1000), lift(1010)}, {}},
    {"a_lift_ends_the_touch_once",
     {one(0, 5, 6), lift(10), lift(20), none(400)},
     {down(5, 6, 0), up(5, 6, 10)}},
    {"an_invalid_report_ends_it_too",
     {one(0, 5, 6), {10, touch_data_t{{{7, 8}, {9, 9}}, 3}}},
     {down(5, 6, 0), up(5, 6, 10)}},
    {"two_fingers_follow_the_first",
     {two(0, 10, 20, 200, 300), two(10, 11, 20, 210, 300), one(20, 11, 20), lift(30)},
     {down(10, 20, 0), move(11, 20, 10), up(11, 20, 30)}},
    {"first_finger_lifts_second_stays",
     {two(0, 10, 20, 200, 300), one(10, 200, 301), one(20, 205, 301), lift(30)},
     {down(10, 20, 0), up(10, 20, 10), down(200, 301, 10), move(205, 301, 20), up(205, 301, 30)}},
    {"second_finger_lifts_first_stays",
     {two(0, 10, 20, 200, 300), one(10, 12, 20)},
     {down(10, 20, 0), move(12, 20, 10)}},
    {"second_finger_comes_and_goes",
     {one(0, 10, 20), two(10, 10, 20, 200, 300), one(20, 10, 20)},
     {down(10, 20, 0)}},
    // Halfway between the two is still the followed finger.
    {"equally_near_both_is_the_same_finger",
     {two(0, 100, 100, 200, 100), one(10, 150, 100)},
     {down(100, 100, 0), move(150, 100, 10)}},
    // With one finger there is no other to jump to: far is a fast move.
    {"one_finger_far_is_a_move",
     {one(0, 0, 0), one(10, 319, 479)},
     {down(0, 0, 0), move(319, 479, 10)}},
    {"lost_after_TOUCH_LOST_MS_of_silence",
     {one(0, 10, 20), none(249), none(250), none(260)},
     {down(10, 20, 0), up(10, 20, 250)}},
    {"silence_counts_from_the_last_report",
     {one(0, 10, 20), one(200, 10, 20), none(449), none(450)},
     {down(10, 20, 0), up(10, 20, 450)}},
    {"a_report_after_the_loss_is_a_new_touch",
     {one(0, 10, 20), none(300), one(310, 10, 20)},
     {down(10, 20, 0), up(10, 20, 300), down(10, 20, 310)}},
    {"silence_right_across_the_wrap",
     {one(kLate, 10, 20), none(kLate + 249), none(static_cast<uint32_t>(kLate + 250))},
     {down(10, 20, kLate), up(10, 20, 154)}},
    // A poll whose time was read just before the last report's (another
    // thread's millis()) is no silence at all.
    {"a_poll_a_little_before_the_last_report_is_no_loss",
     {one(100, 10, 20), none(99), none(349), none(350)},
     {down(10, 20, 100), up(10, 20, 350)}},
    {"and_neither_right_across_the_wrap", {one(3, 10, 20), none(kLate)}, {down(10, 20, 3)}},
};

class TouchEventsFeed : public testing::TestWithParam<FeedCase> {};

TEST_P(TouchEventsFeed, GivesTheEvents)
{
    touch_events_t state;
    touch_events_init(&state);
    std::vector<touch_event_t> events;
    for (const Poll &poll : GetParam().polls) {
        touch_event_t out[TOUCH_EVENTS_MAX];
        const int n =
            touch_events_feed(&state, poll.report ? &*poll.report : nullptr, poll.at, out);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, TOUCH_EVENTS_MAX);
        events.insert(events.end(), out, out + n);
    }
    EXPECT_EQ(events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Reports, TouchEventsFeed, testing::ValuesIn(kFeedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- on the emulated module ----

constexpr uint32_t kPollMs = 10;

class TouchEventsModule : public testing::Test {
protected:
    void SetUp() override
    {
        hwtest::start_module_quietly(ft6336u_init);
        touch_events_init(&state_);
        // Drain the read the flag starts with.
        touch_event_t event;
        while (touch_events_poll(&state_, &event)) {
        }
        ASSERT_LT(millis(), 1000u) << "the scripts start at 1000 ms";
    }

    static void play(const char *script)
    {
        std::string error;
        ASSERT_TRUE(lcdsim::load_touch_script(script, &error)) << error;
    }

    // The program's loop: every event until the time, a poll each kPollMs.
    void poll_until(uint32_t until_ms)
    {
        while (millis() < until_ms) {
            touch_event_t event;
            while (touch_events_poll(&state_, &event))
                events_.push_back(event);
            DEV_Delay_ms(kPollMs);
        }
    }

    void poll_once()
    {
        touch_event_t event;
        while (touch_events_poll(&state_, &event))
            events_.push_back(event);
    }

    // Every event's time within one poll and one report period of when the
    // script made it, then the events without their times.
    void expect_events(const std::vector<touch_event_t> &expected)
    {
        ASSERT_EQ(events_.size(), expected.size()) << testing::PrintToString(events_);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            touch_event_t seen = events_[k];
            EXPECT_GE(seen.time_ms, expected[k].time_ms) << k;
            EXPECT_LE(seen.time_ms, expected[k].time_ms + kPollMs + 10) << k;
            seen.time_ms = expected[k].time_ms;
            EXPECT_EQ(seen, expected[k]) << k;
        }
    }

    touch_events_t state_{};
    std::vector<touch_event_t> events_;
};

TEST_F(TouchEventsModule, DownMovesAndUpAtTheLastPoint)
{
    play("1000 100 200\n"
         "1050 120 200\n"
         "1100 120 260\n"
         "1150 up\n");
    poll_until(1400);
    expect_events(
        {down(100, 200, 1000), move(120, 200, 1050), move(120, 260, 1100), up(120, 260, 1150)});
}

// About fifty reports of the same point: no move among them.
TEST_F(TouchEventsModule, HeldStillGivesNoMoves)
{
    play("1000 30 40\n1500 up\n");
    poll_until(1800);
    expect_events({down(30, 40, 1000), up(30, 40, 1500)});
}

TEST_F(TouchEventsModule, TwoFingersFollowTheFirstThenTheOneLeft)
{
    play("1000 50 60 250 400\n"
         "1030 52 60 250 400\n"
         "1060 250 400   # the first finger lifts\n"
         "1090 250 390\n"
         "1120 up\n");
    poll_until(1400);
    expect_events({down(50, 60, 1000), move(52, 60, 1030), up(52, 60, 1060), down(250, 400, 1060),
                   move(250, 390, 1090), up(250, 390, 1120)});
}

// The controller stops answering with a finger down (the script holds it
// for good): TOUCH_LOST_MS after the last report read, an up.
struct Stop {
    const char *name;
    void (*stop)();
};

void PrintTo(const Stop &s, std::ostream *out) { *out << s.name; }

class TouchEventsLost : public TouchEventsModule, public testing::WithParamInterface<Stop> {};

TEST_P(TouchEventsLost, FingerDownGivesAnUpAfterTouchLostMs)
{
    play("1000 70 80\n");
    poll_until(1100);
    ASSERT_EQ(events_.size(), 1u);
    const uint32_t last_report = millis() - kPollMs;  // read by the loop's last round
    GetParam().stop();
    poll_until(3000);
    ASSERT_EQ(events_.size(), 2u) << testing::PrintToString(events_);
    EXPECT_EQ(events_[1], up(70, 80, last_report + TOUCH_LOST_MS));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TouchEventsLost,
    testing::Values(Stop{"reads_fail", [] { lcdsim::inject(lcdsim::Fault::i2c_read); }},
                    Stop{"held_in_reset", [] { DEV_Digital_Write(TP_RST, 0); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A loop busy for longer than TOUCH_LOST_MS finds the latest report waiting:
// not silence. What happened in between is seen as one step.
TEST_F(TouchEventsModule, ReportsMissedWhileBusyGiveTheLatestPoint)
{
    play("1000 100 200\n"
         "1020 110 200\n"
         "1040 120 200\n"
         "1060 130 200\n"
         "2000 up\n");
    poll_until(1010);
    ASSERT_EQ(events_.size(), 1u);
    DEV_Delay_ms(400);
    poll_once();
    const uint32_t back = millis();
    DEV_Delay_ms(1000);  // the lift happens meanwhile
    poll_once();
    const uint32_t back_again = millis();
    ASSERT_EQ(events_.size(), 3u) << testing::PrintToString(events_);
    EXPECT_EQ(events_[1], move(130, 200, back));
    EXPECT_EQ(events_[2], up(130, 200, back_again));
}

}  // namespace
