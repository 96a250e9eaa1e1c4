// The browse-context layouts and their store (see browsecontext.h).
#include "core/browsecontext.h"

#include <cstring>

#include "core/utility.h"

namespace qv {

// Only the constants are compared here. The fields are not summed, so a new field must be added to
// kSize and to fieldsOf as well.
static_assert(MailBrowseContext::kSize == kMailContextSize);
static_assert(MsgBrowseContext::kSize == kContextSize);

namespace {

// Writes the fields in layout order into an image of the record's size.
class Packer {
public:
    // The operators write at at_ without a bounds check, so the size must equal the sum of the
    // field widths. For mail that is 1 + 7 * 4 + 25 + 2 * 10 = 74.
    explicit Packer(std::size_t size) : image_(size, '\0') {}
    void operator()(const std::uint8_t& v) { image_[at_++] = static_cast<char>(v); }
    void operator()(const std::uint32_t& v) {
        // The low byte goes first whatever the machine's own byte order: 0x00000102 is stored as
        // 02 01 00 00.
        for (int i = 0; i < 4; ++i) image_[at_++] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    template <std::size_t N>
    void operator()(const FixedString<N>& s) {
        std::memcpy(image_.data() + at_, s.raw().data(), N);
        at_ += N;
    }
    std::string take() { return std::move(image_); }

private:
    std::string image_;
    std::size_t at_ = 0;
};

// Reads the fields in layout order; bytes beyond the image read as zero.
class Unpacker {
public:
    explicit Unpacker(std::string_view image) : image_(image) {}
    void operator()(std::uint8_t& v) { v = byte(); }
    void operator()(std::uint32_t& v) {
        // The bytes are OR-ed in one by one, so an old value left in v would mix with them.
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    }
    template <std::size_t N>
    void operator()(FixedString<N>& s) {
        char area[N];
        for (std::size_t i = 0; i < N; ++i) area[i] = static_cast<char>(byte());
        s = std::string_view(area, N);
    }

private:
    // Reading past the end still advances at_ and yields 0, so a short image needs no check in the
    // callers. An image of 7 bytes gives a full ViewCount (bytes 1 to 4) and a CurrentId with only
    // its two low bytes.
    std::uint8_t byte() {
        return at_ < image_.size() ? static_cast<std::uint8_t>(image_[at_++]) : (++at_, 0);
    }
    std::string_view image_;
    std::size_t at_ = 0;
};

// The fields of each layout in their stored order, for both directions.
template <typename Context, typename Visit>
void fieldsOf(Context& c, Visit&& v) {
    // Packing passes a const record and unpacking a mutable one, hence remove_const. The order of
    // the calls is the stored format: ViewCode takes byte 0, ViewCount 1-4, CurrentId 5-8,
    // PartnerName 9-33 and PartnerId 34-37.
    if constexpr (std::is_same_v<std::remove_const_t<Context>, MailBrowseContext>) {
        v(c.ViewCode), v(c.ViewCount), v(c.CurrentId), v(c.PartnerName), v(c.PartnerId);
        v(c.SenderId), v(c.SenderShort), v(c.ReceiverId), v(c.ReceiverShort), v(c.WordId);
        v(c.TopicId);
    } else {
        v(c.ViewCode), v(c.ViewCount), v(c.CurrentId), v(c.ThreadShort), v(c.ThreadNumber);
        v(c.SectionId), v(c.SenderId), v(c.SenderShort), v(c.ReceiverId), v(c.ReceiverShort);
        v(c.WordId), v(c.TopicId);
    }
}

template <typename Context>
std::string packed(const Context& c) {
    Packer p(Context::kSize);
    fieldsOf(c, p);
    return p.take();
}

template <typename Context>
Context unpacked(std::string_view image) {
    Context c;
    Unpacker u(image);
    fieldsOf(c, u);
    return c;
}

}  // namespace

std::string MailBrowseContext::pack() const {
    return packed(*this);
}
MailBrowseContext MailBrowseContext::unpack(std::string_view image) {
    return unpacked<MailBrowseContext>(image);
}
std::string MsgBrowseContext::pack() const {
    return packed(*this);
}
MsgBrowseContext MsgBrowseContext::unpack(std::string_view image) {
    return unpacked<MsgBrowseContext>(image);
}

void StoreMailBrowseContext(const MailBrowseContext& context) {
    std::string image = context.pack();
    MailContext(2, image);
}

MailBrowseContext FetchMailBrowseContext() {
    std::string image;
    // The call fills the string. If it stays empty, unpack returns a record whose numbers are all
    // 0.
    MailContext(3, image);
    return MailBrowseContext::unpack(image);
}

void StoreMsgBrowseContext(const MsgBrowseContext& context) {
    std::string image = context.pack();
    Context(2, image);
}

MsgBrowseContext FetchMsgBrowseContext() {
    std::string image;
    Context(3, image);
    return MsgBrowseContext::unpack(image);
}

}  // namespace qv
