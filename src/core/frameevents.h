// What the windows of every folder post to the frame (thread 1), and the thread-manager
// groups by which the frame closes them.
#pragma once

namespace qv {

// User events of the frame.
enum FrameEvent {
    kToolbarOff = 1288,
    kAllUsable = 1289,
    kDatabaseChosen = 1298,
    kDatabasesChanged = 1299,
    kHousekeepingClosed = 1330,
    kSettingsClosed = 1331,
    kDeleteDatabase = 1318,
    kDeleteDatabaseNow = 1319,
    kBrowseRows = 1345,
    kBrowseEmpty = 1346,
    kTaskDue = 1369,
    kStartImport = 1377,
    kStepPurge = 1378,
    kStepIndex = 1380,
    kStepCount = 1381,
    kStepMerge = 1382,
    kShowDefinitions = 1384,
    kNextDefinition = 1385,
    kHousekeeping = 1392,
    kRunFailed = 1393,
    kRunEnded = 1394,
    kFirstRunWizard = 1396,
};
constexpr int kAllUsableEvent = kAllUsable;
constexpr int kFirstRunWizardEvent = kFirstRunWizard;

// The navigation and filter controls the frame passes on to the active child window, as the
// event kControlEventBase + control number.
constexpr int kControlEventBase = 0x10000;
constexpr int kFirstControl = 2000, kLastControl = 2012, kStepControl = 2003;

// The thread-manager groups.
constexpr const char* kFindGroup = "FindGroup";
constexpr const char* kImportGroup = "ImportGroup";
constexpr const char* kNotToolsGroup = "NotToolsGroup";

// Frame events the commands post.
constexpr int kToolbarOffEvent = 1288;

}  // namespace qv
