// One run per run name at a time. Two runs of the same input, pollutant,
// mode and row range would share their backup files and temporary names;
// the second one would pair one run's grid with the other's position. Each
// run holds an exclusive lock on OutputBase + ".lock" beside the input from
// the naming to its end. The lock belongs to the process: a run that is
// killed loses it at once, so a lock file left behind never blocks.
#pragma once

#include <string>

// Takes the lock of the run name base. When another run holds it: the
// message, exit code 1 (nothing else is touched). When the lock file cannot
// be made: EngineError (exit code 3).
void LockRun(const std::string& base);
// Removes the lock file and gives up the lock, if this run took it.
void UnlockRun();
