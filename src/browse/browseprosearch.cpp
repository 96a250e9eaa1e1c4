// The browses' side of the professional search: the search window started on event 1395, its
// result narrowed to the view shown, kept as the database's result set in Search, and the
// search-result view shown with the words or the phrase found marked in the text.
//
// A result reaches the search-result view only once Search holds it: an append that fails, or
// a key build of Search that fails, is its message and an empty result.
#include <QLabel>
#include <QTabWidget>

#include "browse/browsebase.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/searchresult.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {

namespace {

constexpr int kSearchFile = 32;
constexpr int kTransactionWait = 5;
constexpr int kDuplicateKey = 40;

// Appends the hits to the emptied Search in one transaction; false after the record service
// undid it and said why.
bool appendResult(const SearchHitQueue& hits) {
    logout(kTransactionWait, {&Search});
    if (TransCheck() != 0) return false;
    for (const SearchHit& h : hits) {
        Search.clear();
        SEA.ID = h.id;
        if (UppDat(Search, kOpAppend, kReportAndRollBack) != 1) return false;
    }
    commit();
    return true;
}

}  // namespace

bool SearchHitInView(int link, std::uint32_t id, std::uint32_t wordId, std::uint32_t topicId,
                     bool direct) {
    switch (link) {
        case 1:
            MAS.SYSID = id;
            MAS.WORDID = wordId;
            return MasIdx.get(MAS.by_SysID);
        case 2:
            SIN.ID = topicId;
            SIN.MSGNUMBER = id;
            return SIndex.get(SIN.IdKey);
        case 3:
            SEA.ID = id;
            return Search.get(SEA.IdKey);
        default:
            return direct;
    }
}

void BrowseWindow::professionalSearch() {
    if (MasIdx.records() == 0) {
        showMessage(
            "You cannot use the Professional search if the database is not indexed. Please run "
            "Build Word Index from the Indexing menu.",
            " Database not indexed!", Icon::Information);
        return;
    }
    BUILDSEARCH(search_, this);
    OP_CLOSE(kOpen, kSearchFile);
    SearchHitQueue& hits = search_.hits;
    if (!hits.empty() && searchNarrows())
        for (std::size_t i = hits.size(); i-- > 0;)
            if (!searchKeeps(hits[i].id)) hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(i));
    const bool inSearchView = viewCode() == design_.views;
    if (hits.empty()) {
        OP_CLOSE(inSearchView ? kEmpty : kClose, kSearchFile);
        searchResultEmpty(true);
        return;
    }
    OP_CLOSE(kClose, kSearchFile);
    OP_CLOSE(kEmpty, kSearchFile);
    OP_CLOSE(kOpen, kSearchFile);
    bool kept = appendResult(hits);
    if (kept) {
        Search.lock();
        const bool built = Search.build();
        const int code = Search.errorCode();
        const std::string text = Search.errorText();
        Search.unlock();
        if (!built && code != kDuplicateKey) {
            showMessage(text, "Error!", Icon::Error);
            kept = false;
        }
    }
    hits.clear();
    if (!kept) {
        // What the failure left of the result is no result: the view keeps what it shows.
        OP_CLOSE(kEmpty, kSearchFile);
        OP_CLOSE(kOpen, kSearchFile);
        searchResultEmpty(false);
        return;
    }
    MarkSearchResult();
    sheet_->setTabVisible(design_.views - 1, true);
    sheet_->setTabEnabled(design_.views - 1, true);
    showSearchView(design_.views);
}

// Every limit dropped and `view` shown from its start, its first message loaded with the hits.
void BrowseWindow::showSearchView(int view) {
    dropLimits();
    showEntries();
    setViewCode(view);
    showTab(view);
    limitTitle_->setText(" ");
    prepareView();
    layer().top();
    recolourTabs();
    refreshTitle();
    afterRebuild();
    storeContext();
    loaded_ = false;
    loadText();
}

void BrowseWindow::searchResultEmpty(bool tell) {
    const bool inSearchView = viewCode() == design_.views;
    // Hiding the tab on show moves the sheet to another tab: that is no choice of a view.
    switching_ = true;
    sheet_->setTabVisible(design_.views - 1, false);
    sheet_->setTabEnabled(design_.views - 1, false);
    switching_ = false;
    if (!inSearchView) {
        showTab(viewCode());
        view_->engine()->refresh();
        return;
    }
    if (tell) showMessage("No messages found!", " Search failed!", Icon::Information);
    showSearchView(1);
}

}  // namespace qv
