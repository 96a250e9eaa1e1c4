// MIME filtering of a message collected in a line queue.
//
// The archive stores plain text only. The filters decode nothing: they mark the line records
// that must not reach the stored text (the text of a marked record is kRemoveMark, which
// the text builder drops), so that a multipart message keeps its preamble and its first
// plain-text part and an HTML-only message keeps a one-line notice. The Internet header
// parsers (inetheader.h) refuse HTML-only mail instead and call KeepPlainPart themselves.
//
// Line numbers count from 1, as in the readers' line queue; a range beyond the queue is cut
// to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// The text of a line record that must not reach the stored text.
// What an HTML-only message filtered by FilterMime keeps of its body.
inline constexpr std::string_view kHtmlNotice =
    "[This message in HTML format has been stripped out as QuelVane only handles plain text "
    "messages!]";
// A boundary is kept to this many characters.
inline constexpr std::size_t kBoundaryWidth = 100;

// Looks for "BOUNDARY=" (any case) in `line` from the 1-based `column` on. On a match the
// boundary is the rest of the line as written (case kept), cut to kBoundaryWidth, without
// trailing blanks, and without its quotes when it is quoted (then it ends at the closing
// quote, so that parameters after it are no part of it). Returns true and sets `boundary`
// when the boundary found is not blank; otherwise leaves `boundary` unchanged and returns
// false.
bool GetBoundary(std::string_view line, std::size_t column, std::string& boundary);

// Marks every line from `first` to `last` of a multipart body except the preamble (the lines
// before the first boundary line) and the body of the first plain-text part: a part whose
// header names "TEXT/PLAIN", or has no Content-Type at all (plain text by default). A part
// that is itself multipart (an alternative inside a mixed message) is looked into: its own
// boundary lines start parts as the outer ones do. Everything after the kept part's end goes.
void KeepPlainPart(LineQueue& queue, std::size_t last, std::size_t first,
                   std::string_view boundary);

// The complete filter for a message whose Internet header lies at the start of the lines
// `first` to `last` (texts of the CompuServe-side formats). Moves `first` to the first body
// line (after the header and the blank lines that follow it; last + 1 when there is none).
// An HTML-only message keeps its header lines and the notice in place of its body; a
// multipart message keeps its plain part; a multipart message whose boundary cannot be found
// is left as it is. Never fails.
void FilterMime(LineQueue& queue, std::size_t last, std::size_t& first);

// Quoted-printable soft breaks, removed while a mail store's body lines are collected. Looks
// at the bytes at the collecting position: "=" CR LF (a soft line break: the line goes on) and
// "=20" right before CR LF (a trailing blank) are skipped without adding anything; "=20"
// elsewhere stands for one blank. Nothing else is decoded (skip 0: copy the byte).
struct SoftBreak {
    std::size_t skip = 0;  // bytes to step over
    bool blank = false;    // put one blank into the line in their place
};
SoftBreak SoftBreakAt(std::string_view at);

}  // namespace qv
