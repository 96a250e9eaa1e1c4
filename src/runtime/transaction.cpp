// Transactions over several files (see transaction.h).
#include "runtime/transaction.h"

#include <algorithm>

#include <unistd.h>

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
    std::vector<Participant> members;  // one per group, in the order given
    std::vector<LockFile*> holders;    // lock files keeping holds until the end
    std::vector<int> closedLocks;      // lock files of files closed meanwhile
};

Transaction& tx() {
    static Transaction t;
    return t;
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
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (Error e = members[i].driver->txBegin(seconds)) {
            for (std::size_t j = 0; j < i; ++j) members[j].rollback();
            return fail(e);
        }
    }
    t.active = true;
    t.members = std::move(members);
    setLastError({});
    return true;
}

bool commit() {
    Transaction& t = tx();
    if (!t.active) return fail(err::kNoLogoutActive);
    // The SQL groups go first: if one of them cannot commit, everything not yet committed is
    // rolled back, the undo images of the CLARION files included.
    std::stable_partition(t.members.begin(), t.members.end(),
                          [](const Participant& p) { return p.conn != nullptr; });
    Error failure;
    for (Participant& p : t.members) {
        if (failure) {
            p.rollback();
        } else if (Error e = p.commit()) {
            failure = e;
            p.rollback();
        }
    }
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
