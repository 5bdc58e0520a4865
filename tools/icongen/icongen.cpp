#include "icongen.h"

#include <algorithm>
#include <cstdio>

namespace icongen {

namespace {

// Geometry is in eighths of a pixel and every pixel is sampled at a 4 x 4 grid
// of points at odd eighths: all maths is exact integer arithmetic, so every
// machine draws the same bytes. Sample points never fall on a whole or half
// pixel, so shapes with such coordinates have no ties on their straight edges.
constexpr int32_t kUnit = 8;
constexpr int32_t kSamples = 4;
constexpr int32_t kCentre = kIconSize * kUnit / 2;

constexpr int32_t px(int32_t pixels) { return pixels * kUnit; }

struct Point {
    int32_t x, y;
};

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRim{18, 58, 132};
constexpr Rgb kBody{32, 108, 212};
constexpr Rgb kBodyLight{86, 156, 238};
constexpr Rgb kOutline{14, 46, 108};

enum class Kind {
    Disc,           // centre a, radius r
    UpperHalfDisc,  // the part of Disc above its centre
    Ring,           // centre a, radii inner..r
    RoundBox,       // points within r of the rectangle a..b
    Capsule,        // points within r of the segment a..b
    Polygon,        // even-odd fill of the vertices
};

struct Shape {
    Kind kind;
    Point a{}, b{};
    int32_t r = 0, inner = 0;
    std::vector<Point> vertices{};
};

struct Layer {
    Shape shape;
    Rgb colour;
};

int64_t square(int64_t v) { return v * v; }

int64_t distance2(Point p, Point q) { return square(p.x - q.x) + square(p.y - q.y); }

bool in_capsule(const Shape &s, Point p)
{
    const int64_t ux = s.b.x - s.a.x, uy = s.b.y - s.a.y;
    const int64_t length2 = ux * ux + uy * uy;
    const int64_t t = (p.x - s.a.x) * ux + (p.y - s.a.y) * uy;
    if (t <= 0 || length2 == 0)
        return distance2(p, s.a) <= square(s.r);
    if (t >= length2)
        return distance2(p, s.b) <= square(s.r);
    // Squared distance to the line, scaled by length2 to stay in integers.
    return distance2(p, s.a) * length2 - t * t <= square(s.r) * length2;
}

bool in_polygon(const std::vector<Point> &v, Point p)
{
    bool inside = false;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const Point a = v[j], b = v[i];
        if ((a.y > p.y) == (b.y > p.y))
            continue;
        // Is p left of the edge's crossing at row p.y? Cross-multiplied, sign kept.
        const int64_t lhs = int64_t(p.x - a.x) * (b.y - a.y);
        const int64_t rhs = int64_t(p.y - a.y) * (b.x - a.x);
        if (b.y > a.y ? lhs < rhs : lhs > rhs)
            inside = !inside;
    }
    return inside;
}

bool contains(const Shape &s, Point p)
{
    switch (s.kind) {
    case Kind::Disc:
        return distance2(p, s.a) <= square(s.r);
    case Kind::UpperHalfDisc:
        return p.y < s.a.y && distance2(p, s.a) <= square(s.r);
    case Kind::Ring: {
        const int64_t d2 = distance2(p, s.a);
        return d2 >= square(s.inner) && d2 <= square(s.r);
    }
    case Kind::RoundBox: {
        const int32_t dx = std::max({s.a.x - p.x, p.x - s.b.x, 0});
        const int32_t dy = std::max({s.a.y - p.y, p.y - s.b.y, 0});
        return square(dx) + square(dy) <= square(s.r);
    }
    case Kind::Capsule:
        return in_capsule(s, p);
    case Kind::Polygon:
        return in_polygon(s.vertices, p);
    }
    return false;
}

// Layers are painted in order; a later layer covers the earlier ones.
using Picture = std::vector<Layer>;

Picture button()
{
    const Point c{kCentre, kCentre};
    return {
        {{Kind::Disc, c, {}, px(73)}, kRim},
        {{Kind::Disc, c, {}, px(67)}, kBody},
        {{Kind::UpperHalfDisc, c, {}, px(67)}, kBodyLight},
    };
}

// Quarter turns clockwise about the icon centre, exact in integers.
Point turn(Point p, int quarter_turns)
{
    for (int i = 0; i < quarter_turns; ++i)
        p = {2 * kCentre - p.y, p.x};
    return p;
}

Picture arrow(int quarter_turns)
{
    Picture picture = button();
    // Pointing up: a broad head on a shaft, centred on the button.
    const std::vector<Point> up = {
        {px(75), px(30)},  {px(114), px(72)}, {px(89), px(72)}, {px(89), px(118)},
        {px(61), px(118)}, {px(61), px(72)},  {px(36), px(72)},
    };
    Shape shape{Kind::Polygon};
    for (const Point p : up)
        shape.vertices.push_back(turn(p, quarter_turns));
    picture.push_back({shape, kWhite});
    return picture;
}

// A white part of the hand, drawn over a slightly larger copy in the outline colour
// so that each part stands out from those behind it.
void add_hand_part(Picture &picture, Shape shape)
{
    constexpr int32_t kOutlineWidth = 20;  // 2.5 pixels
    Shape outline = shape;
    outline.r += kOutlineWidth;
    picture.push_back({outline, kOutline});
    picture.push_back({shape, kWhite});
}

Shape capsule(Point a, Point b, int32_t r) { return {Kind::Capsule, a, b, r}; }
Shape round_box(Point a, Point b, int32_t r) { return {Kind::RoundBox, a, b, r}; }

Picture hand(int rings)
{
    Picture picture = button();
    // The fingertip, and the centre of the rings.
    const int32_t tx = px(64), ty = px(46);
    const auto at = [&](int32_t dx, int32_t dy) { return Point{tx + px(dx), ty + px(dy)}; };

    constexpr int32_t kRingWidth = px(4);
    const int32_t radii[] = {px(21), px(32)};
    for (int i = 0; i < rings; ++i) {
        picture.push_back({{Kind::Ring, at(0, 0), {}, radii[i], radii[i] - kRingWidth}, kWhite});
    }

    // Back to front: thumb, curled fingers, index finger, palm, cuff. Thumb and
    // index finger are filled once more over the palm so that they grow out of it.
    const Shape thumb = capsule(at(-16, 36), at(0, 60), px(8));
    const Shape index_finger = capsule(at(0, 4), at(0, 44), px(9));
    add_hand_part(picture, thumb);
    add_hand_part(picture, capsule(at(42, 40), at(42, 54), px(7)));
    add_hand_part(picture, capsule(at(30, 36), at(30, 52), px(8)));
    add_hand_part(picture, capsule(at(17, 34), at(17, 50), px(8)));
    add_hand_part(picture, index_finger);
    add_hand_part(picture, round_box(at(4, 48), at(40, 62), px(10)));
    picture.push_back({thumb, kWhite});
    picture.push_back({index_finger, kWhite});
    add_hand_part(picture, round_box(at(2, 74), at(40, 84), px(3)));
    return picture;
}

uint16_t to_rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    const uint32_t r5 = (r * 31 + 127) / 255, g6 = (g * 63 + 127) / 255, b5 = (b * 31 + 127) / 255;
    return static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5);
}

// The colour at one sample point: the topmost layer that covers it.
Rgb colour_at(const Picture &picture, Point p)
{
    for (auto layer = picture.rbegin(); layer != picture.rend(); ++layer) {
        if (contains(layer->shape, p))
            return layer->colour;
    }
    return kWhite;
}

std::vector<uint8_t> render(const Picture &picture)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kIconBytes);
    constexpr uint32_t kCount = kSamples * kSamples;
    for (int32_t y = 0; y < kIconSize; ++y) {
        for (int32_t x = 0; x < kIconSize; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int32_t sy = 0; sy < kSamples; ++sy) {
                for (int32_t sx = 0; sx < kSamples; ++sx) {
                    const Point p{x * kUnit + 2 * sx + 1, y * kUnit + 2 * sy + 1};
                    const Rgb c = colour_at(picture, p);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            const uint16_t word = to_rgb565((r + kCount / 2) / kCount, (g + kCount / 2) / kCount,
                                            (b + kCount / 2) / kCount);
            bytes.push_back(static_cast<uint8_t>(word & 0xFF));
            bytes.push_back(static_cast<uint8_t>(word >> 8));
        }
    }
    return bytes;
}

}  // namespace

std::vector<Icon> render_icons()
{
    return {
        {"gImage_up", render(arrow(0))},        {"gImage_down", render(arrow(2))},
        {"gImage_right", render(arrow(1))},     {"gImage_left", render(arrow(3))},
        {"gImage_long_press", render(hand(1))}, {"gImage_double_click", render(hand(2))},
    };
}

std::string source_text(const std::vector<Icon> &icons)
{
    constexpr std::size_t kBytesPerLine = 16;
    std::string text =
        "// The six 150 x 150 button icons: RGB565 words, low byte first, rows top to bottom.\n"
        "// Generated by tools/icongen (make icons); change the generator, not this file.\n"
        "#include \"image.h\"\n";
    char hex[8];
    for (const Icon &icon : icons) {
        text += "\nconst unsigned char ";
        text += icon.name;
        text += "[" + std::to_string(icon.bytes.size()) + "] = {\n";
        for (std::size_t i = 0; i < icon.bytes.size(); ++i) {
            std::snprintf(hex, sizeof hex, "0x%02x,", icon.bytes[i]);
            if (i % kBytesPerLine == 0)
                text += "    ";
            text += hex;
            if (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == icon.bytes.size())
                text += '\n';
        }
        text += "};\n";
    }
    return text;
}

}  // namespace icongen
