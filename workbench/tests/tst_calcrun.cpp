// Engine runs from the calculation page with the real plumcore on copies of
// the example project: the command line in the run log, the live output and
// its transcript, the files left after success, rejection and stop, the
// timing run's box, and the impact-distance diagram of the run opened on
// the diagram page.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "calcpage.h"
#include "diagrampage.h"
#include "mainwindow.h"
#include "programsearch.h"
#include "scripteddialogs.h"
#include "workbenchpages.h"
#include "testfiles.h"
#include "processes.h"
#include "windowkit.h"

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");

// The example project in folder dir, its input edited by edit (line by
// line), saved as name.
QString CopyProject(const QString& dir, const QString& name,
                    const std::function<QByteArray(const QByteArray&)>& edit) {
    QDir().mkpath(dir);
    for (const char* f : {"telep.met", "telep.hmt"})
        QFile::copy(kExample + u'/' + f, dir + u'/' + f);
    QByteArray out;
    for (const QByteArray& line : ReadBytes(kExample + "/telep.inp").split('\n')) {
        if (line.isEmpty()) continue;
        const QByteArray edited = edit(line.endsWith('\r') ? line.chopped(1) : line);
        if (!edited.isNull()) out += edited + "\r\n";
    }
    const QString path = dir + u'/' + name;
    WriteBytes(path, out);
    return path;
}

// The output view's rule applied to the engine's own output: a line equal
// to the last one after trimming blanks and control characters replaces
// it; the transcript is every line followed by CR LF.
QByteArray ExpectedTranscript(const QByteArray& stdoutBytes) {
    auto trimmed = [](const QByteArray& s) {
        qsizetype b = 0, e = s.size();
        while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
        return s.mid(b, e - b);
    };
    QList<QByteArray> lines;
    QByteArray text = stdoutBytes;
    text.replace("\r\n", "\n");
    QList<QByteArray> raw = text.split('\n');
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    for (const QByteArray& line : raw) {
        const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last();
        if (trimmed(line) != trimmed(last))
            lines << line;
        else if (!lines.isEmpty())
            lines.last() = line;
    }
    QByteArray out;
    for (const QByteArray& l : lines) out += l + "\r\n";
    return out;
}

QByteArray RunEngineDirectly(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kPlumcore, args);
    p.waitForFinished(60000);
    return p.readAll();
}

struct TFixture {
    TMainWindow w;
    TWorkbenchPages pages;
    TCalcPage* page;
    QString futid;

    explicit TFixture(const QString& project)
        : pages(InstallWorkbenchPages(w)), page(pages.calc), futid(project) {
        w.LoadProject(project);
        w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
    }
    bool WaitIdle(int ms = 60000) { return ::WaitIdle(w, ms); }
    QString Base() const { return futid.chopped(4); }
};

}  // namespace

class TCalcRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void successfulRun();
    void rejectedInputDeletesGridFiles();
    void stopEndsRun();
    void closingDuringRunEndsEngine();
    void timingRun();
    void timingRunOfRejectedInput();
    void engineNotFound();

private:
    QTemporaryDir scratch_;
};

void TCalcRunTest::initTestCase() {
    QVERIFY2(QFileInfo(kPlumcore).isExecutable(), qPrintable(kPlumcore));
    // The workbench finds the engine by its bare name: the built one comes first.
    qputenv("PATH", QFileInfo(kPlumcore).absolutePath().toLocal8Bit() + ':' + qgetenv("PATH"));
    QCOMPARE(QFileInfo(FindProgram("plumcore")).canonicalFilePath(),
             QFileInfo(kPlumcore).canonicalFilePath());
    QVERIFY(scratch_.isValid());
    QDir::setCurrent(scratch_.path());
}

// An hourly run of the example (with its impact-distance meteorology), in a
// folder whose name holds "_oras".
void TCalcRunTest::successfulRun() {
    const QString dir = scratch_.filePath("proj_oras");
    const QString input = CopyProject(dir, "telep.inp", [](const QByteArray& l) { return l; });
    TFixture f(input);
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    QCOMPARE(p.futnev, dir + "/telep_NO2_oras");
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(!p.sbKonturozas->isEnabled());
    QVERIFY(!p.sbHatasdxf->isEnabled());

    p.sbFuttat->click();
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("STOP"));
    // A choice changed during the run does not rename that run's files.
    p.cbAnyag->setCurrentIndex(1);
    QCOMPARE(p.futnev, dir + "/telep_PM10_oras");
    QVERIFY(f.WaitIdle());
    p.cbAnyag->setCurrentIndex(0);

    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), 1);
    const QString expectedTail = QStringLiteral("   plumcore \"%1\" NO2 oras  ...OK").arg(input);
    QVERIFY2(log[0].endsWith(expectedTail), qPrintable(log[0]));
    QVERIFY(!log[0].chopped(expectedTail.size()).trimmed().isEmpty());  // date and time first
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));
    QVERIFY(f.w.OutMemo->isEnabled());
    QVERIFY(boxes.calls.isEmpty());

    // The transcript: the engine's output as the view shows it, CR LF.
    const QByteArray transcript = ReadBytes(dir + "/telep_NO2_oras.out");
    QVERIFY(!QFile::exists(dir + "/telep_PM10_oras.out"));
    QVERIFY(transcript.startsWith("telep.inp fájl feldolgozása\r\n"));
    QVERIFY(transcript.contains("EREDMÉNYEK FÁJLBA ÍRÁSA\r\n"));
    QVERIFY(!transcript.contains("\r\n\r\n\r\n"));
    QCOMPARE(transcript.count('\n'), transcript.count("\r\n"));
    const QByteArray direct = RunEngineDirectly({input, "NO2", "oras"});
    QCOMPARE(transcript, ExpectedTranscript(direct));
    QCOMPARE(TCalcPage::MemoLines(f.w.OutMemo).join("\r\n").toUtf8() + "\r\n", transcript);

    f.w.show();
    QVERIFY(f.w.grab().save(QStringLiteral(PLUMDESK_ARTIFACTS "/calcpage.png")));

    // Result buttons by the files the engine left.
    for (const char* suffix : {"_NO2_oras.dat", "_NO2_oras.mxc", "_NO2_hatastav-terulet.ktr",
                               "_NO2_hatastav-diagram.dtd"})
        QVERIFY2(QFile::exists(f.Base() + suffix), suffix);
    QVERIFY(p.sbKonturozas->isEnabled());
    QVERIFY(p.sbHatasdxf->isEnabled());
    QVERIFY(!p.sbDXF->isEnabled());

    // The impact-distance diagram of the run on the diagram page.
    f.w.LeftButton(TMainWindow::TLeftButton::Grafikon)->click();
    QCOMPARE(f.w.findChild<QTabWidget*>("PageControl1")->currentWidget(),
             f.w.Page(TMainWindow::TPage::Grafikon));
    TDiagramPage& diagram = *f.pages.diagram;
    QVERIFY(f.w.Page(TMainWindow::TPage::Grafikon)->isAncestorOf(&diagram));
    const QString dtd = f.Base() + "_NO2_hatastav-diagram.dtd";
    const QList<QByteArray> dtdLines = ReadBytes(dtd).split('\n');
    boxes.File(dtd);
    diagram.SpeedButton5->click();
    QVERIFY(diagram.SpeedButton8->isEnabled());
    QCOMPARE(diagram.Label88->text(),
             "x(hatás)= " + QString::fromUtf8(dtdLines[3].trimmed()) + " m");
    QCOMPARE(diagram.htav, dtdLines[3].trimmed().toInt());
    QVERIFY(diagram.htav > 0);
    QVERIFY(f.w.grab().save(QStringLiteral(PLUMDESK_ARTIFACTS "/diagrampage.png")));
    QVERIFY(boxes.unscripted.isEmpty());
}

// A rejected input ends with "HIBA(alapadat)" and deletes the grid and
// maximum files of the level chosen when the run started.
void TCalcRunTest::rejectedInputDeletesGridFiles() {
    const QString dir = scratch_.filePath("rejected");
    const QString input = CopyProject(dir, "telep.inp", [](const QByteArray& l) -> QByteArray {
        if (l.startsWith("REC ")) return "REC 1000 1000 50 50 2-6/4 650050 240100";
        if (l.startsWith("ELI ")) return "ELI 400";
        return l;
    });
    TFixture f(input);
    TCalcPage& p = *f.page;
    QCOMPARE(p.cbMag->count(), 2);
    p.cbMag->setCurrentIndex(1);
    QCOMPARE(p.futmag, QStringLiteral("_6"));
    // Files of an earlier run of both pollutants and levels, and its transcript.
    QStringList grids;
    for (const char* name : {"NO2_oras_2", "NO2_oras_6", "PM10_oras_2", "PM10_oras_6"})
        for (const char* ext : {".dat", ".mxc"}) {
            grids << f.Base() + '_' + name + ext;
            WriteBytes(grids.last(), "régi");
        }
    WriteBytes(f.Base() + "_NO2_oras.out", "régi\r\n");
    p.SetRunButtons(false);
    QVERIFY(p.sbKonturozas->isEnabled());

    p.sbFuttat->click();
    // Changing pollutant and level during the run: the run's own level goes.
    p.cbAnyag->setCurrentIndex(1);
    p.cbMag->setCurrentIndex(0);
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith(" NO2 oras  ...HIBA(alapadat)"),
             qPrintable(f.w.RunLogLastLine()));
    QVERIFY(
        TCalcPage::MemoLines(f.w.OutMemo).contains("ELI -> Hibás szélirány adat, kérem javítsa!"));
    for (const QString& g : grids) QCOMPARE(QFile::exists(g), !g.contains("NO2_oras_6"));
    QCOMPARE(ReadBytes(f.Base() + "_NO2_oras.out"), QByteArray("régi\r\n"));
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));
    // PM10 at 2 m is chosen now and its files are there.
    QVERIFY(p.sbKonturozas->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());  // the refresh of the run buttons
}

// "STOP" ends a long annual run at once.
void TCalcRunTest::stopEndsRun() {
    const QString dir = scratch_.filePath("stop");
    const QString input = CopyProject(dir, "nagy.inp", [](const QByteArray& l) -> QByteArray {
        return l.startsWith("REC ") ? "REC 8000 8000 10 10 2 650050 240100" : l;
    });
    TFixture f(input);
    TCalcPage& p = *f.page;
    p.cbATLAGOLAS->setCurrentIndex(2);
    WriteBytes(f.Base() + "_NO2_eves.dat", "régi");
    WriteBytes(f.Base() + "_NO2_eves.mxc", "régi");
    TScriptedDialogs boxes;
    p.sbFuttat->click();
    // Wait until the transmission is under way.
    QTRY_VERIFY_WITH_TIMEOUT(
        f.w.OutMemo->toPlainText().contains("ÉVES ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ"), 30000);
    const qint64 pid = f.w.DosComPlumora->ProcessId();
    QVERIFY(pid > 0);
    QVERIFY(p.sbFuttat->isEnabled());
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle(10000));
    QVERIFY2(f.w.RunLogLastLine().endsWith(" NO2 eves  ...LEÁLLÍTVA"),
             qPrintable(f.w.RunLogLastLine()));
    QTRY_VERIFY(!ProcessAlive(pid));
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));
    QVERIFY(!QFile::exists(f.Base() + "_NO2_eves.dat"));
    QVERIFY(!QFile::exists(f.Base() + "_NO2_eves.mxc"));
    QVERIFY(!QFile::exists(f.Base() + "_NO2_eves.out"));
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(p.sbTeszt->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

// Closing the window during a run ends the engine; nothing reaches the
// destroyed page.
void TCalcRunTest::closingDuringRunEndsEngine() {
    const QString dir = scratch_.filePath("close");
    const QString input = CopyProject(dir, "nagy.inp", [](const QByteArray& l) -> QByteArray {
        return l.startsWith("REC ") ? "REC 8000 8000 10 10 2 650050 240100" : l;
    });
    qint64 pid = 0;
    {
        auto f = std::make_unique<TFixture>(input);
        Named<QComboBox>(*f->page, "cbATLAGOLAS")->setCurrentIndex(2);
        Named<QToolButton>(*f->page, "sbFuttat")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            f->w.OutMemo->toPlainText().contains("ÉVES ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ"), 30000);
        pid = f->w.DosComPlumora->ProcessId();
        QVERIFY(pid > 0);
    }
    QTRY_VERIFY(!ProcessAlive(pid));
    QTest::qWait(100);  // any late event would land here
    QVERIFY(!QFile::exists(dir + "/nagy_NO2_eves.out"));
}

// A timing run shows the estimate of the engine's timing line; its clock
// runs fast here so that the 15-second sample ends at once.
void TCalcRunTest::timingRun() {
    const QString dir = scratch_.filePath("timing");
    const QString input = CopyProject(dir, "nagy.inp", [](const QByteArray& l) -> QByteArray {
        return l.startsWith("REC ") ? "REC 8000 8000 10 10 2 650050 240100" : l;
    });
    TFixture f(input);
    TCalcPage& p = *f.page;
    p.cbATLAGOLAS->setCurrentIndex(2);
    QVERIFY(p.sbTeszt->isEnabled());
    TScriptedDialogs boxes;
    boxes.Button(mbOK);
    qputenv("PLUMCORE_TEST_TIME_SCALE", "200");
    p.sbTeszt->click();
    qunsetenv("PLUMCORE_TEST_TIME_SCALE");
    QVERIFY(f.w.RunInProgress());
    for (QToolButton* b : {p.sbTeszt, p.sbFuttat, p.sbHatasdxf, p.sbKonturozas, p.sbDXF})
        QVERIFY(!b->isEnabled());
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));
    QVERIFY(f.WaitIdle());

    const QStringList lines = TCalcPage::MemoLines(p.Tesztmemo);
    QVERIFY(!lines.isEmpty());
    const QRegularExpressionMatch m =
        QRegularExpression("^(\\d+):(\\d+):(\\d+)$").match(lines.last());
    QVERIFY2(m.hasMatch(), qPrintable(lines.last()));
    QVERIFY(lines.contains("15"));  // the sample ended the run
    const qint64 s = m.captured(2).toLongLong();
    QVERIFY(s > 0);
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].caption, QStringLiteral("Becsült futási idő"));
    QCOMPARE(boxes.calls[0].text,
             QStringLiteral("%1 óra  %2 perc  %3 s").arg(s / 3600).arg(s % 3600 / 60).arg(s % 60));
    // A timing run writes no run-log line and no files.
    QVERIFY(f.w.RunLogLines().isEmpty());
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 3);
    QVERIFY(p.sbTeszt->isEnabled());
    QVERIFY(p.sbFuttat->isEnabled());
}

void TCalcRunTest::timingRunOfRejectedInput() {
    const QString dir = scratch_.filePath("timing-rejected");
    const QString input = CopyProject(dir, "telep.inp", [](const QByteArray& l) -> QByteArray {
        return l.startsWith("ELI ") ? "ELI 400" : l;
    });
    TFixture f(input);
    TScriptedDialogs boxes;
    f.w.OutMemo->setPlainText("régi");
    Named<QToolButton>(*f.page, "sbTeszt")->click();
    QVERIFY(f.WaitIdle());
    QVERIFY(boxes.calls.isEmpty());
    const QStringList shown = TCalcPage::MemoLines(f.w.OutMemo);
    QCOMPARE(shown, TCalcPage::MemoLines(Named<QPlainTextEdit>(*f.page, "Tesztmemo")));
    QCOMPARE(shown.first(), QStringLiteral("telep.inp fájl feldolgozása"));
    QVERIFY(shown.contains("ELI -> Hibás szélirány adat, kérem javítsa!"));
    QVERIFY(f.w.RunLogLines().isEmpty());
}

// No engine to be found: FUTTATÁS ends with the start-failure text and the
// grid files of an earlier good run stay, as nothing overwrote them; TESZT
// tells the same failure in the run log.
void TCalcRunTest::engineNotFound() {
    const QString dir = scratch_.filePath("nincs motor");
    TFixture f(CopyProject(dir, "telep.inp", [](const QByteArray& l) { return l; }));
    TCalcPage& p = *f.page;
    const QString base = f.Base() + "_NO2_oras";
    WriteBytes(base + ".dat", "jó rács\r\n");
    WriteBytes(base + ".mxc", "12.5\r\n");
    p.SetRunButtons(false);
    QVERIFY(p.sbKonturozas->isEnabled());
    TScriptedDialogs boxes;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/bin");
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle());
    const QString notStarted = QStringLiteral("HIBA: Az alkalmazás nem indul!");
    QVERIFY2(f.w.RunLogLastLine().endsWith("\" NO2 oras  ..." + notStarted),
             qPrintable(f.w.RunLogLastLine()));
    QCOMPARE(ReadBytes(base + ".dat"), QByteArray("jó rács\r\n"));
    QCOMPARE(ReadBytes(base + ".mxc"), QByteArray("12.5\r\n"));
    QVERIFY(p.sbKonturozas->isEnabled());
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));

    f.w.OutMemo->setPlainText("előző kimenet");
    p.sbTeszt->click();
    QVERIFY(f.WaitIdle());
    qputenv("PATH", path);
    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), 2);
    QVERIFY2(log.last().endsWith("   plumcore \"" + f.futid + "\" NO2 orasteszt  ..." + notStarted),
             qPrintable(log.last()));
    QCOMPARE(f.w.OutMemo->toPlainText(), QStringLiteral("előző kimenet"));
    QVERIFY(p.sbTeszt->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

QTEST_MAIN(TCalcRunTest)
#include "tst_calcrun.moc"
