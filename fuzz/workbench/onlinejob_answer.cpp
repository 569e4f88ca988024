// Fuzz target: the answers of the online job service. The first byte picks
// the answer: even, the answer to the sub-name request, whose text after
// "OK" names the job folder; odd, the job package, which is unpacked into
// the job folder when it is a ZIP archive. The folder must stay inside the
// working folder and the package must write nothing outside the job folder.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "onlinejobfiles.h"
#include "onlinejobpackage.h"
#include "onlinejobservice.h"
#include "scratch.h"
#include "workbencherror.h"

namespace {

void SubNameAnswer(const QByteArray& bytes) {
    const QString answer = DecodeServiceAnswer(bytes);
    if (!answer.startsWith(QLatin1String("OK"))) return;
    const QString workDir = QString::fromStdString(ScratchFolder()) + QStringLiteral("/munka");
    const QString folder = JobFolderPath(workDir, QStringLiteral("A17"), answer.mid(3),
                                         QStringLiteral("2026-12-17-11.38.51.000"));
    const QFileInfo info(folder);
    if (QDir::cleanPath(info.path()) != workDir || info.fileName() == QLatin1String("..") ||
        info.fileName() == QLatin1String("."))
        Finding("the job folder leaves the working folder: " + folder.toStdString());
}

// What a package may unpack to: small, so that the fuzzer never fills the
// disk.
const TUnpackLimits kLimits{qint64{64} << 20, qint64{1} << 30};

void Package(const QByteArray& bytes) {
    const QString root = QString::fromStdString(ScratchFolder());
    const QString package = QString::fromStdString(
        WriteScratchFile("A17.zip", reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<size_t>(bytes.size())));
    const QString folder = root + QStringLiteral("/job");
    QDir().mkpath(folder);
    if (!IsZipArchive(package)) {
        FirstLineOf(package);
        return;
    }
    try {
        UnpackJobPackage(package, folder, kLimits);
    } catch (const TWorkbenchError& e) {
        if (e.Message().isEmpty()) Finding("an unpacking error without a message");
    }
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != package && path != folder && !path.startsWith(folder + u'/'))
            Finding("the package wrote outside the job folder: " + path.toStdString());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0)
        SubNameAnswer(bytes);
    else
        Package(bytes);
    ClearScratchExcept({});
    return 0;
}
