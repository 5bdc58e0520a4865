/*
 * Keeps rendered glyphs in a list ordered by last use, with a hash index of iterators into it, so
 * a hit moves its entry to the front without copying it. A miss renders, evicts from the back
 * until the new glyph fits, then inserts. List, index and byte total must change together.
 */
#include "glyph_cache.h"

namespace glyph_cache {

const Glyph *Cache::get(uint64_t font, uint32_t glyph, const Render &render)
{
    const Key key{font, glyph};
    if (const auto it = index_.find(key); it != index_.end()) {
        entries_.splice(entries_.begin(), entries_, it->second);
        return &it->second->glyph;
    }
    Glyph rendered;
    if (!render(&rendered)) {
        return nullptr;
    }
    const size_t need = cost(rendered);
    if (need > bound_) {
        uncached_ = std::move(rendered);
        return &uncached_;
    }
    // The subtraction cannot wrap: a glyph costing more than the bound has already returned.
    evict_to(bound_ - need);
    entries_.push_front(Entry{key, std::move(rendered)});
    index_.emplace(key, entries_.begin());
    bytes_ += need;
    return &entries_.front().glyph;
}

void Cache::drop_font(uint64_t font)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->key.font == font) {
            bytes_ -= cost(it->glyph);
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void Cache::set_bound(size_t bytes)
{
    bound_ = bytes;
    evict_to(bound_);
}

void Cache::evict_to(size_t bound)
{
    while (bytes_ > bound && !entries_.empty()) {
        const Entry &last = entries_.back();
        bytes_ -= cost(last.glyph);
        index_.erase(last.key);
        entries_.pop_back();
    }
}

}  // namespace glyph_cache
