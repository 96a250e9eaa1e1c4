// The indexer's words of one flush, and those it read from the word list: looked up for nearly
// every word it cuts, so kept in one array with an open-addressed table of their hashes beside
// it, instead of a node per word. An entry keeps its index until clear(); adding may move it in
// memory. An erased word keeps its entry, unused, until it is added again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

template <typename Value>
class WordCache {
public:
    using Entry = std::pair<std::string, Value>;

    Entry* find(std::string_view word) {
        Entry* e = slotOf(word);
        return e != nullptr && used_[static_cast<std::size_t>(e - entries_.data())] ? e : nullptr;
    }
    // A word that is not there (or was erased).
    Entry* add(std::string word, Value value) {
        if (Entry* e = slotOf(word)) {
            used_[static_cast<std::size_t>(e - entries_.data())] = 1;
            e->second = std::move(value);
            return e;
        }
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t h = hash(word);
        std::size_t i = h & mask_;
        while (slots_[i].at != 0) i = (i + 1) & mask_;
        entries_.emplace_back(std::move(word), std::move(value));
        used_.push_back(1);
        slots_[i] = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(entries_.size())};
        return &entries_.back();
    }
    // The word's entry, added with a default value when it is not there.
    Entry* at(std::string_view word) {
        Entry* e = find(word);
        return e != nullptr ? e : add(std::string(word), Value{});
    }
    void erase(std::string_view word) {
        if (Entry* e = find(word)) used_[static_cast<std::size_t>(e - entries_.data())] = 0;
    }
    void clear() {
        entries_.clear();
        used_.clear();
        std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // Every entry in the order added, erased ones included (a cache that erases nothing).
    std::vector<Entry>& entries() { return entries_; }
    Entry& entry(std::size_t index) { return entries_[index]; }
    std::size_t indexOf(const Entry* e) const { return static_cast<std::size_t>(e - entries_.data()); }

private:
    // The entry the word has or had, erased or not.
    Entry* slotOf(std::string_view word) {
        if (entries_.empty()) return nullptr;
        const std::size_t h = hash(word);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.at == 0) return nullptr;
            if (s.hash == static_cast<std::uint32_t>(h >> 32) && entries_[s.at - 1].first == word)
                return &entries_[s.at - 1];
        }
    }
    struct Slot {
        std::uint32_t hash = 0;  // the high half of the word's hash
        std::uint32_t at = 0;    // its entry + 1; 0 for a free slot
    };
    static std::size_t hash(std::string_view word) { return std::hash<std::string_view>{}(word); }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.at == 0) continue;
            const std::size_t h = hash(entries_[s.at - 1].first);
            std::size_t i = h & mask_;
            while (slots_[i].at != 0) i = (i + 1) & mask_;
            slots_[i] = {static_cast<std::uint32_t>(h >> 32), s.at};
        }
    }

    std::vector<Entry> entries_;
    std::vector<char> used_;  // per entry: 0 once erased
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace qv
