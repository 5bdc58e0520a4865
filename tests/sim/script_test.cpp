// The touch-script format and the built-in script.
#include "lcdsim.h"
#include "platform.h"
#include "sim_internal.h"

#include <gtest/gtest.h>

using lcdsim::detail::TouchEvent;

namespace {

// Checks the touch-script parser from both sides: accepted texts must yield the exact events,
// rejected ones the exact message, and the built-in script must keep within the limits of the demo
// drawing. Two tables feed parameterised tests, where the case name becomes part of the test name
// and so must be a plain identifier, unique in its table. The parser is called directly through
// lcdsim::detail, rejected texts go through load_touch_script as well, and the last test loads a
// script into the emulator and lets delay() play it back as touch registers and interrupt edges.
struct GoodCase {
    const char *name;
    const char *text;
    std::vector<TouchEvent> events;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.name; }

const GoodCase kGood[] = {
    {"one_finger", "100 10 20\n", {{100, 1, {10, 0}, {20, 0}, 1}}},
    {"two_fingers", "5 0 0 319 479", {{5, 2, {0, 319}, {0, 479}, 1}}},
    {"lift", "7 up\n", {{7, 0, {0, 0}, {0, 0}, 1}}},
    {"blanks_comments_crlf",
     "# start\n\n  200   319 479  # corner\r\n300 up # done\n",
     {{200, 1, {319, 0}, {479, 0}, 3}, {300, 0, {0, 0}, {0, 0}, 4}}},
    {"equal_times_keep_order",
     "10 1 1\n10 up\n",
     {{10, 1, {1, 0}, {1, 0}, 1}, {10, 0, {0, 0}, {0, 0}, 2}}},
    {"empty", "", {}},
};

class GoodScript : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodScript, Parses)
{
    std::vector<TouchEvent> events;
    std::string error;
    ASSERT_TRUE(lcdsim::detail::parse_touch_script(GetParam().text, &events, &error)) << error;
    const auto &want = GetParam().events;
    ASSERT_EQ(events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(events[i].at_ms, want[i].at_ms) << i;
        EXPECT_EQ(events[i].fingers, want[i].fingers) << i;
        EXPECT_EQ(events[i].line, want[i].line) << i;  // for messages about the line
        // Slots past the finger count are not compared, so a lift is checked for time, count and
        // line only.
        for (int k = 0; k < want[i].fingers; ++k) {
            EXPECT_EQ(events[i].x[k], want[i].x[k]) << i;
            EXPECT_EQ(events[i].y[k], want[i].y[k]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Script, GoodScript, testing::ValuesIn(kGood),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadCase {
    const char *name;
    // A std::string rather than a char pointer, because binary_token holds a zero byte that would
    // end a C string early; its length of 10 is given by hand for the same reason.
    std::string text;
    std::string error;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

const BadCase kBad[] = {
    {"time_not_a_number", "abc 1 2", "line 1: time \"abc\" is not a whole number of milliseconds"},
    {"time_negative", "-5 up", "line 1: time \"-5\" is not a whole number of milliseconds"},
    {"time_too_big", "99999999999999999999999 up",
     "line 1: time 99999999999999999999999 is more than a day (86400000 ms at most)"},
    {"time_past_a_day", "86400001 up",
     "line 1: time 86400001 is more than a day (86400000 ms at most)"},
    // Binary and long tokens are shown cut to 40 bytes, as \xNN where not printable.
    {"binary_token", std::string("1\x00\x1b[2J 5 5", 10),
     "line 1: time \"1\\x00\\x1b[2J\" is not a whole number of milliseconds"},
    {"long_token", "1 " + std::string(100, '7') + " 5",
     "line 1: x \"" + std::string(40, '7') + "...\" is not on the panel (0..319)"},
    {"x_off_panel", "# c\n100 320 0", "line 2: x \"320\" is not on the panel (0..319)"},
    {"y_off_panel", "100 0 480", "line 1: y \"480\" is not on the panel (0..479)"},
    {"x_negative", "100 -1 2", "line 1: x \"-1\" is not on the panel (0..319)"},
    {"y2_off_panel", "100 1 2 3 480", "line 1: y2 \"480\" is not on the panel (0..479)"},
    {"x_not_a_number", "100 1a 2", "line 1: x \"1a\" is not on the panel (0..319)"},
    {"time_only", "100", "line 1: expected \"<ms> <x> <y> [<x2> <y2>]\" or \"<ms> up\""},
    {"one_coordinate", "100 5", "line 1: expected \"<ms> <x> <y> [<x2> <y2>]\" or \"<ms> up\""},
    {"four_coordinates", "100 1 2 3",
     "line 1: expected \"<ms> <x> <y> [<x2> <y2>]\" or \"<ms> up\""},
    {"down_is_not_a_word", "100 down",
     "line 1: expected \"<ms> <x> <y> [<x2> <y2>]\" or \"<ms> up\""},
    {"time_goes_back", "100 1 2\n\n50 up", "line 3: time 50 is before the previous line's 100"},
};

class BadScript : public testing::TestWithParam<BadCase> {};

TEST_P(BadScript, NamesTheLineAndTheProblem)
{
    std::vector<TouchEvent> events;
    std::string error;
    EXPECT_FALSE(lcdsim::detail::parse_touch_script(GetParam().text, &events, &error));
    EXPECT_EQ(error, GetParam().error);
    // Through the control API too, and nothing is queued.
    lcdsim::reset();
    // Emptied so that the second comparison can't pass on the text left by the first call.
    error.clear();
    EXPECT_FALSE(lcdsim::load_touch_script(GetParam().text, &error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Script, BadScript, testing::ValuesIn(kBad),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Script, BuiltInFigureStartsAfterTheDemoStartUpAndStaysOnThePanel)
{
    const std::vector<TouchEvent> events = lcdsim::detail::builtin_touch_script();
    ASSERT_FALSE(events.empty());
    EXPECT_GE(events.front().at_ms, 2600u);
    EXPECT_EQ(events.back().fingers, 0);
    int strokes = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(events[i].at_ms, events[i - 1].at_ms);
        }
        // Adds one for a lift, so the six strokes expected below are six events without fingers.
        strokes += events[i].fingers == 0;
        if (events[i].fingers) {
            // The demo's 11 x 11 square must fit: the figure is not cut.
            EXPECT_LE(events[i].x[0] + 10, 319);
            // An 11-pixel side reaches from y to y + 10, so 469 is the largest y allowed, and 309
            // the largest x.
            EXPECT_LE(events[i].y[0] + 10, 479);
        }
    }
    EXPECT_EQ(strokes, 6);
    // Round trip through the format keeps every event.
    std::string text;
    // Writes the first finger only, in the one-finger or the "up" form; after parsing, the number
    // of events is compared.
    for (const TouchEvent &e : events)
        text += e.fingers ? std::to_string(e.at_ms) + " " + std::to_string(e.x[0]) + " " +
                                std::to_string(e.y[0]) + "\n"
                          : std::to_string(e.at_ms) + " up\n";
    std::vector<TouchEvent> again;
    std::string error;
    ASSERT_TRUE(lcdsim::detail::parse_touch_script(text, &again, &error)) << error;
    EXPECT_EQ(again.size(), events.size());
}

TEST(Script, LoadedScriptDrivesReports)
{
    lcdsim::reset();
    std::string error;
    ASSERT_TRUE(lcdsim::load_touch_script("3 100 200\n20 up\n", &error)) << error;
    delay(30);
    EXPECT_EQ(lcdsim::touch_register(0x02), 0);
    EXPECT_EQ(lcdsim::touch_register(0x03), 0x40 | 0x00);  // lifted, raw x 219 = 0x0db
    EXPECT_EQ(lcdsim::touch_register(0x04), 0xDB);
    std::vector<std::string> edges;
    for (const std::string &line : lcdsim::trace())
        if (line.ends_with("edge 4 falling"))
            edges.push_back(line);
    // The press at 3 repeats one 10 ms period later at 13; the lift is reported at 20 straight
    // away, not at 23 when the next period would end.
    EXPECT_EQ(edges, (std::vector<std::string>{"3 edge 4 falling", "13 edge 4 falling",
                                               "20 edge 4 falling"}));
}

}  // namespace
