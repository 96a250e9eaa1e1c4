// The thread tree's rows: every message of one thread as a row, each reply indented under the
// message it answers, in depth-first order with replies in ascending number.
//
// Depths come from the reference numbers in passes over the thread until a pass assigns none.
// A message whose parent is not in the thread (or that names itself) is a top-level message.
// Messages whose references form a cycle never reach a top-level message by the passes; rather
// than leave them out, the lowest-numbered of them is made top level and the passes go on, so
// that every message of the thread is shown exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One message of the thread, as read from MsgNmbr and Person.
struct ThreadMessage {
    std::uint32_t number = 0;  // MSG.MSGNUMBER
    std::uint32_t parent = 0;  // MSG.REFNUMBER
    std::string sender;        // first name, blank, last name (a blank without a person)
    std::int32_t date = 0;
};

// One row of the tree list. The first row is always the empty one (message 0).
struct ThreadTreeRow {
    std::string text;
    int icon = 0;   // 0 the empty first row, 1 a top-level message, 2 a reply
    int level = 0;  // depth - 1
    std::uint32_t message = 0;
};

// The rows of a thread: the empty first row, then the messages (any order given; ascending
// number is used) with texts in item format `itemFormat` (1-5, settings item 16) and dates in
// `dateFormat` (2, 6, 10, 17; settings item 10). Another item format gives empty texts,
// another date format an empty date.
std::vector<ThreadTreeRow> BuildThreadRows(std::vector<ThreadMessage> messages, int itemFormat,
                                           int dateFormat);

// The date text of a row: month-day-year (2), day-month-year (6), year-month-day (10) with
// hyphens and a four-digit year, or the short date format (17); empty for any other format.
std::string ThreadDateText(std::int32_t date, int dateFormat);

}  // namespace qv
