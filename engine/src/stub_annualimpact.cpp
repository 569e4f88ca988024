// Placeholder until the annual, impact distance steps are built; delete this file then.
#include <string>

#include "annual.h"
#include "impact.h"

void TransmissionAnnual(TForrasArray&, TReceptorArray&, bool) {}
void RunImpactDistances() {}
void ComputeImpactDistance(int, bool) {}
