// One result file being written: buffered, every create, write and close
// checked. A failure ends the run with "HIBA: " + the file's tag + the
// reason, so that a full disk or a folder in the way is never taken for
// success.
#pragma once

#include <string>
#include <string_view>

class ResultFileWriter {
public:
    // Creates the file anew (an existing one is replaced). tag is the error
    // tag of the file, such as "sor-##5: ".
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
    // Writes out what is left and closes the file; throws on failure.
    void Close();

private:
    static constexpr size_t kChunk = 1 << 18;
    void Drain();
    [[noreturn]] void Fail(const char* what, int err);

    std::string path_;
    std::string tag_;
    std::string buffer_;
    int fd_ = -1;
};

// The file name of a path without its folder, as the console shows it.
std::string FileNameOf(const std::string& path);
