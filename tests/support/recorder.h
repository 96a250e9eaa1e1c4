// Test support: answers, records and intercepts message boxes and the program's halt.
//
// While a Recorder lives, every box is recorded and answered (by the scripted answers in turn,
// then by its default button), and halt() is recorded and returns instead of ending the test.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "runtime/messages.h"

namespace qvtest {

class Recorder {
public:
    Recorder() {
        oldMessage_ = qv::setMessageHandler([this](const qv::MessageRequest& r) {
            boxes.push_back(r);
            if (answers.empty()) return r.defaultButton;
            const unsigned a = answers.front();
            answers.pop_front();
            return a;
        });
        oldHalt_ = qv::setHaltHandler([this](const std::string& text) { halts.push_back(text); });
    }
    ~Recorder() {
        qv::setMessageHandler(std::move(oldMessage_));
        qv::setHaltHandler(std::move(oldHalt_));
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void clear() {
        boxes.clear();
        halts.clear();
    }
    std::string lastText() const { return boxes.empty() ? std::string() : boxes.back().text; }
    std::string lastCaption() const { return boxes.empty() ? std::string() : boxes.back().caption; }

    std::vector<qv::MessageRequest> boxes;
    std::vector<std::string> halts;
    std::deque<unsigned> answers;  // buttons to press, in order

private:
    qv::MessageHandler oldMessage_;
    qv::HaltHandler oldHalt_;
};

}  // namespace qvtest
