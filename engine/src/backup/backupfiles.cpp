// The two backup files: the grid's partial concentrations (.bckd) and the
// 64-byte position record (.bdix), both written byte by byte little-endian.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "backup/backup.h"
#include "backup/backupio.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/readonlyfile.h"
#include "run/runstate.h"

namespace {

// Prefixed to every error of a data-file or index-file write; DurableFile puts it before the file
// message.
constexpr const char* kDataTag = "HIBA: sor-##1: ";
constexpr const char* kIndexTag = "HIBA: sor-##3: ";
constexpr const char* kDataDamaged =
    "INFO: A backup dat fájl sérült, ezért nem használható, emiatt a számítás mégis elölről "
    "kezdődik!";
constexpr const char* kIndexDamaged =
    "INFO: A backup index fájl sérült, ezért nem használható, emiatt a számítás elölről "
    "kezdődik!";

// Values per read or write call of the data file.
constexpr size_t kChunkValues = 8192;

// The cast keeps the two's-complement bits, so -1 is written FF FF FF FF and GetLe32 reads it back
// as -1.
void PutLe32(int32_t v, uint8_t* p) {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

int32_t GetLe32(const uint8_t* p) {
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t{p[k]} << (8 * k);
    return static_cast<int32_t>(u);
}

// The double's bit pattern goes out lowest byte first, whatever the host's byte order.
void PutLeDouble(double v, uint8_t* p) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

double GetLeDouble(const uint8_t* p) {
    uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= uint64_t{p[k]} << (8 * k);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// Number of grid receptors kept in the data file.
int64_t GridValueCount() {
    // Multiplied in 64 bits so rows times columns cannot overflow int, then clamped to the
    // receptor count: 100 x 120 with 11000 receptors gives 11000; a negative product gives 0.
    const int64_t grid = static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols;
    return std::clamp<int64_t>(grid, 0, static_cast<int64_t>(TheRun.Receptors.size()));
}

// True when the index belongs to this run's grid and averaging mode.
bool IndexFitsRun(const TBackupIndex& idx, int lengthByte) {
    if (lengthByte > kBackupDigestMax) return false;
    if (idx.source < 0) return false;
    // LevelStep > 0 is checked before the modulo. Example: levels 2 to 20 in steps of 3 accept 11,
    // since (11 - 2) % 3 is 0, and reject 12.
    const bool levelOk =
        TheRun.MultiLevel
            ? idx.level >= TheRun.LevelFrom && idx.level <= TheRun.LevelTo &&
                  TheRun.LevelStep > 0 &&
                  (static_cast<int64_t>(idx.level) - TheRun.LevelFrom) % TheRun.LevelStep == 0
            : idx.level == TheRun.CurrentLevel;
    if (!levelOk) return false;
    // Annual indexes need all three classes in range; short-term ones have all three 0.
    if (TheRun.AveragingMode == Averaging::Annual)
        return idx.sector >= 1 && idx.sector <= kSectors && idx.stability >= 1 &&
               idx.stability <= kStabilityClasses && idx.windclass >= 1 &&
               idx.windclass <= kWindClasses;
    return idx.sector == 0 && idx.stability == 0 && idx.windclass == 0;
}

}  // namespace

std::string BackupDataPath() { return TheRun.OutputBase + ".bckd"; }
std::string BackupIndexPath() { return TheRun.OutputBase + ".bdix"; }

void PrintIndexDamaged() { OutLn(kIndexDamaged); }

std::string FileErrorText(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\". " + std::strerror(err);
}

// A failed open throws from the constructor, so no half-made object is left to close.
DurableFile::DurableFile(const std::string& path, const char* tag) : path_(path), tag_(tag) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("Cannot create file", errno);
}

// Closes without fsync only when neither Finish nor Fail has taken the descriptor.
DurableFile::~DurableFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes and clears fd_ before throwing, so the destructor does not close it a second time.
void DurableFile::Fail(const char* what, int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw EngineError(tag_ + FileErrorText(what, path_, err));
}

// write may take fewer bytes than asked, so the loop resumes at done; EINTR is retried and a write
// of 0 bytes is reported as ENOSPC.
void DurableFile::Write(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("Cannot write file", n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
}

// fsync puts the bytes on disk before Autosave renames the file into place. fd_ is cleared before
// close, so a failing close throws directly and the destructor does not close again.
void DurableFile::Finish() {
    if (::fsync(fd_) != 0) Fail("Cannot write file", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw EngineError(tag_ + FileErrorText("Cannot write file", path_, errno));
}

// 8192 values, 65536 bytes, per write; 20000 values go out as 8192, 8192 and 3616.
void SaveBackupData(const std::string& path) {
    DurableFile file(path, kDataTag);
    const int64_t count = GridValueCount();
    std::vector<uint8_t> chunk(kChunkValues * 8);
    for (int64_t k = 0; k < count;) {
        const int64_t end = std::min<int64_t>(count, k + static_cast<int64_t>(kChunkValues));
        uint8_t* out = chunk.data();
        for (; k < end; ++k, out += 8)
            PutLeDouble(TheRun.Receptors[static_cast<size_t>(k)].konc, out);
        file.Write(chunk.data(), static_cast<size_t>(out - chunk.data()));
    }
    file.Finish();
}

// -1 marks an unusable file; largest starts at 0, so values that are all at or below 0 give 0.
double LoadBackupData(const std::string& path) {
    ReadOnlyFile file(path);
    if (!file.IsOpen()) {
        OutLn(kDataDamaged);
        return -1;
    }
    const int64_t count = GridValueCount();
    std::vector<uint8_t> chunk(kChunkValues * 8);
    double largest = 0;
    bool damaged = false;
    for (int64_t k = 0; k < count && !damaged;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count - k, kChunkValues));
        const int64_t got = file.ReadFully(chunk.data(), want * 8);
        // A read error (got < 0) yields no values and then fails the length check below.
        const int64_t values = got < 0 ? 0 : got / 8;
        for (int64_t v = 0; v < values; ++v, ++k) {
            const double konc = GetLeDouble(chunk.data() + 8 * v);
            // A value that is no number cannot come from a save of ours.
            if (!std::isfinite(konc)) {
                damaged = true;
                break;
            }
            // Values read before the damage was found stay in the receptors.
            TheRun.Receptors[static_cast<size_t>(k)].konc = konc;
            if (konc > largest) largest = konc;
        }
        // A short read means the file is shorter than the grid.
        if (got != static_cast<int64_t>(want * 8)) damaged = true;
    }
    if (damaged) {
        OutLn(kDataDamaged);
        return -1;
    }
    return largest;
}

// Bytes 0-19 hold the five integers, byte 20 the length and bytes 21-60 the digest cut to 40
// bytes; the memset leaves the digest tail and bytes 61-63 zero.
void EncodeBackupIndex(const TBackupIndex& index, uint8_t out[kBackupIndexSize]) {
    std::memset(out, 0, kBackupIndexSize);
    PutLe32(index.level, out + 0);
    PutLe32(index.source, out + 4);
    PutLe32(index.sector, out + 8);
    PutLe32(index.stability, out + 12);
    PutLe32(index.windclass, out + 16);
    const size_t length = std::min<size_t>(index.digest.size(), kBackupDigestMax);
    out[20] = static_cast<uint8_t>(length);
    std::memcpy(out + 21, index.digest.data(), length);
}

TBackupIndex DecodeBackupIndex(const uint8_t in[kBackupIndexSize]) {
    TBackupIndex index;
    index.level = GetLe32(in + 0);
    index.source = GetLe32(in + 4);
    index.sector = GetLe32(in + 8);
    index.stability = GetLe32(in + 12);
    index.windclass = GetLe32(in + 16);
    // The length is capped at 40, so a bad length byte never reads past byte 60.
    const size_t length = std::min<size_t>(in[20], kBackupDigestMax);
    index.digest.assign(reinterpret_cast<const char*>(in + 21), length);
    return index;
}

void SaveBackupIndex(const std::string& path) {
    uint8_t record[kBackupIndexSize];
    EncodeBackupIndex(TheRun.BackupIndex, record);
    DurableFile file(path, kIndexTag);
    file.Write(record, sizeof record);
    file.Finish();
}

bool LoadBackupIndex(const std::string& path) {
    ReadOnlyFile file(path);
    if (!file.IsOpen()) {
        PrintIndexDamaged();
        return false;
    }
    // The bytes that can be read replace those of the record in memory.
    uint8_t record[kBackupIndexSize];
    // The record starts as the current BackupIndex, so after a short read BackupIndex holds the
    // file's bytes followed by the old record's remaining bytes when false is returned.
    EncodeBackupIndex(TheRun.BackupIndex, record);
    uint8_t read[kBackupIndexSize];
    const int64_t got = file.ReadFully(read, sizeof read);
    if (got > 0) std::memcpy(record, read, static_cast<size_t>(got));
    TheRun.BackupIndex = DecodeBackupIndex(record);
    if (got != kBackupIndexSize) {
        PrintIndexDamaged();
        return false;
    }
    // The raw length byte is passed, because DecodeBackupIndex has already capped the decoded
    // digest at 40.
    if (!IndexFitsRun(TheRun.BackupIndex, record[20])) {
        // Written for another grid or mode, or garbage: nothing of it is used.
        TheRun.BackupIndex = TBackupIndex{};
        PrintIndexDamaged();
        return false;
    }
    return true;
}
