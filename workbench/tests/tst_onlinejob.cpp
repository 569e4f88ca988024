// Online jobs against a job service stand-in of our own on 127.0.0.1: the
// whole job with the real plumcore (download, unpack, engine runs, result
// package, upload), the service's answer codes, the failure paths (service
// down, bad package, unsafe package entries and control lines, engine
// error), STOP during an engine run and during the upload, the withdrawal,
// and the result package and worker threads on their own.
#include <sys/stat.h>
#include <zip.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimer>
#include <QtTest>

#include "calcpage.h"
#include "mainwindow.h"
#include "onlinejob.h"
#include "onlinejobfiles.h"
#include "onlinejobhttp.h"
#include "onlinejobpackage.h"
#include "onlinejobstandin.h"
#include "programsearch.h"
#include "resultpackage.h"
#include "resultpackagethreads.h"
#include "scripteddialogs.h"
#include "workbencherror.h"
#include "workbenchpages.h"
#include "processes.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
// Example project folder; JobInput reads its telep.inp and JobPackageEntries its telep.met.
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");
// Machine id that NewWorkDir writes into the settings; the tests expect it back in the cpuid query
// parameter of the downloads and in the cpuid form field of the upload and the withdrawal.
const QString kCpuId = QStringLiteral("PC-TESZT-1");
// Caption of the start button while no job runs. Idle and StopWhen compare the button text against
// it to tell that a job has ended.
const QString kIdle = QStringLiteral("MODELLEZÉS INDÍTÁSA");
// The three status colours compared against StatusColor(); each test row names the one it expects.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// One entry for MakeZip: the name bytes as stored in the archive, the content, and whether the
// entry is marked as a Unix symbolic link, whose link target is then the content.
struct TZipEntry {
    QByteArray name;
    QByteArray data;
    bool symlink = false;
};

// A ZIP archive built with libzip, as the service would send it.
QByteArray MakeZip(const QList<TZipEntry>& entries, const QString& scratch) {
    // The archive is built in a fixed file under scratch and read back, so the file left by the
    // previous call is removed first; every call overwrites built.zip.
    const QString path = scratch + QStringLiteral("/built.zip");
    QFile::remove(path);
    // libzip puts its error code here when the open fails; a failed open gives an empty array, and
    // callers such as wholeJobWithEngine check for that.
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    for (const TZipEntry& e : entries) {
        // The last argument 0 tells libzip not to free the buffer, which it only reads at
        // zip_close, so the entries must stay alive until then; the const reference keeps them
        // alive for the whole call.
        zip_source_t* source = zip_source_buffer(archive, e.data.constData(), e.data.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, e.name.constData(), source, ZIP_FL_ENC_UTF_8);
        // When zip_file_add fails, the source still belongs to the caller, so it is freed here and
        // the entry is skipped; the rest of the archive is still written.
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        // The Unix mode goes into the high 16 bits of the external attributes. S_IFLNK | 0777
        // marks the entry as a symbolic link, so an unpacker that honours Unix modes would create
        // a link pointing at the entry's data.
        if (e.symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // libzip compresses and writes the entries only in zip_close. On failure the half-built
    // archive is discarded and an empty array is returned, the same as a failed open.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    return ReadBytes(path);
}

// One entry as read back: the name decoded as UTF-8, the content, the general-purpose flags from
// both headers (bit 0x0800 marks a UTF-8 name) and the modification time in seconds.
struct TReadEntry {
    QString name;
    QByteArray data;
    quint16 flags = 0;       // general-purpose flags of the central directory
    quint16 localFlags = 0;  // and of the local header
    time_t mtime = 0;
};

// The entries of an archive in order; ok false when it is no valid archive.
QList<TReadEntry> ReadZip(const QByteArray& bytes, const QString& scratch, bool* ok) {
    QList<TReadEntry> entries;
    // libzip opens the archive by path here, so the bytes first go to a file of their own; the old
    // file is removed so no earlier archive can be read by mistake.
    const QString path = scratch + QStringLiteral("/read.zip");
    QFile::remove(path);
    WriteBytes(path, bytes);
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    *ok = archive != nullptr;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        TReadEntry entry;
        zip_stat_t st;
        // st.size is the uncompressed size; the buffer is sized to it, and a short read sets ok
        // false while the entry is still kept in the list.
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        entry.name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        entry.mtime = st.mtime;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), '\0');
        if (file && zip_fread(file, data.data(), st.size) != zip_int64_t(st.size)) *ok = false;
        if (file) zip_fclose(file);
        entry.data = data;
        entries << entry;
    }
    zip_close(archive);
    // The flags straight from the central directory headers.
    qsizetype pos = 0;
    for (TReadEntry& entry : entries) {
        pos = bytes.indexOf(QByteArray("PK\x01\x02", 4), pos);
        if (pos < 0) break;
        // Reads n bytes starting at at as a little-endian unsigned number, the byte order of every
        // ZIP header field; the bytes 00 08 give 0x0800.
        auto le = [&bytes](qsizetype at, int n) {
            quint32 v = 0;
            for (int k = n - 1; k >= 0; --k) v = v << 8 | uchar(bytes[at + k]);
            return v;
        };
        // In a central record, offset 8 holds the general-purpose flags and offset 42 the position
        // of the entry's local header from the start of the archive.
        entry.flags = quint16(le(pos + 8, 2));
        const qsizetype local = le(pos + 42, 4);
        // The local header keeps its own flags at offset 6. They are only read when the PK\3\4
        // signature sits where the central record points, so a bad offset leaves localFlags at 0.
        if (bytes.mid(local, 4) == QByteArray("PK\x03\x04", 4))
            entry.localFlags = quint16(le(local + 6, 2));
        // Steps past this signature so that the next search finds the following record rather than
        // the same one.
        pos += 4;
    }
    return entries;
}

// The example project as job id's input: its meteorology file named id.met;
// a job package carries no impact-distance meteorology, so no HMT line.
QByteArray JobInput(const QString& id) {
    QByteArray out;
    // Splitting on LF and dropping a trailing CR reads CRLF and LF files alike. Empty lines and
    // the HMT line are dropped, and for id 12345 the MET line becomes "MET 12345.met". Every kept
    // line is written back with CRLF.
    for (QByteArray line : ReadBytes(kExample + "/telep.inp").split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith("HMT ")) continue;
        if (line.startsWith("MET ")) line = "MET " + id.toLatin1() + ".met";
        out += line + "\r\n";
    }
    return out;
}

// Builds the files of a job package for id: the input, the meteorology, a small CSV, control.<id>
// with the given control lines, and a folder entry docs/ holding one text file. The CSV and the
// docs entries let tests see which files the page lists, runs on and packs.
QList<TZipEntry> JobPackageEntries(const QString& id, const QByteArray& control) {
    const QByteArray i = id.toLatin1();
    return {{i + ".inp", JobInput(id)},
            {i + ".met", ReadBytes(kExample + "/telep.met")},
            {i + ".csv", "a;b\r\n1;2\r\n"},
            {"control." + i, control},
            {"docs/", {}},
            {"docs/leiras.txt", "Leírás\r\n"}};
}

// One main window with the workbench pages installed; page is the online job page. Each test
// builds its own fixture, so no window state carries over from one test or row to the next.
struct TFixture {
    TMainWindow w;
    TWorkbenchPages pages;
    TOnlineJobPage* page;
    TFixture() : pages(InstallWorkbenchPages(w)), page(pages.online) {
        // A 5 s request timeout keeps a request the service never answers from stalling a test for
        // long.
        page->requestTimeoutMs = 5000;
    }
    // The job counts as ended only when the start button shows its idle caption again, the start
    // button, the withdraw button and the id spin box are all enabled, and the main window reports
    // no run in progress.
    bool Idle() const {
        return Named<QPushButton>(*page, "sbOnlineStart")->text() == kIdle &&
               Named<QPushButton>(*page, "sbOnlineStart")->isEnabled() &&
               Named<QPushButton>(*page, "sbOnlineDel")->isEnabled() &&
               Named<QSpinBox>(*page, "rxspID")->isEnabled() && !w.RunInProgress();
    }
};

// Clicks "STOP" as soon as ready() holds, checking every 10 ms while the
// job runs; gives up after timeoutMs.
void StopWhen(TOnlineJobPage* page, std::function<bool()> ready, int timeoutMs = 30000) {
    // The timer is parented to the page. The lambda holds copies of the timer and clock pointers,
    // and the clock is deleted on both paths that stop the timer.
    auto* timer = new QTimer(page);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, page, [=] {
        // Stops trying after timeoutMs, or once the job is idle again, so a job that has already
        // ended is never hit by a late click that would start a new one.
        if (clock->elapsed() > timeoutMs ||
            Named<QPushButton>(*page, "sbOnlineStart")->text() == kIdle) {
            timer->stop();
            delete clock;
            timer->deleteLater();
            return;
        }
        if (!ready()) return;
        timer->stop();
        delete clock;
        timer->deleteLater();
        // The same button shows STOP while a job runs, so clicking it stops the job;
        // stopKeepsButtonPlace checks this.
        Named<QPushButton>(*page, "sbOnlineStart")->click();
    });
    timer->start(10);
}

// Which of the four requests of the service this is.
QByteArray RequestKind(const TReceived& r) {
    // A POST whose first multipart field is named torles is a withdrawal; any other POST is the
    // result upload. A GET with cmd=subname asks for the sub-name; any other GET fetches the
    // package.
    if (r.method == "POST")
        return ParseMultipart(r).value(0).name == "torles" ? "withdrawal" : "upload";
    return r.target.contains("cmd=subname") ? "subname" : "package";
}

// Counts the received requests of one kind, as RequestKind classifies them; requestsSentOnce and
// oversizedAnswersRefused use it to prove that no request was repeated.
qsizetype CountKind(const QList<TReceived>& received, const QByteArray& kind) {
    return std::count_if(received.begin(), received.end(),
                         [&](const TReceived& r) { return RequestKind(r) == kind; });
}

// The archive with the entry name declaring a smaller size than it inflates
// to, in its local header and in the central directory alike.
QByteArray LyingZip(const QByteArray& zip, const QByteArray& name, quint32 declared) {
    // Works on a copy. put writes declared as four little-endian bytes starting at at.
    QByteArray out = zip;
    auto put = [&out, declared](qsizetype at) {
        for (int k = 0; k < 4; ++k) out[at + k] = char(declared >> (8 * k) & 0xFF);
    };
    // Walks every central directory record. The name starts at offset 46, so only the records of
    // the named entry are changed.
    for (qsizetype at = out.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0;
         at = out.indexOf(QByteArray("PK\x01\x02", 4), at + 4)) {
        if (out.mid(at + 46, name.size()) != name) continue;
        // Offset 24 of a central record is the uncompressed size, and offset 42 holds the local
        // header's position, whose uncompressed size is at offset 22. The compressed data and its
        // size stay as they are, so a 4 MiB entry declared as 100 bytes still inflates to 4 MiB.
        put(at + 24);
        const quint32 local = uchar(out[at + 42]) | uchar(out[at + 43]) << 8 |
                              uchar(out[at + 44]) << 16 | quint32(uchar(out[at + 45])) << 24;
        put(qsizetype(local) + 22);
    }
    return out;
}

// Builds a raw HTTP answer whose body goes out in chunks of at most 1000 bytes, each led by its
// length in hex. A 2004-byte body gives chunks 3e8, 3e8 and 4, then the closing zero chunk. head
// must already end with the CRLF of its status line.
QByteArray Chunked(const QByteArray& head, const QByteArray& body) {
    QByteArray out = head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        const QByteArray part = body.mid(at, 1000);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

// Qt Test runs every private slot as a test: initTestCase once first, init before each test, and
// each _data slot supplies the rows of the test of the same name.
class TOnlineJobTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void wholeJobWithEngine();
    void uploadAnswerCodes_data();
    void uploadAnswerCodes();
    void downloadFailures_data();
    void downloadFailures();
    void engineErrorStopsJob_data();
    void engineErrorStopsJob();
    void unsafeControlLineNeverRuns();
    void stopDuringEngineRun();
    void stopDuringUpload();
    void closingWindowDuringJob_data();
    void closingWindowDuringJob();
    void workingFolderMustExist();
    void withdrawal_data();
    void withdrawal();
    void requestsSentOnce_data();
    void requestsSentOnce();
    void oversizedAnswersRefused_data();
    void oversizedAnswersRefused();
    void packageStreamedToFile();
    void zipBombLeavesNothing_data();
    void zipBombLeavesNothing();
    void unpackLimits_data();
    void unpackLimits();
    void answerFraming_data();
    void answerFraming();
    void stopKeepsButtonPlace();
    void longStatusElided();
    void controlLineCheck_data();
    void controlLineCheck();
    void controlFileLinesAndRunNames();
    void entryPaths_data();
    void entryPaths();
    void resultPackageFile();
    void zipThreadReportsThroughLink();
    void uploadThreadAnswers();

private:
    // A fresh working folder; the service settings point at host.
    QString NewWorkDir(const QString& host);
    // The job folders of id in workDir.
    QStringList JobFolders(const QString& workDir, const QString& id) const;
    // Runs a job of id whose package the stand-in serves; returns when it ends.
    void RunJob(TFixture& f, const QString& workDir, int id);

    // One temporary folder for the whole run. The settings file, the working folders and the built
    // and read archives all go under it, and it is removed when the object is destroyed.
    QTemporaryDir scratch_;
    // Numbers the working folders so that every test, and every row of a data-driven test, gets a
    // folder of its own.
    int dirCounter_ = 0;
};

void TOnlineJobTest::initTestCase() {
    QVERIFY(scratch_.isValid());
    // Our settings go to a folder of their own, never to the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch_.filePath("config"));
    // The engine must exist and be executable before any test runs; the message names the path
    // that was expected.
    QVERIFY2(QFileInfo(kPlumcore).isExecutable(), qPrintable(kPlumcore));
    // Putting the engine's folder first on PATH makes the program search find this very copy. The
    // comparison of canonical paths proves it, so a link or relative path does not matter.
    qputenv("PATH", QFileInfo(kPlumcore).absolutePath().toLocal8Bit() + ':' + qgetenv("PATH"));
    QCOMPARE(QFileInfo(FindProgram("plumcore")).canonicalFilePath(),
             QFileInfo(kPlumcore).canonicalFilePath());
    // Relative paths used by the code under test resolve inside scratch.
    QDir::setCurrent(scratch_.path());
}

void TOnlineJobTest::init() {
    // The settings are cleared before every test, so nothing set by an earlier test or row carries
    // over, such as a size limit or a host. Each test then writes only what it needs.
    QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    settings.clear();
    // The GIS link on any free port: one already taken would add to the run log.
    settings.setValue("QGIS/Port", 0);
}

QString TOnlineJobTest::NewWorkDir(const QString& host) {
    // Gives folders named munka1, munka2 and so on, under scratch.
    const QString dir = scratch_.filePath(QStringLiteral("munka%1").arg(++dirCounter_));
    QDir().mkpath(dir);
    QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    // host and cpuid are written after init's clear and before a TFixture is built; tests that add
    // size limits also write them before the fixture exists.
    settings.setValue("onlineHost", host);
    settings.setValue("cpuid", kCpuId);
    return dir;
}

QStringList TOnlineJobTest::JobFolders(const QString& workDir, const QString& id) const {
    // Job folders are named id, sub-name and time stamp joined by dashes, so the pattern id-*
    // finds them; sorting by name gives a fixed order.
    return QDir(workDir).entryList({id + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void TOnlineJobTest::RunJob(TFixture& f, const QString& workDir, int id) {
    // The click blocks: it returns only after the job has ended, so the caller can check the
    // results right after RunJob.
    Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(workDir);
    Named<QSpinBox>(*f.page, "rxspID")->setValue(id);
    Named<QPushButton>(*f.page, "sbOnlineStart")->click();  // returns when the job has ended
}

// Two engine runs of the example project; the results packed and uploaded.
void TOnlineJobTest::wholeJobWithEngine() {
    const QString id = QStringLiteral("12345");
    // Two control lines give two engine runs; the second has a star in its pollutant name, which
    // JobRunName drops from the run name.
    QList<TZipEntry> entries = JobPackageEntries(id, "NO2 oras\r\nPM10* oras\r\n");
    // Entries that try to leave the job folder are not written.
    const QString absolute = scratch_.filePath("abszolut.txt");
    // Five entries try to land outside the job folder: a parent path, a parent inside a folder, an
    // absolute path into scratch, a parent written with a backslash, and a symbolic link pointing
    // at a system file. All of them must be missing after the job.
    entries << TZipEntry{"../kivul.txt", "x"} << TZipEntry{"docs/../../kivul2.txt", "x"}
            << TZipEntry{absolute.toUtf8(), "x"} << TZipEntry{"..\\kivul3.txt", "x"}
            << TZipEntry{"link_ki", "/etc/passwd", true};
    const QByteArray package = MakeZip(entries, scratch_.path());
    QVERIFY(!package.isEmpty());

    TServiceStandIn service;
    QByteArray uploaded;
    // The service routes by path. The sub-name query answers "OK proj", any other cr_pcinp.php GET
    // gets the package, and the upload answers HTML ending in 1. The sub-name check must come
    // first, because its path also starts with cr_pcinp.php.
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.PathAndQuery().startsWith("/on-line/cr_pcinp.php?cmd=subname"))
            return {200, "OK proj"};
        if (r.PathAndQuery().startsWith("/on-line/cr_pcinp.php")) return {200, package};
        if (r.PathAndQuery() == "/on-line/pcresult_upload.php")
            return {200, "<html>feltoltve</html>1"};
        return {404, {}};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    // The scripted dialogs record every message box; a good job must raise none.
    TScriptedDialogs boxes;
    RunJob(f, workDir, id.toInt());

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("OK: feladat feltöltve."));
    QCOMPARE(f.page->StatusColor(), kGreen);
    QVERIFY(f.Idle());
    // After a full job kelvostate is 5. Jobs that end earlier leave other values, as
    // downloadFailures and workingFolderMustExist check.
    QCOMPARE(f.page->kelvostate, 5);
    QVERIFY(boxes.calls.isEmpty());

    // The requests, in order, with the job client's headers.
    QCOMPARE(service.received.size(), 3);
    const TReceived& sub = service.received[0];
    QCOMPARE(sub.method, QByteArray("GET"));
    QCOMPARE(sub.target,
             QByteArray("/on-line/cr_pcinp.php?cmd=subname&type=pz&mid=12345&cpuid=PC-TESZT-1"));
    // The GET carries these fixed headers, and no Proxy-Authorization header, because the cleared
    // settings set up no proxy.
    QCOMPARE(sub.Header("Accept"), QByteArray("text/html, */*"));
    QCOMPARE(sub.Header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    QCOMPARE(sub.Header("Content-Encoding"), QByteArray("WINDOWS-1250"));
    QVERIFY(sub.Header("Proxy-Authorization").isEmpty());
    // The package request carries the same query as the sub-name request, without cmd=subname.
    QCOMPARE(service.received[1].target,
             QByteArray("/on-line/cr_pcinp.php?type=pz&mid=12345&cpuid=PC-TESZT-1"));
    const TReceived& post = service.received[2];
    QCOMPARE(post.method, QByteArray("POST"));
    QVERIFY(post.Header("Content-Type").startsWith("multipart/form-data"));
    // Exactly three form fields, in this order: the result file under the name id-result.zip, then
    // cpuid, then mid.
    const QList<TFormField> fields = ParseMultipart(post);
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0].name, QByteArray("resultfile"));
    QCOMPARE(fields[0].filename, QByteArray("12345-result.zip"));
    QCOMPARE(fields[0].contentType, QByteArray("application/zip"));
    QCOMPARE(fields[1].name, QByteArray("cpuid"));
    QCOMPARE(fields[1].data, kCpuId.toUtf8());
    QCOMPARE(fields[2].name, QByteArray("mid"));
    QCOMPARE(fields[2].data, QByteArray("12345"));

    // One new job folder named by id, sub-name and time stamp.
    const QStringList folders = JobFolders(workDir, id);
    QCOMPARE(folders.size(), 1);
    // The folder name is the id, the sub-name taken from "OK proj", and a time stamp with
    // milliseconds in the JobTimeStamp format.
    QVERIFY2(
        QRegularExpression("^12345-proj-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}$")
            .match(folders[0])
            .hasMatch(),
        qPrintable(folders[0]));
    const QString folder = workDir + u'/' + folders[0];
    // An entry inside a folder entry is unpacked under that folder with its bytes unchanged.
    QCOMPARE(ReadBytes(folder + "/docs/leiras.txt"), QByteArray("Leírás\r\n"));
    // None of the escaping names may show up in workDir or in scratch, the folders that ".." parts
    // would reach from the job folder.
    for (const char* outside : {"kivul.txt", "kivul2.txt", "kivul3.txt"}) {
        QVERIFY(!QFile::exists(workDir + u'/' + outside));
        QVERIFY(!QFile::exists(scratch_.filePath(outside)));
    }
    QVERIFY(!QFile::exists(absolute));
    // exists() follows links, so a link to a real file would pass the first check; isSymLink also
    // rules out a link that was created at all.
    QVERIFY(!QFileInfo(folder + "/link_ki").exists() &&
            !QFileInfo(folder + "/link_ki").isSymLink());
    // With the backslash read as a separator, "..\\kivul3.txt" climbs out and is refused. It is
    // not stored inside the job folder under a shortened name either.
    QVERIFY(!QFile::exists(folder + "/kivul3.txt"));

    // Files after unpacking, and after the last run.
    QStringList listed;
    // ListBox3 shows the job's files after unpacking: only the four top-level files in name order,
    // with no folder entry and no file from docs.
    for (int i = 0; i < Named<QListWidget>(*f.page, "ListBox3")->count(); ++i)
        listed << Named<QListWidget>(*f.page, "ListBox3")->item(i)->text();
    QCOMPARE(listed, QStringList({"12345.csv", "12345.inp", "12345.met", "control.12345"}));
    // ListJobFiles with true gives the result files. They must include the .dat and .out files of
    // both runs and leave out the .met and .csv inputs; the star of PM10* is missing from the run
    // names.
    QStringList expectedResults = ListJobFiles(folder, id, true);
    SortNamesNoCase(expectedResults);
    QVERIFY(expectedResults.contains("12345_NO2_oras.dat"));
    QVERIFY(expectedResults.contains("12345_PM10_oras.dat"));
    QVERIFY(expectedResults.contains("12345_NO2_oras.out"));
    QVERIFY(expectedResults.contains("12345_PM10_oras.out"));
    QVERIFY(!expectedResults.contains("12345.met"));
    QVERIFY(!expectedResults.contains("12345.csv"));
    QStringList shown;
    for (int i = 0; i < Named<QListWidget>(*f.page, "ListBox2")->count(); ++i)
        shown << Named<QListWidget>(*f.page, "ListBox2")->item(i)->text();
    // ListBox2 and resultList both hold that same list in case-insensitive order.
    QCOMPARE(shown, expectedResults);
    QCOMPARE(f.page->resultList, expectedResults);

    // The run log: one line per control line, each with its result text.
    const QStringList log = f.w.RunLogLines();
    // There is one log line per control line. Each ends with the engine name, the quoted input
    // path, the control line as written and the result text, here OK.
    QCOMPARE(log.size(), 2);
    QVERIFY2(
        log[0].endsWith(QStringLiteral("   plumcore \"%1/12345.inp\" NO2 oras ...OK").arg(folder)),
        qPrintable(log[0]));
    QVERIFY2(log[1].endsWith(
                 QStringLiteral("   plumcore \"%1/12345.inp\" PM10* oras ...OK").arg(folder)),
             qPrintable(log[1]));
    // futnev on both the online page and the calculation page points at the last run's base name,
    // with no extension.
    QCOMPARE(f.page->futnev, folder + "/12345_PM10_oras");
    QCOMPARE(f.pages.calc->futnev, folder + "/12345_PM10_oras");

    // The transcripts: every line of the engine's output, CR LF.
    const QByteArray transcript = ReadBytes(folder + "/12345_PM10_oras.out");
    QVERIFY(transcript.startsWith("12345.inp fájl feldolgozása\r\n"));
    QVERIFY(transcript.contains("EREDMÉNYEK FÁJLBA ÍRÁSA\r\n"));
    // Every line ending in the transcript is CRLF: counting LF and CRLF gives the same number only
    // when no lone LF is left.
    QCOMPARE(transcript.count('\n'), transcript.count("\r\n"));
    // The memo shows the last run's output. With LF turned into CRLF and one CRLF added at the
    // end, it matches the transcript byte for byte, so the memo keeps every line.
    QCOMPARE(f.w.KELVOMemo->toPlainText().toUtf8().replace("\n", "\r\n") + "\r\n", transcript);
    QVERIFY(f.w.KELVOMemo->isEnabled());
    QVERIFY(
        ReadBytes(folder + "/12345_NO2_oras.out").startsWith("12345.inp fájl feldolgozása\r\n"));

    // The uploaded package holds the result files by their bare names.
    bool ok = false;
    // The file field of the upload is read back as an archive. Each entry's content must equal the
    // file of the same bare name in the job folder, and the names must come in the order of
    // expectedResults.
    const QList<TReadEntry> zipped = ReadZip(fields[0].data, scratch_.path(), &ok);
    QVERIFY(ok);
    QStringList zippedNames;
    for (const TReadEntry& e : zipped) {
        zippedNames << e.name;
        QCOMPARE(e.data, ReadBytes(folder + u'/' + e.name));
    }
    QCOMPARE(zippedNames, expectedResults);

    // Both packages are gone after a successful upload; the job folder stays.
    QVERIFY(!QFile::exists(workDir + "/12345.zip"));
    QVERIFY(!QFile::exists(workDir + "/12345-result.zip"));

    // Shows the online page and saves a screenshot of the window into the artifacts folder.
    f.w.ShowMainPanel(f.w.Page(TMainWindow::TPage::KELVO));
    f.w.show();
    QVERIFY(f.w.grab().save(QStringLiteral(PLUMDESK_ARTIFACTS "/onlinepage.png")));
}

// Jobs with an empty control file: no engine run, an empty package uploaded;
// the status by the service's answers.
void TOnlineJobTest::uploadAnswerCodes_data() {
    // answers holds one answer per upload POST, in order; after an answer of 5 the job posts a
    // second time.
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QString>("status");  // empty: the upload's own progress text stays
    QTest::addColumn<QColor>("color");
    // resultKept tells whether 7-result.zip is still in workDir after the job.
    QTest::addColumn<bool>("resultKept");
    QTest::newRow("1") << QList<QByteArray>{"OK 1"} << "OK: feladat feltöltve." << kGreen << false;
    QTest::newRow("2") << QList<QByteArray>{"2"} << "HIBA: Szerver fájlrendszer megtelt" << kRed
                       << true;
    QTest::newRow("3") << QList<QByteArray>{"3"} << "HIA: Nincs ilyen futó feladat" << kRed << true;
    QTest::newRow("5 then 1") << QList<QByteArray>{"5", "1"} << "OK: feladat feltöltve." << kGreen
                              << false;
    QTest::newRow("5 then 2") << QList<QByteArray>{"5", "2"} << "HIBA: Szerver fájlrendszer megtelt"
                              << kRed << true;
    QTest::newRow("5 then 3") << QList<QByteArray>{"5", "3"} << "HIBA: Nincs ilyen futó feladat"
                              << kRed << true;
    QTest::newRow("5 twice") << QList<QByteArray>{"5", "5"}
                             << "HIBA: Adatfeltöltési gond az internetkapcsolat hibája miatt"
                             << kRed << true;
    // The retry's own progress text stays, in red.
    QTest::newRow("5 then other") << QList<QByteArray>{"5", "9"} << QString() << kRed << true;
    // An empty answer and an unknown code both leave the upload's progress text in blue and keep
    // the result package.
    QTest::newRow("empty answer") << QList<QByteArray>{""} << QString() << kBlue << true;
    QTest::newRow("unknown code") << QList<QByteArray>{"7"} << QString() << kBlue << true;
}

void TOnlineJobTest::uploadAnswerCodes() {
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, status);
    QFETCH(QColor, color);
    QFETCH(bool, resultKept);
    // control.7 is empty, so the job runs the engine zero times and goes straight to packing and
    // upload.
    const QByteArray package =
        MakeZip({{"7.inp", "PRN x\r\n"}, {"control.7", ""}}, scratch_.path());
    TServiceStandIn service;
    qsizetype posts = 0;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        // posts counts the uploads, and each one gets the next answer. The check below that posts
        // equals the number of answers proves that a 5 is retried once and that nothing else is
        // retried.
        if (r.method == "POST") return {200, answers.value(posts++)};
        // Every GET other than the sub-name query gets the package.
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK?") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    RunJob(f, workDir, 7);

    QCOMPARE(posts, answers.size());
    // A row with an empty status only checks that the upload's progress text is still shown.
    if (status.isEmpty())
        QVERIFY2(Named<TStatusPanel>(*f.page, "panelOnlineInfo")
                     ->text()
                     .startsWith("Eredményfájl feltöltés"),
                 qPrintable(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text()));
    else
        QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), status);
    QCOMPARE(f.page->StatusColor(), color);
    QVERIFY(f.Idle());
    QCOMPARE(f.w.RunLogLines().size(), 0);
    // The downloaded package is removed in every row, whatever the service answered.
    QVERIFY(!QFile::exists(workDir + "/7.zip"));
    QCOMPARE(QFile::exists(workDir + "/7-result.zip"), resultKept);
    // An empty control file gives an empty, valid package.
    const QList<TFormField> fields = ParseMultipart(service.received.last());
    QCOMPARE(fields.size(), 3);
    bool ok = false;
    QVERIFY(ReadZip(fields[0].data, scratch_.path(), &ok).isEmpty());
    QVERIFY(ok);
    // A sub-name of one character at most: two "-" in a row after the id.
    QCOMPARE(JobFolders(workDir, "7").size(), 1);
    QVERIFY(JobFolders(workDir, "7")[0].startsWith("7--"));
}

void TOnlineJobTest::downloadFailures_data() {
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<int>("subStatus");
    QTest::addColumn<QByteArray>("subAnswer");
    QTest::addColumn<int>("packageStatus");
    QTest::addColumn<QByteArray>("packageAnswer");
    QTest::addColumn<QString>("status");  // "%host" stands for the service's host
    QTest::addColumn<bool>("folderStays");
    // noControl lacks control.9; zip is a complete package. Both are built once here and shared by
    // the rows.
    const QByteArray noControl = MakeZip({{"9.inp", "PRN x\r\n"}}, scratch_.path());
    const QByteArray zip = MakeZip({{"9.inp", "PRN x\r\n"}, {"control.9", ""}}, scratch_.path());
    // Each row gives the answers of both requests, the expected status and whether the job folder
    // stays. Failures before the package answer is accepted leave no job folder. A bad package
    // body leaves the folder that was created for it.
    QTest::newRow("service down") << true << 200 << QByteArray() << 200 << zip
                                  << "Hiba a %host oldalhoz kacsolódás közben!" << false;
    QTest::newRow("sub-name HTTP error") << false << 500 << QByteArray("OK x") << 200 << zip
                                         << "Hiba a %host oldalhoz kacsolódás közben!" << false;
    QTest::newRow("sub-name 1") << false << 200 << QByteArray("1 hibás") << 200 << zip
                                << "Hibás URL!" << false;
    QTest::newRow("sub-name 2") << false << 200 << QByteArray("2") << 200 << zip
                                << "Nincs ilyen futó ON-LINE feladat ID:9!" << false;
    QTest::newRow("sub-name other")
        << false << 200 << QByteArray("NOK") << 200 << zip << "Hiba a letöltés közben!" << false;
    QTest::newRow("sub-name empty")
        << false << 200 << QByteArray() << 200 << zip << "Hiba a letöltés közben!" << false;
    QTest::newRow("package HTTP error")
        << false << 200 << QByteArray("OK x") << 404 << zip << "Hiba a letöltés közben!" << false;
    QTest::newRow("package 1") << false << 200 << QByteArray("OK x") << 200
                               << QByteArray("1\r\nmaradék") << "Hibás URL!" << true;
    QTest::newRow("package 1 and more")
        << false << 200 << QByteArray("OK x") << 200 << QByteArray("1x\r\n")
        << "Hiba a letöltés közben, nem megfelelő fájlformátum!" << true;
    QTest::newRow("package 2") << false << 200 << QByteArray("OK x") << 200 << QByteArray("2")
                               << "Nincs ilyen futó ON-LINE feladat ID:9!" << true;
    QTest::newRow("package empty") << false << 200 << QByteArray("OK x") << 200 << QByteArray()
                                   << "Hiba a letöltés közben, nem megfelelő fájlformátum!" << true;
    QTest::newRow("package without control file")
        << false << 200 << QByteArray("OK x") << 200 << noControl
        << "A vezérlőfájl nem olvasható: %folder/control.9" << true;
}

void TOnlineJobTest::downloadFailures() {
    QFETCH(bool, serviceDown);
    QFETCH(int, subStatus);
    QFETCH(QByteArray, subAnswer);
    QFETCH(int, packageStatus);
    QFETCH(QByteArray, packageAnswer);
    QFETCH(QString, status);
    QFETCH(bool, folderStays);
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.target.contains("cmd=subname")) return {subStatus, subAnswer};
        if (r.method == "GET") return {packageStatus, packageAnswer};
        return {200, "1"};
    };
    const QString host =
        serviceDown ? QStringLiteral("127.0.0.1:%1").arg(ClosedPort()) : service.Host();
    const QString workDir = NewWorkDir(host);
    TFixture f;
    RunJob(f, workDir, 9);

    const QStringList folders = JobFolders(workDir, "9");
    QCOMPARE(folders.size(), folderStays ? 1 : 0);
    status.replace("%host", host);
    // %folder can only be filled from the folder actually created, because its name holds a time
    // stamp.
    if (folderStays) status.replace("%folder", workDir + u'/' + folders[0]);
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), status);
    QCOMPARE(f.page->StatusColor(), kRed);
    QVERIFY(f.Idle());
    // A failure that leaves no folder gives 1. With a folder, a body that starts with "PK" (the
    // archive without control file) gives 3, and any other body gives 2.
    QCOMPARE(f.page->kelvostate, folderStays ? 3 - int(!packageAnswer.startsWith("PK")) : 1);
    // Nothing but the job folder stays on disk; nothing was uploaded.
    QCOMPARE(QDir(workDir).entryList(QDir::Files), QStringList());
    // Every request was a GET, so no upload was attempted.
    for (const TReceived& r : service.received) QCOMPARE(r.method, QByteArray("GET"));
}

void TOnlineJobTest::engineErrorStopsJob_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("logTail");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QByteArray>("transcriptStart");
    // Each row gives the control lines, the expected end of the only log line, the transcript's
    // path inside the job folder and its first bytes. The second control line, NO2 oras, would
    // succeed, but it must never run.
    QTest::newRow("unknown pollutant")
        << QByteArray("XYZ oras\r\nNO2 oras\r\n") << "\" XYZ oras ...HIBA(alapadat)"
        << "/21_XYZ_oras.out" << QByteArray("21.inp fájl feldolgozása");
    // An empty control line gives an empty run name, so the transcript is 21_.out, and the engine
    // prints its usage text.
    QTest::newRow("empty line") << QByteArray("\r\nNO2 oras\r\n") << "\"  ...HIBA(alapadat)"
                                << "/21_.out" << QByteArray("\r\nHasználat: ");
    // The averaging word reaches the engine as written; its own check decides.
    QTest::newRow("upper-case word")
        << QByteArray("NO2 ORAS\r\nNO2 oras\r\n") << "\" NO2 ORAS ...HIBA(szamitas)"
        << "/21_NO2_ORAS.out" << QByteArray("\r\n HIBA: nem értelmezhető az átlagolási idő.");
}

// A run that ends with "HIBA(" ends the job with "Leállítva": no further run,
// no packing, no upload.
void TOnlineJobTest::engineErrorStopsJob() {
    QFETCH(QByteArray, control);
    QFETCH(QString, logTail);
    QFETCH(QString, transcript);
    QFETCH(QByteArray, transcriptStart);
    const QByteArray package = MakeZip(JobPackageEntries("21", control), scratch_.path());
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK hiba") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    RunJob(f, workDir, 21);

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), QStringLiteral("Leállítva"));
    QCOMPARE(f.page->StatusColor(), kBlue);
    QVERIFY(f.Idle());
    const QStringList log = f.w.RunLogLines();
    // One log line and two requests: after the failing run there is no second run and no upload.
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].endsWith(logTail), qPrintable(log[0]));
    QCOMPARE(service.received.size(), 2);
    const QStringList folders = JobFolders(workDir, "21");
    QCOMPARE(folders.size(), 1);
    QVERIFY2(ReadBytes(workDir + u'/' + folders[0] + transcript).startsWith(transcriptStart),
             qPrintable(ReadBytes(workDir + u'/' + folders[0] + transcript)));
    // No package file is left in workDir, neither the download nor a result package.
    QCOMPARE(QDir(workDir).entryList(QDir::Files), QStringList());
}

// A control line reaches the engine split into its arguments, a trailing
// extra one too; a line that could lead the run's files out of the job
// folder ends the job before the engine sees it.
void TOnlineJobTest::unsafeControlLineNeverRuns() {
    const QByteArray package =
        MakeZip(JobPackageEntries("22", "NO2 hatastav  extra\r\nNO2/../../x oras\r\nNO2 oras\r\n"),
                scratch_.path());
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK x") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    RunJob(f, workDir, 22);

    QCOMPARE(
        Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
        QStringLiteral(
            "Hibás sor a vezérlőfájlban (2. sor): mappaelválasztót tartalmaz, a futás fájljai a "
            "feladat mappáján kívülre kerülnének"));
    QCOMPARE(f.page->StatusColor(), kRed);
    QVERIFY(f.Idle());
    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), 1);
    // The double space stays in the logged line and in the run name, since JobRunName replaces
    // only the first space with an underscore.
    QVERIFY2(log[0].endsWith("\" NO2 hatastav  extra ...OK"), qPrintable(log[0]));
    const QStringList folders = JobFolders(workDir, "22");
    QCOMPARE(folders.size(), 1);
    QVERIFY(ReadBytes(workDir + u'/' + folders[0] + "/22_NO2_hatastav  extra.out")
                .contains("EREDMÉNYEK"));
    QCOMPARE(service.received.size(), 2);
    QCOMPARE(QDir(workDir).entryList(QDir::Files), QStringList());
    // The refused line would have written x_oras.out two folders up, into scratch.
    QVERIFY(!QFile::exists(scratch_.filePath("x_oras.out")));
}

// "STOP" during an engine run: the engine ends, its transcript is kept, the
// job stops.
void TOnlineJobTest::stopDuringEngineRun() {
    QList<TZipEntry> entries = JobPackageEntries("23", "NO2 oras\r\nNO2 eves\r\n");
    // A fine grid keeps the engine busy for a while.
    QByteArray& input = entries[0].data;
    // rec is the start of the REC line, just after the preceding CRLF. The replaced span ends at
    // the next CR, so the line keeps its CRLF.
    const qsizetype rec = input.indexOf("\r\nREC ") + 2;
    input.replace(rec, input.indexOf('\r', rec) - rec, "REC 3000 3000 4 4 2 650050 240100");
    // Proves that the example has a REC line in the expected place, which the replacement relies
    // on.
    QVERIFY(input.contains("\r\nREC 3000 3000 4 4 2 650050 240100\r\n"));
    const QByteArray package = MakeZip(entries, scratch_.path());
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK stop") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    // pid is taken once the engine process exists, so it can still be checked after the stop, when
    // ProcessId may no longer give it.
    qint64 pid = 0;
    // Stopped once the engine's heading has arrived, not after a fixed time:
    // on a busy machine the engine may not have written anything yet.
    StopWhen(f.page, [&] {
        // Each tick tries until a process id appears, then keeps the first one seen.
        if (pid == 0) pid = f.w.DosComKELVO->ProcessId();
        return pid != 0 &&
               f.w.KELVOMemo->toPlainText().contains(QStringLiteral("23.inp fájl feldolgozása"));
    });
    RunJob(f, workDir, 23);

    QVERIFY(pid != 0);
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), QStringLiteral("Leállítva"));
    QVERIFY(f.Idle());
    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), 1);
    // The stopped run is logged with LEÁLLÍTVA; the second control line, NO2 eves, never runs.
    QVERIFY2(log[0].endsWith("NO2 oras ...LEÁLLÍTVA"), qPrintable(log[0]));
    // The engine process must be gone, not left running after the job stopped.
    QVERIFY(!ProcessAlive(pid));
    const QStringList folders = JobFolders(workDir, "23");
    QCOMPARE(folders.size(), 1);
    QVERIFY(ReadBytes(workDir + u'/' + folders[0] + "/23_NO2_oras.out")
                .startsWith("23.inp fájl feldolgozása\r\n"));
    QCOMPARE(QDir(workDir).entryList(QDir::Files), QStringList());
    // Two requests only: the stop comes before any upload.
    QCOMPARE(service.received.size(), 2);
}

// "STOP" while the service holds the upload: the upload ends at once, both
// packages are deleted.
void TOnlineJobTest::stopDuringUpload() {
    const QByteArray package =
        MakeZip({{"24.inp", "PRN x\r\n"}, {"control.24", ""}}, scratch_.path());
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        // The third reply field is set, so the service never answers the upload and it is still
        // running when STOP comes.
        if (r.method == "POST") return {200, {}, true};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK x") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    // Ready once the upload POST has arrived and the upload thread exists.
    StopWhen(f.page, [&] { return service.received.size() == 3 && f.page->ulthread; });
    QElapsedTimer clock;
    clock.start();
    RunJob(f, workDir, 24);

    QVERIFY(clock.elapsed() < 8000);  // well before the transfer would time out
    QCOMPARE(service.received.size(), 3);
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), QStringLiteral("Leállítva"));
    QVERIFY(f.Idle());
    // The upload thread is gone once the job reports itself idle.
    QVERIFY(!f.page->ulthread);
    QCOMPARE(f.page->kelvostate, 5);
    // Both 24.zip and 24-result.zip are deleted; only the job folder is left in workDir.
    QCOMPARE(QDir(workDir).entryList(QDir::Files), QStringList());
}

void TOnlineJobTest::closingWindowDuringJob_data() {
    QTest::addColumn<bool>("duringUpload");
    QTest::newRow("engine run") << false;
    QTest::newRow("upload") << true;
}

// Closing the window in the middle of a job ends the engine or the upload
// thread with it; nothing is left running.
void TOnlineJobTest::closingWindowDuringJob() {
    QFETCH(bool, duringUpload);
    // The upload row uses an empty control file, so the job goes straight to the upload. The
    // engine row has one slow run on the fine grid.
    QList<TZipEntry> entries = JobPackageEntries("25", duringUpload ? "" : "NO2 oras\r\n");
    QByteArray& input = entries[0].data;
    const qsizetype rec = input.indexOf("\r\nREC ") + 2;
    input.replace(rec, input.indexOf('\r', rec) - rec, "REC 3000 3000 4 4 2 650050 240100");
    const QByteArray package = MakeZip(entries, scratch_.path());
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, {}, true};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK x") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    // The window deletes itself on close (WA_DeleteOnClose), and the QPointer then turns null,
    // which ends the wait below.
    QPointer<TMainWindow> w = new TMainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    TOnlineJobPage* page = InstallWorkbenchPages(*w).online;
    TScriptedDialogs boxes;
    // Closing asks for confirmation, and the scripted Yes lets the close go ahead.
    boxes.Button(mbYes);
    qint64 pid = 0;
    QTimer watch;
    QElapsedTimer clock;
    clock.start();
    // Each tick closes the window once the chosen phase is reached. It stops at once when the
    // window is already gone or 30 s have passed.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!w || clock.elapsed() > 30000) return watch.stop();
        // In the engine phase the process id is stored as a side effect, so the engine can be
        // checked after the window and its objects are gone.
        const bool ready = duringUpload ? service.received.size() == 3 && page->ulthread
                                        : (pid = w->DosComKELVO->ProcessId()) != 0;
        if (!ready) return;
        watch.stop();
        w->close();
    });
    watch.start(10);
    Named<QLineEdit>(*page, "DirectoryEdit1")->setText(workDir);
    Named<QSpinBox>(*page, "rxspID")->setValue(25);
    Named<QPushButton>(*page, "sbOnlineStart")->click();  // returns once the job has noticed
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
    // Exactly one message box, the close confirmation, was shown.
    QCOMPARE(boxes.MessageTexts(), QStringList({"Tényleg befejezi a munkát?"}));
    if (!duringUpload) {
        QVERIFY(pid != 0);
        // The engine may need a moment to exit after the window is deleted, so this polls for up
        // to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessAlive(pid), 5000);
    }
    QVERIFY(clock.elapsed() < 9000);  // not held up by the transfer's timeout
}

void TOnlineJobTest::workingFolderMustExist() {
    TServiceStandIn service;
    NewWorkDir(service.Host());
    TFixture f;
    TScriptedDialogs boxes;
    // Two OK answers are queued, one for each error box below.
    boxes.Button(mbOK).Button(mbOK);
    // The first click has an empty field and the second names a folder that does not exist. Each
    // raises an error box, and neither sends a request.
    Named<QLineEdit>(*f.page, "DirectoryEdit1")->clear();
    Named<QPushButton>(*f.page, "sbOnlineStart")->click();
    Named<QLineEdit>(*f.page, "DirectoryEdit1")->setText(scratch_.filePath("nincs-ilyen"));
    Named<QPushButton>(*f.page, "sbOnlineStart")->click();
    QCOMPARE(boxes.MessageTexts(),
             QStringList({"Kérem adjon meg egy munkakönyvtárat, ahova az eredmények kerülhetnek!",
                          "Kérem adjon meg egy létező munkakönyvtárat!"}));
    // The first box is an error with only an OK button.
    QCOMPARE(boxes.calls[0].type, TMsgType::Error);
    QCOMPARE(boxes.calls[0].buttons, int(mbOK));
    QVERIFY(service.received.isEmpty());
    QVERIFY(f.Idle());
    // kelvostate stays 0 when no job starts at all.
    QCOMPARE(f.page->kelvostate, 0);

    // The folder button puts the chosen folder into the field.
    boxes.Directory(scratch_.path());
    // The folder button uses the scripted folder dialog answer set on the line above.
    Named<QToolButton>(*f.page, "DirectoryEdit1Button")->click();
    QCOMPARE(Named<QLineEdit>(*f.page, "DirectoryEdit1")->text(), scratch_.path());
}

void TOnlineJobTest::withdrawal_data() {
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    // The service's answer decides the status. An answer containing code 1 confirms the
    // withdrawal, and codes 3, 4 and 5 have messages of their own.
    QTest::newRow("1") << false << QByteArray("torolve: 1") << "OK, ID:314 feladat törölve."
                       << kGreen;
    QTest::newRow("3") << false << QByteArray("3") << "Nincs ID:314 azonosítójú törölhető feladat"
                       << kRed;
    QTest::newRow("4") << false << QByteArray("4")
                       << "Az ID:314 feladat erről a PC-ről nem törölhető" << kRed;
    QTest::newRow("5") << false << QByteArray("5") << "Adatfeltöltés hiba" << kRed;
    // An empty answer or another code leaves the connecting text, in blue. %host is filled in by
    // the test.
    QTest::newRow("empty") << false << QByteArray() << "Kapcsolódás a %host oldalhoz..." << kBlue;
    QTest::newRow("other") << false << QByteArray("2") << "Kapcsolódás a %host oldalhoz..."
                           << kBlue;
    QTest::newRow("service down") << true << QByteArray()
                                  << "Hiba a %host oldalhoz kapcsolódás közben!" << kRed;
}

void TOnlineJobTest::withdrawal() {
    QFETCH(bool, serviceDown);
    QFETCH(QByteArray, answer);
    QFETCH(QString, status);
    QFETCH(QColor, color);
    TServiceStandIn service;
    // Every request gets the row's answer with status 200.
    service.Answer = [&](const TReceived&) { return TStandInReply{200, answer}; };
    const QString host =
        serviceDown ? QStringLiteral("127.0.0.1:%1").arg(ClosedPort()) : service.Host();
    NewWorkDir(host);
    TFixture f;
    Named<QSpinBox>(*f.page, "rxspID")->setValue(314);
    Named<QPushButton>(*f.page, "sbOnlineDel")->click();

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             status.replace("%host", host));
    QCOMPARE(f.page->StatusColor(), color);
    QVERIFY(f.Idle());
    // With the service down nothing arrives, so the checks below do not apply.
    if (serviceDown) return;
    QCOMPARE(service.received.size(), 1);
    const TReceived& post = service.received[0];
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.target, QByteArray("/on-line/pcresult_upload.php"));
    // The withdrawal sends a different Accept header from the GETs checked in wholeJobWithEngine.
    QCOMPARE(post.Header("Accept"),
             QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    QCOMPARE(post.Header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    const QList<TFormField> fields = ParseMultipart(post);
    QCOMPARE(fields.size(), 3);
    // Three fields in this order: torles=1, mid and cpuid.
    QCOMPARE(fields[0].name + '=' + fields[0].data, QByteArray("torles=1"));
    QCOMPARE(fields[1].name + '=' + fields[1].data, QByteArray("mid=314"));
    QCOMPARE(fields[2].name + '=' + fields[2].data, "cpuid=" + kCpuId.toUtf8());
}

void TOnlineJobTest::requestsSentOnce_data() {
    QTest::addColumn<QByteArray>("faulty");
    QTest::addColumn<int>("fault");  // 0 drop, 1 answer broken off, 2 status 500
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("requests");
    const char* faults[] = {"drop", "broken off", "500"};
    // Each fault is applied to the sub-name, the package and the withdrawal. requests is the total
    // count expected: a sub-name fault stops after 1 request, and a package fault after 2. A
    // faulty withdrawal follows one answered withdrawal, so it also ends at 2.
    for (int fault = 0; fault < 3; ++fault) {
        const QByteArray f = faults[fault];
        QTest::newRow("sub-name, " + f)
            << QByteArray("subname") << fault << "Hiba a %host oldalhoz kacsolódás közben!" << 1;
        QTest::newRow("package, " + f)
            << QByteArray("package") << fault << "Hiba a letöltés közben!" << 2;
        QTest::newRow("withdrawal, " + f) << QByteArray("withdrawal") << fault
                                          << "Hiba a %host oldalhoz kapcsolódás közben!" << 2;
    }
    // The upload's failure shows in Hungarian; no code, so no retry.
    QTest::newRow("upload, drop") << QByteArray("upload") << 0 << "A kapcsolat megszakadt" << 3;
    QTest::newRow("upload, broken off")
        << QByteArray("upload") << 1 << "A kapcsolat megszakadt" << 3;
    QTest::newRow("upload, 500") << QByteArray("upload") << 2 << "A szerver hibát jelzett: 500"
                                 << 3;
}

// A request that the service drops or answers badly is not sent again by
// itself, also where the service keeps connections open: one click, one
// request (a withdrawal follows an answered one).
void TOnlineJobTest::requestsSentOnce() {
    QFETCH(QByteArray, faulty);
    QFETCH(int, fault);
    QFETCH(QString, status);
    QFETCH(int, requests);
    const QByteArray package =
        MakeZip({{"8.inp", "PRN x\r\n"}, {"control.8", ""}}, scratch_.path());
    TServiceStandIn service;
    // With keepAlive set, connections stay open, so a client could send a request again on the
    // same connection; the counts below would catch that.
    service.keepAlive = true;
    bool withdrawn = false;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        const QByteArray kind = RequestKind(r);
        // The first withdrawal is answered normally, so the second click meets the fault. For
        // every other kind the fault hits the first request of that kind.
        if (kind == faulty && !(kind == "withdrawal" && !withdrawn)) {
            if (fault == 0) return DropConnection();
            if (fault == 1) return BrokenOffAnswer();
            return {500, "hiba"};
        }
        if (kind == "withdrawal") withdrawn = true;
        if (kind == "subname") return {200, "OK x"};
        if (kind == "package") return {200, package};
        return {200, "1"};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    Named<QSpinBox>(*f.page, "rxspID")->setValue(8);
    // For the withdrawal there are two clicks: the first must succeed, and the second meets the
    // fault.
    if (faulty == "withdrawal") {
        Named<QPushButton>(*f.page, "sbOnlineDel")->click();
        QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
                 QStringLiteral("OK, ID:8 feladat törölve."));
        Named<QPushButton>(*f.page, "sbOnlineDel")->click();
    } else {
        RunJob(f, workDir, 8);
    }
    QTest::qWait(100);  // a request sent again would come now

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             status.replace("%host", service.Host()));
    QCOMPARE(f.page->StatusColor(),
             faulty == "upload" ? kBlue : kRed);  // an upload's message keeps the colour
    QVERIFY(f.Idle());
    // Two withdrawals (one answered, one faulty) or exactly one request of the faulty kind: the
    // failed request was not sent again.
    QCOMPARE(CountKind(service.received, faulty), faulty == "withdrawal" ? 2 : 1);
    QCOMPARE(service.received.size(), requests);
    // Nothing of a failed download stays; a result package that was not taken does.
    QCOMPARE(QDir(workDir).entryList(QDir::Files),
             faulty == "upload" ? QStringList({"8-result.zip"}) : QStringList());
    QCOMPARE(JobFolders(workDir, "8").size(), faulty == "upload" ? 1 : 0);
}

void TOnlineJobTest::oversizedAnswersRefused_data() {
    QTest::addColumn<QByteArray>("faulty");
    QTest::addColumn<QByteArray>("framing");  // length, close, chunked
    QTest::addColumn<QString>("status");
    const QString answer = QStringLiteral(
        "Hiba a letöltés közben: a szerver válasza nagyobb, mint a megengedett 1 KiB!");
    const QString package =
        QStringLiteral("Hiba a letöltés közben: a projektfájl nagyobb, mint a megengedett 64 KiB!");
    QTest::newRow("sub-name, announced") << QByteArray("subname") << QByteArray("length") << answer;
    QTest::newRow("sub-name, until close")
        << QByteArray("subname") << QByteArray("close") << answer;
    QTest::newRow("package, announced") << QByteArray("package") << QByteArray("length") << package;
    QTest::newRow("package, until close")
        << QByteArray("package") << QByteArray("close") << package;
    QTest::newRow("package, chunked") << QByteArray("package") << QByteArray("chunked") << package;
    QTest::newRow("upload answer") << QByteArray("upload") << QByteArray("chunked")
                                   << "A szerver válasza nagyobb, mint a megengedett 1 KiB";
    QTest::newRow("withdrawal answer") << QByteArray("withdrawal") << QByteArray("close")
                                       << "A szerver válasza nagyobb, mint a megengedett 1 KiB!";
}

// Answers over their limits (settings made small here) are refused, whether
// announced or only counted as they arrive; nothing of them stays.
void TOnlineJobTest::oversizedAnswersRefused() {
    QFETCH(QByteArray, faulty);
    QFETCH(QByteArray, framing);
    QFETCH(QString, status);
    const QByteArray package =
        MakeZip({{"6.inp", "PRN x\r\n"}, {"control.6", ""}}, scratch_.path());
    // The package is 100 KiB against a 64 KiB limit. Every other answer is "OK " plus 2000 bytes
    // plus "1", 2004 bytes against 1 KiB, keeping a valid start and code so that only its size can
    // refuse it.
    const QByteArray tooMuch =
        faulty == "package" ? QByteArray(100 * 1024, 'P') : "OK " + QByteArray(2000, 'a') + '1';
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        const QByteArray kind = RequestKind(r);
        if (kind == faulty) {
            // "length" sends a Content-Length, so the size is known up front. Chunked and close
            // framing give no length, and the client has to count the bytes as they come.
            if (framing == "length") return {200, tooMuch};
            if (framing == "chunked") return RawAnswer(Chunked("HTTP/1.1 200 OK\r\n", tooMuch));
            // HTTP/1.0 with Connection: close: the body ends only when the connection closes.
            return RawAnswer("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + tooMuch);
        }
        if (kind == "subname") return {200, "OK x"};
        if (kind == "package") return {200, package};
        return {200, "1"};
    };
    const QString workDir = NewWorkDir(service.Host());
    // The limits are written after NewWorkDir and before the fixture is built, so the job reads
    // them.
    QSettings settings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"));
    settings.setValue("onlineAnswerLimit", 1024);
    settings.setValue("onlinePackageLimit", 64 * 1024);
    TFixture f;
    Named<QSpinBox>(*f.page, "rxspID")->setValue(6);
    if (faulty == "withdrawal")
        Named<QPushButton>(*f.page, "sbOnlineDel")->click();
    else
        RunJob(f, workDir, 6);

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), status);
    QVERIFY(f.Idle());
    // Exactly one request of the faulty kind: a refused answer is not fetched again.
    QCOMPARE(CountKind(service.received, faulty), 1);
    QCOMPARE(QDir(workDir).entryList(QDir::Files),
             faulty == "upload" ? QStringList({"6-result.zip"}) : QStringList());
    QCOMPARE(JobFolders(workDir, "6").size(), faulty == "upload" ? 1 : 0);
}

// The package reaches its file while it is still arriving, not once it is
// whole in memory.
void TOnlineJobTest::packageStreamedToFile() {
    QList<TZipEntry> entries = {{"4.inp", "PRN x\r\n"}, {"control.4", ""}};
    // Random bytes do not deflate, so the package stays over 500 KiB and arrives in many pieces.
    // The fixed seed makes every run the same, and the size divides by 4, so fillRange fills every
    // byte.
    QByteArray noise(600 * 1024, Qt::Uninitialized);  // does not deflate
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    entries << TZipEntry{"zaj.bin", noise};
    const QByteArray package = MakeZip(entries, scratch_.path());
    QVERIFY(package.size() > 500 * 1024);
    TServiceStandIn service;
    QString workDir;
    qint64 onDisk = -1;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        if (r.target.contains("cmd=subname")) return {200, "OK x"};
        // A custom writer for the package: the head and the first half go out at once, and the
        // second half 500 ms later. In between, the size of 4.zip on disk is sampled.
        return {200, {}, false, [&](QTcpSocket* socket) {
                    const qsizetype half = package.size() / 2;
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(package.size()) +
                        "\r\nConnection: close\r\n\r\n" + package.left(half));
                    // workDir is captured by reference and set below before the job starts, so the
                    // sample reads the right folder.
                    QTimer::singleShot(500, socket, [&, socket, half] {
                        onDisk = QFileInfo(workDir + "/4.zip").size();
                        socket->write(package.mid(half));
                        socket->disconnectFromHost();
                    });
                }};
    };
    workDir = NewWorkDir(service.Host());
    TFixture f;
    RunJob(f, workDir, 4);

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(),
             QStringLiteral("OK: feladat feltöltve."));
    // For a package of about 600 KiB, the file must already hold at least half of it, less 64 KiB
    // that may not be written yet, but less than the whole.
    QVERIFY2(onDisk >= package.size() / 2 - 64 * 1024 && onDisk < package.size(),
             qPrintable(QString::number(onDisk)));
    const QStringList folders = JobFolders(workDir, "4");
    QCOMPARE(folders.size(), 1);
    // The noise entry is unpacked intact, so the streamed file was complete.
    QCOMPARE(ReadBytes(workDir + u'/' + folders[0] + "/zaj.bin"), noise);
}

void TOnlineJobTest::zipBombLeavesNothing_data() {
    QTest::addColumn<bool>("lying");
    QTest::addColumn<QString>("status");
    // The first row declares sizes over the 8 MiB limit. The second row has a 4 MiB entry declared
    // as 100 bytes, under the limit, which only the actual inflating can reveal.
    QTest::newRow("declared over the limit")
        << false
        << "Hiba a projektfájl kicsomagolása közben: a kibontott fájlok együtt nagyobbak lennének, "
           "mint a "
           "megengedett 8 MiB!";
    QTest::newRow("declared sizes lie") << true
                                        << "Hiba a projektfájl kicsomagolása közben (bomba.dat): "
                                           "több adatot tartalmaz, mint amennyit megad";
}

// A package that would inflate beyond its limit is refused; neither the
// package nor a partly unpacked job folder stays.
void TOnlineJobTest::zipBombLeavesNothing() {
    QFETCH(bool, lying);
    QFETCH(QString, status);
    // 20 MiB of zeros deflates to far less than 100 KiB, which the next check proves.
    QByteArray package = MakeZip({{"3.inp", "PRN x\r\n"},
                                  {"control.3", "NO2 oras\r\n"},
                                  {"bomba.dat", QByteArray(lying ? 4 << 20 : 20 << 20, '\0')}},
                                 scratch_.path());
    QVERIFY(package.size() < 100 * 1024);
    if (lying) package = LyingZip(package, "bomba.dat", 100);
    TServiceStandIn service;
    service.Answer = [&](const TReceived& r) -> TStandInReply {
        if (r.method == "POST") return {200, "1"};
        return {200, r.target.contains("cmd=subname") ? QByteArray("OK x") : package};
    };
    const QString workDir = NewWorkDir(service.Host());
    // The unpack limit is 8 MiB for this test, written before the fixture is built.
    QSettings(QStringLiteral("Vantaris"), QStringLiteral("PLUMORA"))
        .setValue("onlineUnpackLimit", 8 << 20);
    TFixture f;
    RunJob(f, workDir, 3);

    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), status);
    QCOMPARE(f.page->StatusColor(), kRed);
    QVERIFY(f.Idle());
    // With AllEntries nothing may be left in workDir: no package, no job folder and no partly
    // unpacked file.
    QCOMPARE(QDir(workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Two requests: the job ends before any upload, and no engine run was logged.
    QCOMPARE(service.received.size(), 2);
    QVERIFY(f.w.RunLogLines().isEmpty());
}

void TOnlineJobTest::unpackLimits_data() {
    QTest::addColumn<qint64>("maxTotal");
    QTest::addColumn<qint64>("freeSpace");
    QTest::addColumn<QString>("failure");  // empty: unpacked
    // nagy.dat is 3 MiB, 3145728 bytes, and kicsi.txt has 6 bytes ("kicsi\r"), so the total is
    // 3145734; the folder entry ki/ adds nothing.
    const qint64 total = (3 << 20) + 6;    // the two files together
    QTest::newRow("fits exactly") << total << total << QString();
    // A limit of 3145733 is one byte short. Free space of 1 MiB is short of the 3 MiB needed, and
    // the message shows both sizes.
    QTest::newRow("one byte over the limit")
        << total - 1 << total
        << "a kibontott fájlok együtt nagyobbak lennének, mint a megengedett 3,0 MiB!";
    QTest::newRow("more than the free space")
        << total << qint64(1 << 20)
        << "nincs elég szabad hely a lemezen (kell: 3,0 MiB, szabad: 1 MiB)!";
}

// The declared sizes are weighed against the limit and the free space
// before anything is written.
void TOnlineJobTest::unpackLimits() {
    QFETCH(qint64, maxTotal);
    QFETCH(qint64, freeSpace);
    QFETCH(QString, failure);
    const QString zip = scratch_.filePath("limits.zip");
    WriteBytes(
        zip,
        MakeZip({{"a/nagy.dat", QByteArray(3 << 20, 'n')}, {"kicsi.txt", "kicsi\r"}, {"ki/", {}}},
                scratch_.path()));
    QTemporaryDir folder;
    QString error;
    try {
        // The unpacker is called directly with its limit and free space; a refusal comes as
        // TWorkbenchError.
        UnpackJobPackage(zip, folder.path(), {maxTotal, freeSpace});
    } catch (const TWorkbenchError& e) {
        error = e.Message();
    }
    if (failure.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(QFileInfo(folder.filePath("a/nagy.dat")).size(), qint64(3 << 20));
    } else {
        QCOMPARE(error, "Hiba a projektfájl kicsomagolása közben: " + failure);
        // On a refusal the target folder stays empty, because the sizes are weighed before
        // anything is written.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
}

void TOnlineJobTest::answerFraming_data() {
    QTest::addColumn<QByteArray>("answer");  // empty: the service never answers
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // The error codes are kept as ints so that the rows can hold them.
    const int none = int(TJobHttpError::None);
    const int bad = int(TJobHttpError::BadAnswer);
    const int closed = int(TJobHttpError::Closed);
    const QString badText = QStringLiteral("A szerver válasza hibás");
    // Content-Length 5 limits the body to "hello"; the bytes after it are not part of the body.
    QTest::newRow("announced length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << none
        << QByteArray("hello") << QString();
    // The chunk extension ";x=1" and the trailer "T: t" are skipped, and the body is "hel" and
    // "lo" joined.
    QTest::newRow("chunked with extension and trailer")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
               "chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nT: t\r\n\r\n")
        << none << QByteArray("hello") << QString();
    QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << none
                                 << QByteArray("hello") << QString();
    // The interim 100 Continue answer is skipped, and the body comes from the 200 answer that
    // follows it.
    QTest::newRow("interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        << none << QByteArray("ok") << QString();
    QTest::newRow("LF only") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << none
                             << QByteArray("ok") << QString();
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << none
                                << QByteArray() << QString();
    QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n") << bad << QByteArray() << badText;
    QTest::newRow("header without colon")
        << QByteArray("HTTP/1.1 200 OK\r\nfoo\r\n\r\n") << bad << QByteArray() << badText;
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n")
                                     << bad << QByteArray() << badText;
    // One head line of 1 MiB without an end, and in the next row 1000 header lines of 1005 bytes
    // each: both are refused as bad answers instead of being buffered without end.
    QTest::newRow("endless head line")
        << "HTTP/1.1 200 OK\r\n" + QByteArray(1 << 20, 'h') << bad << QByteArray() << badText;
    const QByteArray longHeader = "X: " + QByteArray(1000, 'h') + "\r\n";
    QTest::newRow("endless head") << "HTTP/1.1 200 OK\r\n" + longHeader.repeated(1000) << bad
                                  << QByteArray() << badText;
    QTest::newRow("chunk broken off")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe") << closed
        << QByteArray() << "A kapcsolat megszakadt";
    QTest::newRow("head broken off") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << closed
                                     << QByteArray() << "A kapcsolat megszakadt";
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                               << int(TJobHttpError::Status) << QByteArray()
                               << "A szerver hibát jelzett: 404";
    // An error status is reported as such even when the announced body would exceed the 1 MiB
    // limit.
    QTest::newRow("not found, announced over the limit")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 5000000\r\n\r\n")
        << int(TJobHttpError::Status) << QByteArray() << "A szerver hibát jelzett: 404";
    // The service never answers, and the 300 ms stall timeout ends the request.
    QTest::newRow("silent") << QByteArray() << int(TJobHttpError::Timeout) << QByteArray()
                            << "A szerver nem válaszolt időben";
}

// The client on its own: how it reads the service's answers, right or wrong.
void TOnlineJobTest::answerFraming() {
    QFETCH(QByteArray, answer);
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    TServiceStandIn service;
    service.Answer = [&](const TReceived&) {
        // An empty row answer sets the third reply field, so that request is never answered.
        return answer.isEmpty() ? TStandInReply{200, {}, true} : RawAnswer(answer);
    };
    TJobHttpRequest request;
    request.url =
        QUrl(QStringLiteral("http://%1/on-line/cr_pcinp.php?type=pz&mid=1").arg(service.Host()));
    request.stallTimeoutMs = 300;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    TJobHttp http;
    // The body goes into sink, with a limit of 1 << 20 bytes; WaitForJobHttp then waits until the
    // request is finished.
    http.Start(request, &sink, 1 << 20);
    QVERIFY(WaitForJobHttp(http));
    QCOMPARE(int(http.Error()), error);
    QCOMPARE(http.ErrorText(), text);
    if (error == int(TJobHttpError::None)) QCOMPARE(sink.data(), body);
    QCOMPARE(service.received.size(), 1);
    QCOMPARE(service.received[0].target, QByteArray("/on-line/cr_pcinp.php?type=pz&mid=1"));
    // The Host header carries host and port exactly as given in the URL.
    QCOMPARE(service.received[0].Header("Host"), service.Host().toLatin1());
}

// "STOP" stands where "MODELLEZÉS INDÍTÁSA" stood, as wide: a click there
// stops the job.
void TOnlineJobTest::stopKeepsButtonPlace() {
    TServiceStandIn service;
    service.Answer = [&](const TReceived&) -> TStandInReply {
        // Every request is answered only after 600 ms, so at 250 ms the job is still waiting on
        // the sub-name request.
        return {200, {}, false, [](QTcpSocket* socket) {
                    QTimer::singleShot(600, socket, [socket] {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK x");
                        socket->disconnectFromHost();
                    });
                }};
    };
    const QString workDir = NewWorkDir(service.Host());
    TFixture f;
    f.w.ShowMainPanel(f.w.Page(TMainWindow::TPage::KELVO));
    f.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    // The button's place in window coordinates, taken before the job starts.
    const QRect before(Named<QPushButton>(*f.page, "sbOnlineStart")->mapTo(&f.w, QPoint(0, 0)),
                       Named<QPushButton>(*f.page, "sbOnlineStart")->size());
    QRect during;
    QString caption;
    QWidget* hit = nullptr;
    QTimer::singleShot(250, &f.w, [&] {
        during = QRect(Named<QPushButton>(*f.page, "sbOnlineStart")->mapTo(&f.w, QPoint(0, 0)),
                       Named<QPushButton>(*f.page, "sbOnlineStart")->size());
        caption = Named<QPushButton>(*f.page, "sbOnlineStart")->text();
        // The click goes to whatever widget sits at the centre of the idle button's old place, and
        // that must be the same button, now showing STOP.
        hit = f.w.childAt(before.center());
        if (hit) QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&f.w, before.center()));
    });
    RunJob(f, workDir, 2);

    QCOMPARE(caption, QStringLiteral("STOP"));
    QCOMPARE(during, before);
    QCOMPARE(hit, static_cast<QWidget*>(Named<QPushButton>(*f.page, "sbOnlineStart")));
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), QStringLiteral("Leállítva"));
    QVERIFY(f.Idle());
}

// A long status text moves none of the controls beside it; it is cut where
// shown and whole in the tool tip.
void TOnlineJobTest::longStatusElided() {
    TFixture f;
    f.w.ShowMainPanel(f.w.Page(TMainWindow::TPage::KELVO));
    f.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    // The places, in window coordinates, of the proxy check box, the proxy button, both job
    // buttons and the status panel.
    auto places = [&] {
        QList<QRect> rects;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Named<QCheckBox>(*f.page, "cbProxy"), Named<QPushButton>(*f.page, "sbSetproxy"),
                 Named<QPushButton>(*f.page, "sbOnlineStart"),
                 Named<QPushButton>(*f.page, "sbOnlineDel"),
                 Named<TStatusPanel>(*f.page, "panelOnlineInfo")})
            rects << QRect(w->mapTo(&f.w, QPoint(0, 0)), w->size());
        return rects;
    };
    const QList<QRect> before = places();
    const QSize windowSize = f.w.size();
    // 400 copies of ő make the text far wider than the panel can show.
    const QString text = QStringLiteral("Nem jött létre a kapcsolat: ") + QString(400, u'ő') +
                         QStringLiteral(" vége");
    Named<TStatusPanel>(*f.page, "panelOnlineInfo")->SetCaption(text);
    // Processing events lets any layout change take effect before the places are compared.
    QCoreApplication::processEvents();
    QCOMPARE(places(), before);
    QCOMPARE(f.w.size(), windowSize);
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->text(), text);
    QVERIFY(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->Elided());
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->toolTip(), text);
    QVERIFY(Named<TStatusPanel>(*f.page, "panelOnlineInfo")
                ->grab()
                .save(QStringLiteral(PLUMDESK_ARTIFACTS "/onlinestatus-long.png")));
    // A short text is shown whole and clears the tool tip again.
    Named<TStatusPanel>(*f.page, "panelOnlineInfo")->SetCaption(QStringLiteral("Leállítva"));
    QVERIFY(!Named<TStatusPanel>(*f.page, "panelOnlineInfo")->Elided());
    QCOMPARE(Named<TStatusPanel>(*f.page, "panelOnlineInfo")->toolTip(), QString());
}

// The engine decides on its arguments; only what is not text or could lead
// the run's files out of the job folder stays away from it.
void TOnlineJobTest::controlLineCheck_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("runs");
    QTest::newRow("hourly") << "NO2 oras" << true;
    QTest::newRow("daily star") << "PM10* oras" << true;
    QTest::newRow("minutes") << "NO2 perc 30" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("pollutant only") << "NO2" << true;
    QTest::newRow("upper-case word") << "NO2 ORAS" << true;
    QTest::newRow("extra argument") << "NO2 oras 0-9 x" << true;
    QTest::newRow("quotes") << "\"NO2 oras\" eves" << true;
    // Quotes and shell characters reach the engine as plain arguments, so they pass the check.
    QTest::newRow("shell characters") << "NO2 oras;rm -rf $HOME" << true;
    QTest::newRow("dots without separator") << ".. oras" << true;
    // Any slash or backslash, a tab, a NUL or an escape character makes the line fail the check.
    QTest::newRow("slash") << "../NO2 oras" << false;
    QTest::newRow("slash in the fourth") << "NO2 oras 1/2" << false;
    QTest::newRow("backslash") << "..\\NO2 oras" << false;
    QTest::newRow("tab") << "NO2\toras" << false;
    QTest::newRow("NUL") << QStringLiteral("NO2 oras") + QChar(0) << false;
    QTest::newRow("escape") << "NO2 \x1b[2Joras" << false;
}

void TOnlineJobTest::controlLineCheck() {
    QFETCH(QString, line);
    QFETCH(bool, runs);
    // CheckControlLine returns an empty text for a line it accepts and a reason otherwise.
    QCOMPARE(CheckControlLine(line).isEmpty(), runs);
}

void TOnlineJobTest::controlFileLinesAndRunNames() {
    const QString path = scratch_.filePath("control.1");
    // CRLF, LF and a lone CR each end a line, so "\r\r" gives an empty line. The last line is kept
    // even without an ending.
    WriteBytes(path, "NO2 oras\r\nPM10* oras\nNO2 perc 30\r\rutolsó");
    QCOMPARE(ReadControlLines(path),
             QStringList({"NO2 oras", "PM10* oras", "NO2 perc 30", "", "utolsó"}));
    // A final line ending adds no extra line, so "SO2 eves\r\n\r\n" gives two lines, the second
    // empty.
    WriteBytes(path, "SO2 eves\r\n\r\n");
    QCOMPARE(ReadControlLines(path), QStringList({"SO2 eves", ""}));
    WriteBytes(path, "");
    QCOMPARE(ReadControlLines(path), QStringList());
    // A missing file throws rather than giving an empty list.
    QVERIFY_THROWS_EXCEPTION(TWorkbenchError, ReadControlLines(scratch_.filePath("nincs")));

    // JobRunName removes only the first star and turns only the first space into an underscore:
    // "A*B* eves" becomes "AB*_eves", and "NO2 perc 30" becomes "NO2_perc 30".
    QCOMPARE(JobRunName("PM10* oras"), QStringLiteral("PM10_oras"));
    QCOMPARE(JobRunName("NO2 perc 30"), QStringLiteral("NO2_perc 30"));
    QCOMPARE(JobRunName("A*B* eves"), QStringLiteral("AB*_eves"));
    // The time stamp is year-month-day-hour.minute.second.milliseconds, with the milliseconds in
    // three digits, so 45 gives 045.
    QCOMPARE(JobTimeStamp(QDateTime(QDate(2021, 3, 5), QTime(14, 7, 9, 45))),
             QStringLiteral("2021-03-05-14.07.09.045"));
    QCOMPARE(FolderSafeSubName("a/b\\c:d*e?\"<>|\r\n"), QStringLiteral("a_b_c_d_e_______"));
    // An empty sub-name leaves two dashes in a row between the id and the last part.
    QCOMPARE(JobFolderPath("/m", "7", "", "S"), QStringLiteral("/m/7--S"));
}

void TOnlineJobTest::entryPaths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    // SafeEntryPath reads a backslash as a separator, drops "." parts and a trailing slash, and
    // gives an empty path for anything that climbs out, is absolute or starts with a drive.
    QTest::newRow("plain") << "1.inp"
                           << "1.inp";
    QTest::newRow("subfolder") << "a/b/c.txt"
                               << "a/b/c.txt";
    QTest::newRow("backslash") << "a\\b.txt"
                               << "a/b.txt";
    QTest::newRow("dot parts") << "./a/./b.txt"
                               << "a/b.txt";
    QTest::newRow("folder entry") << "a/"
                                  << "a";
    QTest::newRow("parent") << "../x"
                            << "";
    QTest::newRow("parent inside") << "a/../../x"
                                   << "";
    QTest::newRow("parent backslash") << "a\\..\\..\\x"
                                      << "";
    QTest::newRow("absolute") << "/etc/x"
                              << "";
    QTest::newRow("drive") << "C:\\x"
                           << "";
    // Dots count as a parent only when ".." forms a whole part, so names with ".." inside them are
    // kept.
    QTest::newRow("dots in a name") << "a..b/c..txt"
                                    << "a..b/c..txt";
}

void TOnlineJobTest::entryPaths() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(SafeEntryPath(name), path);
}

void TOnlineJobTest::resultPackageFile() {
    const QString dir = scratch_.filePath("eredmeny");
    QDir().mkpath(dir);
    WriteBytes(dir + "/b.dat", QByteArray(20000, 'b'));
    WriteBytes(dir + "/Ő_ű.txt", "ékezetes\r\n");
    WriteBytes(dir + "/a.out", "a\r\n");
    // a.out gets a fixed modification time, which must come back from the archive.
    const QDateTime stamp(QDate(2022, 6, 1), QTime(10, 20, 30));
    {
        QFile f(dir + "/a.out");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const QString zip = scratch_.filePath("csomag.zip");
    // An existing file with other content is at the target path and must be replaced.
    WriteBytes(zip, "régi tartalom");
    // The names are packed in the given order, not sorted; the callback returning false means no
    // stop was asked for.
    WriteResultPackage(zip, dir, {"b.dat", "Ő_ű.txt", "a.out"}, [] { return false; });
    bool ok = false;
    const QList<TReadEntry> entries = ReadZip(ReadBytes(zip), scratch_.path(), &ok);
    QVERIFY(ok);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].name, QStringLiteral("b.dat"));
    QCOMPARE(entries[0].data, QByteArray(20000, 'b'));
    QCOMPARE(entries[1].name, QStringLiteral("Ő_ű.txt"));
    // Every name is marked UTF-8, the plain ASCII ones too, in both headers.
    for (const TReadEntry& e : entries) {
        // Bit 0x0800 of the general-purpose flags marks the entry name as UTF-8.
        QVERIFY2(e.flags & 0x0800, qPrintable(e.name));
        QVERIFY2(e.localFlags & 0x0800, qPrintable(e.name));
    }
    // The archive's time matches the file's modification time to the second.
    QCOMPARE(entries[2].mtime, stamp.toSecsSinceEpoch());
    // 20000 equal bytes deflate, so the whole archive is smaller than the data.
    QVERIFY(ReadBytes(zip).size() < 20000);  // deflated

    // An empty list: a valid archive without entries.
    WriteResultPackage(zip, dir, {}, [] { return false; });
    // An archive with no entries holds only its 22-byte end-of-central-directory record.
    QCOMPARE(ReadBytes(zip).size(), 22);
    QVERIFY(ReadZip(ReadBytes(zip), scratch_.path(), &ok).isEmpty());
    QVERIFY(ok);

    // A file that cannot be read: an error and no package.
    QVERIFY_THROWS_EXCEPTION(TWorkbenchError, WriteResultPackage(zip, dir, {"a.out", "nincs.dat"},
                                                                 [] { return false; }));
    // The failed write also removes the package written just before it; no half-built file is left
    // at the path.
    QVERIFY(!QFile::exists(zip));
    // A stop keeps no unfinished package.
    WriteResultPackage(zip, dir, {"a.out", "b.dat"}, [] { return true; });
    // A callback that asks to stop at once leaves no package at all.
    QVERIFY(!QFile::exists(zip));
}

void TOnlineJobTest::zipThreadReportsThroughLink() {
    const QString dir = scratch_.filePath("zipthread");
    QDir().mkpath(dir);
    WriteBytes(dir + "/a.txt", "a");
    // The link carries the callbacks of a worker thread: SetImdone when it has finished, and
    // ZipFailed with the error text.
    TJobLink link;
    bool done = false;
    QString failure;
    link.SetImdone = [&] { done = true; };
    link.ZipFailed = [&](const QString& text) { failure = text; };
    // The first run packs one readable file and must succeed. The second names a missing file and
    // must report a failure and leave no t.zip, although the first run created one.
    for (const QStringList& names : {QStringList{"a.txt"}, QStringList{"a.txt", "hianyzik.txt"}}) {
        done = false;
        failure.clear();
        TZipThread thread(scratch_.filePath("t.zip"), dir, names, &link);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // The thread must be waited for before it goes out of scope at the end of the loop body.
        WaitForThreadEnd(&thread, &link);
        QCOMPARE(failure.isEmpty(), names.size() == 1);
        QCOMPARE(QFile::exists(scratch_.filePath("t.zip")), names.size() == 1);
    }
}

void TOnlineJobTest::uploadThreadAnswers() {
    const QString zip = scratch_.filePath("feltolt.zip");
    // An empty but valid package is what gets uploaded.
    WriteResultPackage(zip, scratch_.path(), {}, [] { return false; });
    TServiceStandIn service;
    QByteArray answer;
    service.Answer = [&](const TReceived&) { return TStandInReply{200, answer}; };
    TJobLink link;
    bool done = false;
    // upres starts from a marker, so the first run shows that the thread set it.
    QString upres = QStringLiteral("kezdeti");
    QString status;
    link.SetImdone = [&] { done = true; };
    link.SetUpres = [&](const QString& code) { upres = code; };
    link.ShowStatus = [&](const QString& text) { status = text; };
    TUploadRequest request;
    request.url = QUrl(QStringLiteral("http://%1/on-line/pcresult_upload.php").arg(service.Host()));
    request.cpuid = kCpuId;
    request.transferTimeoutMs = 5000;
    // Each call builds a new upload thread for the package with mid 5 and waits until it has
    // reported and ended.
    auto run = [&](const QUrl& url) {
        done = false;
        request.url = url;
        TUploadThread thread(zip, QStringLiteral("5"), request, &link);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        WaitForThreadEnd(&thread, &link);
    };
    const QUrl url = request.url;
    // For the answer "valami 1" the code reported is "1", and the status shows the finished
    // progress.
    answer = "valami 1";
    run(url);
    QCOMPARE(upres, QStringLiteral("1"));
    QCOMPARE(status, QStringLiteral("Eredményfájl feltöltés: 100%"));
    answer.clear();
    // An empty answer gives an empty code.
    run(url);
    QCOMPARE(upres, QString());
    // No connection: the error's text in the status, the code unchanged.
    upres = QStringLiteral("5");
    status.clear();
    // A port where nothing listens: the connection fails, the status shows the error's text, and
    // upres keeps the 5 set above.
    run(QUrl(QStringLiteral("http://127.0.0.1:%1/on-line/pcresult_upload.php").arg(ClosedPort())));
    QCOMPARE(upres, QStringLiteral("5"));
    QVERIFY(!status.isEmpty() && !status.startsWith("Eredményfájl"));
}

QTEST_MAIN(TOnlineJobTest)
#include "tst_onlinejob.moc"
