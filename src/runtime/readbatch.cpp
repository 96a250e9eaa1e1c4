// Read batches (see readbatch.h).
#include "runtime/readbatch.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include "runtime/sqlconn.h"

namespace qv {

namespace {

QMetaObject::Connection idleEnd;

}  // namespace

ReadBatch::ReadBatch() {
    if (depth()++ > 0) return;
    // A dialog opened inside the batch runs an event loop of its own: nothing is held while it
    // waits for the user.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        idleEnd = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock,
                                   [] { SqlConn::endReads(); });
}

ReadBatch::~ReadBatch() {
    if (--depth() > 0) return;
    QObject::disconnect(idleEnd);
    SqlConn::endReads();
}

}  // namespace qv
