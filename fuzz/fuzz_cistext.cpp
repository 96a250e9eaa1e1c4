// Fuzzes the CompuServe address and text cleaners (readers/cistext.h) with what they promise:
// texts never outgrow their size, the converters leave no bare line feed and report a change
// exactly when they made one, the cleaned address fits its 100 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "readers/cistext.h"
#include "readers/framework.h"
#include "runtime/bytestring.h"

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Every LF stands right after a CR.
bool noBareLineFeed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
}

// What StripChar leaves: neither end starts or ends with a line end or a code.
bool trimmed(std::string_view text) {
    if (text.empty()) return true;
    const bool code = text.size() >= 2 && text[0] == '@' && (text[1] == 'b' || text[1] == 'l');
    const std::size_t n = text.size();
    const bool endCode = n >= 2 && text[n - 2] == '@' && (text[n - 1] == 'b' || text[n - 1] == 'l');
    return !isLineEnd(text.front()) && !code && !isLineEnd(text.back()) && !endCode;
}

// The text without line ends and blanks: what the line-end converters must keep.
std::string essence(std::string_view text, std::string_view dropped) {
    std::string kept;
    for (const char c : text)
        if (dropped.find(c) == std::string_view::npos) kept += c;
    return kept;
}

// Whether `text` is nothing but the codes "@b" and "@l".
bool onlyCodes(std::string_view text) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2)
        if (text[i] != '@' || (text[i + 1] != 'b' && text[i + 1] != 'l')) return false;
    return true;
}

// Whether `after` holds every character of `before` but line ends, blanks and the codes that
// StripChar trims at the two ends.
bool keepsText(std::string_view before, std::string_view after) {
    const std::string in = essence(before, " \r\n"), out = essence(after, " \r\n");
    for (std::size_t p = in.find(out); p != std::string::npos; p = in.find(out, p + 1))
        if (onlyCodes(std::string_view(in).substr(0, p)) &&
            onlyCodes(std::string_view(in).substr(p + out.size())))
            return true;
    return false;
}

void checkAddress(const std::string& input) {
    std::string address = input;
    const std::uint8_t taken = qv::NormCISId(qv::clip(address).size(), address);
    QV_FUZZ_CHECK(taken <= 1);
    if (taken == 0) QV_FUZZ_CHECK(address == input);
    // At most the blank after the comma and the two brackets go.
    QV_FUZZ_CHECK(address.size() <= input.size() && address.size() + 3 >= input.size());
    QV_FUZZ_CHECK(qv::CleanCISAddress(input, input.size()).size() <= 100);
}

void checkStripChar(std::uint8_t mode, std::size_t size, const std::string& input) {
    std::string text = input;
    qv::StripChar(mode, size, text);
    QV_FUZZ_CHECK(text.size() <= size);
    if (mode == 1) {
        QV_FUZZ_CHECK(trimmed(text));
        QV_FUZZ_CHECK(std::string_view(input).substr(0, size).find(text) != std::string::npos);
    }
    text = input;
    qv::StripHtml(size, text);
    QV_FUZZ_CHECK(text.size() <= size);
}

void checkLineEnds(std::uint8_t mode, std::size_t size, const std::string& input) {
    const std::string cut = input.substr(0, size);

    std::string text = input;
    std::size_t length = qv::clip(cut).size();
    qv::LineFeedsToCrLf(mode, size, text, length);
    QV_FUZZ_CHECK(text.size() <= size);
    QV_FUZZ_CHECK(length == qv::clip(text).size());
    QV_FUZZ_CHECK(noBareLineFeed(text));
    // Without a cut and without the MIME step nothing but line ends, blanks and codes goes.
    const bool whole = mode == 1 && 2 * input.size() < size;
    if (whole) QV_FUZZ_CHECK(keepsText(input, text));

    text = input;
    length = qv::clip(cut).size();
    if (qv::BreakCodesToCrLf(mode, size, text, length)) {
        QV_FUZZ_CHECK(text.size() <= size);
        QV_FUZZ_CHECK(length == qv::clip(text).size());
        if (whole) QV_FUZZ_CHECK(essence(input, " \r\n@bl") == essence(text, " \r\n@bl"));
    } else {
        QV_FUZZ_CHECK(text == cut);
        QV_FUZZ_CHECK(length == qv::clip(cut).size());
    }
}

void checkSeparator(std::size_t size, const std::string& input, char other) {
    const std::string cut = input.substr(0, size);
    const bool converts = qv::clip(cut).size() > 2;

    std::string text = input;
    qv::SeparatorToCrLf(size, text, '\0');
    QV_FUZZ_CHECK(text.size() <= size);
    if (converts && size <= qv::kMsgTextSize) QV_FUZZ_CHECK(text.find('\0') == std::string::npos);

    text = input;
    qv::SeparatorToCrLf(size, text, '\n');
    QV_FUZZ_CHECK(text.size() <= size);
    if (converts && cut.find("\r\n") == std::string::npos) QV_FUZZ_CHECK(noBareLineFeed(text));
    if (cut.find("\r\n") != std::string::npos) QV_FUZZ_CHECK(text == cut);

    if (other != '\0' && other != '\n') {
        text = input;
        qv::SeparatorToCrLf(size, text, other);
        QV_FUZZ_CHECK(text == cut);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parameters come from the input's last bytes, so that a seed is its own text.
    FuzzedDataProvider in(data, size);
    const std::uint8_t mode = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);
    const bool shortMemo = in.ConsumeBool();
    const char separator = in.ConsumeIntegral<char>();
    const std::string input = in.ConsumeRemainingBytesAsString();
    // A short memo makes the cut at the text's size happen.
    const std::size_t memo = shortMemo ? input.size() / 2 + 1 : qv::kMsgTextSize;

    checkAddress(input);
    checkStripChar(mode, memo, input);
    checkLineEnds(mode, memo, input);
    checkSeparator(memo, input, separator);
    return 0;
}
