// The indexed text of a message: which stretch of a stored body the indexer cuts into words.
//
// Forum and newsgroup bodies may lose their footer (a closing "reply" line and the last
// paragraph, where signatures stand); mail bodies lose the Internet header lines the import kept
// at their top, keep only the plain-text part of a MIME message, and stop before uuencoded
// data. Subjects are indexed whole. Each rule works on the text with its trailing blanks removed
// and the stretch text[i..n] (1-based, inclusive) that the indexer will cut; a rule may move i
// forward and n backward. All positions count from the start of the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

// Pass 1 drops a last line whose last word begins with "REPL"; pass 2 the paragraph after the
// last gap of two or more line ends with only blanks, controls and the punctuation of codes
// 33-47 between them. Uses StartWordHash to find where words begin. `n` is the text's length
// on entry (i is 1) and may be lowered.
void CutFooter(std::string_view text, std::size_t& n);

// Finds the first header line ("CONTENT-TYPE:", "MESSAGE-ID:" or "X-MAILER:", any case) in the
// first 31 lines and starts the body after the first CR LF CR LF from there (from the plain-text
// part of a MIME message); a header that mentions "UUENCODE" ends the text before the first
// line that begins with "begin". Sets i (n + 1 when nothing is to be indexed) and may lower n;
// a text without such a header line keeps i = 1.
void SkipMailHeader(std::string_view text, std::size_t& i, std::size_t& n);

// With c the position just after a "CONTENT-TYPE:" field name: i at the plain-text part (at c
// for a plain-text message, at the part's content-type line for a multipart one, n lowered to
// the boundary that ends the last plain part in a row), or i = n when there is none.
void FindPlainPart(std::string_view text, std::size_t c, std::size_t& i, std::size_t& n);

}  // namespace qv
