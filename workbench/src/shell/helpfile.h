#pragma once
// The help file "sugo.html", which lives beside the program file.
#include <QString>

// The folder of the running program file with "sugo.html" appended; the
// current folder plays no part.
QString HelpFilePath();

// "Súgó": hands the help file to the desktop's handler for it. Like any shell
// request, its outcome is not examined: a missing file shows nothing here.
void sbSugoClick();
