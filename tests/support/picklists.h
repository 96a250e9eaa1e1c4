// Test support for the lookups and their pick lists: the modal windows they open are answered
// from inside their own event loop, and what the list showed on opening is recorded.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lookup.h"
#include "runtime/browse.h"

namespace qvtest {

// The modal window named `name` once it shows, else nullptr.
inline QWidget* shownModal(const char* name) {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == name ? w : nullptr;
}

// Runs `act` on the modal window `name` once it shows, from inside its event loop, while the
// answer lives; a window the answer left open is cancelled.
class Answer {
public:
    Answer(const char* name, std::function<void(QDialog*)> act)
        : name_(name), act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = shownModal(name_);
            if (w == nullptr) return;
            timer_.stop();
            QPointer<QDialog> dialog(static_cast<QDialog*>(w));
            ++times_;
            act_(dialog);
            if (dialog && dialog->isVisible()) dialog->reject();
            timer_.start(5);  // the next one of the same name
        });
        timer_.start(5);
    }
    int times() const { return times_; }

private:
    const char* name_;
    std::function<void(QDialog*)> act_;
    QTimer timer_;
    int times_ = 0;
};

// What a pick list showed: its title, the text of each row's first cell and the current row.
struct ListShown {
    bool opened = false;
    std::string title;
    std::vector<std::string> rows;
    int current = -1;
    std::string currentText() const {
        return current >= 0 && current < static_cast<int>(rows.size())
                   ? rows[static_cast<std::size_t>(current)]
                   : std::string();
    }
};

inline ListShown readList(QDialog* d) {
    ListShown s;
    auto* list = static_cast<qv::PickList*>(d);
    s.opened = true;
    s.title = d->windowTitle().toStdString();
    qv::BrowseEngine* e = list->view()->engine();
    for (int r = 0; r < e->rows(); ++r) s.rows.push_back(e->row(r).cells[0].text.toStdString());
    s.current = e->currentRow();
    return s;
}

// Answers the pick list `name`: records what it showed in `shown`, then chooses its current
// row (Enter) or cancels it (Esc).
inline std::unique_ptr<Answer> answerList(const char* name, ListShown& shown, bool choose) {
    return std::make_unique<Answer>(name, [&shown, choose](QDialog* d) {
        shown = readList(d);
        QTest::keyClick(static_cast<qv::PickList*>(d)->view()->list(),
                        choose ? Qt::Key_Return : Qt::Key_Escape);
    });
}

}  // namespace qvtest
