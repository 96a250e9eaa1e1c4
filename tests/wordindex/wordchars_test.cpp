// The word-character tables, the word-cutting rule, the index-word test and the position services.
#include "wordindex/wordchars.h"

#include <gtest/gtest.h>

#include <string>

#include "dictionary/dictionary.h"

namespace {

using qv::EndWordHash;
using qv::InWordHash;
using qv::IsJunkHash;
using qv::StartWordHash;

// The tables are process-wide: every test starts and ends with exactly the defaults.
class WordDefinition : public ::testing::Test {
protected:
    // A call to DefaultWordDefinition would not be enough here: it leaves alone the entries it
    // does not list, as DefaultTables shows with InWordHash['a'], so a value written by one test
    // could reach the next.
    void SetUp() override { qv::ResetWordDefinition(); }
    void TearDown() override { qv::ResetWordDefinition(); }
};

// In the three cutting tables 0 admits a character to that place in a word and 1 keeps it out. By
// default the beginning and the end of a word admit the same characters, and the inside admits a
// few more.
TEST_F(WordDefinition, DefaultTables) {
    // These may stand inside a word but neither begin nor end one, which is what keeps "U.S.A",
    // "12:30" and "it\x92s" whole in the cutting test.
    const std::string insideOnly = ".:_~\x91\x92\x93\x94";
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(EndWordHash[c], StartWordHash[c]) << c;
        const bool inside = insideOnly.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(InWordHash[c], inside ? 0 : StartWordHash[c]) << c;
    }
    // The codes are mostly the edges of runs: 47 and 58 lie on either side of the digits, 64 and
    // 91 of the capitals, 96 and 123 of the small letters. The second list takes the inner edges,
    // such as 48 and 57.
    for (int c :
         {0, 31, 32, 33, 47, 58, 64, 91, 93, 95, 96, 123, 126, 133, 135, 145, 148, 160, 180})
        EXPECT_EQ(StartWordHash[c], 1) << c;
    for (int c :
         {48, 57, 65, 90, 92, 94, 97, 122, 127, 128, 132, 136, 144, 149, 159, 161, 179, 181, 255})
        EXPECT_EQ(StartWordHash[c], 0) << c;

    // The classes go by exact code, so case matters: 'A' is 3 and 'M' is 2, while 'a' and 'm' are
    // 0.
    struct Junk {
        int code, cls;
    } junk[] = {{'0', 1}, {'9', 1}, {'+', 1},  {'-', 1}, {'.', 1}, {',', 0}, {'/', 0},
                {':', 2}, {'M', 2}, {'P', 2},  {'X', 2}, {'[', 2}, {']', 2}, {135, 2},
                {160, 2}, {163, 2}, {180, 2},  {'A', 3}, {'F', 3}, {'H', 3}, {'G', 0},
                {'a', 0}, {'m', 0}, {'\\', 0}, {'^', 0}, {255, 0}};
    for (const Junk& j : junk) EXPECT_EQ(IsJunkHash[j.code], j.cls) << j.code;

    // Entries the defaults do not list keep what they hold.
    InWordHash['a'] = 7;
    qv::DefaultWordDefinition();
    EXPECT_EQ(InWordHash['a'], 7);
}

// What a case changes before its text is cut. Wildcards leaves the tables as they are and alters
// only the WordChars argument.
enum class Tables { Defaults, DashMayBegin, DotMayBegin, DotKept, CircumflexMarked, Wildcards };

// The words of a text as "start-end:word", blank-separated.
std::string cut(std::string_view text, qv::WordChars chars) {
    // Positions count from 1 and the end is inclusive, so a single "x" gives "1-1:x". start(),
    // end() and word() are read only after next() has returned true.
    std::string out;
    qv::WordCutter cutter(text, chars);
    while (cutter.next()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(cutter.start()) + "-" + std::to_string(cutter.end()) + ":";
        out += cutter.word();
    }
    return out;
}

// A word begins at a character that StartWordHash admits, runs on while InWordHash admits the next
// one, and loses from its end what EndWordHash refuses. In "(see file_name~2.)" the bracket is
// passed over, "see" is 2-4, and the second word runs from 6 to the dot at 17, which is trimmed,
// leaving 6-16.
TEST_F(WordDefinition, CuttingRule) {
    struct Case {
        const char* text;
        Tables tables;
        const char* words;
    } cases[] = {
        {"", Tables::Defaults, ""},
        {" \t,;--!? ", Tables::Defaults, ""},
        {"U.S.A.", Tables::Defaults, "1-5:U.S.A"},
        {"end..start", Tables::Defaults, "1-3:end 6-10:start"},
        {"wait...what", Tables::Defaults, "1-4:wait 8-11:what"},
        {"e-mail", Tables::Defaults, "1-1:e 3-6:mail"},
        {"don't", Tables::Defaults, "1-3:don 5-5:t"},
        {"12:30", Tables::Defaults, "1-5:12:30"},
        {"C:\\DOS", Tables::Defaults, "1-6:C:\\DOS"},
        {"x", Tables::Defaults, "1-1:x"},
        {"say hello", Tables::Defaults, "1-3:say 5-9:hello"},
        {"(see file_name~2.)", Tables::Defaults, "2-4:see 6-16:file_name~2"},
        {"caf\xE9 \x93quoted\x94", Tables::Defaults, "1-4:caf\xE9 7-12:quoted"},
        {"it\x92s a\xA0"
         "b",
         Tables::Defaults, "1-4:it\x92s 6-6:a 8-8:b"},
        // A character that may begin a word but is trimmed from its end gives, alone, no word.
        {"a - b", Tables::DashMayBegin, "1-1:a 5-5:b"},
        // The first character is never tested against InWordHash.
        {"-x", Tables::DashMayBegin, "1-2:-x"},
        {"..x", Tables::DotMayBegin, "2-3:.x"},
        // Two dots end the word before the first even where a dot is not trimmed.
        {"end..start U.S.A.", Tables::DotKept, "1-3:end 6-10:start 12-17:U.S.A."},
        {"^abc", Tables::Defaults, "1-4:^abc"},
        {"^abc", Tables::CircumflexMarked, "2-4:abc"},
        {"mess* ?ail*", Tables::Defaults, "1-4:mess 8-10:ail"},
        {"mess* ?ail*", Tables::Wildcards, "1-5:mess* 7-11:?ail*"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, not once for each case, so without this a table
        // changed for one case would still be changed for the next.
        qv::ResetWordDefinition();
        // Only the beginning is opened to the dash; the inside and the end still refuse it. That
        // is why "-x" is a word while the lone dash in "a - b" is trimmed to nothing.
        if (c.tables == Tables::DashMayBegin) StartWordHash['-'] = 0;
        if (c.tables == Tables::DotMayBegin) StartWordHash['.'] = 0;
        // With the end open to the dot, "U.S.A." keeps its last one and runs 12-17 rather than
        // 12-16.
        if (c.tables == Tables::DotKept) EndWordHash['.'] = 0;
        if (c.tables == Tables::CircumflexMarked) StartWordHash[qv::kCircumflex] = 1;
        const auto chars =
            c.tables == Tables::Wildcards ? qv::WordChars::Wildcards : qv::WordChars::Tables;
        EXPECT_EQ(cut(c.text, chars), c.words) << '"' << c.text << '"';
    }
}

// The flag does more than admit numbers: "1996" passes only with it, but "DECADE" passes only
// without it. Length counts as well: 39 letters pass and 40 do not, and a single "Q" fails either
// way.
TEST_F(WordDefinition, IndexWordTest) {
    struct Case {
        std::string word;
        bool withNumbers, withoutNumbers;
    } cases[] = {
        {"MESSAGE", true, true},
        {"message", true, true},
        {"1996", true, false},
        {"3.14", true, false},
        {"2ND", true, false},
        {"FACE", true, true},
        {"DECADE", false, true},
        {"12345", false, false},
        {"12:30", false, false},
        {"0X1F", false, false},
        {"MAX", false, false},
        {"AM", false, false},
        {"pm", false, false},
        {"Q", false, false},
        {std::string(39, 'Q'), true, true},
        {std::string(40, 'Q'), false, false},
        {"^ABC", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::IsIndexWord(c.word, true), c.withNumbers) << c.word;
        EXPECT_EQ(qv::IsIndexWord(c.word, false), c.withoutNumbers) << c.word;
    }
}

std::string hits(const qv::TextHitQueue& queue) {
    std::string out;
    for (const qv::TextHit& h : queue) {
        if (!out.empty()) out += ' ';
        out += std::to_string(h.HitStart) + "-" + std::to_string(h.HitEnd);
    }
    return out;
}

TEST_F(WordDefinition, PositionServices) {
    const std::string text = "Mail, e-mail and MAIL. Mailer   ";
    const qv::FixedString<40> mail("MAIL");
    // The entry put in beforehand shows that the service empties the queue first: "99-99" is
    // missing from the result.
    qv::TextHitQueue queue{{99, 99}};

    qv::BUILDWORDPOSQ(queue, 64000, text, mail.raw());
    EXPECT_EQ(hits(queue), "1-4 9-12 18-21");
    // Case does not matter, neither in the word sought nor in the text. Whole words are compared,
    // so "Mailer" at 24-29 is no hit.
    qv::BUILDWORDPOSQ(queue, 64000, text, "mail");
    EXPECT_EQ(hits(queue), "1-4 9-12 18-21");
    qv::BUILDWORDPOSQ(queue, 12, text, mail.raw());  // only "Mail, e-mail" is looked at
    EXPECT_EQ(hits(queue), "1-4 9-12");
    // One character less leaves "Mail, e-mai", whose last word is "mai" and no longer equal.
    qv::BUILDWORDPOSQ(queue, 11, text, mail.raw());
    EXPECT_EQ(hits(queue), "1-4");
    qv::BUILDWORDPOSQ(queue, 64000, " .. ", mail.raw());
    EXPECT_EQ(hits(queue), "");

    // One entry per word, in text order, however many queued words it equals.
    const qv::SearchWordQueue words{mail, qv::FixedString<40>("AND"), mail};
    qv::BUILDWORDPOSQ1(queue, 64000, text, words);
    EXPECT_EQ(hits(queue), "1-4 9-12 14-16 18-21");

    // A stored word is cut at 40 characters, so a longer text word never equals it.
    const std::string longWord(41, 'A');
    const qv::FixedString<40> cutWord(longWord);
    qv::BUILDWORDPOSQ1(queue, 64000, longWord, {cutWord});
    EXPECT_EQ(hits(queue), "");
    qv::BUILDWORDPOSQ(queue, 64000, longWord, cutWord.raw());
    EXPECT_EQ(hits(queue), "");
    // Without its first letter the text word is 40 long, exactly what the stored word holds, and
    // the two are equal.
    qv::BUILDWORDPOSQ(queue, 64000, longWord.substr(1), cutWord.raw());
    EXPECT_EQ(hits(queue), "1-40");
}

// The tables are stored end to end in the order IsJunkHash, StartWordHash, InWordHash,
// EndWordHash, 256 bytes each, and cut into slices of 200. InWordHash[88] is byte 2 * 256 + 88 =
// 600, so it opens the fourth slice; EndWordHash[31] is byte 799 and closes it.
TEST_F(WordDefinition, StoredSlices) {
    StartWordHash[0] = 5;
    InWordHash[88] = 6;
    EndWordHash[31] = 7;
    EndWordHash[255] = 8;
    IsJunkHash[255] = 9;
    std::array<std::array<std::uint8_t, qv::kWordDefSliceSize>, qv::kWordDefSlots> fields;
    // A filler that no table holds, so that bytes the slices leave unwritten can be told from
    // stored zeros.
    for (auto& f : fields) f.fill(0xEE);
    for (int slot = 1; slot <= qv::kWordDefSlots; ++slot)
        qv::WordDefSliceToField(slot, fields[slot - 1].data());

    EXPECT_EQ(fields[0][48], 1);   // IsJunkHash['0']
    EXPECT_EQ(fields[1][55], 9);   // IsJunkHash[255]
    EXPECT_EQ(fields[1][56], 5);   // StartWordHash[0]
    EXPECT_EQ(fields[3][0], 6);    // InWordHash[88]
    EXPECT_EQ(fields[3][199], 7);  // EndWordHash[31]
    EXPECT_EQ(fields[5][23], 8);   // EndWordHash[255]
    // Four tables make 1024 bytes, and five slices take 1000 of them. The sixth therefore writes
    // 24 bytes and leaves the rest of its field as it was.
    EXPECT_EQ(fields[5][24], 0xEE);
    EXPECT_EQ(fields[5][199], 0xEE);

    // Reading back restores the three cutting tables; stored junk classes are never read.
    const auto start = StartWordHash, inside = InWordHash, end = EndWordHash, junk = IsJunkHash;
    // The copies above hold the expected values; with the tables zeroed, what is compared below
    // can only have come from the fields.
    StartWordHash.fill(0);
    InWordHash.fill(0);
    EndWordHash.fill(0);
    // Two stored junk classes are spoiled on purpose. Were they read back, IsJunkHash['0'] would
    // turn from 1 to 0 and IsJunkHash[255] from 9 to 0, and the last comparison would fail.
    fields[0][48] = 0;
    fields[1][55] = 0;
    for (int slot = 1; slot <= qv::kWordDefSlots; ++slot)
        qv::WordDefSliceFromField(slot, fields[slot - 1].data());
    EXPECT_EQ(StartWordHash, start);
    EXPECT_EQ(InWordHash, inside);
    EXPECT_EQ(EndWordHash, end);
    EXPECT_EQ(IsJunkHash, junk);
}

}  // namespace
