// Files the engine is given to read: the input, the meteorology files and
// the backups. Only regular files count (after following links): a FIFO or
// a device would block the run for ever and a folder has no text. Every
// failed read is reported; a file is never taken as shorter than it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A regular file of that name exists.
bool IsRegularFile(const std::string& path);

class ReadOnlyFile {
public:
    // Opens without ever blocking; IsOpen() tells whether it worked.
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Throws EngineError "Cannot open file ..." unless the file is open.
    void RequireOpen() const;
    // The size the file had when it was opened.
    int64_t Size() const { return size_; }
    // Reads until count bytes are in or the file ends; returns the number of
    // bytes read, or -1 on a read error (errno tells which).
    int64_t ReadFully(void* out, size_t count);
    // Reads exactly count bytes; a read error or an end of the file before
    // them throws EngineError "Read error on file ...".
    void ReadExactly(void* out, size_t count);
    // Appends everything up to the end of the file; a read error throws as
    // above.
    void AppendRest(std::string& bytes);

private:
    [[noreturn]] void ThrowReadError(const std::string& why) const;

    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t done_ = 0;     // bytes read so far
    std::string failure_;  // why the file could not be opened
};

// The whole file, also what it grew by since it was opened. Throws
// EngineError "Cannot open file ..." or "Read error on file ..." (also when
// the file ends before the size it had when it was opened), and
// "Out of memory" when its bytes do not fit.
std::string ReadWholeFile(const std::string& path);
