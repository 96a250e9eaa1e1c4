// The hand-written twins of the benchmarks keep what the system keeps in owner-encrypted files
// in files encrypted by the same page cipher (with a key made for the run), so that both pay
// the cipher for the same rows.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/sqlconn.h"

namespace qvbench {

// A raw key of the page cipher, new for every run.
inline const std::string& twinKey() {
    static const std::string key = [] {
        std::random_device device;
        static const char hex[] = "0123456789abcdef";
        std::string text = "x'";
        for (int i = 0; i < 64; ++i) text += hex[device() & 15];
        return text + "'";
    }();
    return key;
}

// Opens `path` encrypted with the run's key.
inline sqlite3* openEncrypted(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_key_v2(db, "main", twinKey().data(), static_cast<int>(twinKey().size()));
    return db;
}

// Attaches `path` as `alias`, encrypted with the run's key; false with the reason on stderr.
inline bool attachEncrypted(sqlite3* db, const std::string& path, const std::string& alias) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "ATTACH DATABASE ?1 AS " + alias + " KEY ?2";
    bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_text(s, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, twinKey().data(), static_cast<int>(twinKey().size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    if (!ok) std::fprintf(stderr, "attach %s failed: %s\n", path.c_str(), sqlite3_errmsg(db));
    sqlite3_finalize(s);
    return ok;
}

// The page cache the system gives the files of one folder, shared out over the twin's
// databases (main and the attached ones), so that neither side reads for want of memory.
inline void useTheSystemsCache(sqlite3* db) {
    std::vector<std::string> schemas;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (name != "temp") schemas.push_back(name);
    }
    sqlite3_finalize(s);
    if (schemas.empty()) return;
    const long long each = qv::kCacheBudgetKiB / static_cast<long long>(schemas.size());
    for (const std::string& name : schemas) {
        const std::string sql = "PRAGMA \"" + name + "\".cache_size=" + std::to_string(-each);
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
}

}  // namespace qvbench
