// The MailBox form's help: F1, pressed in either of its modes, opens the topic "MailBox_Setup"
// of the help file, and the form stays open behind it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/installation.h"
#include "core/mailbox.h"
#include "core/settings.h"
#include "runtime/helpviewer.h"
#include "runtime/windows.h"
#include "support/recorder.h"
#include "support/whenshown.h"

namespace {

namespace fs = std::filesystem;

// Looks up the modal form while it is running and drives it by keyboard. The finder returns the
// active modal widget only when its object name is "UpDateBox", otherwise null. The test hands
// this finder and a callback to whenShown before it calls UpDateBox. The callback presses F1,
// notes what the viewer shows and dismisses the form, and the notes are compared once UpDateBox
// has returned.
QWidget* shownForm() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == "UpDateBox" ? w : nullptr;
}

class MailBoxHelp : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path help = installation.dir.path() / "help";
        fs::create_directories(help);
        std::ofstream out(help / "qvane.html");
        out << "<html><body>\n<h1><a name=\"Contents\">Contents</a></h1>\n"
            << "<h2><a name=\"Adding_a_database\">Adding a database</a></h2>\n<p>Other.</p>\n"
            << "<h2><a name=\"MailBox_Setup\">MailBox Setup</a></h2>\n<p>The form.</p>\n"
            << "</body></html>\n";
        // The stream stays in scope until SetUp ends, so without this close the page could still
        // sit in its buffer when the help is used.
        out.close();
        qv::setHelpFile((installation.dir.path() / "QVANE.HLP").string());
        std::string text;
        std::int32_t value = 0;
        qv::OP_CLOSE(qv::kOpen, 8);
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
    }
    void TearDown() override {
        if (qv::helpViewer() != nullptr) qv::helpViewer()->close();
        qv::OP_CLOSE(qv::kClose, 8);
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
};

TEST_F(MailBoxHelp, F1OpensTheMailBoxSetupTopic) {
    for (const int request : {1, 2}) {
        SCOPED_TRACE(request);
        std::string fragment;
        // Both notes start at values the checks reject, so a callback that never ran fails the
        // test.
        bool openAfter = false;
        qv::GlobalRequest = request;
        qvtest::whenShown(shownForm, [&](QWidget* w) {
            auto* form = static_cast<qv::MailBoxForm*>(w);
            // The key goes to an entry field, not to the form itself.
            QTest::keyClick(form->altAddress(1), Qt::Key_F1);
            if (qv::helpViewer() != nullptr) {
                fragment = qv::helpViewer()->browser()->source().fragment().toStdString();
                qv::helpViewer()->close();
            }
            // Read before reject(), which hides the dialog.
            openAfter = form->isVisible();
            form->reject();
        });
        std::uint32_t next = 5;
        EXPECT_EQ(qv::UpDateBox(next), 0);
        EXPECT_EQ(fragment, "MailBox_Setup");
        EXPECT_TRUE(openAfter);
    }
}

}  // namespace
