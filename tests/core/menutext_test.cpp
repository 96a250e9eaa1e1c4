// GetMenuText: the help texts of the wizards and set-up windows.
#include "core/menutext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/importtypes.h"

namespace {

// Asks GetMenuText for texts by number and judges the string that comes back. One text is compared
// word for word, the others by length and by the characters they hold. Numbers without a text must
// give an empty string. The welcome text, number 0, is also searched for the names that
// FileTypeList returns.
TEST(MenuText, FileTypePageTextReadsAsGiven) {
    EXPECT_EQ(qv::GetMenuText(1),
              "Choose the kind of message file(s) that you want to import from; then proceed by "
              "pushing the Next button!");
}

// Every numbered text and the length its box was laid out for; each stays within 10% of it.
struct Expected {
    int number;
    std::size_t length;
};
// The gaps at 7, 14, 39 and 40 are deliberate: NumbersWithoutTextGiveNothing expects those to be
// empty. A number given a text has to move from there to here.
constexpr Expected kTexts[] = {
    {0, 1029},  {1, 105},   {2, 1553}, {3, 291},   {4, 124},  {5, 144},  {6, 566},  {8, 827},
    {9, 807},   {10, 1393}, {11, 296}, {12, 500},  {13, 587}, {15, 911}, {16, 594}, {17, 272},
    {18, 1316}, {19, 490},  {20, 746}, {21, 1384}, {22, 665}, {23, 165}, {24, 745}, {25, 220},
    {26, 167},  {27, 247},  {28, 400}, {29, 626},  {30, 979}, {31, 378}, {32, 620}, {33, 573},
    {34, 227},  {35, 1028}, {36, 926}, {37, 228},  {38, 487}, {41, 217},
};

TEST(MenuText, EveryTextFitsItsBoxAndIsPlainText) {
    for (const Expected& expected : kTexts) {
        SCOPED_TRACE(expected.number);
        const std::string text = qv::GetMenuText(expected.number);
        // Both sides are scaled so the 10% holds in whole numbers: for length 105, 950 >= 945 lets
        // 95 characters pass and 1150 <= 1155 lets 115 pass, while 94 and 116 fail.
        EXPECT_GE(text.size() * 10, expected.length * 9);
        EXPECT_LE(text.size() * 10, expected.length * 11);
        EXPECT_LE(text.size(), qv::kMenuTextMaxLength);
        // Printable ASCII; line breaks only as CR LF pairs, since the boxes break on those.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Unsigned, so that a byte above 127 is reported by its own code and not as a negative
            // number.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
                // Steps over the LF of the pair. An LF without a CR before it reaches the other
                // branch and fails as a control character.
                ++i;
            } else {
                EXPECT_TRUE(c >= 32 && c < 127) << "character " << int(c) << " at " << i;
            }
        }
    }
}

TEST(MenuText, NumbersWithoutTextGiveNothing) {
    for (const int number : {7, 14, 39, 40, 42, -1, 1000}) {
        EXPECT_EQ(qv::GetMenuText(number), "") << number;
    }
}

TEST(MenuText, WelcomeTextNamesEveryListedImportType) {
    std::uint32_t code = qv::kDefaultImportType;
    std::string name;
    std::vector<qv::FileTypeRow> list;
    qv::FileTypeList(code, qv::kImportTypeNameWidth, name, list);
    // Stops here on a wrong count, since an empty list would let the loop below pass without
    // checking a name.
    ASSERT_EQ(list.size(), 30u);
    const std::string welcome = qv::GetMenuText(0);
    for (const qv::FileTypeRow& row : list) {
        EXPECT_NE(welcome.find(row.name), std::string::npos) << row.name;
    }
}

}  // namespace
