// The Qt dialogs of the message and halt services, dialog units, fonts, colours and the text
// conversion at the Qt boundary (see windows.h). The help viewer is in helpviewer.cpp.
#include "runtime/windows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "runtime/messages.h"
#include "runtime/threads.h"

namespace qv {

namespace {

bool haveGuiApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Windows-1252 at 0x80-0x9F; 0 marks the five bytes it leaves undefined.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t windows1252(unsigned char byte) {
    if (byte < 0x80 || byte > 0x9F) return byte;
    const char16_t mapped = kHighControls[byte - 0x80];
    return mapped != 0 ? mapped : byte;
}

char fromUnicode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80] == 0 ? static_cast<char>(c) : '?';
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

bool hasHighByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::None:
            return QMessageBox::NoIcon;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

struct ButtonPair {
    unsigned ours;
    QMessageBox::StandardButton qt;
};

constexpr std::array<ButtonPair, 7> kButtons = {{
    {kButtonOk, QMessageBox::Ok},
    {kButtonYes, QMessageBox::Yes},
    {kButtonNo, QMessageBox::No},
    {kButtonCancel, QMessageBox::Cancel},
    {kButtonAbort, QMessageBox::Abort},
    {kButtonRetry, QMessageBox::Retry},
    {kButtonIgnore, QMessageBox::Ignore},
}};

QMessageBox::StandardButtons qtButtons(unsigned buttons) {
    QMessageBox::StandardButtons result;
    for (const ButtonPair& b : kButtons)
        if (buttons & b.ours) result |= b.qt;
    return result;
}

unsigned qtMessage(const MessageRequest& request) {
    unsigned buttons = request.buttons & (kButtonOk | kButtonYes | kButtonNo | kButtonCancel |
                                          kButtonAbort | kButtonRetry | kButtonIgnore);
    if (buttons == 0) buttons = kButtonOk;
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(qtIcon(request.icon));
    box.setWindowTitle(toDisplay(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(toDisplay(displayText(request.text)));
    box.setStandardButtons(qtButtons(buttons));
    for (const ButtonPair& b : kButtons)
        if ((request.defaultButton & buttons) == b.ours) box.setDefaultButton(b.qt);
    const int pressed = box.exec();
    for (const ButtonPair& b : kButtons)
        if (pressed == b.qt && (buttons & b.ours)) return b.ours;
    // Closed without a button (only possible when Qt found an escape button, or the loop
    // ended under the box): the default answers, as in a silent run.
    return request.defaultButton;
}

void qtHalt(const std::string& text) {
    if (!text.empty()) {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Critical);
        box.setTextFormat(Qt::PlainText);
        box.setText(toDisplay(displayText(text)));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }
    // Leaving the loop lets the windows close and the files be closed in order.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(1);
        return;
    }
    std::exit(1);
}

int mulDiv(int value, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

std::string fontKey(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

namespace {
QPointer<QMdiArea>& area() {
    static QPointer<QMdiArea> a;
    return a;
}
}  // namespace

void setChildArea(QMdiArea* mdi) {
    area() = mdi;
}

QMdiArea* childArea() {
    return area().data();
}

namespace {

constexpr const char* kOwnPlace = "qvOwnPlace";

bool& arranging() {
    static bool a = false;
    return a;
}

// Keeps a sub-window's own place and size: those it has from its window, its user or a stored
// place, not from an arrangement of the area. A move keeps its own size, a resize its place.
class OwnPlaceKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool move = event->type() == QEvent::Move;
        if ((move || event->type() == QEvent::Resize) && !arranging()) {
            auto* sub = static_cast<QWidget*>(watched);
            QRect own = sub->property(kOwnPlace).toRect();
            if (!own.isValid())
                own = sub->geometry();
            else if (move)
                own.moveTopLeft(sub->pos());
            else
                own.setSize(sub->size());
            sub->setProperty(kOwnPlace, own);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The window a dialog is made a dialog of: the frame, or the active window while there is none.
QWidget* frameWindowFor(const QWidget* dialog) {
    QWidget* parent = childArea() != nullptr ? childArea()->window() : QApplication::activeWindow();
    return parent == dialog ? nullptr : parent;
}

// The window a dialog opens over: its parent, or for a dialog placed before it is made one (a
// form placed in its constructor), the window that makeDialogWindow will give it.
QWidget* dialogParent(const QWidget* dialog) {
    if (!dialog->isWindow() || dialog->windowType() != Qt::Dialog) return nullptr;
    if (dialog->parentWidget() != nullptr) return dialog->parentWidget();
    return qobject_cast<const QDialog*>(dialog) != nullptr ? frameWindowFor(dialog) : nullptr;
}

// The area on the screen that a dialog's place is counted in: its parent's area of child
// windows (the frame's client area, below its menu and toolbar), or the parent.
QRect dialogArea(const QWidget* parent) {
    if (const QMdiArea* mdi = childArea(); mdi != nullptr && mdi->window() == parent)
        return {mdi->mapToGlobal(QPoint(0, 0)), mdi->size()};
    return {parent->mapToGlobal(QPoint(0, 0)), parent->size()};
}

QPoint dialogOrigin(const QWidget* dialog) {
    const QWidget* parent = dialog->parentWidget();
    return parent == nullptr ? QPoint() : dialogArea(parent).topLeft();
}

bool isDialog(const QWidget* window) {
    return window->isWindow() && window->parentWidget() != nullptr &&
           (window->windowType() == Qt::Dialog);
}

}  // namespace

QWidget* openChildWindow(QWidget* window) {
    if (QMdiArea* mdi = childArea()) {
        QMdiSubWindow* sub = mdi->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->installEventFilter(new OwnPlaceKeeper(sub));
        sub->show();
        return sub;
    }
    window->show();
    return window;
}

QWidget* placeCarrier(QWidget* window) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) return sub;
    return window;
}

bool closeRunningWindow(const std::string& name) {
    const int id = TmGetId(name);
    if (id == 0) return false;
    if (WindowContext* c = TmContext(id); c != nullptr && c->window() != nullptr)
        placeCarrier(c->window())->close();
    return true;
}

void makeDialogWindow(QDialog* dialog) {
    dialog->setParent(frameWindowFor(dialog), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowCloseButtonHint);
    if (QLayout* layout = dialog->layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
}

void arrangeChildWindows(Arrangement how) {
    QMdiArea* mdi = childArea();
    if (mdi == nullptr) return;
    arranging() = true;
    if (how == Arrangement::Tile)
        mdi->tileSubWindows();
    else
        mdi->cascadeSubWindows();
    arranging() = false;
}

QRect windowPlace(QWidget* window) {
    QWidget* carrier = placeCarrier(window);
    if (carrier != window) {
        const QRect own = carrier->property(kOwnPlace).toRect();
        return own.isValid() ? own : carrier->geometry();
    }
    if (isDialog(window)) return window->geometry().translated(-dialogOrigin(window));
    return window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
}

void setWindowPlace(QWidget* window, const QRect& place) {
    QWidget* carrier = placeCarrier(window);
    const QWidget* parent = dialogParent(carrier);
    if (parent == nullptr) {
        carrier->setGeometry(place);
        return;
    }
    // A dialog's size is its own; only where it stands is stored. At the place 0, 0 (none
    // chosen yet) it stands in the middle of the area.
    carrier->adjustSize();
    const QRect over = dialogArea(parent);
    const QSize size = carrier->size();
    QPoint at = place.topLeft() == QPoint(0, 0)
                    ? over.center() - QPoint(size.width() / 2, size.height() / 2)
                    : over.topLeft() + place.topLeft();
    at.setX(std::max(over.left(), std::min(at.x(), over.right() + 1 - size.width())));
    at.setY(std::max(over.top(), std::min(at.y(), over.bottom() + 1 - size.height())));
    carrier->setGeometry(QRect(at, size));
}

QPrinter& sharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

bool windowKeyEvent(QWidget* window, QEvent* event, const std::string& helpTopic) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_F1 && key != Qt::Key_Escape) return false;
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (key == Qt::Key_F1)
            showHelp(helpTopic);
        else
            placeCarrier(window)->close();
    }
    return true;
}

void waitUntilMaximized(QWidget* window, int timeoutMs) {
    // The size asked for comes from the window system, after the window is shown.
    const QSize before = window->size();
    auto shown = [window, before] {
        const QWindow* handle = window->windowHandle();
        return handle != nullptr && handle->isExposed() && window->size() != before;
    };
    if (shown()) return;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shown() || clock.elapsed() >= timeoutMs) loop.quit();
    });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void showWaitCursor() {
    if (haveGuiApplication()) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void restoreCursor() {
    if (!haveGuiApplication()) return;
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

void installQtDialogs() {
    if (!haveGuiApplication()) return;
    setMessageHandler(qtMessage);
    setHaltHandler(qtHalt);
}

QSize dialogBaseUnits() {
    if (!haveGuiApplication()) return {6, 13};
    const QFontMetrics metrics(QApplication::font());
    // The average width as Windows takes it: over the 52 letters, rounded.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

QRect dialogUnitsToPixels(const QRect& units) {
    const QSize base = dialogBaseUnits();
    return {mulDiv(units.x(), base.width(), 4), mulDiv(units.y(), base.height(), 8),
            mulDiv(units.width(), base.width(), 4), mulDiv(units.height(), base.height(), 8)};
}

QRect pixelsToDialogUnits(const QRect& pixels) {
    const QSize base = dialogBaseUnits();
    return {mulDiv(pixels.x(), 4, base.width()), mulDiv(pixels.y(), 8, base.height()),
            mulDiv(pixels.width(), 4, base.width()), mulDiv(pixels.height(), 8, base.height())};
}

QString platformFontFamily(const std::string& originalName) {
    const std::string name = fontKey(originalName);
    if (!haveGuiApplication()) return toDisplay(originalName);
    if (name == "courier new" || name == "courier") {
        // The platform theme's fixed font is not always fixed-pitch (the offscreen one is not).
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
        const QFontInfo info(mono);
        if (info.fixedPitch()) return info.family();
        for (const QString& family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family)) return family;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }
    if (name == "arial" || name == "helvetica") {
        QFont sans(QStringLiteral("sans-serif"));
        sans.setStyleHint(QFont::SansSerif);
        return QFontInfo(sans).family();
    }
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (name.empty() || name == "ms sans serif") return general;
    const QString family = toDisplay(originalName).trimmed();
    return QFontDatabase::hasFamily(family) ? family : general;
}

namespace {

// Qt looks for themes where the desktop's platform theme tells it; without one (offscreen, or
// a platform theme that names no folders) the system's icon folders are not among them.
void findIconThemes() {
    static bool found = false;
    if (found) return;
    found = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(dir)) paths << dir;
    QIcon::setThemeSearchPaths(paths);
    const QString desktop = QIcon::themeName();
    if (desktop.isEmpty() || desktop == QLatin1String("hicolor"))
        QIcon::setThemeName(QLatin1String(kIconTheme));
    QIcon::setFallbackThemeName(QLatin1String(kIconTheme));
}

}  // namespace

QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback) {
    if (!haveGuiApplication()) return {};
    findIconThemes();
    const QString themed = QLatin1String(name);
    if (QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
    return QApplication::style()->standardIcon(fallback);
}

unsigned int colourToRgb(int windowsColour) {
    if (windowsColour < 0) return kDefaultColour;
    const auto c = static_cast<unsigned>(windowsColour);
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString toDisplay(const std::string& text) {
    // Below 0x80 the three encodings agree.
    if (!hasHighByte(text)) return QString::fromLatin1(text.data(), qsizetype(text.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!utf8.hasError()) return decoded;
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    QChar* to = out.data();
    for (char c : text) *to++ = QChar(windows1252(static_cast<unsigned char>(c)));
    return out;
}

std::string fromDisplay(const QString& text) {
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (char32_t c : text.toUcs4()) out += fromUnicode(c);
    return out;
}

}  // namespace qv
