// The impact-distance result files: diagram, impact-area outline and the
// annual values inside the impact area.
#pragma once

#include <string>

// impactBase + "_hatastav-diagram.dtd" (tag "sor-##7: ").
void WriteImpactDiagramFile(const std::string& impactBase);
// impactBase + "_hatastav-terulet.ktr" (tag "sor-##8: ").
void WriteImpactAreaOutlineFile(const std::string& impactBase);
// impactBase + "_hataster-eves.dat" (tag "sor-##9: ").
void WriteImpactAreaAnnualFile(const std::string& impactBase);
