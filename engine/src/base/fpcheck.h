// Floating-point faults of the engine: division by zero, invalid operation
// and overflow are errors of the run, never silent infinities or NaNs.
#pragma once

// Clears the sticky floating-point flags.
void ClearFloatingPointFlags();
// Throws EngineError with the fault's text when a division by zero, an
// invalid operation or an overflow happened since the flags were cleared.
void CheckFloatingPoint();
// Same, also rejecting a value that is not finite.
double Checked(double value);
