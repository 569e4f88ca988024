#pragma once
// Child processes as the system sees them, for the tests that check that a
// stopped run leaves nothing behind.
#include <QtGlobal>

// Alive = exists and is no zombie.
bool ProcessAlive(qint64 pid);
