// A small forum for the Standard Search tests: three threads (one heading with an 8-bit
// letter), six messages with bodies in their own words, one message without a body, one
// without a thread record, and search results that name a missing message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "dictionary/dictionary.h"

namespace qvtest {

struct Thread {
    std::uint32_t number;
    const char* heading;
};
// "Caf\xE9" is the Windows-1252 small e with acute.
inline const Thread kThreads[] = {
    {11, "Printers and paper"}, {12, "Modems"}, {13, "Caf\xE9 au lait"}};

struct Message {
    std::uint32_t number, thread;
    const char* alpha;
    std::int32_t date;
    const char* body;  // nullptr: no body
};
// Thread 99 has no Threads record.
inline const Message kMessages[] = {
    {101, 11, "Printers a", 200, "The laser printer jams."},
    {102, 11, "Printers a", 201, "Try another paper tray."},
    {103, 12, "Modems", 199, "My modem hangs up at 2400 baud."},
    {104, 13, "Caf\xE9 au la", 205, "Le CAF\xC9 est froid."},
    {105, 12, "Modems", 203, nullptr},
    {106, 99, "Nothing", 202, "Printers everywhere"},
};

// Adds the forum to MsgNmbr, MsgText, Threads and Search, which must be open.
inline void addForum() {
    for (const Thread& t : kThreads) {
        qv::Threads.clear();
        qv::THR.THREADNUMBER = t.number;
        qv::THR.HEADING = t.heading;
        ASSERT_TRUE(qv::Threads.add()) << qv::Threads.errorText();
    }
    for (const Message& m : kMessages) {
        qv::MsgNmbr.clear();
        qv::MSG.MSGNUMBER = m.number;
        qv::MSG.THREADNUMBER = m.thread;
        qv::MSG.THREADALPHA = m.alpha;
        qv::MSG.DATE = m.date;
        ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
        if (m.body == nullptr) continue;
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = m.number;
        qv::TXT.MsgText = m.body;
        ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
    }
    for (std::uint32_t id : {777u, 104u, 103u, 101u}) {
        qv::Search.clear();
        qv::SEA.ID = id;
        ASSERT_TRUE(qv::Search.add()) << qv::Search.errorText();
    }
}

}  // namespace qvtest
