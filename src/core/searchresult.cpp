// The mark of the search result's database (searchresult.h): a small text file beside the
// Search file holding the database's number.
#include "core/searchresult.h"

#include <QFile>
#include <QSaveFile>
#include <string>

#include "dictionary/dictionary.h"

namespace qv {
namespace {

QString markPath() {
    const std::string path = Mem.TempDir.str() + "/IDX032.FOR";
    return QString::fromLocal8Bit(path.c_str());
}

}  // namespace

void MarkSearchResult() {
    QSaveFile file(markPath());
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArray::number(static_cast<qulonglong>(Mem.ForumNumber)));
    file.commit();
}

bool SearchResultIsActive() {
    QFile file(markPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool ok = false;
    const qulonglong number = file.readAll().trimmed().toULongLong(&ok);
    return ok && number == static_cast<qulonglong>(Mem.ForumNumber);
}

}  // namespace qv
