// The settings store and the unique ids (see settings.h).
#include "core/settings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"

namespace qv {

namespace {

// The size of a record's settings area. Each layout below must fit in it: the display items end
// exactly at byte 200, and so do 25 slots of four and 20 lists of five 16-bit values.
constexpr std::size_t kArea = 200;
using Image = std::array<std::uint8_t, kArea>;

// Long is a 32-bit number and Byte a single flag. Font is a text followed directly by a Long, so a
// font of width 20 takes 24 bytes: item 33 starts at 40 and item 34 at 64.
enum class Kind { Long, Text, Font, Byte };

// One place in a settings area. The offsets are the layout of records already on disk, so moving
// an item would make old records read wrongly.
struct Item {
    int item;  // 0 for a reserved place that only takes its default
    std::size_t offset;
    Kind kind;
    std::size_t width;  // text: characters
    std::int32_t defaultValue;
    const char* defaultText;
};

// Record 1.
const Item kGeneral[] = {
    {2, 0, Kind::Long, 4, 1, nullptr},   {3, 4, Kind::Long, 4, 15, nullptr},
    {0, 8, Kind::Long, 4, 1, nullptr},   {6, 16, Kind::Long, 4, 0, nullptr},
    {0, 28, Kind::Long, 4, 1, nullptr},  {10, 32, Kind::Long, 4, 17, nullptr},
    {11, 36, Kind::Long, 4, 0, nullptr}, {12, 40, Kind::Long, 4, 17, nullptr},
    {13, 44, Kind::Long, 4, 7, nullptr}, {16, 48, Kind::Long, 4, 2, nullptr},
    {14, 56, Kind::Text, 100, 0, ""},    {19, 156, Kind::Long, 4, 0, nullptr},
};

// Record 9. Item 60: 1 wraps exported text lines at the column of item 58; 0 copies them as
// they are. Item 40: 0 opens the thread tree with the message browse, 1 only on its command.
const Item kDisplay[] = {
    {22, 0, Kind::Long, 4, 255, nullptr},     {23, 4, Kind::Long, 4, 12632256, nullptr},
    {24, 8, Kind::Long, 4, 8388608, nullptr}, {25, 12, Kind::Long, 4, 255, nullptr},
    {26, 16, Kind::Long, 4, 4, nullptr},      {27, 20, Kind::Long, 4, 4, nullptr},
    {28, 24, Kind::Long, 4, 4, nullptr},      {29, 28, Kind::Long, 4, 4, nullptr},
    {30, 32, Kind::Long, 4, 4, nullptr},      {32, 36, Kind::Long, 4, 0, nullptr},
    {33, 40, Kind::Font, 20, 8, "Arial"},     {34, 64, Kind::Font, 20, 8, "Arial"},
    {35, 88, Kind::Font, 20, 8, "Arial"},     {36, 112, Kind::Font, 20, 8, "Arial"},
    {37, 136, Kind::Long, 4, 0, nullptr},     {38, 140, Kind::Long, 4, 1, nullptr},
    {39, 144, Kind::Long, 4, 1, nullptr},     {40, 148, Kind::Long, 4, 0, nullptr},
    {0, 152, Kind::Text, 15, 0, ""},          {42, 167, Kind::Long, 4, 0, nullptr},
    {46, 171, Kind::Long, 4, 0, nullptr},     {47, 175, Kind::Long, 4, 0, nullptr},
    {48, 179, Kind::Long, 4, 0, nullptr},     {57, 183, Kind::Long, 4, 0, nullptr},
    {58, 187, Kind::Long, 4, 78, nullptr},    {59, 191, Kind::Long, 4, 1, nullptr},
    {60, 195, Kind::Long, 4, 0, nullptr},     {0, 199, Kind::Text, 1, 0, ""},
};

// Record 10.
const Item kWordSearch[] = {
    {44, 0, Kind::Text, 100, 0, nullptr},     {49, 100, Kind::Byte, 1, 1, nullptr},
    {50, 101, Kind::Long, 4, 10000, nullptr}, {51, 105, Kind::Byte, 1, 0, nullptr},
    {52, 106, Kind::Byte, 1, 0, nullptr},     {53, 107, Kind::Byte, 1, 1, nullptr},
    {54, 108, Kind::Byte, 1, 1, nullptr},     {55, 109, Kind::Byte, 1, 1, nullptr},
    {56, 110, Kind::Byte, 1, 1, nullptr},
};

// Window places: x, y, width, height of the 25 slots of each set.
constexpr std::int16_t kWindowDefaults[2][25][4] = {
    {{0, 0, 324, 147}, {0, 0, 479, 221}, {408, 0, 120, 282}, {304, 0, 116, 209}, {0, 0, 403, 282},
     {0, 0, 300, 209}, {0, 0, 289, 158}, {0, 0, 280, 110},   {0, 0, 272, 100},   {0, 0, 293, 117},
     {0, 0, 317, 138}, {0, 0, 324, 147}, {0, 0, 389, 220},   {0, 0, 191, 84},    {0, 0, 200, 100},
     {0, 0, 165, 100}, {0, 0, 377, 208}, {0, 0, 333, 206},   {0, 0, 145, 133},   {0, 0, 231, 158},
     {0, 0, 162, 64},  {0, 0, 528, 282}, {0, 0, 420, 209},   {0, 0, 300, 120},   {0, 0, 272, 105}},
    {{0, 0, 310, 120}, {0, 0, 353, 215}, {0, 0, 350, 182}, {0, 0, 272, 100}, {0, 0, 377, 190},
     {0, 0, 100, 90},  {0, 0, 270, 236}, {0, 0, 316, 110}, {0, 0, 285, 158}, {0, 0, 373, 222},
     {0, 0, 237, 125}, {0, 0, 272, 124}, {0, 0, 145, 70},  {0, 0, 189, 124}, {0, 0, 216, 110},
     {0, 0, 255, 235}, {0, 0, 479, 180}, {0, 0, 267, 138}, {0, 0, 267, 184}, {0, 0, 250, 64},
     {0, 0, 272, 167}, {0, 0, 377, 214}, {0, 0, 353, 216}, {0, 0, 173, 107}, {0, 0, 0, 0}},
};

// One row for each list from 1 to 20, with the widths of its columns 1 to 5. In the record the
// same values are stored column by column, see columnDefaults.
constexpr std::int16_t kColumnDefaults[20][5] = {
    {53, 76, 175, 80, 192},  {53, 76, 175, 80, 192},  {0, 0, 0, 0, 0},         {0, 0, 0, 0, 0},
    {120, 120, 120, 100, 0}, {120, 120, 120, 100, 0}, {90, 45, 35, 45, 45},    {95, 95, 45, 45, 0},
    {62, 45, 50, 50, 30},    {40, 20, 115, 180, 180}, {40, 20, 115, 180, 180}, {75, 75, 120, 10, 0},
    {120, 180, 10, 0, 0},    {0, 0, 0, 0, 0},         {125, 25, 0, 0, 0},      {100, 35, 0, 0, 0},
    {100, 150, 0, 0, 0},     {100, 50, 0, 0, 0},      {105, 28, 42, 42, 42},   {125, 25, 0, 0, 0},
};

// Batch sizes of the speed steps 1-7, and the size when the step is not 1-7.
constexpr std::int32_t kSpeeds[6][8] = {
    {50, 100, 250, 500, 750, 1000, 1250, 500},  // 26 duplicate elimination
    {50, 100, 200, 275, 350, 500, 700, 300},    // 27 count and purge
    {1, 3, 7, 10, 20, 30, 40, 4},               // 28 keyword indexing
    {1, 3, 7, 10, 20, 30, 40, 4},               // 29 find text
    {8, 16, 30, 50, 70, 85, 100, 4},            // 30 import and merge
    {10, 20, 20, 25, 25, 50, 50, 0},            // 31 second import value, from item 30
};

// The settings in memory, one set for the whole program. Loads fill it, get and set work on it
// alone, and only a write back brings changes to disk. The export formats and speeds are in no
// record and start at 0 on each run.
struct Images {
    Image general{}, display{}, paths{}, wordSearch{};
    Image windows[2]{};
    Image columns{};
    std::int32_t exportFormats[3]{};  // items 61-63
    std::int32_t speeds[6]{};
    Images() {
        // Before the first load every text is blank.
        for (Image* im : {&general, &display, &paths, &wordSearch}) im->fill(0);
        // The blanked spans are the two paths of 100 characters, the search path and item 14,
        // which begins at byte 56.
        std::memset(paths.data(), ' ', 200);
        std::memset(wordSearch.data(), ' ', 100);
        std::memset(general.data() + 56, ' ', 100);
    }
};

Images& images() {
    static Images im;
    return im;
}

// The copy through memcpy is needed because many items lie at offsets that are no multiple of 4,
// such as item 42 at 167, where a direct 32-bit access would be undefined.
std::int32_t getLong(const Image& im, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, im.data() + at, 4);
    return v;
}
void putLong(Image& im, std::size_t at, std::int32_t v) {
    std::memcpy(im.data() + at, &v, 4);
}
std::int16_t getShort(const Image& im, std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, im.data() + at, 2);
    return v;
}
void putShort(Image& im, std::size_t at, std::int16_t v) {
    std::memcpy(im.data() + at, &v, 2);
}
// The stored text has no terminator, so the view gets its width explicitly; without it the read
// would run into the next item.
std::string getText(const Image& im, std::size_t at, std::size_t width) {
    return std::string(
        clip(std::string_view(reinterpret_cast<const char*>(im.data() + at), width)));
}
void putText(Image& im, std::size_t at, std::size_t width, const std::string& text) {
    assignFixed(reinterpret_cast<char*>(im.data() + at), width, text);
}
// Passing the same byte twice tests for that one byte alone.
bool allBytes(const Image& im, std::size_t at, std::size_t n, std::uint8_t a, std::uint8_t b) {
    return std::all_of(im.begin() + at, im.begin() + at + n,
                       [&](std::uint8_t c) { return c == a || c == b; });
}

// The defaults go into every item that holds nothing.
void applyDefaults(Image& im, const Item* items, std::size_t n) {
    // Zero means "not set": item 3 stored as 0 becomes 15, while a stored 20 stays. So for an item
    // whose default is not 0, a saved 0 comes back as the default at the next load.
    for (std::size_t i = 0; i < n; ++i) {
        const Item& it = items[i];
        switch (it.kind) {
            case Kind::Long:
                if (getLong(im, it.offset) == 0) putLong(im, it.offset, it.defaultValue);
                break;
            case Kind::Byte:
                if (im[it.offset] == 0) im[it.offset] = static_cast<std::uint8_t>(it.defaultValue);
                break;
            case Kind::Text:
                // Only an all-zero text takes its default. A text the user has emptied is stored
                // as blanks and stays blank.
                if (allBytes(im, it.offset, it.width, 0, 0))
                    putText(im, it.offset, it.width, it.defaultText);
                break;
            case Kind::Font:
                // A name that is all zero (a new record) or all blank has never been chosen.
                if (allBytes(im, it.offset, it.width, 0, ' '))
                    putText(im, it.offset, it.width, it.defaultText);
                // Name and number of a font are tested separately, so a chosen name without a
                // number keeps the name and gets 8.
                if (getLong(im, it.offset + it.width) == 0)
                    putLong(im, it.offset + it.width, it.defaultValue);
                break;
        }
    }
}

// Item 0 is never found, which keeps the reserved places out of reach of get and set;
// applyDefaults still fills them.
const Item* findItem(const Item* items, std::size_t n, int item) {
    for (std::size_t i = 0; i < n; ++i)
        if (items[i].item == item && item != 0) return &items[i];
    return nullptr;
}

// An unknown item is an error in the calling code, not in the data, so the program is halted
// rather than continued with a wrong setting.
void invalidItem() {
    showMessage("Internal Error - invalid xType", "Error!", Icon::Warning);
    halt({});
}

// Returns 0 so that a load or write can hand it straight on as its own result.
std::uint8_t notAvailable() {
    showMessage("The control file is not available - no access to application!", "Fatal Error!");
    return 0;
}

void toArea(const Image& im) {
    std::memcpy(CTL.CTLFIELD.data(), im.data(), kArea);
}
void fromArea(Image& im) {
    std::memcpy(im.data(), CTL.CTLFIELD.data(), kArea);
}

// Positions the Control buffer on record `id`; false when there is none.
bool getRecord(std::uint8_t id) {
    // The buffer is cleared before the key value is set, so nothing of the record used before
    // remains. After a miss the error code stays on Control, where loadPlain looks at it.
    CTL.file.clear();
    CTL.ID = id;
    return Control.get(CTL.IdKey);
}

// Adds record `id` with `area` as its settings and `counter` as its id counter.
bool addRecord(std::uint8_t id, std::uint32_t counter, const Image& area) {
    // Clearing must come first, as it would also wipe the id, counter and area set below.
    CTL.file.clear();
    CTL.ID = id;
    CTL.NEXTNUMBER = counter;
    toArea(area);
    return UppDat(Control, kOpAdd, kReport);
}

// Konfig's load: the record is held, given its defaults and written back at once.
std::uint8_t loadHeld(std::uint8_t id, Image& im, const Item* items, std::size_t n) {
    OP_CLOSE(kOpen, 8);
    std::uint8_t ok = 1;
    // A new record gets an area of zeros, which applyDefaults then fills like any unset item. Only
    // record 1 carries the id counter, so the others start with 0.
    if (!getRecord(id)) ok = addRecord(id, id == 1 ? kFirstId : 0, Image{});
    if (ok) {
        // The record is read a second time, now under a hold, because the first read did not
        // protect it and another program instance may have changed it since.
        CTL.file.clear();
        CTL.ID = id;
        ok = static_cast<std::uint8_t>(HoldRec(Control, CTL.IdKey, 1, 5));
    }
    if (ok) {
        fromArea(im);
        // Record 1 holds the id counter beside its settings. It is raised to the lowest permitted
        // id here, and a higher value is left alone.
        if (id == 1 && CTL.NEXTNUMBER < kFirstId) CTL.NEXTNUMBER = kFirstId;
        applyDefaults(im, items, n);
        // The completed image goes back into the record, so memory and disk agree after a
        // successful load.
        toArea(im);
        ok = UppDat(Control, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

// AutoPath's and WSVars' load: read as it stands, created with `fresh` when missing.
std::uint8_t loadPlain(std::uint8_t id, Image& im, const Image& fresh) {
    OP_CLOSE(kOpen, 8);
    std::uint8_t ok = 1;
    // Unlike loadHeld, this applies no defaults to a record that exists: a value saved as 0 stays
    // 0.
    if (getRecord(id)) {
        fromArea(im);
    } else if (Control.errorCode() == err::kRecordNotFound) {
        ok = addRecord(id, 0, fresh);
        // The image takes the starting values even when the add failed, so memory holds usable
        // settings while the caller gets 0.
        im = fresh;
    } else {
        CTL.file.clear();  // a failed get clears the record
        fromArea(im);
    }
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

// Write back: the record is held, takes the image and is written.
std::uint8_t writeBack(std::uint8_t id, const Image& im) {
    OP_CLOSE(kOpen, 8);
    CTL.file.clear();
    CTL.ID = id;
    // The fresh read under the hold matters most for record 1: only the settings area is replaced
    // below, and the id counter goes back as just read. Writing an older counter would hand out
    // the same ids again.
    std::uint8_t ok = static_cast<std::uint8_t>(HoldRec(Control, CTL.IdKey, 1, 5));
    if (ok) {
        toArea(im);
        ok = UppDat(Control, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

// Actions: 1 load, 2 set, 3 get, 4 write back. Set and get touch only the image, so a set is lost
// unless action 4 follows. A Long uses `value`, a Text uses `text` and a Font uses both; the other
// argument is left unchanged.
std::uint8_t konfigRecord(int action, const Item* items, std::size_t n, Image& im, std::uint8_t id,
                          int item, std::int32_t& value, std::string& text, bool strict) {
    switch (action) {
        case 1:
            return loadHeld(id, im, items, n);
        case 4:
            return writeBack(id, im);
        case 2:
        case 3: {
            const Item* it = findItem(items, n, item);
            if (!it) {
                // For the strict record an unknown item halts the program, except when item 20 is
                // set. For the other record it is ignored, and a get leaves the caller's variables
                // as they were.
                if (strict && !(action == 2 && item == 20)) invalidItem();
                return 1;  // item 20 has no place to go
            }
            const bool set = action == 2;
            switch (it->kind) {
                case Kind::Long:
                    if (set)
                        putLong(im, it->offset, value);
                    else
                        value = getLong(im, it->offset);
                    break;
                case Kind::Text:
                    if (set)
                        putText(im, it->offset, it->width, text);
                    else
                        text = getText(im, it->offset, it->width);
                    break;
                case Kind::Font:
                    if (set) {
                        putText(im, it->offset, it->width, text);
                        putLong(im, it->offset + it->width, value);
                    } else {
                        text = getText(im, it->offset, it->width);
                        value = getLong(im, it->offset + it->width);
                    }
                    break;
                // Neither of the two tables used with this function has a Byte item; WSVars moves
                // those itself.
                case Kind::Byte:
                    break;
            }
            return 1;
        }
        default:
            return 1;
    }
}

Image windowDefaults(int set) {
    Image im{};
    // The values are stored by kind: all 25 x first, then all y, widths and heights. Example: the
    // width of slot 3 in set 0 has v = 2 and s = 2, so 120 goes to byte (2 * 25 + 2) * 2 = 104.
    for (int s = 0; s < 25; ++s)
        for (int v = 0; v < 4; ++v)
            putShort(im, static_cast<std::size_t>((v * 25 + s) * 2), kWindowDefaults[set][s][v]);
    return im;
}

Image columnDefaults() {
    Image im{};
    // Stored column by column, 20 lists each. Example: column 3 of list 9 has c = 2 and l = 8, so
    // 50 goes to byte (2 * 20 + 8) * 2 = 96.
    for (int l = 0; l < 20; ++l)
        for (int c = 0; c < 5; ++c)
            putShort(im, static_cast<std::size_t>((c * 20 + l) * 2), kColumnDefaults[l][c]);
    return im;
}

// The load shared by the window places and the column widths: the defaults record is made
// once (counter 1) and never read back; the current one is read, or made from the defaults.
std::uint8_t loadWithDefaults(std::uint8_t defaultsId, std::uint8_t currentId, Image& im,
                              const Image& defaults) {
    OP_CLOSE(kOpen, 8);
    std::uint8_t ok = 1;
    if (!getRecord(defaultsId)) ok = addRecord(defaultsId, 1, defaults);
    // The defaults are in place before the current record is read, so the image is usable even
    // when that record is missing and cannot be added.
    im = defaults;
    if (getRecord(currentId))
        fromArea(im);
    else if (ok)
        ok = addRecord(currentId, 0, defaults);
    OP_CLOSE(kClose, 8);
    return ok ? 1 : notAvailable();
}

std::uint8_t windowPos(int set, int action, int slot, std::string& buffer) {
    Image& im = images().windows[set];
    // Set 0 keeps its defaults in record 2 and the current places in record 3; set 1 uses 7 and 8.
    const auto defaultsId = static_cast<std::uint8_t>(set == 0 ? 2 : 7);
    switch (action) {
        case 1:
            return loadWithDefaults(defaultsId, defaultsId + 1, im, windowDefaults(set));
        case 4:
            return writeBack(defaultsId + 1, im);
        case 5:
            // Resets the places in memory only; action 4 must follow to keep them on disk.
            im = windowDefaults(set);
            return 1;
        case 2:
        case 3: {
            if (slot < 1 || slot > 25) return 1;
            // The buffer carries x, y, width and height as four 16-bit numbers, 8 bytes in all. A
            // shorter buffer on a set changes nothing.
            if (action == 3) buffer.assign(8, '\0');
            for (int v = 0; v < 4; ++v) {
                const auto at = static_cast<std::size_t>((v * 25 + slot - 1) * 2);
                if (action == 3) {
                    const std::int16_t x = getShort(im, at);
                    std::memcpy(buffer.data() + v * 2, &x, 2);
                } else if (buffer.size() >= 8) {
                    std::int16_t x;
                    std::memcpy(&x, buffer.data() + v * 2, 2);
                    // A value of 2000 or more is dropped and the stored one kept, each of the four
                    // on its own: with x = 2400 and y = 50 only y changes.
                    if (x < 2000) putShort(im, at, x);
                }
            }
            return 1;
        }
        default:
            return 1;
    }
}

}  // namespace

// Actions 1 to 4 go to record 1 and 6 to 9 to record 9 with the same meaning less 5, so 8 becomes
// 3, a get. Actions 24 and 25 set and get the export formats, which have no load or write back.
std::uint8_t Konfig(int action, int item, std::int32_t& value, std::string& text) {
    Images& im = images();
    if (action >= 1 && action <= 4)
        return konfigRecord(action, kGeneral, std::size(kGeneral), im.general, 1, item, value, text,
                            true);
    if (action >= 6 && action <= 9)
        return konfigRecord(action - 5, kDisplay, std::size(kDisplay), im.display, 9, item, value,
                            text, false);
    if ((action == 24 || action == 25) && item >= 61 && item <= 63) {
        if (action == 24)
            im.exportFormats[item - 61] = value;
        else
            value = im.exportFormats[item - 61];
    }
    return 1;
}

// Finds the right record from the item number alone. It reads memory, so the record must have been
// loaded before. An unknown item or a plain text gives 0, a font its number.
std::int32_t KonfigValue(int item) {
    std::int32_t v = 0;
    std::string t;
    if (findItem(kGeneral, std::size(kGeneral), item))
        Konfig(3, item, v, t);
    else if (item >= 61 && item <= 63)
        Konfig(25, item, v, t);
    else
        Konfig(8, item, v, t);
    return v;
}

// Works as KonfigValue does, for texts: a font gives its name, and a number or unknown item gives
// an empty string.
std::string KonfigText(int item) {
    std::int32_t v = 0;
    std::string t;
    if (findItem(kGeneral, std::size(kGeneral), item))
        Konfig(3, item, v, t);
    else
        Konfig(8, item, v, t);
    return t;
}

std::uint8_t AutoPath(int action, int item, std::string& text) {
    Image& im = images().paths;
    switch (action) {
        case 1: {
            // These starting paths are used only when record 4 does not exist yet. They are built
            // from Mem.Net, which must be set before the first load.
            Image fresh{};
            putText(fresh, 0, 100, Mem.Net.str() + "/TEMP");
            putText(fresh, 100, 100, Mem.Net.str());
            return loadPlain(4, im, fresh);
        }
        case 4:
            return writeBack(4, im);
        case 2:
        case 3:
            // Item 17 is the first 100 bytes of the area and 18 the second. The test comes first
            // because the lines below would take any other number for 18.
            if (item != 17 && item != 18) {
                invalidItem();
                return 1;
            }
            if (action == 2)
                putText(im, item == 17 ? 0 : 100, 100, text);
            else
                text = getText(im, item == 17 ? 0 : 100, 100);
            return 1;
        default:
            return 1;
    }
}

namespace {

// Both stay null until RegisterWordDefinition is called, and WSVars then works with its record
// alone.
void (*loadWordDefinition)() = nullptr;
void (*saveWordDefinition)() = nullptr;

}  // namespace

void RegisterWordDefinition(void (*load)(), void (*save)()) {
    loadWordDefinition = load;
    saveWordDefinition = save;
}

std::uint8_t WSVars(int action, int item, std::string& text, std::uint8_t& flag,
                    std::int32_t& number) {
    Image& im = images().wordSearch;
    switch (action) {
        case 1: {
            if (loadWordDefinition != nullptr) loadWordDefinition();
            Image fresh{};
            putText(fresh, 0, 100, Mem.FileDir.str());
            // The first table entry is left out because its default text is a null pointer; its
            // place was filled with Mem.FileDir on the line above.
            applyDefaults(fresh, kWordSearch + 1, std::size(kWordSearch) - 1);
            const std::uint8_t ok = loadPlain(10, im, fresh);
            if (im[100] == ' ') {
                // An old record whose flags were never set: items 49-55 take their defaults.
                for (std::size_t i = 100; i <= 109; ++i) im[i] = 0;
                // Seven entries from the second on are items 49 to 55, bytes 100 to 109. Item 56
                // at byte 110 keeps what the record held.
                applyDefaults(im, kWordSearch + 1, 7);
            }
            return ok;
        }
        case 4: {
            const std::uint8_t ok = writeBack(10, im);
            // The word definition is saved even when the record could not be written; the result
            // tells only about the record.
            if (saveWordDefinition != nullptr) saveWordDefinition();
            return ok;
        }
        case 2:
        case 3: {
            const Item* it = findItem(kWordSearch, std::size(kWordSearch), item);
            if (!it) {
                invalidItem();
                return 1;
            }
            const bool set = action == 2;
            // The kind of the item decides which argument is used: `text`, `number` or, for the
            // one-byte items, `flag`. The other two are left unchanged.
            if (it->kind == Kind::Text) {
                if (set)
                    putText(im, it->offset, it->width, text);
                else
                    text = getText(im, it->offset, it->width);
            } else if (it->kind == Kind::Long) {
                if (set)
                    putLong(im, it->offset, number);
                else
                    number = getLong(im, it->offset);
            } else {
                if (set)
                    im[it->offset] = flag;
                else
                    flag = im[it->offset];
            }
            return 1;
        }
        default:
            return 1;
    }
}

std::uint8_t WindowPos(int action, int slot, std::string& buffer) {
    return windowPos(0, action, slot, buffer);
}

std::uint8_t WindowPos2(int action, int slot, std::string& buffer) {
    return windowPos(1, action, slot, buffer);
}

std::uint8_t ListCol(int action, ListColumns* control, int list, int columns, std::string& buffer) {
    Image& im = images().columns;
    switch (action) {
        case 1:
            return loadWithDefaults(5, 6, im, columnDefaults());
        case 4:
            return writeBack(6, im);
        case 5:
            im = columnDefaults();
            return 1;
        case 2:
        case 3: {
            if (list < 1 || list > 20) return 1;
            // Lists 1 and 2 pass their widths in a buffer of five 16-bit numbers, and the others
            // directly through the list control. Without a control nothing is moved and the result
            // is still 1.
            const bool viaBuffer = list <= 2;
            if (!viaBuffer && !control) return 1;
            if (viaBuffer && action == 3) buffer.assign(10, '\0');
            for (int c = 1; c <= 5; ++c) {
                // The first two columns are moved whatever `columns` says; later ones only up to
                // that count. With 3 columns, c = 3 is moved and c = 4 ends the loop.
                if (!viaBuffer && c > 2 && columns <= c - 1) break;
                const auto at = static_cast<std::size_t>(((c - 1) * 20 + list - 1) * 2);
                if (action == 3) {
                    const std::int16_t w = getShort(im, at);
                    if (viaBuffer)
                        std::memcpy(buffer.data() + (c - 1) * 2, &w, 2);
                    else
                        control->setColumnWidth(c, w);
                    continue;
                }
                std::int32_t w = 0;
                if (viaBuffer) {
                    if (buffer.size() < 10) return 1;
                    std::int16_t s;
                    std::memcpy(&s, buffer.data() + (c - 1) * 2, 2);
                    w = s;
                } else {
                    w = control->columnWidth(c);
                }
                if (w > 600) continue;  // a runaway width keeps the stored one
                // Widths below 5 are raised to 5, so a column dragged shut can still be seen and
                // widened: 0 is stored as 5, 601 is not stored at all. The limit of 600 also makes
                // the cast to 16 bits exact.
                putShort(im, at, static_cast<std::int16_t>(std::max(w, 5)));
            }
            return 1;
        }
        default:
            return 1;
    }
}

// Gives the built-in width, not the stored one, and needs no load. A list or column out of range
// gives 0.
std::int16_t ListColDefault(int list, int column) {
    if (list < 1 || list > 20 || column < 1 || column > 5) return 0;
    return kColumnDefaults[list - 1][column - 1];
}

std::int32_t SpeedVal(int action, int item) {
    Images& im = images();
    if (action == 2) {
        for (int i = 0; i < 5; ++i) {
            // The steps come from Konfig items 26 to 30, so record 9 must be loaded first.
            // Example: step 4 of item 26 gives 500; a step of 0 or 9 for item 28 takes the last
            // entry, 4.
            const std::int32_t step = KonfigValue(26 + i);
            im.speeds[i] = step >= 1 && step <= 7 ? kSpeeds[i][step - 1] : kSpeeds[i][7];
            // Item 30 sets two values: step 4 gives 50 for item 30 and 25 for item 31.
            if (i == 4 && step >= 1 && step <= 7) im.speeds[5] = kSpeeds[5][step - 1];
        }
        return 1;
    }
    // Returns the value worked out by the last action 2, and 0 before the first one. A step
    // changed in Konfig has no effect here until action 2 runs again.
    if (action == 3 && item >= 26 && item <= 31) return im.speeds[item - 26];
    return 0;
}

namespace {
// While a counter is lent, NextNr takes ids from it instead of from the Control file. The pointer
// is not owned, so the counter must live until EndIdLoan.
struct IdLoan {
    std::uint32_t* counter = nullptr;
    std::uint32_t end = 0;  // after the last id handed out from it
};
IdLoan& idLoan() {
    static IdLoan loan;
    return loan;
}
}  // namespace

void LendIdCounter(std::uint32_t* runCounter) {
    // A new loan replaces the one before and starts with an end of 0.
    idLoan() = IdLoan{runCounter, 0};
}

std::uint32_t EndIdLoan() {
    // The end is read before the loan is cleared. 0 tells the caller that no id was taken from the
    // counter.
    const std::uint32_t end = idLoan().end;
    idLoan() = IdLoan{};
    return end;
}

std::uint32_t NextNr() {
    if (IdLoan& loan = idLoan(); loan.counter != nullptr) {
        // Example: with the counter at 500, two calls return 500 and 501 and leave both the
        // counter and `end` at 502.
        const std::uint32_t id = (*loan.counter)++;
        loan.end = *loan.counter;
        return id;
    }
    auto fail = [] {
        showMessage(std::string(clip(errorText())) + "\r\nNext ID cannot be generated!",
                    "Control File Error", Icon::Warning, kButtonOk, kButtonOk,
                    Silence::UnattendedOrFailed);
        // 0 stands for "no id", so callers must test for it before they use the result.
        return 0u;
    };
    // Taking the counter and raising it happen under a hold, so that two program instances
    // never hand out the same id.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CTL.file.clear();
        CTL.ID = 1;
        Control.hold(5);
        // Control must already be open, as nothing here opens it. With a counter of 120 this call
        // returns 120 and stores 121 for the next one.
        if (Control.get(CTL.IdKey)) {
            const std::uint32_t id = CTL.NEXTNUMBER;
            CTL.NEXTNUMBER = id + 1;
            if (!Control.put()) {
                // The hold must not outlive the failure: the next caller would wait for it.
                const Error failed{errorCode(), errorText()};
                Control.release();
                setLastError(failed);
                return fail();
            }
            return id;
        }
        // Only a missing record is created. Any other error, such as a record held by someone
        // else, ends the call without an id.
        if (Control.errorCode() != err::kRecordNotFound) return fail();
        CTL.file.clear();
        CTL.ID = 1;
        // The new record is only added here; the second pass reads it under a hold and takes the
        // id from it.
        CTL.NEXTNUMBER = 1;
        // Another instance may add it first: then take the counter it made.
        if (!Control.add() && Control.errorCode() != err::kDuplicateKey) return fail();
    }
    return fail();
}

}  // namespace qv
