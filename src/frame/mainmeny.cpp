#include "frame/mainmeny.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "core/semafore.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "frame/activeforum.h"
#include "frame/startup.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kTitle = " QuelVane Mail, Forum & Newsgroup Message Archiver ";
constexpr const char* kHelpTopic = "~What_is_QuelVane_";

const char* datePicture(std::int32_t item) {
    switch (item) {
        case 2:
            return "@D2-";
        case 6:
            return "@D6-";
        case 10:
            return "@D10-";
        case 17:
            return "@D17-";
        default:
            return nullptr;
    }
}

const char* timePicture(std::int32_t item) {
    switch (item) {
        case 1:
            return "@T1";
        case 3:
            return "@T3";
        case 7:
            return "@T7";
        default:
            return nullptr;
    }
}

// Settings item 2 = 2 hides every tooltip of the program.
class ToolTipFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) return true;
        return QObject::eventFilter(watched, event);
    }
};

QIcon programIcon() {
    return QIcon::fromTheme("internet-mail",
                            QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
}

}  // namespace

MainMeny::MainMeny(std::uint8_t startResult)
    : startResult_(startResult), mdi_(new QMdiArea(this)), clock_(new QTimer(this)) {
    setObjectName("MAINMENY");
    setCentralWidget(mdi_);
    setChildArea(mdi_);
    for (int i = 0; i < 4; ++i) {
        sections_[i] = new QLabel(this);
        sections_[i]->setObjectName(QString("StatusSection%1").arg(i + 1));
        if (i == 0)
            statusBar()->addWidget(sections_[i], 1);
        else
            statusBar()->addPermanentWidget(sections_[i]);
    }
    context_ = std::make_unique<WindowContext>(this);
    context_->onUserEvent = [this](int event) { userEvent(event); };
    setFrameContext(context_.get());
    connect(clock_, &QTimer::timeout, this, &MainMeny::showClock);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { showHelp(kHelpTopic); });
    setTitle(titleText_);
}

MainMeny::~MainMeny() = default;

QString MainMeny::statusSection(int section) const {
    return section >= 1 && section <= 4 ? sections_[section - 1]->text() : QString();
}

void MainMeny::setStatusText(const std::string& text) {
    sections_[0]->setText(toDisplay(text));
}

void MainMeny::setTitle(const std::string& text) {
    titleText_ = text;
    setWindowTitle(toDisplay(kTitle + text));
    setStatusText("");
}

void MainMeny::showClock() {
    if (const char* picture = datePicture(dateFormat_))
        sections_[2]->setText(toDisplay(formatDate(today(), picture)));
    if (const char* picture = timePicture(timeFormat_))
        sections_[3]->setText(toDisplay(formatTime(clock(), picture)));
}

void MainMeny::open() {
    const bool notMaximized = KonfigValue(42) != 0;
    QApplication::setWindowIcon(programIcon());
    setWindowIcon(programIcon());
    showMaximized();
    const QRect units = pixelsToDialogUnits(QRect(QPoint(0, 0), size()));
    Mem.ScrRes = units.width() >= 450 || units.height() >= 260 ? 1 : 0;
    if (notMaximized) {
        showNormal();
        RestoreWindowPlace(this, PlaceStore::First, 2);
    }
    // Owned by the frame, so the filter goes with it.
    if (KonfigValue(2) == 2) qApp->installEventFilter(new ToolTipFilter(this));
    dateFormat_ = KonfigValue(10);
    timeFormat_ = KonfigValue(13);
    showClock();
    clock_->start(1000);
    chooseAndShow();
    NextTask(14);
    SemaFore(206);
}

void MainMeny::chooseAndShow() {
    if (Mem.ForumNumber == 0) {
        noDatabase_ = Mem.DoTask == 2 || Mem.DoTask == 6 ? 1 : OpenLastForum();
        if (noDatabase_ == 1) {
            setTitle("[No Active Database]");
            if (startResult_ == kFirstStart) {
                startResult_ = 0;
                post(kFrameThread, kFirstRunWizardEvent);
            }
            return;
        }
    }
    setTitle("[" + Mem.Description.str() + "]");
    post(kFrameThread, kAllUsableEvent);
}

void MainMeny::userEvent(int event) {
    switch (event) {
        case kFirstRunWizardEvent:
            if (const int id = TmGetId("StartUpWizard"); id != 0)
                post(id, kRestoreEvent);
            else
                SemaFore(22);
            break;
        default:
            break;
    }
}

void MainMeny::closeEvent(QCloseEvent* event) {
    clock_->stop();
    SaveWindowPlace(this, PlaceStore::First, 2);
    std::string buffer;
    WindowPos(4, 0, buffer);
    WindowPos2(4, 0, buffer);
    ListCol(4, nullptr, 0, 0, buffer);
    QMainWindow::closeEvent(event);
}

int MAINMENY() {
    const std::uint8_t result = StartUpInit();
    if (result == kStartFailed) return 1;
    MainMeny frame(result);
    frame.open();
    return QApplication::exec();
}

}  // namespace qv
