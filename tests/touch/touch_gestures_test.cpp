// The gesture recogniser: tables of event sequences and times, with the
// boundaries of every rule on both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "touch_gestures.h"
#include "touch_paint.h"

// Plays made-up touch events to the gesture recogniser and compares the gestures it gives back,
// with their place and time. One parameterised test runs each table case on a fresh
// touch_gestures_t and asks for gestures after every step, at that step's time. Further tests
// cover a queue left undrained, events first mapped through the global Paint, and the names. This
// comparison and the printer below stay outside the unnamed namespace because std::vector and
// GoogleTest look them up by argument type, and touch_gesture_t is a global type.
bool operator==(const touch_gesture_t &a, const touch_gesture_t &b)
{
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.time_ms == b.time_ms;
}

void PrintTo(const touch_gesture_t &g, std::ostream *out)
{
    *out << touch_gesture_name(g.kind) << "(" << g.x << ", " << g.y << ") @" << g.time_ms;
}

namespace {

// An event, or (tick) only the time.
struct Step {
    // When set, the test takes only event.time_ms and never feeds the event, so its kind and
    // position have no effect.
    bool tick;
    touch_event_t event;
};

Step D(uint32_t at, uint16_t x = 100, uint16_t y = 100) { return {false, {TOUCH_DOWN, x, y, at}}; }
Step M(uint32_t at, uint16_t x, uint16_t y) { return {false, {TOUCH_MOVE, x, y, at}}; }
Step U(uint32_t at, uint16_t x = 100, uint16_t y = 100) { return {false, {TOUCH_UP, x, y, at}}; }
Step T(uint32_t at) { return {true, {TOUCH_DOWN, 0, 0, at}}; }

// x and y are where the touch went down, not where it ended: a swipe from (10, 400) to (12, 300)
// is expected at (10, 400). A double click takes the first tap's place, so a second tap at (130,
// 70) still gives (100, 100).
touch_gesture_t G(touch_gesture_kind_t kind, uint32_t at, uint16_t x = 100, uint16_t y = 100)
{
    return {kind, x, y, at};
}

// Up means towards smaller y: from (100, 100) to (100, 40) is a swipe up of 60 px.
constexpr auto kUp = TOUCH_GESTURE_SWIPE_UP;
constexpr auto kDown = TOUCH_GESTURE_SWIPE_DOWN;
constexpr auto kLeft = TOUCH_GESTURE_SWIPE_LEFT;
constexpr auto kRight = TOUCH_GESTURE_SWIPE_RIGHT;
constexpr auto kLong = TOUCH_GESTURE_LONG_PRESS;
constexpr auto kDouble = TOUCH_GESTURE_DOUBLE_CLICK;
constexpr auto kTap = TOUCH_GESTURE_TAP;

// Sums with it wrap as uint32_t: a tap lifted at kLate + 100 is lifted at 4 ms, the tick at kLate
// + 500 is at 404 and still finds nothing, and kLate + 501 is 405, the time the tap is expected
// at.
constexpr uint32_t kLate = 4294967200u;  // 96 ms before millis() wraps

struct GestureCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char *name;
    std::vector<Step> steps;
    // In the order they come out; empty means that nothing may be recognised. The time is when the
    // gesture becomes certain: a tap lifted at 100 waits out the 400 ms for a second one and is
    // found by a tick at 501, but already at 250 if a second touch then moves 16 px and rules out
    // a double click.
    std::vector<touch_gesture_t> gestures;
};

void PrintTo(const GestureCase &c, std::ostream *out) { *out << c.name; }

// Touches start at (100, 100) unless said otherwise.
const GestureCase kCases[] = {
    // ---- swipes ----
    {"swipe_right_60px", {D(0), M(100, 160, 100), U(200, 160, 100), T(2000)}, {G(kRight, 200)}},
    {"swipe_left_60px", {D(0), M(100, 40, 100), U(200, 40, 100)}, {G(kLeft, 200)}},
    {"swipe_down_60px", {D(0), M(100, 100, 160), U(200, 100, 160)}, {G(kDown, 200)}},
    {"swipe_up_60px", {D(0), M(100, 100, 40), U(200, 100, 40)}, {G(kUp, 200)}},
    {"swipe_59px_is_nothing", {D(0), M(100, 159, 100), U(200, 159, 100), T(2000)}, {}},
    {"swipe_up_59px_is_nothing", {D(0), M(100, 100, 41), U(200, 100, 41)}, {}},
    {"swipe_other_axis_half", {D(0), M(100, 160, 130), U(200, 160, 130)}, {G(kRight, 200)}},
    {"swipe_other_axis_past_half", {D(0), M(100, 160, 131), U(200, 160, 131)}, {}},
    {"swipe_left_up_half", {D(0), M(100, 0, 50), U(200, 0, 50)}, {G(kLeft, 200)}},
    {"swipe_left_up_past_half", {D(0), M(100, 0, 49), U(200, 0, 49)}, {}},
    {"swipe_down_left_half", {D(0), M(100, 70, 160), U(200, 70, 160)}, {G(kDown, 200)}},
    {"swipe_down_left_past_half", {D(0), M(100, 69, 160), U(200, 69, 160)}, {}},
    {"diagonal_is_nothing", {D(0), M(100, 200, 200), U(200, 200, 200)}, {}},
    {"swipe_800ms", {D(0), M(400, 160, 100), U(800, 160, 100)}, {G(kRight, 800)}},
    {"swipe_801ms_is_nothing", {D(0), M(400, 160, 100), U(801, 160, 100)}, {}},
    // Distance is where it ends, not how far it went.
    {"out_and_back_is_nothing", {D(0), M(100, 180, 100), M(200, 110, 100), U(300, 110, 100)}, {}},
    {"swipe_up_from_elsewhere",
     {D(0, 10, 400), M(50, 12, 300), U(100, 12, 300)},
     {G(kUp, 100, 10, 400)}},

    // ---- long press ----
    {"long_press_at_800ms", {D(0), T(799), T(800), T(900), U(1000), T(3000)}, {G(kLong, 800)}},
    {"long_press_found_by_its_up", {D(0), U(800)}, {G(kLong, 800)}},
    {"held_799ms_is_nothing", {D(0), U(799), T(3000)}, {}},
    {"long_press_within_15px", {D(0), M(100, 115, 85), T(800)}, {G(kLong, 800)}},
    {"long_press_16px_is_nothing", {D(0), M(100, 116, 100), M(200, 100, 100), T(900), U(1000)}, {}},
    {"long_press_16px_down_is_nothing", {D(0), M(100, 100, 116), T(900)}, {}},
    {"long_press_then_a_swipe_is_nothing_more",
     {D(0), T(800), M(810, 200, 100), U(820, 200, 100)},
     {G(kLong, 800)}},

    // ---- tap ----
    {"tap_300ms", {D(0), U(300), T(700), T(701), T(2000)}, {G(kTap, 701)}},
    {"tap_301ms_is_nothing", {D(0), U(301), T(3000)}, {}},
    {"tap_within_15px", {D(0), M(50, 115, 85), U(100, 115, 85), T(501)}, {G(kTap, 501)}},
    {"tap_16px_is_nothing", {D(0), M(50, 84, 100), U(100, 84, 100), T(3000)}, {}},
    {"tap_moved_and_back_is_nothing", {D(0), M(50, 100, 116), U(100, 100, 100), T(3000)}, {}},
    {"tap_found_at_the_next_down",
     {D(0), U(100), D(600), U(650), T(1051)},
     {G(kTap, 600), G(kTap, 1051)}},
    {"tap_right_across_the_wrap",
     {D(kLate), U(kLate + 100), T(kLate + 500), T(static_cast<uint32_t>(kLate + 501))},
     {G(kTap, 405)}},

    // ---- double click ----
    {"double_click_400ms_30px",
     {D(0), U(100), T(499), T(500), D(500, 130, 70), U(600, 130, 70), T(3000)},
     {G(kDouble, 600)}},
    {"double_click_gap_401ms",
     {D(0), U(100), D(501), U(550), T(951)},
     {G(kTap, 501), G(kTap, 951)}},
    {"double_click_31px_away",
     {D(0), U(100), D(300, 131, 100), U(350, 131, 100), T(751)},
     {G(kTap, 300), G(kTap, 751, 131)}},
    {"double_click_31px_away_vertically",
     {D(0), U(100), D(300, 100, 69), U(350, 100, 69), T(751)},
     {G(kTap, 300), G(kTap, 751, 100, 69)}},
    {"double_click_second_tap_300ms", {D(0), U(100), D(200), U(500)}, {G(kDouble, 500)}},
    {"second_touch_301ms", {D(0), U(100), D(200), U(501), T(3000)}, {G(kTap, 501)}},
    {"second_touch_moves_16px",
     {D(0), U(100), D(200), M(250, 116, 100), U(300, 116, 100), T(3000)},
     {G(kTap, 250)}},
    {"second_touch_a_long_press", {D(0), U(100), D(200), T(1000)}, {G(kTap, 1000), G(kLong, 1000)}},
    {"second_touch_a_swipe",
     {D(0), U(100), D(200), M(250, 100, 30), U(300, 100, 30)},
     {G(kTap, 250), G(kUp, 300)}},
    {"three_taps",
     {D(0), U(50), D(100), U(150), D(200), U(250), T(651)},
     {G(kDouble, 150), G(kTap, 651)}},

    // ---- anything else ----
    {"move_and_up_without_down", {M(0, 10, 10), U(10, 10, 10), T(3000)}, {}},
    {"a_down_while_held_starts_over",
     {D(0), D(700, 300, 300), T(1499), T(1500)},
     {G(kLong, 1500, 300, 300)}},
};

class Gestures : public testing::TestWithParam<GestureCase> {};

TEST_P(Gestures, RecognisesTheSequence)
{
    touch_gestures_t state;
    touch_gestures_init(&state);
    std::vector<touch_gesture_t> found;
    for (const Step &step : GetParam().steps) {
        if (!step.tick)
            touch_gestures_feed(&state, &step.event);
        touch_gesture_t gesture;
        // Loops because one step can bring out two: a second touch held from 200 to 1000 gives the
        // first tap and then the long press, both at 1000. Asking after each step also shows up a
        // gesture that comes too early, since its time would differ from the table's.
        while (touch_gestures_next(&state, step.event.time_ms, &gesture))
            found.push_back(gesture);
    }
    EXPECT_EQ(found, GetParam().gestures);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Gestures, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Never taken, the oldest gestures give way to the newest.
TEST(GestureQueue, KeepsTheNewestWhenNotTaken)
{
    touch_gestures_t state;
    touch_gestures_init(&state);
    // Two more than fit. The times expected below hold for a queue of 4: six swipes are made,
    // ending at 100, 1100 and so on to 5100, and the first two are lost.
    const int kSwipes = TOUCH_GESTURES_QUEUE + 2;
    for (int k = 0; k < kSwipes; ++k) {
        const uint32_t t = 1000u * k;
        const touch_event_t events[] = {{TOUCH_DOWN, 100, 100, t},
                                        {TOUCH_MOVE, 200, 100, t + 50},
                                        {TOUCH_UP, 200, 100, t + 100}};
        // No touch_gestures_next between the swipes, so that they pile up in the queue.
        for (const touch_event_t &e : events)
            touch_gestures_feed(&state, &e);
    }
    std::vector<uint32_t> times;
    touch_gesture_t gesture;
    while (touch_gestures_next(&state, 1000u * kSwipes, &gesture)) {
        EXPECT_EQ(gesture.kind, TOUCH_GESTURE_SWIPE_RIGHT);
        times.push_back(gesture.time_ms);
    }
    EXPECT_EQ(times, (std::vector<uint32_t>{2100, 3100, 4100, 5100}));
}

// Gestures are in the axes the events are given in: mapped into a rotated
// or mirrored drawing, a swipe down the panel is that drawing's swipe.
TEST(GesturesInADrawing, APanelSwipeDownInEachRotationAndMirroring)
{
    struct Case {
        uint16_t rotate;
        uint8_t mirror;
        // What a swipe towards larger panel y becomes in the drawing. At 90 degrees panel (x, y)
        // maps to (y, 319 - x), so (100, 100) to (100, 300) becomes (100, 219) to (300, 219), a
        // swipe right. Vertical mirroring reverses the panel's y, so at 90 degrees it turns right
        // into left.
        touch_gesture_kind_t kind;
    };
    const Case cases[] = {
        {0, MIRROR_NONE, kDown},      {90, MIRROR_NONE, kRight},    {180, MIRROR_NONE, kUp},
        {270, MIRROR_NONE, kLeft},    {0, MIRROR_VERTICAL, kUp},    {0, MIRROR_HORIZONTAL, kDown},
        {90, MIRROR_VERTICAL, kLeft}, {270, MIRROR_ORIGIN, kRight},
    };
    // Paint keeps the pointer to this buffer, so it is declared outside the loop; one 16-bit cell
    // for each panel pixel.
    std::vector<uint16_t> cells(320 * 480);
    for (const Case &c : cases) {
        Paint_NewImage(cells.data(), 320, 480, c.rotate, 0, 16);
        Paint.Mirror = c.mirror;
        touch_gestures_t state;
        touch_gestures_init(&state);
        const touch_event_t panel[] = {
            {TOUCH_DOWN, 100, 100, 0}, {TOUCH_MOVE, 100, 200, 100}, {TOUCH_UP, 100, 300, 200}};
        // By copy, since the mapped point is written back over e.x and e.y.
        for (touch_event_t e : panel) {
            ASSERT_TRUE(touch_to_image(&Paint, e.x, e.y, &e.x, &e.y));
            touch_gestures_feed(&state, &e);
        }
        touch_gesture_t gesture{};
        // Asked at the time of the lift: a swipe is ready at once, without the wait a tap needs.
        // The mirroring is widened to int because a stream prints a uint8_t as a character.
        ASSERT_TRUE(touch_gestures_next(&state, 200, &gesture)) << c.rotate << " " << int{c.mirror};
        EXPECT_EQ(gesture.kind, c.kind) << c.rotate << " " << int{c.mirror};
    }
}

TEST(GestureNames, OneForEachKind)
{
    const std::pair<touch_gesture_kind_t, const char *> names[] = {
        {TOUCH_GESTURE_SWIPE_UP, "swipe up"},
        {TOUCH_GESTURE_SWIPE_DOWN, "swipe down"},
        {TOUCH_GESTURE_SWIPE_LEFT, "swipe left"},
        {TOUCH_GESTURE_SWIPE_RIGHT, "swipe right"},
        {TOUCH_GESTURE_LONG_PRESS, "long press"},
        {TOUCH_GESTURE_DOUBLE_CLICK, "double click"},
        {TOUCH_GESTURE_TAP, "tap"},
        {TOUCH_GESTURE_NONE, ""},
        {static_cast<touch_gesture_kind_t>(99), ""},
    };
    // EXPECT_STREQ compares the text and tells a null pointer from an empty string, so
    // TOUCH_GESTURE_NONE has to give "" and not NULL.
    for (const auto &[kind, name] : names)
        EXPECT_STREQ(touch_gesture_name(kind), name) << kind;
}

}  // namespace
