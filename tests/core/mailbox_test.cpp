// The MailBox form driven through its widgets: a new MailBox from a cleared record with its
// folder, owner and description record; the folder number taken when it is written; the
// refusal of empty fields; the change of the alternative addresses only; the first-run
// wizard's call.
#include "core/mailbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>

#include "core/installation.h"
#include "core/settings.h"
#include "runtime/datetime.h"
#include "support/recorder.h"
#include "support/whenshown.h"

namespace {

namespace fs = std::filesystem;

QWidget* shownForm() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == "UpDateBox" ? w : nullptr;
}

struct Typed {
    std::string owner, address;
    std::string alt[10] = {};
};

struct Stored {
    bool found = false;
    std::string name, address, alt[10];
    std::uint32_t dir = 0, person = 0, msgs = 0, lastMsg = 0;
    std::uint8_t type = 0, hold = 0, noImport = 0, indexType = 0;
    std::int32_t created = 0, lowDate = 0, needsIndex = 0;
};

class MailBoxFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, 8);
        qv::Konfig(1, 0, value_, text_);
        qv::Konfig(6, 0, value_, text_);  // the display options: colours and fonts
    }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, 8); }

    // Opens the form, shows what its entries held, types `typed` (empty: nothing) and presses
    // OK, then Cancel when the form is still open.
    std::uint8_t run(int request, std::uint32_t& next, const Typed* typed,
                     std::function<void(qv::MailBoxForm*)> look = {},
                     std::uint32_t* mailboxId = nullptr, std::string* name = nullptr) {
        qv::GlobalRequest = request;
        qvtest::whenShown(shownForm, [&](QWidget* w) {
            auto* form = static_cast<qv::MailBoxForm*>(w);
            if (look) look(form);
            if (typed != nullptr) {
                if (form->ownerName()->isEnabled()) {
                    form->ownerName()->setText(QString::fromStdString(typed->owner));
                    form->defaultAddress()->setText(QString::fromStdString(typed->address));
                }
                for (int i = 1; i <= 10; ++i)
                    form->altAddress(i)->setText(QString::fromStdString(typed->alt[i - 1]));
                QTest::mouseClick(form->okButton(), Qt::LeftButton);
                stayedOpen = form->isVisible();
            }
            if (form->isVisible()) form->reject();
        });
        return qv::UpDateBox(next, mailboxId, 100, name);
    }
    static Stored stored(std::uint32_t id) {
        Stored s;
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = id;
        if (qv::Forums.get(qv::FOR.ForumKey)) {
            s.found = true;
            s.name = qv::FOR.DESCRIPTION.str();
            s.address = qv::FOR.MAILADDRESS.str();
            for (std::size_t i = 0; i < 10; ++i) s.alt[i] = qv::FOR.ALTADDRESS[i + 1].str();
            s.dir = qv::FOR.DIRNUMBER;
            s.person = qv::FOR.PERSONID;
            s.msgs = qv::FOR.MSGCOUNT;
            s.lastMsg = qv::FOR.LASTMSGID;
            s.type = qv::FOR.TYPE;
            s.hold = qv::FOR.DUMMY;
            s.noImport = qv::FOR.NOIMPORT;
            s.indexType = qv::FOR.INDEXTYPE;
            s.created = qv::FOR.CREATED;
            s.lowDate = qv::FOR.LOWDATE;
            s.needsIndex = qv::FOR.WORDLISTINDEXNEEDSUPDATE;
        }
        qv::OP_CLOSE(qv::kClose, 2);
        return s;
    }
    static void addDatabase(std::uint32_t id, const char* name, std::uint32_t dir,
                            std::uint8_t type) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = id;
        qv::FOR.DESCRIPTION = name;
        qv::FOR.DIRNUMBER = dir;
        qv::FOR.TYPE = type;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        qv::OP_CLOSE(qv::kClose, 2);
    }
    // The id of the one MailBox named `name`, 0 when there is none.
    static std::uint32_t idOf(const std::string& name) {
        std::uint32_t id = 0;
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.set();
        while (qv::Forums.next())
            if (qv::FOR.DESCRIPTION == name) id = qv::FOR.ID;
        qv::OP_CLOSE(qv::kClose, 2);
        return id;
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    bool stayedOpen = false;
    std::int32_t value_ = 0;
    std::string text_;
};

TEST_F(MailBoxFormTest, ANewMailBoxStartsFromAClearedRecord) {
    // The installation's F1 would be passed over: a folder that exists is never taken.
    fs::remove_all(installation.path("DATA/F1"));
    // What the list showed last stays in the buffer: none of it may leak into the new one.
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::Forums.clear();
    qv::FOR.ID = 77;
    qv::FOR.DESCRIPTION = "Shown Before";
    qv::FOR.MAILADDRESS = "before@example";
    qv::FOR.ALTADDRESS[2] = "old@example";
    qv::FOR.NOIMPORT = 1;
    qv::FOR.LOWDATE = 123;
    qv::FOR.LASTMSGID = 99;
    qv::FOR.INDEXTYPE = 3;
    qv::FOR.MSGCOUNT = 7;
    qv::OP_CLOSE(qv::kClose, 2);
    std::uint32_t next = 1;
    Typed typed{"Olga Owner", "olga@home.example", {"", "", "olga@work.example"}};
    bool emptyAtOpening = false;
    const std::uint8_t result = run(1, next, &typed, [&](qv::MailBoxForm* form) {
        emptyAtOpening =
            form->ownerName()->text().isEmpty() && form->altAddress(2)->text().isEmpty();
        EXPECT_EQ(form->windowTitle().toStdString(), "Add New MailBox");
        EXPECT_EQ(form->okButton()->toolTip().toStdString(), "Accept new MailBox");
        EXPECT_EQ(form->ownerName()->maxLength(), 40);
        EXPECT_EQ(form->altAddress(10)->maxLength(), 60);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qv::GlobalResponse, 1);
    EXPECT_TRUE(emptyAtOpening);
    const Stored s = stored(idOf("Olga Owner"));
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.address, "olga@home.example");
    EXPECT_EQ(s.alt[1], "");
    EXPECT_EQ(s.alt[2], "olga@work.example");
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.dir, 1u);
    EXPECT_EQ(s.msgs, 0u);
    EXPECT_EQ(s.hold, 0);
    EXPECT_EQ(s.noImport, 0);
    EXPECT_EQ(s.lowDate, 0);
    EXPECT_EQ(s.lastMsg, 0u);
    EXPECT_EQ(s.indexType, 0);
    EXPECT_EQ(s.needsIndex, 1);
    EXPECT_EQ(s.created, qv::today());
    EXPECT_EQ(next, 2u);
    // Its folder, its owner and its own description record.
    EXPECT_TRUE(fs::is_directory(installation.path("DATA/F1")));
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    qv::OP_CLOSE(qv::kOpen, 5, 22);
    qv::PER.PERSONID = s.person;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    EXPECT_EQ(qv::PER.ADDRESS.view(), "olga@home.example");
    ASSERT_EQ(qv::REF.file.records(), 1);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.DESCRIPTION.view(), "Olga Owner");
    EXPECT_EQ(qv::REF.MAILADDRESS.view(), "olga@home.example");
    EXPECT_EQ(qv::REF.PERSONID, static_cast<std::int32_t>(s.person));
    qv::OP_CLOSE(qv::kClose, 5, 22);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

TEST_F(MailBoxFormTest, TheFolderNumberIsTakenWhenTheMailBoxIsWritten) {
    // The caller's number was taken before an import added the databases in F2 and F5.
    std::uint32_t next = 2;
    addDatabase(501, "comp.lang", 5, 3);
    addDatabase(502, "Sailing", 2, 1);
    Typed first{"First Box", "first@example"};
    ASSERT_EQ(run(1, next, &first), 1);
    EXPECT_EQ(stored(idOf("First Box")).dir, 6u);
    EXPECT_EQ(next, 7u);
    // The next one of the same sitting goes on from there.
    Typed second{"Second Box", "second@example"};
    ASSERT_EQ(run(1, next, &second), 1);
    EXPECT_EQ(stored(idOf("Second Box")).dir, 7u);
    EXPECT_EQ(next, 8u);
}

TEST_F(MailBoxFormTest, AnEmptyOwnerOrAddressKeepsTheFormOpen) {
    const Typed cases[] = {{"", "someone@example"}, {"Someone", ""}, {"  ", "  "}};
    for (const Typed& typed : cases) {
        std::uint32_t next = 4;
        stayedOpen = false;
        EXPECT_EQ(run(1, next, &typed), 0);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(qv::GlobalResponse, 2);
        EXPECT_EQ(next, 4u);
    }
    qv::OP_CLOSE(qv::kOpen, 2);
    EXPECT_EQ(qv::Forums.records(), 0);
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_FALSE(fs::exists(installation.path("DATA/F4")));
}

// The owner's name of 40 characters has room in its entry, not a stub beside the address.
TEST_F(MailBoxFormTest, TheOwnerEntryHoldsAWholeName) {
    std::uint32_t next = 4;
    int owner = 0, needed = 0;
    run(1, next, nullptr, [&](qv::MailBoxForm* form) {
        QApplication::processEvents();
        owner = form->ownerName()->width();
        needed = form->ownerName()->fontMetrics().averageCharWidth() * 40;
    });
    EXPECT_GE(owner, needed);
}

TEST_F(MailBoxFormTest, AChangeWritesOnlyTheAlternativeAddresses) {
    // The installation's F1 would be passed over: a folder that exists is never taken.
    fs::remove_all(installation.path("DATA/F1"));
    std::uint32_t next = 1;
    Typed typed{"Olga Owner", "olga@home.example", {"a1@example", "a2@example"}};
    ASSERT_EQ(run(1, next, &typed), 1);
    const std::uint32_t id = idOf("Olga Owner");
    // The caller read the record; a stray change of its buffer is not written.
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.DESCRIPTION = "Changed Name";
    qv::FOR.MAILADDRESS = "changed@example";
    Typed changed{
        "x", "y", {"b1@example", "b2@example", "", "", "", "", "", "", "", "b10@example"}};
    const std::uint8_t result = run(2, next, &changed, [](qv::MailBoxForm* form) {
        EXPECT_EQ(form->windowTitle().toStdString(), "Update alternative addresses");
        EXPECT_FALSE(form->ownerName()->isEnabled());
        EXPECT_FALSE(form->defaultAddress()->isEnabled());
        EXPECT_EQ(form->altAddress(1)->text().toStdString(), "a1@example");
        EXPECT_EQ(form->okButton()->toolTip().toStdString(), "Accept updated MailBox");
    });
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_EQ(result, 1);
    const Stored s = stored(id);
    EXPECT_EQ(s.name, "Olga Owner");
    EXPECT_EQ(s.address, "olga@home.example");
    EXPECT_EQ(s.alt[0], "b1@example");
    EXPECT_EQ(s.alt[1], "b2@example");
    EXPECT_EQ(s.alt[2], "");
    EXPECT_EQ(s.alt[9], "b10@example");
    EXPECT_EQ(next, 2u);
    qv::OP_CLOSE(qv::kOpen, 22);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.ALTADDRESS[2].view(), "b2@example");
    qv::OP_CLOSE(qv::kClose, 22);
}

TEST_F(MailBoxFormTest, TheFirstRunWizardGetsTheMailBoxAndItsDefault) {
    std::uint32_t next = 1, id = 0;
    std::string name;
    Typed typed{"Olga Owner", "olga@home.example"};
    qv::GlobalRequest = 1;
    ASSERT_EQ(run(1, next, &typed, {}, &id, &name), 1);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, idOf("Olga Owner"));
    EXPECT_EQ(name, "Olga Owner");
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));
}

}  // namespace
