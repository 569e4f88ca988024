/*
 * Packs the named files of a directory into a ZIP archive with libzip, deflating each entry and
 * keeping its modification time and Unix mode. A failure is raised as a TWorkbenchError after the
 * half-written archive is discarded and removed. A stop request is polled between files and,
 * through libzip's cancel callback, while the archive is written; it ends the work without an
 * error.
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
  // The 4-byte signature plus 18 zero bytes gives the 22-byte record of an archive with no entries
  // and no comment.
  QByteArray record("PK\x05\x06", 4);
  record.append(18, '\0');
  if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit())
    throw PackError(file.errorString());
}

int CancelCallback(zip_t*, void* state) {
  const auto* stop = static_cast<const std::function<bool()>*>(state);
  // A non-zero return makes libzip abandon zip_close, which then fails with ZIP_ER_CANCELLED.
  return (*stop)() ? 1 : 0;
}

}  // namespace

void WriteResultPackage(const QString& zipPath, const QString& dir, const QStringList& names,
                        const std::function<bool()>& stopRequested) {
  // The old archive is removed first, so a failure never leaves a previous package under this
  // name.
  QFile::remove(zipPath);
  if (names.isEmpty()) {
    WriteEmptyArchive(zipPath);
    return;
  }
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    throw PackError(text);
  }
  auto fail = [&](const QString& detail) {
    zip_discard(archive);
    QFile::remove(zipPath);
    return PackError(detail);
  };
  zip_register_cancel_callback_with_state(archive, CancelCallback, nullptr,
                                          const_cast<std::function<bool()>*>(&stopRequested));
  int added = 0;
  for (const QString& name : names) {
    if (stopRequested()) break;
    const QString path = QDir(dir).filePath(name);
    const QByteArray localPath = QFile::encodeName(path);
    struct stat info {};
    // Only regular files are accepted; the same stat result later supplies the entry's time and
    // mode.
    if (::stat(localPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
      throw fail(QStringLiteral("nem olvasható: ") + name);
    zip_source_t* source = zip_source_file(archive, localPath.constData(), 0, -1);
    if (!source) throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
    // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing.
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source,
                                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // The mode goes into the upper 16 bits of the external attributes, so mode 0100644 becomes
    // 0x81A40000.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, i, info.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(info.st_mode & 0xFFFF) << 16) != 0)
      throw fail(name + QStringLiteral(": ") + QString::fromLocal8Bit(zip_strerror(archive)));
    ++added;
  }
  // Reached only when the loop stopped before its first entry, since every other pass either adds
  // or throws.
  if (added == 0) {
    zip_discard(archive);
    if (!stopRequested()) WriteEmptyArchive(zipPath);
    return;
  }
  if (zip_close(archive) != 0) {
    // libzip reads file data during zip_close, so this is where the cancel callback can end the
    // work; a cancelled close removes the file and raises nothing.
    const bool cancelled = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_CANCELLED;
    const QString text = QString::fromLocal8Bit(zip_strerror(archive));
    zip_discard(archive);
    QFile::remove(zipPath);
    if (!cancelled) throw PackError(text);
  }
}
