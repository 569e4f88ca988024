// Where the receptor grid lies and its nodes.
#pragma once

// Settles GridCentreX/Y once per run: the REC centre, or the rounded mean
// position of the point and line sources and the elements of split sources
// ("Nincs kibocsátó forrás" and exit code 1 when there is none).
void ComputeGridCentre();

// Lays out the grid nodes of the current level (position, height
// CurrentLevel, konc 0, inside-building flag) and clears the observation
// points; in a "hatastav" run only clears every konc.
void SetupReceptorGrid();
