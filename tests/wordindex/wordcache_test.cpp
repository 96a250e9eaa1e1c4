// The indexer's word cache against a map of the same words: through its growth, erasures and
// additions again, and a clear.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "wordindex/wordcache.h"

namespace {

TEST(WordCache, FindsEveryWordItHoldsAndNoOther) {
    qv::WordCache<int> cache;
    std::map<std::string, int> model;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i) {
            std::string word = "W" + std::to_string(i * 7919 % 100003) + std::string(i % 30, 'X');
            if (model.count(word)) continue;
            model[word] = i;
            qv::WordCache<int>::Entry* e = cache.add(word, i);
            EXPECT_EQ(e->first, word);
        }
        EXPECT_EQ(cache.size(), model.size());
        for (const auto& [word, value] : model) {
            const auto* e = cache.find(word);
            ASSERT_NE(e, nullptr) << word;
            EXPECT_EQ(e->second, value);
        }
        EXPECT_EQ(cache.find("W-1"), nullptr);
        EXPECT_EQ(cache.find(""), nullptr);
        // The entries in the order they were added.
        int last = -1;
        for (const auto& [word, value] : cache.entries()) {
            EXPECT_GT(value, last);
            last = value;
        }
        // Erased words are not found, and come back with their new value when added again.
        int n = 0;
        for (const auto& [word, value] : model)
            if (n++ % 3 == 0) cache.erase(word);
        n = 0;
        for (const auto& [word, value] : model) {
            const bool erased = n++ % 3 == 0;
            EXPECT_EQ(cache.find(word) == nullptr, erased) << word;
            if (erased && n % 2 == 0) {
                EXPECT_EQ(cache.add(word, -value)->second, -value);
                EXPECT_EQ(cache.find(word)->second, -value);
            }
        }
        EXPECT_EQ(cache.at("W-1")->second, 0);
        EXPECT_NE(cache.find("W-1"), nullptr);
        cache.clear();
        EXPECT_TRUE(cache.empty());
        EXPECT_EQ(cache.find(model.begin()->first), nullptr);
        model.clear();
    }
}

}  // namespace
