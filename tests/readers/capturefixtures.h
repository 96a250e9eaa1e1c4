// Test support: capture files of the CompuServe offline readers, laid out as each program
// writes them, and a text source over lines held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readers/capture.h"

namespace qvtest {

// A text file's lines as the text driver gives them; `failAfter` lines read, the rest fail.
class MemoryLines : public qv::TextLines {
public:
    explicit MemoryLines(std::vector<std::string> lines = {}) : lines_(std::move(lines)) {}
    void setLines(std::vector<std::string> lines) {
        lines_ = std::move(lines);
        next_ = 0;
    }
    void failAfter(std::size_t reads) { failAfter_ = reads; }
    bool nextLine(std::string_view& line) override {
        if (next_ >= lines_.size() || next_ >= failAfter_) return false;
        line = lines_[next_++];
        ++reads;
        return true;
    }
    bool rewind() override {
        next_ = 0;
        return true;
    }
    std::size_t reads = 0;

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::size_t failAfter_ = static_cast<std::size_t>(-1);
};

// One message of a capture fixture.
struct CaptureMessage {
    std::uint32_t number = 0;  // forum messages
    std::string section;       // "S5/General Help"
    std::string forum;         // in parentheses, where the program writes it
    std::string date = "17-Dec-96";
    std::string time = "14:05";
    std::string subject;  // as written after "Sb:" (with "#nnnn-" when it answers one)
    std::string from;
    std::string to;
    bool sent = false;  // mail
    std::vector<std::string> body;
};

inline bool ozStyle(const std::string& format) {
    return format == "OzWin I" || format == "OzWin II" || format == "OzCIS";
}

// The lines of one message of `format` ("OzWin I", ..., "AUTOSIG"), forum message or mail.
inline std::vector<std::string> captureLines(const std::string& format, bool mail,
                                             const CaptureMessage& m) {
    std::vector<std::string> out;
    if (mail && ozStyle(format)) {
        out.push_back("Date:  " + m.date + " " + m.time);
        out.push_back(std::string(m.sent ? "MgTo:  " : "From:  ") + (m.sent ? m.to : m.from));
        out.push_back("Subj:  " + m.subject);
        out.push_back("");
        if (!m.sent && format == "OzWin II") out.push_back("Msg: 1 of 1");
    } else if (mail && format == "TAPCIS 5.x") {
        out.push_back("#: " + std::to_string(m.number) + (m.sent ? " /Outbox" : " S1/Mail"));
        out.push_back("    " + m.date + " " + m.time);
        out.push_back("Sb: " + m.subject);
        if (m.sent) {
            out.push_back("Fm: me");
            out.push_back("To: " + m.to);
        } else {
            out.push_back("Fm: " + m.from);
        }
        out.push_back("");
    } else {
        std::string start = "#: " + std::to_string(m.number) + " " + m.section;
        if (ozStyle(format) && !m.forum.empty()) start += " (" + m.forum + ")";
        out.push_back(start);
        if (mail)
            out.push_back("    " + m.date + "  " + m.time);
        else if (format == "TAPCIS 5.x")
            out.push_back("    " + m.date + " " + m.time);
        else
            out.push_back("    " + m.date);
        out.push_back("Sb: " + m.subject);
        out.push_back("Fm: " + m.from);
        out.push_back("To: " + m.to);
        out.push_back("");
    }
    out.insert(out.end(), m.body.begin(), m.body.end());
    return out;
}

inline std::vector<std::string> captureFile(const std::string& format, bool mail,
                                            const std::vector<CaptureMessage>& messages) {
    std::vector<std::string> out;
    for (const CaptureMessage& m : messages) {
        const std::vector<std::string> lines = captureLines(format, mail, m);
        out.insert(out.end(), lines.begin(), lines.end());
        out.push_back("");
    }
    return out;
}

// A forum message and its answer, in the forum "TESTFORUM" where the program names one.
inline std::vector<CaptureMessage> forumThread() {
    CaptureMessage first;
    first.number = 4700;
    first.section = "S5/General Help";
    first.forum = "CIS:TESTFORUM";
    first.subject = "Printing";
    first.from = "Jane Doe 70000,1234";
    first.to = "All";
    first.body = {"How do I print?", "", "Thanks"};
    CaptureMessage answer = first;
    answer.number = 4711;
    answer.subject = "#4700-Printing";
    answer.from = "John Smith 70000,5678";
    answer.to = "Jane Doe 70000,1234";
    answer.body = {"Use the menu."};
    return {first, answer};
}

// A mail received from an Internet address and the answer sent to it.
inline std::vector<CaptureMessage> twoMails() {
    CaptureMessage received;
    received.number = 1;
    received.subject = "Lunch";
    received.from = "Alice Smith > INTERNET:alice@example.com";
    received.to = "Jane Doe 70000,1111";
    received.body = {"Shall we meet?"};
    CaptureMessage sent = received;
    sent.number = 2;
    sent.sent = true;
    sent.subject = "Re: Lunch";
    sent.from = "Jane Doe 70000,1111";
    sent.to = "Alice Smith > INTERNET:alice@example.com";
    sent.body = {"Yes."};
    return {received, sent};
}

// The same lines as a file's bytes, each ended by CR LF.
inline std::string crLfText(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

}  // namespace qvtest
