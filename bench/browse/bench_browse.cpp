// Mail browse benchmark: the mail browse window over a mailbox of 1,000,000 generated mails,
// beside the same pages read by hand-written SQLite queries in the same run.
//
// The mailbox is made once through the driver (Mail, Person, MasIdx, SIndex, WordList, Codes)
// in the benchmark's folder and kept there; an SQLite twin with natural columns and composite
// indexes is made beside it from the same generator. Its mail table is encrypted with the
// mailbox's owner string, as the driver's Mail file is; the persons, links and texts are
// plain, as theirs are. For each of the eight views the browse window (offscreen) is timed
// showing its first page, paging down 100 times, jumping to the end and locating one mail by
// its key: the rows built and shown to the list, the current mail's text loaded into the pane,
// not the painting of pixels that Qt does later for any window. The twin runs the same page
// queries with the same row work: the sender's and receiver's names and the partner's hold
// status of every row, and the text of the current mail, and it locates a mail from its id
// alone, as the browse does; it shows each page in the same
// widgets, a list of the rows (a tree view, as the browse's) and the current mail's text in a
// text box, in a window of the browse's size. Beside these stand the reads alone: the runtime's
// browse engine over the view's file and key with the browse's row work (its persons of a page
// read in one go) and the current mail's text, each action in one read batch as the window's
// actions are, against the twin's queries without widgets. Below the jump to the end of the
// reads alone stands the same jump made 500 times in a row, the mean of each: with every page
// and code path warm, what the reads themselves cost, apart from what a single action's cold
// caches add.
// Each figure is the best of three rounds, the browse's and the twin's taken in turn. Beside
// the twin's locate stands what Qt's part of the browse's locate costs on its own: the text
// pane taking the located mail's text with its find marks, after a paint, as in the locate. The
// goal is a ratio of at most 1.5 for each figure, and the first page of a view at 1,000,000
// mails within 1.25 times the same at 1,000 (the small mailbox is timed in the same run, the
// twin's ratio beside it).
//
// Usage: bench_browse [folder] [mails]
#include <sqlite3.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "browse/browsebase.h"
#include "browse/browsemail.h"
#include "browse/browseservices.h"
#include "browse/browseviews.h"
#include "browse/textpane.h"
#include "core/activeforum.h"
#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "frame/startup.h"
#include "runtime/browse.h"
#include "runtime/errors.h"
#include "runtime/pictures.h"
#include "runtime/readbatch.h"
#include "runtime/sqlconn.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPersons = 2000;  // the owner is person 1
constexpr std::uint32_t kFirstMail = 250000;
constexpr int kPagesDown = 100;
constexpr int kBatch = 5000;
constexpr int kRounds = 3;  // each view is timed this often, the twin alike
constexpr int kWarmRuns = 500;  // the jump to the end repeated, its reads then all in caches

double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, qv::errorText().c_str());
        std::exit(1);
    }
}

struct Mail {
    std::uint32_t id, from, to, pair;
    std::int32_t date, time;
    std::string subject;
};

std::string lastName(std::uint32_t person) {
    static const char* names[] = {"Smith", "Jones", "Miller", "Brown",  "Taylor", "Wilson",
                                  "Moore", "Clark", "Lewis",  "Walker", "Young",  "King"};
    return person == 1 ? "Owner" : std::string(names[person % 12]) + std::to_string(person);
}

// The same mailbox for the driver and the twin: every tenth mail holds the word, every
// hundredth carries the topic, every fiftieth is in the search result.
Mail makeMail(std::uint32_t n, std::mt19937& rng) {
    static const char* words[] = {"report",  "Meeting", "lunch", "Re: plans", "invoice",
                                  "Holiday", "draft",   "news",  "Question",  "update"};
    Mail m;
    m.id = kFirstMail + n;
    m.date = 72687 + static_cast<std::int32_t>(rng() % 9000);
    m.time = 1 + static_cast<std::int32_t>(rng() % 8640000);
    m.subject = std::string(words[rng() % 10]) + " " + std::to_string(rng() % 1000);
    const std::uint32_t other = 2 + rng() % (kPersons - 1);
    const bool sent = rng() % 2 == 0;
    m.from = sent ? 1 : other;
    m.to = sent ? other : 1;
    m.pair = other;
    return m;
}

// ---------------------------------------------------------------------------------------------
// The mailbox through the driver

void makeMailbox(std::uint32_t count) {
    qv::OP_CLOSE(qv::kOpen, 2, 13, 5, 29, 9, 28, 1);
    qv::Forums.clear();
    qv::FOR.ID = 300;
    qv::FOR.DESCRIPTION = "Olga Owner";
    qv::FOR.DIRNUMBER = 1;
    qv::FOR.TYPE = 2;
    qv::FOR.PERSONID = 1;
    check(qv::Forums.add(), "add the mailbox");
    std::vector<std::uint32_t> sent(kPersons + 1), received(kPersons + 1);
    std::mt19937 rng(42);
    for (std::uint32_t i = 0; i < count; i += kBatch) {
        check(qv::logout(30, {&qv::Mail, &qv::MasIdx, &qv::SIndex}), "logout");
        for (std::uint32_t n = i; n < count && n < i + kBatch; ++n) {
            const Mail m = makeMail(n, rng);
            qv::Mail.clear();
            qv::MAI.MAILID = m.id;
            qv::MAI.DATE = m.date;
            qv::MAI.TIME = m.time;
            qv::MAI.SUBJECT = m.subject;
            qv::MAI.FROMID = m.from;
            qv::MAI.FROMALPHA = lastName(m.from).substr(0, 10);
            qv::MAI.TOID = m.to;
            qv::MAI.TOALPHA = lastName(m.to).substr(0, 10);
            qv::MAI.PAIRID = m.pair;
            qv::MAI.PAIRALPHA = lastName(m.pair);
            check(qv::Mail.add(), "add a mail");
            ++sent[m.from];
            ++received[m.to];
            if (n % 10 == 0) {
                qv::MasIdx.clear();
                qv::MAS.SYSID = m.id;
                qv::MAS.WORDID = 500;
                check(qv::MasIdx.add(), "add a word link");
            }
            if (n % 100 == 0) {
                qv::SIndex.clear();
                qv::SIN.ID = 70;
                qv::SIN.MSGNUMBER = m.id;
                check(qv::SIndex.add(), "add a topic link");
            }
        }
        check(qv::commit(), "commit");
    }
    check(qv::logout(30, {&qv::Person}), "logout");
    for (std::uint32_t p = 1; p <= kPersons; ++p) {
        qv::Person.clear();
        qv::PER.PERSONID = p;
        qv::PER.LASTNAME = lastName(p);
        qv::PER.FIRSTNAME = "Ann";
        qv::PER.ADDRESS = lastName(p) + "@example.com";
        qv::PER.PERSONSTRING = qv::upper(lastName(p) + " " + lastName(p) + "@example.com");
        qv::PER.FROMCOUNT = sent[p];
        qv::PER.TOCOUNT = received[p];
        check(qv::Person.add(), "add a person");
    }
    check(qv::commit(), "commit");
    qv::WordList.clear();
    qv::WOR.WORDID = 500;
    qv::WOR.THEWORD = "BUDGET";
    qv::WOR.WORDCOUNT = static_cast<std::int32_t>((count + 9) / 10);
    check(qv::WordList.add(), "add the word");
    qv::Codes.clear();
    qv::COD.TYPE = 2;
    qv::COD.INDEX = "Projects";
    qv::COD.ID = 70;
    qv::COD.COUNT = (count + 99) / 100;
    check(qv::Codes.add(), "add the topic");
    qv::OP_CLOSE(qv::kClose, 2, 13, 5, 29, 9, 28, 1);
}

// The search result: the browse removes it when it opens, so it is written afterwards.
void addSearchResult(std::uint32_t count) {
    check(qv::logout(30, {&qv::Search}), "logout");
    for (std::uint32_t n = 0; n < count; n += 50) {
        qv::Search.clear();
        qv::SEA.ID = kFirstMail + n;
        check(qv::Search.add(), "add a search hit");
    }
    check(qv::commit(), "commit");
}

// ---------------------------------------------------------------------------------------------
// The hand-written twin

struct Twin {
    sqlite3* db = nullptr;
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "sql failed: %s\n", message);
            std::exit(1);
        }
    }
};

// The twin's mail table, encrypted under `owner` as the Mail file is, with the plain tables
// attached as "p".
void openTwin(Twin& t, const fs::path& folder, const std::string& owner) {
    check(!qv::SqlConn::openAlone((folder / "twin-mail.db").string(), owner, &t.db),
          "open the twin");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.db, "ATTACH DATABASE ?1 AS p KEY ''", -1, &s, nullptr);
    const std::string plain = (folder / "twin-plain.db").string();
    sqlite3_bind_text(s, 1, plain.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(s) == SQLITE_DONE, "attach the twin's plain tables");
    sqlite3_finalize(s);
    // The page cache the driver's connection of a folder shares out, most of it to Mail.
    t.exec("PRAGMA main.cache_size=-" + std::to_string(qv::kCacheBudgetKiB));
}

void makeTwin(Twin& t, std::uint32_t count) {
    t.exec(
        "CREATE TABLE mail(id INTEGER PRIMARY KEY, date INT, time INT, subject TEXT COLLATE "
        "NOCASE, fromid INT, fromalpha TEXT COLLATE NOCASE, toid INT, toalpha TEXT COLLATE "
        "NOCASE, pairid INT, pairalpha TEXT COLLATE NOCASE, dummy INT DEFAULT 0);"
        "CREATE TABLE p.person(id INTEGER PRIMARY KEY, last TEXT, first TEXT, address TEXT, "
        "dummy INT DEFAULT 0);"
        "CREATE TABLE p.masidx(sysid INT, wordid INT); CREATE TABLE p.sindex(id INT, msg INT);"
        "CREATE TABLE p.search(id INTEGER PRIMARY KEY);"
        "CREATE TABLE p.body(id INTEGER PRIMARY KEY, text BLOB);");
    t.exec("BEGIN");
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(t.db, "INSERT INTO mail VALUES(?,?,?,?,?,?,?,?,?,?,0)", -1, &add, nullptr);
    std::mt19937 rng(42);
    for (std::uint32_t n = 0; n < count; ++n) {
        const Mail m = makeMail(n, rng);
        sqlite3_bind_int64(add, 1, m.id);
        sqlite3_bind_int(add, 2, m.date);
        sqlite3_bind_int(add, 3, m.time);
        sqlite3_bind_text(add, 4, m.subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(add, 5, m.from);
        sqlite3_bind_text(add, 6, lastName(m.from).substr(0, 10).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(add, 7, m.to);
        sqlite3_bind_text(add, 8, lastName(m.to).substr(0, 10).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(add, 9, m.pair);
        sqlite3_bind_text(add, 10, lastName(m.pair).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(add);
        sqlite3_reset(add);
        if (n % 10 == 0) t.exec("INSERT INTO masidx VALUES(" + std::to_string(m.id) + ",500)");
        if (n % 100 == 0) t.exec("INSERT INTO sindex VALUES(70," + std::to_string(m.id) + ")");
        if (n % 50 == 0) t.exec("INSERT INTO search VALUES(" + std::to_string(m.id) + ")");
    }
    sqlite3_finalize(add);
    for (std::uint32_t p = 1; p <= kPersons; ++p)
        t.exec("INSERT INTO person VALUES(" + std::to_string(p) + ",'" + lastName(p) + "','Ann','" +
               lastName(p) + "@example.com',0)");
    t.exec(
        "CREATE INDEX mdate ON mail(date DESC, time DESC, id DESC);"
        "CREATE INDEX msubject ON mail(subject, date DESC, time DESC, id DESC);"
        "CREATE INDEX mpair ON mail(pairalpha, pairid, date DESC, time DESC, id DESC);"
        "CREATE INDEX mfrom ON mail(fromalpha, fromid, date DESC, time DESC, id DESC);"
        "CREATE INDEX mto ON mail(toalpha, toid, date DESC, time DESC, id DESC);"
        "CREATE INDEX p.mword ON masidx(wordid); CREATE INDEX p.msys ON masidx(sysid); CREATE "
        "INDEX p.mtopic ON sindex(id, msg DESC);");
    t.exec("COMMIT");
}

// One view's page queries over the twin. Each returns the rows read; `last` carries the key
// of the page's last row for the next page.
struct TwinView {
    std::string first, next, end, locate;  // SQL with ? for the limit values
};

// The columns and row work of a page: the mail, its two persons' names, the partner's status.
const char* kRowColumns =
    "m.id, m.date, m.time, m.subject, m.pairalpha, m.pairid, m.fromalpha, m.fromid, m.toalpha,"
    " m.toid, (SELECT last||','||first||' '||address FROM person WHERE id=m.fromid),"
    " (SELECT last||','||first||' '||address FROM person WHERE id=m.toid),"
    " (SELECT dummy FROM person WHERE id=m.pairid)";

struct TwinRun {
    Twin& t;
    int page;
    std::uint32_t limitId;  // the person, word or topic of the view
    std::string limitName;
    long rows = 0;
    sqlite3_int64 firstId = 0;  // of the rows of the last run

    // Runs `sql` with the values bound in order; keeps the last row's fields in `last`.
    void run(const std::string& sql, std::vector<std::string> values,
             std::vector<std::string>& last) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(t.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n%s\n", sqlite3_errmsg(t.db), sql.c_str());
            std::exit(1);
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(s, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        firstId = 0;
        got.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (firstId == 0) firstId = sqlite3_column_int64(s, 0);
            ++rows;
            std::vector<std::string>& row = got.emplace_back(14);
            for (int c = 0; c < sqlite3_column_count(s) && c < 14; ++c) {
                const unsigned char* v = sqlite3_column_text(s, c);
                row[static_cast<std::size_t>(c)] =
                    v != nullptr ? reinterpret_cast<const char*>(v) : "";
            }
        }
        sqlite3_finalize(s);
        if (!got.empty()) last = got.back();
    }
    std::vector<std::vector<std::string>> got;  // the rows of the last run

    // The text of the current mail, the first row of the last run, as the pane loads it.
    void body() {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.db, "SELECT text FROM body WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, firstId);
        if (sqlite3_step(s) == SQLITE_ROW)
            text.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        sqlite3_finalize(s);
    }
    std::string text;
};

// The SQL of view `view`: order, limit and the keyset condition after a row.
struct ViewSql {
    std::string from, where, order, reverse, after;  // after: the condition past `last`
    std::vector<int> afterFields;                    // fields of `last` bound for `after`
};

// A person view: one person's run of its name and id columns (`side` + "alpha", + "id"),
// newest first; `limitValues` is the quoted name, "|", the id.
ViewSql personView(const std::string& side, const std::string& limitValues) {
    const std::string name = limitValues.substr(0, limitValues.find('|'));
    const std::string id = limitValues.substr(limitValues.find('|') + 1);
    const std::string alpha = side + "alpha", ident = side + "id";
    return {"mail m",
            alpha + " = " + name + " AND " + ident + " = " + id,
            alpha + ", " + ident + ", m.date DESC, m.time DESC, m.id DESC",
            alpha + " DESC, " + ident + " DESC, m.date, m.time, m.id",
            "(m.date, m.time, m.id) < (?1, ?2, ?3)",
            {1, 2, 0}};
}

ViewSql viewSql(int view, const std::string& limitValues) {
    const std::string when = "(m.date, m.time, m.id) < (?1, ?2, ?3)";
    switch (view) {
        case 2:
            return {"mail m",
                    "1",
                    "m.subject, m.date DESC, m.time DESC, m.id DESC",
                    "m.subject DESC, m.date, m.time, m.id",
                    "(m.subject > ?4 OR (m.subject = ?4 AND (m.date, m.time, m.id) < (?1, ?2, "
                    "?3)))",
                    {1, 2, 0, 3}};
        case 3:
            return personView("m.pair", limitValues);
        case 4:
            return personView("m.from", limitValues);
        case 5:
            return personView("m.to", limitValues);
        case 6:
            return {"masidx x JOIN mail m ON m.id = x.sysid",
                    "x.wordid = 500",
                    "x.rowid",
                    "x.rowid DESC",
                    "x.rowid > (SELECT rowid FROM masidx WHERE sysid = ?1)",
                    {0}};
        case 7:
            return {"sindex x JOIN mail m ON m.id = x.msg",
                    "x.id = 70",
                    "x.msg DESC",
                    "x.msg",
                    "x.msg < ?1",
                    {0}};
        case 8:
            return {
                "search x JOIN mail m ON m.id = x.id", "1", "x.id DESC", "x.id", "x.id < ?1", {0}};
        default:
            return {
                "mail m", "1",      "m.date DESC, m.time DESC, m.id DESC", "m.date, m.time, m.id",
                when,     {1, 2, 0}};
    }
}

struct Figures {
    double first = 0, pages = 0, end = 0, locate = 0;
    double pane = 0;  // the text pane alone taking the located mail, as the locate has it do
    double endWarm = 0;  // reads alone: the jump to the end again and again, the mean of each
};

// Each figure at its best of the rounds: the machine may be busy with other work.
void keepBest(Figures& best, const Figures& f, bool firstRound) {
    auto keep = [firstRound](double& b, double v) { b = firstRound ? v : std::min(b, v); };
    keep(best.first, f.first);
    keep(best.pages, f.pages);
    keep(best.end, f.end);
    keep(best.locate, f.locate);
    keep(best.pane, f.pane);
    keep(best.endWarm, f.endWarm);
}

// The twin's window: its rows in a list and the current mail's text in a text box, the widgets
// the browse shows them in, at the browse's size.
class TwinModel : public QAbstractTableModel {
public:
    struct Row {
        QString cells[5];
        QColor colour;
    };
    std::vector<Row> rows;
    void setRows(std::vector<Row> r) {
        beginResetModel();
        rows = std::move(r);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override {
        const Row& r = rows[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return r.cells[index.column()];
        if (role == Qt::ForegroundRole && r.colour.isValid()) return r.colour;
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* heads[5] = {"Date", "Time", "Subject", "Sender", "Receiver"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return QString(heads[section]);
        return {};
    }
};

struct TwinShow {
    QWidget window;
    QTreeView* list = new QTreeView;
    QPlainTextEdit* text = new QPlainTextEdit;
    TwinModel model;
    TwinShow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(list, 3);
        layout->addWidget(text, 1);
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setModel(&model);
        text->setReadOnly(true);
        window.resize(1000, 900);
        window.show();
    }
    // The page's rows (`reversed`: read from the end), the current one at `current` (-1: the
    // last), and its text.
    void display(const std::vector<std::vector<std::string>>& page, bool reversed, int current,
                 const std::string& body, const std::string& subject) {
        std::vector<TwinModel::Row> rows;
        rows.reserve(page.size());
        for (const std::vector<std::string>& r : page) {
            TwinModel::Row row;
            row.cells[0] = QString::fromStdString(qv::formatDate(std::stoi(r[1]), "@D2"));
            row.cells[1] = QString::fromStdString(qv::formatTime(std::stoi(r[2]), "@T1"));
            row.cells[2] = QString::fromStdString(r[3]);
            row.cells[3] = QString::fromStdString(r[10]);
            row.cells[4] = QString::fromStdString(r[11]);
            if (r[12] == "1") row.colour = Qt::green;
            if (r[12] == "2") row.colour = Qt::red;
            rows.push_back(std::move(row));
        }
        if (reversed) std::reverse(rows.begin(), rows.end());
        model.setRows(std::move(rows));
        if (model.rows.empty()) return;
        const int at = current < 0 ? static_cast<int>(model.rows.size()) - 1 : current;
        list->setCurrentIndex(model.index(at, 0));
        text->setPlainText(QString::fromStdString("Subject: " + subject + "\r\n\r\n" + body));
    }
};

Figures runTwin(Twin& t, int view, int page, const std::string& limitValues, std::uint32_t locateId,
                TwinShow* show) {
    const ViewSql v = viewSql(view, limitValues);
    const std::string select =
        std::string("SELECT ") + kRowColumns + " FROM " + v.from + " WHERE " + v.where;
    const std::string limit = " LIMIT " + std::to_string(page);
    TwinRun r{t, page, 0, {}, 0, 0, {}, {}};
    std::vector<std::string> last;
    Figures f;
    auto at = Clock::now();
    // The title's count as the browse takes it: kept counts (the mailbox's, the person's, the
    // word's, the topic's), only the search result counted anew.
    if (view == 8) r.run("SELECT count(*) FROM search", {}, last);
    const auto shown = [&r, show](bool reversed, int current) {
        if (show != nullptr && !r.got.empty())
            show->display(r.got, reversed, current, r.text, r.got[0][3]);
    };
    r.run(select + " ORDER BY " + v.order + limit, {}, last);
    r.body();
    shown(false, 0);
    f.first = since(at);
    at = Clock::now();
    for (int i = 0; i < kPagesDown && !last.empty(); ++i) {
        std::vector<std::string> values;
        for (int field : v.afterFields) values.push_back(last[static_cast<std::size_t>(field)]);
        std::vector<std::string> row;
        r.run(select + " AND " + v.after + " ORDER BY " + v.order + limit, values, row);
        if (row.empty()) break;
        r.body();
        shown(false, 0);
        last = row;
    }
    f.pages = since(at);
    at = Clock::now();
    r.run(select + " ORDER BY " + v.reverse + limit, {}, last);
    r.body();
    shown(true, -1);
    f.end = since(at);
    if (show == nullptr) {
        at = Clock::now();
        for (int i = 0; i < kWarmRuns; ++i) {
            r.run(select + " ORDER BY " + v.reverse + limit, {}, last);
            r.body();
        }
        f.endWarm = since(at) / kWarmRuns;
    }
    at = Clock::now();
    // Given the mail's id only, as the browse is: its key fields are looked up first.
    std::vector<std::string> locateAt;
    r.run("SELECT id, date, time, subject FROM mail WHERE id = " + std::to_string(locateId), {},
          locateAt);
    std::vector<std::string> values;
    for (int field : v.afterFields)
        values.push_back(locateAt.empty() ? "" : locateAt[static_cast<std::size_t>(field)]);
    std::string locate = v.after;
    // At the row itself, not past it.
    for (const char* from : {"<", ">"}) {
        const std::size_t p = locate.find(std::string(") ") + from + " (");
        if (p != std::string::npos) locate.replace(p + 2, 1, std::string(from) + "=");
    }
    if (view >= 7) locate.replace(locate.find('<'), 1, "<=");
    if (view == 6) locate.replace(locate.find('>'), 1, ">=");
    r.run(select + " AND " + locate + " ORDER BY " + v.order + limit, values, last);
    r.body();
    shown(false, 0);
    f.locate = since(at);
    return f;
}

// ---------------------------------------------------------------------------------------------
// The browse

qv::BrowseMail* browse() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<qv::BrowseMail*>(w); b != nullptr && b->isVisible()) return b;
    return nullptr;
}

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::uint32_t currentId(qv::BrowseMail* w) {
    qv::BrowseEngine* e = w->view()->engine();
    return e->currentRow() < 0 ? 0 : qv::BrowseMail::dataOf(e->row(e->currentRow())).mailId;
}

// The browse's handling of the find's event for mail `id`, which only this window receives.
void locate(qv::BrowseMail* w, std::uint32_t id) {
    qv::ShowMsgId = id;
    const int context = qv::contextIdOf(w);
    qv::post(context, qv::kFindSubjectHit);
    QCoreApplication::sendPostedEvents(qv::TmContext(context), 0);
}

Figures runBrowse(qv::BrowseMail* w, int view, std::uint32_t locateId) {
    Figures f;
    qv::BrowseEngine* e = w->view()->engine();
    auto at = Clock::now();
    // The key-word and topic views show nothing until their word or topic is typed.
    if (view == 6 || view == 7) {
        w->limitEntry(view)->setText(view == 6 ? "bud" : "proj");
        w->acceptEntry(view);
    } else {
        w->switchView(view);
    }
    f.first = since(at);
    at = Clock::now();
    for (int i = 0; i < kPagesDown; ++i)
        if (!e->pageDown()) break;
    f.pages = since(at);
    at = Clock::now();
    QTest::keyClick(w->view()->list(), Qt::Key_End);
    f.end = since(at);
    // What the moves left to paint is painted first.
    settle();
    at = Clock::now();
    locate(w, locateId);
    f.locate = since(at);
    // A locate of mail 0, which no view holds, puts the view at its top.
    if (locateId != 0 && currentId(w) != locateId)
        std::fprintf(stderr, "view %d: locate missed %u\n", view, locateId);
    settle();
    return f;
}

// The browse's reads alone: the runtime's engine over the view's file and key as the window
// sets them up, filling each row as the window does (the mail's fields, the names of its two
// persons and its partner's status, the persons of a page read in one go) and reading the
// current mail's text, without a list or a pane to show them in.
struct BrowseReads {
    struct Row {
        std::uint32_t id = 0, from = 0, to = 0, pair = 0;
        std::string date, time, subject, sender, receiver;
        std::uint8_t hold = 0;
    };
    qv::BrowseEngine engine;
    qv::MailViews views{engine};
    std::unordered_map<std::uint32_t, qv::ShownRecord> persons;
    std::string text;

    explicit BrowseReads(int page) {
        engine.setPageSize(page);
        engine.setFill([](qv::BrowseRow& row) {
            Row r;
            r.id = qv::MAI.MAILID;
            r.from = qv::MAI.FROMID;
            r.to = qv::MAI.TOID;
            r.pair = qv::MAI.PAIRID;
            r.date = qv::formatDate(qv::MAI.DATE, "@D2");
            r.time = qv::formatTime(qv::MAI.TIME, "@T1");
            r.subject = qv::MAI.SUBJECT.str();
            row.data = std::move(r);
        });
        engine.setComplete([this](const std::vector<qv::BrowseRow*>& rows) {
            std::vector<std::uint32_t> ids;
            for (const qv::BrowseRow* row : rows) {
                const Row& r = std::any_cast<const Row&>(row->data);
                for (const std::uint32_t id : {r.pair, r.from, r.to})
                    if (!persons.count(id)) ids.push_back(id);
            }
            qv::Person.prefetch(qv::PER.PersonKey, ids.size(),
                                [&ids](std::size_t i) { qv::PER.PERSONID = ids[i]; });
            for (qv::BrowseRow* row : rows) {
                Row& r = std::any_cast<Row&>(row->data);
                r.hold = person(r.pair).hold;
                r.sender = person(r.from).text;
                r.receiver = person(r.to).text;
            }
        });
    }
    const qv::ShownRecord& person(std::uint32_t id) {
        if (persons.size() > 512) persons.clear();  // as the browse keeps them
        auto [it, added] = persons.try_emplace(id);
        if (added && id != 0) {
            qv::PER.PERSONID = id;
            if (qv::Person.get(qv::PER.PersonKey)) it->second = {qv::PersonDisplayName(), qv::PER.DUMMY};
        }
        return it->second;
    }
    // The current mail's text, as the pane reads it.
    void readText() {
        if (!views.readCurrent()) return;
        qv::TXT.MSGNUMBER = qv::MAI.MAILID;
        text = qv::MsgText.get(qv::TXT.IdKey) ? std::string(qv::TXT.MsgText) : std::string();
    }

    Figures run(const qv::MailBrowseContext& context, std::uint32_t locateId) {
        Figures f;
        auto at = Clock::now();
        // Each action reads in one batch, page and text, as the window's actions do.
        {
            qv::ReadBatch batch;
            persons.clear();
            views.context = context;
            views.context.CurrentId = 0;
            views.prepare();
            // The title's count as the browse takes it: kept counts but for the search result.
            if (context.ViewCode == 8) views.countView(qv::MailViewCounts{});
            views.top();
            readText();
        }
        f.first = since(at);
        at = Clock::now();
        for (int i = 0; i < kPagesDown; ++i) {
            qv::ReadBatch batch;
            if (!engine.pageDown()) break;
            readText();
        }
        f.pages = since(at);
        at = Clock::now();
        auto end = [this] {
            qv::ReadBatch batch;
            persons.clear();
            views.bottom();
            readText();
        };
        end();
        f.end = since(at);
        at = Clock::now();
        for (int i = 0; i < kWarmRuns; ++i) end();
        f.endWarm = since(at) / kWarmRuns;
        at = Clock::now();
        {
            qv::ReadBatch batch;
            persons.clear();
            views.showMessage(locateId);
            readText();
        }
        f.locate = since(at);
        if (views.currentId() != locateId)
            std::fprintf(stderr, "reads of view %d: locate missed %u\n", context.ViewCode, locateId);
        return f;
    }
};

// The part of the locate that is Qt's: the pane takes another mail's text, paints, and then
// takes the located mail's text with its find marks, as the locate had it do. The browse's own
// locate then puts the pane back as it was.
double paneAlone(qv::BrowseMail* w, std::uint32_t locateId) {
    qv::MsgTextPane* pane = w->pane();
    const std::string subject = qv::MAI.SUBJECT.str();  // the located mail, fetched
    pane->load(locateId + 1, subject, qv::PaneHits{});
    settle();
    const auto at = Clock::now();
    pane->setFindHitWaiting(true);
    pane->load(locateId, subject, qv::PaneHits{});
    const double ms = since(at);
    settle();
    locate(w, locateId);
    settle();
    return ms;
}

void print(const char* what, double browse, double twin) {
    std::printf("  %-26s %9.2f ms   sqlite %9.2f ms   ratio %5.2f\n", what, browse, twin,
                twin > 0 ? browse / twin : 0.0);
}

// The browse's and the twin's figures of each view.
struct ViewFigures {
    Figures browse, twin;
};

// Opens the mailbox in `folder` (made there when missing) and times every view.
std::vector<ViewFigures> benchMailbox(const fs::path& folder, std::uint32_t count, bool report) {
    fs::create_directories(folder);
    fs::current_path(folder);
    qv::Mem = qv::MemGlobals{};
    const bool made = fs::exists(folder / "made");
    if (qv::StartUpInit() == qv::kStartFailed) std::exit(1);
    fs::create_directories(folder / "F1");
    qv::Mem.Dirnamn = "F1";
    if (!made) {
        std::printf("making a mailbox of %u mails in %s ...\n", count, folder.c_str());
        const auto at = Clock::now();
        makeMailbox(count);
        std::FILE* marker = std::fopen((folder / "made").c_str(), "w");
        std::fclose(marker);
        std::printf("made in %.0f s\n", since(at) / 1000);
    }
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 300;
    check(qv::Forums.get(qv::FOR.ForumKey), "read the mailbox");
    qv::MakeForumCurrent();
    qv::OP_CLOSE(qv::kClose, 2);

    qv::StartBrowseMail();
    settle();
    qv::BrowseMail* w = browse();
    check(w != nullptr, "open the browse");
    w->resize(1000, 900);
    settle();
    addSearchResult(count);
    const int page = w->view()->engine()->pageSize();

    Twin t;
    if (!fs::exists(folder / "twin-made")) {
        std::printf("making its twin ...\n");
        const auto at = Clock::now();
        fs::remove(folder / "twin-mail.db");
        fs::remove(folder / "twin-plain.db");
        openTwin(t, folder, qv::Mail.owner());
        makeTwin(t, count);
        std::FILE* marker = std::fopen((folder / "twin-made").c_str(), "w");
        std::fclose(marker);
        std::printf("made in %.0f s\n", since(at) / 1000);
    } else {
        openTwin(t, folder, qv::Mail.owner());
    }
    std::vector<ViewFigures> out;
    if (report) std::printf("%u mails, %d rows a page\n", count, page);
    TwinShow show;
    BrowseReads reads(page);
    settle();
    for (int view = 1; view <= 8; ++view) {
        Figures fb, tw, rb, rt;
        for (int round = 0; round < kRounds; ++round) {
            // Person views take the current row's person: start each from the same mail.
            w->switchView(1);
            settle();
            Figures b = runBrowse(w, view, 0);
            // Locate a mail of the view: the row its top shows after the locate of mail 0.
            const std::uint32_t locateId = currentId(w);
            b.locate = runBrowse(w, view, locateId).locate;
            b.pane = paneAlone(w, locateId);
            keepBest(fb, b, round == 0);
            // The twin's limit values and the locate row's key fields.
            const qv::MailBrowseContext c = w->context();
            std::string limit;
            if (view == 3)
                limit =
                    "'" + std::string(c.PartnerName.view()) + "'|" + std::to_string(c.PartnerId);
            if (view == 4)
                limit = "'" + std::string(c.SenderShort.view()) + "'|" + std::to_string(c.SenderId);
            if (view == 5)
                limit =
                    "'" + std::string(c.ReceiverShort.view()) + "'|" + std::to_string(c.ReceiverId);
            keepBest(tw, runTwin(t, view, page, limit, locateId, &show), round == 0);
            settle();
            // The reads alone, the browse's and the twin's.
            keepBest(rb, reads.run(c, locateId), round == 0);
            keepBest(rt, runTwin(t, view, page, limit, locateId, nullptr), round == 0);
        }
        out.push_back({fb, tw});
        if (report) {
            std::printf("view %d %s\n", view, qv::kMailViewTabs[view - 1]);
            print("first page", fb.first, tw.first);
            print("page down x100", fb.pages, tw.pages);
            print("to the end", fb.end, tw.end);
            print("locate by key", fb.locate, tw.locate);
            print("  its text pane alone", fb.pane, tw.locate);
            print("reads alone: first page", rb.first, rt.first);
            print("reads alone: page down x100", rb.pages, rt.pages);
            print("reads alone: to the end", rb.end, rt.end);
            print("  the same, warm (mean)", rb.endWarm, rt.endWarm);
            print("reads alone: locate by key", rb.locate, rt.locate);
        }
    }
    sqlite3_close(t.db);
    if (QWidget* carrier = qv::placeCarrier(w)) carrier->close();
    settle();
    for (qv::NumberedFile* e : qv::fileTable()) qv::OP_CLOSE(qv::kCloseNow, e->number);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // whole lines between Qt's messages
    QApplication app(argc, argv);
    const fs::path base = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("browse-data"));
    const std::uint32_t count = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 1000000;
    qv::setResourceDir(QV_RESOURCES);
    const std::vector<ViewFigures> small = benchMailbox(base / "small", 1000, false);
    const std::vector<ViewFigures> large = benchMailbox(base / "large", count, true);
    // Beside each, the twin's first page at both sizes: what the larger file costs SQLite alone.
    std::printf("first page of each view at 1,000 and at %u mails (goal: ratio at most 1.25)\n",
                count);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (std::size_t v = 0; v < large.size() && v < small.size(); ++v)
        std::printf(
            "  view %zu  %8.2f ms  %8.2f ms   ratio %5.2f   sqlite %6.2f ms %6.2f ms   "
            "ratio %5.2f\n",
            v + 1, small[v].browse.first, large[v].browse.first,
            ratio(large[v].browse.first, small[v].browse.first), small[v].twin.first,
            large[v].twin.first, ratio(large[v].twin.first, small[v].twin.first));
    return 0;
}
