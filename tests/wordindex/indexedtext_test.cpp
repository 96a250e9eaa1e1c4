// The indexed text of a message: footer cut, mail header skip, plain part and uuencode rules.
#include "wordindex/indexedtext.h"

#include <gtest/gtest.h>

#include <string>

#include "wordindex/wordchars.h"

namespace {

class IndexedText : public ::testing::Test {
protected:
    void SetUp() override { qv::ResetWordDefinition(); }
    void TearDown() override { qv::ResetWordDefinition(); }
};

// What is left of a forum body after the footer cut.
std::string footerCut(const std::string& text) {
    std::size_t n = text.size();
    qv::CutFooter(text, n);
    return text.substr(0, n);
}

TEST_F(IndexedText, FooterCut) {
    struct Case {
        const char* text;
        const char* kept;
    } cases[] = {
        // one paragraph keeps everything
        {"Hello there, how are you", "Hello there, how are you"},
        {"Line one\r\nLine two", "Line one\r\nLine two"},
        // a text, an empty line and a signature: the signature goes
        {"Thanks for the tip\r\n\r\n-- \r\nJohn Smith", "Thanks for the tip"},
        // the punctuation of 33-47 just before the gap goes with it
        {"See you soon!!\r\n\r\nBob", "See you soon"},
        // a last line whose word begins with REPL goes (the LF stays), then pass 2
        {"Some text here\r\nReply", "Some text here\r\n"},
        {"Some text here\r\nreplied", "Some text here\r\n"},
        {"Para one\r\n\r\nPara two\r\nREPLY", "Para one"},
        // REPL not at the start of the last word changes nothing
        {"Some text\r\nReply soon", "Some text\r\nReply soon"},
        // a gap right at the start of the text is no paragraph break
        {"\r\n\r\nOnly", "\r\n\r\nOnly"},
        // blanks and controls only in the gap count; a letter between the line ends does not
        {"First\r\n \t\r\nSecond", "First"},
        {"First\r\nx\r\nSecond", "First\r\nx\r\nSecond"},
        // nothing but separators
        {"\r\n\r\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(footerCut(c.text), c.kept) << c.text;
}

// The stretch of a mail body that is indexed ("" when nothing is).
std::string mailBody(const std::string& text) {
    std::size_t i = 1, n = text.size();
    qv::SkipMailHeader(text, i, n);
    return i > n ? std::string() : text.substr(i - 1, n - i + 1);
}

const std::string kMultipart =
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "Message-ID: <1@x>\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Plain words here\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=x.bin\r\n"
    "\r\n"
    "AAAABBBBCCCC\r\n"
    "--b1--\r\n";

TEST_F(IndexedText, MailHeaderAndParts) {
    const std::string html =
        "From: a@b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<p>hello</p>";
    const std::string unquoted =
        "Content-Type: multipart/alternative; boundary=zz9\r\n\r\n--zz9\r\n"
        "Content-Type: text/plain\r\n\r\nFirst part text\r\n--zz9\r\n"
        "Content-Type: text/enriched\r\n\r\nSecond\r\n--zz9--\r\n";
    const std::string noPlain =
        "Content-Type: multipart/mixed; boundary=\"q\"\r\n\r\n--q\r\n"
        "Content-Type: image/gif here is padding to fill\r\n\r\nGIF89a\r\n--q--\r\n";
    struct Case {
        std::string text;
        std::string indexed;
    } cases[] = {
        // no header name in the first lines: all of it
        {"Dear friend,\r\nplease read this note carefully\r\nbye", ""},
        // a Message-ID line: the body after the first empty line
        {"Subject: hi\r\nMessage-ID: <12@host>\r\nX-Other: 1\r\n\r\nThe body text",
         "The body text"},
        {"X-Mailer: Tool 1.0 for all\r\n\r\nBody after mailer", "Body after mailer"},
        // a header line but no empty line: nothing
        {"Message-ID: <12@host> and some more\r\nno gap here", ""},
        // text/plain: from the header's blank line on
        {"Content-Type: text/plain; charset=us-ascii\r\n\r\nSimple plain body",
         "Simple plain body"},
        // text/html: nothing of the body
        {html, ""},
        // multipart, quoted boundary: only the plain part, up to where the value of the next
        // part's boundary stands
        {kMultipart, "Plain words here\r\n--b"},
        // unquoted boundary, a plain part and then another kind
        {unquoted, "First part text\r\n--z"},
        // the first header line decides: a Message-ID before the Content-Type keeps all parts
        {"Message-ID: <1@x>\r\nContent-Type: text/html\r\n\r\nBody <b>x</b>", "Body <b>x</b>"},
        // no plain part at all
        {noPlain, ""},
    };
    // A text without header lines keeps i = 1: its whole stretch.
    cases[0].indexed = cases[0].text;
    for (const Case& c : cases) EXPECT_EQ(mailBody(c.text), c.indexed) << c.text;
}

TEST_F(IndexedText, UuencodeStopsAtBegin) {
    const std::string text =
        "Message-ID: <5@h>\r\nX-Note: sent with UUENCODE attachment\r\n\r\n"
        "Here is the file\r\nbegin 644 file.zip\r\nM4$L#!!0``\r\nend\r\n";
    EXPECT_EQ(mailBody(text), "Here is the file\r\n");
    // Without the word in the header the data stays.
    const std::string plain =
        "Message-ID: <5@h>\r\nX-Note: sent with an attachment\r\n\r\n"
        "Here is the file\r\nbegin 644 file.zip\r\n";
    EXPECT_EQ(mailBody(plain), "Here is the file\r\nbegin 644 file.zip\r\n");
}

TEST_F(IndexedText, FewerThanSixteenCharactersGivesUp) {
    EXPECT_EQ(mailBody("Message-ID: <1>"), "Message-ID: <1>");
}

}  // namespace
