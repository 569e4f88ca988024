// Where the receptor grid lies and its nodes.
#pragma once

#include <cstdint>

// Settles GridCentreX/Y once per run: the REC centre, or the rounded mean
// position of the point and line sources and the elements of split sources
// ("Nincs kibocsátó forrás" and exit code 1 when there is none).
void ComputeGridCentre();

// Lays out the grid nodes of the current level (position, height
// CurrentLevel, konc 0, inside-building flag) and clears the observation
// points; in a "hatastav" run only clears every konc.
void SetupReceptorGrid();

// In a "hatastav" run the grid records are never laid out: they all lie at
// the same place and receive the same contributions, so the transmissions
// compute the first of them for all the records before UnplacedGridEnd()
// (0 in every other run) and SpreadUnplacedGrid then copies its results
// onto the others.
int64_t UnplacedGridEnd();
void SpreadUnplacedGrid();
