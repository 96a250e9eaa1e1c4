// The CompuServe 3.x cabinet reader ("CompuServe 3.x"): one file that holds many messages, each a
// record that begins with the marker "~CS~FCR~" and runs to the byte before the next marker, or
// to the end of the file. The file begins "FCAB"; records start after its first 12 bytes.
//
//   record offset   0  the marker
//                  18  0 for a record to convert
//                 113  the kind: 9 mail, 2 forum message
//                 118  time and date packed in two words (seconds / 2, minutes, hours; day,
//                      month, years since 1970)
//                 126  seven strings (subject, sender name and address, section, forum, two
//                      not used), then the kind's own part: for mail a short text and the
//                      recipients, for a forum message its section, receiver and numbers;
//                      then the text's length (a long) and its bytes.
//
// Strings are a length byte and that many characters, of which the first 75 count.
//
// Two passes (see BlockReader):
//   199  the start: a file that does not begin "FCAB" is refused (and counted as skipped; the
//        engine tells the user). Otherwise the record list is emptied.
//   171  the first pass lists the records, at most a tenth of the file and at most 50,000 bytes
//        per call; records of 120 bytes or fewer are not listed. At the end of the file the
//        reader goes back to its start and answers true.
//    99  the conversion: at most nine listed records per call; true after the last one.
//
// A record's fields are read within the record: a string, skip or text that would run past its
// end ends there, so that a damaged record never takes bytes of the next one. A mail goes to the
// run's mailbox numbered from the run's next id, staged by its recipients as the filing-cabinet
// reader stages them (carbon copies of type "CC"); a forum message keeps its number and goes to
// its forum (less "CIS:") unless the save file holds it. Every record starts from a cleared
// staging record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/cabinet.h"
#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

class ReadFCAB : public BlockReader {
public:
    static constexpr std::string_view kFileSignature = "FCAB";
    static constexpr std::string_view kMarker = "~CS~FCR~";

    explicit ReadFCAB(ReaderContext& context) : BlockReader(context) {}

    // The records the first pass has listed and not yet converted (for the tests).
    std::size_t listedRecords() const { return records_.size(); }

protected:
    void reset() override;
    bool prepare() override;
    bool convert(std::uint8_t& status) override;
    bool hasFirstPass() const override { return true; }
    bool firstPass(std::uint8_t& status) override;

private:
    struct Record {
        std::uint64_t start = 0;  // absolute position of its marker's first byte
        std::uint64_t end = 0;    // of its last byte
    };

    bool fcabStart();
    void closeRecord(std::uint64_t end);
    void endFirstPass();
    bool convertRecord();
    void convertMail(StagedMessage& m, const std::string& senderAddress);
    void convertForum(StagedMessage& m, const std::string& sectionName,
                      const std::string& forumName);
    std::string recordText(const std::string& shortText, std::uint8_t kind);

    std::uint64_t position() const { return window().absolutePosition(); }
    // Whether the cursor is within `margin` bytes of the record's end.
    bool near(std::uint64_t margin) const { return position() + margin >= recordEnd_; }

    std::vector<Record> records_;
    std::size_t next_ = 0;  // the next record to convert (0-based)
    bool open_ = false;
    std::uint64_t openStart_ = 0;
    std::uint64_t recordEnd_ = 0;
    // Reads within the current record: a step past its end fails, and so does one past the end
    // of the file (which also ends the pass).
    cabinet::FieldCursor cursor_{window()};
};

}  // namespace qv
