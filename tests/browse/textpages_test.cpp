// The pager of the text pane over bodies stored by the test: page counts, break places, the
// page marks, the positions of each page, and every character of a body on a page.
#include "browse/textpages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/installation.h"
#include "support/recorder.h"

namespace {

using qv::MsgTextPages;
using qv::TextPage;

// A body of `n` characters: words of 1 to 9 letters, each followed by one blank, the letters
// telling their place, with `last` as the final character.
std::string words(std::size_t n, char last = 'Z') {
    std::string s;
    s.reserve(n);
    for (std::size_t w = 0; s.size() < n; ++w) {
        const std::size_t len = 1 + w % 9;
        for (std::size_t i = 0; i < len && s.size() < n; ++i)
            s += static_cast<char>('a' + (s.size() * 7 + w) % 26);
        if (s.size() < n) s += ' ';
    }
    if (n > 0) s.back() = last;
    return s;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override { qv::OP_CLOSE(qv::kOpen, 4); }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, 4); }

    static void store(std::uint32_t id, const std::string& body) {
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = id;
        qv::TXT.MsgText = body;
        ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
    }

    // Checks every page against the whole text and returns the positions of the whole text
    // that no page shows.
    std::string unshown() const {
        const std::string& text = pages.text();
        const int count = pages.pageCount() == 0 ? 1 : pages.pageCount();
        std::string covered(text.size(), '-');
        for (int n = 1; n <= count; ++n) {
            const TextPage p = pages.page(n);
            const bool continued = n > 1, more = n < count;
            const std::size_t lead = continued ? MsgTextPages::kContinued.size() : 0;
            EXPECT_LE(p.text.size(), MsgTextPages::kPaneSize) << "page " << n;
            if (continued) {
                EXPECT_EQ(p.text.substr(0, lead), "<CONTINUED>> \r\n");
            }
            if (more) {
                EXPECT_EQ(p.text.substr(p.text.size() - 18), " ..........<MORE>>");
            }
            const std::size_t body = p.text.size() - lead - (more ? 18 : 0);
            EXPECT_EQ(body, static_cast<std::size_t>(p.lastPos - p.firstPos + 1)) << "page " << n;
            // Pane position q shows text position q + offset.
            for (std::size_t q = lead + 1; q <= lead + body; ++q) {
                const std::size_t pos = q + static_cast<std::size_t>(p.offset);
                EXPECT_EQ(p.text[q - 1], text[pos - 1]) << "page " << n << " pane " << q;
                covered[pos - 1] = '+';
            }
        }
        std::string missing;
        for (std::size_t i = 0; i < covered.size(); ++i)
            if (covered[i] == '-') missing += std::to_string(i + 1) + "'" + text[i] + "' ";
        return missing;
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    MsgTextPages pages;
};

TEST_F(Pages, ShortBodiesAreOnePage) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{24000}}) {
        const std::string body = words(n);
        store(static_cast<std::uint32_t>(n + 1), body + "   ");  // stored with trailing blanks
        EXPECT_FALSE(pages.load(static_cast<std::uint32_t>(n + 1), "")) << n;
        EXPECT_EQ(pages.pageCount(), 0);
        EXPECT_EQ(pages.text(), body);
        const TextPage p = pages.page(1);
        EXPECT_EQ(p.text, body);
        EXPECT_EQ(p.firstPos, 1);
        EXPECT_EQ(p.lastPos, static_cast<std::int32_t>(n));
        EXPECT_EQ(p.offset, 0);
    }
    // A missing body is empty; with a subject only the subject line shows.
    EXPECT_FALSE(pages.load(999, ""));
    EXPECT_EQ(pages.text(), "");
    EXPECT_FALSE(pages.load(999, "Spring sale   "));
    EXPECT_EQ(pages.text(), "Subject: Spring sale\r\n\r\n");
}

TEST_F(Pages, TheSubjectLineCountsTowardsThePages) {
    const std::string body = words(24000 - 24);
    store(1, body);
    EXPECT_FALSE(pages.load(1, "Spring sale"));  // 24 + 23,976 = 24,000
    EXPECT_EQ(pages.text().size(), 24000u);
    EXPECT_TRUE(pages.load(1, "Spring sales"));  // 24,001
    EXPECT_EQ(pages.pageCount(), 2);
}

TEST_F(Pages, BreaksAtTheFirstBlankNearThePageEnd) {
    std::string body(32000, 'x');
    body[23948] = ' ';  // position 23,949: before the place of the break
    body[23959] = ' ';  // position 23,960: the first blank from 23,950 on
    body[23969] = ' ';
    store(1, body);
    ASSERT_TRUE(pages.load(1, ""));
    ASSERT_EQ(pages.pageCount(), 2);
    const TextPage one = pages.page(1), two = pages.page(2);
    EXPECT_EQ(one.firstPos, 1);
    EXPECT_EQ(one.lastPos, 23959);
    EXPECT_EQ(one.offset, 0);
    EXPECT_EQ(one.text.size(), 23959u + 18);
    EXPECT_EQ(two.firstPos, 23961);
    EXPECT_EQ(two.lastPos, 32000);
    EXPECT_EQ(two.offset, 23961 - 16);
    EXPECT_EQ(unshown(), "23960' ' ");  // the blank at the break belongs to no page
}

TEST_F(Pages, WithoutABlankNoCharacterIsLeftOut) {
    const std::string body(32001, 'y');
    store(1, body);
    ASSERT_TRUE(pages.load(1, ""));
    ASSERT_EQ(pages.pageCount(), 2);
    EXPECT_EQ(pages.page(1).lastPos, 23980);
    EXPECT_EQ(pages.page(2).firstPos, 23981);
    EXPECT_EQ(pages.page(2).lastPos, 32001);
    EXPECT_EQ(unshown(), "");
}

TEST_F(Pages, EveryCharacterOfALongBodyIsOnAPage) {
    struct Case {
        std::size_t length;
        int pages;
    } cases[] = {{24001, 2}, {32000, 2}, {32001, 2}, {47935, 2},
                 {47990, 3}, {48000, 3}, {48001, 3}, {64000, 3}};
    std::uint32_t id = 0;
    for (const Case& c : cases) {
        const std::string body = words(c.length);
        store(++id, body);
        ASSERT_TRUE(pages.load(id, "")) << c.length;
        EXPECT_EQ(pages.pageCount(), c.pages) << c.length;
        // Only blanks at the breaks are on no page.
        const std::string missing = unshown();
        EXPECT_EQ(missing.find_first_not_of("0123456789' "), std::string::npos)
            << c.length << ": " << missing;
        EXPECT_EQ(pages.page(pages.pageCount()).lastPos, static_cast<std::int32_t>(c.length));
    }
}

TEST_F(Pages, ALongBodyWithoutBlanksKeepsEveryCharacter) {
    for (std::size_t n : {std::size_t{48000}, std::size_t{64000}}) {
        std::string body;
        for (std::size_t i = 0; i < n; ++i) body += static_cast<char>('A' + i % 26);
        store(static_cast<std::uint32_t>(n), body);
        ASSERT_TRUE(pages.load(static_cast<std::uint32_t>(n), ""));
        EXPECT_EQ(pages.pageCount(), 3);
        EXPECT_EQ(unshown(), "") << n;
    }
}

TEST_F(Pages, TheSubjectLineGoesIntoTheCopyAndKeepsTheWholeBody) {
    const std::string body = words(64000, '!');
    store(1, body);
    ASSERT_TRUE(pages.load(1, "Quarterly figures"));
    EXPECT_EQ(pages.text(), "Subject: Quarterly figures\r\n\r\n" + body);
    EXPECT_EQ(qv::TXT.MsgText, body);  // the body's buffer holds the body alone
    const TextPage last = pages.page(3);
    EXPECT_EQ(last.lastPos, static_cast<std::int32_t>(30 + 64000));
    EXPECT_EQ(last.text.back(), '!');
    const std::string missing = unshown();
    EXPECT_EQ(missing.find_first_not_of("0123456789' "), std::string::npos) << missing;
}

}  // namespace
