// The conversion program's windows (see convwindow.h).
#include "convert/convwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convstartup.h"
#include "convert/fullconversion.h"
#include "convert/minorupgrade.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace qv::conv {

namespace {

// Shows the start-up's decision in a window and carries it out there. MAINMENY runs ConvStartUp,
// then opens FileConvWindow inside ConvFrame; a click on Start leads to RunConversion, which works
// through the upgrade in that same call. Success enables Close again, while a failed step and the
// closing of the window go through ConvAbort, whose user event makes the frame close and so ends
// the program.
const char* const kTitle = " QuelVane Version Upgrade Utility";

QIcon programIcon() {
    return themedIcon("system-software-update", QStyle::SP_DriveHDIcon);
}

}  // namespace

FileConvWindow::FileConvWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(kTitle);
    setWindowIcon(programIcon());
    auto* group = new QGroupBox(tr("Upgrading installation"), this);
    text_ = new QPlainTextEdit(group);
    text_->setReadOnly(true);
    stage_ = new QLabel(group);
    progress_ = new QLabel(group);
    start_ = new QPushButton(tr("S&tart"), this);
    close_ = new QPushButton(tr("&Close"), this);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(text_);
    inner->addWidget(stage_);
    inner->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Room for the longest explanation without a scroll bar at the default font.
    const QFontMetrics fm(font());
    text_->setMinimumSize(fm.averageCharWidth() * 70, fm.lineSpacing() * 24);

    // Reads the globals ConvStartUp left, so the window must not be built before the start-up has
    // succeeded.
    const ConvOfferText offer = ConvOffer();
    // A text of the window, not of a box: "|" stays (File|Rebuild is a menu path).
    text_->setPlainText(toDisplay(offer.text).replace("\r\n", "\n"));
    start_->setEnabled(offer.startEnabled);
    (offer.startEnabled ? start_ : close_)->setDefault(true);
    (offer.startEnabled ? start_ : close_)->setFocus();
    connect(start_, &QPushButton::clicked, this, [this] {
        // Both buttons are disabled before the work begins, so that no second start and no click
        // on Close can come in during a run.
        start_->setEnabled(false);
        close_->setEnabled(false);
        RunConversion();
    });
    connect(close_, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });
}

void FileConvWindow::setStage(const QString& text) {
    stage_->setText(text);
    // Painted at once, because the steps run inside the click handler and an ordinary update would
    // wait until it returns.
    stage_->repaint();
}

void FileConvWindow::RunConversion() {
    setStage(tr("Preparating for conversion"));
    ShortenConvPaths(ConvProgDir);
    ShortenConvPaths(ConvDataDir);
    ShortenConvPaths(ConvTempDir);
    if (ConvFlag == 1) {
        // The file list is done first, and the database list is not touched when it fails.
        if (!UpgradeFileList() || !UpgradeDatabaseList()) {
            ConvAbort();
            return;
        }
        setStage(tr("Step 1 of 1"));
    } else {
        FullConversion run([this](const std::string& text) {
            progress_->setText(toDisplay(text));
            progress_->repaint();
        });
        // PrepareConversion must come before the steps: it works out the state they branch on, and
        // a refusal there means that no step has run.
        if (!run.PrepareConversion()) {
            ConvAbort();
            return;
        }
        for (int step = 1; step <= FullConversion::kSteps; ++step) {
            setStage(tr("Step %1 of %2").arg(step).arg(FullConversion::kSteps));
            // The first step that fails ends the run, because later steps build on the results of
            // those before them.
            if (!run.runStep(step)) {
                ConvAbort();
                return;
            }
        }
    }
    setStage(tr("Conversion finished!"));
    progress_->clear();
    close_->setEnabled(true);
    close_->setDefault(true);
    close_->setFocus();
}

void FileConvWindow::ConvAbort() {
    // Closing the window leads to closeEvent and so back here; the flag, set before anything else
    // is done, lets the ending run once.
    if (aborted_) return;
    aborted_ = true;
    post(kFrameThread, kEndProgramEvent);
    FullConversion::closeFiles();
    // closeFiles has rolled back an open transaction and closed its own files; 2 and 8 are not
    // among its numbers and are closed here.
    OP_CLOSE(kClose, 2, 8);
    placeCarrier(this)->close();
}

void FileConvWindow::closeEvent(QCloseEvent* event) {
    ConvAbort();
    event->accept();
}

ConvFrame::ConvFrame()
    : area_(new QMdiArea(this)), context_(std::make_unique<WindowContext>(this)) {
    setWindowTitle(kTitle);
    setWindowIcon(programIcon());
    setCentralWidget(area_);
    QMenu* file = menuBar()->addMenu(tr("&File"));
    exit_ = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit_->setEnabled(false);
    setFrameContext(context_.get());
    // Set before a conversion window exists that could post the event; other events are ignored.
    context_->onUserEvent = [this](int event) {
        if (event == kEndProgramEvent) close();
    };
}

ConvFrame::~ConvFrame() = default;

FileConvWindow* ConvFrame::openConversionWindow() {
    auto* window = new FileConvWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = area_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->adjustSize();
    const QSize need = sub->sizeHint();
    resize(need.width() + 40, need.height() + menuBar()->sizeHint().height() + 40);
    sub->show();
    return window;
}

int MAINMENY() {
    // The defaults files are looked for beside the executable, whereas ConvStartUp takes the
    // current directory as the program directory.
    const QString dir = QCoreApplication::applicationDirPath();
    if (!ConvStartUp(
            {(dir + "/owners.default").toStdString(), (dir + "/oldowner.default").toStdString()}))
        return 0;
    ConvFrame frame;
    frame.show();
    frame.openConversionWindow();
    return QApplication::exec();
}

}  // namespace qv::conv
