/*
 * Reads ZIP archives with libzip. It can test whether a file opens as a consistent archive, read a
 * file's first line, and unpack a job package into a folder. Unpacking maps each entry name to a
 * relative path and skips entries with an absolute, drive or ".." path as well as Unix symbolic
 * links. It then creates folders and writes file contents, and returns the written and skipped
 * names. Any other failure throws TWorkbenchError. Archives are opened read-only and released with
 * zip_discard, so nothing is written back.
 */
#include "onlinejobpackage.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "workbencherror.h"

namespace {

struct TZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// ZIP_CHECKCONS runs libzip's consistency checks at open. On failure, error receives the libzip
// error code.
TZipHandle OpenForReading(const QString& path, int* error) {
  return TZipHandle(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, error));
}

QString ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

TWorkbenchError UnpackError(const QString& what, const QString& detail) {
  return TWorkbenchError(QStringLiteral("Hiba a projektfájl kicsomagolása közben (%1): %2").arg(what, detail));
}

// Unix hosts keep the file mode in the top 16 bits of the external attributes. Entries made
// elsewhere, or with unreadable attributes, count as not being links.
bool IsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// An existing target is truncated. Checking flush makes buffered write errors show up as an
// exception that names the entry.
void WriteEntry(zip_t* archive, zip_uint64_t index, const QString& target, const QString& name) {
  std::unique_ptr<zip_file_t, TZipFileCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) throw UnpackError(name, QString::fromLocal8Bit(zip_strerror(archive)));
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw UnpackError(name, out.errorString());
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) throw UnpackError(name, QString::fromLocal8Bit(zip_file_strerror(entry.get())));
    if (n == 0) break;
    if (out.write(buffer, n) != n) throw UnpackError(name, out.errorString());
  }
  if (!out.flush()) throw UnpackError(name, out.errorString());
}

}  // namespace

// The handle is released at once, so this only tests whether the archive opens.
bool IsZipArchive(const QString& path) {
  int error = 0;
  return OpenForReading(path, &error) != nullptr;
}

// Returns empty if the file cannot be opened. Reads at most 4096 bytes up to the first CR, LF or
// end of file, and takes them as Latin-1.
QString FirstLineOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray line;
  char c;
  while (line.size() < 4096 && file.getChar(&c) && c != '\r' && c != '\n') line.append(c);
  return QString::fromLatin1(line);
}

// Returns empty for unsafe names. For example "a\./b" gives "a/b", while "../x", "/x" and "C:x"
// give empty, as does a name of only dots and slashes such as "./".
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

TUnpackResult UnpackJobPackage(const QString& package, const QString& folder) {
  int error = 0;
  TZipHandle archive = OpenForReading(package, &error);
  if (!archive) throw UnpackError(QFileInfo(package).fileName(), ZipErrorText(error));
  TUnpackResult result;
  const QDir root(folder);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // With ZIP_FL_ENC_GUESS libzip returns names converted to UTF-8, which is why fromUtf8 is
    // used.
    const char* rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!rawName) throw UnpackError(QString::number(i), QString::fromLocal8Bit(zip_strerror(archive.get())));
    const QString name = QString::fromUtf8(rawName);
    const QString relative = SafeEntryPath(name);
    if (relative.isEmpty() || IsLink(archive.get(), index)) {
      result.skipped << name;
      continue;
    }
    // A folder entry is recognised by a trailing slash on its raw name. Its own path is created,
    // whereas a file entry gets its parent folder created before it is written.
    const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
    const QString target = root.filePath(relative);
    const QString parent = isFolder ? target : QFileInfo(target).path();
    if (!root.mkpath(parent)) throw UnpackError(name, QStringLiteral("a mappa nem hozható létre"));
    if (isFolder) continue;
    WriteEntry(archive.get(), index, target, name);
    result.written << relative;
  }
  return result;
}
