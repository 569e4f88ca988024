// Global state of one engine run: the tables and the run-wide values that
// every step of the calculation reads and writes. All of it lives from the
// start of the run to its end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "records.h"
#include "runmodes.h"

// ---- tables ----
extern TForrasArray Sources;
extern int LastSourceIndex;  // Sources.size() - 1
extern std::vector<akadaly> Buildings;
extern int LastBuildingIndex;
extern std::array<szennyezo, kMaxPollutants + 1> Pollutants;  // [1..20]
extern int PollutantCount;
extern int SelectedPollutant;
extern TReceptorArray Receptors;  // grid nodes, then observation points
extern int64_t GridReceptorCount;
extern int PointCount;
extern TReceptorArray AreaReceptors;
extern std::array<hatmetadat, kMaxImpactCases + 1> MetCases;  // [0..16]
extern int MetCaseCount;
// AnnualMetTable[w][s][n]: wind class 1..9, stability class 1..6, sector 1..16
extern double AnnualMetTable[kWindClasses + 1][kStabilityClasses + 1][kSectors + 1];
extern int NonzeroFreqCount;
extern std::vector<double> ImpactProfile;     // [0..100000]
extern std::vector<double> MaxImpactProfile;  // [0..100000]
extern std::array<CornerPoint, kMaxPolygon + 1> ImpactPolygon;  // [1..100]
extern int PolygonEdgeCount;
extern TBackupIndex BackupIndex;

// ---- input and current meteorological situation ----
extern std::string ProjectName;
extern double WindSpeed;
extern double WindDirection;  // mathematical angle, degrees
extern double WindHeight;
extern double AmbientTemp;
extern double StabilityP;
extern std::string Terrain;
extern double TerrainSigmaCorr;
extern double Roughness;
extern bool AnnualMetLoaded;
extern bool ImpactMetLoaded;
extern int AutosaveMinutes;
extern double OutputMultiplier;

// ---- receptor grid ----
extern int GridExtentX, GridExtentY;
extern int GridStepX, GridStepY;
extern int64_t GridCols;
extern int GridRows;
extern double GridCentreX, GridCentreY;
extern bool GridCentreGiven;
extern std::string LevelText;
extern int CurrentLevel;
extern bool MultiLevel;
extern int LevelFrom, LevelTo, LevelStep;
extern int LevelCount;

// ---- run: arguments, naming, progress, timing ----
extern std::string InputPath;
extern std::string PollutantArg;
extern bool DailyAveraging;
extern Averaging AveragingMode;
extern bool TimingRun;
extern int Minutes;
extern bool RowRangeRun;
extern int RowFrom, RowTo;
extern std::string RowRangeSuffix;
extern std::string OutputBase;
extern std::string LevelSuffix;
extern std::string MassUnit, ConcUnit;
extern std::string InputDigest;
extern bool ResumeRun;
extern TimePoint LastSaveTime;
extern TimePoint CalcStartTime;
extern uint32_t StartTicks;
extern int64_t ComputingSourceCount;
extern int64_t PairCounter;
extern int ProgressDone, ProgressSteps;
extern int TabStops;
extern double RunningMax;
extern int MaxSourceIndex;

// Puts every global back to its start value (used by the run start and tests).
void ResetRunState();
