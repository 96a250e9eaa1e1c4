// What the fuzz targets share: a check that ends the run with a message, and the cutting of
// fuzz input into the readers' line records.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "readers/framework.h"
#include "readers/readercontext.h"

// A broken promise of the code under test: report it and abort, so that libFuzzer keeps the
// input that broke it.
#define QV_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace qvfuzz {

// The lines of `bytes` as a reader collects them: cut at CR LF (and, with `lfAlone`, at a lone
// LF too), 400 characters to a record; a last line without a line end is kept.
inline qv::LineQueue cutLines(std::string_view bytes, bool lfAlone) {
    qv::LineQueue queue;
    qv::LineCutter cutter;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            cutter.finishLine(queue);
            ++i;
        } else if (lfAlone && bytes[i] == '\n') {
            cutter.finishLine(queue);
        } else {
            cutter.append(bytes[i], queue);
        }
    }
    if (cutter.inProgress()) cutter.finishLine(queue);
    return queue;
}

}  // namespace qvfuzz
