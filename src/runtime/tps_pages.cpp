/*
 * Packs numbers into variable-length bytes and stores a page's entries as gaps between ascending
 * words. PageBuilder fills two strings in step, one for message numbers and one for positions;
 * PageReader walks them with a cursor each, so entries pair up by order alone. The views it hands
 * out point into the page's own bytes, which must outlive them.
 */
#include "runtime/tps_pages.h"

namespace qv::pages {

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes AC 02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// False when the bytes end early or a tenth byte still asks for more; `p` has moved by then.
bool getVarint(const char*& p, const char* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

void PageBuilder::add(std::uint32_t word, std::uint64_t records, std::string_view ids,
                      std::string_view pos) {
    if (entries_ == 0) first_ = word;
    // Words must ascend: a lower one would wrap this unsigned gap.
    putVarint(ids_, word - (entries_ == 0 ? 0 : last_));
    putVarint(ids_, records);
    putVarint(ids_, ids.size());
    ids_.append(ids);
    putVarint(pos_, pos.size());
    pos_.append(pos);
    anyPos_ = anyPos_ || !pos.empty();
    last_ = word;
    ++entries_;
}

void PageBuilder::clear() {
    ids_.clear(), pos_.clear();
    // last_ may stay stale, as add() ignores it while there are no entries.
    entries_ = 0;
    anyPos_ = false;
}

bool PageReader::next(Entry& e) {
    if (damaged_ || p_ == end_) return false;
    std::uint64_t delta, records, bytes;
    // A gap of 0 is valid only in the first entry, for word 0.
    if (!getVarint(p_, end_, delta) || !getVarint(p_, end_, records) ||
        !getVarint(p_, end_, bytes) || bytes > static_cast<std::uint64_t>(end_ - p_) ||
        (started_ && delta == 0) || last_ + delta > 0xFFFFFFFFull) {
        damaged_ = true;
        return false;
    }
    e.word = static_cast<std::uint32_t>(last_ + delta);
    e.records = records;
    e.ids = std::string_view(p_, bytes);
    p_ += bytes;
    e.pos = {};
    // With a positions page, even an entry without positions has its length, 0, to consume here.
    if (q_ != qend_) {
        std::uint64_t n;
        if (!getVarint(q_, qend_, n) || n > static_cast<std::uint64_t>(qend_ - q_)) {
            damaged_ = true;
            return false;
        }
        e.pos = std::string_view(q_, n);
        q_ += n;
    }
    last_ = e.word;
    started_ = true;
    return true;
}

// 5, 9, 260 are stored as 5, 4, 251.
std::string encodeAscending(const std::vector<std::uint32_t>& values) {
    std::string out;
    std::uint32_t last = 0;
    for (const std::uint32_t v : values) {
        putVarint(out, v - last);
        last = v;
    }
    return out;
}

// On false, `out` keeps what was decoded before the damage.
bool decodeAscending(const void* blob, int bytes, std::vector<std::uint32_t>& out) {
    const char* p = static_cast<const char*>(blob);
    const char* end = p + bytes;
    std::uint64_t at = 0;
    bool first = true;
    while (p < end) {
        std::uint64_t d;
        if (!getVarint(p, end, d) || (!first && d == 0)) return false;
        at += d;
        if (at > 0xFFFFFFFFull) return false;
        out.push_back(static_cast<std::uint32_t>(at));
        first = false;
    }
    return true;
}

}  // namespace qv::pages
