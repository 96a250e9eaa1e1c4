// Test support: small databases for the export, print and address-book tests, written record by
// record. The persons are the same in each: 10 the mailbox owner Anna Owner, 11 Bob Baker with a
// CompuServe user id, 12 Cole with an Internet address and no first name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/filelayer.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "installation.h"
#include "runtime/datetime.h"

namespace qvtest {

inline const std::int32_t k5Oct = qv::makeDate(10, 5, 1997);    // a Sunday
inline const std::int32_t k6Oct = qv::makeDate(10, 6, 1997);    // a Monday
inline const std::int32_t k13Oct = qv::makeDate(10, 13, 1997);  // a Monday

// The files a browse of the database has open.
constexpr int kBrowseFiles[] = {3, 4, 5, 6, 7, 9, 13, 29, 32};

class ExportDatabase {
public:
    // A database of `type` (1 forum, 2 mail, 3 newsgroup) as the active one.
    explicit ExportDatabase(std::uint8_t type) {
        qv::Mem.ForumType = type;
        qv::Mem.ForumNumber = 1;
        qv::Mem.PersonID = 10;
        qv::Mem.Description = type == 3 ? "comp.test" : type == 1 ? "Test Forum" : "Anna Owner";
        qv::OP_CLOSE(qv::kOpen, 8);
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(1, 0, v, t);
        for (int f : kBrowseFiles) qv::OP_CLOSE(qv::kOpen, f);
        if (type == 3) qv::OP_CLOSE(qv::kOpen, 25);
        person(10, "Owner", "Anna", "anna@example.org");
        person(11, "Baker", "Bob", "76543,210");
        person(12, "Cole", "", "cole@example.net");
    }
    ~ExportDatabase() {
        for (int f : kBrowseFiles) qv::OP_CLOSE(qv::kClose, f);
        qv::OP_CLOSE(qv::kCloseNow, 25);
        qv::OP_CLOSE(qv::kClose, 8);
        for (int item = 61; item <= 63; ++item) format(item, 0);
    }

    static void format(int item, std::int32_t code) {
        std::string t;
        qv::Konfig(24, item, code, t);
    }
    static void person(std::uint32_t id, const char* last, const char* first, const char* address) {
        qv::PER.file.clear();
        qv::PER.PERSONID = id;
        qv::PER.LASTNAME = last;
        qv::PER.FIRSTNAME = first;
        qv::PER.ADDRESS = address;
        qv::PER.PERSONSTRING = std::string(last) + first;
        ASSERT_TRUE(qv::Person.add());
    }
    static void text(std::uint32_t number, const std::string& body) {
        qv::TXT.file.clear();
        qv::TXT.MSGNUMBER = number;
        qv::TXT.MsgText = body;
        ASSERT_TRUE(qv::MsgText.add());
    }
    static void mail(std::uint32_t id, std::uint32_t from, std::uint32_t to, std::int32_t date,
                     std::int32_t time, const char* subject, const std::string& body) {
        qv::MAI.file.clear();
        qv::MAI.MAILID = id;
        qv::MAI.FROMID = from;
        qv::MAI.TOID = to;
        qv::MAI.FROMALPHA = std::to_string(from);
        qv::MAI.TOALPHA = std::to_string(to);
        const std::uint32_t partner = from == 10 ? to : from;
        qv::MAI.PAIRID = partner;
        qv::MAI.PAIRALPHA = std::to_string(partner);
        qv::MAI.DATE = date;
        qv::MAI.TIME = time;
        qv::MAI.SUBJECT = subject;
        ASSERT_TRUE(qv::Mail.add());
        text(id, body);
    }
    // Forum and newsgroup messages of thread 100 "First topic" in section 3 "General".
    static void thread() {
        qv::SEC.file.clear();
        qv::SEC.SECSYSID = 5;
        qv::SEC.SECTIONNUMBER = 3;
        qv::SEC.DESCRIPTION = "General";
        ASSERT_TRUE(qv::Sections.add());
        qv::THR.file.clear();
        qv::THR.THREADNUMBER = 100;
        qv::THR.SECSYSID = 5;
        qv::THR.HEADING = "First topic";
        ASSERT_TRUE(qv::Threads.add());
    }
    static void message(std::uint32_t number, std::uint32_t ref, std::uint32_t from,
                        std::uint32_t to, std::int32_t date, const std::string& body,
                        const char* messageId = nullptr) {
        qv::MSG.file.clear();
        qv::MSG.MSGNUMBER = number;
        qv::MSG.REFNUMBER = ref;
        qv::MSG.SECSYSID = 5;
        qv::MSG.THREADNUMBER = 100;
        qv::MSG.THREADALPHA = "FIRST";
        qv::MSG.FROMID = from;
        qv::MSG.FROMALPHA = std::to_string(from);
        qv::MSG.TOID = to;
        qv::MSG.TOALPHA = std::to_string(to);
        qv::MSG.DATE = date;
        ASSERT_TRUE(qv::MsgNmbr.add());
        text(number, body);
        if (messageId != nullptr) {
            qv::MST.file.clear();
            qv::MST.MSGNUMBER = number;
            qv::MST.IDSTRING = messageId;
            ASSERT_TRUE(qv::MST.file.add());
        }
    }

    // The mailbox: Bob's mail to Anna, her answer, and a note from Cole.
    static void mailbox() {
        mail(250001, 11, 10, k5Oct, qv::makeTime(9, 5, 7), "Hello", "Line one\r\nFrom here on\r\n");
        mail(250002, 10, 11, k6Oct, qv::makeTime(14, 30, 0), "Re: Hello", "Answer\r\n");
        mail(250003, 12, 10, k13Oct, qv::makeTime(0, 0, 1), "Note", "Short note");
    }
    // A thread of two: Bob's message and Cole's reply.
    static void forum(bool newsgroup) {
        thread();
        message(1001, 0, 11, 12, k5Oct, "Hello all\r\n", newsgroup ? "<a1@example>" : nullptr);
        message(1002, 1001, 12, 11, k6Oct, "Reply text\r\nFrom me\r\n",
                newsgroup ? "<b2@example>" : nullptr);
    }

    Installation install;
};

}  // namespace qvtest
