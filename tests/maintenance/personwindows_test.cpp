// The person windows driven through their widgets: the person browse in both orders with its
// locator and its jump to a person's newest message, the name form opened from it, the alias
// window, and the merge window fed by drags from the browse through its own drop handling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "browse/browsemail.h"
#include "browse/browsemsgnmbr.h"
#include "browse/browseservices.h"
#include "core/browsecontext.h"
#include "core/look.h"
#include "maintenance/aliaswindow.h"
#include "maintenance/personbrowse.h"
#include "maintenance/personform.h"
#include "maintenance/personmerge.h"
#include "maintenance/personservices.h"
#include "personfixture.h"
#include "runtime/browse.h"
#include "runtime/errors.h"
#include "runtime/windows.h"

namespace qvtest {
namespace {

// Turns the event loop until a window is registered under the name, then returns it as W. The
// result is null when none came up or when it is of another class, so callers check it before use.
template <typename W>
W* running(const char* name) {
    turnUntil([name] { return qv::TmGetId(name) != 0; });
    const int id = qv::TmGetId(name);
    return id == 0 ? nullptr : qobject_cast<W*>(qv::TmContext(id)->window());
}

class PersonWindows : public ::testing::TestWithParam<std::uint8_t> {
protected:
    PersonWindows() : db(GetParam()) { db.build(kMailPersons, kMails); }

    // Starts the browse and waits for its window. The fixed size keeps the pictures comparable,
    // and the events are worked off so that the list has settled before a test reads it. The
    // result may be null, as an EXPECT does not stop the test.
    qv::BrowsePerson* openBrowse() {
        qv::StartBrowsePerson();
        qv::BrowsePerson* w = running<qv::BrowsePerson>(qv::kBrowsePersonName);
        EXPECT_NE(w, nullptr);
        if (w != nullptr) {
            w->resize(640, 360);
            QApplication::processEvents();
        }
        return w;
    }
    // Reads one column from the engine's rows and not from the painted list. Column 0 is the name,
    // 1 the address, 2 the messages sent and 3 those received.
    static std::vector<std::string> column(qv::BrowsePerson* w, int c) {
        std::vector<std::string> out;
        qv::BrowseEngine* e = w->view()->engine();
        for (int r = 0; r < e->rows(); ++r)
            out.push_back(e->index(r, c).data().toString().toStdString());
        return out;
    }
    static bool selectRow(qv::BrowsePerson* w, const std::string& name) {
        qv::BrowseEngine* e = w->view()->engine();
        for (int r = 0; r < e->rows(); ++r)
            if (e->index(r, 0).data().toString().toStdString() == name) {
                e->setCurrentRow(r);
                return true;
            }
        return false;
    }
    // Drags the browse's current row onto the merge list, through the list's drop handling.
    static bool dragOnto(qv::BrowsePerson* from, qv::MergePersons* to) {
        // No real drag takes over the data here, so it is owned by this function. It must outlive
        // the events below, which hold a plain pointer to it.
        std::unique_ptr<QMimeData> data(from->dragData());
        if (!data) return false;
        // The viewport and not the list itself receives the drag and drop events of a scrolling Qt
        // widget.
        QWidget* target = to->list()->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // In a real drag, Qt sends no drop to a widget that refused the enter event. Events sent
        // by hand skip that rule, so it is kept here.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    // Gives the rows in the window's order with the word for their part in the merge, so one
    // comparison checks the order and which person is kept.
    static std::vector<std::string> statuses(qv::MergePersons* w) {
        std::vector<std::string> out;
        for (const auto& r : w->rows()) out.push_back((r.keep ? "Keep " : "Merge ") + r.name);
        return out;
    }

    PersonDatabase db;
};

TEST_P(PersonWindows, TheBrowseListsThePersonsByNameAndByAddress) {
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    const bool mail = db.mailbox();
    EXPECT_EQ(w->windowTitle().toStdString(),
              mail ? " Olga Owner Mail Partners [5]" : " Sailing Forum Members [5]");
    EXPECT_EQ(column(w, 0), (std::vector<std::string>{"", "Baker,Bob", "Clark,Carl",
                                                      "Clarkson,Carl", "Owner,Olga"}));
    // In name order these are nobody, Baker, Clark, Clarkson and Owner. Both columns add up to 7,
    // as each message has one sender and one receiver.
    EXPECT_EQ(column(w, 2), (std::vector<std::string>{"0", "3", "1", "1", "2"}));
    EXPECT_EQ(column(w, 3), (std::vector<std::string>{"0", "1", "1", "1", "4"}));
    EXPECT_TRUE(w->updateButton()->isEnabled());
    w->tabs()->setCurrentIndex(1);
    // The tabs count from 0 and the sort orders from 1, so the second tab is order 2.
    EXPECT_EQ(w->sortOrder(), 2);
    EXPECT_EQ(column(w, 1), (std::vector<std::string>{"bob@baker.example", "carl@clark.example",
                                                      "carl@work.example", "nobody@x.example",
                                                      "olga@home.example"}));
    // Typed letters find the first address at or after them.
    QTest::keyClicks(w->view()->list(), "ca");
    EXPECT_EQ(w->view()->engine()->index(w->view()->engine()->currentRow(), 1).data().toString(),
              "carl@clark.example");
    // Back to the name order with the first row current, so that the picture does not depend on
    // the search above.
    w->tabs()->setCurrentIndex(0);
    QTest::keyClick(w->view()->list(), Qt::Key_Home);
    look(w, mail ? "personbrowse_mail" : "personbrowse_forum");
}

TEST_P(PersonWindows, ShowMsgJumpsToTheNewestSentMessageInTheSenderView) {
    // A bare context is registered under the name of the message browse. The jump finds it as its
    // target, and the test can look at the event and the stored context without a browse acting on
    // them.
    qv::WindowContext browse;
    std::vector<int> events;
    browse.onUserEvent = [&events](int e) { events.push_back(e); };
    const bool mail = db.mailbox();
    qv::TmCreate(&browse, mail ? qv::kBrowseMailName : qv::kBrowseMsgNmbrName, "NotToolsGroup");
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(selectRow(w, "Baker,Bob"));
    w->showButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<int>{qv::kGoToContext});
    // The newest mail by date and time; the forum's highest message number.
    const std::uint32_t newest = mail ? 102 : 107;
    EXPECT_EQ(qv::GotoMessageId, newest);
    if (mail) {
        const qv::MailBrowseContext c = qv::FetchMailBrowseContext();
        // View 4 is the sender view. The sender and the partner are both Baker, and the receiver
        // is the owner, person 1.
        EXPECT_EQ(c.ViewCode, 4);
        EXPECT_EQ(c.CurrentId, newest);
        EXPECT_EQ(c.SenderId, 2u);
        EXPECT_EQ(c.SenderShort, "Baker");
        EXPECT_EQ(c.PartnerId, 2u);
        EXPECT_EQ(c.PartnerName, "Baker");
        EXPECT_EQ(c.ReceiverId, 1u);
    } else {
        // A forum jump has no partner to check. It carries the thread and the section of message
        // 107 instead.
        const qv::MsgBrowseContext c = qv::FetchMsgBrowseContext();
        EXPECT_EQ(c.ViewCode, 4);
        EXPECT_EQ(c.CurrentId, newest);
        EXPECT_EQ(c.SenderId, 2u);
        EXPECT_EQ(c.ThreadShort, "Boats");
        EXPECT_EQ(c.ThreadNumber, 7u);
        EXPECT_EQ(c.SectionId, 3u);
    }
    // A person who sent nothing.
    ASSERT_TRUE(selectRow(w, ""));
    w->showButton()->click();
    EXPECT_EQ(db.recorder.lastText(), "No messages from address nobody@x.example");
    // Still the one event from before: the message box is shown and no jump is sent.
    EXPECT_EQ(events.size(), 1u);
}

// The message browse of the database follows the jump into its sender view.
TEST_P(PersonWindows, ShowMsgMovesTheRunningBrowseToTheMessage) {
    const bool mail = db.mailbox();
    if (mail)
        qv::StartBrowseMail();
    else
        qv::StartBrowseMsgNmbr();
    // A dynamic_cast of null gives null, so the one check below covers a browse that did not start
    // as well as a window of another type.
    auto* browse = dynamic_cast<qv::BrowseWindow*>(
        running<QWidget>(mail ? qv::kBrowseMailName : qv::kBrowseMsgNmbrName));
    ASSERT_NE(browse, nullptr);
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(selectRow(w, "Clarkson,Carl"));
    w->showButton()->click();
    // The jump reaches the browse through the event loop, so the test turns the loop until the
    // view has changed.
    ASSERT_TRUE(turnUntil([browse] { return browse->viewCode() == 4; }));
    QApplication::processEvents();
    if (mail) {
        // The kind of database decides which browse was started above, so the static_cast names
        // the right class.
        const auto& c = static_cast<qv::BrowseMail*>(browse)->context();
        EXPECT_EQ(c.CurrentId, 106u);
        EXPECT_EQ(c.SenderId, 4u);
    } else {
        const auto& c = static_cast<qv::BrowseMsgNmbr*>(browse)->context();
        EXPECT_EQ(c.CurrentId, 106u);
        EXPECT_EQ(c.SenderId, 4u);
    }
    // The sender view shows its person in the entry and the person's count in the title, as
    // when the sender is taken from a row.
    EXPECT_EQ(browse->limitEntry(4)->text().toStdString(), "Clarkson");
    // Reads Clarkson's record to take the expected count from the file instead of writing it here
    // as a number.
    qv::Person.clear();
    qv::PER.PERSONID = 4u;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    EXPECT_NE(browse->windowTitle().toStdString().find(
                  "[" + std::to_string(qv::PER.FROMCOUNT.get()) + "]"),
              std::string::npos)
        << browse->windowTitle().toStdString();
    qv::placeCarrier(browse)->close();
}

TEST_P(PersonWindows, UpdateOpensTheNameFormAndTheListShowsTheNewName) {
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(selectRow(w, "Clark,Carl"));
    bool looked = false;
    // The click on the update button does not return until the modal form is closed. The timer is
    // therefore set first and fires inside the form's own event loop, where it fills in the name
    // and presses OK.
    QTimer::singleShot(0, [&looked] {
        auto* form = qobject_cast<qv::PersonForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        look(form, "personform");
        looked = true;
        form->lastName()->setText("Clarke");
        form->okButton()->click();
    });
    w->updateButton()->click();
    // A failed ASSERT inside the lambda leaves just the lambda, so this flag proves that its
    // checks on the form were passed.
    EXPECT_TRUE(looked);
    // Clarke still sorts before Clarkson, so the row keeps its place and just the text changes.
    EXPECT_EQ(column(w, 0), (std::vector<std::string>{"", "Baker,Bob", "Clarke,Carl",
                                                      "Clarkson,Carl", "Owner,Olga"}));
    for (const auto& [id, n] : db.messages())
        if (n.from == 3) {
            EXPECT_EQ(n.fromAlpha, "Clarke") << id;
        }
    db.expectConsistent();
}

TEST_P(PersonWindows, TheAliasWindowKeepsThePersonItWasOpenedFor) {
    db.addAlias("Bob bob@old.example", 2);
    db.addAlias("Bobby BOB@NEW.EXAMPLE", 2);
    db.addAlias("Carl carl@old.example", 3);
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    // Nobody has no alias rows: only a beep.
    ASSERT_TRUE(selectRow(w, ""));
    w->aliasButton()->click();
    // There is no event to wait for when nothing should happen, so a window opened by mistake gets
    // a short time to show up.
    QTest::qWait(20);
    EXPECT_EQ(qv::TmGetId(qv::kShowAliasName), 0);

    ASSERT_TRUE(selectRow(w, "Baker,Bob"));
    w->aliasButton()->click();
    auto* alias = running<qv::ShowAlias>(qv::kShowAliasName);
    ASSERT_NE(alias, nullptr);
    ASSERT_TRUE(selectRow(w, "Clark,Carl"));
    w->aliasButton()->click();
    QApplication::processEvents();
    // The second click, with Clark as the current row, brings back the same window, and it still
    // shows Baker.
    EXPECT_EQ(running<qv::ShowAlias>(qv::kShowAliasName), alias);
    EXPECT_EQ(alias->person().id, 2u);
    ASSERT_EQ(alias->list()->count(), 2);
    EXPECT_EQ(alias->list()->item(0)->text(), "bob@new.example");
    EXPECT_EQ(alias->list()->currentRow(), 0);
    look(alias, "aliaswindow");

    alias->list()->setCurrentRow(1);
    alias->swapButton()->click();
    EXPECT_EQ(alias->currentAddress()->text(), "bob@old.example");
    EXPECT_EQ(alias->list()->item(1)->text(), "bob@baker.example");
    alias->okButton()->click();
    EXPECT_TRUE(windowClosed(qv::kShowAliasName));
    const auto stored = db.persons().at(2);
    EXPECT_EQ(stored.address, "bob@old.example");
    EXPECT_EQ(stored.string, "Bob bob@old.example");
    // The former main string is now an alias, and the string that became the main one no longer
    // is.
    EXPECT_EQ(db.aliases().at("Bob Baker bob@baker.example"), 2u);
    EXPECT_EQ(db.aliases().count("Bob bob@old.example"), 0u);
}

TEST_P(PersonWindows, ThreePersonsDroppedIntoTheMergeWindowBecomeOne) {
    db.addAlias("Carl old@clark.example", 4);
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    w->mergeButton()->click();
    auto* merge = running<qv::MergePersons>(qv::kMergePersonsName);
    ASSERT_NE(merge, nullptr);
    // The window opens empty, so there is no row that could be kept.
    EXPECT_FALSE(merge->keepButton()->isEnabled());
    // Only a person is taken.
    {
        // The text is a valid person id, yet it must be refused: what counts is the kind of data
        // and not its content.
        QMimeData text;
        text.setText("4");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(merge->list()->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    // The drop order is 4, 2, 3 and 2 again, which differs from the id order expected below and
    // repeats one person.
    for (const char* name : {"Clarkson,Carl", "Baker,Bob", "Clark,Carl", "Baker,Bob"}) {
        ASSERT_TRUE(selectRow(w, name));
        ASSERT_TRUE(dragOnto(w, merge)) << name;
    }
    // In id order, the first dropped kept; the second drop of Baker left one row.
    EXPECT_EQ(statuses(merge), (std::vector<std::string>{"Merge Baker,Bob", "Merge Clark,Carl",
                                                         "Keep Clarkson,Carl"}));
    EXPECT_TRUE(merge->mergeButton()->isEnabled());
    // Item 1 is Clark, person 3. Keeping Clark takes the mark from Clarkson, who was dropped
    // first, so Clarkson is merged as well.
    merge->list()->setCurrentItem(merge->list()->topLevelItem(1));
    merge->keepButton()->click();
    EXPECT_EQ(merge->keptId(), 3u);
    look(merge, "personmerge");
    merge->mergeButton()->click();
    EXPECT_TRUE(windowClosed(qv::kMergePersonsName));
    QApplication::processEvents();
    // Five persons less the two merged away leaves three, and the open browse shows this without
    // being opened again.
    EXPECT_EQ(w->windowTitle().toStdString(),
              db.mailbox() ? " Olga Owner Mail Partners [3]" : " Sailing Forum Members [3]");
    EXPECT_EQ(column(w, 0), (std::vector<std::string>{"", "Clark,Carl", "Owner,Olga"}));
    // Clarkson's alias has moved to Clark, and the own strings of Baker and Clarkson have become
    // aliases of Clark too.
    EXPECT_EQ(db.aliases(),
              (std::map<std::string, std::uint32_t>{{"Carl old@clark.example", 3},
                                                    {"Bob Baker bob@baker.example", 3},
                                                    {"Carl Clarkson carl@work.example", 3}}));
    db.expectConsistent();
}

TEST_P(PersonWindows, AMergeThatStopsHalfwayIsShownAsStored) {
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    w->mergeButton()->click();
    auto* merge = running<qv::MergePersons>(qv::kMergePersonsName);
    ASSERT_NE(merge, nullptr);
    for (const char* name : {"Clark,Carl", "Baker,Bob", "Clarkson,Carl"}) {
        ASSERT_TRUE(selectRow(w, name));
        ASSERT_TRUE(dragOnto(w, merge)) << name;
    }
    // Clark is kept; Baker merges, Clarkson's deletion fails.
    qv::setWriteFault([](const qv::DataFile& f) -> qv::Error {
        // The test on the id in the record buffer limits the failure to Clarkson, person 4. Writes
        // for Baker and Clark go through.
        if (&f == &qv::Person && qv::PER.PERSONID == 4u) return {5, "Access denied"};
        return {};
    });
    merge->mergeButton()->click();
    qv::setWriteFault({});
    QApplication::processEvents();
    // The window stays open after the failure, without the row of Baker, whose merge was already
    // stored. Each merge is rolled back on its own, so Clarkson is still there and can be tried
    // again.
    EXPECT_NE(qv::TmGetId(qv::kMergePersonsName), 0);
    EXPECT_EQ(statuses(merge),
              (std::vector<std::string>{"Keep Clark,Carl", "Merge Clarkson,Carl"}));
    // Five persons less Baker leaves four.
    EXPECT_EQ(w->windowTitle().toStdString(),
              db.mailbox() ? " Olga Owner Mail Partners [4]" : " Sailing Forum Members [4]");
    EXPECT_EQ(column(w, 0),
              (std::vector<std::string>{"", "Clark,Carl", "Clarkson,Carl", "Owner,Olga"}));
    db.expectConsistent();
}

TEST_P(PersonWindows, KeepAndRemoveFollowTheRows) {
    qv::BrowsePerson* w = openBrowse();
    ASSERT_NE(w, nullptr);
    w->mergeButton()->click();
    auto* merge = running<qv::MergePersons>(qv::kMergePersonsName);
    ASSERT_NE(merge, nullptr);
    for (const char* name : {"Clarkson,Carl", "Owner,Olga"}) {
        ASSERT_TRUE(selectRow(w, name));
        ASSERT_TRUE(dragOnto(w, merge));
    }
    // The rows stand in id order, so item 1 is Clarkson, person 4, who was dropped first and is
    // the one kept. Removing that row has to pass the mark on to Owner.
    merge->list()->setCurrentItem(merge->list()->topLevelItem(1));
    merge->removeButton()->click();
    EXPECT_EQ(statuses(merge), (std::vector<std::string>{"Keep Owner,Olga"}));
    // One row is left, and a merge needs a second person.
    EXPECT_FALSE(merge->mergeButton()->isEnabled());
    ASSERT_TRUE(selectRow(w, "Baker,Bob"));
    ASSERT_TRUE(dragOnto(w, merge));
    // The rule about the owner belongs to a mailbox, so a forum is done here.
    if (!db.mailbox()) return;
    // The owner may be kept, but never merged away.
    merge->list()->setCurrentItem(merge->list()->topLevelItem(1));
    merge->keepButton()->click();
    merge->mergeButton()->click();
    EXPECT_EQ(db.recorder.lastText(),
              "You are not allowed to change the MailBox owner default address!");
    EXPECT_EQ(db.persons().count(1), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PersonWindows, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Mail" : "Forum"; });

}  // namespace
}  // namespace qvtest
