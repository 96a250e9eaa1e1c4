// The first-run wizard's MailBox, made in the MailBox form: its instruction text and the
// owner's alternative addresses, and the owner shown again on the wizard's page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/look.h"
#include "core/mailbox.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/startupwizard.h"
#include "dictionary/dictionary.h"
#include "support/picklists.h"

namespace {

using qvtest::control;
using qvtest::press;

// Takes the start-up wizard to its MailBox page, opens the MailBox form from there and checks what
// comes back to the page and to the Forums file. An Answer object fills in or rejects the form,
// and it must be set up before the key or button that opens the form. One test saves and the other
// leaves the form, and both end by cancelling the wizard.
class FirstMailBox : public ::testing::Test {
protected:
    // The wizard on its MailBox page.
    static qv::StartUpWizard* mailBoxPage() {
        auto* w = qvtest::startedWindow<qv::StartUpWizard>(22, "StartUpWizard");
        // A null result is passed on, so each test checks the pointer before using it.
        if (w == nullptr) return nullptr;
        press(w, "Next1");
        press(w, "Next2");
        return w;
    }
    static void cancel(qv::StartUpWizard* w) {
        press(w, "CancelButton");
        EXPECT_TRUE(qvtest::windowClosed("StartUpWizard"));
    }

    // Members are built in this order and destroyed in reverse, so the installation outlasts the
    // recorder and the frame events.
    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
};

TEST_F(FirstMailBox, TheFormNamesTheOwnerAndTheAlternativeAddresses) {
    qv::StartUpWizard* w = mailBoxPage();
    ASSERT_NE(w, nullptr);
    qvtest::look(w, "firstmailbox_page");
    // Copied out of the form while it is open, because the checks on them run after it has closed.
    QString title, instruction;
    qvtest::Answer form("UpDateBox", [&](QDialog* d) {
        auto* f = static_cast<qv::MailBoxForm*>(d);
        qvtest::look(f, "firstmailbox_form");
        title = f->windowTitle();
        instruction = f->instruction()->text();
        EXPECT_TRUE(f->ownerName()->text().isEmpty());
        f->ownerName()->setText("Jane Smith");
        f->defaultAddress()->setText("jane@example.org");
        // Slots 1 and 10 are read back below under the same numbers, so an index shifted by one
        // would show.
        f->altAddress(1)->setText("jane@work.example");
        f->altAddress(10)->setText("js@old.example");
        f->okButton()->click();
    });
    // Enter in the owner entry opens the form, as its button does.
    auto* owner = control<QLineEdit>(w, "Owner");
    // keyClick sends the key straight to the widget, so the focus has to be checked separately.
    ASSERT_TRUE(owner->hasFocus());
    QTest::keyClick(owner, Qt::Key_Return);
    ASSERT_EQ(form.times(), 1);
    EXPECT_EQ(title, "Add New MailBox");
    EXPECT_EQ(instruction.toStdString(), qv::GetMenuText(9));

    const std::uint32_t id = w->mailBoxId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(owner->text(), "Jane Smith");
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));
    qv::OP_CLOSE(qv::kOpen, 2);
    // The record is cleared before the lookup, so the addresses compared below come from the file
    // and not from the form's save.
    qv::FOR.file.clear();
    qv::FOR.ID = id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.MAILADDRESS.str(), "jane@example.org");
    EXPECT_EQ(qv::FOR.ALTADDRESS[1].str(), "jane@work.example");
    EXPECT_EQ(qv::FOR.ALTADDRESS[10].str(), "js@old.example");
    qv::OP_CLOSE(qv::kClose, 2);

    // The wizard's MailBox is made once.
    press(w, "CreateMailBox");
    // The count stays at 1: with a MailBox already made, the button opens no second form.
    EXPECT_EQ(form.times(), 1);
    qvtest::look(w, "firstmailbox_done");
    cancel(w);
}

TEST_F(FirstMailBox, AFormLeftWithoutSavingLeavesTheOwnerBlank) {
    qv::StartUpWizard* w = mailBoxPage();
    ASSERT_NE(w, nullptr);
    qvtest::Answer form("UpDateBox", [](QDialog* d) {
        // A name is typed before the form is rejected, so the blank owner afterwards shows that
        // the entry was dropped.
        static_cast<qv::MailBoxForm*>(d)->ownerName()->setText("Jane Smith");
        d->reject();
    });
    press(w, "CreateMailBox");
    ASSERT_EQ(form.times(), 1);
    EXPECT_EQ(w->mailBoxId(), 0u);
    EXPECT_TRUE(control<QLineEdit>(w, "Owner")->text().isEmpty());
    // The focus the wizard gives back once it is active again, after the form.
    EXPECT_EQ(w->focusWidget(), control<QPushButton>(w, "Next3"));
    // Nothing was saved, so the button must stay usable for another try.
    EXPECT_TRUE(control<QPushButton>(w, "CreateMailBox")->isEnabled());
    qv::OP_CLOSE(qv::kOpen, 2);
    EXPECT_EQ(qv::Forums.records(), 0);
    qv::OP_CLOSE(qv::kClose, 2);
    cancel(w);
    EXPECT_TRUE(frame.events.empty());
}

}  // namespace
