// Annual mean concentrations from the annual meteorology table.
#pragma once

#include "records.h"

void TransmissionAnnual(TForrasArray& sources, TReceptorArray& receptors, bool single);
