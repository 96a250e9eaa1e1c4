// The conversion program's start-up and its version decision.
//
// ConvStartUp finds the program, data and temporary directories, brings an old settings file
// into "\CFG", reads the stored program version and decides (ConvFlag) between the full
// conversion of a 3.3x installation and the minor upgrade of a 3.5x one; ConvOffer turns the
// decision into what the conversion window shows. An installation whose old files are still
// there (a run that was stopped) is offered its conversion again, whatever version the
// settings hold by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bytestring.h"

namespace qv::conv {

// Start-up in the current directory: true to go on, false (after its message) to end the
// program before any window opens. `ownerDefaults`: the defaults files of the owner strings.
bool ConvStartUp(const std::vector<std::string>& ownerDefaults);

// True when file `fileNumber` opens with the layout the program declares for it (a missing
// file fits). With `showMessage`, a difference is told, naming the database `description`.
bool CheckFileFormat(int fileNumber, bool showMessage, const std::string& description);

// Replaces a directory by its short form (here the path itself); an empty one ends the program.
void ShortenConvPaths(FixedString<100>& dir);

// What the conversion window offers.
struct ConvOfferText {
    std::string text;   // the explanation
    bool startEnabled;  // "S&tart" enabled and selected; otherwise "&Close" is selected
};
ConvOfferText ConvOffer();

// The version for display ("N4.2": 330 shows as 3.30).
std::string VersionText(std::uint32_t version);

}  // namespace qv::conv
