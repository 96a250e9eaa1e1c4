// The reader of "NavCIS Save format" files: forum messages or mail, each a block of labelled
// header lines and its text.
//
// A message opens with "Subject:  " and "   From:  ", then "     To:  "; a mail goes on with
// an optional "   Date:  " line, a forum message with "  Forum: " (forum, "Sec: ", section
// number, '-' and section name) and "   Date:  ". A forum subject line carries the number of
// the message answered ('#' and digits) at its start and "Msg Number: " with the message's
// own number at its end. The call protocol, the fill and the walk are those of the capture
// readers (capture.h).
#pragma once

#include "readers/capture.h"

namespace qv {

class ReadNavCISSave : public TextReader {
public:
    ReadNavCISSave(ReaderContext& context, TextLines& source, std::uint32_t batch = kDefaultBatch);

protected:
    bool startsMessage(std::size_t i, std::uint8_t kind) override;
    bool parseHeader(std::size_t s, std::size_t end, std::uint8_t kind, StagedMessage& message,
                     std::size_t& bodyStart) override;

private:
    bool parseMail(const std::vector<std::string_view>& lines, StagedMessage& message,
                   std::size_t& bodyStart);
    bool parseForum(const std::vector<std::string_view>& lines, StagedMessage& message,
                    std::size_t& bodyStart);
};

}  // namespace qv
