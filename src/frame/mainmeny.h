// The application frame: the multiple-document main window with its menus, toolbar, status bar
// and title, the receiver of the user events that the other windows post to thread 1.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/frameevents.h"
#include "runtime/threads.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace qv {

class MainMeny : public QMainWindow {
    Q_OBJECT
public:
    explicit MainMeny(std::uint8_t startResult);
    ~MainMeny() override;

    // The opening sequence after a successful start-up, up to the event loop.
    void open();
    // Chooses the current database when none is, and shows it (title, menus, events).
    void chooseAndShow();

    QMdiArea* mdiArea() const { return mdi_; }
    WindowContext& context() { return *context_; }
    std::uint8_t startResult() const { return startResult_; }
    bool noDatabase() const { return noDatabase_ != 0; }
    const std::string& titleText() const { return titleText_; }
    QString statusSection(int section) const;     // 1-4
    void setStatusText(const std::string& text);  // section 1
    // Menu item or toolbar button by its number (1-61), a navigation control by its (2000-2012).
    QAction* item(int number) const;
    // Chooses an item as the user does.
    void choose(int number);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Rule {
        NoDatabase,
        Action,
        AllUsable,
        ToolbarOff,
        BrowseRows,
        BrowseEmpty,
        Deletion
    };

    void buildMenus();
    void buildToolbar();
    QAction* makeItem(int number, const char* text, const char* status);
    void setUsable(int number, bool usable);
    void setUsable(int first, int last, bool usable);
    void apply(Rule rule);
    void setPersonsTexts(int type);
    void setTitle(const std::string& text);
    void showClock();
    void userEvent(int event);
    void later(std::function<void()> step, int delayMs = 0);

    void accepted(int number);  // an item was chosen
    void guardedPath(int number);
    void taskWindowPath(int number);
    void exitPath();
    void closeDown();
    void scheduledStep();
    void skipStep();
    void passOn(int control);
    void runCommandLater(int command);

    std::uint8_t startResult_;
    std::string titleText_ = "[No Active Database]";
    std::uint8_t noDatabase_ = 0;
    std::uint8_t taskWindows_ = 0;
    int pendingCommand_ = 0;
    std::int32_t dateFormat_ = 0, timeFormat_ = 0;
    bool closing_ = false;
    std::unique_ptr<WindowContext> context_;
    QMdiArea* mdi_;
    std::array<QLabel*, 4> sections_{};
    QTimer* clock_;
    std::array<QAction*, 62> items_{};
    std::array<bool, 62> usable_{};
    std::array<QAction*, kLastControl - kFirstControl + 1> controls_{};
    QMenu* persons_ = nullptr;
    QMenu* windows_ = nullptr;
};

// Runs the program: start-up, the frame, the event loop. Returns the exit code.
int MAINMENY();

}  // namespace qv
