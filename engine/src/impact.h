// Impact distance, protection distance and impact area of the sources.
#pragma once

void RunImpactDistances();
void ComputeImpactDistance(int i, bool print);
