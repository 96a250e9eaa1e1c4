// The application frame: the multiple-document main window with its status bar and title,
// the receiver of the user events that the other windows post to thread 1.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/threads.h"

class QLabel;
class QMdiArea;
class QTimer;

namespace qv {

// User events the frame posts to itself.
constexpr int kAllUsableEvent = 1289;
constexpr int kFirstRunWizardEvent = 1396;

class MainMeny : public QMainWindow {
    Q_OBJECT
public:
    explicit MainMeny(std::uint8_t startResult);
    ~MainMeny() override;

    // The opening sequence after a successful start-up, up to the event loop.
    void open();
    // Chooses the current database when none is, and shows it (title, events).
    void chooseAndShow();

    QMdiArea* mdiArea() const { return mdi_; }
    WindowContext& context() { return *context_; }
    std::uint8_t startResult() const { return startResult_; }
    bool noDatabase() const { return noDatabase_ != 0; }
    const std::string& titleText() const { return titleText_; }
    QString statusSection(int section) const;     // 1-4
    void setStatusText(const std::string& text);  // section 1

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setTitle(const std::string& text);
    void showClock();
    void userEvent(int event);

    std::uint8_t startResult_;
    std::string titleText_ = "[No Active Database]";
    std::uint8_t noDatabase_ = 0;
    std::int32_t dateFormat_ = 0, timeFormat_ = 0;
    std::unique_ptr<WindowContext> context_;
    QMdiArea* mdi_;
    std::array<QLabel*, 4> sections_{};
    QTimer* clock_;
};

// Runs the program: start-up, the frame, the event loop. Returns the exit code.
int MAINMENY();

}  // namespace qv
