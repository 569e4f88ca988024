// State of one engine run: the tables and the run-wide values that every
// step of the calculation reads and writes. All of it lives from the start
// of the run to its end, in the one instance TheRun; each member carries its
// start value, so a fresh run is one assignment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "base/clock.h"
#include "input/completeness.h"
#include "run/records.h"
#include "run/runmodes.h"

struct RunState {
    // ---- tables ----
    TForrasArray Sources;
    int LastSourceIndex = -1;  // Sources.size() - 1
    std::vector<akadaly> Buildings;
    int LastBuildingIndex = -1;
    std::array<szennyezo, kMaxPollutants + 1> Pollutants{};  // [1..20]
    int PollutantCount = 0;
    int SelectedPollutant = 0;
    TReceptorArray Receptors;  // grid nodes, then observation points
    int64_t GridReceptorCount = 0;
    int PointCount = 0;
    TReceptorArray AreaReceptors;
    std::array<hatmetadat, kMaxImpactCases + 1> MetCases{};  // [0..16]
    int MetCaseCount = 0;
    // AnnualMetTable[w][s][n]: wind class 1..9, stability class 1..6, sector 1..16
    double AnnualMetTable[kWindClasses + 1][kStabilityClasses + 1][kSectors + 1] = {};
    int NonzeroFreqCount = 0;
    std::vector<double> ImpactProfile;                         // [0..100000]
    std::vector<double> MaxImpactProfile;                      // [0..100000]
    std::array<CornerPoint, kMaxPolygon + 1> ImpactPolygon{};  // [1..100]
    int PolygonEdgeCount = 0;
    TBackupIndex BackupIndex;

    // ---- input and current meteorological situation ----
    std::string ProjectName;
    double WindSpeed = 0;
    double WindDirection = 0;  // mathematical angle, degrees
    double WindHeight = 10;
    double AmbientTemp = 0;
    double StabilityP = 0;
    std::string Terrain;
    double TerrainSigmaCorr = 0;
    double Roughness = 0;
    bool AnnualMetLoaded = false;
    bool ImpactMetLoaded = false;
    int AutosaveMinutes = 10;
    double OutputMultiplier = 1;

    // ---- reading the input file ----
    ParseFlags InputFlags;  // the keywords met so far
    bool EchoInput = true;  // no echo in a row-range run

    // ---- receptor grid ----
    int GridExtentX = 0, GridExtentY = 0;
    int GridStepX = 1, GridStepY = 1;
    int64_t GridCols = 0;
    int GridRows = 0;
    double GridCentreX = 0, GridCentreY = 0;
    bool GridCentreGiven = false;
    std::string LevelText;
    int CurrentLevel = 0;
    bool MultiLevel = false;
    int LevelFrom = 0, LevelTo = 0, LevelStep = 0;
    int LevelCount = 0;

    // ---- run: arguments, naming, progress, timing ----
    std::string InputPath;
    std::string PollutantArg;
    bool DailyAveraging = false;
    Averaging AveragingMode = Averaging::None;
    bool TimingRun = false;
    int Minutes = 0;
    bool RowRangeRun = false;
    int RowFrom = 0, RowTo = 0;
    std::string RowRangeSuffix;
    std::string OutputBase;
    std::string LevelSuffix;
    std::string MassUnit = "mg", ConcUnit = "µg";
    std::string InputDigest;
    bool ResumeRun = false;
    // The position the current level resumed from: a save at or before it
    // would pair the loaded grid with an earlier position and count sources
    // twice after the next resume, so such a save is refused.
    ResumePoint LevelResume;
    int LevelResumeLevel = 0;
    TimePoint LastSaveTime = 0;
    TimePoint CalcStartTime = 0;
    uint32_t StartTicks = 0;
    int64_t ComputingSourceCount = 0;
    int64_t PairCounter = 0;
    int ProgressDone = 0, ProgressSteps = 0;
    int TabStops = 1;
    double RunningMax = 0;
    int MaxSourceIndex = -1;
};

extern RunState TheRun;

// Puts the run state back to its start values (used by the run start and tests).
void ResetRunState();
