#pragma once
// Names and files of an online job: the job folder, the control file and
// its lines, the run name of a line and the listing of the job folder.
#include <QDateTime>
#include <QString>
#include <QStringList>

// "yyyy-mm-dd-hh.nn.ss.zzz": 2021-03-05-14.07.09.045.
QString JobTimeStamp(const QDateTime& when);

// The sub-name as it may stand in a folder name: "/", "\", control
// characters and the characters that other systems forbid in names
// (: * ? " < > |) become "_".
QString FolderSafeSubName(const QString& subName);

// The working folder, "/", id, "-", sub-name, "-" and the time stamp.
QString JobFolderPath(const QString& workDir, const QString& id, const QString& subName,
                      const QString& stamp);

// The run's name of a control line: its first "*" removed, then its first
// blank replaced by "_" ("PM10* oras" gives "PM10_oras").
QString JobRunName(const QString& controlLine);

// Checks a control line before it reaches the engine's command line. Empty
// when the line may run, else the reason. The engine's own checks decide on
// the arguments; refused here is only what is not text (control characters)
// or could lead the run's files out of the job folder (a folder separator:
// the line becomes part of file names).
QString CheckControlLine(const QString& line);

// The lines of the control file (UTF-8 when valid, else Windows-1250; CR,
// LF or CR LF end a line; a last line needs no line end). Throws
// TWorkbenchError when the file cannot be read.
QStringList ReadControlLines(const QString& path);

// The files of the job folder itself (no subfolders, no links), in the file
// system's order; in result mode without id.zip, id.met and id.csv.
QStringList ListJobFiles(const QString& folder, const QString& id, bool resultMode);

// Sorts names without regard to case.
void SortNamesNoCase(QStringList& names);

// A size as the status texts give it: "2 GiB" and "64 KiB" for whole
// units, "1,5 MiB" rounded to a tenth from 1 MiB up, else "1500 bájt".
QString SizeText(qint64 bytes);
