// File helpers shared by the backup routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints the INFO line of a damaged or missing index file.
void PrintIndexDamaged();
// what + " \"path\". " + the system's text of err.
std::string FileErrorText(const std::string& what, const std::string& path, int err);
// A file written piece by piece and flushed to disk when it is finished;
// failures throw EngineError with the tag in front of the file error text.
class DurableFile {
public:
    DurableFile(const std::string& path, const char* tag);  // creates or replaces
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    void Write(const uint8_t* bytes, size_t count);
    void Finish();  // flush to disk and close

private:
    [[noreturn]] void Fail(const char* what, int err);
    std::string path_;
    const char* tag_;
    int fd_ = -1;
};
