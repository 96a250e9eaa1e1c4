// Test support for the professional search from the browses: the active database of the tests
// in F1 with its persons, the browse opened over it, and the word entry and search window
// answered from inside the event loop that waits for them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browse/browsemsgnmbr.h"
#include "browse/textpane.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "runtime/browse.h"
#include "runtime/datafile.h"
#include "runtime/windows.h"
#include "support/whenshown.h"
#include "wordindex/prosearch.h"
#include "wordindex/wordentry.h"

namespace qvtest {

inline QWidget* shownNamed(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}
inline qv::WordEntryWindow* wordEntry() {
    return qobject_cast<qv::WordEntryWindow*>(shownNamed("SINGLE_UI"));
}
inline qv::ProSearchWindow* searchWindow() {
    return qobject_cast<qv::ProSearchWindow*>(shownNamed("BUILDSEARCH"));
}

// Types `text` into the word entry once it shows and presses OK; then, once the words are
// listed in the search window, `act` works there (none: a phrase search closes by itself).
inline void searchFor(const std::string& text, bool phrase,
                      std::function<void(qv::ProSearchWindow*)> act = {}) {
    qvtest::whenShown(
        [] { return wordEntry(); },
        [text, phrase, act](QWidget* w) {
            auto* e = static_cast<qv::WordEntryWindow*>(w);
            if (phrase) e->phrase()->click();
            e->entry()->setText(QString::fromStdString(text));
            e->lookUp();
            if (!act) return;
            qvtest::whenShown(
                []() -> QWidget* { return wordEntry() == nullptr ? searchWindow() : nullptr; },
                [act](QWidget* s) { act(static_cast<qv::ProSearchWindow*>(s)); });
        });
}

// The active database of the tests, in F1, with its persons.
class SearchInstall : public ::testing::Test {
protected:
    void addDatabase(std::uint8_t type) {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.DESCRIPTION = "Test Board";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = type;
        qv::FOR.PERSONID = 1;
        ASSERT_TRUE(qv::Forums.add());
        std::filesystem::create_directory(program.path("F1"));
        qv::MakeForumCurrent();
        qv::OP_CLOSE(qv::kClose, 2);
        qv::OP_CLOSE(qv::kOpen, 5);
        for (const auto& [id, last] :
             {std::pair{1u, "Adams"}, std::pair{2u, "Baker"}, std::pair{3u, "Cole"}}) {
            qv::Person.clear();
            qv::PER.PERSONID = id;
            qv::PER.LASTNAME = last;
            qv::PER.PERSONSTRING = last;
            ASSERT_TRUE(qv::Person.add());
        }
        qv::OP_CLOSE(qv::kClose, 5);
    }
    static void addText(std::uint32_t id, const char* body) {
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = id;
        qv::TXT.MsgText = body;
        ASSERT_TRUE(qv::MsgText.add());
    }
    // Threads 11 "Printers" and 12 "Modems" with four messages; sender 1 wrote 101 and 103.
    static void addPrinterForum() {
        struct Message {
            std::uint32_t number, thread, from;
            const char* body;
        };
        const Message messages[] = {
            {101, 11, 1, "The laser printer jams on thick paper."},
            {102, 11, 2, "Printer drivers and paper trays."},
            {103, 12, 1, "My modem and my printer share a port."},
            {104, 12, 2, "Modem hangs up at night."},
        };
        qv::OP_CLOSE(qv::kOpen, 3, 4, 7);
        for (const auto& [number, heading] :
             {std::pair{11u, "Printers"}, std::pair{12u, "Modems"}}) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = number;
            qv::THR.HEADING = heading;
            qv::THR.ALPHA = heading;
            ASSERT_TRUE(qv::Threads.add());
        }
        for (const Message& m : messages) {
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = m.number;
            qv::MSG.THREADNUMBER = m.thread;
            qv::MSG.THREADALPHA = m.thread == 11 ? "Printers" : "Modems";
            qv::MSG.FROMID = m.from;
            qv::MSG.FROMALPHA = m.from == 1 ? "Adams" : "Baker";
            ASSERT_TRUE(qv::MsgNmbr.add());
            addText(m.number, m.body);
        }
        qv::OP_CLOSE(qv::kClose, 3, 4, 7);
    }
    void TearDown() override {
        qv::setWriteFault({});
        if (browse_ != nullptr)
            if (QWidget* carrier = qv::placeCarrier(browse_)) carrier->close();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename Browse>
    Browse* open(void (*start)()) {
        start();
        settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<Browse*>(w); b != nullptr && b->isVisible()) browse_ = b;
        if (browse_ != nullptr) browse_->resize(900, 700);
        settle();
        return static_cast<Browse*>(browse_);
    }
    // The frame's command, and everything the search windows do meanwhile.
    void search() {
        qv::StartCommand(37);
        settle();
    }
    // The marked places of the text pane, as the text they mark.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        const std::string& text = browse_->pane()->text();
        for (const qv::TextHit& h : browse_->pane()->hits())
            out.push_back(text.substr(static_cast<std::size_t>(h.HitStart - 1),
                                      static_cast<std::size_t>(h.HitEnd - h.HitStart + 1)));
        return out;
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    qv::WindowContext frame;
    qv::BrowseWindow* browse_ = nullptr;
};

}  // namespace qvtest
