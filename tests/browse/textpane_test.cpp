// The text pane as a widget over bodies stored by the test: what each page shows, the hits of
// each builder, stepping through hits on both sides of the page breaks in order, the buttons,
// the subject line, positions in UTF-8 texts, and the focus going back to the list.
#include "browse/textpane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "browse/browseservices.h"
#include "core/installation.h"
#include "runtime/windows.h"
#include "support/recorder.h"

namespace {

using qv::MsgTextPane;

// A body of `n` characters of filler words, with "needle" written at each of `at` (1-based
// positions of its first letter, blanks around it).
std::string body(std::size_t n, const std::vector<std::size_t>& at = {}) {
    std::string s;
    for (std::size_t w = 0; s.size() < n; ++w) {
        for (std::size_t i = 0; i <= w % 7 && s.size() < n; ++i)
            s += static_cast<char>('b' + (w + i) % 3);  // b, c and d only: never "needle"
        if (s.size() < n) s += ' ';
    }
    if (n > 0) s.back() = 'Z';
    for (std::size_t p : at) s.replace(p - 2, 8, " needle ");
    return s;
}

// The text box's contents as the pane should show a run of the single-byte text.
QString shown(const std::string& text) {
    QString s = qv::toDisplay(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

class Pane : public ::testing::Test {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, 4);
        qv::FindString = "NEEDLE";
        qv::FindMatchCase = 0;
        qv::FindWholeWord = 1;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(list);
        layout->addWidget(pane);
        pane->setFocusTarget(list);
        window.resize(700, 400);
    }
    void TearDown() override {
        qv::OP_CLOSE(qv::kClose, 4);
        qv::FindString = "";
        qv::FindWholeWord = 0;
    }

    static void store(std::uint32_t id, const std::string& text) {
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = id;
        qv::TXT.MsgText = text;
        ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
    }

    void loadFind(std::uint32_t id, const char* subject) {
        pane->setFindHitWaiting(true);
        pane->load(id, subject, {});
        EXPECT_FALSE(pane->findHitWaiting());
    }

    std::string selectedText() const {
        return qv::fromDisplay(pane->textBox()->textCursor().selectedText());
    }

    // What the shown page holds, against the whole text.
    void checkPageShown() const {
        const qv::TextPage& p = pane->shownPage();
        EXPECT_EQ(pane->textBox()->toPlainText(), shown(p.text)) << "page " << pane->currentPage();
        const std::size_t lead = pane->currentPage() > 1 ? 15 : 0;
        EXPECT_EQ(p.text.substr(lead, static_cast<std::size_t>(p.lastPos - p.firstPos + 1)),
                  pane->text().substr(static_cast<std::size_t>(p.firstPos - 1),
                                      static_cast<std::size_t>(p.lastPos - p.firstPos + 1)));
    }

    // Steps through all hits forward and back: each is marked in turn on the page that holds
    // it, with the buttons telling what is left.
    void stepThrough(const std::vector<std::int32_t>& starts, std::size_t length) {
        const auto& hits = pane->hits();
        ASSERT_EQ(hits.size(), starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k) {
            EXPECT_EQ(hits[k].HitStart, starts[k]);
            EXPECT_EQ(hits[k].HitEnd, starts[k] + static_cast<std::int32_t>(length) - 1);
        }
        for (std::size_t k = 0; k < hits.size(); ++k) {
            if (k > 0) pane->nextHit();
            expectMarked(k);
        }
        EXPECT_FALSE(pane->nextHitButton()->isEnabled());
        pane->nextHit();  // nothing further: the mark stays
        expectMarked(hits.size() - 1);
        for (std::size_t k = hits.size(); k-- > 1;) {
            pane->previousHit();
            expectMarked(k - 1);
        }
        EXPECT_FALSE(pane->previousHitButton()->isEnabled());
        EXPECT_EQ(pane->nextHitButton()->isEnabled(), hits.size() > 1);
    }

    void expectMarked(std::size_t k) const {
        const qv::TextHit& h = pane->hits()[k];
        EXPECT_EQ(pane->markedHit(), static_cast<int>(k));
        EXPECT_EQ(pane->selection(), std::pair(h.HitStart, h.HitEnd)) << "hit " << k;
        const qv::TextPage& p = pane->shownPage();
        EXPECT_GE(h.HitStart, p.firstPos) << "hit " << k;
        EXPECT_LE(h.HitEnd, p.lastPos) << "hit " << k;
        EXPECT_EQ(upper(selectedText()), "NEEDLE") << "hit " << k;
        checkPageShown();
        EXPECT_EQ(pane->previousHitButton()->isEnabled(), k > 0);
        EXPECT_EQ(pane->nextHitButton()->isEnabled(), k + 1 < pane->hits().size());
    }

    static std::string upper(const std::string& s) { return qv::upper(s); }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    QWidget window;
    QListWidget* list = new QListWidget(&window);
    MsgTextPane* pane = new MsgTextPane(&window);
};

TEST_F(Pane, EmptyAndOneCharacterBodies) {
    store(1, "");
    store(2, "x");
    pane->load(1, "Needle", {});  // no hits wanted: no subject line
    EXPECT_EQ(pane->textBox()->toPlainText(), QString());
    EXPECT_EQ(pane->pageCount(), 0);
    EXPECT_TRUE(pane->previousHitButton()->isHidden());
    EXPECT_TRUE(pane->nextHitButton()->isHidden());
    EXPECT_TRUE(pane->hitCountLabel()->isHidden());
    EXPECT_TRUE(pane->previousPageButton()->isHidden());
    EXPECT_TRUE(pane->nextPageButton()->isHidden());

    pane->load(2, "Needle", {});
    EXPECT_EQ(pane->textBox()->toPlainText(), QStringLiteral("x"));

    // With hits wanted the subject line comes first, and a hit in it is marked there.
    loadFind(2, "Needle");
    EXPECT_EQ(pane->textBox()->toPlainText(), QStringLiteral("Subject: Needle\n\nx"));
    stepThrough({10}, 6);
    EXPECT_EQ(selectedText(), "Needle");
    EXPECT_EQ(pane->hitCountLabel()->text(), QStringLiteral("1"));
    EXPECT_FALSE(pane->hitCountLabel()->isHidden());
    loadFind(1, "");
    EXPECT_EQ(pane->textBox()->toPlainText(), QString());
    EXPECT_TRUE(pane->hits().empty());
    EXPECT_TRUE(pane->nextHitButton()->isHidden());
}

TEST_F(Pane, TwoPagesWithHitsOnBothSidesOfTheBreak) {
    for (std::size_t n : {std::size_t{32000}, std::size_t{32001}}) {
        SCOPED_TRACE(n);
        const std::string text = body(n, {100, 23900, 23990, 31980});
        const auto id = static_cast<std::uint32_t>(n);
        store(id, text);
        loadFind(id, "");
        ASSERT_EQ(pane->pageCount(), 2);
        EXPECT_EQ(pane->currentPage(), 1);
        EXPECT_FALSE(pane->previousPageButton()->isEnabled());
        EXPECT_TRUE(pane->nextPageButton()->isEnabled());
        EXPECT_FALSE(pane->nextPageButton()->isHidden());
        EXPECT_EQ(pane->hitCountLabel()->text(), QStringLiteral("4"));
        stepThrough({100, 23900, 23990, 31980}, 6);
        EXPECT_EQ(pane->currentPage(), 1);

        // Every character is on a page: page 2 ends with the body's last character.
        pane->nextPage();
        EXPECT_EQ(pane->currentPage(), 2);
        checkPageShown();
        EXPECT_EQ(pane->shownPage().lastPos, static_cast<std::int32_t>(n));
        EXPECT_TRUE(pane->textBox()->toPlainText().endsWith(QLatin1Char('Z')));
        EXPECT_TRUE(pane->textBox()->toPlainText().startsWith(QStringLiteral("<CONTINUED>> \n")));
        EXPECT_FALSE(pane->nextPageButton()->isEnabled());
        EXPECT_TRUE(pane->previousPageButton()->isEnabled());
        EXPECT_EQ(pane->markedHit(), 2);  // the first hit on the page
        pane->previousPage();
        EXPECT_EQ(pane->markedHit(), 0);
        EXPECT_TRUE(pane->textBox()->toPlainText().endsWith(QStringLiteral(" ..........<MORE>>")));
    }
}

TEST_F(Pane, ThreePagesOfAFullBodyWithItsSubjectLine) {
    // In the whole text (25 characters later): page 1, page 2 at both ends, page 3.
    const std::vector<std::size_t> at = {100, 23875, 23975, 46975, 47125, 63990};
    const std::string text = body(64000, at);
    store(7, text);
    loadFind(7, "Needle found");
    ASSERT_EQ(pane->pageCount(), 3);
    EXPECT_EQ(pane->text().size(), 25u + 64000u);
    std::vector<std::int32_t> starts = {10};  // in the subject line
    for (std::size_t p : at) starts.push_back(static_cast<std::int32_t>(p + 25));
    stepThrough(starts, 6);

    // Page by page: each shows its run of the text; the last one ends with the body's end.
    for (int page = 2; page <= 3; ++page) {
        pane->nextPage();
        EXPECT_EQ(pane->currentPage(), page);
        checkPageShown();
    }
    EXPECT_EQ(pane->shownPage().lastPos, static_cast<std::int32_t>(25 + 64000));
    EXPECT_TRUE(pane->textBox()->toPlainText().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(qv::TXT.MsgText, text);  // the subject line never went into the body's buffer
}

TEST_F(Pane, APageWithoutHitsMarksNothingAndKeepsTheButtonsUsable) {
    store(8, body(60000, {50, 59000}));
    loadFind(8, "");
    ASSERT_EQ(pane->pageCount(), 3);
    pane->nextPage();  // page 2 holds no hit
    EXPECT_EQ(pane->markedHit(), -1);
    EXPECT_EQ(selectedText(), "");
    EXPECT_TRUE(pane->previousHitButton()->isEnabled());
    EXPECT_TRUE(pane->nextHitButton()->isEnabled());
    pane->nextHit();  // on to page 3
    EXPECT_EQ(pane->currentPage(), 3);
    EXPECT_EQ(pane->markedHit(), 1);
    pane->previousPage();
    pane->previousHit();  // back to page 1
    EXPECT_EQ(pane->currentPage(), 1);
    EXPECT_EQ(pane->markedHit(), 0);
}

TEST_F(Pane, AClickInTheTextMovesWhereTheNextStepStarts) {
    store(9, body(2000, {100, 500, 900, 1300}));
    loadFind(9, "");
    ASSERT_EQ(pane->markedHit(), 0);
    QTextCursor c = pane->textBox()->textCursor();
    c.setPosition(700);  // between the second and the third hit
    pane->textBox()->setTextCursor(c);
    pane->nextHit();
    EXPECT_EQ(pane->markedHit(), 2);
    c.setPosition(700);
    pane->textBox()->setTextCursor(c);
    pane->previousHit();
    EXPECT_EQ(pane->markedHit(), 1);
}

TEST_F(Pane, TheOtherBuildersMarkWordsAndPhrases) {
    qv::ResetWordDefinition();
    store(10, "The big cat met a Big Dog; big cat again.");
    qv::PaneHits words;
    words.keyWordView = true;
    words.keyWord = "big";
    pane->load(10, "Cats", words);
    ASSERT_EQ(pane->hits().size(), 3u);
    EXPECT_EQ(pane->hits()[0].HitStart, 17 + 5);  // behind "Subject: Cats\r\n\r\n"
    EXPECT_EQ(selectedText(), "big");

    qv::PaneHits blankWord;  // the key-word view without a word: no hits, no subject line
    blankWord.keyWordView = true;
    pane->load(10, "Cats", blankWord);
    EXPECT_TRUE(pane->hits().empty());
    EXPECT_TRUE(pane->textBox()->toPlainText().startsWith(QStringLiteral("The big")));

    const qv::SearchWordQueue searched = {qv::FixedString<40>("CAT"), qv::FixedString<40>("DOG")};
    qv::PaneHits search;
    search.searchView = true;
    search.words = &searched;
    pane->load(10, "", search);
    ASSERT_EQ(pane->hits().size(), 3u);
    EXPECT_EQ(selectedText(), "cat");
    pane->nextHit();
    EXPECT_EQ(selectedText(), "Dog");

    const qv::TypedWordQueue phrase = {{qv::FixedString<40>("BIG"), 0},
                                       {qv::FixedString<40>("CAT"), 0}};
    search.phraseSearch = true;
    search.phrase = &phrase;
    pane->load(10, "", search);
    ASSERT_EQ(pane->hits().size(), 2u);
    EXPECT_EQ(selectedText(), "big cat");
    pane->nextHit();
    EXPECT_EQ(pane->selection(), std::pair(28, 34));

    // A waiting find hit comes before the view's own words.
    qv::FindString = "AGAIN";
    pane->setFindHitWaiting(true);
    pane->load(10, "", search);
    ASSERT_EQ(pane->hits().size(), 1u);
    EXPECT_EQ(selectedText(), "again");
}

TEST_F(Pane, PositionsHoldInUtf8Texts) {
    // Valid UTF-8 with multi-byte letters shows as UTF-8: "Grüße, needle, Straße needle".
    store(11,
          "Gr\xC3\xBC\xC3\x9F"
          "e, needle, Stra\xC3\x9F"
          "e needle");
    loadFind(11, "");
    EXPECT_EQ(pane->textBox()->toPlainText(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                                "e, needle, Stra\xC3\x9F"
                                                                "e needle"));
    ASSERT_EQ(pane->hits().size(), 2u);
    EXPECT_EQ(pane->textBox()->textCursor().selectedText(), QStringLiteral("needle"));
    pane->nextHit();
    EXPECT_EQ(pane->textBox()->textCursor().selectedText(), QStringLiteral("needle"));
    EXPECT_EQ(pane->selection(), std::pair(26, 31));  // bytes, as the hit builders count
    // Windows-1252 text: one character per byte.
    store(12,
          "Gr\xFC\xDF"
          "e needle");
    loadFind(12, "");
    EXPECT_EQ(pane->textBox()->toPlainText(), QString::fromUtf8("Grüße needle"));
    EXPECT_EQ(pane->textBox()->textCursor().selectedText(), QStringLiteral("needle"));
}

TEST_F(Pane, TheFocusGoesBackToTheListAndTheMarkStaysVisible) {
    store(13, body(500, {100, 300}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    pane->textBox()->setFocus();
    loadFind(13, "");
    QApplication::processEvents();
    EXPECT_TRUE(list->hasFocus());
    QTest::mouseClick(pane->nextHitButton(), Qt::LeftButton);
    EXPECT_EQ(pane->markedHit(), 1);
    EXPECT_TRUE(list->hasFocus());
    const QPalette p = pane->textBox()->palette();
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight),
              p.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(Pane, ClearingEmptiesThePane) {
    store(14, body(30000, {10}));
    loadFind(14, "");
    pane->clear();
    EXPECT_EQ(pane->textBox()->toPlainText(), QString());
    EXPECT_TRUE(pane->hits().empty());
    EXPECT_TRUE(pane->nextHitButton()->isHidden());
    EXPECT_TRUE(pane->nextPageButton()->isHidden());
    EXPECT_TRUE(qv::TXT.MsgText.empty());
}

TEST_F(Pane, TheMarkedHitIsInSight) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store(17, "A short needle.");
    loadFind(17, "Needle");
    QApplication::processEvents();
    store(18, body(30000, {23900, 23920, 24100}));
    loadFind(18, "");
    for (int k = 0; k < 3; ++k) {
        if (k > 0) pane->nextHit();
        QApplication::processEvents();
        const QRect mark = pane->textBox()->cursorRect();
        EXPECT_TRUE(pane->textBox()->viewport()->rect().contains(mark)) << "hit " << k;
    }
}

// A picture of the pane for a person to look at: QV_PANE_GRAB names the PNG file.
TEST_F(Pane, Grab) {
    store(15,
          "Hello,\r\n\r\nthe printer in room 12 needs a new needle for its ribbon. "
          "Please order one needle today.\r\n\r\nRegards,\r\nAnna");
    loadFind(15, "Printer needle");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane->nextHit();
    QApplication::processEvents();
    const QPixmap picture = pane->grab();
    EXPECT_EQ(picture.size(), pane->size());
    const QByteArray path = qgetenv("QV_PANE_GRAB");
    if (!path.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(path), "PNG"));
    }
    // A long text at the end of its first page, the last hit there marked.
    store(16, body(30000, {23900, 23920, 24100}));
    loadFind(16, "");
    pane->nextHit();
    QApplication::processEvents();
    EXPECT_EQ(pane->currentPage(), 1);
    const QPixmap paged = pane->grab();
    if (!path.isEmpty()) {
        EXPECT_TRUE(paged.save(QString::fromLocal8Bit(path + "-paged.png"), "PNG"));
    }
}

}  // namespace
