// The conversion program's settings services (see convsettings.h).
#include "convert/convsettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "convert/convfilelayer.h"
#include "runtime/messages.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

// Serves the conversion's settings: the owner strings of the encrypted files, and records 1, 4 and
// 9 of the control file. Each record has a 200-byte image in memory; one action loads it, others
// get or set items in it, and a last one writes it back, without which changes are lost. The owner
// strings must be set before all this, because the control file is itself encrypted with one of
// them.
struct Owners {
    std::string database, settings, oldList;
};
Owners owners;

// key=value lines; '#' starts a comment line; a value is taken as it stands (blanks included).
bool readValues(const std::string& path, std::map<std::string, std::string>& values) {
    // Entries are added to `values`, and a later line or file replaces an earlier value of the
    // same key. False means that the file could not be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first equals sign divides, so a=b=c gives key a and value b=c. A line without one is
        // passed over.
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

constexpr std::size_t kArea = 200;
using Image = std::array<std::uint8_t, kArea>;

// A Font is a text with a Long right behind it: item 33 has its name in bytes 40 to 59 and its
// number in 60 to 63, and item 34 starts at 64.
enum class Kind { Long, Text, Font };

// Places one item in an image. Offset plus width, and four more for a Font, must stay within the
// 200 bytes; item 60 takes bytes 195 to 198.
struct Item {
    int item;  // 0 for a reserved place that only takes its default
    std::size_t offset;
    Kind kind;
    std::size_t width;  // text and font name: characters
    std::int32_t defaultValue;
    const char* defaultText;
    bool hasDefault = true;
};

// Record 1.
const Item kGeneral[] = {
    {2, 0, Kind::Long, 4, 1, nullptr},   {3, 4, Kind::Long, 4, 15, nullptr},
    {0, 8, Kind::Long, 4, 1, nullptr},   {6, 16, Kind::Long, 4, 0, nullptr},
    {0, 28, Kind::Long, 4, 1, nullptr},  {10, 32, Kind::Long, 4, 17, nullptr},
    {11, 36, Kind::Long, 4, 0, nullptr}, {12, 40, Kind::Long, 4, 12, nullptr},
    {13, 44, Kind::Long, 4, 7, nullptr}, {16, 48, Kind::Long, 4, 2, nullptr},
    {14, 56, Kind::Text, 100, 0, ""},    {19, 156, Kind::Long, 4, 0, nullptr},
};

// Record 9.
const Item kDisplay[] = {
    {22, 0, Kind::Long, 4, 255, nullptr},
    {23, 4, Kind::Long, 4, 12632256, nullptr},
    {24, 8, Kind::Long, 4, 8388608, nullptr},
    {25, 12, Kind::Long, 4, 255, nullptr},
    {26, 16, Kind::Long, 4, 4, nullptr},
    {27, 20, Kind::Long, 4, 4, nullptr},
    {28, 24, Kind::Long, 4, 4, nullptr},
    {29, 28, Kind::Long, 4, 4, nullptr},
    {30, 32, Kind::Long, 4, 4, nullptr},
    {32, 36, Kind::Long, 4, 0, nullptr},
    {33, 40, Kind::Font, 20, 8, "Arial"},
    {34, 64, Kind::Font, 20, 8, "Courier New"},
    {35, 88, Kind::Font, 20, 8, "MS Sans Serif"},
    {36, 112, Kind::Font, 20, 8, "Arial"},
    {37, 136, Kind::Long, 4, 0, nullptr},
    {38, 140, Kind::Long, 4, 1, nullptr},
    {39, 144, Kind::Long, 4, 1, nullptr},
    {40, 148, Kind::Long, 4, 0, nullptr},
    {0, 152, Kind::Text, 15, 0, ""},
    {42, 167, Kind::Long, 4, 0, nullptr},
    {46, 171, Kind::Long, 4, 0, nullptr, false},
    {47, 175, Kind::Long, 4, 0, nullptr, false},
    {48, 179, Kind::Long, 4, 0, nullptr, false},
    {57, 183, Kind::Long, 4, 0, nullptr, false},
    {58, 187, Kind::Long, 4, 0, nullptr, false},
    {59, 191, Kind::Long, 4, 0, nullptr, false},
    {60, 195, Kind::Long, 4, 0, nullptr, false},
};

struct Images {
    Image general{}, display{}, paths{};
};
// All zero until the load actions have run; a write-back before a load would put these zeros into
// the record.
Images images;

// Copied bytewise, since offsets such as 167 are not aligned for a 32-bit read.
std::int32_t getLong(const Image& im, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, im.data() + at, 4);
    return v;
}
void putLong(Image& im, std::size_t at, std::int32_t v) {
    std::memcpy(im.data() + at, &v, 4);
}
std::string getText(const Image& im, std::size_t at, std::size_t width) {
    return std::string(
        clip(std::string_view(reinterpret_cast<const char*>(im.data() + at), width)));
}
void putText(Image& im, std::size_t at, std::size_t width, const std::string& text) {
    assignFixed(reinterpret_cast<char*>(im.data() + at), width, text);
}
bool allOf(const Image& im, std::size_t at, std::size_t n, std::uint8_t a, std::uint8_t b) {
    return std::all_of(im.begin() + at, im.begin() + at + n,
                       [&](std::uint8_t c) { return c == a || c == b; });
}

// A Long of zero counts as not set. A zero therefore does not last in an item with another
// default: item 3, stored as 0, is 15 again after the next load.
template <std::size_t N>
void applyDefaults(Image& im, const Item (&items)[N]) {
    for (const Item& it : items) {
        if (!it.hasDefault) continue;
        switch (it.kind) {
            case Kind::Long:
                if (getLong(im, it.offset) == 0) putLong(im, it.offset, it.defaultValue);
                break;
            case Kind::Text:
                // Zero bytes alone count as not set here, so a text of blanks stays; a font name
                // of blanks is replaced.
                if (allOf(im, it.offset, it.width, 0, 0))
                    putText(im, it.offset, it.width, it.defaultText);
                break;
            case Kind::Font:
                if (allOf(im, it.offset, it.width, 0, ' '))
                    putText(im, it.offset, it.width, it.defaultText);
                if (getLong(im, it.offset + it.width) == 0)
                    putLong(im, it.offset + it.width, it.defaultValue);
                break;
        }
    }
}

// Reserved rows carry item 0 and cannot be found; an unknown item gives nullptr.
template <std::size_t N>
const Item* findItem(const Item (&items)[N], int item) {
    for (const Item& it : items)
        if (it.item == item && item != 0) return &it;
    return nullptr;
}

void invalidItem() {
    showMessage("Internal Error - unvalid xType", "Error!");
    halt({});
}

std::uint8_t notAvailable() {
    showMessage("The control file is not available - no access to application!", "Fatal Error!");
    return 0;
}

std::uint8_t* area() {
    return CTL.fieldData("CTLFIELD");
}

// The ID is set after clear, which would wipe it. CTL must be open.
bool getRecord(std::uint8_t id) {
    CTL.clear();
    CTL.field("ID") = id;
    return CTL.get(CTL.key("IdKey"));
}

bool addRecord(std::uint8_t id, std::uint32_t counter, const Image& im) {
    CTL.clear();
    CTL.field("ID") = id;
    CTL.field("NEXTNUMBER") = counter;
    std::memcpy(area(), im.data(), kArea);
    return ConvUppDat(CTL, kOpAdd, kReport);
}

constexpr std::uint32_t kFirstId = 250000;

// Loads a Konfig record: made when missing, given its defaults and written back at once.
template <std::size_t N>
std::uint8_t loadWithDefaults(std::uint8_t id, Image& im, const Item (&items)[N]) {
    // File 8 is opened and closed as a pair on success and failure alike, which keeps its use
    // count balanced.
    OP_CLOSE(kOpen, 8);
    // A new record is read back after the add, so both ways go on with a record just read. A
    // failed add skips that read and leaves ok false.
    bool ok = getRecord(id) || (addRecord(id, id == 1 ? kFirstId : 0, Image{}) && getRecord(id));
    if (ok) {
        std::memcpy(im.data(), area(), kArea);
        // Raises a lower counter, say 1200, to 250000 and leaves a higher one alone; record 9 has
        // no such limit.
        if (id == 1 && CTL.field("NEXTNUMBER").num() < kFirstId) CTL.field("NEXTNUMBER") = kFirstId;
        applyDefaults(im, items);
        std::memcpy(area(), im.data(), kArea);
        ok = ConvUppDat(CTL, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

// Reads the record first, so NEXTNUMBER keeps the file's value and just the 200 bytes are
// replaced. A missing record is not made here but ends in notAvailable.
std::uint8_t writeBack(std::uint8_t id, const Image& im) {
    OP_CLOSE(kOpen, 8);
    bool ok = getRecord(id);
    if (ok) {
        std::memcpy(area(), im.data(), kArea);
        ok = ConvUppDat(CTL, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

// Action 1 loads, 2 sets, 3 gets and 4 writes back. Set and get touch the image alone: a Long uses
// `value`, a Text uses `text`, a Font uses both, and the unused one stays as it was.
template <std::size_t N>
std::uint8_t konfigRecord(int action, const Item (&items)[N], Image& im, std::uint8_t id, int item,
                          std::int32_t& value, std::string& text) {
    switch (action) {
        case 1:
            return loadWithDefaults(id, im, items);
        case 4:
            return writeBack(id, im);
        case 2:
        case 3: {
            const Item* it = findItem(items, item);
            if (!it) {
                invalidItem();
                return 0;
            }
            const bool set = action == 2;
            if (it->kind == Kind::Long) {
                if (set)
                    putLong(im, it->offset, value);
                else
                    value = getLong(im, it->offset);
                return 1;
            }
            if (set)
                putText(im, it->offset, it->width, text);
            else
                text = getText(im, it->offset, it->width);
            if (it->kind == Kind::Font) {
                if (set)
                    putLong(im, it->offset + it->width, value);
                else
                    value = getLong(im, it->offset + it->width);
            }
            return 1;
        }
        default:
            return 1;
    }
}

}  // namespace

// Values in Owners.cfg go before the defaults, and among the defaults files a later one goes
// before an earlier one. A missing Owners.cfg is made from the defaults; its folder must exist.
// `error` is written on failure and must not be null.
bool LoadConvOwnerStrings(const std::string& programDir,
                          const std::vector<std::string>& defaultsFiles, std::string* error) {
    std::map<std::string, std::string> defaults;
    for (const std::string& f : defaultsFiles)
        if (!readValues(f, defaults)) {
            *error = "The owner strings cannot be read from " + f;
            return false;
        }
    const std::string path = (fs::path(programDir) / "CFG" / "Owners.cfg").string();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        std::ofstream out(path, std::ios::binary);
        // oldlist is not written here, so it comes from the defaults unless it is added to the
        // file by hand.
        out << "database=" << defaults["database"] << "\nsettings=" << defaults["settings"] << "\n";
        out.close();
        if (!out) {
            *error = "The owner strings cannot be written to " + path;
            return false;
        }
        ::chmod(path.c_str(), S_IRUSR | S_IWUSR);  // the keys of the encrypted files
    }
    std::map<std::string, std::string> values = defaults;
    std::map<std::string, std::string> installed;
    if (!readValues(path, installed)) {
        *error = "The owner strings cannot be read from " + path;
        return false;
    }
    // An empty value in the file replaces the default too and then fails the check below.
    for (const auto& [k, v] : installed) values[k] = v;
    if (values["database"].empty() || values["settings"].empty() || values["oldlist"].empty()) {
        *error = "The owner strings (database=, settings= and oldlist=) must be given in " + path +
                 " or in the defaults beside the program";
        return false;
    }
    SetConvOwnerStrings(values["database"], values["settings"], values["oldlist"]);
    return true;
}

void SetConvOwnerStrings(std::string database, std::string settings, std::string oldList) {
    owners = {std::move(database), std::move(settings), std::move(oldList)};
}

const std::string& ConvOwnerString(ConvOwner which) {
    static const std::string none;
    switch (which) {
        case ConvOwner::Database:
            return owners.database;
        case ConvOwner::Settings:
            return owners.settings;
        case ConvOwner::OldList:
            return owners.oldList;
        default:
            return none;
    }
}

// Actions 6 to 9 are 1 to 4 for record 9: 8 becomes 3, a get. Action 5 and those outside both
// ranges end in invalidItem.
std::uint8_t ConvKonfig(int action, int item, std::int32_t& value, std::string& text) {
    if (action >= 1 && action <= 4)
        return konfigRecord(action, kGeneral, images.general, 1, item, value, text);
    if (action >= 6 && action <= 9)
        return konfigRecord(action - 5, kDisplay, images.display, 9, item, value, text);
    invalidItem();
    return 0;
}

// Items of kGeneral are read with action 3, others with 8, so an item in neither table reaches
// invalidItem. The item's record must have been loaded before.
std::int32_t ConvKonfigValue(int item) {
    std::int32_t v = 0;
    std::string t;
    ConvKonfig(findItem(kGeneral, item) ? 3 : 8, item, v, t);
    return v;
}

// Item 17 takes the first 100 characters of record 4 and item 18 the other 100, which fills the
// image exactly.
std::uint8_t ConvAutoPath(int action, int item, std::string& text) {
    Image& im = images.paths;
    switch (action) {
        case 1: {
            OP_CLOSE(kOpen, 8);
            bool ok = true;
            if (getRecord(4)) {
                std::memcpy(im.data(), area(), kArea);
            } else {
                // A new record gets the program directory for both paths; an existing one is taken
                // as it is, without defaults.
                im.fill(' ');
                putText(im, 0, 100, ConvProgDir.str());
                putText(im, 100, 100, ConvProgDir.str());
                ok = addRecord(4, 0, im);
            }
            OP_CLOSE(kClose, 8);
            return ok ? 1 : notAvailable();
        }
        case 2:
        case 3:
            if (item != 17 && item != 18) {
                invalidItem();
                return 0;
            }
            if (action == 2)
                putText(im, item == 17 ? 0 : 100, 100, text);
            else
                text = getText(im, item == 17 ? 0 : 100, 100);
            return 1;
        case 4:
            return writeBack(4, im);
        default:
            return 1;
    }
}

}  // namespace qv::conv
