// The small progress window of the export, the print and the address-book export: a title,
// counters with their labels and an "Abort" button, over the window that called.
//
// run() shows it modally and calls the job's step once per timer event, one message or person
// each, so that Abort stays usable on a scope of any size; it returns when the step says the
// work is done, or when the user aborted (Abort, Esc or the close button).
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace qv {

class ProgressWindow : public QDialog {
public:
    // One counter per label; each shows its number beside its label.
    ProgressWindow(const std::string& title, std::string helpTopic,
                   const std::vector<std::string>& labels);

    // Calls `step` once per timer event until it returns false. True when the work ended by
    // itself, false when the user aborted it.
    bool run(const std::function<bool()>& step);
    // Shows `text` in counter `index`.
    void setCount(std::size_t index, const std::string& text);

protected:
    bool event(QEvent* event) override;

private:
    std::string helpTopic_;
    std::vector<QLabel*> counts_;
    QPushButton* abort_ = nullptr;
    QTimer timer_;
    bool aborted_ = false;
};

}  // namespace qv
