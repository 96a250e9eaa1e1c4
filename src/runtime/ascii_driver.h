// The ASCII driver's read path for a caller that walks a text file line by line.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/datafile.h"

namespace qv {

// The next lines of an open ASCII file, up to `max` of them, as next() reads them one after
// another (each cut at the record width), but viewed in the driver's buffer instead of copied
// into the record, which keeps what it held. The run ends where the buffer must be read
// again, and after a line as long as a record; pointer() and bytes() tell of its last line.
// The views are valid until the file's next call. Returns how many were read: 0 where next()
// would fail, without its error (the caller that wants the error calls next()).
std::size_t AsciiNextLines(DataFile& file, std::string_view* lines, std::size_t max);

}  // namespace qv
