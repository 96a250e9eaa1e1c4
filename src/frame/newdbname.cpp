// The rename form of the database list (see newdbname.h).
#include "frame/newdbname.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <cstring>

#include "core/filelayer.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kHelpTopic = "~Rebuilding_the_database_lists";
constexpr int kEntryWidth = 20;  // the entry's picture, @s20

QFont entryFont() {
    std::int32_t size = 0;
    std::string name;
    Konfig(8, 35, size, name);
    return QFont(platformFontFamily(std::string(clip(name))), size > 0 ? size : 8);
}

}  // namespace

NewDbName::NewDbName(SaveQueue& queue, std::string position)
    : queue_(queue),
      position_(std::move(position)),
      entry_(new QLineEdit(this)),
      ok_(new QPushButton(toDisplay(" OK"), this)) {
    setObjectName("NEWDBNAME");
    setWindowTitle(toDisplay(" Change Database Name"));
    auto* label = new QLabel(toDisplay(" Database name "), this);
    label->setBuddy(entry_);
    entry_->setObjectName("DatabaseName");
    entry_->setMaxLength(kEntryWidth);
    entry_->setFont(entryFont());
    entry_->setToolTip(toDisplay("Database name"));
    const QFontMetrics metrics(entry_->font());
    entry_->setMinimumWidth(metrics.averageCharWidth() * kEntryWidth +
                            metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
    entry_->setText(toDisplay(FOR.DESCRIPTION.str().substr(0, kEntryWidth)));
    ok_->setObjectName("OkButton");
    ok_->setToolTip(toDisplay("Save new name"));
    ok_->setDefault(true);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(entry_, 1);
    layout->addWidget(ok_);
    makeDialogWindow(this);

    connect(ok_, &QPushButton::clicked, this, &NewDbName::save);
    // More than the picture holds: a beep, and the entry keeps the focus and what it holds, so
    // that the next key does not replace the name typed so far.
    connect(entry_, &QLineEdit::inputRejected, this, [this] {
        QApplication::beep();
        entry_->setFocus();
    });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { showHelp(kHelpTopic); });
    selectEntry();
}

NewDbName::~NewDbName() = default;

void NewDbName::selectEntry() {
    entry_->setFocus();
    entry_->selectAll();
}

void NewDbName::save() {
    // The edit applies to the record as the form read it: the buffer is everybody's and may
    // hold another record by now.
    const std::string& asRead = queue_.entries.front();
    if (asRead.size() == Forums.recordSize())
        std::memcpy(Forums.record(), asRead.data(), asRead.size());
    FOR.DESCRIPTION = fromDisplay(entry_->text());
    const std::string result = SaveRec(Forums, 2, false, queue_, position_, [this] {
        entry_->setText(toDisplay(FOR.DESCRIPTION.str().substr(0, kEntryWidth)));
    });
    if (result == "OK") {
        accept();
        return;
    }
    selectEntry();
}

std::uint8_t NEWDBNAME(std::uint32_t id) {
    OP_CLOSE(kOpen, 2);
    FOR.ID = id;
    if (!Forums.get(FOR.ForumKey)) {
        OP_CLOSE(kClose, 2);
        return 0;
    }
    SaveQueue queue;
    GlobalRequest = 2;
    const std::string position = SaveRec(Forums, 2, true, queue);
    GlobalRequest = 0;
    NewDbName form(queue, position);
    const std::uint8_t saved = form.exec() == QDialog::Accepted ? 1 : 0;
    OP_CLOSE(kClose, 2);
    return saved;
}

}  // namespace qv
