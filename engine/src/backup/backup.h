// Backups of a long grid run and the resume decision.
//
// Two files beside the input carry the state of an interrupted run:
// OutputBase + ".bckd" (the grid's konc values, 8-byte little-endian doubles,
// northern row first, west to east, no header) and OutputBase + ".bdix" (the
// 64-byte BackupIndex record: level, source, sector, stability, windclass as
// signed 32-bit little-endian, a length byte and 40 bytes of digest text,
// 3 zero bytes).
//
// How a grid transmission uses this (not in single-source mode):
//
//   // after SetupReceptorGrid():
//   const ResumePoint resume = LoadBackupForLevel();   // sets RunningMax
//   for each source i (and, annual, wind class l, stability m, sector n):
//       if (resume.Skips(i))            // annual: resume.Skips(i, l, m, n)
//           -> draw "#" marks; compute the observation points only
//              (receptors from GridReceptorCount on), no autosave check
//       else
//           -> compute every receptor, then
//              if (AutosaveDue()) Autosave(CurrentLevel, i);       // short-term
//              if (AutosaveDue()) Autosave(CurrentLevel, i, n, m, l);  // annual
//
// The observation points are not in the data file; computing them for the
// skipped steps of a resumed level makes their values equal those of an
// uninterrupted run.
#pragma once

#include <cstdint>
#include <string>

#include "run/records.h"

constexpr int kBackupIndexSize = 64;
constexpr int kBackupDigestMax = 40;

// The backup file names of this run.
std::string BackupDataPath();   // OutputBase + ".bckd"
std::string BackupIndexPath();  // OutputBase + ".bdix"

// Decides whether an interrupted run of an unchanged input is continued:
// reads the index, compares its digest with the input file's, prints the
// notice and sets ResumeRun. Called only when a ".bckd" file exists and the
// run is neither a timing nor a "hatastav" run.
void DecideResume();

// Where a resumed level continues. Inactive: nothing is skipped.
struct ResumePoint {
    bool active = false;
    int source = -1;  // the last source completed before the interruption
    int windclass = 0, stability = 0, sector = 0;  // annual runs only

    // Short-term: source i was completed on the grid before the interruption.
    bool Skips(int i) const { return active && i <= source; }
    // Annual: the step (source i, wind class l, stability m, sector n) lies at
    // or before the saved position in the loop order source, wind class,
    // stability, sector.
    bool Skips(int i, int l, int m, int n) const {
        if (!active) return false;
        if (i != source) return i < source;
        if (l != windclass) return l < windclass;
        if (m != stability) return m < stability;
        return n <= sector;
    }
};

// Start of a level's grid transmission, after the grid has been laid out
// with konc 0. When this level was interrupted, loads the saved grid into
// the receptors and returns the saved position; a damaged data file prints
// its INFO line and the level starts afresh. Sets RunningMax either way.
ResumePoint LoadBackupForLevel();

// True when a backup is due: not a timing or "hatastav" run, a run name is
// set (OutputBase), and at least
// AutosaveMinutes whole minutes have passed since LastSaveTime. Reads the
// clock once; call it after a computed step, never per receptor.
bool AutosaveDue();

// Saves the grid and the position (the step just completed; short-term runs
// pass sector, stability and windclass 0) and sets LastSaveTime. Both files
// are written under temporary names and flushed to disk, then the old index
// is removed and the data file and the index are renamed into place, so a
// kill at any instant leaves an old pair, a new pair or no index at all.
// A failure throws EngineError "HIBA: sor-##1: ..." (data) or
// "HIBA: sor-##3: ..." (index).
void Autosave(int level, int source, int sector = 0, int stability = 0, int windclass = 0);

// Removes the backup files (and temporary files of an interrupted save) of
// a finished run; a missing file is no error.
void DeleteBackupFiles();

// The file routines themselves; each takes the full path.
// Writes the grid's konc values; throws "HIBA: sor-##1: ..." on failure.
void SaveBackupData(const std::string& path);
// Reads the values into the grid receptors and returns the largest (0 when
// all are smaller); -1 with the INFO line when the file cannot be opened,
// is shorter than the grid, cannot be read or holds a value that is no
// finite number.
double LoadBackupData(const std::string& path);
// Writes BackupIndex (64 bytes); throws "HIBA: sor-##3: ..." on failure.
void SaveBackupIndex(const std::string& path);
// Reads 64 bytes into BackupIndex; false with the INFO line when the file
// cannot be opened, is shorter than 64 bytes or does not belong to this run
// (level not on the grid's height list, sector, stability or wind class
// impossible for the averaging mode, negative source, length byte over 40).
bool LoadBackupIndex(const std::string& path);

// The 64-byte layout of the index record.
void EncodeBackupIndex(const TBackupIndex& index, uint8_t out[kBackupIndexSize]);
TBackupIndex DecodeBackupIndex(const uint8_t in[kBackupIndexSize]);
