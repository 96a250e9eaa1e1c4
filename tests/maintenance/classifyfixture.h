// Test support for the message-set classification and its windows: the export tests' small
// databases with a key word, a topic and a search result added, and the SIndex rows read back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../core/exportfixture.h"
#include "core/browsecontext.h"
#include "core/exportscope.h"
#include "core/searchresult.h"
#include "dictionary/dictionary.h"

namespace qvtest {

constexpr std::uint32_t kWord = 7;    // the key word of the browse's view
constexpr std::uint32_t kTopic = 42;  // the topic of the browse's view

inline std::set<std::uint32_t> topicRows(std::uint32_t topic) {
    std::set<std::uint32_t> out;
    qv::SIN.file.clear();
    qv::SIN.ID = topic;
    qv::SIN.MSGNUMBER = 0xFFFFFFFFu;
    qv::SIndex.setFrom(qv::SIN.IdKey);
    while (qv::SIndex.next() && qv::SIN.ID == topic) out.insert(qv::SIN.MSGNUMBER);
    return out;
}

inline void link(std::uint32_t topic, std::uint32_t message) {
    qv::SIN.file.clear();
    qv::SIN.ID = topic;
    qv::SIN.MSGNUMBER = message;
    ASSERT_TRUE(qv::SIndex.add());
}

inline void topicCode(std::uint32_t id, const char* text, std::uint32_t count) {
    qv::COD.file.clear();
    qv::COD.TYPE = 2;
    qv::COD.INDEX = text;
    qv::COD.ID = id;
    qv::COD.COUNT = count;
    ASSERT_TRUE(qv::Codes.add());
}

// The members of a set as the export walks it.
inline std::set<std::uint32_t> exportWalk(int scope, std::uint32_t current, int kind) {
    std::set<std::uint32_t> out;
    qv::ExportScope walk;
    if (!walk.start(static_cast<qv::ExportScopeKind>(scope), current, kind)) return out;
    for (;;) {
        const qv::ExportScope::Step s = walk.next();
        if (s == qv::ExportScope::Step::End) break;
        if (s == qv::ExportScope::Step::Message)
            out.insert(kind == 2 ? qv::MAI.MAILID.get() : qv::MSG.MSGNUMBER.get());
    }
    return out;
}

// A database of `type` with the export tests' messages and, for the sets of the browse's view,
// key word 7, topic 42 and a search result, each also naming a message that no longer exists.
class ClassifyDatabase : public ExportDatabase {
public:
    explicit ClassifyDatabase(std::uint8_t type) : ExportDatabase(type) {
        qv::OP_CLOSE(qv::kOpen, 1, 28);
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);  // the display settings, as the program loads them
        if (type == 2) {
            mailbox();
            // An undated mail from Bob: his partner's set holds it as the export's does.
            mail(250004, 11, 10, 0, 0, "Undated", "No date\r\n");
            ids = {250001, 250002, 250003, 250004};
        } else {
            forum(type == 3);
            message(1003, 0, 11, 10, k13Oct, "Third\r\n");
            ids = {1001, 1002, 1003};
        }
        for (std::uint32_t id : {ids[0], ids[2], 999999u}) {
            qv::MAS.file.clear();
            qv::MAS.SYSID = id;
            qv::MAS.WORDID = kWord;
            EXPECT_TRUE(qv::MasIdx.add());
        }
        for (std::uint32_t id : {ids[1], ids[2], 999998u}) link(kTopic, id);
        for (std::uint32_t id : {ids[0], ids.back(), 777u}) {
            qv::SEA.file.clear();
            qv::SEA.ID = id;
            EXPECT_TRUE(qv::Search.add());
        }
        qv::MarkSearchResult();
        topicCode(kTopic, "Sport", 2);
        topicCode(43, "Travel", 0);
        setContext(ids[0]);
    }
    ~ClassifyDatabase() { qv::OP_CLOSE(qv::kClose, 1, 28); }

    void setContext(std::uint32_t current, std::uint8_t view = 1) const {
        if (qv::Mem.ForumType == 2) {
            qv::MailBrowseContext c;
            c.ViewCode = view;
            c.CurrentId = current;
            c.WordId = kWord;
            c.TopicId = kTopic;
            qv::StoreMailBrowseContext(c);
        } else {
            qv::MsgBrowseContext c;
            c.ViewCode = view;
            c.CurrentId = current;
            c.WordId = kWord;
            c.TopicId = kTopic;
            qv::StoreMsgBrowseContext(c);
        }
    }

    std::vector<std::uint32_t> ids;
};

inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace qvtest
