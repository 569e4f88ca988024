#pragma once
// Names of an engine run as the workbench derives them, and the engine's
// command line as the calculation page builds it.
#include <QString>

// The input path without its extension (the file name's part from its last
// "." on); a "." in a folder name is kept.
QString WithoutExtension(const QString& path);

// The run name: the input path without extension, "_", the pollutant, "_",
// the averaging word ("_" + pollutant + "_" + word for an unnamed project).
QString RunName(const QString& futid, const QString& futszenny, const QString& futatlido);

// The engine's impact-area outline of an hourly run, built from the run's
// parts (input path without extension, "_", pollutant,
// "_hatastav-terulet.ktr"); for other averaging words the run name followed
// by "-terulet.ktr", a file the engine does not write.
QString ImpactAreaOutlineName(const QString& futid, const QString& futszenny,
                              const QString& futatlido);

// A pollutant name that can take part in file names and in the engine's
// arguments: no "/", "\", double quote or control character.
bool PollutantNameUsable(const QString& name);

struct TEngineArgs {
    QString futid;       // input file
    QString futszenny;   // pollutant as listed
    bool napi = false;   // "24 órás átlagolás" for the impact distance: "*"
    QString futatlido;   // "oras", "perc" or "eves"
    bool teszt = false;  // timing run: "teszt" after the averaging word
    int perc = -1;       // minutes for "perc", else -1
};

// "plumcore", the quoted input path, the pollutant (with "*"), the averaging
// word (with "teszt"), each after one blank, then a blank and the minutes
// or just the blank.
QString EngineCommandLine(const TEngineArgs& args);

// The seconds field of a timing line: the text between its first ":" and
// the next ":"; empty when there is no such text.
QString TimingSecondsField(const QString& line);

// "h óra  m perc  s s" for a number of seconds.
QString EstimatedRunTimeText(qint64 seconds);
