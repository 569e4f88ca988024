// One result file being written: buffered, every create, write and close
// checked. A failure ends the run with "HIBA: " + the file's tag + the
// reason, so that a full disk or a folder in the way is never taken for
// success.
//
// The file is written under a temporary name beside it and renamed into
// place when it is complete: another run writing the same name (an "oras"
// and a "hatastav" run share the impact files) or a reader never sees a
// torn file, and a run that is killed or fails leaves the earlier file
// whole. A name that is not a plain file (a device, a folder in the way)
// or a folder where nothing can be created is written in place instead.
#pragma once

#include <string>
#include <string_view>

class ResultFileWriter {
public:
    // Creates the file anew (an existing one is replaced, keeping its
    // permissions). tag is the error tag of the file, such as "sor-##5: ".
    ResultFileWriter(std::string path, std::string tag);
    ~ResultFileWriter();
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;

    void Put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kChunk) Drain();
    }
    void Put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= kChunk) Drain();
    }
    // Text and CR LF.
    void Line(std::string_view text = {}) {
        Put(text);
        Put("\r\n");
    }
    // Writes out what is left, closes the file and puts it in place; throws
    // on failure.
    void Close();

private:
    static constexpr size_t kChunk = 1 << 18;
    bool OpenBeside();
    void Drain();
    [[noreturn]] void Fail(const char* what, int err);
    void RemoveTemporary();

    std::string path_;
    std::string tag_;
    std::string buffer_;
    std::string final_;      // the file the temporary one replaces
    std::string temporary_;  // empty when written in place
    int fd_ = -1;
};

// The file name of a path without its folder, as the console shows it.
std::string FileNameOf(const std::string& path);
