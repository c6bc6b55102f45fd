// Ownership between processes: an advisory lock on one file, holding the owner's process id.
// The kernel drops the lock when its holder dies, so a crashed owner never locks others out.
// The file is $PULSARK_LOCK_FILE when set (tests), else $XDG_RUNTIME_DIR/quaverbox/pulsark.lock,
// else /tmp/quaverbox-<uid>/pulsark.lock.
#pragma once

#include <string>

namespace pulsark {

std::string OwnerLockPath();
// Takes the lock without waiting; false when another process holds it.
bool TakeOwnerLock();
void ReleaseOwnerLock();
bool OwnerLockHeld();
// True when a living process other than this one holds the lock.
bool OtherProcessOwns();

} // namespace pulsark
