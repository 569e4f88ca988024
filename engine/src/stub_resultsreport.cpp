// Placeholder until the result files, report steps are built; delete this file then.
#include <string>

#include "resultfiles.h"
#include "runreport.h"

void WriteResultFiles(const std::string&) {}
std::string ConcCell9(double) { return {}; }
void WriteRunReport() {}
