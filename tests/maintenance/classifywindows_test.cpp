// The message-set window, the topic tree, the topics list and the address-book export window,
// driven as the user drives them, over the small databases of the classification tests.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>

#include "../core/look.h"
#include "browse/browseservices.h"
#include "classifyfixture.h"
#include "core/commandtable.h"
#include "core/semafore.h"
#include "core/utility.h"
#include "maintenance/addressexport.h"
#include "maintenance/messageset.h"
#include "maintenance/setclassify.h"
#include "maintenance/topicslist.h"
#include "maintenance/topictree.h"
#include "runtime/browse.h"
#include "runtime/pictures.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/childframe.h"
#include "support/recorder.h"

using qvtest::ClassifyDatabase;
using qvtest::topicRows;

namespace {

template <typename T>
T* child(QWidget* w, const char* name) {
    return w->findChild<T*>(name);
}

// The window of `mode` (10 export, 11 print, 12 classify) over the active database.
qv::MessageSetWindow* openSet(int mode) {
    qv::GlobalRequest = mode;
    qv::GROUPPROC();
    const char* names[] = {"ExportProc", "PrintProc", "ClassifyProc"};
    qv::WindowContext* c = qv::TmContext(qv::TmGetId(names[mode - 10]));
    return c == nullptr ? nullptr : qobject_cast<qv::MessageSetWindow*>(c->window());
}

std::string dateText(std::int32_t date) {
    std::string name, picture;
    qv::SetDate(name, picture);
    return qv::formatDate(date, picture);
}

void typeInto(QLineEdit* entry, const std::string& text) {
    entry->setFocus();
    entry->setText(qv::toDisplay(text));
    entry->setModified(true);
    emit entry->editingFinished();
}

TEST(MessageSetWindow, SetCodesFollowTheActionAndTheChoice) {
    // Message, Sender, Receiver, Thread, Section, Forum, KeyWord, Topic, Search result.
    const int print[] = {1, 3, 4, 2, 5, 6, 7, 8, 9};
    for (int choice = 0; choice < 9; ++choice) {
        EXPECT_EQ(qv::MessageSetWindow::SetCode(3, choice), print[choice]);
        for (int action : {1, 4})
            EXPECT_EQ(qv::MessageSetWindow::SetCode(action, choice), 2 * print[choice]);
        for (int action : {2, 5})
            EXPECT_EQ(qv::MessageSetWindow::SetCode(action, choice), 2 * print[choice] + 1);
    }
}

TEST(MessageSetWindow, OffersTheFormatsAndNamesOfTheDatabaseType) {
    qvtest::ChildFrame frame;
    struct Case {
        std::uint8_t type;
        std::vector<QString> formats;
        const char* choose;
        const char* inbox;
        bool outboxShown;
    };
    for (const Case& c :
         {Case{3, {"Unix RFC822"}, "Unix RFC822", "SaveMsg.TXT", false},
          Case{1, {"OzWin II", "TAPCIS"}, "OzWin II", "Computin.SAV", false},
          Case{2, {"Eudora", "OzWin II", "TAPCIS", "Unix RFC822"}, "Eudora", "InBox.MBX", true}}) {
        ClassifyDatabase db(c.type);
        qv::Mem.Description = "Computing Forum";
        qv::MessageSetWindow* w = openSet(10);
        ASSERT_NE(w, nullptr);
        auto* formats = child<QComboBox>(w, "Formats");
        std::vector<QString> offered;
        for (int i = 0; i < formats->count(); ++i) offered.push_back(formats->itemText(i));
        EXPECT_EQ(offered, c.formats);
        w->chooseFormat(c.choose);
        EXPECT_EQ(formats->currentText().toStdString(), c.choose);
        EXPECT_EQ(child<QLineEdit>(w, "Inbox")->text().toStdString(), c.inbox);
        EXPECT_EQ(!child<QLineEdit>(w, "Outbox")->isHidden(), c.outboxShown);
        // The section choice is a forum's only.
        EXPECT_EQ(!child<QRadioButton>(w, "Set4")->isHidden(), c.type == 1);
        if (c.type == 1) qvtest::look(qv::placeCarrier(w), "messageset_forum_export");
        w->close();
    }
}

TEST(MessageSetWindow, RefusesBadDatesNamesAndAMissingTopic) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qvtest::Recorder recorder;
    qv::MessageSetWindow* w = openSet(12);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->startAction());
    EXPECT_EQ(recorder.lastText(), "No topic selected!");
    auto* filter = child<QCheckBox>(w, "Filter");
    auto* from = child<QLineEdit>(w, "From");
    auto* to = child<QLineEdit>(w, "To");
    filter->setChecked(true);
    struct Case {
        std::int32_t from, to;
        const char* message;  // nullptr: accepted
    };
    for (const Case& c :
         {Case{qv::makeDate(1, 1, 1965), qvtest::k6Oct,
               "A valid From-date must be entered to apply a date range filter."},
          Case{qvtest::k6Oct, qvtest::k6Oct, nullptr},
          Case{qvtest::k6Oct, qvtest::k6Oct - 1, "A negative date range cannot be allowed."}}) {
        recorder.clear();
        typeInto(from, dateText(c.from));
        typeInto(to, dateText(c.to));
        if (c.message == nullptr)
            EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
        else
            EXPECT_EQ(recorder.lastText(), c.message);
    }
    filter->setChecked(false);
    EXPECT_TRUE(from->text().isEmpty());
    EXPECT_TRUE(to->text().isEmpty());
    qvtest::look(qv::placeCarrier(w), "messageset_mail_classify");
    w->close();

    qv::MessageSetWindow* e = openSet(10);
    recorder.clear();
    typeInto(child<QLineEdit>(e, "Inbox"), "/tmp/InBox.MBX");
    EXPECT_EQ(recorder.lastCaption(), "Filename error");
    EXPECT_TRUE(child<QLineEdit>(e, "Inbox")->text().isEmpty());
    e->close();
}

// A search result made in another database is refused, never exported over this one.
TEST(MessageSetWindow, RefusesTheSearchResultOfAnotherDatabase) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qvtest::Recorder recorder;
    qv::Mem.ForumNumber = 2;  // another database made the result
    qv::MessageSetWindow* w = openSet(10);
    child<QRadioButton>(w, "Set8")->setChecked(true);
    w->runAction();
    EXPECT_EQ(recorder.lastCaption(), "Selection error");
    EXPECT_FALSE(std::filesystem::exists(db.install.path("TEMP/SaveMail.Txt")));
    qv::Mem.ForumNumber = 1;
    recorder.clear();
    w->runAction();
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_TRUE(std::filesystem::exists(db.install.path("TEMP/SaveMail.Txt")));
    w->close();
}

TEST(MessageSetWindow, ExportsPrintsAndClassifiesASet) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    // Export of the mail partner's set: the three mails exchanged with Bob, undated one too.
    qv::MessageSetWindow* e = openSet(10);
    child<QRadioButton>(e, "Set3")->setChecked(true);
    e->runAction();
    const std::string file = qvtest::readWhole(db.install.path("TEMP/SaveMail.Txt"));
    for (const char* subject : {"Hello", "Re: Hello", "Undated"})
        EXPECT_NE(file.find(subject), std::string::npos) << subject;
    EXPECT_EQ(file.find("Note"), std::string::npos);
    e->close();
    // Print of the sender's set, to a PDF file.
    const std::string pdf = db.install.path("TEMP/print.pdf");
    qv::sharedPrinter().setOutputFormat(QPrinter::PdfFormat);
    qv::sharedPrinter().setOutputFileName(QString::fromStdString(pdf));
    qv::MessageSetWindow* p = openSet(11);
    EXPECT_EQ(p->action(), 3);
    child<QRadioButton>(p, "Set1")->setChecked(true);
    p->runAction();
    qv::sharedPrinter().setOutputFileName({});
    EXPECT_EQ(qvtest::readWhole(pdf).rfind("%PDF", 0), 0u);
    p->close();
    // Classification of the whole mailbox with the topic typed in.
    qv::MessageSetWindow* c = openSet(12);
    typeInto(child<QLineEdit>(c, "Topic"), "Travel");
    c->lookupTopic(false);
    EXPECT_EQ(c->topicId(), 43u);
    child<QRadioButton>(c, "Set5")->setChecked(true);
    EXPECT_TRUE(c->startAction());
    QApplication::processEvents();
    EXPECT_EQ(topicRows(43), (std::set<std::uint32_t>{250001, 250002, 250003, 250004}));
    c->close();
}

// The view-dependent choices follow the browse's view: in the topic view the topic set is
// offered with the topic's text, the key word and the search result are not.
TEST(MessageSetWindow, FollowsTheBrowsesView) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qv::MessageSetWindow* w = openSet(12);
    child<QRadioButton>(w, "Set6")->setChecked(true);
    db.setContext(250002, 7);
    w->refreshLabels(true);
    EXPECT_TRUE(child<QRadioButton>(w, "Set7")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(w, "Set6")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(w, "Set8")->isEnabled());
    EXPECT_EQ(w->setChoice(), 0);  // the key word was chosen: back to Message
    EXPECT_EQ(child<QLineEdit>(w, "Label7")->text().toStdString(), "Sport");
    EXPECT_EQ(child<QLineEdit>(w, "Label1")->text().toStdString(), "Anna Owner");
    w->close();
}

// The browse starts the window of the command's mode and brings a running one to the front.
TEST(MessageSetWindow, TheBrowseStartsItsModes) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    EXPECT_TRUE(qv::CommandRegistered(26));
    EXPECT_TRUE(qv::CommandRegistered(27));
    for (int command = 40; command <= 43; ++command) EXPECT_TRUE(qv::CommandRegistered(command));
    EXPECT_TRUE(qv::SemaForeKnows(210));
    qv::BrowseTools tools(false, qv::StartToolWindow);
    EXPECT_TRUE(tools.handle(qv::kPrintMessageSet));
    EXPECT_TRUE(tools.messageSetStarted());
    EXPECT_NE(qv::TmGetId("PrintProc"), 0);
    EXPECT_TRUE(tools.handle(qv::kAttachTopics));
    EXPECT_NE(qv::TmGetId("Classify"), 0);
    for (const char* name : {"PrintProc", "Classify"})
        qv::TmContext(qv::TmGetId(name))->window()->close();
    EXPECT_EQ(qv::TmGetId("PrintProc"), 0);
}

qv::TopicTree* openTree() {
    qv::CLASSIFY();
    qv::WindowContext* c = qv::TmContext(qv::TmGetId("Classify"));
    return c == nullptr ? nullptr : qobject_cast<qv::TopicTree*>(c->window());
}

std::uint32_t storedCount(std::uint32_t id) {
    qv::Codes.clear();
    qv::COD.TYPE = 2;
    qv::Codes.setFrom(qv::COD.ClassKey);
    while (qv::Codes.next() && qv::COD.TYPE == 2)
        if (qv::COD.ID == id) return qv::COD.COUNT;
    return 0xDEADu;
}

// A toggle moves the row and the count together; a row that was there already raises no count,
// and a count of 0 stays 0 when a row goes.
TEST(TopicTree, ToggleKeepsTheCountWithTheRows) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qvtest::Recorder recorder;
    qv::TopicTree* t = openTree();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->tree()->topLevelItemCount(), 2);  // Sport, Travel
    EXPECT_FALSE(t->carried(0));
    EXPECT_FALSE(t->carried(1));
    t->toggle(1);
    EXPECT_TRUE(t->carried(1));
    EXPECT_EQ(topicRows(43), (std::set<std::uint32_t>{250001}));
    EXPECT_EQ(storedCount(43), 1u);
    t->toggle(1);
    EXPECT_FALSE(t->carried(1));
    EXPECT_TRUE(topicRows(43).empty());
    EXPECT_EQ(storedCount(43), 0u);
    // Another window linked it meanwhile: the add fails, the count stays, the mark shows it.
    qvtest::link(43, 250001);
    recorder.clear();
    t->toggle(1);
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(storedCount(43), 0u);
    EXPECT_TRUE(t->carried(1));
    t->toggle(1);
    EXPECT_TRUE(topicRows(43).empty());
    EXPECT_EQ(storedCount(43), 0u);  // never 4,294,967,295
    // The browse moves on: the marks are those of the new current message.
    db.setContext(250002);
    t->refresh();
    EXPECT_TRUE(t->carried(0));
    t->hide(0);
    EXPECT_EQ(t->tree()->topLevelItemCount(), 1);
    t->reload();
    EXPECT_EQ(t->tree()->topLevelItemCount(), 2);
    qvtest::look(qv::placeCarrier(t), "topictree");
    t->close();
}

qv::TopicsList* openList() {
    qv::BROWSETOPICS();
    qv::WindowContext* c = qv::TmContext(qv::TmGetId("BrowseTopics"));
    return c == nullptr ? nullptr : qobject_cast<qv::TopicsList*>(c->window());
}

// After a set is classified the list's recount makes every count that of the topic's rows.
TEST(TopicsList, RecountAgreesWithTheRows) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qv::TOPICMSG(12, 250001, 2, 43, 0, 0);
    qv::TopicsList* l = openList();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(storedCount(43), topicRows(43).size());
    EXPECT_EQ(storedCount(43), 4u);
    EXPECT_EQ(storedCount(qvtest::kTopic), 3u);  // the link of a message since removed counts
    EXPECT_EQ(l->windowTitle().toStdString(), " Anna Owner Topics [2]");
    EXPECT_TRUE(child<QPushButton>(l, "Update")->isEnabled());
    qvtest::look(qv::placeCarrier(l), "topicslist");
    l->close();
}

TEST(TopicsList, WithoutTopicsOffersOnlyInsert) {
    qvtest::ChildFrame frame;
    qvtest::ExportDatabase db(1);
    qv::TopicsList* l = openList();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->windowTitle().toStdString(), " Test Forum Topics [0]");
    EXPECT_FALSE(child<QPushButton>(l, "Update")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(l, "Delete")->isEnabled());
    l->close();
}

// Codes locked by another user: the record service's message, the stored counts unchanged.
TEST(TopicsList, ALockHeldElsewhereLeavesTheCounts) {
    ClassifyDatabase db(2);
    qv::DataFile other(qv::Codes.decl());
    other.setName(qv::Codes.name());
    other.setOwner(qv::Codes.owner());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.lock(0)) << other.errorText();
    qvtest::Recorder recorder;
    std::int32_t topics = 0;
    EXPECT_FALSE(qv::RecountTopics(topics));
    other.unlock();
    other.close();
    EXPECT_EQ(recorder.lastCaption(), "The record is not accessible!");
    EXPECT_EQ(storedCount(qvtest::kTopic), 2u);
}

qv::AddressExport* openAddresses() {
    qv::ADDRESSEXPORT();
    qv::WindowContext* c = qv::TmContext(qv::TmGetId("AddressExport"));
    return c == nullptr ? nullptr : qobject_cast<qv::AddressExport*>(c->window());
}

// Each format writes its file, and the format chosen is the one the message-set window offers.
TEST(AddressExportWindow, WritesEachFormatAndSharesTheChoice) {
    qvtest::ChildFrame frame;
    ClassifyDatabase db(2);
    qv::AddressExport* a = openAddresses();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(child<QComboBox>(a, "Formats")->count(), 4);
    struct Case {
        const char* format;
        const char* file;
        const char* bob;  // Bob's entry as the format writes it
    };
    for (const Case& c : {Case{"TAPCIS", "Address.Txt", "Bob Baker 76543,210|"},
                          Case{"Eudora", "Address.Txt", "alias \"Bob Baker\" 76543.210@"},
                          Case{"Unix RFC822", "Address.Txt", "\"Bob Baker\" 76543.210@"},
                          Case{"OzWin II", "Address.Ab",
                               "\x09"
                               "Bob Baker\x09"
                               "76543,210"}}) {
        const std::string path = db.install.path(std::string("TEMP/") + c.file);
        std::filesystem::remove(path);
        a->chooseFormat(c.format);
        EXPECT_EQ(a->fileName(), c.file);
        a->start();
        EXPECT_NE(qvtest::readWhole(path).find(c.bob), std::string::npos) << c.format;
    }
    qvtest::look(qv::placeCarrier(a), "addressexport");
    a->close();
    qv::MessageSetWindow* w = openSet(10);
    EXPECT_EQ(w->exportFormat(), 4);
    EXPECT_EQ(child<QLineEdit>(w, "Inbox")->text().toStdString(), "CISMAIL.IN");
    w->chooseFormat("Eudora");
    w->close();
    a = openAddresses();
    EXPECT_EQ(a->exportFormat(), 2);
    a->close();
}

TEST(AddressExportWindow, ANewsgroupOffersUnixOnly) {
    qvtest::ChildFrame frame;
    qvtest::ExportDatabase db(3);
    qv::AddressExport* a = openAddresses();
    ASSERT_NE(a, nullptr);
    auto* formats = child<QComboBox>(a, "Formats");
    ASSERT_EQ(formats->count(), 1);
    EXPECT_EQ(formats->itemText(0).toStdString(), "Unix RFC822");
    a->close();
}

}  // namespace
