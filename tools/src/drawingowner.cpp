#include "drawingowner.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "convertererror.h"
#include "drawingfile.h"

namespace fs = std::filesystem;

bool DrawingMarkedBy(const std::string& path, const std::string& mark) {
    // The mark's group exactly as TDxfWriter writes a comment first.
    const std::string expected = "999\r\n" + mark + "\r\n";
    std::ifstream in(path, std::ios::binary);
    std::string start(expected.size(), '\0');
    if (!in.read(start.data(), static_cast<std::streamsize>(start.size()))) return false;
    return start == expected;
}

void WriteMarkedDrawing(const std::string& path, const std::string& bytes, const std::string& mark,
                        const std::string& program) {
    std::error_code ec;
    // A link, a folder or anything else of that name counts as the user's.
    const bool taken = fs::exists(fs::symlink_status(path, ec));
    if (taken &&
        (!fs::is_regular_file(fs::symlink_status(path, ec)) || !DrawingMarkedBy(path, mark)))
        throw TConverterError(kExitRejected,
                              "HIBA: A(z) \"" + path + "\" fájl már létezik, és nem a " + program +
                                  " írta, ezért nem írja felül! Nevezze át, ha új rajz kell.");
    WriteWholeFile(path, bytes);
}
