// PrintMsg: the printed report of a message or of a scope of messages (the scopes of the
// export, exportscope.h), through the program's printer.
//
// Modes: 1 the current message or mail, 2 its thread (mail: the partner's mail), 3 sender,
// 4 receiver, 5 section (messages only), 6 the whole database, 7 key word and 8 topic of the
// browse context, 9 the search result. Each message prints as a band of labelled header lines
// and then its whole text, an empty line first and every line wrapped at 99 columns. The report
// goes to the printer only when the work is complete and printed something; Abort or a scope
// with nothing in it prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One line of the report: a labelled header field, or a line of message text.
struct ReportLine {
    enum Kind { Title, Field, Text } kind = Text;
    std::string label;  // of a field: "Subject:", "From:", ...
    std::string text;
    bool operator==(const ReportLine&) const = default;
};

// The caller has the database's files open; PrintMsg opens the newsgroup's MST itself. It
// shows its progress window and returns when the report was printed or discarded. The report
// it built (empty when discarded) is returned for the caller's record.
std::vector<ReportLine> PrintMsg(int mode, std::uint32_t id, int kind, int dateFilter = 0,
                                 std::int32_t fromDate = 0, std::int32_t toDate = 0);

// The newsgroup and the mail print forms of a person's name and address (at most 60 chars).
std::string NewsPrintName(const std::string& last, const std::string& first,
                          const std::string& address);
std::string MailPrintName(const std::string& last, const std::string& first,
                          const std::string& address);

}  // namespace qv
