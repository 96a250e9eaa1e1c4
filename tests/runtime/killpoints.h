// Kill points of the storage worker: every system call that changes a file of one folder is
// noted, and the worker can die (SIGKILL) just before the k-th, which leaves the disk exactly as
// a kill at that moment would. And a slow instance: one that pauses each time it has been
// granted a write lock on a .TPS file, so that another instance surely comes between.
//
// The worker defines these calls itself (killpoints.c); the storage library and the SQLite in
// it reach the C library's through their PLT, so the worker's definitions stand in front.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Only files whose absolute path begins with `dir` count.
void qvTraceFolder(const char* dir);
// Starts noting changes; with killBefore > 0 the process dies just before the change of that
// number (1 is the first change after this call).
void qvTraceStart(long killBefore);
// Puts a mark in the trace ("|"): where the commit or rollback begins.
void qvTraceMark(void);
// Stops noting and returns the trace since the start: one token per change, an operation
// letter (o create/truncate on open, w write, t truncate, s sync, u unlink, r rename, l link)
// and a file letter (D a .DAT file or its companions, T .TPS, Q .qvtrans, L .LCK, O other),
// separated by blanks. Valid until the next start.
const char* qvTraceStop(void);

// Pauses `milliseconds` after every write lock granted on a .TPS file (0: no pause).
void qvPauseAfterWriteLocks(int milliseconds);

#ifdef __cplusplus
}
#endif
