// The pages of a segment of the posting store: each word's list of one build (or merge) as an
// entry, the entries in word order cut into pages of about kPageBytes, appended at the end of
// the file's page table so that writing a segment touches only its own pages. The positions
// of a page's entries sit in a page of their own with the same number, read only by a phrase.
//
//   entry:           varint word - previous word of the page (the first: the word itself),
//                    varint records, varint bytes, the ascending message numbers as deltas
//   positions entry: varint bytes, then per record its count of positions and their gaps
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::pages {

constexpr std::size_t kPageBytes = 4000;

void putVarint(std::string& out, std::uint64_t v);
bool getVarint(const char*& p, const char* end, std::uint64_t& v);

struct Entry {
    std::uint32_t word = 0;
    std::uint64_t records = 0;
    std::string_view ids;  // delta varints
    std::string_view pos;  // empty where none were kept
};

// One page being filled.
class PageBuilder {
public:
    void add(std::uint32_t word, std::uint64_t records, std::string_view ids, std::string_view pos);
    bool empty() const { return entries_ == 0; }
    bool full() const { return ids_.size() + pos_.size() >= kPageBytes; }
    std::uint32_t first() const { return first_; }
    const std::string& ids() const { return ids_; }
    // Empty when no entry of the page has positions: the page then has no positions page.
    const std::string& pos() const { return anyPos_ ? pos_ : none_; }
    void clear();

private:
    std::string ids_, pos_, none_;
    std::uint32_t first_ = 0, last_ = 0;
    std::size_t entries_ = 0;
    bool anyPos_ = false;
};

// The entries of one page in order; `damaged()` once one could not be read.
class PageReader {
public:
    PageReader(std::string_view ids, std::string_view pos)
        : p_(ids.data()), end_(ids.data() + ids.size()), q_(pos.data()), qend_(pos.data() + pos.size()) {}
    bool next(Entry& e);
    bool damaged() const { return damaged_; }

private:
    const char *p_, *end_, *q_, *qend_;
    std::uint32_t last_ = 0;
    bool started_ = false, damaged_ = false;
};

// Ascending numbers as the gaps between them (the first from 0): a word's messages, and a
// segment's directory (the first word of each page). Decoding appends to `out`; false when
// the bytes are damaged.
std::string encodeAscending(const std::vector<std::uint32_t>& values);
bool decodeAscending(const void* blob, int bytes, std::vector<std::uint32_t>& out);

}  // namespace qv::pages
