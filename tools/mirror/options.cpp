/*
 * Turns the command line into the fields of an Options structure. parse_options walks the
 * arguments once: a bare switch sets its field at once, and an option with a value takes the next
 * argument, which is checked before the field is written. Numbers, also those inside a region, go
 * through whole. The first wrong argument ends the walk with a message, and the fields set before
 * it keep their new values. Fields no argument names stay as the caller passed them.
 */
#include "options.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace mirror {
namespace {

// Accepts text only if all of it is one decimal number from 0 to max. from_chars takes no leading
// space or sign for an unsigned type, so "-5" and "+5" fail, and a number too large for 64 bits
// comes back as an error. *value is written only on success.
bool whole(std::string_view text, uint64_t max, uint64_t *value)
{
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit: for "30fps" it reads 30 and end
    // points at the f, so the text is refused.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > max)
        return false;
    *value = v;
    return true;
}

// WxH+X+Y, as X11 geometry strings write it.
bool parse_region(std::string_view text, Rect *region)
{
    // For "480x320+10+20" x_at is 3, plus1 is 7 and plus2 is 10, which cuts the text into 480,
    // 320, 10 and 20.
    const size_t x_at = text.find('x');
    const size_t plus1 = text.find('+');
    const size_t plus2 = plus1 == std::string_view::npos ? plus1 : text.find('+', plus1 + 1);
    // A missing first plus makes plus2 npos too, so one test covers both. An x behind the first
    // plus must go here, or the length plus1 - x_at - 1 below would wrap around.
    if (x_at == std::string_view::npos || plus2 == std::string_view::npos || x_at > plus1)
        return false;
    // With each number at most 32767, x + w and y + h stay at or below 65534 and fit an int.
    constexpr uint64_t kMax = 32767;
    uint64_t w, h, x, y;
    // A third plus ends up in the last piece, where whole refuses it. Whether the region lies
    // inside the output is not checked here, as the output is not known yet.
    if (!whole(text.substr(0, x_at), kMax, &w) ||
        !whole(text.substr(x_at + 1, plus1 - x_at - 1), kMax, &h) ||
        !whole(text.substr(plus1 + 1, plus2 - plus1 - 1), kMax, &x) ||
        !whole(text.substr(plus2 + 1), kMax, &y) || w == 0 || h == 0)
        return false;
    *region = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// Exactly a # and six hex digits in either case; the short form #rgb is refused by its length.
bool parse_colour(std::string_view text, uint32_t *rgb)
{
    uint64_t value = 0;
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (char c : text.substr(1)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "#1a2B3c" grows from 0x1 over 0x1a to
        // 0x1a2b3c. Six digits fill 24 bits, so the cast below loses nothing.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    *rgb = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::string usage()
{
    // The defaults and ranges in this text are written by hand; they must be changed together with
    // the initialisers in Options and the limits in parse_options.
    return "usage: lcdkit-mirror [options]\n"
           "  --source wayland|x11|drm|fbdev  the screen to mirror (default: the first that "
           "works, in this order)\n"
           "  --output NAME        wayland: the output (default: the first)\n"
           "  --display NAME       x11: the X display (default: DISPLAY)\n"
           "  --connector NAME     drm: the connector, e.g. HDMI-A-1 (default: the first "
           "connected one)\n"
           "  --fb PATH            fbdev: the framebuffer device (default: /dev/fb0)\n"
           "  --region WxH+X+Y     the part of the output to show (default: all of it)\n"
           "  --rotation 0|90|180|270  the panel's rotation (default: 90, landscape)\n"
           "  --background #rrggbb the colour of the borders (default: #000000)\n"
           "  --fps N              captures a second at most, 1 to 240 (default: 30)\n"
           "  --interlace on|off|auto  even rows, then odd rows of a large change (default: "
           "auto)\n"
           "  --no-touch           no touchscreen through /dev/uinput\n"
           "  --no-cursor          x11: leave the cursor out\n"
           "  --blank-after S      the panel sleeps after S seconds without change or touch; "
           "0: never (default: 600)\n"
           "  --frames N           end after N frames sent\n"
           "  --stats              one line of figures a second\n"
           "  --help               this text\n";
}

// Returns true with *help set as soon as --help is met, without looking at the arguments behind
// it. A repeated option overwrites the earlier value.
bool parse_options(const std::vector<std::string> &args, Options *options, bool *help,
                   std::string *error)
{
    *help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &name = args[i];
        // Builds messages such as "--fps: '0': use 1 to 240". name still refers to the option
        // after i has moved on to its value.
        auto fail = [&](const std::string &what) {
            *error = name + ": " + what;
            return false;
        };
        if (name == "--help") {
            *help = true;
            return true;
        }
        if (name == "--no-touch") {
            options->touch = false;
            continue;
        }
        if (name == "--no-cursor") {
            options->cursor = false;
            continue;
        }
        if (name == "--stats") {
            options->stats = true;
            continue;
        }
        // An option with a value must stand both here and in the chain below: missing here it is
        // unknown, missing there its value is swallowed without effect.
        static constexpr std::string_view kWithValue[] = {
            "--source",   "--output",     "--display", "--connector", "--fb",          "--region",
            "--rotation", "--background", "--fps",     "--interlace", "--blank-after", "--frames"};
        bool takes_value = false;
        for (std::string_view known : kWithValue)
            takes_value = takes_value || known == name;
        if (!takes_value)
            return fail("unknown option");
        if (i + 1 >= args.size())
            return fail("needs a value");
        // The next argument is the value whatever it looks like: "--output --stats" asks for an
        // output called --stats.
        const std::string &value = args[++i];
        uint64_t number = 0;
        if (name == "--source") {
            if (value != "wayland" && value != "x11" && value != "drm" && value != "fbdev")
                return fail("'" + value + "': use wayland, x11, drm or fbdev");
            options->source = value;
        } else if (name == "--output") {
            options->output = value;
        } else if (name == "--display") {
            options->display = value;
        } else if (name == "--connector") {
            options->connector = value;
        } else if (name == "--fb") {
            options->fb = value;
        } else if (name == "--region") {
            Rect region;
            if (!parse_region(value, &region))
                return fail("'" + value + "': use WxH+X+Y, e.g. 480x320+0+0");
            options->region = region;
        } else if (name == "--rotation") {
            // The limit refuses 360 and the remainder refuses 45, which leaves the four right
            // angles.
            if (!whole(value, 270, &number) || number % 90 != 0)
                return fail("'" + value + "': use 0, 90, 180 or 270");
            options->rotation = static_cast<int>(number);
        } else if (name == "--background") {
            if (!parse_colour(value, &options->background))
                return fail("'" + value + "': use #rrggbb, e.g. #000000");
        } else if (name == "--fps") {
            if (!whole(value, 240, &number) || number == 0)
                return fail("'" + value + "': use 1 to 240");
            options->fps = static_cast<int>(number);
        } else if (name == "--interlace") {
            if (value == "on")
                options->interlace = Interlace::on;
            else if (value == "off")
                options->interlace = Interlace::off;
            else if (value == "auto")
                options->interlace = Interlace::automatic;
            else
                return fail("'" + value + "': use on, off or auto");
        } else if (name == "--blank-after") {
            if (!whole(value, 86400, &number))
                return fail("'" + value + "': use 0 (never) to 86400 seconds");
            options->blank_after_s = static_cast<uint32_t>(number);
        } else if (name == "--frames") {
            // Zero is refused because in Options it stands for no limit.
            if (!whole(value, UINT32_MAX, &number) || number == 0)
                return fail("'" + value + "': use 1 or more");
            options->frames = number;
        }
    }
    return true;
}

}  // namespace mirror
