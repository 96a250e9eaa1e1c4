// Transactions over several files (see transaction.h).
#include "runtime/transaction.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "runtime/datafile.h"
#include "runtime/lockfile.h"
#include "runtime/sqlconn.h"

namespace qv {

namespace {

struct Participant {
    FileDriver* driver;  // null once its file closed (a shared-connection member)
    const void* group;
    SqlConn* conn;  // the shared connection that commits the group, if any

    Error commit() { return conn ? conn->commit() : driver->txCommit(); }
    void rollback() {
        if (conn)
            conn->rollback();
        else
            driver->txRollback();
    }
};

struct Transaction {
    bool active = false;
    int wait = 0;  // the logout's seconds
    std::vector<Participant> members;  // one per group, in the order given
    std::vector<LockFile*> holders;    // lock files keeping holds until the end
    std::vector<int> closedLocks;      // lock files of files closed meanwhile
};

Transaction& tx() {
    static auto* t = new Transaction;  // never destroyed: a global file's close may need it
    return *t;
}

bool fail(int code) {
    setLastError({code, errorTextOf(code)});
    return false;
}

bool fail(const Error& e) {
    setLastError(e);
    return false;
}

// The holds kept for the transaction go only once every file has committed or rolled back.
void endHolds(Transaction& t) {
    std::vector<LockFile*> holders;
    holders.swap(t.holders);
    for (LockFile* l : holders) l->endTransaction();
    for (int fd : t.closedLocks) ::close(fd);
    t.closedLocks.clear();
}

// Takes every member's turn to write, never waiting for one while it holds another: when one
// is taken, the others go again and that one alone is waited for, then the rest are tried
// anew. An instance that held what it had while it waited could wait for one that waits, in
// turn, for what it holds (a turn lent during a hold's wait comes back only so).
Error beginAll(std::vector<Participant>& members, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t waitFor = members.size();  // none yet
    for (;;) {
        std::vector<bool> taken(members.size());
        Error e;
        std::size_t busy = members.size();
        if (waitFor < members.size()) {
            const auto left = std::chrono::ceil<std::chrono::seconds>(
                until - std::chrono::steady_clock::now());
            e = members[waitFor].driver->txBegin(std::max<int>(static_cast<int>(left.count()), 0));
            if (e) return e;
            taken[waitFor] = true;
        }
        for (std::size_t i = 0; i < members.size() && !e; ++i) {
            if (taken[i]) continue;
            e = members[i].driver->txBegin(0);
            if (e) busy = i;
            else taken[i] = true;
        }
        if (!e) return {};
        for (std::size_t i = 0; i < members.size(); ++i)
            if (taken[i]) members[i].rollback();
        if (e.code != err::kCannotLogTransaction || std::chrono::steady_clock::now() >= until)
            return e;
        waitFor = busy;
    }
}

}  // namespace

bool logout(int seconds, std::initializer_list<DataFile*> files) {
    return logout(seconds, std::vector<DataFile*>(files));
}

bool logout(int seconds, const std::vector<DataFile*>& files) {
    Transaction& t = tx();
    if (t.active) return fail(err::kLogoutActive);
    std::vector<Participant> members;
    for (DataFile* f : files) {
        if (!f->isOpen()) return fail(err::kFileNotOpen);
        FileDriver* d = f->driver();
        const void* g = d->txGroup();
        if (std::none_of(members.begin(), members.end(),
                         [g](const Participant& p) { return p.group == g; }))
            members.push_back({d, g, d->txConnection()});
    }
    // One order for every instance: the shared connections by directory, then the other files
    // by path. Two instances that name the same files in other orders then never each hold
    // what the other waits for.
    auto place = [](const Participant& p) {
        return std::make_pair(p.conn == nullptr, p.conn ? p.conn->dir() : p.driver->txPlace());
    };
    std::stable_sort(
        members.begin(), members.end(),
        [&](const Participant& a, const Participant& b) { return place(a) < place(b); });
    t.wait = seconds;
    if (Error e = beginAll(members, seconds)) return fail(e);
    t.active = true;
    t.members = std::move(members);
    setLastError({});
    return true;
}

namespace {

// A token that no other commit of any instance will have.
std::uint64_t newToken() {
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t t = 0;
    while (t == 0) t = random();
    return t;
}

// The last token this process recorded in each transaction database, with every journal of
// its commit gone: the next commit there forgets it.
std::map<std::string, std::uint64_t>& settledTokens() {
    static auto* tokens = new std::map<std::string, std::uint64_t>;  // never destroyed, as tx()
    return *tokens;
}

// Brings the CLARION files' changes into their files under a token and records the token in
// a transaction database, inside its SQL transaction: the first shared connection of the
// transaction, or `own`, opened here for the directory of the first such file. Its commit is
// then the commit of everything.
Error prepareFiles(Transaction& t, int waitSeconds, SqlConn** own, std::string* decider,
                   std::uint64_t* token) {
    std::vector<Participant*> files;
    for (Participant& p : t.members)
        if (!p.conn && p.driver && p.driver->txChanged()) files.push_back(&p);
    if (files.empty()) return {};
    SqlConn* conn = nullptr;
    for (Participant& p : t.members)
        if (p.conn) {
            conn = p.conn;
            break;
        }
    if (!conn) {
        const std::string dir =
            std::filesystem::path(files.front()->driver->txPlace()).parent_path().string();
        Error e;
        *own = SqlConn::acquire(dir, std::string(), &e);
        if (!*own) return e;
        if ((e = (*own)->begin(waitSeconds))) {
            SqlConn::releaseIfUnused(*own);
            *own = nullptr;
            return e;
        }
        conn = *own;
    }
    *decider = conn->mainPath();
    *token = newToken();
    for (Participant* p : files)
        if (Error e = p->driver->txPrepare(*token, *decider)) return e;
    auto& settled = settledTokens();
    const auto it = settled.find(*decider);
    return conn->recordCommit(*token, it == settled.end() ? 0 : it->second);
}

constexpr int kDeciderWaitSeconds = 5;

}  // namespace

bool commit() {
    Transaction& t = tx();
    if (!t.active) return fail(err::kNoLogoutActive);
    // The SQL groups go first, the one that decides first of all; if it cannot commit,
    // everything is rolled back, the CLARION files' journals played back too. Once it has
    // committed, the rest commits whatever happens.
    std::stable_partition(t.members.begin(), t.members.end(),
                          [](const Participant& p) { return p.conn != nullptr; });
    SqlConn* own = nullptr;
    std::string decider;
    std::uint64_t token = 0;
    Error failure = prepareFiles(t, kDeciderWaitSeconds, &own, &decider, &token);
    bool decided = false;
    if (own) {
        if (!failure) failure = own->commit();
        if (failure) own->rollback();
        decided = !failure;
    }
    bool settled = true;
    for (Participant& p : t.members) {
        if (failure && !decided) {
            p.rollback();
            continue;
        }
        Error e = p.commit();
        if (!e) {
            decided = true;
            continue;
        }
        // A connection whose commit failed must still end its transaction; a CLARION file of
        // a decided commit keeps its changes and leaves its journal to the next open.
        if (p.conn || !decided) p.rollback();
        if (!failure) failure = e;
        settled = false;
    }
    if (token != 0 && decided && settled) settledTokens()[decider] = token;
    t.active = false;
    t.members.clear();
    endHolds(t);
    if (failure) return fail(failure);
    setLastError({});
    return true;
}

bool rollback() {
    Transaction& t = tx();
    if (!t.active) return fail(err::kNoLogoutActive);
    for (Participant& p : t.members) p.rollback();
    t.active = false;
    t.members.clear();
    endHolds(t);
    setLastError({});
    return true;
}

bool inTransaction() {
    return tx().active;
}

int transactionWait() {
    return tx().wait;
}

void txRegister(LockFile* locks) {
    tx().holders.push_back(locks);
}

void txUnregister(LockFile* locks) {
    auto& h = tx().holders;
    h.erase(std::remove(h.begin(), h.end(), locks), h.end());
}

void txCloseAtEnd(int fd) {
    tx().closedLocks.push_back(fd);
}

void txForget(FileDriver* driver) {
    auto& m = tx().members;
    for (Participant& p : m)
        if (p.driver == driver) p.driver = nullptr;
    m.erase(std::remove_if(m.begin(), m.end(),
                           [](const Participant& p) { return !p.driver && !p.conn; }),
            m.end());
}

}  // namespace qv
