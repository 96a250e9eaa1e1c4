// The message-box service and the program end with a halt text.
//
// Every box of the system goes through showMessage, every end of the program through halt.
// Both have one handler each: headless defaults until the window layer installs its dialogs,
// and tests install their own to answer, record and intercept. Boxes marked silent in
// unattended runs are not shown while the silence rule says so; they return their default.
#pragma once

#include <functional>
#include <string>

namespace qv {

enum class Icon { None, Warning, Information, Question, Error };

// Buttons, combinable; a box returns the one pressed.
enum Button : unsigned {
    kButtonOk = 1,
    kButtonYes = 2,
    kButtonNo = 4,
    kButtonCancel = 8,
    kButtonAbort = 16,
    kButtonRetry = 32,
    kButtonIgnore = 64,
};

// Which unattended states silence a box (the rule itself belongs to the scheduler's state).
enum class Silence {
    Never,               // always shown
    Unattended,          // silent while a task runs unattended
    UnattendedOrFailed,  // silent also while a failed task run ends
};

struct MessageRequest {
    std::string text;  // the system's text as it stands; "|" and "\r\n" break lines
    std::string caption;
    Icon icon = Icon::Warning;
    unsigned buttons = kButtonOk;
    unsigned defaultButton = kButtonOk;
};

// Shows a box (unless silenced) and returns the button pressed, or the default when silent.
unsigned showMessage(const MessageRequest& request, Silence silence = Silence::Never);
unsigned showMessage(const std::string& text, const std::string& caption, Icon icon = Icon::Warning,
                     unsigned buttons = kButtonOk, unsigned defaultButton = kButtonOk,
                     Silence silence = Silence::Never);

// The text of a box as a window shows it: "|" and "\r\n" become line breaks.
std::string displayText(const std::string& text);

using MessageHandler = std::function<unsigned(const MessageRequest&)>;
// Installs the handler that shows boxes; an empty one restores the headless default (which
// answers every box with its default button). Returns the handler that was installed.
MessageHandler setMessageHandler(MessageHandler handler);

using SilenceRule = std::function<bool(Silence)>;
void setSilenceRule(SilenceRule rule);  // empty: nothing is ever silent

// Ends the program with a halt text. The default handler writes the text to standard error and
// exits; a test's handler records it and returns, so every caller returns right after halt().
using HaltHandler = std::function<void(const std::string& text)>;
HaltHandler setHaltHandler(HaltHandler handler);
void halt(const std::string& text);

}  // namespace qv
