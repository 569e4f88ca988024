/*
 * Turns the sticky floating-point flags into EngineError: ClearFloatingPointFlags opens a checked
 * span, and CheckFloatingPoint or Checked closes it.
 */
#include "base/fpcheck.h"

#include <cfenv>
#include <cmath>

#include "base/errors.h"

void ClearFloatingPointFlags() { std::feclearexcept(FE_ALL_EXCEPT); }

void CheckFloatingPoint() {
    const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    if (raised == 0) return;
    std::feclearexcept(FE_ALL_EXCEPT);
    // All flags are cleared before throwing, so a later check does not report the same fault
    // again. When several flags are raised, invalid wins over division by zero, which wins over
    // overflow.
    if (raised & FE_INVALID) throw EngineError("Invalid floating point operation");
    if (raised & FE_DIVBYZERO) throw EngineError("Floating point division by zero");
    throw EngineError("Floating point overflow");
}

double Checked(double value) {
    CheckFloatingPoint();
    // A NaN or infinity that only passed through arithmetic raises no flag, so the value itself is
    // checked too.
    if (std::isnan(value)) throw EngineError("Invalid floating point operation");
    if (std::isinf(value)) throw EngineError("Floating point overflow");
    return value;
}
