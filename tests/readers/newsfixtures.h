// Test support: news articles and the files of the news formats that hold them, written byte for
// byte as the formats lay them out: text exports with separator lines, news stores with an index
// record before each article, and article files.
#pragma once

#include <string>
#include <vector>

#include "readers/framework.h"

namespace qvtest {

using NewsLines = std::vector<std::string>;

inline const std::string kNewsCrLf = "\r\n";
inline const std::string kNewsLf = "\n";

// The engine's calls on a reader: start, then convert until it is done.
inline void readToEnd(qv::BlockReader& reader) {
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    for (int calls = 0; calls < 100000; ++calls) {
        status = qv::kStatusConvert;
        if (reader.read(status, position)) break;
    }
}

// One article as a news server hands it out.
struct Article {
    std::string group = "comp.archive.test";
    std::string id = "<1@news.example>";
    std::string references;  // empty: a thread's first article
    std::string from = "Ann Author <ann@x.example>";
    std::string subject =
        "Gr\xFC\xDF"
        "e aus K\xF6ln";
    std::string date = "Mon, 5 Jan 1998 10:05:42 +0100";
    NewsLines body = {"First line of the article.", "", "Second paragraph \xE9t\xE9."};
    bool withLines = true;       // a "Lines:" header that counts the body
    bool withGroupAndId = true;  // "Newsgroups:" and "Message-ID:" in the text
};

inline std::string newsJoined(const NewsLines& lines, const std::string& eol) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

// The header lines of an article, with the empty line that ends them.
inline NewsLines articleHeader(const Article& a) {
    NewsLines h = {"Path: news.example!not-for-mail", "From: " + a.from};
    if (a.withGroupAndId) h.push_back("Newsgroups: " + a.group);
    h.push_back("Subject: " + a.subject);
    h.push_back("Date: " + a.date);
    if (a.withGroupAndId) h.push_back("Message-ID: " + a.id);
    if (!a.references.empty()) h.push_back("References: " + a.references);
    if (a.withLines) h.push_back("Lines: " + std::to_string(a.body.size()));
    h.push_back("");
    return h;
}

inline std::string articleText(const Article& a, const std::string& eol) {
    return newsJoined(articleHeader(a), eol) + newsJoined(a.body, eol);
}

// The text the readers stage for an article's body.
inline std::string stagedBody(const Article& a) {
    return newsJoined(a.body, kNewsCrLf);
}

// An "Agent News" or "Unix News" export: each article after a line of eight "=" or after an
// mbox "From " line.
inline std::string textNewsFile(const std::vector<Article>& articles, const std::string& eol,
                                bool mboxStyle) {
    std::string s;
    for (const Article& a : articles) {
        s += mboxStyle ? "From ann@x.example Mon Jan  5 10:05:42 1998" + eol : "========" + eol;
        s += articleText(a, eol);
    }
    return s;
}

// The index record that a news store writes before an article: a byte BC and 21 bytes of its
// own, then the message id, subject, sender, references, the server and the group with the
// article's number, each ended by a NUL, then bytes of its own up to the article's text.
inline std::string indexRecord(const Article& a) {
    std::string r("\xBC\x01\x00\x00", 4);
    r +=
        std::string("\x10\x20\x30\x40\x05\x06\x07\x08\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A", 18);
    r += a.id + '\0' + a.subject + '\0' + a.from + '\0';
    r += a.references + '\0';
    r += std::string("news.example ") + a.group + ":4711" + '\0';
    r += std::string("\x02\x00\x00\x00\x7F\x01", 6);
    return r;
}

// A news store: a header of its own, then for each article its index record and its text; the
// texts keep the store's CR LF line ends, or `eol`.
inline std::string newsStoreFile(const std::vector<Article>& articles,
                                 const std::string& eol = kNewsCrLf) {
    std::string s("JMF6\x00\x00\x01\x00", 8);
    s += std::string(40, '\0');
    for (const Article& a : articles) s += indexRecord(a) + articleText(a, eol);
    return s;
}

// An article file: the articles one after another with CR LF line ends, or `eol` (a news
// server's spool keeps one article per file, with LF).
inline std::string articleFile(const std::vector<Article>& articles,
                               const std::string& eol = kNewsCrLf) {
    std::string s;
    for (const Article& a : articles) s += articleText(a, eol);
    return s;
}

// A thread of three articles: a question, an answer to it, and an answer to the answer that
// names the whole thread in its references.
inline std::vector<Article> newsThread() {
    Article q;
    Article r;
    r.id = "<2@news.example>";
    r.references = "<1@news.example>";
    r.from = "\"Rob Reader\" <rob@y.example>";
    r.subject = "Re: " + q.subject;
    r.date = "Tue, 6 Jan 1998 08:00:00 +0100";
    r.body = {"> First line of the article.", "", "An answer."};
    Article s = r;
    s.id = "<3@news.example>";
    s.references = "<1@news.example> <2@news.example>";
    s.from = "carl@z.example (Carl Copy)";
    s.body = {"Me too."};
    return {q, r, s};
}

}  // namespace qvtest
