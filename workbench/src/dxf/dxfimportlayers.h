#pragma once
// The front of a DXF drawing: the check of its first group and the names of
// its layer table.
#include <QStringList>

class TDxfFile;

// Reads the first group of a freshly opened file. A standard DXF starts with
// a group of code "0", a value "SECTION" or a comment (code "999").
bool ReadStandardStart(TDxfFile& file);

// Reads on from the current group up to the group (2, "ENTITIES") that names
// the entities section, or to the end of the file, and returns the name of
// every entry of the layer table in file order. The file stays positioned
// just behind that group, where the entities are converted from.
QStringList ScanLayers(TDxfFile& file);
