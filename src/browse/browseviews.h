// The views of the two message browses: for each view code the file and key that the list
// walks, the range of the key that the view's limit fixes, the limit test that every record
// read must pass, where the view starts and ends, and the count of messages it shows.
//
// The mail browse walks Mail (views 1-5) or a link file (6 MasIdx, 7 SIndex, 8 Search); the
// forum and newsgroup browse walks MsgNmbr (views 1-6) or a link file (7-9). A link view names
// each message by its id, and a link whose message cannot be read shows no row; its test
// leaves the message in the record buffer of Mail or MsgNmbr for the row. Key-word and topic
// views without their word or topic are empty.
//
// The layer sits between a browse window and its BrowseEngine: the window keeps the context
// (view and limits), calls prepare() after every change of it, and then has the page rebuilt
// (top, bottom, showMessage). The engine reads a page of rows at a time, by key, never the
// whole file. The files must be open (the browse opens them); the record buffers are the
// process's, so after any other read of Mail or MsgNmbr the window re-reads the current row's
// message with readCurrent().
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/browsecontext.h"
#include "runtime/fields.h"

namespace qv {

class BrowseEngine;
class DataFile;

// The tab texts of the views, index 0 for view 1.
extern const char* const kMailViewTabs[8];
extern const char* const kMsgViewTabs[9];

// The default view at a browse's opening: settings item 39 (mail) or 38 (forum and
// newsgroup); view 1 when the item holds no view of the browse.
int DefaultMailView();
int DefaultMsgView();

// The counts a browse keeps beside its entry fields (from the person, thread, section, word
// and topic lookups), from which the count of a limited view comes.
struct MailViewCounts {
    std::uint32_t partner = 0;  // sent plus received mail of the chosen partner
    std::uint32_t sender = 0;   // PER.FROMCOUNT of the chosen sender
    std::uint32_t receiver = 0;
    std::uint32_t word = 0;
    std::uint32_t topic = 0;
};
struct MsgViewCounts {
    std::uint32_t thread = 0;   // THR.MSGCOUNT of the chosen thread
    std::uint32_t section = 0;  // SEC.MSGCOUNT of the last chosen section
    std::uint32_t sender = 0;
    std::uint32_t receiver = 0;
    std::uint32_t word = 0;
    std::uint32_t topic = 0;
};

class ViewLayer {
public:
    virtual ~ViewLayer() = default;
    ViewLayer(const ViewLayer&) = delete;
    ViewLayer& operator=(const ViewLayer&) = delete;

    BrowseEngine& engine() const { return engine_; }
    // The file and key the view walks (Mail or MsgNmbr, or the link file).
    DataFile* file() const { return file_; }
    int key() const { return key_; }
    bool isLinkView() const { return link_ != Link::None; }
    // A key-word or topic view without its word or topic: it shows nothing.
    bool isEmptyView() const { return empty_; }

    // The page at the start or the end of the view; false when the view is empty.
    bool top();
    bool bottom();
    // The page at message `id`: in a direct view at its record (at the nearest end of the
    // view when the limit leaves it out), in a link view at its link; from the top of the view
    // when the view's file does not hold it. False when the page came out empty.
    bool showMessage(std::uint32_t id);
    // Reads the current row's message into the buffer of Mail or MsgNmbr; false with an empty
    // page or a message that cannot be read.
    bool readCurrent();
    // The id of the current row's message, 0 with an empty page.
    std::uint32_t currentId();
    // The frame's navigation buttons passed on to the browse: 2004 the end of the view, 2005
    // its start, 2006 and 2007 a page down and up, 2008 and 2009 a row down and up. False for
    // another control, or when there was nothing to move to.
    bool navigate(int control);

protected:
    enum class Link { None, Words, Topics, Search };

    ViewLayer(BrowseEngine& engine, DataFile& messages, int idKey, ULongField id);
    // A view over the message file by `key`. The caller has cleared the buffer and put the
    // limit values into it; `rangeParts` of the key's leading components keep those values.
    void setDirect(int key, int rangeParts, std::function<bool()> inLimit);
    // A view over one person's or thread's run of `key`, whose first two components are a
    // name and an id: the run of `name` and `id`, or every record while `id` is 0. The limit
    // test compares the id and, with `byName`, the name.
    void setRun(int key, StrField& nameField, ULongField& idField, std::string_view name,
                std::uint32_t id, bool byName);
    // A link view; `limit` is the word or topic id (Words, Topics).
    void setLink(Link link, std::uint32_t limit);

private:
    bool accept();
    bool readMessage(std::uint32_t id);
    std::uint32_t linkId() const;
    bool findLink(std::uint32_t id);

    BrowseEngine& engine_;
    DataFile& messages_;
    int idKey_;
    ULongField id_;
    DataFile* file_ = nullptr;
    int key_ = -1;
    Link link_ = Link::None;
    std::uint32_t limit_ = 0;
    bool empty_ = false;
    std::function<bool()> inLimit_;
};

// The mail browse's views over Mail.
class MailViews : public ViewLayer {
public:
    explicit MailViews(BrowseEngine& engine);

    // The browse's view and limits; call prepare() after changing them.
    MailBrowseContext context;

    // Sets the engine up for the context's view (its page is emptied).
    void prepare();
    // The number of mails in the context's view, also put into context.ViewCount.
    std::uint32_t countView(const MailViewCounts& counts);
};

// The forum and newsgroup browse's views over MsgNmbr.
class MsgViews : public ViewLayer {
public:
    explicit MsgViews(BrowseEngine& engine);

    MsgBrowseContext context;

    void prepare();
    std::uint32_t countView(const MsgViewCounts& counts);
};

}  // namespace qv
