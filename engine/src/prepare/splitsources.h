// Splitting area and wall sources into elements (used by PrepareSource).
#pragma once

// Emission rate of the selected pollutant as the source line gives it,
// scaled by the operating hours in an annual run.
double SelectedEmission(int i);

// Area source i: grid-cell elements whose centres lie inside the outline.
void SplitAreaSource(int i);
// Wall source i: elements of about 1 m x 1 m along and up the wall.
void SplitWallSource(int i);
