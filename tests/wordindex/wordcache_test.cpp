// The indexer's word cache against a map of the same words: through its growth, words that
// share their hash's slot, and a clear.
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
        cache.clear();
        EXPECT_TRUE(cache.empty());
        EXPECT_EQ(cache.find(model.begin()->first), nullptr);
        model.clear();
    }
}

}  // namespace
