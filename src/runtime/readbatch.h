// Read batches of the TOPSPEED files.
//
// Outside a transaction every SQLite statement is a transaction of its own: it takes the shared
// lock of the file, looks for a hot journal, checks whether another instance changed the file
// since the last read, and lets the lock go again. That costs more than reading a record. While a
// ReadBatch object lives, the reads of each shared connection (the files of one folder) share one
// read transaction, begun by the first read and ended with the batch: a page of a browse or a
// tick of a walk pays the checks once.
//
// A read transaction sees the files as they were when it began, and holds their shared locks,
// so that another instance's commit waits for it. It therefore never outlives the work it was
// made for: it ends with the outermost batch, whenever the event loop is about to wait (a
// dialog opened inside the batch), and before anything of this process writes, begins a
// transaction or a stream, attaches or detaches a file, or waits for a hold or a file lock (the
// record read after the wait is the one the other instance left). While a transaction or a
// stream runs, reads are as without a batch. The reads after such an end begin a new one.
#pragma once

namespace qv {

class ReadBatch {
public:
    ReadBatch();
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

    // Whether a batch lives now (batches nest; the outermost ends the read transactions).
    static bool active();

private:
    // The nesting count. It lives beside the connections (sqlconn.cpp), so that the storage
    // layer links without Qt; only the batch's link to the event loop needs Qt.
    static int& depth();
};

}  // namespace qv
