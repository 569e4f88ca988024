/*
 * Defines TheRun; a reset assigns it a default-built state.
 */
#include "run/runstate.h"

RunState TheRun;

void ResetRunState() { TheRun = RunState{}; }
