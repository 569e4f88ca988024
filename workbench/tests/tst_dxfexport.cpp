// DXF export from the calculation page with the real converters srccad and
// isocad on the results of a real engine run of the example project (and,
// for the contour table, a real gnuplot contouring): the two chains with
// their run-log lines, output and drawings, the button states while they
// run, converters that cannot be found, stopping each step, the starts
// that are refused, and the example project feeding every result button.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "calcpage.h"
#include "contouring.h"
#include "diagrampage.h"
#include "doscommandzk.h"
#include "dxfexport.h"
#include "mainwindow.h"
#include "programsearch.h"
#include "scripteddialogs.h"
#include "workbenchpages.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
const QString kSrccad = QStringLiteral(SRCCAD_PATH);
const QString kIsocad = QStringLiteral(ISOCAD_PATH);
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");

// The example project as shipped; its impact-distance meteorology makes an
// hourly run write the impact-area outline too.
QString CopyProject(const QString& dir) {
    QDir().mkpath(dir);
    for (const char* f : {"telep.inp", "telep.met", "telep.hmt"})
        QFile::copy(kExample + u'/' + f, dir + u'/' + f);
    return dir + "/telep.inp";
}

// How often a DXF drawing holds a group value (one line of its own).
int CountValue(const QByteArray& drawing, const QByteArray& value) {
    return drawing.count("\r\n" + value + "\r\n");
}

struct TFixture {
    TMainWindow w;
    TCalcPage* page;
    TDxfExport* dxf;
    QString futid;

    explicit TFixture(const QString& dir) : futid(CopyProject(dir)) {
        page = InstallWorkbenchPages(w).calc;
        dxf = w.findChild<TDxfExport*>();
        w.LoadProject(futid);
        w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
    }
    QString Dir() const { return QFileInfo(futid).absolutePath(); }
    QString Base() const { return page->RunBase(); }
    bool WaitIdle(int ms = 60000) { return ::WaitIdle(w, ms); }
    // An hourly engine run of NO2, then the contouring of its grid.
    bool RunEngineAndContouring() {
        Named<QToolButton>(*page, "sbFuttat")->click();
        if (!WaitIdle() || !w.RunLogLastLine().endsWith("...OK")) return false;
        Named<QToolButton>(*page, "sbKonturozas")->click();
        return WaitIdle() && w.RunLogLastLine().endsWith("...OK");
    }
    QStringList OutputFrom(const QString& firstLine) const {
        const QStringList lines = TCalcPage::MemoLines(w.OutMemo);
        const qsizetype at = lines.lastIndexOf(firstLine);
        return at < 0 ? QStringList() : lines.mid(at);
    }
};

// A folder holding only the named programs (links to the built ones).
QString ProgramFolder(QTemporaryDir& dir, const QStringList& programs) {
    for (const QString& p : programs) QFile::link(p, dir.filePath(QFileInfo(p).fileName()));
    return dir.path();
}

}  // namespace

class TDxfExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void names();
    void contourChain();
    void impactAreaChain();
    void exampleFeedsEveryResultButton();
    void missingConverters();
    void stopEachStep();
    void refusedStarts();

private:
    QTemporaryDir scratch_;
    QByteArray path_;
};

void TDxfExportTest::initTestCase() {
    for (const QString& p : {kPlumcore, kSrccad, kIsocad})
        QVERIFY2(QFileInfo(p).isExecutable(), qPrintable(p));
    // The built engine and converters are found by their bare names first;
    // Debian's gnuplot comes from the rest of PATH.
    QByteArray path = QFileInfo(kPlumcore).absolutePath().toLocal8Bit();
    for (const QString& p : {kSrccad, kIsocad})
        path += ':' + QFileInfo(p).absolutePath().toLocal8Bit();
    qputenv("PATH", path + ':' + qgetenv("PATH"));
    path_ = qgetenv("PATH");
    QCOMPARE(QFileInfo(FindProgram("srccad")).canonicalFilePath(),
             QFileInfo(kSrccad).canonicalFilePath());
    QCOMPARE(QFileInfo(FindProgram("isocad")).canonicalFilePath(),
             QFileInfo(kIsocad).canonicalFilePath());
    QVERIFY2(!FindProgram("gnuplot").isEmpty(), "gnuplot is not installed (Debian: gnuplot-nox)");
    QVERIFY(scratch_.isValid());
    QDir::setCurrent(scratch_.path());
}

void TDxfExportTest::names() {
    QCOMPARE(TDxfExport::ConverterCommandLine("srccad", "/a b/p.inp"),
             QStringLiteral("srccad \"/a b/p.inp\""));
    QCOMPARE(TDxfExport::ConverterCommandLine("isocad", "/p/x\"y.ktr"),
             QStringLiteral("isocad \"/p/x\"\"y.ktr\""));
    // A quoted path stays one argument, whatever it holds.
    QCOMPARE(SplitCommandLine(TDxfExport::ConverterCommandLine("isocad", "/p/a \"b\" c.ktr")),
             QStringList({"isocad", "/p/a \"b\" c.ktr"}));
    QVERIFY(TDxfExport::IsSourceStep("srccad \"/p/srccad.inp\""));
    QVERIFY(!TDxfExport::IsSourceStep("isocad \"/p/srccad.ktr\""));
    QVERIFY(!TDxfExport::IsSourceStep("srccadx \"/p.inp\""));
    QCOMPARE(TDxfExport::DrawingOf("/p/proj_NO2_oras_2.ktr"),
             QStringLiteral("/p/proj_NO2_oras_2.dxf"));
    QCOMPARE(TDxfExport::DrawingOf("/p/proj_NO2_hatastav-terulet.ktr"),
             QStringLiteral("/p/proj_NO2_hatastav-terulet.dxf"));
}

// "DXF" after a real engine run and contouring: srccad on the input file,
// then isocad on the contour table, each with its run-log line and output.
void TDxfExportTest::contourChain() {
    TFixture f(scratch_.filePath("kontur"));
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    QVERIFY(!p.sbDXF->isEnabled());
    QVERIFY(f.RunEngineAndContouring());
    const QString base = f.Base();
    QVERIFY(QFile::exists(base + ".ktr"));
    QVERIFY(p.sbDXF->isEnabled());
    const qsizetype logBefore = f.w.RunLogLines().size();
    // The site plan the sources came from, under the input's name.
    const QByteArray sitePlan =
        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    WriteBytes(f.Dir() + "/telep.dxf", sitePlan);

    p.sbDXF->click();
    // While the chain runs its button is the only one on, as "STOP".
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(p.sbDXF->text(), QStringLiteral("STOP"));
    QVERIFY(p.sbDXF->isEnabled());
    for (QToolButton* b : {p.sbFuttat, p.sbTeszt, p.sbKonturozas, p.sbHatasdxf})
        QVERIFY(!b->isEnabled());
    QVERIFY(!f.w.OutMemo->isEnabled());
    QVERIFY(f.WaitIdle());

    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), logBefore + 2);
    QVERIFY2(log[logBefore].endsWith("   srccad \"" + f.futid + "\"...OK"),
             qPrintable(log[logBefore]));
    QVERIFY2(log[logBefore + 1].endsWith("   isocad \"" + base + ".ktr\"...OK"),
             qPrintable(log[logBefore + 1]));
    QVERIFY(!log[logBefore].startsWith(' '));  // date and time first

    // Both converters' console lines in the output view, after the chain's headers.
    const QStringList out = f.OutputFrom("Források DXF létrehozása:");
    QCOMPARE(out.size(), 12);
    QCOMPARE(out.mid(0, 6), QStringList({"Források DXF létrehozása:", "srccad: források DXF rajzba",
                                         "Bemeneti fájl: telep.inp",
                                         "Források: 4 (pont: 2, terület: 1, felület: 0, vonal: 1)",
                                         "DXF fájl írása: telep_forrasok.dxf",
                                         "Kész: " + f.Dir() + "/telep_forrasok.dxf"}));
    QCOMPARE(out.mid(6, 3),
             QStringList({"Kontúrfájl->DXF konverzió:", "isocad: kontúrfájl DXF rajzba",
                          "Kontúrfájl: telep_NO2_oras.ktr"}));
    QVERIFY2(out[9].startsWith("Kontúrvonalak: "), qPrintable(out[9]));
    QCOMPARE(out.mid(10),
             QStringList({"DXF fájl írása: telep_NO2_oras.dxf", "Kész: " + base + ".dxf"}));

    // The drawings: the sources beside the input under srccad's own name, the
    // contours beside the table; the site plan is untouched.
    QCOMPARE(ReadBytes(f.Dir() + "/telep.dxf"), sitePlan);
    const QByteArray sources = ReadBytes(f.Dir() + "/telep_forrasok.dxf");
    QCOMPARE(CountValue(sources, "POINT"), 2);
    QCOMPARE(CountValue(sources, "POLYLINE"), 2);
    QCOMPARE(CountValue(sources, "FORRAS_TERULET"),
             1 + 1 + 4 + 1 + 1);  // table, polyline, vertices, seqend, label
    const QByteArray contours = ReadBytes(base + ".dxf");
    QVERIFY(contours.startsWith("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"));
    QVERIFY(contours.endsWith("  0\r\nEOF\r\n"));
    QVERIFY(CountValue(contours, "POLYLINE") >= 1);
    QVERIFY(contours.contains("\r\nKONTUR_"));

    QCOMPARE(p.sbDXF->text(), QStringLiteral("DXF"));
    QVERIFY(p.sbDXF->isEnabled());
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());

    // A drawing of the user's under srccad's name is left alone: srccad
    // refuses, the contours are converted all the same.
    WriteBytes(f.Dir() + "/telep_forrasok.dxf", sitePlan);
    p.sbDXF->click();
    QVERIFY(f.WaitIdle());
    const QStringList again = f.w.RunLogLines();
    QVERIFY2(again[again.size() - 2].endsWith("   srccad \"" + f.futid + "\"...HIBA(alapadat)"),
             qPrintable(again[again.size() - 2]));
    QVERIFY2(again.last().endsWith("...OK"), qPrintable(again.last()));
    QVERIFY(f.OutputFrom("Források DXF létrehozása:").join('\n').contains("nem a srccad írta"));
    QCOMPARE(ReadBytes(f.Dir() + "/telep_forrasok.dxf"), sitePlan);
    QCOMPARE(ReadBytes(f.Dir() + "/telep.dxf"), sitePlan);
    QVERIFY(boxes.calls.isEmpty());
}

// "HATÁSTER.DXF" after a real hourly run in a folder whose name holds
// "_oras": isocad converts the engine's impact-area outline.
void TDxfExportTest::impactAreaChain() {
    TFixture f(scratch_.filePath("proj_oras"));
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle());
    const QString outline = f.Dir() + "/telep_NO2_hatastav-terulet.ktr";
    QVERIFY(QFile::exists(outline));
    QCOMPARE(p.ImpactAreaOutlineFile(), outline);
    QVERIFY(p.sbHatasdxf->isEnabled());
    const qsizetype logBefore = f.w.RunLogLines().size();
    WriteBytes(f.Dir() + "/telep.dxf", "a user's site plan");

    p.sbHatasdxf->click();
    // No stop button: every run button is off for the whole chain.
    QVERIFY(f.w.RunInProgress());
    for (QToolButton* b : {p.sbFuttat, p.sbTeszt, p.sbKonturozas, p.sbHatasdxf, p.sbDXF})
        QVERIFY(!b->isEnabled());
    QVERIFY(!f.w.OutMemo->isEnabled());
    // Another pollutant chosen meanwhile does not redirect the running chain.
    p.cbAnyag->setCurrentIndex(1);
    QVERIFY(f.WaitIdle());

    const QStringList log = f.w.RunLogLines();
    QCOMPARE(log.size(), logBefore + 2);
    QVERIFY2(log[logBefore].endsWith("   srccad \"" + f.futid + "\"...OK"),
             qPrintable(log[logBefore]));
    QVERIFY2(log[logBefore + 1].endsWith("   isocad \"" + outline + "\"...OK"),
             qPrintable(log[logBefore + 1]));
    const QStringList out = f.OutputFrom("Források DXF létrehozása:");
    QVERIFY(out.contains("Hatásterület DXF létrehozása:"));
    QCOMPARE(out.last(), "Kész: " + f.Dir() + "/telep_NO2_hatastav-terulet.dxf");

    // One closed outline per emitting source, three vertices per impact case.
    const QByteArray drawing = ReadBytes(f.Dir() + "/telep_NO2_hatastav-terulet.dxf");
    QCOMPARE(CountValue(drawing, "POLYLINE"), 4);
    QCOMPARE(CountValue(drawing, "VERTEX"), 4 * 12);
    QVERIFY(drawing.contains("\r\nHATASTERULET\r\n"));
    QVERIFY(!QFile::exists(f.Dir() + "/telep_PM10_hatastav-terulet.dxf"));
    // The sources under srccad's own name; the site plan is untouched.
    QVERIFY(ReadBytes(f.Dir() + "/telep_forrasok.dxf").contains("\r\nFORRAS_PONT\r\n"));
    QCOMPARE(ReadBytes(f.Dir() + "/telep.dxf"), QByteArray("a user's site plan"));

    // PM10 has no outline of its own; NO2 again enables the button.
    QVERIFY(!p.sbHatasdxf->isEnabled());
    p.cbAnyag->setCurrentIndex(0);
    QVERIFY(p.sbHatasdxf->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

// The example project as shipped, run once in each averaging: every result
// button of the calculation page has something to show, and so has the
// diagram page.
void TDxfExportTest::exampleFeedsEveryResultButton() {
    TFixture f(scratch_.filePath("minta"));
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    for (int averaging = 0; averaging < 3; ++averaging) {
        p.cbATLAGOLAS->setCurrentIndex(averaging);
        QVERIFY2(f.RunEngineAndContouring(), qPrintable(f.w.RunLogLines().join('\n')));
        QVERIFY(p.sbDXF->isEnabled());
        p.sbDXF->click();
        QVERIFY(f.WaitIdle());
        QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
        QVERIFY2(CountValue(ReadBytes(f.Base() + ".dxf"), "POLYLINE") >= 1, qPrintable(f.Base()));
        // The impact-area drawing belongs to the hourly averaging only.
        QCOMPARE(p.sbHatasdxf->isEnabled(), averaging == 0);
        if (averaging != 0) continue;
        p.sbHatasdxf->click();
        QVERIFY(f.WaitIdle());
        QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
        QCOMPARE(CountValue(ReadBytes(f.Dir() + "/telep_NO2_hatastav-terulet.dxf"), "POLYLINE"), 4);
    }
    auto* diagram = f.w.findChild<TDiagramPage*>();
    QVERIFY(diagram);
    boxes.File(f.Dir() + "/telep_NO2_hatastav-diagram.dtd");
    diagram->SpeedButton5->click();
    QVERIFY(diagram->SpeedButton8->isEnabled());
    QVERIFY(boxes.AllAnswersUsed());
    QCOMPARE(boxes.calls.size(), 1);  // the file choice, no message
}

// A converter that cannot be found ends its step with the start-failure
// text; the chain goes on after srccad, and isocad's drawing goes.
void TDxfExportTest::missingConverters() {
    TFixture f(scratch_.filePath("missing"));
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    QVERIFY(f.RunEngineAndContouring());
    const QString base = f.Base();
    const QString impactDrawing = f.Dir() + "/telep_NO2_hatastav-terulet.dxf";
    const QString notStarted = QStringLiteral("...HIBA: Az alkalmazás nem indul!");

    QTemporaryDir onlySrccad;
    qputenv("PATH", ProgramFolder(onlySrccad, {kSrccad}).toLocal8Bit() + ":/usr/bin:/bin");
    WriteBytes(base + ".dxf", "older drawing");
    p.sbDXF->click();
    QVERIFY(f.WaitIdle());
    QStringList log = f.w.RunLogLines();
    QVERIFY2(log[log.size() - 2].endsWith("   srccad \"" + f.futid + "\"...OK"),
             qPrintable(log[log.size() - 2]));
    QVERIFY2(log.last().endsWith("   isocad \"" + base + ".ktr\"" + notStarted),
             qPrintable(log.last()));
    QVERIFY(!QFile::exists(base + ".dxf"));
    QCOMPARE(p.sbDXF->text(), QStringLiteral("DXF"));
    QVERIFY(p.sbDXF->isEnabled());

    // The same for the impact-area chain.
    WriteBytes(impactDrawing, "older drawing");
    p.sbHatasdxf->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith("-terulet.ktr\"" + notStarted),
             qPrintable(f.w.RunLogLastLine()));
    QVERIFY(!QFile::exists(impactDrawing));
    QVERIFY(p.sbHatasdxf->isEnabled());

    // Without srccad the chain still converts the table.
    QTemporaryDir onlyIsocad;
    qputenv("PATH", ProgramFolder(onlyIsocad, {kIsocad}).toLocal8Bit() + ":/usr/bin:/bin");
    p.sbDXF->click();
    QVERIFY(f.WaitIdle());
    qputenv("PATH", path_);
    log = f.w.RunLogLines();
    QVERIFY2(log[log.size() - 2].endsWith("   srccad \"" + f.futid + "\"" + notStarted),
             qPrintable(log[log.size() - 2]));
    QVERIFY2(log.last().endsWith("   isocad \"" + base + ".ktr\"...OK"), qPrintable(log.last()));
    QVERIFY(ReadBytes(base + ".dxf").endsWith("EOF\r\n"));
    QVERIFY(f.w.OutMemo->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

// "STOP" ends only the running step: during srccad isocad follows; during
// isocad the chain ends and the drawing goes. Both converters are
// stand-ins that wait.
void TDxfExportTest::stopEachStep() {
    TFixture f(scratch_.filePath("stop"));
    TCalcPage& p = *f.page;
    TScriptedDialogs boxes;
    QVERIFY(f.RunEngineAndContouring());
    const QString base = f.Base();

    QTemporaryDir bin;
    for (const char* name : {"srccad", "isocad"}) {
        const QString fake = bin.filePath(name);
        WriteBytes(fake, "#!/bin/sh\nexec sleep 30\n");
        QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    }
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path_);
    WriteBytes(base + ".dxf", "older drawing");
    const qsizetype logBefore = f.w.RunLogLines().size();

    p.sbDXF->click();
    QTRY_VERIFY(f.w.DosComDxf->ProcessId() != 0);
    p.sbDXF->click();  // "STOP" during srccad
    QTRY_COMPARE(f.w.RunLogLines().size(), logBefore + 2);
    QVERIFY2(f.w.RunLogLines()[logBefore].endsWith("   srccad \"" + f.futid + "\"...LEÁLLÍTVA"),
             qPrintable(f.w.RunLogLines()[logBefore]));
    QTRY_VERIFY(f.w.DosComDxf->ProcessId() != 0);
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(p.sbDXF->text(), QStringLiteral("STOP"));
    QVERIFY(QFile::exists(base + ".dxf"));

    // Another pollutant chosen meanwhile: the drawing of that run stays.
    p.cbAnyag->setCurrentIndex(1);
    const QString otherDrawing = f.Base() + ".dxf";
    QVERIFY(otherDrawing != base + ".dxf");
    WriteBytes(otherDrawing, "drawing of another run");
    p.sbDXF->click();  // "STOP" during isocad
    QVERIFY(f.WaitIdle(10000));
    qputenv("PATH", path_);
    QCOMPARE(f.w.RunLogLines().size(), logBefore + 2);
    QVERIFY2(f.w.RunLogLastLine().endsWith("   isocad \"" + base + ".ktr\"...LEÁLLÍTVA"),
             qPrintable(f.w.RunLogLastLine()));
    QVERIFY(!QFile::exists(base + ".dxf"));
    QVERIFY(QFile::exists(otherDrawing));
    p.cbAnyag->setCurrentIndex(0);
    QCOMPARE(p.sbDXF->text(), QStringLiteral("DXF"));
    QVERIFY(p.sbDXF->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

// Starts without a project, a contour table or an impact-area outline show
// their message and run nothing.
void TDxfExportTest::refusedStarts() {
    {
        TMainWindow w;
        InstallWorkbenchPages(w);
        auto* dxf = w.findChild<TDxfExport*>();
        QVERIFY(dxf);
        TScriptedDialogs boxes;
        boxes.Button(mbOK).Button(mbOK);
        dxf->sbDXFClick();
        dxf->sbHatasdxfClick();
        QCOMPARE(boxes.MessageTexts(),
                 QStringList({"Nincs projekt betöltve!", "Nincs projekt betöltve!"}));
        QCOMPARE(boxes.calls[0].type, TMsgType::Warning);
        QVERIFY(!w.RunInProgress());
        QVERIFY(w.RunLogLines().isEmpty());
    }
    TFixture f(scratch_.filePath("refused"));
    TScriptedDialogs boxes;
    boxes.Button(mbOK).Button(mbOK);
    f.dxf->sbDXFClick();
    f.dxf->sbHatasdxfClick();
    QCOMPARE(boxes.MessageTexts(), QStringList({"Nincs kontúrfájl Futassa a kontúrozást előbb!",
                                                "Nem található a kontúrfáj: " + f.Dir() +
                                                    "/telep_NO2_hatastav-terulet.ktr"}));
    QVERIFY(!f.w.RunInProgress());
    QVERIFY(f.w.RunLogLines().isEmpty());
    QCOMPARE(Named<QToolButton>(*f.page, "sbDXF")->text(), QStringLiteral("DXF"));
    QVERIFY(f.w.OutMemo->isEnabled());
}

QTEST_MAIN(TDxfExportTest)
#include "tst_dxfexport.moc"
