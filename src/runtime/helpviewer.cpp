// The help viewer and the help file (see helpviewer.h).
//
// The original's help calls name topics in two ways: by their id ("Standard_Word_Indexing")
// and, with a leading "~", by their title, which its help compiler turned into the same form
// ("~What_s_new_in_QuelVane_3.6_"). Both are taken here as the anchor name, case-blind and
// with "_" standing for a blank.
#include "runtime/helpviewer.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <vector>

#include "runtime/windows.h"

namespace qv {

namespace {

// Keeps one help window and steers it from a topic string: showHelp works out the file path, and
// showTopic loads that file, looks the topic up among its anchors and points the browser there.
// Topics and anchor names both pass through topicKey, so a change to it must suit both sides. The
// path from setHelpFile and the pointer to the window live in function-local statics, so the path
// has to be set before the showHelp call that needs it. A failure shows as a line above the page,
// which a change of page hides again.
std::string& helpFileName() {
    static std::string name;
    return name;
}

// The QPointer turns null when the window is destroyed, so showHelp then builds a new one and
// helpViewer() never returns a dangling pointer.
QPointer<HelpViewer>& viewer() {
    static QPointer<HelpViewer> v;
    return v;
}

// For example "~What_s_new_in_QuelVane_3.6_" becomes "what s new in quelvane 3.6": simplified()
// drops the blank left by the last "_" and joins runs of blanks into one.
QString topicKey(QString topic) {
    if (topic.startsWith(QLatin1Char('~'))) topic.remove(0, 1);
    return topic.replace(QLatin1Char('_'), QLatin1Char(' ')).simplified().toLower();
}

// Cleans the topic as topicKey does but keeps its case, since this form is put into the message.
QString topicForReading(const std::string& topic) {
    QString t = toDisplay(topic);
    if (t.startsWith(QLatin1Char('~'))) t.remove(0, 1);
    return t.replace(QLatin1Char('_'), QLatin1Char(' ')).simplified();
}

}  // namespace

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window),
      browser_(new QTextBrowser(this)),
      notice_(new QLabel(this)),
      back_(new QPushButton(tr("&Back"), this)),
      forward_(new QPushButton(tr("&Forward"), this)) {
    setWindowTitle(tr("QuelVane Help"));
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* close = new QPushButton(tr("C&lose"), this);
    // Both wait for the browser's availability signals, connected below, which follow its history.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    notice_->setWordWrap(true);
    // Plain text keeps a topic or path that contains "<" or "&" from being read as markup.
    notice_->setTextFormat(Qt::PlainText);
    notice_->hide();
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addWidget(contents);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(notice_);
    layout->addWidget(browser_, 1);
    resize(640, 560);

    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    // The URL has no fragment, so the page opens at its top. After a failed load file_ is empty
    // and the button does nothing.
    connect(contents, &QPushButton::clicked, this, [this] {
        if (!file_.isEmpty()) browser_->setSource(QUrl::fromLocalFile(file_));
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The line belongs to the page it was said for.
    connect(browser_, &QTextBrowser::sourceChanged, notice_, &QLabel::hide);
}

QString HelpViewer::notice() const {
    // isHidden() tells whether the label itself was hidden, so a notice is reported even while the
    // window is not yet on screen.
    return notice_->isHidden() ? QString() : notice_->text();
}

void HelpViewer::say(const QString& line) {
    notice_->setText(line);
    notice_->show();
}

bool HelpViewer::load(const QString& file) {
    // A file in which no anchor was found is read again on each call, as its empty map does not
    // count as loaded.
    if (file == file_ && !anchors_.empty()) return true;
    // Cleared before reading, so that a failed load leaves no anchors of the previous file behind.
    file_.clear();
    anchors_.clear();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QString html = QString::fromLatin1(in.readAll());
    // Takes double-quoted names only, wherever the attribute stands in the tag: <a class="x"
    // name="Topic_One"> gives "Topic_One".
    static const QRegularExpression anchor(QStringLiteral(R"re(<a\s[^>]*\bname\s*=\s*"([^"]+)")re"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        const QString name = it.next().captured(1);
        // When two names share a key, emplace keeps the first. The value keeps its spelling
        // because it becomes the URL's fragment.
        anchors_.emplace(topicKey(name), name);
    }
    file_ = file;
    return true;
}

QString HelpViewer::anchorOf(const std::string& topic) const {
    auto it = anchors_.find(topicKey(toDisplay(topic)));
    return it == anchors_.end() ? QString() : it->second;
}

bool HelpViewer::showTopic(const QString& file, const std::string& topic) {
    if (!load(file)) {
        // Empties the page, so that no earlier topic stays under the message.
        browser_->clear();
        say(tr("The help file %1 could not be found.").arg(file));
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file_);
    const QString anchor = anchorOf(topic);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    // This has to come before say() below: the source change hides the notice, and would take a
    // new one with it.
    browser_->setSource(url);
    // A topic with an empty key, such as "" or "~", asks for no anchor, so the top of the file
    // counts as success.
    if (topicKey(toDisplay(topic)).isEmpty() || !anchor.isEmpty()) return true;
    say(tr("The help topic \"%1\" was not found.").arg(topicForReading(topic)));
    return false;
}

HelpViewer* helpViewer() {
    return viewer();
}

QString helpFilePath() {
    namespace fs = std::filesystem;
    const fs::path given(helpFileName());
    // The order is the preference. "docs/APP.HLP" tries itself, "docs/help/APP.HLP", then
    // "docs/app.html" and "docs/help/app.html", with the stem in lower case.
    std::vector<fs::path> candidates{given, given.parent_path() / "help" / given.filename()};
    std::string extension = given.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".hlp") {
        std::string stem = given.stem().string();
        for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        candidates.push_back(given.parent_path() / (stem + ".html"));
        candidates.push_back(given.parent_path() / "help" / (stem + ".html"));
    }
    // With an error code a path that can't be examined counts as no match instead of throwing.
    std::error_code ec;
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, ec)) return QString::fromStdString(p.string());
    // With no match the path goes back as given, so the viewer's message names the file that was
    // asked for.
    return QString::fromStdString(given.string());
}

void setHelpFile(const std::string& path) {
    helpFileName() = path;
}

void showHelp(const std::string& topic) {
    QPointer<HelpViewer>& v = viewer();
    if (!v) {
        v = new HelpViewer;
        // Not owned by any window: it goes when the loop ends.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, v, &QObject::deleteLater);
    }
    v->showTopic(helpFilePath(), topic);
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    if (v->isMinimized()) v->setWindowState(v->windowState() & ~Qt::WindowMinimized);
    v->show();
    v->raise();
    v->activateWindow();
}

}  // namespace qv
