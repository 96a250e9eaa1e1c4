// The address-book export (copyaddress.h).
#include "core/copyaddress.h"

#include <QFile>

#include "core/copymsg.h"
#include "core/exportformats.h"
#include "core/filelayer.h"
#include "core/progresswindow.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"

namespace qv {
namespace {

constexpr int kPersonFile = 5;
constexpr std::size_t kOzWinPartMax = 255;  // a length byte holds no more

}  // namespace

// Works on the PER buffer alone, so the caller must have read the person first.
std::string AddressEntry(int bookFormat) {
    const std::string last = HeaderValue(PER.LASTNAME.view());
    const std::string first = HeaderValue(PER.FIRSTNAME.view());
    const std::string address = HeaderValue(PER.ADDRESS.view());
    const bool at = address.find('@') != std::string::npos;
    if (bookFormat == kEudora || bookFormat == kUnixRfc822) {
        std::string text = address;
        if (!at) {
            // Only the first comma becomes a dot before the domain is appended: "700,12" turns
            // into "700.12@" and the domain.
            if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
            text += std::string("@") + ServiceMailDomain;
        }
        // Without a last name the address stands alone, even when there is a first name. The
        // quotes are used only when both names are present.
        std::string entry = last.empty()    ? text
                            : first.empty() ? last + " " + text
                                            : "\"" + first + " " + last + "\" " + text;
        return (bookFormat == kEudora ? "alias " : "") + entry + "\r\n";
    }
    std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;
    const std::string text = at ? "INTERNET:" + address : address;
    // CopyAddress takes the empty string as a skipped person and writes nothing for it.
    if (text.empty()) return {};
    if (bookFormat != kOzWin) return name + " " + text + "|\r\n";
    std::string entry;
    for (const std::string& part : {name, text}) {
        // The cut keeps the size within the one byte stored before the piece. Name "Ann Lee" and
        // address "1,2" give 7, the name, 3, the address and two zero bytes, 14 bytes in all.
        const std::string piece = part.substr(0, kOzWinPartMax);
        entry += static_cast<char>(piece.size());
        entry += piece;
    }
    entry.append(2, '\0');
    return entry;
}

void CopyAddress(int bookFormat, const std::string& addressFile) {
    // Person has to be open before its records are counted, and every return below closes it
    // again.
    OP_CLOSE(kOpen, kPersonFile);
    std::string name = ExportFileName(addressFile);
    if (name.empty()) name = "Address.Txt";
    const std::string path = Mem.TempDir.str() + "/" + name;
    QFile file(QString::fromLocal8Bit(path.c_str()));
    // Tested before the file is opened, because opening truncates it: with no persons an existing
    // address book stays as it was.
    if (Person.records() == 0) {
        OP_CLOSE(kClose, kPersonFile);
        return;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showMessage("The address book " + path + " cannot be written.", "Export failed");
        OP_CLOSE(kClose, kPersonFile);
        return;
    }
    Person.set(PER.NameKey);
    long count = 0, written = 0;
    // The step returns false at the last person as well as on a write error, so this flag tells
    // the two apart and is checked before the abort.
    bool failed = false;
    ProgressWindow window(" Copying ..", "~Export_Address_Book", {""});
    window.setCount(0, "0 msg");
    const bool completed = window.run([&] {
        if (!Person.next()) return false;
        // Counts persons read, including skipped ones; the closing messages use written, which
        // counts only the entries in the file.
        window.setCount(0, std::to_string(++count) + " msg");
        const std::string entry = AddressEntry(bookFormat);
        if (entry.empty()) return true;
        // Each entry whole, so that the file always ends with a complete one.
        if (file.write(entry.data(), static_cast<qint64>(entry.size())) !=
                static_cast<qint64>(entry.size()) ||
            !file.flush()) {
            failed = true;
            return false;
        }
        ++written;
        return true;
    });
    file.close();
    if (failed) {
        showMessage("The address book " + path + " cannot be written.|It holds the first " +
                        std::to_string(written) + " entries.",
                    "Export failed");
    } else if (!completed) {
        showMessage("The address book export was aborted.|" + path + " holds the first " +
                        std::to_string(written) + " entries.",
                    " Copying ..", Icon::Information);
    }
    OP_CLOSE(kClose, kPersonFile);
}

}  // namespace qv
