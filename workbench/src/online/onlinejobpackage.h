#pragma once
// The downloaded job package: a ZIP archive unpacked into the job folder.
// Nothing of it may land outside that folder: entries with absolute names,
// drive letters or ".." and entries that are links are not written. Nor may
// it fill the disk: the sizes that the archive declares must fit the limits,
// and no entry may inflate to more than it declares.
#include <QString>
#include <QStringList>

// True when the file is a ZIP archive that can be read.
bool IsZipArchive(const QString& path);

// The first line of a file as text (up to its first CR or LF); empty when
// it cannot be read.
QString FirstLineOf(const QString& path);

// The relative path an entry is written to ("/" and "\" both separate
// folders, "." parts dropped); empty when the entry may not be written.
QString SafeEntryPath(const QString& entryName);

struct TUnpackResult {
    QStringList written;  // relative paths of the files written
    QStringList skipped;  // names of the entries that were not written
};

struct TUnpackLimits {
    qint64 maxTotal = 0;   // the files written, together
    qint64 freeSpace = 0;  // free on the job folder's disk
};

// Unpacks every entry into folder, creating subfolders as needed. Throws
// TWorkbenchError when the archive or an entry cannot be read, a file cannot
// be written, the declared sizes exceed a limit or an entry holds more than
// it declares; what was written by then stays for the caller to remove.
TUnpackResult UnpackJobPackage(const QString& package, const QString& folder,
                               const TUnpackLimits& limits);
