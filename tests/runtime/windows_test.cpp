// The Qt dialogs of the message and halt services, dialog units, fonts, colours, the text
// conversion at the Qt boundary and the help viewer.
#include "runtime/windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "runtime/helpviewer.h"
#include "runtime/messages.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// What a box showed, as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Waits for the next modal message box, notes it and presses `press`, or Return (the default
// button) when `press` is NoButton. The timer only fires inside the box's own loop.
class BoxAnswerer {
public:
    // Create it before the call that opens the box, since that call blocks until the box is
    // answered. The button in press must be one the box shows, because it is looked up there and
    // clicked.
    explicit BoxAnswerer(QMessageBox::StandardButton press, bool report = false)
        : press_(press), report_(report) {
        // With interval 0 the timer fires on every pass of the event loop, so answer polls until a
        // message box is up.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }
    const std::optional<SeenBox>& seen() const { return seen_; }

private:
    void answer() {
        // The cast gives null both when no modal window is up and when it is some other kind of
        // window; the timer then simply tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before the press, so one answerer answers one box and cannot be entered again
        // while the click is handled.
        timer_.stop();
        // Copied before the press, because the box closes with it and only this record is left for
        // the test.
        seen_ = SeenBox{box->windowTitle(),
                        box->text(),
                        box->textFormat(),
                        box->icon(),
                        box->standardButtons(),
                        box->defaultButton() != nullptr ? box->standardButton(box->defaultButton())
                                                        : QMessageBox::NoButton};
        if (report_) {
            // The death tests run in a child process, where stderr is the only way to hand the
            // box's text to the parent.
            std::fprintf(stderr, "box: %s\n", box->text().toUtf8().constData());
            std::fflush(stderr);
        }
        // Return goes through the box's own default button, so these cases show that the default
        // works and is not merely set.
        if (press_ == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(press_)->click();
    }

    QTimer timer_;
    QMessageBox::StandardButton press_;
    bool report_;
    std::optional<SeenBox> seen_;
};

class QtMessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is global: the previous one is kept here and put back in TearDown, so that
        // later tests do not open Qt boxes.
        old_ = qv::setMessageHandler({});
        qv::installQtDialogs();
    }
    void TearDown() override { qv::setMessageHandler(old_); }
    qv::MessageHandler old_;
};

struct BoxCase {
    const char* name;
    qv::Icon icon;
    unsigned buttons;
    unsigned defaultButton;
    QMessageBox::StandardButton press;  // NoButton: Return
    // The qv bit that showMessage must return for press. With NoButton it equals defaultButton,
    // since Return chooses the default.
    unsigned expected;
    QMessageBox::Icon qtIcon;
    QMessageBox::StandardButtons qtButtons;
    QMessageBox::StandardButton qtDefault;
};

TEST_F(QtMessageBoxes, ShowIconButtonsAndDefaultAndReturnThePressedButton) {
    using QMB = QMessageBox;
    // The first two cases show the same box and differ only in the answer: clicking Yes returns
    // kButtonYes, while Return gives the default, kButtonNo.
    const BoxCase cases[] = {
        {"question answered yes", qv::Icon::Question, qv::kButtonYes | qv::kButtonNo, qv::kButtonNo,
         QMB::Yes, qv::kButtonYes, QMB::Question, QMB::Yes | QMB::No, QMB::No},
        {"question left at its default", qv::Icon::Question, qv::kButtonYes | qv::kButtonNo,
         qv::kButtonNo, QMB::NoButton, qv::kButtonNo, QMB::Question, QMB::Yes | QMB::No, QMB::No},
        {"warning", qv::Icon::Warning, qv::kButtonOk, qv::kButtonOk, QMB::Ok, qv::kButtonOk,
         QMB::Warning, QMB::Ok, QMB::Ok},
        {"error with three choices", qv::Icon::Error,
         qv::kButtonAbort | qv::kButtonRetry | qv::kButtonIgnore, qv::kButtonRetry, QMB::Ignore,
         qv::kButtonIgnore, QMB::Critical, QMB::Abort | QMB::Retry | QMB::Ignore, QMB::Retry},
        {"information cancelled", qv::Icon::Information, qv::kButtonOk | qv::kButtonCancel,
         qv::kButtonOk, QMB::Cancel, qv::kButtonCancel, QMB::Information, QMB::Ok | QMB::Cancel,
         QMB::Ok},
        {"no icon, default yes", qv::Icon::None, qv::kButtonYes | qv::kButtonNo | qv::kButtonCancel,
         qv::kButtonYes, QMB::NoButton, qv::kButtonYes, QMB::NoIcon,
         QMB::Yes | QMB::No | QMB::Cancel, QMB::Yes},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(c.press);
        const unsigned result =
            qv::showMessage("Text", "Caption", c.icon, c.buttons, c.defaultButton);
        // Must hold before seen() is dereferenced below; an empty optional means that no box was
        // shown.
        ASSERT_TRUE(answerer.seen().has_value());
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(answerer.seen()->icon, c.qtIcon);
        EXPECT_EQ(answerer.seen()->buttons, c.qtButtons);
        EXPECT_EQ(answerer.seen()->defaultButton, c.qtDefault);
    }
}

TEST_F(QtMessageBoxes, TextBreaksLinesAndIsShownAsPlainSystemText) {
    // The text holds a bar and a CR LF pair, and each must become a single line feed. The bytes E4
    // and 96 are Windows-1252 for a umlaut and the en dash.
    BoxAnswerer answerer(QMessageBox::Ok);
    qv::showMessage(
        "You May NOT Exit until Indexing Is Done.|This is to Avoid Corruption.\r\n"
        "<b>M\xE4rz</b>",
        " Exit Not Allowed \x96 M\xE4rz", qv::Icon::Warning);
    ASSERT_TRUE(answerer.seen().has_value());
    EXPECT_EQ(answerer.seen()->text,
              QString::fromUtf8("You May NOT Exit until Indexing Is Done.\nThis is to Avoid "
                                "Corruption.\n<b>M\u00e4rz</b>"));
    // Under Qt's AutoText the b tags could be taken for markup and vanish; as plain text they are
    // shown literally.
    EXPECT_EQ(answerer.seen()->format, Qt::PlainText);
    // The leading blank of the caption is kept.
    EXPECT_EQ(answerer.seen()->title, QString::fromUtf8(" Exit Not Allowed \u2013 M\u00e4rz"));
}

TEST_F(QtMessageBoxes, SilentBoxesAreNotShown) {
    qv::setSilenceRule([](qv::Silence) { return true; });
    // Would press Yes if a box came up, so a result of No can only be the default returned without
    // one.
    BoxAnswerer answerer(QMessageBox::Yes);
    const unsigned result = qv::showMessage(
        {"Text", "Caption", qv::Icon::Question, qv::kButtonYes | qv::kButtonNo, qv::kButtonNo},
        qv::Silence::Unattended);
    // The rule is global as well, so it is cleared before the checks and cannot silence the boxes
    // of later tests.
    qv::setSilenceRule({});
    EXPECT_EQ(result, qv::kButtonNo);
    EXPECT_FALSE(answerer.seen().has_value());
}

TEST(QtHaltDeathTest, ShowsTheTextAndExitsWhenNoLoopRuns) {
    // In this style the child runs the test program anew instead of carrying on from a fork of a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no event loop running, halt must end the process itself with code 1. Should it return,
    // the child leaves with 3 and the exit code no longer matches.
    EXPECT_EXIT(
        {
            qv::installQtDialogs();
            BoxAnswerer answerer(QMessageBox::Ok, true);
            qv::halt("Probable access rights violation");
            std::fprintf(stderr, "halt returned\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), "box: Probable access rights violation");
}

TEST(QtHaltDeathTest, LeavesTheRunningLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Inside a running loop halt returns to its caller and makes exec return 1. That is turned
    // into exit code 5, so an exit by halt itself, which would give 1, cannot pass for it. The
    // expected output also fixes the order: the box, the return from halt, then the end of the
    // loop.
    EXPECT_EXIT(
        {
            qv::installQtDialogs();
            BoxAnswerer answerer(QMessageBox::Ok, true);
            QTimer::singleShot(0, [] {
                qv::halt("Fatal|error");
                std::fprintf(stderr, "halt returned\n");
            });
            const int rc = QApplication::exec();
            std::fprintf(stderr, "loop left with %d\n", rc);
            std::exit(rc == 1 ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "box: Fatal\nerror\nhalt returned\nloop left with 1");
}

TEST(DialogUnits, AreQuartersOfTheAverageWidthAndEighthsOfTheHeight) {
    const QSize base = qv::dialogBaseUnits();
    // From 4 by 8 upwards a unit covers at least one pixel in each direction, so neighbouring
    // units do not fall together.
    ASSERT_GE(base.width(), 4);
    ASSERT_GE(base.height(), 8);
    // Four units across are one base width and eight down one base height, so 40 by 80 units make
    // ten of each.
    EXPECT_EQ(qv::dialogUnitsToPixels(QRect(4, 8, 40, 80)),
              QRect(base.width(), base.height(), 10 * base.width(), 10 * base.height()));
    // The same rule backwards: three base widths are 3 * 4 = 12 units, two base heights 2 * 8 =
    // 16.
    EXPECT_EQ(qv::pixelsToDialogUnits(QRect(base.width(), 0, 3 * base.width(), 2 * base.height())),
              QRect(4, 0, 12, 16));
}

TEST(DialogUnits, SurviveTheRoundTripThroughPixels) {
    // Odd and negative values put the rounding to the test. With a base width of 7, 17 units are
    // 29.75 pixels; cut to 29 they would come back as 16.57, cut to 16. Rounding to the nearest
    // gives 30 and then 17.
    const QRect places[] = {
        QRect(0, 0, 0, 0),       QRect(1, 1, 1, 1),       QRect(3, 5, 7, 9),
        QRect(17, 41, 350, 153), QRect(-12, -7, 180, 85), QRect(999, 1023, 2001, 1499),
    };
    for (const QRect& units : places)
        EXPECT_EQ(qv::pixelsToDialogUnits(qv::dialogUnitsToPixels(units)), units) << units.x();
}

TEST(Fonts, OriginalNamesMapToThePlatformsFonts) {
    // Asked of Qt at run time, because the general font differs between platforms.
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(qv::platformFontFamily("MS Sans Serif"), general);
    EXPECT_EQ(qv::platformFontFamily(""), general);
    EXPECT_EQ(qv::platformFontFamily("No Such Font At All"), general);
    // Only the pitch is checked, as the family that stands in for Courier depends on the machine.
    // QFontInfo describes the font really used, not the one requested. The lower-case name shows
    // that case does not matter.
    for (const char* fixed : {"Courier New", "courier"}) {
        SCOPED_TRACE(fixed);
        EXPECT_TRUE(QFontInfo(QFont(qv::platformFontFamily(fixed))).fixedPitch());
    }
    for (const char* sans : {"Arial", "Helvetica"}) {
        SCOPED_TRACE(sans);
        EXPECT_FALSE(QFontInfo(QFont(qv::platformFontFamily(sans))).fixedPitch());
    }
}

TEST(Colours, StoredWindowsColoursBecomeRgb) {
    struct Case {
        int windows;
        unsigned int rgb;
    };
    // Windows keeps red in the lowest byte and blue in the third, the reverse of Qt's order:
    // 0x00123456 has red 56, green 34 and blue 12. Negative values, those with the top bit set,
    // are no plain colours and give kDefaultColour.
    const Case cases[] = {
        {255, qRgb(255, 0, 0)},           // red, the default delete colour
        {8388608, qRgb(0, 0, 128)},       // hex 800000, the keep colour
        {12632256, qRgb(192, 192, 192)},  // the read-only grey
        {0x00123456, qRgb(0x56, 0x34, 0x12)},
        {0, qRgb(0, 0, 0)},  // black is a colour, not the default
        {-1, qv::kDefaultColour},
        {static_cast<int>(0x8000000FU), qv::kDefaultColour},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::colourToRgb(c.windows), c.rgb) << c.windows;
    // Callers can tell a stored black from no colour only while the two values differ.
    EXPECT_NE(qv::colourToRgb(0), qv::kDefaultColour);
}

TEST(DisplayText, SingleByteTextIsWindows1252UnlessItIsUtf8) {
    struct Case {
        const char* name;
        std::string stored;
        const char* shown;  // UTF-8
    };
    // The choice is made for the whole string: one invalid sequence and every byte is read as
    // Windows-1252. So E4, blank, C3 A4 gives three accented or symbol characters instead of two
    // umlauts. Overlong forms, encoded surrogates and values past U+10FFFF count as invalid UTF-8
    // too. Byte 81, which Windows-1252 leaves undefined, becomes U+0081.
    const Case cases[] = {
        {"plain ASCII", "Hello, World", "Hello, World"},
        {"euro", "\x80", "\u20ac"},
        {"a umlaut", "\xE4", "\u00e4"},
        {"quotes and dash", "\x93quoted\x94 \x96 \x85", "\u201cquoted\u201d \u2013 \u2026"},
        {"valid UTF-8", "M\xC3\xA4rz \xE2\x82\xAC", "M\u00e4rz \u20ac"},
        {"UTF-8 beside a single byte", "\xE4 \xC3\xA4", "\u00e4 \u00c3\u00a4"},
        {"truncated sequence", "abc\xC3", "abc\u00c3"},
        {"overlong slash", "\xC0\xAF", "\u00c0\u00af"},
        {"encoded surrogate", "\xED\xA0\x80", "\u00ed\u00a0\u20ac"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\u00f4\u0090\u20ac\u20ac"},
        {"undefined byte", "\x81", "\u0081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::toDisplay(c.stored), QString::fromUtf8(c.shown));
    }
}

TEST(DisplayText, BackToWindows1252WithQuestionMarksForTheRest) {
    struct Case {
        const char* name;
        const char* shown;  // UTF-8
        std::string stored;
    };
    // A character without a Windows-1252 byte becomes one question mark, even when QString holds
    // it as two UTF-16 units, like U+1F600. U+0080 must not become byte 80, which would read back
    // as the euro sign; U+009D may keep its byte, since nothing else uses it.
    const Case cases[] = {
        {"plain ASCII", "Hello", "Hello"},
        {"euro and umlaut", "\u20ac \u00e4 \u00ff", "\x80 \xE4 \xFF"},
        {"typographic marks", "\u201cx\u201d \u2014 \u2122", "\x93x\x94 \x97 \x99"},
        {"greek", "\u03a9", "?"},
        {"outside the BMP is one character", "a\U0001F600b", "a?b"},
        {"C1 control Windows-1252 uses", "\u0080", "?"},
        {"C1 control it leaves undefined", "\u009d", "\x9D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::fromDisplay(QString::fromUtf8(c.shown)), c.stored);
    }
}

// A lone byte from 80 up is never valid UTF-8, so it takes the Windows-1252 path, and its
// undefined bytes have to survive as well.
TEST(DisplayText, EverySingleByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        // The length is given, so byte 0 also makes a string of one character.
        const std::string stored(1, static_cast<char>(b));
        EXPECT_EQ(qv::fromDisplay(qv::toDisplay(stored)), stored) << b;
    }
}

// The help file as the tests write it: far enough apart that every topic needs scrolling.
class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "help");
        std::ofstream out(dir_.path() / "help" / "qvane.html");
        std::string filler;
        // This filler also follows the last section, leaving room to scroll its heading up.
        for (int i = 0; i < 120; ++i) filler += "<p>Line " + std::to_string(i) + "</p>\n";
        out << "<html><body>\n<h1><a name=\"Contents\">Contents</a></h1>\n"
            << "<ul><li><a href=\"#Rebuilding_the_database_lists\">Rebuilding</a></li></ul>\n"
            << filler << "<h2><a name=\"Rebuilding_the_database_lists\">Rebuilding</a></h2>\n"
            << filler << "<h2><a name=\"What_s_new_in_QuelVane_3.6_\">New</a></h2>\n"
            << filler << "</body></html>\n";
        // Closed explicitly so that the whole page is on disk before a viewer reads it.
        out.close();
        // Names a file that is never created; the viewer has to find help/qvane.html beside it.
        qv::setHelpFile((dir_.path() / "QVANE.HLP").string());
    }

    // Empty while the browser shows the page without an anchor. Like scrolled, it needs an
    // existing viewer, so call showHelp first.
    static QString fragment() { return qv::helpViewer()->browser()->source().fragment(); }
    static int scrolled() {
        // Lets pending layout and scrolling finish; the scroll bar could otherwise still show its
        // old value.
        QCoreApplication::processEvents();
        return qv::helpViewer()->browser()->verticalScrollBar()->value();
    }

    qvtest::TempDir dir_;
};

// The directory comes from the configured name, while the file is looked up in its help folder, in
// lower case and with the html extension.
TEST_F(HelpViewerTest, FindsTheHelpFileOfTheOriginalName) {
    EXPECT_EQ(qv::helpFilePath().toStdString(), (dir_.path() / "help" / "qvane.html").string());
}

TEST_F(HelpViewerTest, OpensTheTopicsAnchorWhicheverWayItIsNamed) {
    struct Case {
        const char* topic;
        const char* anchor;
    };
    // The leading tilde may be missing, case is ignored and blanks stand for underscores, yet the
    // fragment always has the spelling of the anchor in the page.
    const Case cases[] = {
        {"~Rebuilding_the_database_lists", "Rebuilding_the_database_lists"},
        {"REBUILDING_THE_DATABASE_LISTS", "Rebuilding_the_database_lists"},
        {"Rebuilding the database lists", "Rebuilding_the_database_lists"},
        {"~What_s_new_in_QuelVane_3.6_", "What_s_new_in_QuelVane_3.6_"},
    };
    qv::HelpViewer* first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        // Returns to the top before each case, so the scroll position above 0 further down comes
        // from this topic and not from the previous one.
        qv::showHelp("");
        ASSERT_NE(qv::helpViewer(), nullptr);
        if (first == nullptr) first = qv::helpViewer();
        EXPECT_EQ(qv::helpViewer(), first) << "one viewer serves every topic";
        EXPECT_EQ(scrolled(), 0);
        qv::showHelp(c.topic);
        EXPECT_TRUE(qv::helpViewer()->isVisible());
        EXPECT_EQ(fragment(), QString::fromLatin1(c.anchor));
        // An empty notice means that the topic was found.
        EXPECT_EQ(qv::helpViewer()->notice(), QString());
        EXPECT_GT(scrolled(), 0);
    }
}

TEST_F(HelpViewerTest, UnknownTopicShowsTheContentsWithALineThatSaysSo) {
    // A known topic first, so that falling back to the contents is a visible change and Back has a
    // page to return to.
    qv::showHelp("~Rebuilding_the_database_lists");
    qv::showHelp("~No_such_topic");
    EXPECT_EQ(fragment(), QString());
    EXPECT_EQ(scrolled(), 0);
    // The notice shows the topic in readable form, without the tilde and with blanks for
    // underscores.
    EXPECT_EQ(qv::helpViewer()->notice(),
              QStringLiteral("The help topic \"No such topic\" was not found."));

    // Going back leaves the line behind with its page.
    QPushButton* back = nullptr;
    // The button is found by its label, so a new label for it must be changed here too.
    for (QPushButton* b : qv::helpViewer()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Back")) back = b;
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(fragment(), QStringLiteral("Rebuilding_the_database_lists"));
    EXPECT_EQ(qv::helpViewer()->notice(), QString());
}

TEST_F(HelpViewerTest, MissingHelpFileIsNamed) {
    qv::setHelpFile((dir_.path() / "nowhere" / "QVANE.HLP").string());
    qv::showHelp("~Task_Log");
    // The message gives the configured HLP name, not that of the html file the viewer looks for.
    EXPECT_EQ(
        qv::helpViewer()->notice(),
        QString::fromStdString("The help file " + (dir_.path() / "nowhere/QVANE.HLP").string() +
                               " could not be found."));
}

// Every topic the windows of the system ask for has its section in the shipped help file.
TEST(HelpFile, HasASectionForEveryTopicTheWindowsName) {
    const fs::path file = fs::path(QV_SOURCE_DIR) / "help" / "qvane.html";
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    // The list is kept by hand: a topic that a window starts to use has to be added here to be
    // checked. Several appear both with and without the tilde, or in two spellings, and each form
    // must find its section.
    const char* topics[] = {
        "~What_is_QuelVane_",
        "~What_s_new_in_QuelVane_3.6_",
        "~Support_and_future_updates",
        "StartUp_Wizard",
        "MailBox_Setup",
        "~Selecting_a_database",
        "~Rebuilding_the_database_lists",
        "~Merging_databases",
        "~String_Search_and_Word_Indexing_Engines",
        "~Browsing_Mail_Messages",
        "~Browsing_CompuServe_Forum_messages",
        "~Browsing_CompuServe_Forum_Messages",
        "~Browsing_Usenet_Newsgroup_Messages",
        "~Standard_Search_and_Find",
        "~The_Thread_Tree_Window",
        "~Professional_Search",
        "~Professional_Search_and_Find",
        "~Export_Messages",
        "~Print_messages",
        "~Export_Address_Book",
        "~Topics",
        "Message_classification",
        "Standard_Word_Indexing",
        "~Word_Indexing",
        "Using_the_ImportWizard_to_import",
        "~Using_the_ImportWizard_to_import",
        "~Importing_Mail_and_Messages",
        "~Merging_databases",
        "~Using_the_Task_Manager",
        "~Setting_up_a_task",
        "~Predefining_an_import_procedure_for_the_Task_Manager",
        "~Task_Log",
        "~Purging_Deleted_Messages",
        "Mail_Partners",
        "~Mail_Partners",
        "Forum_Members",
        "~Forum_Members",
        "Newsgroup_Participants",
        "~Newsgroup_Participants",
    };
    // A viewer of its own that is handed the path directly, so the help file set by the tests
    // above plays no part.
    qv::HelpViewer viewer;
    for (const char* topic : topics) {
        SCOPED_TRACE(topic);
        // Both checks matter: the return value reports success, and the empty notice shows that
        // the user sees no message about a missing topic.
        EXPECT_TRUE(viewer.showTopic(QString::fromStdString(file.string()), topic));
        EXPECT_EQ(viewer.notice(), QString());
    }
}

}  // namespace
