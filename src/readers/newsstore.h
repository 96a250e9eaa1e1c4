// The readers of newsgroup articles that find each article by its header rather than by a
// separator line, and its end by the article's "Lines:" count:
//
//   ReadNewsStore     "IE News", "Outlook Express News": binary news stores, in which an index
//                     record (a byte BC with "<" 22 bytes on) precedes an article and carries
//                     its message id, subject, sender, references and newsgroup as strings
//                     ended by NUL. The last index record is the article's cached header: what
//                     the article's text lacks is taken from it.
//   ReadNetscapeNews  "Netscape News", "Gravity": article files without index records.
//
// Lines end in CR LF, as the stores and article files have them, or in LF alone, as a news
// server's spool keeps its articles (one per file).
//
// An article starts at an index record (news store only) or at a header line: an upper-case
// letter where "From:" or "Date:" stands, or "Newsg", "Subje" or "Messa" with a colon within the
// next 50 bytes. Its header ends at its first empty line; its body ends
//   - after as many lines as its "Lines:" header gives (the empty line counted with them), or
//     one line sooner when a new article starts where that last line would begin;
//   - at six NUL bytes, or at the end of the file. An article without "Lines:" therefore keeps
//     every line up to them, header-like lines of its text too: it may run on into the
//     articles after it, but nothing of it is lost.
// Every article is staged as a newsgroup message; one that names no group (in its text or its
// index record) has no database to go to and is skipped. The first convert call converts the
// whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readers/framework.h"
#include "readers/newsheader.h"
#include "readers/newslines.h"
#include "readers/readercontext.h"

namespace qv {

class ArticleReader : public BlockReader {
protected:
    ArticleReader(ReaderContext& context, bool store);

    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;

private:
    enum class IndexRead { read, abandoned, fileEnd };

    bool indexAt(std::string_view rest) const;
    bool findArticle();
    IndexRead readIndex();
    bool moveToText();
    bool takeFirstLine(bool needColon);
    void collectArticle();
    std::size_t stopIn(std::string_view rest, std::size_t length) const;
    const char* nulFreeEnd();

    const bool store_;
    CachedHeader cache_;
    HeaderParser parser_;
    WindowLines walk_{window()};
    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
    // The article being collected.
    std::int64_t linesCount_ = 0;  // from its "Lines:" header; kNoLines until one is read
    std::int64_t bodyLines_ = 0;   // its body lines so far, the empty line that opens it counted
    // The search for NULs: the next one (absolute position; 0 none found ahead), and where the
    // search has got to.
    std::uint64_t nulAt_ = 0;
    std::uint64_t searchedTo_ = 0;
};

// One reader object per news-store file.
class ReadNewsStore : public ArticleReader {
public:
    explicit ReadNewsStore(ReaderContext& context) : ArticleReader(context, true) {}
};

// One reader object per article file.
class ReadNetscapeNews : public ArticleReader {
public:
    explicit ReadNetscapeNews(ReaderContext& context) : ArticleReader(context, false) {}
};

// Whether a header line starts at the start of `rest`, as the article readers tell one.
bool IsArticleHeaderLine(std::string_view rest);

}  // namespace qv
