// Rendered glyphs of every font, least recently used out past one bound
// over all of them. Internal to lcdkit_text.
#ifndef LCDKIT_TEXT_GLYPH_CACHE_H
#define LCDKIT_TEXT_GLYPH_CACHE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

namespace glyph_cache {

// FreeType's 8-bit coverage of one glyph, placed from its origin.
struct Glyph {
    int32_t left = 0;  // bitmap_left: columns right of the pen
    int32_t top = 0;   // bitmap_top: rows above the baseline
    uint32_t width = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> coverage;  // rows * width, top row first
};

// Renders a glyph of a font; false if FreeType could not.
using Render = std::function<bool(Glyph *)>;

class Cache {
public:
    static constexpr size_t kDefaultBytes = size_t{1} << 20;
    // What an entry costs beyond its coverage: its key, record and links.
    static constexpr size_t kEntryBytes = 96;

    // The glyph, rendered on a miss. The pointer holds until the next call.
    const Glyph *get(uint64_t font, uint32_t glyph, const Render &render);
    void drop_font(uint64_t font);
    void set_bound(size_t bytes);
    size_t bytes() const { return bytes_; }

private:
    struct Key {
        uint64_t font;
        uint32_t glyph;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            return std::hash<uint64_t>()(k.font * 0x9E3779B97F4A7C15u ^ k.glyph);
        }
    };
    struct Entry {
        Key key;
        Glyph glyph;
    };
    static size_t cost(const Glyph &g) { return g.coverage.size() + kEntryBytes; }
    void evict_to(size_t bound);

    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    size_t bytes_ = 0;
    size_t bound_ = kDefaultBytes;
    Glyph uncached_;  // a glyph larger than the whole bound
};

}  // namespace glyph_cache

#endif
