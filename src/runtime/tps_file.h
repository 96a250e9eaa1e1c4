// What the TOPSPEED driver's two stores share: a data file attached to its folder's shared
// connection (sqlconn.h), its lock file for holds, stream mode, and the transaction plumbing.
// The record store (tps_driver.cpp) keeps any declaration as rows of record images; the
// posting store (tps_postings.cpp) keeps a word index's pairs as posting lists.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/datafile.h"
#include "runtime/lockfile.h"
#include "runtime/sqlconn.h"

namespace qv {

Error tpsError(int code);
Error tpsError(int code, const std::string& detail);

class TpsFile : public FileDriver {
public:
    explicit TpsFile(DataFile& f) : f_(f), decl_(f.decl()) {}

    Error release() override {
        lock_.releaseHold();
        return {};
    }
    Error stream() override {
        streaming_ = true;
        return {};
    }
    Error flush() override;
    Error lock(int seconds) override {
        SqlConn::endReads();  // the wait must not keep the other instance from committing
        return lock_.lockFile(seconds);
    }
    Error unlock() override {
        lock_.unlockFile();
        return {};
    }
    Error txBegin(int seconds) override { return conn_->begin(seconds); }
    const void* txGroup() const override { return conn_; }
    SqlConn* txConnection() const override { return conn_; }

protected:
    std::string tbl(const char* t) const { return alias_ + "." + t; }
    // Makes a new, empty file: built by `buildEmpty` under a name of its own and renamed into
    // place, so that no instance ever opens a half-made file.
    Error createFile(bool replace, const std::function<Error(const std::string&)>& buildEmpty);
    // Attaches the file at `path` to its folder's connection.
    Error attachFile(const std::string& path);
    // Detaches it; the caller has dropped its statements.
    void detachConnection();
    // Before each statement of this file: joins the stream or read transaction (tps_file.cpp).
    Error enter(bool write);
    Error stepDone(sqlite3_stmt* s);
    // Holds record `id`, lending the write turn while it waits (tps_file.cpp).
    Error holdRecord(std::int64_t id, int wait, bool used);

    DataFile& f_;
    const FileDecl& decl_;
    SqlConn* conn_ = nullptr;
    std::string alias_;
    std::string path_;
    LockFile lock_;
    bool streaming_ = false;  // stream(): writes go into the connection's stream transaction
    Error streamLost_;        // what the stream transaction lost of this file's writes
};

// Whether `decl` has the shape the posting store keeps: two ULONG fields, a unique key over
// both in their order and a key over the second alone (a word index).
bool IsPostingShape(const FileDecl& decl);
std::unique_ptr<FileDriver> makePostingDriver(DataFile& file);
// On by default; off, files of that shape are made and opened in the record store's layout, as
// earlier builds wrote them (for the tests of their conversion).
void usePostingStore(bool on);
bool postingStoreUsed();

}  // namespace qv
