// The storage worker's own definitions of the calls that change files (see killpoints.h). Each
// notes the change, then hands the call to the C library's function.
#define _GNU_SOURCE
#include "killpoints.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// Changes count only for paths that begin with this text; while it is empty nothing is noted.
static char folder[PATH_MAX];
static int pauseMs;
static int tracing;
static long changes;
// Compared with `changes` after that was raised, so the first change is 1 and a value of 0 never
// matches.
static long killAt;
static char text[1 << 16];
static size_t used;

// The comparison is of plain text against absolute paths, so the folder has to be given as an
// absolute path too.
void qvTraceFolder(const char* dir) {
    snprintf(folder, sizeof folder, "%s", dir);
}

// With 3, two changes go through and the process dies before the third; with 0 the run is only
// traced. The folder and the pause stay as they were set.
void qvTraceStart(long killBefore) {
    tracing = 1;
    changes = 0;
    killAt = killBefore;
    used = 0;
    text[0] = '\0';
}

// Adds the whole string or nothing, so a full buffer keeps its last token intact and terminated.
// `changes` goes on counting even when the text no longer grows.
static void append(const char* s) {
    const size_t n = strlen(s);
    if (used + n + 1 >= sizeof text) return;
    memcpy(text + used, s, n + 1);
    used += n;
}

// A mark separates steps in the text but is no change, so it does not shift the kill points.
void qvTraceMark(void) {
    if (tracing) append("| ");
}

// The text lies in the static buffer and holds until the next qvTraceStart() clears it.
const char* qvTraceStop(void) {
    tracing = 0;
    return text;
}

static int endsWith(const char* s, const char* end) {
    const size_t n = strlen(s), m = strlen(end);
    return n >= m && strcmp(s + n - m, end) == 0;
}

// The order decides: a name ending in .LCK is a lock file even if it also contains .DAT or .TPS.
// The .qvtrans test looks anywhere in the path, so the database's -journal file counts as Q too.
static char classOf(const char* path) {
    if (endsWith(path, ".LCK")) return 'L';
    if (strstr(path, ".qvtrans")) return 'Q';
    if (strstr(path, ".DAT")) return 'D';
    if (strstr(path, ".TPS")) return 'T';
    return 'O';
}

// Turns a change into a token of operation and file class, so a write to ORDER.TPS becomes "wT ".
// A relative path is completed with the working folder first, as the folder test needs the full
// one.
static void notePath(char op, const char* path) {
    if (!tracing || !path || !folder[0]) return;
    char full[2 * PATH_MAX + 2];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return;
        snprintf(full, sizeof full, "%s/%s", cwd, path);
    }
    if (strncmp(full, folder, strlen(folder)) != 0) return;
    // Runs before the real call, so the change with this number never happens. SIGKILL cannot be
    // caught, so no handler or exit code tidies up after it.
    if (++changes == killAt) kill(getpid(), SIGKILL);
    const char token[] = {op, classOf(full), ' ', '\0'};
    append(token);
}

// The path of an open file, "" when unknown.
static void pathOf(int fd, char* path, size_t size) {
    // Linux shows each open descriptor as a link to its file. readlink() writes no terminator,
    // hence the byte kept back and the zero set at the returned length, or at 0 on failure.
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

static void noteFd(char op, int fd) {
    if (!tracing) return;
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    if (path[0]) notePath(op, path);
}

// The C library's own function, looked up once.
#define REAL(name)                                                      \
    ({                                                                  \
        static __typeof__(&name) real_;                                 \
        if (!real_) real_ = (__typeof__(&name))dlsym(RTLD_NEXT, #name); \
        real_;                                                          \
    })

// As in all these wrappers, the note comes first: a kill here leaves the bytes unwritten.
ssize_t write(int fd, const void* buf, size_t n) {
    noteFd('w', fd);
    return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    noteFd('w', fd);
    return REAL(pwrite)(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    noteFd('w', fd);
    return REAL(pwrite64)(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    noteFd('w', fd);
    return REAL(writev)(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
    noteFd('w', fd);
    return REAL(pwritev)(fd, iov, count, at);
}

int ftruncate(int fd, off_t length) {
    noteFd('t', fd);
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    noteFd('t', fd);
    return REAL(ftruncate64)(fd, length);
}

// Syncs count as changes, so a run can also be cut between a write and its sync.
int fsync(int fd) {
    noteFd('s', fd);
    return REAL(fsync)(fd);
}

int fdatasync(int fd) {
    noteFd('s', fd);
    return REAL(fdatasync)(fd);
}

int unlink(const char* path) {
    notePath('u', path);
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    // A path relative to another folder's descriptor is not noted, since notePath() would complete
    // it with the working folder.
    if (dirfd == AT_FDCWD || path[0] == '/') notePath('u', path);
    return REAL(unlinkat)(dirfd, path, flags);
}

int remove(const char* path) {
    notePath('u', path);
    return REAL(remove)(path);
}

int rename(const char* from, const char* to) {
    // Notes the target, the name whose content the rename replaces.
    notePath('r', to);
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (toDir == AT_FDCWD || to[0] == '/') notePath('r', to);
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (toDir == AT_FDCWD || to[0] == '/') notePath('r', to);
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

// Holds for every later write lock until set again; 0 turns it off.
void qvPauseAfterWriteLocks(int milliseconds) {
    pauseMs = milliseconds;
}

// After the C library's call: a granted write lock on a .TPS file pauses the worker.
static int lockThenPause(int result, int fd, int cmd, void* arg) {
    const int setsLock =
        cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
    // The command is tested before `arg` is read as a lock, because for other commands it may be a
    // number or nothing at all.
    if (result != 0 || pauseMs <= 0 || !setsLock || ((struct flock*)arg)->l_type != F_WRLCK)
        return result;
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    if (classOf(path) == 'T') {
        // The whole pause goes into the nanoseconds, which must stay below one second: 250 gives
        // 250000000, and 999 is the highest that works.
        const struct timespec pause = {0, pauseMs * 1000000L};
        nanosleep(&pause, NULL);
    }
    return result;
}

// fcntl64 is what callers built with 64-bit file offsets (SQLite) reach.
#define FCNTL(name)                                                    \
    int name(int fd, int cmd, ...) {                                   \
        va_list ap;                                                    \
        va_start(ap, cmd);                                             \
        void* arg = va_arg(ap, void*); /* as the C library reads it */ \
        va_end(ap);                                                    \
        return lockThenPause(REAL(name)(fd, cmd, arg), fd, cmd, arg);  \
    }

// Both names need a definition, since a caller reaches one or the other depending on how it was
// built.
FCNTL(fcntl)
FCNTL(fcntl64)

int link(const char* from, const char* to) {
    notePath('l', to);
    return REAL(link)(from, to);
}

// Opening changes a file only when it may create or truncate it. The 64-bit names are the same
// calls under another name.
static mode_t noteOpen(int dirfd, const char* path, int flags, va_list ap) {
    // O_CREAT counts even when the file already exists, because the flags alone decide. An open
    // without either flag leaves no token.
    if ((flags & (O_CREAT | O_TRUNC)) && (dirfd == AT_FDCWD || path[0] == '/')) notePath('o', path);
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
}

// A path without a folder descriptor is relative to the working folder, which is what AT_FDCWD
// tells noteOpen().
#define OPEN(name)                                               \
    int name(const char* path, int flags, ...) {                 \
        va_list ap;                                              \
        va_start(ap, flags);                                     \
        const mode_t mode = noteOpen(AT_FDCWD, path, flags, ap); \
        va_end(ap);                                              \
        return REAL(name)(path, flags, mode);                    \
    }
#define OPENAT(name)                                          \
    int name(int dirfd, const char* path, int flags, ...) {   \
        va_list ap;                                           \
        va_start(ap, flags);                                  \
        const mode_t mode = noteOpen(dirfd, path, flags, ap); \
        va_end(ap);                                           \
        return REAL(name)(dirfd, path, flags, mode);          \
    }

OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
