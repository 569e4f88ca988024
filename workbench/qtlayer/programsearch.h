#pragma once
// Child programs are named without a folder. They are looked for in the
// workbench's own folder first, then along PATH (absolute entries only);
// the current folder is never searched.
#include <QString>
#include <QStringList>

// Full path of the program, or empty when it is not found. A name that holds
// a "/" is taken as a path and only checked for being executable.
QString FindProgram(const QString& name);

// Splits a command line into program and arguments: blanks and tabs separate,
// double quotes group and are dropped, and "" inside quotes stands for one
// quote. No shell is involved anywhere.
QStringList SplitCommandLine(const QString& commandLine);
