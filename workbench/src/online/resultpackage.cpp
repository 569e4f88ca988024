/*
 * Builds the result ZIP in two passes. WriteResultPackage adds each listed file of the folder
 * through libzip as a Deflate entry with its mtime and Unix mode, lets the stop callback cancel
 * the write, and removes the archive on any failure or stop. MarkNamesUtf8 then reopens the
 * finished archive, finds the central directory through the end record or its zip64 form, and sets
 * the UTF-8 name flag in every central and local header. An empty list bypasses libzip and writes
 * a bare end record.
 */
#include "resultpackage.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "workbencherror.h"

namespace {

TWorkbenchError PackError(const QString& detail) {
    return TWorkbenchError(QStringLiteral("Hiba az eredményfájl becsomagolása közben: ") + detail);
}

// libzip removes an archive without entries; a valid empty archive is its
// end-of-central-directory record alone.
void WriteEmptyArchive(const QString& zipPath) {
    QSaveFile file(zipPath);
    // The signature plus 18 zero bytes makes a 22-byte record with no entries, no directory and no
    // comment.
    QByteArray record("PK\x05\x06", 4);
    record.append(18, '\0');
    // QSaveFile writes to a temporary file and replaces zipPath only on commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit())
        throw PackError(file.errorString());
}

quint64 ReadLE(const QByteArray& bytes, qsizetype at, int size) {
    quint64 value = 0;
    // Little-endian: bytes 0x34 0x12 with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uchar>(bytes.at(at + i));
    return value;
}

constexpr quint16 kUtf8Names = 0x0800;  // general-purpose flag bit 11

void SetFlagBytes(QByteArray& bytes, qsizetype at) {
    // The other flag bits are kept, and the value is written back low byte first.
    const quint16 flags = static_cast<quint16>(ReadLE(bytes, at, 2)) | kUtf8Names;
    bytes[at] = static_cast<char>(flags & 0xFF);
    bytes[at + 1] = static_cast<char>(flags >> 8);
}

// libzip marks only names outside ASCII as UTF-8; every entry of the result
// package carries the mark, in its local header and in the central directory.
void MarkNamesUtf8(const QString& zipPath) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadWrite)) throw PackError(file.errorString());
    const qint64 size = file.size();
    // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so the
    // tail covers every place where it can start.
    const qint64 tailStart = qMax<qint64>(0, size - (22 + 65535));
    file.seek(tailStart);
    const QByteArray tail = file.read(size - tailStart);
    // The last match is taken, since the record sits at the end.
    const qsizetype eocd = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > tail.size()) throw PackError(QStringLiteral("hibás archívum"));
    // Fields of the end record: total entries at 10, directory size at 12 and directory offset at
    // 16.
    quint64 count = ReadLE(tail, eocd + 10, 2);
    quint64 cdSize = ReadLE(tail, eocd + 12, 4);
    quint64 cdOffset = ReadLE(tail, eocd + 16, 4);
    // A saturated field means that the true value is in the zip64 record.
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        // Zip64: the locator before the record names the zip64 record.
        if (eocd < 20 || !tail.mid(eocd - 20, 4).startsWith(QByteArray("PK\x06\x07", 4)))
            throw PackError(QStringLiteral("hibás archívum"));
        // The locator is 20 bytes long, with the zip64 record's offset at 8.
        file.seek(static_cast<qint64>(ReadLE(tail, eocd - 20 + 8, 8)));
        const QByteArray record = file.read(56);
        if (record.size() < 56 || !record.startsWith(QByteArray("PK\x06\x06", 4)))
            throw PackError(QStringLiteral("hibás archívum"));
        // The zip64 record holds the entry count at 32, the directory size at 40 and its offset at
        // 48, each 8 bytes long.
        count = ReadLE(record, 32, 8);
        cdSize = ReadLE(record, 40, 8);
        cdOffset = ReadLE(record, 48, 8);
    }
    file.seek(static_cast<qint64>(cdOffset));
    QByteArray cd = file.read(static_cast<qint64>(cdSize));
    if (static_cast<quint64>(cd.size()) != cdSize)
        throw PackError(QStringLiteral("hibás archívum"));
    QList<quint64> localHeaders;
    qsizetype at = 0;
    for (quint64 i = 0; i < count; ++i) {
        // Each central entry has a fixed 46-byte part: flags at 8, sizes at 20 and 24, name, extra
        // and comment lengths at 28, 30 and 32, and the local header offset at 42.
        if (at + 46 > cd.size() || !cd.mid(at, 4).startsWith(QByteArray("PK\x01\x02", 4)))
            throw PackError(QStringLiteral("hibás archívum"));
        SetFlagBytes(cd, at + 8);
        const auto nameLength = static_cast<qsizetype>(ReadLE(cd, at + 28, 2));
        const auto extraLength = static_cast<qsizetype>(ReadLE(cd, at + 30, 2));
        const auto commentLength = static_cast<qsizetype>(ReadLE(cd, at + 32, 2));
        if (at + 46 + nameLength + extraLength + commentLength > cd.size())
            throw PackError(QStringLiteral("hibás archívum"));
        quint64 local = ReadLE(cd, at + 42, 4);
        if (local == 0xFFFFFFFF) {
            // In the zip64 extra field, after the sizes that did not fit.
            qsizetype extra = at + 46 + nameLength;
            const qsizetype extraEnd = extra + extraLength;
            // Walks the extra fields by id and length until it reaches the zip64 field, id 0x0001.
            while (extra + 4 <= extraEnd && ReadLE(cd, extra, 2) != 0x0001)
                extra += 4 + ReadLE(cd, extra + 2, 2);
            qsizetype field = extra + 4;
            // The zip64 field holds the uncompressed size, then the compressed size, then the
            // offset, each present only when saturated; with both sizes saturated, the offset sits
            // at extra+4+16.
            if (ReadLE(cd, at + 24, 4) == 0xFFFFFFFF) field += 8;
            if (ReadLE(cd, at + 20, 4) == 0xFFFFFFFF) field += 8;
            // A missing zip64 field, or one too short for the offset, is an error.
            if (extra + 4 > extraEnd || field + 8 > extraEnd)
                throw PackError(QStringLiteral("hibás archívum"));
            local = ReadLE(cd, field, 8);
        }
        localHeaders << local;
        at += 46 + nameLength + extraLength + commentLength;
    }
    for (const quint64 local : localHeaders) {
        file.seek(static_cast<qint64>(local));
        QByteArray header = file.read(8);
        if (header.size() < 8 || !header.startsWith(QByteArray("PK\x03\x04", 4)))
            throw PackError(QStringLiteral("hibás archívum"));
        // In the local header the flags sit at 6, and only those two bytes are rewritten.
        SetFlagBytes(header, 6);
        file.seek(static_cast<qint64>(local) + 6);
        file.write(header.mid(6, 2));
    }
    file.seek(static_cast<qint64>(cdOffset));
    // The whole patched directory is written back in place; its size is unchanged.
    if (file.write(cd) != cd.size() || !file.flush()) throw PackError(file.errorString());
}

int CancelCallback(zip_t*, void* state) {
    const auto* stop = static_cast<const std::function<bool()>*>(state);
    // A nonzero return tells libzip to cancel, which makes zip_close fail with ZIP_ER_CANCELLED.
    return (*stop)() ? 1 : 0;
}

}  // namespace

void WriteResultPackage(const QString& zipPath, const QString& dir, const QStringList& names,
                        const std::function<bool()>& stopRequested) {
    // Any earlier archive is removed first, so a stop or failure leaves no file at zipPath.
    QFile::remove(zipPath);
    if (names.isEmpty()) {
        WriteEmptyArchive(zipPath);
        return;
    }
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw PackError(text);
    }
    // Discards the unfinished archive, removes the file and returns the error for the caller to
    // throw.
    auto fail = [&](const QString& detail) {
        zip_discard(archive);
        QFile::remove(zipPath);
        return PackError(detail);
    };
    // The state pointer is the caller's stopRequested, which outlives the zip_close below.
    zip_register_cancel_callback_with_state(archive, CancelCallback, nullptr,
                                            const_cast<std::function<bool()>*>(&stopRequested));
    int added = 0;
    for (const QString& name : names) {
        if (stopRequested()) break;
        const QString path = QDir(dir).filePath(name);
        const QByteArray localPath = QFile::encodeName(path);
        struct stat info {};
        // stat follows links, and anything but a regular file counts as unreadable.
        if (::stat(localPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            throw fail(QStringLiteral("nem olvasható: ") + name);
        // libzip reads the file's data only when the archive is written at zip_close.
        zip_source_t* source = zip_source_file(archive, localPath.constData(), 0, -1);
        if (!source)
            throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // A source that the archive has not taken must be freed here.
            zip_source_free(source);
            throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(archive, i, info.st_mtime, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(info.st_mode & 0xFFFF)
                                                 << 16) != 0)
            throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
        ++added;
    }
    if (added == 0) {
        zip_discard(archive);
        // With a stop before the first entry, nothing is written and no file remains.
        if (!stopRequested()) WriteEmptyArchive(zipPath);
        return;
    }
    if (zip_close(archive) != 0) {
        // A cancel from the callback is no error: the file is removed and the function returns
        // without throwing.
        const bool cancelled = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_CANCELLED;
        const QString text = QString::fromLocal8Bit(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(zipPath);
        if (!cancelled) throw PackError(text);
        return;
    }
    try {
        // Runs only on a closed archive; a failure here removes the file as well.
        MarkNamesUtf8(zipPath);
    } catch (const TWorkbenchError&) {
        QFile::remove(zipPath);
        throw;
    }
}
