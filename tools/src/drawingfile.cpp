#include "drawingfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "convertererror.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw TConverterError(kExitFileError, "HIBA: Nem létezik a(z) " + Quoted(path) + " fájl!");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad())
    throw TConverterError(kExitFileError, "HIBA: A(z) " + Quoted(path) + " fájl nem olvasható!");
  return bytes.str();
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DrawingPathFor(const std::string& inputPath, const std::string& nameEnd) {
  const std::size_t nameStart = inputPath.find_last_of('/') == std::string::npos ? 0 : inputPath.find_last_of('/') + 1;
  const std::size_t dot = inputPath.find_last_of('.');
  const std::string stem = dot != std::string::npos && dot >= nameStart ? inputPath.substr(0, dot) : inputPath;
  const std::string drawing = stem + nameEnd;
  if (drawing == inputPath)
    throw TConverterError(kExitRejected, "HIBA: A bemeneti fájl maga is DXF rajz: " + Quoted(inputPath));
  return drawing;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  std::string failure;
  {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
      failure = std::strerror(errno);
    } else {
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      const int writeErrno = errno;
      const bool closed = std::fclose(f) == 0;
      if (!written) failure = std::strerror(writeErrno);
      else if (!closed) failure = std::strerror(errno);
    }
  }
  if (failure.empty() && std::rename(temp.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) {
    std::remove(temp.c_str());
    throw TConverterError(kExitFileError, "HIBA: A(z) " + Quoted(path) + " fájl nem írható: " + failure);
  }
}
