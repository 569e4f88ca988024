/*
 * Builds the names and file lists an online job works with: a job folder path from the working
 * folder, the id, a folder-safe sub-name and a time stamp; run names and checks of control lines;
 * the control file's lines; and the files of a job folder. SizeText formats byte counts for the
 * status texts. The functions share no state and can be called in any order.
 */
#include "onlinejobfiles.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "textcodec.h"
#include "workbencherror.h"

QString JobTimeStamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd-hh.mm.ss.zzz"));
}

QString FolderSafeSubName(const QString& subName) {
    QString out = subName;
    // Each character is replaced on its own, so the length stays the same.
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return out;
}

QString JobFolderPath(const QString& workDir, const QString& id, const QString& subName,
                      const QString& stamp) {
    // An empty sub-name still yields two dashes, as in "7--stamp".
    return workDir + u'/' + id + u'-' + FolderSafeSubName(subName) + u'-' + stamp;
}

QString JobRunName(const QString& controlLine) {
    QString name = controlLine;
    const qsizetype star = name.indexOf(u'*');
    if (star >= 0) name.remove(star, 1);
    const qsizetype blank = name.indexOf(u' ');
    if (blank >= 0) name[blank] = u'_';
    return name;
}

// The scan stops at the first bad character, so a control character that comes before a separator
// is the reason given.
QString CheckControlLine(const QString& line) {
    for (const QChar c : line) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("vezérlő karaktert tartalmaz");
        if (c == u'/' || c == u'\\')
            return QStringLiteral(
                "mappaelválasztót tartalmaz, a futás fájljai a feladat mappáján kívülre "
                "kerülnének");
    }
    return {};
}

QStringList ReadControlLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TWorkbenchError(QStringLiteral("A vezérlőfájl nem olvasható: ") +
                              QDir::toNativeSeparators(path));
    const QString text = DecodeText(file.readAll()).text;
    QStringList lines;
    qsizetype start = 0;
    // A CR directly followed by LF ends one line, not two: "a\r\nb\n\nc" gives "a", "b", "", "c",
    // while a trailing "x\n" adds no empty last line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines << text.mid(start);
    return lines;
}

QStringList ListJobFiles(const QString& folder, const QString& id, bool resultMode) {
    const QStringList excluded = {id + QStringLiteral(".zip"), id + QStringLiteral(".met"),
                                  id + QStringLiteral(".csv")};
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // A link could hand a file from elsewhere to the result package.
        if (entry.isSymLink()) continue;
        if (resultMode && excluded.contains(entry.fileName())) continue;
        names << entry.fileName();
    }
    return names;
}

void SortNamesNoCase(QStringList& names) {
    // The sort is stable, so names that differ only in case keep the order they came in.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

QString SizeText(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    const struct {
        qint64 unit;
        const char* name;
    } units[] = {{kKiB * kKiB * kKiB * kKiB, "TiB"},
                 {kKiB * kKiB * kKiB, "GiB"},
                 {kKiB * kKiB, "MiB"},
                 {kKiB, "KiB"}};
    // Whole multiples of any unit win first, so exactly 1.5 MiB (1572864) prints "1536 KiB", since
    // it is a whole number of KiB.
    for (const auto& [unit, name] : units)
        if (bytes >= unit && bytes % unit == 0)
            return QStringLiteral("%1 %2").arg(bytes / unit).arg(QLatin1String(name));
    for (const auto& [unit, name] : units) {
        if (unit < kKiB * kKiB || bytes < unit) continue;
        // Tenths are rounded half up: 1572865 bytes gives 1*10 + (524289*10 + 524288)/1048576 =
        // 15, so the text is "1,5 MiB".
        const qint64 tenths = bytes / unit * 10 + ((bytes % unit) * 10 + unit / 2) / unit;
        return QStringLiteral("%1,%2 %3")
            .arg(tenths / 10)
            .arg(tenths % 10)
            .arg(QLatin1String(name));
    }
    return QStringLiteral("%1 bájt").arg(bytes);
}
