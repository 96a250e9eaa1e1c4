// MergePersons, the person merge window: persons the user recognises as one correspondent,
// dragged from the person browse into its list, one of them marked "Keep", merged into that
// one. The messages of every other person move to the kept person, their alias rows follow,
// their own person strings become alias rows of the kept person, and they are deleted; then
// the kept person is recounted. The owner of a mailbox is never merged away.
//
// Each merged person is one transaction. When one fails the merge stops there: the persons
// merged before stay merged and leave the list, the person browse is told (event 1351) as after
// a whole merge, and the window stays open with what is left. One runs at a time, registered as
// "MergePersons" in "NotToolsGroup"; it keeps Person, PLINK and the message file open.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/threads.h"

class QPushButton;

namespace qv {

// The list: it accepts drops that carry a person (the signature "PERSON") and nothing else.
class PersonDropList : public QTreeWidget {
    Q_OBJECT
public:
    explicit PersonDropList(QWidget* parent = nullptr);
    std::function<void(std::uint32_t id)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class MergePersons : public QWidget {
    Q_OBJECT
public:
    MergePersons();
    ~MergePersons() override;

    void open();

    struct Row {
        bool keep = false;
        std::string name;     // MergeListName
        std::string address;  // PER.ADDRESS
        std::uint32_t id = 0;
        std::string lastName;
        std::string personString;
    };
    const std::vector<Row>& rows() const { return rows_; }
    std::uint32_t keptId() const { return keptId_; }
    PersonDropList* list() const { return list_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* mergeButton() const { return merge_; }

    // A person dropped: read by its id and added in id order, unless it is missing or listed.
    void drop(std::uint32_t id);
    // The highlighted row becomes the kept person.
    void keep();
    // The highlighted row leaves the list; when it was kept, the lowest id is kept instead.
    void remove();
    // Merges every other row into the kept person; true when all were merged (the window then
    // closes).
    bool merge();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showRows();
    void keepRow(std::size_t row);

    WindowContext context_;
    PersonDropList* list_;
    QPushButton* keep_;
    QPushButton* remove_;
    QPushButton* merge_;
    std::vector<Row> rows_;
    std::uint32_t keptId_ = 0;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

// Opens the merge window and returns at once.
void StartMergePersons();

}  // namespace qv
