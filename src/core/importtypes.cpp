// The import-type table, its list and its default masks (see importtypes.h).
#include "core/importtypes.h"

#include <algorithm>

namespace qv {

const std::array<std::string_view, kImportTypeCount> ImportFileTypes = {
    "AUTOSIG               001", "CISCOMM               002", "CompuServe 3.x        003",
    "CSNav                 004", "DOSCIM                005", "Eudora                006",
    "GoldenCompass         007", "IE Mail               008", "IE News               009",
    "NavCIS 1.6x           010", "NavCIS 1.7x-          011", "OzCIS                 012",
    "OzWin I               013", "OzWin II              014", "TAPCIS 5.x            015",
    "VirtualAccess         016", "WinCIM                017", "Agent News            018",
    "TAPCIS 6.x            019", "Pegasus               020", "Netscape News         021",
    "Netscape Mail         022", "Outlook Express Mail  023", "Outlook Express News  024",
    "NavCIS Save format    025", "Unix Mail             026", "Becky Mail            027",
    "Unix News             028", "Gravity               029", "Agent Mail            030",
    "OUI                   031", "Reserv                032", "Reserv                033",
    "Reserv                034", "Reserv                035",
};

namespace {

// Default masks by code, index code - 1; empty for the reserved codes, which have none.
constexpr std::array<std::string_view, kImportTypeCount> kDefaultMasks = {
    "*.ATO",              // 1 AUTOSIG
    "*.DBF",              // 2 CISCOMM
    "FCABINET.DAT",       // 3 CompuServe 3.x
    "*.THD;*.MSG;*.PLX",  // 4 CSNav
    "*.THD;*.MSG;*.PLX",  // 5 DOSCIM
    "*.MBX",              // 6 Eudora
    "*.MSG",              // 7 GoldenCompass
    "*.MBX",              // 8 IE Mail
    "*.NCH",              // 9 IE News
    "RECV.DBF",           // 10 NavCIS 1.6x
    "HRECV.DBF",          // 11 NavCIS 1.7x-
    "*.MSG;*.PRG;*.OBS",  // 12 OzCIS
    "*.MSG;*.PRG;*.OBS",  // 13 OzWin I
    "*.MSG;*.PRG;*.OBS",  // 14 OzWin II
    "*.MSG;*.OLD",        // 15 TAPCIS 5.x
    "*.",                 // 16 VirtualAccess
    "*.THD;*.MSG;*.PLX",  // 17 WinCIM
    "*.*",                // 18 Agent News
    "*.MSG;*.OLD",        // 19 TAPCIS 6.x
    "*.PMM",              // 20 Pegasus
    "*.SNM",              // 21 Netscape News
    "*.*",                // 22 Netscape Mail
    "*.MBX",              // 23 Outlook Express Mail
    "*.NCH",              // 24 Outlook Express News
    "*.SAV",              // 25 NavCIS Save format
    "*.*",                // 26 Unix Mail
    "*.MBX",              // 27 Becky Mail
    "*.*",                // 28 Unix News
    "*.*",                // 29 Gravity
    "*.*",                // 30 Agent Mail
    "MESSAGE.DBF",        // 31 OUI
    "",                   // 32 Reserv
    "",                   // 33 Reserv
    "",                   // 34 Reserv
    "",                   // 35 Reserv
};

std::string_view nameOf(std::string_view entry) {
    return clip(entry.substr(0, kImportTypeNameWidth));
}

// The reserved codes and "Gravity" have entries but are not offered to the user.
bool listed(std::string_view name) {
    return name != "Reserv" && name != "Gravity";
}

std::string cut(std::string_view text, std::size_t length) {
    return std::string(text.substr(0, std::min(text.size(), length)));
}

}  // namespace

void FileTypeList(std::uint32_t& code, std::size_t nameLength, std::string& name,
                  std::vector<FileTypeRow>& list) {
    list.clear();
    if (code == 0) {
        code = kDefaultImportType;
        name = cut("WinCIM", nameLength);
        return;
    }
    name.clear();
    for (std::size_t i = 0; i < ImportFileTypes.size(); ++i) {
        const std::string_view typeName = nameOf(ImportFileTypes[i]);
        if (!listed(typeName)) continue;
        const auto typeCode = static_cast<std::uint8_t>(i + 1);
        list.push_back({std::string(typeName), typeCode});
        if (typeCode == code) name = cut(typeName, nameLength);
    }
}

void DefaultMasks(std::uint32_t code, StrRef masks) {
    if (code == 0 || code > kDefaultMasks.size()) return;
    const std::string_view m = kDefaultMasks[code - 1];
    if (!m.empty()) masks = m;
}

}  // namespace qv
