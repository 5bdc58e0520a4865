// The touch-script format and the built-in script that a bare run plays.
#include "sim_internal.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <sstream>

namespace lcdsim::detail {
namespace {

// Turns touch scripts, one event per text line, into a list of timed finger events, and generates
// the same kind of list for a built-in drawing. A script is cut into lines and words, each line is
// checked as a time followed by coordinates or a lift, and the first bad line ends the parse with
// a numbered message. The drawing goes the other way: corner lists are interpolated into closely
// spaced touches on one running clock, with a lift after each stroke.
constexpr const char *kLineForms = "\"<ms> <x> <y> [<x2> <y2>]\" or \"<ms> up\"";

bool parse_coordinate(const std::string &token, const char *name, int limit, uint16_t *value,
                      std::string *error)
{
    uint64_t v = 0;
    // The limit is exclusive, and it is checked before the value is narrowed to 16 bits: on a
    // 320-pixel width 319 passes and 320 is refused.
    if (parse_ms(token, &v) != Whole::ok || v >= static_cast<uint64_t>(limit)) {
        *error = std::string(name) + " \"" + printable(token) + "\" is not on the panel (0.." +
                 std::to_string(limit - 1) + ")";
        return false;
    }
    *value = static_cast<uint16_t>(v);
    return true;
}

// Needs at least one token, which the caller ensures by skipping empty lines. On false the error
// is set and the event may be half filled.
bool parse_line(const std::vector<std::string> &tokens, TouchEvent *event, std::string *error)
{
    switch (parse_ms(tokens[0], &event->at_ms)) {
    case Whole::ok:
        break;
    case Whole::not_a_number:
        *error = "time \"" + printable(tokens[0]) + "\" is not a whole number of milliseconds";
        return false;
    case Whole::too_large:
        *error = "time " + printable(tokens[0]) + " is more than a day (" +
                 std::to_string(kLongestRunMs) + " ms at most)";
        return false;
    }
    // A lift has exactly two tokens; "100 up 5" falls through to the coordinate check and "100 50"
    // to the message about the expected forms.
    if (tokens.size() == 2 && tokens[1] == "up") {
        *event = {event->at_ms, 0, {}, {}};
        return true;
    }
    if (tokens.size() != 3 && tokens.size() != 5) {
        *error = std::string("expected ") + kLineForms;
        return false;
    }
    event->fingers = tokens.size() == 3 ? 1 : 2;
    for (int k = 0; k < event->fingers; ++k) {
        // Finger 0 takes tokens 1 and 2, finger 1 takes tokens 3 and 4.
        const size_t at = 1 + 2 * static_cast<size_t>(k);
        if (!parse_coordinate(tokens[at], k ? "x2" : "x", kPanelWidth, &event->x[k], error) ||
            !parse_coordinate(tokens[at + 1], k ? "y2" : "y", kPanelHeight, &event->y[k], error))
            return false;
    }
    return true;
}

// ---- the built-in figure: a house, drawn stroke by stroke
struct Point {
    int x, y;
};
constexpr Point kWalls[] = {{60, 230}, {250, 230}, {250, 420}, {60, 420}, {60, 230}};
constexpr Point kRoof[] = {{40, 240}, {155, 110}, {270, 240}};
// Both ends rest on the roof's right slope: at x 200 it is at y 160.9, at x 230 at y 194.8.
constexpr Point kChimney[] = {{200, 161}, {200, 125}, {230, 125}, {230, 195}};
constexpr Point kDoor[] = {{130, 420}, {130, 330}, {180, 330}, {180, 420}};
constexpr Point kLeftWindow[] = {{85, 265}, {125, 265}, {125, 305}, {85, 305}, {85, 265}};
constexpr Point kRightWindow[] = {{185, 265}, {225, 265}, {225, 305}, {185, 305}, {185, 265}};
constexpr std::span<const Point> kHouse[] = {kWalls, kRoof,       kChimney,
                                             kDoor,  kLeftWindow, kRightWindow};

// The demo first reads touches at 2840 ms (resets, waits and two 1 s pauses).
constexpr uint64_t kFigureStartMs = 3000;
constexpr uint64_t kStepMs = 10;   // one point per report
constexpr double kStepPixels = 5;  // well below the 11-pixel squares: a solid line
constexpr uint64_t kLiftMs = 100;  // between strokes

}  // namespace

// All or nothing: the caller's list is replaced only once every line has passed.
bool parse_touch_script(const std::string &text, std::vector<TouchEvent> *events,
                        std::string *error)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<TouchEvent> parsed;
    // Blank and comment lines are counted too, so the number in a message matches the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t comment = line.find('#'); comment != std::string::npos)
            line.resize(comment);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.empty())
            continue;
        TouchEvent event{};
        std::string problem;
        // Equal times are allowed; only a step backwards is an error, and the first event has
        // nothing to be compared with.
        if (parse_line(tokens, &event, &problem) && !parsed.empty() &&
            event.at_ms < parsed.back().at_ms)
            problem = "time " + std::to_string(event.at_ms) + " is before the previous line's " +
                      std::to_string(parsed.back().at_ms);
        if (!problem.empty()) {
            *error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        // Set only after parse_line, whose lift branch overwrites the whole event.
        event.line = number;
        parsed.push_back(event);
    }
    *events = std::move(parsed);
    return true;
}

std::vector<TouchEvent> builtin_touch_script()
{
    std::vector<TouchEvent> events;
    uint64_t t = kFigureStartMs;
    auto touch = [&](double x, double y) {
        events.push_back({t,
                          1,
                          {static_cast<uint16_t>(std::lround(x)), 0},
                          {static_cast<uint16_t>(std::lround(y)), 0}});
        t += kStepMs;
    };
    for (std::span<const Point> stroke : kHouse) {
        for (size_t i = 0; i + 1 < stroke.size(); ++i) {
            const Point a = stroke[i], b = stroke[i + 1];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            // Rounding up keeps the spacing at or below kStepPixels: a 190-pixel wall gives 38
            // steps. At least one step keeps the divisions below from dividing by zero.
            const int steps = std::max(1, static_cast<int>(std::ceil(length / kStepPixels)));
            // The segment's end is left out because the next segment starts with it; the stroke's
            // last corner is added after the loop.
            for (int s = 0; s < steps; ++s)
                touch(a.x + (b.x - a.x) * s / static_cast<double>(steps),
                      a.y + (b.y - a.y) * s / static_cast<double>(steps));
        }
        touch(stroke.back().x, stroke.back().y);
        // The clock has already moved on, so the lift comes one step after the last point. For the
        // walls, 153 touches run from 3000 to 4520 ms, the lift is at 4530 and the roof starts at
        // 4630.
        events.push_back({t, 0, {}, {}});
        t += kLiftMs;
    }
    return events;
}

}  // namespace lcdsim::detail
