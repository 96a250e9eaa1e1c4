// Test support for the task and import-definition windows: an installation with a MailBox, a
// forum database and a folder of source files, definitions and tasks written as the windows
// write them, and the forms answered from inside their own event loops.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/importdefwindow.h"
#include "import/taskwindows.h"
#include "importinstall.h"
#include "runtime/errors.h"
#include "runtime/threads.h"

namespace qvtest {

// A setting of record 1, or with `display` of the display record.
inline void setItem(int item, std::int32_t value, const std::string& text = {},
                    bool display = false) {
    std::string t = text;
    qv::Konfig(display ? 7 : 2, item, value, t);
}

struct ScheduleInstallation : ImportInstallation {
    ScheduleInstallation() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::WindowPos2(1, 0, t);
        qv::ListCol(1, nullptr, 0, 0, t);
        mailBox = addMailBox("Ann Owner", "ann@example.org", {}, 2);
        forum = addDatabase("Forum One", 1, 3);
        setItem(19, static_cast<std::int32_t>(mailBox));
        std::filesystem::create_directories(dir.path() / "mail");
        writeSource("mail/inbox.mbx", "From a\n");
        writeSource("mail/outbox.mbx", "From b\n");
        setItem(14, 0, path("mail"));
        setItem(12, 17);
        setItem(10, 10);  // dates as yyyy-mm-dd
        setItem(13, 1);   // times as hh:mm
        setItem(48, 0, {}, true);
    }
    ~ScheduleInstallation() {
        for (const char* name : {qv::kBrowseTasksName, qv::kBrowseBatchName})
            if (const int id = qv::TmGetId(name); id != 0) qv::TmContext(id)->window()->close();
        windowClosed(qv::kBrowseTasksName);
        windowClosed(qv::kBrowseBatchName);
    }

    // A definition of type 26 (Unix Mail) into the MailBox, with the file names given.
    std::uint32_t addDefinition(const std::string& description,
                                const std::vector<std::string>& files = {"inbox.mbx"}) {
        qv::OP_CLOSE(qv::kOpen, 8, 27, 34);
        const std::uint32_t id = qv::NextNr();
        qv::BAT.file.clear();
        qv::BAT.ID = id;
        qv::BAT.TYPE = 1;
        qv::BAT.DESCRIPTION = description;
        qv::BAT.FILETYPE = 26;
        qv::BAT.IMPPATH = path("mail");
        qv::BAT.SELMETHOD = 2;
        qv::BAT.MAILBOX = mailBox;
        qv::BAT.MAILMSG = 1;
        EXPECT_EQ(qv::UppDat(qv::BAT.file, qv::kOpAdd, qv::kReport), 1);
        for (const std::string& f : files) {
            qv::FLI.file.clear();
            qv::FLI.ID = id;
            qv::FLI.FILESPEC = f;
            EXPECT_EQ(qv::UppDat(qv::FLI.file, qv::kOpAdd, qv::kReport), 1);
        }
        qv::OP_CLOSE(qv::kClose, 8, 27, 34);
        return id;
    }

    // A task with the definitions given (its next run: none).
    std::uint32_t addTask(const std::string& description, const std::vector<std::uint32_t>& defs) {
        qv::OP_CLOSE(qv::kOpen, 8, 26, 35);
        const std::uint32_t id = qv::NextNr();
        qv::TAS.file.clear();
        qv::TAS.ID = id;
        qv::TAS.DESCRIPTION = description;
        EXPECT_EQ(qv::UppDat(qv::TAS.file, qv::kOpAdd, qv::kReport), 1);
        for (std::uint32_t d : defs) {
            qv::TIM.file.clear();
            qv::TIM.TASKID = id;
            qv::TIM.BATCHID = d;
            EXPECT_EQ(qv::UppDat(qv::TIM.file, qv::kOpAdd, qv::kReport), 1);
        }
        qv::OP_CLOSE(qv::kClose, 8, 26, 35);
        return id;
    }

    std::uint32_t mailBox = 0;
    std::uint32_t forum = 0;
};

// The (task id, definition id) pairs of the task-definition file, in key order.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> taskLinks() {
    qv::OP_CLOSE(qv::kOpen, 35);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    qv::TIM.file.clear();
    qv::TIM.file.set(qv::TIM.TASKKEY);
    while (qv::TIM.file.next()) out.emplace_back(qv::TIM.TASKID.get(), qv::TIM.BATCHID.get());
    qv::OP_CLOSE(qv::kClose, 35);
    return out;
}

// The file list of definition `id`, in key order.
inline std::vector<std::string> fileList(std::uint32_t id) {
    qv::OP_CLOSE(qv::kOpen, 27);
    std::vector<std::string> out;
    qv::FLI.file.clear();
    qv::FLI.ID = id;
    qv::FLI.file.setFrom(qv::FLI.IDKEY);
    while (qv::FLI.file.next() && qv::FLI.ID == id) out.push_back(qv::FLI.FILESPEC.str());
    qv::OP_CLOSE(qv::kClose, 27);
    return out;
}

// Every record of `file` (number `number`) read through `read`, in the file's order.
template <typename T>
std::vector<T> records(int number, qv::DataFile& file, const std::function<T()>& read) {
    qv::OP_CLOSE(qv::kOpen, number);
    std::vector<T> out;
    file.set(-1);
    while (file.next()) out.push_back(read());
    qv::OP_CLOSE(qv::kClose, number);
    return out;
}

// Another user changes the stored record of `file` (number `number`) at key `key` from the key
// values in `key`'s fields, through `change`; the shared buffer is left as it was.
inline void changedByAnotherUser(int number, qv::DataFile& file, int key,
                                 const std::function<void()>& setKey,
                                 const std::function<void()>& change) {
    const std::vector<std::uint8_t> kept(file.record(), file.record() + file.decl().recordSize());
    qv::OP_CLOSE(qv::kOpen, number);
    file.clear();
    setKey();
    ASSERT_TRUE(file.get(key));
    change();
    ASSERT_EQ(qv::UppDat(file, qv::kOpChange, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, number);
    std::copy(kept.begin(), kept.end(), file.record());
}

// Runs `act` on the modal dialog of class T once it shows, from inside its event loop; a
// dialog that `act` leaves open is cancelled.
template <typename T>
void whenModal(const std::function<void(T*)>& act) {
    QTimer::singleShot(0, [act] {
        QPointer<T> d = dynamic_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
        if (d && d->isVisible()) d->reject();
    });
}

// The directory dialog answered: in file mode the names marked, else the masks typed; Select.
inline void answerDirectory(const std::string& directory, const std::vector<std::string>& names,
                            const std::string& masks = {}) {
    whenModal<qv::DirectoryDialog>([directory, names, masks](qv::DirectoryDialog* d) {
        if (!directory.empty()) {
            auto* entry = d->findChild<QLineEdit*>("DirectoryEntry");
            entry->setText(QString::fromStdString(directory));
            QTest::keyClick(entry, Qt::Key_Return);
        }
        if (!masks.empty()) {
            auto* m = d->findChild<QLineEdit*>("MaskEntry");
            m->setText(QString::fromStdString(masks));
            QTest::keyClick(m, Qt::Key_Return);
        }
        auto* files = d->findChild<QListWidget*>("FileList");
        for (const std::string& n : names) {
            const auto found = files->findItems(QString::fromStdString(n), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << n;
            found.front()->setSelected(true);
        }
        d->findChild<QPushButton*>("SelectButton")->click();
    });
}

// While it lives, the `n`th write to `file` (counted from 1) fails as access denied.
class FailingWrite {
public:
    FailingWrite(const qv::DataFile& file, int n) {
        qv::setWriteFault([&file, n, count = 0](const qv::DataFile& f) mutable {
            return &f == &file && ++count == n ? qv::makeError(qv::err::kAccessDenied)
                                               : qv::Error{};
        });
    }
    ~FailingWrite() { qv::setWriteFault({}); }
    FailingWrite(const FailingWrite&) = delete;
    FailingWrite& operator=(const FailingWrite&) = delete;
};

// Sets an entry as the user types it and leaves it.
inline void type(QLineEdit* e, const std::string& text) {
    e->setText(QString::fromStdString(text));
    e->setModified(true);
    emit e->editingFinished();
}

// Each tab of the form `form` shows its whole instruction without a scroll bar.
inline void expectWholeInstructions(QWidget* form) {
    auto* sheet = form->findChild<QTabWidget*>("Sheet");
    auto* text = form->findChild<QPlainTextEdit*>("Instruction");
    ASSERT_TRUE(sheet != nullptr && text != nullptr);
    for (int i = 0; i < sheet->count(); ++i) {
        sheet->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(text->verticalScrollBar()->maximum(), 0) << "tab " << i;
    }
}

// Ticks or unticks a check as a click does.
inline void tick(QCheckBox* c, bool on) {
    if (c->isChecked() != on) c->click();
}

}  // namespace qvtest
