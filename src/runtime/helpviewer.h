// The help viewer: one window of our own that shows the topics of the help file, an HTML file
// with one <a name="Topic_Name"> per topic and the contents at its top. showHelp (windows.h)
// opens it; the one instance is reused for every topic until the program ends.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <string>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace qv {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows `topic` of the help file `file` (read again when it is another file). An unknown
    // topic shows the contents with the line "The help topic ... was not found." above them, a
    // missing file only a line that says so; both return false.
    bool showTopic(const QString& file, const std::string& topic);

    QTextBrowser* browser() const { return browser_; }
    // The line above the page; empty while the page is the one asked for.
    QString notice() const;

    // The anchor of the loaded file that `topic` names, empty when none does.
    QString anchorOf(const std::string& topic) const;

private:
    bool load(const QString& file);
    void say(const QString& line);

    QTextBrowser* browser_;
    QLabel* notice_;
    QPushButton* back_;
    QPushButton* forward_;
    QString file_;
    std::map<QString, QString> anchors_;  // topic key -> anchor as written
};

// The viewer that showHelp opened, nullptr before the first call.
HelpViewer* helpViewer();

// The help file that setHelpFile named, as found on disk: the path itself, or beside it in a
// folder "help", also with ".html" in place of an original ".HLP".
QString helpFilePath();

}  // namespace qv
