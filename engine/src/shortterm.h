// 1-hour and minute transmission on the grid, at the observation points,
// and for single sources (impact-distance profiles).
#pragma once

#include "records.h"

// Adds the contribution of every computing source of the table to every
// receptor's konc (and leaves the spreads of the last contribution in
// szgmy, szgmz).
//
// Grid call (single false, the global tables): loads the input file's
// situation from MetCases[0], lays out the grid of CurrentLevel, continues
// an interrupted level, draws the progress ruler, counts PairCounter,
// writes the per-cent lines of a row-range run, stops a timing run after
// its 15-second sample and autosaves. RunningMax ends as the largest konc.
//
// Single-source call (single true): the caller's own tables and
// meteorological globals; no console text, no grid, no resume, no autosave,
// no pair counting; the 24-hour factor applies when DailyAveraging is set.
// Line sources are evaluated at CurrentLevel, every other source at the
// receptor's own z. RunningMax starts at 0 and ends as the largest konc.
//
// Both: a WindSpeed of exactly 0 is raised to 0.1 first; a floating-point
// fault at a receptor ends the run with "HIBA: sor-##11: <fault>  EOV: x,y".
void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single);

// Building term of the surface roughness between the source point a and
// the receptor b (0 for a segment of length 0).
double BuildingRoughness(const CornerPoint& a, const CornerPoint& b);
