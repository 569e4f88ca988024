/*
 * Unpacks a downloaded ZIP job package into a folder with libzip, in two passes. PlanEntries walks
 * every entry, moves those whose names SafeEntryPath rejects, or that are Unix links, into the
 * result's skipped list, and records each remaining entry's declared size. CheckDeclaredSizes then
 * rejects the whole archive before anything is written if those sizes together exceed the total
 * limit or the free space. Only then does UnpackJobPackage create folders and let WriteEntry
 * stream each file, stopping any entry that inflates past its declared size. Archive and entry
 * handles sit in unique_ptr deleters, so every throw releases them.
 */
#include "onlinejobpackage.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "onlinejobfiles.h"
#include "workbencherror.h"

namespace {

// zip_discard closes the archive without writing anything back, which fits an archive opened
// read-only.
struct TZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

struct TZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// ZIP_CHECKCONS asks libzip for stricter consistency checks at open. On failure the handle is null
// and the libzip error code is left in *error.
TZipHandle OpenForReading(const QString& path, int* error) {
    return TZipHandle(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, error));
}

// Turns a zip_open error code into libzip's message; zip_error_fini releases what
// zip_error_strerror built.
QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

TWorkbenchError UnpackError(const QString& what, const QString& detail) {
    return TWorkbenchError(
        QStringLiteral("Hiba a projektfájl kicsomagolása közben (%1): %2").arg(what, detail));
}

// Unix external attributes carry the st_mode in their high 16 bits: 0xA1FF0000 >> 16 = 0xA1FF, a
// link. Entries made on other systems, or whose attributes cannot be read, never count as links.
bool IsLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// Writes the entry's data; it may not inflate to more than declared bytes.
void WriteEntry(zip_t* archive, zip_uint64_t index, const QString& target, const QString& name,
                zip_uint64_t declared) {
    std::unique_ptr<zip_file_t, TZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) throw UnpackError(name, QString::fromLocal8Bit(zip_strerror(archive)));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UnpackError(name, out.errorString());
    char buffer[65536];
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) throw UnpackError(name, QString::fromLocal8Bit(zip_file_strerror(entry.get())));
        if (n == 0) break;
        written += static_cast<zip_uint64_t>(n);
        // The check comes before the write, so the excess is never written. An entry declaring 10
        // bytes that inflates to 70000 fails on its first 65536-byte chunk, and nothing of that
        // chunk reaches the file.
        if (written > declared)
            throw UnpackError(name, QStringLiteral("több adatot tartalmaz, mint amennyit megad"));
        if (out.write(buffer, n) != n) throw UnpackError(name, out.errorString());
    }
    // Without the flush, a write error still held in QFile's buffer would go unreported here.
    if (!out.flush()) throw UnpackError(name, out.errorString());
}

}  // namespace

// Uses the same strict open as unpacking; the handle is discarded at once.
bool IsZipArchive(const QString& path) {
    int error = 0;
    return OpenForReading(path, &error) != nullptr;
}

// Reads one byte at a time and stops at the first CR or LF, at the end of the file, or after 4096
// bytes. Latin-1 maps every byte to one character, so any input decodes.
QString FirstLineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray line;
    char c;
    while (line.size() < 4096 && file.getChar(&c) && c != '\r' && c != '\n') line.append(c);
    return QString::fromLatin1(line);
}

// Examples: "a\\.\\b//c" gives "a/b/c"; "/x", "C:x" and "x/../y" give empty (the last even though
// it stays inside the folder); "./" also gives empty, because every part is dropped.
QString SafeEntryPath(const QString& entryName) {
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/')) return {};
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter()) return {};
    QStringList kept;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) return {};
        if (part == QLatin1String(".")) continue;
        kept << part;
    }
    return kept.join(u'/');
}

namespace {

struct TPlannedEntry {
    zip_uint64_t index;
    QString name;
    QString relative;
    bool isFolder;
    zip_uint64_t declared;
};

// The entries to write, in order, with their declared sizes; the rest are
// listed as skipped.
QList<TPlannedEntry> PlanEntries(zip_t* archive, TUnpackResult& result) {
    QList<TPlannedEntry> planned;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_GUESS returns the name converted to UTF-8, which is why fromUtf8 decodes it.
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!rawName)
            throw UnpackError(QString::number(i), QString::fromLocal8Bit(zip_strerror(archive)));
        const QString name = QString::fromUtf8(rawName);
        const QString relative = SafeEntryPath(name);
        if (relative.isEmpty() || IsLink(archive, index)) {
            result.skipped << name;
            continue;
        }
        // The trailing separator is tested on the raw name, because SafeEntryPath has already
        // stripped it from relative.
        const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
        zip_stat_t st;
        zip_stat_init(&st);
        // The size must be known, because it later caps what WriteEntry accepts; folders are
        // planned with 0.
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw UnpackError(name, QString::fromLocal8Bit(zip_strerror(archive)));
        planned.append({index, name, relative, isFolder, isFolder ? 0 : st.size});
    }
    return planned;
}

// The declared sizes together must fit the limit and the free space.
void CheckDeclaredSizes(const QList<TPlannedEntry>& planned, const TUnpackLimits& limits) {
    // A negative limit is clamped to 0, so then any file of non-zero size fails.
    const auto maxTotal = static_cast<zip_uint64_t>(qMax<qint64>(limits.maxTotal, 0));
    const auto freeSpace = static_cast<zip_uint64_t>(qMax<qint64>(limits.freeSpace, 0));
    zip_uint64_t total = 0;
    for (const TPlannedEntry& entry : planned) {
        total += entry.declared;
        // Each step is tested, so a wrap is caught even when it is followed by further additions:
        // if total + declared wraps past 2^64, the sum becomes smaller than declared.
        if (total < entry.declared || total > maxTotal)  // also a sum that wrapped
            throw TWorkbenchError(
                QStringLiteral("Hiba a projektfájl kicsomagolása közben: a kibontott fájlok együtt "
                               "nagyobbak lennének, mint a megengedett ") +
                SizeText(limits.maxTotal) + u'!');
    }
    // Free space is compared with the full total only once every size has passed the limit.
    if (total > freeSpace)
        throw TWorkbenchError(
            QStringLiteral("Hiba a projektfájl kicsomagolása közben: nincs elég szabad hely a "
                           "lemezen (kell: %1, szabad: %2)!")
                .arg(SizeText(static_cast<qint64>(total)), SizeText(limits.freeSpace)));
}

}  // namespace

TUnpackResult UnpackJobPackage(const QString& package, const QString& folder,
                               const TUnpackLimits& limits) {
    int error = 0;
    TZipHandle archive = OpenForReading(package, &error);
    if (!archive) throw UnpackError(QFileInfo(package).fileName(), ZipErrorText(error));
    TUnpackResult result;
    const QList<TPlannedEntry> planned = PlanEntries(archive.get(), result);
    CheckDeclaredSizes(planned, limits);
    const QDir root(folder);
    for (const TPlannedEntry& entry : planned) {
        const QString target = root.filePath(entry.relative);
        // For a file, this creates its parent folder. A folder entry creates itself and then
        // writes nothing.
        const QString parent = entry.isFolder ? target : QFileInfo(target).path();
        if (!root.mkpath(parent))
            throw UnpackError(entry.name, QStringLiteral("a mappa nem hozható létre"));
        if (entry.isFolder) continue;
        // Files are written in archive order. A throw leaves the earlier files in place and
        // returns no result.
        WriteEntry(archive.get(), entry.index, target, entry.name, entry.declared);
        result.written << entry.relative;
    }
    return result;
}
