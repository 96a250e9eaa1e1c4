// The readers of the xBase message tables: "CISCOMM" (CCO, forum messages, or CMA, mail),
// "NavCIS 1.6x" and "NavCIS 1.7x-" (HRE, forum messages and mail together) and "OUI" (OUI, news
// articles and mail whose Internet header lines lie in a memo).
//
// They do not walk a file: the import engine reads the table record by record into the
// dictionary's buffer of the table and calls the reader once per record. Each call stages the
// record as one message, skips it (counted in the skipped counter) or, when its target cannot
// be named, drops it. Every record starts from an empty staging record, so nothing of the
// message before (a mail's type and receiver type before a forum message) reaches it.
#pragma once

#include <cstdint>

#include "readers/readercontext.h"

namespace qv {

// The request codes that tell the two NavCIS formats apart (GlobalRequest from the wizard).
inline constexpr std::int32_t kNavCIS16 = 62;  // "NavCIS 1.6x": lines separated by NUL
inline constexpr std::int32_t kNavCIS17 = 76;  // "NavCIS 1.7x-": mail lines separated by LF

// The record in CCO (the run's target kind a forum database) or CMA (a mailbox). Always true.
bool ReadCISCOM(ReaderContext& context);

// The record in HRE; `version` is kNavCIS16 or kNavCIS17. Always true.
bool ReadNavCIS(std::int32_t version, ReaderContext& context);

// The record in OUI; `queue` is the reader's line queue, freed at the start of every call.
// Always true.
bool ReadOUI(ReaderContext& context, LineQueue& queue);

}  // namespace qv
