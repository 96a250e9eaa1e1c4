// The reader of the format "Pegasus": mail folder files. A folder begins with a header of its
// own that belongs to no message and ends in NUL bytes; the messages follow as text, each with
// its Internet header, each ended by a line end and a Ctrl-Z byte (1A).
//
// ReadPegasus follows the call protocol of framework.h and converts the whole folder in its
// first convert call. Lines end in LF or in CR LF (the CR is no part of the line). A body line
// that ends in a single "=" is a soft line break: the "=" goes and the next line continues it.
#pragma once

#include <cstdint>

#include "readers/framework.h"
#include "readers/readercontext.h"

namespace qv {

// One reader object per folder file; the engine drives it through read().
class ReadPegasus : public BlockReader {
public:
    explicit ReadPegasus(ReaderContext& context) : BlockReader(context) {}

protected:
    void reset() override;
    bool convert(std::uint8_t& status) override;

private:
    enum class LineStop { lineEnd, messageEnd, fileEnd };

    bool findFirstMessage();
    bool skipGap();
    bool collectMessage();
    LineStop takeLine();

    LineCollector lines_;
    LineQueue& queue_ = lines_.queue();
    MessageLine& line_ = lines_.line();
    bool done_ = false;
    bool body_ = false;  // the message's header has ended at its blank line
};

}  // namespace qv
