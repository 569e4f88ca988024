/*
 * Writes fuzz inputs as files into one temporary folder per process and reports findings by
 * aborting. The folder is made once, on the first call to ScratchFolder, under TMPDIR, or /tmp
 * when it is unset or empty, and an atexit handler removes it with its contents. Each write
 * truncates the named file, so no bytes of an earlier input survive in it.
 */
#include "scratch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(ScratchFolder(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plumfuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) Finding("cannot create the scratch folder " + pattern);
        return pattern;
    }();
    // Registered only after the folder exists, and once, since the static is initialised on the
    // first call alone.
    static const bool cleanup = std::atexit(RemoveFolder) == 0;
    (void)cleanup;
    return folder;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    f.close();
    // Checked after close, so a failure while flushing on close counts as a failed write.
    if (!f) Finding("cannot write the scratch file " + path);
    return path;
}

std::string WriteScratchFile(const std::string& name, const std::string& bytes) {
    return WriteScratchFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void CopyIntoScratch(const std::string& sourcePath) {
    const fs::path from(sourcePath);
    fs::copy_file(from, fs::path(ScratchFolder()) / from.filename(),
                  fs::copy_options::overwrite_existing);
}

void ClearScratchExcept(std::initializer_list<const char*> keep) {
    std::error_code ec;
    // Errors go into ec, so an unreadable folder yields no entries instead of throwing.
    for (const fs::directory_entry& e : fs::directory_iterator(ScratchFolder(), ec)) {
        const std::string name = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        fs::remove_all(e.path(), ec);
    }
}

void Finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}
