#pragma once
// A drawing that a converter writes under a name of its own begins with the
// converter's mark, a DXF comment group (999). The converter replaces only
// a file that carries its mark: a drawing of the user's that happens to
// have the name (a site plan, say) is never lost.
#include <string>

// The file at path begins with the comment group of mark.
bool DrawingMarkedBy(const std::string& path, const std::string& mark);

// Writes the drawing as WriteWholeFile does, unless something of that name
// exists without the mark: that is left as it is and the run is rejected
// (exit 1) with a message naming it and the program.
void WriteMarkedDrawing(const std::string& path, const std::string& bytes, const std::string& mark,
                        const std::string& program);
