// The browse-list engine over real files: paging within a key range, rebuilds, refusals,
// refresh after changes, the scroll estimate, and the view's keys and rows.
#include "runtime/browse.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <numeric>
#include <set>

#include "testutil.h"

using qvtest::TempDir;

namespace {

constexpr int kGroups = 10;
constexpr int kPerGroup = 1000;
constexpr int kPage = 25;

// Items in groups: the key is the group ascending, then the value descending.
qv::FileDecl itemDecl(qv::Driver driver) {
    qv::FileDecl d("Items", "ITM", driver);
    d.longInt("GRP").longInt("VAL").string("NAME", 20);
    d.key("GrpKey", {qv::asc("GRP"), qv::desc("VAL")}, qv::kPrimary)
        .key("NameKey", {qv::asc("NAME")}, qv::kDup | qv::kNoCase);
    return d;
}

struct Item {
    int grp;
    int val;
    bool operator==(const Item&) const = default;
};

std::string nameOf(int grp, int val) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "item %d-%05d", grp, val);
    return buf;
}

// The values of a group in key order (highest first) that `keep` lets through.
std::vector<int> groupValues(bool (*keep)(int) = nullptr) {
    std::vector<int> v;
    for (int j = kPerGroup - 1; j >= 0; --j)
        if (!keep || keep(3 * j)) v.push_back(3 * j);
    return v;
}

bool even(int v) {
    return v % 2 == 0;
}

class Browse : public ::testing::TestWithParam<qv::Driver> {
protected:
    void SetUp() override {
        file = std::make_unique<qv::DataFile>(itemDecl(GetParam()));
        file->setName(dir.file(GetParam() == qv::Driver::Clarion ? "IDX031.DAT" : "IDX031.TPS"));
        ASSERT_TRUE(file->create()) << file->errorText();
        ASSERT_TRUE(file->open()) << file->errorText();
        // Values 3j in every group, added in a scattered order.
        ASSERT_TRUE(qv::logout(5, {file.get()}));
        const int n = kGroups * kPerGroup;
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>((static_cast<long>(i) * 7919) % n);
            add(k / kPerGroup, 3 * (k % kPerGroup));
        }
        ASSERT_TRUE(qv::commit());
        engine.setFile(file.get(), 0);
        engine.setPageSize(kPage);
        engine.setFill([this](qv::BrowseRow& row) {
            ++fills;
            const Item item{static_cast<int>(file->field("GRP").num()),
                            static_cast<int>(file->field("VAL").num())};
            row.cells = {{QString::number(item.grp)}, {QString::number(item.val)}};
            row.data = item;
        });
    }

    void add(int grp, int val) {
        file->clear();
        file->field("GRP") = grp;
        file->field("VAL") = val;
        file->field("NAME") = nameOf(grp, val);
        ASSERT_TRUE(file->add()) << file->errorText();
    }

    void limitToGroup(int grp) {
        file->clear();
        file->field("GRP") = grp;
        engine.setRange(1);
    }

    Item item(int r) const { return std::any_cast<Item>(engine.row(r).data); }

    // The page's values, checking that every row is of `grp`.
    std::vector<int> page(int grp) const {
        std::vector<int> v;
        for (int r = 0; r < engine.rows(); ++r) {
            EXPECT_EQ(item(r).grp, grp) << "row " << r;
            v.push_back(item(r).val);
        }
        return v;
    }

    static std::vector<int> slice(const std::vector<int>& v, std::size_t from, std::size_t n) {
        return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
    }

    int currentValue() const { return item(engine.currentRow()).val; }

    TempDir dir;
    std::unique_ptr<qv::DataFile> file;
    qv::BrowseEngine engine;
    int fills = 0;
};

INSTANTIATE_TEST_SUITE_P(Drivers, Browse,
                         ::testing::Values(qv::Driver::TopSpeed, qv::Driver::Clarion),
                         [](const auto& info) {
                             return info.param == qv::Driver::TopSpeed ? "TopSpeed" : "Clarion";
                         });

// A change of file or key empties the page at once; the list hears of the page that the rebuild
// after it brings as one change of its rows, and of the rows going only when no rebuild comes
// before the event loop turns.
TEST_P(Browse, ANewFileOrKeyChangesTheListsRowsOnce) {
    ASSERT_TRUE(engine.rebuildFromTop());
    QSignalSpy removed(&engine, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&engine, &QAbstractItemModel::rowsInserted);
    engine.setFile(file.get(), file->key("NameKey"));
    EXPECT_TRUE(engine.isEmpty());
    EXPECT_EQ(engine.currentRow(), -1);
    EXPECT_EQ(engine.rowCount(), kPage);
    EXPECT_FALSE(engine.data(engine.index(0, 0), Qt::DisplayRole).isValid());
    ASSERT_TRUE(engine.rebuildFromTop());
    QCoreApplication::processEvents();
    EXPECT_EQ(removed.count() + inserted.count(), 0);
    EXPECT_EQ(engine.rowCount(), kPage);
    EXPECT_EQ(engine.data(engine.index(0, 0), Qt::DisplayRole).toString(), "0");

    engine.setFile(file.get(), 0);
    EXPECT_EQ(engine.rowCount(), kPage);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.rowCount(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), kPage - 1);
}

TEST_P(Browse, PagesDownAndUpThroughOneGroupWithoutGapsOrDuplicates) {
    limitToGroup(4);
    const std::vector<int> all = groupValues();
    ASSERT_TRUE(engine.rebuildFromTop());
    EXPECT_EQ(page(4), slice(all, 0, kPage));
    EXPECT_EQ(engine.currentRow(), 0);

    // Each page is the next run of the key order; each reads only the rows it brings in.
    std::size_t top = 0;
    engine.setCurrentRow(3);
    for (int pages = 0;; ++pages) {
        ASSERT_LT(pages, kPerGroup) << "paging never ends";
        fills = 0;
        if (!engine.pageDown()) break;
        if (fills == 0) break;  // nothing further: the current row went to the bottom
        EXPECT_EQ(fills, kPage);
        top += kPage;
        ASSERT_EQ(page(4), slice(all, top, kPage));
        EXPECT_EQ(engine.currentRow(), 3);
    }
    EXPECT_EQ(top, all.size() - kPage);
    EXPECT_EQ(engine.currentRow(), kPage - 1);
    EXPECT_EQ(currentValue(), 0);
    EXPECT_FALSE(engine.pageDown());
    EXPECT_FALSE(engine.lineDown());
    EXPECT_EQ(page(4), slice(all, all.size() - kPage, kPage));

    for (int pages = 0;; ++pages) {
        ASSERT_LT(pages, kPerGroup) << "paging never ends";
        fills = 0;
        if (!engine.pageUp()) break;
        if (fills == 0) break;
        EXPECT_EQ(fills, kPage);
        top -= kPage;
        ASSERT_EQ(page(4), slice(all, top, kPage));
    }
    EXPECT_EQ(top, 0u);
    EXPECT_EQ(engine.currentRow(), 0);
    EXPECT_EQ(currentValue(), all.front());
    EXPECT_FALSE(engine.pageUp());
    EXPECT_FALSE(engine.lineUp());
}

TEST_P(Browse, LinesMoveTheCurrentRowAndScrollAtTheEdges) {
    limitToGroup(7);
    const std::vector<int> all = groupValues();
    ASSERT_TRUE(engine.rebuildFromTop());
    fills = 0;
    for (int i = 0; i < kPage - 1; ++i) ASSERT_TRUE(engine.lineDown());
    EXPECT_EQ(fills, 0);  // within the page nothing is read
    EXPECT_EQ(engine.currentRow(), kPage - 1);
    ASSERT_TRUE(engine.lineDown());
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(page(7), slice(all, 1, kPage));
    EXPECT_EQ(engine.currentRow(), kPage - 1);
    EXPECT_EQ(currentValue(), all[kPage]);

    for (int i = 0; i < kPage - 1; ++i) ASSERT_TRUE(engine.lineUp());
    ASSERT_TRUE(engine.lineUp());
    EXPECT_EQ(page(7), slice(all, 0, kPage));
    EXPECT_EQ(engine.currentRow(), 0);
    EXPECT_FALSE(engine.lineUp());

    // The wheel moves the page and leaves the current row where it stands on it.
    engine.setCurrentRow(2);
    ASSERT_TRUE(engine.scrollBy(3));
    EXPECT_EQ(page(7), slice(all, 3, kPage));
    EXPECT_EQ(engine.currentRow(), 2);
    ASSERT_TRUE(engine.scrollBy(-10));
    EXPECT_EQ(page(7), slice(all, 0, kPage));

    ASSERT_TRUE(engine.end());
    EXPECT_EQ(page(7), slice(all, all.size() - kPage, kPage));
    EXPECT_EQ(engine.currentRow(), kPage - 1);
    EXPECT_FALSE(engine.lineDown());
    ASSERT_TRUE(engine.home());
    EXPECT_EQ(page(7), slice(all, 0, kPage));
}

TEST_P(Browse, RangeEndsAreTheGroupsEnds) {
    struct Case {
        int grp;
        int rows;
        int first, last;  // values at the top and at the bottom of the range
    };
    const Case cases[] = {
        {0, kPage, 2997, 0}, {5, kPage, 2997, 0}, {kGroups - 1, kPage, 2997, 0},
        {kGroups, 0, 0, 0},  // no such group
        {-1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grp);
        limitToGroup(c.grp);
        EXPECT_EQ(engine.rebuildFromTop(), c.rows > 0);
        ASSERT_EQ(engine.rows(), c.rows);
        if (c.rows == 0) {
            EXPECT_EQ(engine.currentRow(), -1);
            EXPECT_FALSE(engine.rebuildFromBottom());
            EXPECT_FALSE(engine.pageDown());
            continue;
        }
        EXPECT_EQ(page(c.grp).front(), c.first);
        ASSERT_TRUE(engine.rebuildFromBottom());
        EXPECT_EQ(page(c.grp).back(), c.last);
    }
    // Without a range the walk runs through every group.
    engine.setRange(0);
    ASSERT_TRUE(engine.rebuildFromTop());
    EXPECT_EQ(item(0), (Item{0, 2997}));
    ASSERT_TRUE(engine.rebuildFromBottom());
    EXPECT_EQ(item(kPage - 1), (Item{kGroups - 1, 0}));
    ASSERT_TRUE(engine.rebuildAt(engine.row(kPage - 1).position));
    ASSERT_TRUE(engine.pageUp());
    EXPECT_EQ(item(0), (Item{kGroups - 1, 3 * (2 * kPage - 1)}));
}

TEST_P(Browse, RebuildAroundTheBufferShowsThatRecordCurrent) {
    limitToGroup(4);
    const std::vector<int> all = groupValues();
    auto indexOf = [&](int v) {
        return static_cast<int>(std::find(all.begin(), all.end(), v) - all.begin());
    };
    struct Case {
        int grp, val;  // the key values put into the buffer
        int current;   // the value of the current row after the rebuild
        int top;       // the value of the page's top row
    };
    const Case cases[] = {
        {4, 1500, 1500, 1500},                  // an existing record: current, at the top
        {4, 1501, 1500, 1500},                  // between two: the next in key order
        {4, 99999, 2997, 2997},                 // before the first of the range
        {4, 15, 15, all[all.size() - kPage]},   // too few after it: the page fills from above
        {4, -5, 0, all[all.size() - kPage]},    // after the last of the range
        {3, 1500, 2997, 2997},                  // the buffer before the range: its top
        {5, 1500, 0, all[all.size() - kPage]},  // beyond the range: its bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grp) + "/" + std::to_string(c.val));
        file->clear();
        file->field("GRP") = c.grp;
        file->field("VAL") = c.val;
        ASSERT_TRUE(engine.rebuildAroundBuffer());
        ASSERT_EQ(engine.rows(), kPage);
        EXPECT_EQ(currentValue(), c.current);
        EXPECT_EQ(page(4), slice(all, static_cast<std::size_t>(indexOf(c.top)), kPage));
        // The buffer holds the current row's record afterwards.
        EXPECT_EQ(file->field("VAL").num(), c.current);
    }

    // A record the browse read itself, and a row's position, rebuild at exactly that record.
    file->clear();
    file->field("GRP") = 4;
    file->field("VAL") = 600;
    ASSERT_TRUE(file->get(0));
    ASSERT_TRUE(engine.rebuildAtLastRead());
    EXPECT_EQ(currentValue(), 600);
    engine.setCurrentRow(7);
    const std::string position = engine.row(7).position;
    const int seventh = currentValue();
    ASSERT_TRUE(engine.rebuildFromTop());
    ASSERT_TRUE(engine.rebuildAt(position));
    EXPECT_EQ(currentValue(), seventh);
    EXPECT_EQ(engine.currentRow(), 0);
}

TEST_P(Browse, RefusedRecordsNeverShowAndPagesStayFull) {
    limitToGroup(2);
    int asked = 0;
    engine.setAccept([&] {
        ++asked;
        return even(static_cast<int>(file->field("VAL").num()));
    });
    const std::vector<int> shown = groupValues(even);
    ASSERT_EQ(shown.size(), 500u);
    ASSERT_TRUE(engine.rebuildFromTop());
    std::vector<int> seen = page(2);
    for (int pages = 0;; ++pages) {
        ASSERT_LT(pages, kPerGroup) << "paging never ends";
        fills = 0;
        engine.pageDown();
        if (fills == 0) break;
        ASSERT_EQ(engine.rows(), kPage);
        const std::vector<int> p = page(2);
        seen.insert(seen.end(), p.end() - fills, p.end());  // the rows this page brought
    }
    EXPECT_EQ(seen, shown);
    EXPECT_EQ(asked, kPerGroup);  // every record of the group asked about once, no other

    // Around a refused record: the next accepted one.
    file->clear();
    file->field("GRP") = 2;
    file->field("VAL") = 1503;
    ASSERT_TRUE(engine.rebuildAroundBuffer());
    EXPECT_EQ(currentValue(), 1500);
    ASSERT_TRUE(engine.lineDown());
    EXPECT_EQ(currentValue(), 1494);
    // A row whose record is refused now is not filled again.
    engine.setAccept([] { return false; });
    EXPECT_FALSE(engine.refillRow(0));
}

TEST_P(Browse, RefreshAtTheTopRowSeesDeletionsAndAdditions) {
    limitToGroup(6);
    ASSERT_TRUE(engine.rebuildFromTop());
    ASSERT_TRUE(engine.pageDown());
    ASSERT_TRUE(engine.pageDown());
    std::vector<int> expect(groupValues());
    expect.erase(expect.begin(), expect.begin() + 2 * kPage);
    ASSERT_EQ(page(6), slice(expect, 0, kPage));

    // The top row's record goes: the page starts at the next one.
    ASSERT_TRUE(engine.fetch(0));
    ASSERT_TRUE(file->remove());
    engine.setCurrentRow(5);
    const int current = currentValue();
    ASSERT_TRUE(engine.refresh());
    expect.erase(expect.begin());
    EXPECT_EQ(page(6), slice(expect, 0, kPage));
    EXPECT_EQ(currentValue(), current);  // the current record is still on the page
    EXPECT_EQ(engine.currentRow(), 4);

    // The current record goes: its place on the page stays current.
    ASSERT_TRUE(engine.fetchCurrent());
    ASSERT_TRUE(file->remove());
    ASSERT_TRUE(engine.refresh());
    expect.erase(expect.begin() + 4);
    EXPECT_EQ(page(6), slice(expect, 0, kPage));
    EXPECT_EQ(engine.currentRow(), 4);

    // New records inside the page show in their place; one in another group never does.
    const int between = expect[10] - 1;
    add(6, between);
    add(5, expect[3] - 1);
    add(7, expect[3] - 1);
    ASSERT_TRUE(engine.refresh());
    expect.insert(expect.begin() + 11, between);
    EXPECT_EQ(page(6), slice(expect, 0, kPage));
    EXPECT_EQ(engine.rows(), kPage);

    // A changed record shows its new cells once its row is filled again.
    ASSERT_TRUE(engine.fetch(2));
    file->field("VAL") = expect[2] + 1;
    ASSERT_TRUE(file->put());
    EXPECT_EQ(item(2).val, expect[2]);  // until then the row shows what was read
    ASSERT_TRUE(engine.refillRow(2));
    EXPECT_EQ(item(2).val, expect[2] + 1);
}

TEST_P(Browse, CurrentRowRecordComesBackIntoTheBuffer) {
    limitToGroup(1);
    ASSERT_TRUE(engine.rebuildFromTop());
    QSignalSpy current(&engine, &qv::BrowseEngine::currentRowChanged);
    ASSERT_TRUE(engine.lineDown());
    ASSERT_TRUE(engine.lineDown());
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(file->field("VAL").num(), currentValue());
    file->clear();  // a browse may use the buffer for other things meanwhile
    ASSERT_TRUE(engine.fetchCurrent());
    EXPECT_EQ(file->field("VAL").num(), 2991);
    EXPECT_EQ(file->field("NAME").str(), nameOf(1, 2991));
    ASSERT_TRUE(engine.fetch(kPage - 1));
    EXPECT_EQ(file->field("VAL").num(), 3 * (kPerGroup - kPage));

    // A row changed in place (a recolouring) tells the view and keeps the rest.
    QSignalSpy changed(&engine, &QAbstractItemModel::dataChanged);
    engine.updateRow(1, [](qv::BrowseRow& row) { row.cells[1].foreground = Qt::red; });
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(engine.data(engine.index(1, 1), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::red));
    EXPECT_FALSE(engine.data(engine.index(0, 1), Qt::ForegroundRole).isValid());
    EXPECT_EQ(engine.data(engine.index(1, 1), Qt::DisplayRole).toString(), "2994");
}

TEST_P(Browse, ScrollPositionFollowsTheKeyOrder) {
    limitToGroup(4);
    ASSERT_TRUE(engine.rebuildFromTop());
    EXPECT_DOUBLE_EQ(engine.scrollFraction(), 0.0);
    ASSERT_TRUE(engine.end());
    EXPECT_DOUBLE_EQ(engine.scrollFraction(), 1.0);
    file->clear();
    file->field("GRP") = 4;
    file->field("VAL") = 1500;
    ASSERT_TRUE(engine.rebuildAroundBuffer());
    EXPECT_NEAR(engine.scrollFraction(), (2997.0 - 1500.0) / 2997.0, 0.002);

    // The thumb dragged to a place lands there in the key order, inside the range.
    for (double f : {0.1, 0.25, 0.5, 0.9}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(engine.seekFraction(f));
        EXPECT_NEAR(currentValue(), 2997.0 * (1 - f), 3.0);
        EXPECT_NEAR(engine.scrollFraction(), f, 0.002);
        page(4);
    }
    ASSERT_TRUE(engine.seekFraction(0));
    EXPECT_EQ(currentValue(), 2997);
    ASSERT_TRUE(engine.seekFraction(1));
    EXPECT_EQ(currentValue(), 0);

    // The scale is the range's, refused records included: the first and last rows shown sit
    // inside it, however the page's reads from either end met the range's ends.
    engine.setAccept([&] {
        const auto v = file->field("VAL").num();
        return v >= 999 && v <= 1998;
    });
    ASSERT_TRUE(engine.rebuildFromTop());
    EXPECT_EQ(currentValue(), 1998);
    EXPECT_NEAR(engine.scrollFraction(), (2997.0 - 1998.0) / 2997.0, 0.002);
    ASSERT_TRUE(engine.rebuildFromBottom());
    EXPECT_EQ(currentValue(), 999);
    EXPECT_NEAR(engine.scrollFraction(), (2997.0 - 999.0) / 2997.0, 0.002);
}

TEST_P(Browse, ScrollPositionOverATextKey) {
    engine.setFile(file.get(), file->key("NameKey"));
    engine.setPageSize(kPage);
    ASSERT_TRUE(engine.rebuildFromTop());
    EXPECT_EQ(file->field("NAME").str(), nameOf(0, 0));
    ASSERT_TRUE(engine.rebuildFromBottom());
    EXPECT_EQ(file->field("NAME").str(), nameOf(kGroups - 1, 2997));
    // Every place of the thumb turns into a name; further places never give earlier names.
    std::vector<std::string> names;
    for (int tenth = 0; tenth < 10; ++tenth) {
        ASSERT_TRUE(engine.seekFraction(0.05 + tenth / 10.0));
        names.push_back(file->field("NAME").str());
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_GT(std::set<std::string>(names.begin(), names.end()).size(), 5u);
    EXPECT_GT(names.front(), nameOf(0, 0));
    EXPECT_LT(names.back(), nameOf(kGroups - 1, 2997));
}

// The view: rows as the model shows them, keys, wheel, mouse and scroll bar.
class BrowseViewTest : public Browse {};

INSTANTIATE_TEST_SUITE_P(TopSpeed, BrowseViewTest, ::testing::Values(qv::Driver::TopSpeed));

TEST_P(BrowseViewTest, ShowsThePageAndMovesByKeys) {
    qv::BrowseView view;
    ASSERT_TRUE(view.setListFormat("30R(2)|M~Group~C(0)@n_3@40R(2)|M~Value~C(0)@n_6@"));
    qv::BrowseEngine& e = *view.engine();
    e.setFile(file.get(), 0);
    file->clear();
    file->field("GRP") = 8;
    e.setRange(1);
    e.setFill([this](qv::BrowseRow& row) {
        const int val = static_cast<int>(file->field("VAL").num());
        row.cells = {{"8"}, {QString::number(val)}};
        if (val % 2) row.cells[1].selectedBackground = Qt::yellow;
        row.data = val;
    });
    view.resize(300, 240);
    view.show();
    QApplication::processEvents();
    const int visible = view.visibleRows();
    ASSERT_GT(visible, 3);
    EXPECT_EQ(e.pageSize(), visible);
    ASSERT_TRUE(e.rebuildFromTop());

    QTreeView* list = view.list();
    auto shown = [&](int r, int c = 1) {
        return list->model()->data(list->model()->index(r, c)).toString();
    };
    EXPECT_EQ(list->model()->rowCount(), visible);
    EXPECT_EQ(list->model()->columnCount(), 2);
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(shown(0), "2997");
    EXPECT_EQ(shown(visible - 1), QString::number(3 * (kPerGroup - visible)));
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(list->model()
                  ->data(list->model()->index(0, 1), qv::kSelectedBackgroundRole)
                  .value<QColor>(),
              QColor(Qt::yellow));
    EXPECT_FALSE(
        list->model()->data(list->model()->index(1, 1), qv::kSelectedBackgroundRole).isValid());
    EXPECT_EQ(list->model()->data(list->model()->index(0, 1), Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(e.currentRow(), 2);
    EXPECT_EQ(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(shown(0), QString::number(3 * (kPerGroup - 1 - visible)));
    EXPECT_EQ(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(shown(visible - 1), "0");
    EXPECT_EQ(list->currentIndex().row(), visible - 1);
    EXPECT_EQ(view.scrollBar()->value(), qv::BrowseView::kScrollSteps);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(shown(0), "2997");
    EXPECT_EQ(view.scrollBar()->value(), 0);

    // The wheel scrolls the page by the desktop's lines per notch.
    QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_EQ(shown(0), QString::number(2997 - 3 * QApplication::wheelScrollLines()));

    // A click makes a row current; Enter reports it.
    QSignalSpy activated(&view, &qv::BrowseView::activated);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(3, 0)).center());
    EXPECT_EQ(e.currentRow(), 3);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 3);

    // Typed characters go to the window's hook, not to a search of the list.
    QString typed;
    view.onKey = [&](QKeyEvent* k) {
        typed += k->text();
        return k->key() == Qt::Key_Z;
    };
    QTest::keyClicks(list, "29z");
    EXPECT_EQ(typed, "29z");
    EXPECT_EQ(e.currentRow(), 3);

    // A smaller list holds fewer rows and keeps the current one on them.
    QTest::keyClick(list, Qt::Key_PageDown);
    e.setCurrentRow(visible - 1);
    const QString last = shown(visible - 1);
    view.resize(300, 120);
    QApplication::processEvents();
    ASSERT_LT(view.visibleRows(), visible);
    EXPECT_EQ(e.rows(), view.visibleRows());
    EXPECT_EQ(shown(e.currentRow()), last);
}

}  // namespace
