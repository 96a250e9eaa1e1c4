// The busy-window count of the task run: a window under which no scheduled run may start
// counts itself while it is open. The task run reads and changes it through NextTask 12-14;
// the windows of the lower folders change it here.
#pragma once

namespace qv {

void BusyWindowOpened();
// Never below 0.
void BusyWindowClosed();
bool BusyWindowsOpen();

}  // namespace qv
