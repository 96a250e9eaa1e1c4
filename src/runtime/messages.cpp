// The message-box service and the halt (see messages.h).
#include "runtime/messages.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

// Routes message boxes and the end of the program through one process-wide set of replaceable
// callbacks. A box first passes the silence rule, then goes to the message callback; when it is
// silenced or no callback is set, the caller gets the default button and nothing is printed. An
// installed halt callback may return, so code after a halt still runs.
struct Handlers {
    MessageHandler message;
    SilenceRule silence;
    HaltHandler halt;
};

// The local static is built on first use, so handlers can be installed even during static
// initialisation.
Handlers& handlers() {
    static Handlers h;
    return h;
}

}  // namespace

unsigned showMessage(const MessageRequest& request, Silence silence) {
    Handlers& h = handlers();
    if (silence != Silence::Never && h.silence && h.silence(silence)) return request.defaultButton;
    if (!h.message) return request.defaultButton;
    return h.message(request);
}

unsigned showMessage(const std::string& text, const std::string& caption, Icon icon,
                     unsigned buttons, unsigned defaultButton, Silence silence) {
    return showMessage(MessageRequest{text, caption, icon, buttons, defaultButton}, silence);
}

// A carriage return is dropped only before a line feed: "A|B\r\nC" gives three lines, while a lone
// one stays.
std::string displayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|')
            out += '\n';
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        else
            out += c;
    }
    return out;
}

MessageHandler setMessageHandler(MessageHandler handler) {
    MessageHandler old = std::move(handlers().message);
    handlers().message = std::move(handler);
    return old;
}

void setSilenceRule(SilenceRule rule) {
    handlers().silence = std::move(rule);
}

HaltHandler setHaltHandler(HaltHandler handler) {
    HaltHandler old = std::move(handlers().halt);
    handlers().halt = std::move(handler);
    return old;
}

void halt(const std::string& text) {
    if (handlers().halt) {
        handlers().halt(text);
        return;
    }
    if (!text.empty()) std::fprintf(stderr, "%s\n", displayText(text).c_str());
    std::exit(1);
}

}  // namespace qv
