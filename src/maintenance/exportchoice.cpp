// The export formats of the message-set and address-book windows (exportchoice.h).
#include "maintenance/exportchoice.h"

#include "core/exportformats.h"
#include "core/settings.h"
#include "runtime/messages.h"

namespace qv {
namespace {

// Keeps the export formats each database type offers and the user's choice among them.
// ExportFormatsOf() is the list the other lookups search, and itemOf() gives each type its own
// setting, which ChosenExportFormat() reads and ChooseExportFormat() writes.
int itemOf(int type) {
    return type == 2 ? 61 : type == 3 ? 63 : 62;
}

}  // namespace

std::vector<ExportChoice> ExportFormatsOf(int type) {
    switch (type) {
        case 2:
            return {{"Eudora", kEudora},
                    {"OzWin II", kOzWin},
                    {"TAPCIS", kTapcis},
                    {"Unix RFC822", kUnixRfc822}};
        case 3:
            return {{"Unix RFC822", kUnixRfc822}};
        default:
            return {{"OzWin II", kOzWin}, {"TAPCIS", kTapcis}};
    }
}

bool ExportFormatOffered(int type, int code) {
    for (const ExportChoice& c : ExportFormatsOf(type))
        if (c.code == code) return true;
    return false;
}

// A stored code that the type does not offer is replaced on reading: kTapcis stored for type 3
// gives kUnixRfc822.
int ChosenExportFormat(int type) {
    const int code = KonfigValue(itemOf(type));
    if (ExportFormatOffered(type, code)) return code;
    return type == 3 ? kUnixRfc822 : kTapcis;
}

void ChooseExportFormat(int type, int code) {
    std::int32_t value = code;
    std::string unused;
    Konfig(24, itemOf(type), value, unused);
}

// The list of type 2 contains the formats of the other types too, so it alone is searched. A
// format added only to another list would get an empty name here and 0 from ExportFormatCode().
std::string ExportFormatName(int code) {
    for (const ExportChoice& c : ExportFormatsOf(2))
        if (c.code == code) return c.name;
    return {};
}

int ExportFormatCode(const std::string& name) {
    for (const ExportChoice& c : ExportFormatsOf(2))
        if (name == c.name) return c.code;
    return 0;
}

bool NameHoldsPath(const std::string& name) {
    // Either separator: a name is always a plain name in the temporary folder.
    return name.find_first_of("\\/") != std::string::npos;
}

void TellNameHoldsPath() {
    showMessage("Do not include the path, just the filename!", "Filename error");
}

}  // namespace qv
