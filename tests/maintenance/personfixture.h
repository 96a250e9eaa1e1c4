// Test support for the person windows: a mailbox (owner person 1) or a forum database with a
// few persons, their messages and alias rows, written record by record, and the files read
// back: who each message names, the persons' counts against a fresh count, the alias rows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/personcounts.h"
#include "runtime/threads.h"
#include "support/recorder.h"

namespace qvtest {

struct PersonDef {
    std::uint32_t id;
    const char* last;
    const char* first;
    const char* address;
};

// A message: its id, sender and receiver (and, in a mailbox, the partner: the side that is not
// the owner, unless given).
struct MessageDef {
    std::uint32_t id, from, to;
    std::int32_t date = 100;
    std::uint32_t partner = 0;
};

// Who a message names: sender, receiver, partner (0 in a forum) ids and their name copies.
struct Named {
    std::uint32_t from, to, pair;
    std::string fromAlpha, toAlpha, pairAlpha;
    bool operator==(const Named&) const = default;
};

class PersonDatabase : public SettingsInstallation {
public:
    // Type 2 a mailbox owned by person 1, else a forum (1) or newsgroup (3) database.
    explicit PersonDatabase(std::uint8_t type) {
        qv::Mem.ForumType = type;
        qv::Mem.ForumNumber = 1;
        qv::Mem.PersonID = type == 2 ? 1 : 0;
        qv::Mem.Description = type == 2 ? "Olga Owner" : "Sailing";
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 1u;
        qv::FOR.DESCRIPTION = qv::Mem.Description.str();
        qv::FOR.DIRNUMBER = 1u;
        qv::FOR.TYPE = type;
        qv::FOR.PERSONID = qv::Mem.PersonID;
        EXPECT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        qv::OP_CLOSE(qv::kClose, 2);
    }
    ~PersonDatabase() { qv::setWriteFault({}); }

    bool mailbox() const { return qv::Mem.ForumType == 2; }

    void build(const std::vector<PersonDef>& persons, const std::vector<MessageDef>& messages) {
        qv::OP_CLOSE(qv::kOpen, 5, 3, 13);
        for (const PersonDef& p : persons) {
            qv::Person.clear();
            qv::PER.PERSONID = p.id;
            qv::PER.LASTNAME = p.last;
            qv::PER.FIRSTNAME = p.first;
            qv::PER.ADDRESS = p.address;
            qv::PER.PERSONSTRING = std::string(p.first) + " " + p.last + " " + p.address;
            ASSERT_TRUE(qv::Person.add()) << qv::Person.errorText();
            last_[p.id] = p.last;
        }
        for (const MessageDef& m : messages) {
            const std::string from = last_[m.from], to = last_[m.to];
            if (mailbox()) {
                qv::Mail.clear();
                qv::MAI.MAILID = m.id;
                qv::MAI.DATE = m.date;
                qv::MAI.TIME = 1;
                qv::MAI.SUBJECT = "Mail " + std::to_string(m.id);
                qv::MAI.FROMID = m.from;
                qv::MAI.FROMALPHA = from;
                qv::MAI.TOID = m.to;
                qv::MAI.TOALPHA = to;
                const std::uint32_t pair = m.partner != 0 ? m.partner : m.from == 1 ? m.to : m.from;
                qv::MAI.PAIRID = pair;
                qv::MAI.PAIRALPHA = last_[pair];
                ASSERT_TRUE(qv::Mail.add()) << qv::Mail.errorText();
            } else {
                qv::MsgNmbr.clear();
                qv::MSG.MSGNUMBER = m.id;
                qv::MSG.DATE = m.date;
                qv::MSG.THREADNUMBER = 7u;
                qv::MSG.THREADALPHA = "Boats";
                qv::MSG.SECSYSID = 3u;
                qv::MSG.FROMID = m.from;
                qv::MSG.FROMALPHA = from;
                qv::MSG.TOID = m.to;
                qv::MSG.TOALPHA = to;
                ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
            }
        }
        qv::OP_CLOSE(qv::kClose, 5, 3, 13);
        recount();
    }

    void addAlias(const std::string& text, std::uint32_t person) {
        qv::OP_CLOSE(qv::kOpen, 23);
        qv::PLINK.clear();
        qv::PLI.PERSONSTRING = text;
        qv::PLI.PERSONID = person;
        EXPECT_TRUE(qv::PLINK.add()) << qv::PLINK.errorText();
        qv::OP_CLOSE(qv::kClose, 23);
    }

    // Every person's counts made fresh, as the import leaves them.
    void recount() {
        qv::OP_CLOSE(qv::kOpen, 5, 3, 13);
        qv::Person.set();
        while (qv::Person.next()) {
            const std::uint8_t r = mailbox() ? qv::CFromToMail(1) : qv::CFromToMsg();
            if (r == qv::kCountsChanged) {
                EXPECT_TRUE(qv::Person.put());
            }
        }
        qv::OP_CLOSE(qv::kClose, 5, 3, 13);
    }

    std::map<std::uint32_t, Named> messages() {
        std::map<std::uint32_t, Named> out;
        qv::OP_CLOSE(qv::kOpen, 3, 13);
        if (mailbox()) {
            qv::Mail.set();
            while (qv::Mail.next())
                out[qv::MAI.MAILID] = {qv::MAI.FROMID,        qv::MAI.TOID,
                                       qv::MAI.PAIRID,        qv::MAI.FROMALPHA.str(),
                                       qv::MAI.TOALPHA.str(), qv::MAI.PAIRALPHA.str()};
        } else {
            qv::MsgNmbr.set();
            while (qv::MsgNmbr.next())
                out[qv::MSG.MSGNUMBER] = {qv::MSG.FROMID,          qv::MSG.TOID,          0,
                                          qv::MSG.FROMALPHA.str(), qv::MSG.TOALPHA.str(), ""};
        }
        qv::OP_CLOSE(qv::kClose, 3, 13);
        return out;
    }

    struct Stored {
        std::string last, first, address, string;
        std::uint32_t sent, received;
    };
    std::map<std::uint32_t, Stored> persons() {
        std::map<std::uint32_t, Stored> out;
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::Person.set();
        while (qv::Person.next())
            out[qv::PER.PERSONID] = {qv::PER.LASTNAME.str(),  qv::PER.FIRSTNAME.str(),
                                     qv::PER.ADDRESS.str(),   qv::PER.PERSONSTRING.str(),
                                     qv::PER.FROMCOUNT.get(), qv::PER.TOCOUNT.get()};
        qv::OP_CLOSE(qv::kClose, 5);
        return out;
    }

    // Alias string -> person id.
    std::map<std::string, std::uint32_t> aliases() {
        std::map<std::string, std::uint32_t> out;
        qv::OP_CLOSE(qv::kOpen, 23);
        qv::PLINK.set();
        while (qv::PLINK.next()) out[qv::PLI.PERSONSTRING.str()] = qv::PLI.PERSONID;
        qv::OP_CLOSE(qv::kClose, 23);
        return out;
    }

    // Every id a message names is a stored person whose last name its copies carry, and every
    // person's counts are what a fresh count gives.
    void expectConsistent() {
        const auto stored = persons();
        auto check = [&stored](std::uint32_t msg, std::uint32_t id, const std::string& alpha,
                               std::size_t width) {
            if (id == 0) return;
            const auto p = stored.find(id);
            ASSERT_NE(p, stored.end()) << "message " << msg << " names person " << id;
            EXPECT_EQ(alpha, p->second.last.substr(0, width)) << "message " << msg;
        };
        for (const auto& [id, n] : messages()) {
            check(id, n.from, n.fromAlpha, 10);
            check(id, n.to, n.toAlpha, 10);
            check(id, n.pair, n.pairAlpha, 25);
        }
        const auto before = persons();
        recount();
        const auto after = persons();
        for (const auto& [id, p] : after) {
            EXPECT_EQ(before.at(id).sent, p.sent) << "person " << id;
            EXPECT_EQ(before.at(id).received, p.received) << "person " << id;
        }
    }

    void setCounts(std::uint32_t id, std::uint32_t sent) {
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::PER.PERSONID = id;
        ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
        qv::PER.FROMCOUNT = sent;
        ASSERT_TRUE(qv::Person.put());
        qv::OP_CLOSE(qv::kClose, 5);
    }

    std::string forumName() {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = 1u;
        EXPECT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        const std::string name = qv::FOR.DESCRIPTION.str();
        qv::OP_CLOSE(qv::kClose, 2);
        return name;
    }
    void setForumName(const std::string& name) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = 1u;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        qv::FOR.DESCRIPTION = name;
        ASSERT_TRUE(qv::Forums.put());
        qv::OP_CLOSE(qv::kClose, 2);
    }

    Recorder recorder;

private:
    std::map<std::uint32_t, std::string> last_;
};

// Mailbox of Olga Owner (1): Baker (2) wrote twice and got one reply; Clark (3) and Clarkson
// (4) are one correspondent under two addresses; a mail from Baker to Clark names Clark as its
// partner, not the owner.
inline const std::vector<PersonDef> kMailPersons = {
    {1, "Owner", "Olga", "olga@home.example"},  {2, "Baker", "Bob", "bob@baker.example"},
    {3, "Clark", "Carl", "carl@clark.example"}, {4, "Clarkson", "Carl", "carl@work.example"},
    {5, "", "Nobody", "nobody@x.example"},
};
inline const std::vector<MessageDef> kMails = {
    {101, 2, 1, 100}, {102, 2, 1, 105}, {103, 1, 2, 106},    {104, 3, 1, 101},
    {105, 1, 4, 102}, {106, 4, 1, 103}, {107, 2, 3, 104, 3},
};

}  // namespace qvtest
