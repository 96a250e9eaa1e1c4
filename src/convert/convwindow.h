// The conversion program's two windows: the frame MAINMENY and the conversion window FILECONV,
// with the driver behind "S&tart" and the end of a run.
//
// The frame only waits: for user event 1313, which the end of a run posts, or for its own
// close; either ends the program. The conversion window shows what the start-up decided and
// runs the whole conversion inside the "S&tart" handler; the status lines are redrawn each time
// their text changes. Closing it, for any reason, ends the run (ConvAbort).
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <memory>

class QLabel;
class QMdiArea;
class QPlainTextEdit;
class QPushButton;

namespace qv {
class WindowContext;
}

namespace qv::conv {

constexpr int kEndProgramEvent = 1313;

class FileConvWindow : public QWidget {
    Q_OBJECT
public:
    explicit FileConvWindow(QWidget* parent = nullptr);

    // The driver behind "S&tart": the minor upgrade (ConvFlag 1) or the full conversion.
    void RunConversion();
    // Ends a run: event 1313 to the frame, the database list and the Control file closed, the
    // window closed.
    void ConvAbort();

    QPlainTextEdit* explanation() const { return text_; }
    QLabel* stageLine() const { return stage_; }
    QLabel* progressLine() const { return progress_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setStage(const QString& text);
    QPlainTextEdit* text_;
    QLabel* stage_;
    QLabel* progress_;
    QPushButton* start_;
    QPushButton* close_;
    bool aborted_ = false;
};

// MAINMENY: the frame with its "&File" menu, whose "E&xit" stays disabled.
class ConvFrame : public QMainWindow {
    Q_OBJECT
public:
    ConvFrame();
    ~ConvFrame() override;
    // Opens the conversion window in the frame.
    FileConvWindow* openConversionWindow();
    QAction* exitAction() const { return exit_; }

private:
    QMdiArea* area_;
    QAction* exit_;
    std::unique_ptr<WindowContext> context_;
};

// The program's main procedure: the start-up, then the frame and its event loop. 0 when the
// start-up ends the program.
int MAINMENY();

}  // namespace qv::conv
