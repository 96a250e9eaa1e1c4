// The About window (see about.h).
#include "frame/about.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "core/settings.h"
#include "frame/startup.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Builds a small dialog with the program's icon and a few lines of text, and runs it as a
// registered window. StartAbout creates the object, and open() then fills in the version, shows
// the dialog and registers its name last. A click on the picture or a failed registration closes
// it, and closing deletes it, so StartAbout keeps no pointer.
constexpr const char* kName = "About";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "~Support_and_future_updates";
constexpr const char* kTitle = "About QuelVane";
constexpr int kPictureSize = 64;

QLabel* plainLabel(const std::string& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(toDisplay(text), parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

About::About() {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(kTitle));
    context_.setWindow(this);
    const QFont font(platformFontFamily("Arial"), 8);
    setFont(font);

    const QIcon icon = programIcon();
    setWindowIcon(icon);
    picture_ = new QPushButton(this);
    picture_->setObjectName("Picture");
    picture_->setIcon(icon);
    picture_->setIconSize(QSize(kPictureSize, kPictureSize));
    picture_->setFlat(true);
    picture_->setFocusPolicy(Qt::StrongFocus);
    connect(picture_, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });

    QLabel* product = plainLabel("QuelVane", "ProductName", this);
    QFont large = font;
    large.setPointSize(16);
    large.setBold(true);
    product->setFont(large);
    QLabel* productLine =
        plainLabel(" Mail, CIS Forum & Newsgroup Message Archiver ", "ProductLine", this);
    version_ = plainLabel({}, "ProgramVersion", this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture_, 0, 0, 5, 1, Qt::AlignTop);
    layout->addWidget(product, 0, 1);
    layout->addWidget(productLine, 1, 1);
    layout->addWidget(version_, 2, 1);
    layout->addWidget(plainLabel("32-bit", "Bits", this), 3, 1);
    layout->addWidget(plainLabel("June 1998", "ReleaseDate", this), 4, 1);
    layout->setColumnStretch(1, 1);
    layout->setHorizontalSpacing(12);
    // The dialog keeps to its layout's size hint, so the user cannot resize it and it adapts when
    // open() fills the version label, which is still empty here.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Only matters when the object goes without a close, because closeEvent has otherwise cleared the
// flag already.
About::~About() {
    if (registered_) TmDestroy(kName);
}

// The stored whole number is divided by 100.0, not 100, to keep the decimals: 215 gives 2.15.
void About::open() {
    // Item 11 holds the version times 100.
    version_->setText(
        toDisplay("Program version " + formatNumber(KonfigValue(11) / 100.0, "@N4.2")));
    makeDialogWindow(this);
    show();
    picture_->setFocus();
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    // A refused copy keeps registered_ false, so its closeEvent leaves the name of the running
    // window alone.
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) placeCarrier(this)->close();
}

bool About::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

void About::closeEvent(QCloseEvent* e) {
    if (registered_) TmDestroy(kName);
    registered_ = false;
    QDialog::closeEvent(e);
}

void StartAbout() {
    (new About)->open();
}

}  // namespace qv
