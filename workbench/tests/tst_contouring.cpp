// Contouring through gnuplot: the levels, the script's exact bytes and the
// names it refuses, the controls of the contouring group, the checks before
// a start, and runs of the real gnuplot on the grid of a real engine run
// (success, a failing gnuplot, a missing gnuplot, a stop).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "calcpage.h"
#include "contouring.h"
#include "contouringscript.h"
#include "mainwindow.h"
#include "numformat.h"
#include "programsearch.h"
#include "scripteddialogs.h"
#include "workbencherror.h"
#include "workbenchpages.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");

// The script as the contouring must write it for the given title text (as
// escaped), the base path with its opening quote, and the three numbers of
// the levels line.
QByteArray ExpectedScript(const QString& title, const QString& quotedBase, const char* start,
                          const char* step, const char* last) {
    QByteArray s;
    s += "set noborder\r\n";
    s += "set mapping cartesian\r\n";
    s += "set nosurface\r\n";
    s += "set title \"" + title.toUtf8() + "\"\r\n";
    s += "set contour base\r\n";
    s += "set cntrparam cubicspline\r\n";
    s += QByteArray("set cntrparam levels incremental ") + start + ", " + step + ", " + last +
         "\r\n";
    s += "set view 0,0,1\r\n";
    s += "set style data lines\r\n";
    s += "set format y \"%.1f\"\r\n";
    s += "set format x \"%.1f\"\r\n";
    // quotedBase begins with its opening quote; the closing one matches it.
    const QByteArray open = quotedBase.toUtf8();
    const char close = open.at(0);
    s += "set table " + open + ".ktr" + close + "\r\n";
    s += "splot " + open + ".dat" + close + "\r\n";
    return s;
}

// A window with its pages and the example project copied into dir; the
// calculation page is shown (the scan has run).
struct TFixture {
    TMainWindow w;
    TCalcPage* page;
    TContouring* kontur;
    QString futid;

    explicit TFixture(const QString& dir, const QString& inputName = QStringLiteral("telep.inp")) {
        page = InstallWorkbenchPages(w).calc;
        kontur = w.findChild<TContouring*>();
        QDir().mkpath(dir);
        for (const char* f : {"telep.met", "telep.hmt"})
            QFile::copy(kExample + u'/' + f, dir + u'/' + f);
        futid = dir + u'/' + inputName;
        QFile::copy(kExample + "/telep.inp", futid);
        w.LoadProject(futid);
        w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
    }
    QString Base() const { return page->RunBase(); }
    bool WaitIdle(int ms = 60000) { return ::WaitIdle(w, ms); }
    // The grid and maximum files of an earlier run, written by hand.
    void FakeResults(const QByteArray& maximum,
                     const QByteArray& grid = "1.00\t1.00\t00001.000\r\n\r\n") {
        WriteBytes(Base() + ".mxc", maximum);
        WriteBytes(Base() + ".dat", grid);
        page->SetRunButtons(false);
    }
};

// A contour table as gnuplot writes it: its contour blocks, each a level
// with its points.
struct TContour {
    double label = 0;
    QList<QPointF> points;
    QList<double> z;
};

QList<TContour> ParseTable(const QByteArray& bytes, QString& error) {
    QList<TContour> contours;
    static const QRegularExpression header(QStringLiteral("^# Contour (\\d+), label:\\s+(\\S+)$"));
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(u'#')) {
            const auto m = header.match(line);
            if (m.hasMatch()) {
                if (m.captured(1).toInt() != contours.size())
                    error = "contour number out of order: " + line;
                contours.append({m.captured(2).toDouble(), {}, {}});
            }
            continue;
        }
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        bool ok[3] = {false, false, false};
        if (fields.size() != 3 || contours.isEmpty()) {
            error = "unexpected line: " + line;
            continue;
        }
        const double x = fields[0].toDouble(&ok[0]);
        const double y = fields[1].toDouble(&ok[1]);
        const double z = fields[2].toDouble(&ok[2]);
        if (!ok[0] || !ok[1] || !ok[2]) error = "not a point: " + line;
        contours.last().points.append({x, y});
        contours.last().z.append(z);
    }
    return contours;
}

}  // namespace

class TContouringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void levels_data();
    void levels();
    void scriptBytes_data();
    void scriptBytes();
    void controls();
    void unitSwitch();
    void refusedStarts();
    void unreadableMaximum_data();
    void unreadableMaximum();
    void missingGnuplot();
    void realGnuplotOnEngineGrid();
    void levelsCountInRealTable_data();
    void levelsCountInRealTable();
    void nothingToContour_data();
    void nothingToContour();
    void awkwardNamesContoured_data();
    void awkwardNamesContoured();
    void failingGnuplot();
    void stopDuringRun();

private:
    QTemporaryDir scratch_;
    QByteArray path_;
};

void TContouringTest::initTestCase() {
    QVERIFY2(QFileInfo(kPlumcore).isExecutable(), qPrintable(kPlumcore));
    // The engine and gnuplot are found by their bare names: the built engine
    // comes first, Debian's gnuplot next.
    qputenv("PATH", QFileInfo(kPlumcore).absolutePath().toLocal8Bit() + ':' + qgetenv("PATH"));
    path_ = qgetenv("PATH");
    QVERIFY2(!FindProgram("gnuplot").isEmpty(), "gnuplot is not installed (Debian: gnuplot-nox)");
    QVERIFY(scratch_.isValid());
    QDir::setCurrent(scratch_.path());
}

// ---- Levels and script -----------------------------------------------------------

void TContouringTest::levels_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("minkonc");
    QTest::addColumn<int>("lepeskoz");
    QTest::addColumn<bool>("ng");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("texts");
    QTest::addColumn<double>("last");
    QTest::addColumn<bool>("nothing");
    // The last level is the start plus n - 1 steps as written, whichever way
    // the start rounded.
    QTest::newRow("max 12.5, 5 lines, rounds down")
        << true << 12.5 << 0 << 0 << false << 5 << "2.083 2.083 10.415" << 10.415 << false;
    QTest::newRow("max 5.373, 5 lines, rounds up")
        << true << 5.373 << 0 << 0 << false << 5 << "0.896 0.896 4.480" << 4.48 << false;
    QTest::newRow("max 161.9935, 5 lines, rounds up")
        << true << 161.9935 << 0 << 0 << false << 5 << "26.999 26.999 134.995" << 134.995 << false;
    QTest::newRow("max 1234.5678, 10 lines") << true << 1234.5678 << 0 << 0 << false << 10
                                             << "112.233 112.233 1122.330" << 1122.33 << false;
    QTest::newRow("one line") << true << 9.0 << 0 << 0 << false << 1 << "4.500 4.500 4.500" << 4.5
                              << false;
    QTest::newRow("ng 500/100") << false << 0.0 << 500 << 100 << true << 5 << "0.500 0.100 0.900"
                                << 0.9 << false;
    QTest::newRow("ug 10/5") << false << 0.0 << 10 << 5 << false << 3 << "10.000 5.000 20.000"
                             << 20.0 << false;
    QTest::newRow("ng 1/1, the smallest step")
        << false << 0.0 << 1 << 1 << true << 10 << "0.001 0.001 0.010" << 0.01 << false;
    // A step that is 0 as written leaves nothing to draw.
    QTest::newRow("max 0") << true << 0.0 << 0 << 0 << false << 5 << "0.000 0.000 0.000" << 0.0
                           << true;
    QTest::newRow("max 0.0029, 5 lines")
        << true << 0.0029 << 0 << 0 << false << 5 << "0.000 0.000 0.000" << 0.0 << true;
    QTest::newRow("max 0.003, 5 lines")
        << true << 0.003 << 0 << 0 << false << 5 << "0.001 0.001 0.005" << 0.005 << false;
}

void TContouringTest::levels() {
    QFETCH(bool, automatic);
    QFETCH(double, maximum);
    QFETCH(int, minkonc);
    QFETCH(int, lepeskoz);
    QFETCH(bool, ng);
    QFETCH(int, n);
    QFETCH(QString, texts);
    QFETCH(double, last);
    QFETCH(bool, nothing);
    SetDecimalSeparator(u'.');
    const TContourLevels l =
        automatic ? AutoContourLevels(maximum, n) : ManualContourLevels(minkonc, lepeskoz, ng, n);
    QCOMPARE(ContourNumber(l.start) + u' ' + ContourNumber(l.step) + u' ' + ContourNumber(l.last),
             texts);
    QVERIFY2(std::abs(l.last - last) < 1e-9, qPrintable(QString::number(l.last, 'g', 17)));
    QCOMPARE(NothingToContour(l), nothing);
    if (automatic) QCOMPARE(l.step, l.start);
}

void TContouringTest::scriptBytes_data() {
    QTest::addColumn<QString>("futnev");
    QTest::addColumn<QString>("base");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");
    // The title carries the run name's file name only, no folder, no height;
    // the levels line ends half a unit of the third decimal above the last
    // level.
    QTest::newRow("height suffix")
        << "/p/proj_NO2_oras"
        << "/p/proj_NO2_oras_2" << 12.5 << 5
        << ExpectedScript("proj_NO2_oras", "'/p/proj_NO2_oras_2", "2.083", "2.083", "10.4155");
    QTest::newRow("accents and blanks")
        << "/adat/Mérés 2024/üzem_BŰZ_oras"
        << "/adat/Mérés 2024/üzem_BŰZ_oras" << 1234.5678 << 10
        << ExpectedScript("üzem_BŰZ_oras", "'/adat/Mérés 2024/üzem_BŰZ_oras", "112.233", "112.233",
                          "1122.3305");
    // gnuplot reads '' inside single quotes as one quote and expands nothing
    // there; a backslash in a double-quoted string would start an escape.
    QTest::newRow("apostrophe and backslash")
        << "/p/it's/a\\b_NO2_oras"
        << "/p/it's/a\\b_NO2_oras" << 0.0 << 5
        << ExpectedScript("a\\\\b_NO2_oras", "'/p/it''s/a\\b_NO2_oras", "0.000", "0.000", "0.0005");
    // gnuplot runs a backquoted text even inside double quotes: the title
    // carries backquotes and double quotes as escapes; the paths keep them,
    // and "$(...)", as written.
    QTest::newRow("backquote, dollar and double quote")
        << "/p/`touch x` $(touch y)/a`touch z`\"b_NO2_oras"
        << "/p/`touch x` $(touch y)/a`touch z`\"b_NO2_oras" << 12.5 << 5
        << ExpectedScript("a\\140touch z\\140\\\"b_NO2_oras",
                          "'/p/`touch x` $(touch y)/a`touch z`\"b_NO2_oras", "2.083", "2.083",
                          "10.4155");
    // A control character cannot stand between single quotes: such a path
    // goes double-quoted with octal escapes.
    QTest::newRow("line feed in the folder")
        << "/p/a\nb/c\td_NO2_oras"
        << "/p/a\nb/c\td_NO2_oras" << 12.5 << 5
        << ExpectedScript("c\\011d_NO2_oras", "\"/p/a\\012b/c\\011d_NO2_oras", "2.083", "2.083",
                          "10.4155");
    // A relative base is written as an absolute path, so that no name can read
    // as a pipe ("<...") or another of gnuplot's special file names.
    QTest::newRow("relative base")
        << "<rm x_NO2_oras"
        << "<rm x_NO2_oras" << 12.5 << 5
        << ExpectedScript("<rm x_NO2_oras", "'" + QDir::currentPath() + "/<rm x_NO2_oras", "2.083",
                          "2.083", "10.4155");
}

void TContouringTest::scriptBytes() {
    QFETCH(QString, futnev);
    QFETCH(QString, base);
    QFETCH(double, maximum);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    const QChar saved = DecimalSeparator();
    // gnuplot needs decimal points whatever the workbench's separator is.
    SetDecimalSeparator(u',');
    const QByteArray script = ContourScript(futnev, base, AutoContourLevels(maximum, n)).toUtf8();
    SetDecimalSeparator(saved);
    QCOMPARE(script, expected);
    QCOMPARE(script.count("\r\n"), 13);
    QCOMPARE(script.count('\n'), 13);
}

// ---- Controls ---------------------------------------------------------------------

void TContouringTest::controls() {
    TFixture f(scratch_.filePath("controls"));
    QVERIFY(f.kontur);
    TContouring& k = *f.kontur;
    QGroupBox* group = f.page->KonturGroup;
    QCOMPARE(group->title(), QStringLiteral("Kontúrozási paraméterek"));
    for (QWidget* c : {static_cast<QWidget*>(k.seVonalszam), static_cast<QWidget*>(k.cbAutokontur),
                       static_cast<QWidget*>(k.seMinkonc), static_cast<QWidget*>(k.seLepeskoz),
                       static_cast<QWidget*>(k.rbUG), static_cast<QWidget*>(k.rbNG)})
        QVERIFY2(group->isAncestorOf(c), qPrintable(c->objectName()));
    QCOMPARE(f.w.findChild<QSpinBox*>("seVonalszam"), k.seVonalszam);
    QCOMPARE(f.w.findChild<QCheckBox*>("cbAutokontur")->text(),
             QStringLiteral("Automatikus értékskála"));
    QCOMPARE(k.rbUG->text(), QStringLiteral("ug/m3"));
    QCOMPARE(k.rbNG->text(), QStringLiteral("ng/m3"));
    QCOMPARE(k.seVonalszam->minimum(), 1);
    QCOMPARE(k.seVonalszam->maximum(), 10);
    QCOMPARE(k.seVonalszam->value(), 5);
    QCOMPARE(k.seMinkonc->maximum(), 10000);
    QCOMPARE(k.seLepeskoz->maximum(), 1000);
    QVERIFY(k.cbAutokontur->isChecked());
    QVERIFY(k.rbUG->isChecked());
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));

    // The manual controls follow the check box, also after a scan.
    auto manualEnabled = [&] {
        const bool e = k.seMinkonc->isEnabled();
        for (QWidget* c : {static_cast<QWidget*>(k.seLepeskoz), static_cast<QWidget*>(k.rbUG),
                           static_cast<QWidget*>(k.rbNG)})
            if (c->isEnabled() != e) return -1;
        return e ? 1 : 0;
    };
    QCOMPARE(manualEnabled(), 0);
    k.cbAutokontur->click();
    QCOMPARE(manualEnabled(), 1);
    // Page Up of the first level moves by 50.
    QTest::keyClick(k.seMinkonc, Qt::Key_PageUp);
    QCOMPARE(k.seMinkonc->value(), 51);
    {
        const QSignalBlocker quiet(k.cbAutokontur);
        k.cbAutokontur->setChecked(true);
    }
    QCOMPARE(manualEnabled(), 1);
    f.w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
    QCOMPARE(manualEnabled(), 0);
}

void TContouringTest::unitSwitch() {
    TFixture f(scratch_.filePath("units"));
    TContouring& k = *f.kontur;
    k.cbAutokontur->setChecked(false);
    k.seMinkonc->setValue(20);
    k.seLepeskoz->setValue(3);
    k.rbNG->click();
    QCOMPARE(k.seMinkonc->value(), 10000);  // 20000 kept within the bounds
    QCOMPARE(k.seLepeskoz->value(), 1000);
    k.seMinkonc->setValue(1500);
    k.seLepeskoz->setValue(1);
    k.rbUG->click();
    QCOMPARE(k.seMinkonc->value(), 1);   // truncated
    QCOMPARE(k.seLepeskoz->value(), 1);  // 0 kept at the lower bound
    k.rbUG->click();                     // already chosen: nothing changes
    QCOMPARE(k.seMinkonc->value(), 1);
}

// ---- Starts that are refused or fail before gnuplot --------------------------------

void TContouringTest::refusedStarts() {
    // No project.
    {
        TMainWindow w;
        TCalcPage* page = InstallWorkbenchPages(w).calc;
        TScriptedDialogs boxes;
        boxes.Button(mbOK);
        w.findChild<TContouring*>()->sbKonturozasClick();
        QCOMPARE(boxes.MessageTexts(), QStringList{"Nincs projekt betöltve!"});
        QCOMPARE(boxes.calls[0].type, TMsgType::Warning);
        QVERIFY(!w.RunInProgress());
        QCOMPARE(Named<QToolButton>(*page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    }
    TFixture f(scratch_.filePath("refused"));
    TScriptedDialogs boxes;
    const QString base = f.Base();
    // No maximum file: its message, then its path.
    f.kontur->sbKonturozasClick();
    QCOMPARE(
        boxes.MessageTexts(),
        (QStringList{"Nincs max. koncentráció fájl! Futassa a számítást előbb!", base + ".mxc"}));
    // No grid file.
    WriteBytes(base + ".mxc", "1.000\r\n");
    f.kontur->sbKonturozasClick();
    QCOMPARE(boxes.MessageTexts().last(),
             QStringLiteral("Nincs adatfájl! Futassa a számítást előbb!"));
    QCOMPARE(boxes.calls.size(), 3);
    QVERIFY(f.w.RunLogLines().isEmpty());
    QVERIFY(!QFile::exists(base + ".plt"));
    QVERIFY(!f.w.RunInProgress());
}

// A maximum file that holds no number: the error box, no script, the page
// idle again.
// A maximum that is no number, or one too large for the levels (they would
// reach the script as infinities): an error box, no script, no gnuplot.
void TContouringTest::unreadableMaximum_data() {
    QTest::addColumn<QByteArray>("maximum");
    QTest::newRow("no number") << QByteArray("nem szám");
    QTest::newRow("beyond the levels") << QByteArray("1e308");
}

void TContouringTest::unreadableMaximum() {
    QFETCH(QByteArray, maximum);
    TFixture f(scratch_.filePath("badmax"));
    TScriptedDialogs boxes;
    f.FakeResults(maximum + "\r\n");
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].type, TMsgType::Error);
    QVERIFY2(boxes.calls[0].text.contains(QString::fromUtf8(maximum)),
             qPrintable(boxes.calls[0].text));
    QVERIFY(!QFile::exists(f.Base() + ".plt"));
    QVERIFY(f.w.RunLogLines().isEmpty());
    QVERIFY(!f.w.RunInProgress());
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(Named<QToolButton>(*f.page, "sbKonturozas")->isEnabled());
    QVERIFY(Named<QToolButton>(*f.page, "sbFuttat")->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
}

// gnuplot not to be found (an empty PATH): the script is written with the
// levels of the maximum file, the run log line ends with the start-failure
// text, and a stale contour table goes.
void TContouringTest::missingGnuplot() {
    TFixture f(scratch_.filePath("nognuplot"));
    TScriptedDialogs boxes;
    Named<QComboBox>(*f.page, "cbMag")->clear();  // a single level without text
    f.FakeResults("1234.5678\r\n");
    WriteBytes(f.Base() + ".ktr", "régi\r\n");
    f.page->Qgisrunning = true;
    f.w.OutMemo->setPlainText("motor kimenete");
    f.kontur->seVonalszam->setValue(10);
    qputenv("PATH", "");
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("STOP"));
    QVERIFY(f.WaitIdle());
    qputenv("PATH", path_);

    const QString plt = f.Base() + ".plt";
    QCOMPARE(ReadBytes(plt),
             ExpectedScript("telep_NO2_oras", "'" + f.Base(), "112.233", "112.233", "1122.3305"));
    const QString line = f.w.RunLogLastLine();
    QVERIFY2(line.endsWith("   gnuplot \"" + plt + "\"...HIBA: Az alkalmazás nem indul!"),
             qPrintable(line));
    QVERIFY(!QFile::exists(f.Base() + ".ktr"));
    QVERIFY(!f.page->Qgisrunning);
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(Named<QToolButton>(*f.page, "sbKonturozas")->isEnabled());
    QVERIFY(!Named<QToolButton>(*f.page, "sbDXF")->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
    QCOMPARE(
        TCalcPage::MemoLines(f.w.OutMemo),
        (QStringList{"motor kimenete", "",
                     "Kontúrozás:  mag.=m  vonalszám=10 kezdőkonc.=112.233 konc.lépésköz=112.233",
                     ""}));
    QVERIFY(boxes.calls.isEmpty());
}

// ---- Real gnuplot -------------------------------------------------------------------

// The engine computes the example in a folder with an accent and an
// apostrophe in its name; gnuplot contours its grid.
void TContouringTest::realGnuplotOnEngineGrid() {
    TFixture f(scratch_.filePath("kontúr it's"));
    TScriptedDialogs boxes;
    TCalcPage& p = *f.page;
    QVERIFY(!p.sbKonturozas->isEnabled());
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
    const QString base = f.Base();
    QVERIFY(p.sbKonturozas->isEnabled());
    QVERIFY(!p.sbDXF->isEnabled());

    SetDecimalSeparator(u',');
    p.sbKonturozas->click();
    // While gnuplot runs only its stop button is on.
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(p.sbKonturozas->text(), QStringLiteral("STOP"));
    QVERIFY(p.sbKonturozas->isEnabled());
    for (QToolButton* b : {p.sbFuttat, p.sbTeszt, p.sbHatasdxf, p.sbDXF})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!f.w.OutMemo->isEnabled());
    QCOMPARE(DecimalSeparator(), QChar(u'.'));
    QVERIFY(f.WaitIdle());

    QCOMPARE(f.w.RunLogLines().size(), 2);
    const QString line = f.w.RunLogLastLine();
    QVERIFY2(line.endsWith("   gnuplot \"" + base + ".plt\"...OK"), qPrintable(line));
    QCOMPARE(p.sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(p.sbKonturozas->isEnabled());
    QVERIFY(p.sbDXF->isEnabled());
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
    QCOMPARE(FormatFixed(1.5, 1), QStringLiteral("1.5"));  // the separator stays "."

    // Levels from the engine's maximum, as the script and the view show them.
    const double maximum = ReadBytes(base + ".mxc").trimmed().toDouble();
    QVERIFY(maximum > 0);
    const TContourLevels levels = AutoContourLevels(maximum, 5);
    const QString startText = ContourNumber(levels.start);
    QCOMPARE(ReadBytes(base + ".plt"),
             ExpectedScript("telep_NO2_oras", "'" + QString(base).replace("'", "''"),
                            startText.toLatin1(), startText.toLatin1(),
                            FormatFixed(levels.last + 0.0005, 4).toLatin1()));
    QCOMPARE(TCalcPage::MemoLines(f.w.OutMemo).mid(TCalcPage::MemoLines(f.w.OutMemo).size() - 2),
             (QStringList{"Kontúrozás:  mag.=2m  vonalszám=5 kezdőkonc.=" + startText +
                              " konc.lépésköz=" + startText,
                          ""}));

    // The table: numbered contours at the script's levels, each a line of
    // points inside the grid.
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (const QByteArray& row : ReadBytes(base + ".dat").split('\n')) {
        const QList<QByteArray> fields = row.trimmed().split('\t');
        if (fields.size() != 3) continue;
        xmin = std::min(xmin, fields[0].toDouble());
        xmax = std::max(xmax, fields[0].toDouble());
        ymin = std::min(ymin, fields[1].toDouble());
        ymax = std::max(ymax, fields[1].toDouble());
    }
    QString error;
    const QList<TContour> contours = ParseTable(ReadBytes(base + ".ktr"), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!contours.isEmpty());
    QSet<int> levelsSeen;
    for (const TContour& c : contours) {
        QVERIFY(c.points.size() >= 2);
        const double z = c.z.first();
        for (double zi : c.z) QCOMPARE(zi, z);
        // The level number k of z = start + k * step, k = 0 .. 4.
        const double k = (z - levels.start) / levels.step;
        QVERIFY2(std::abs(k - std::round(k)) < 0.01 && k > -0.5 && k < 4.5,
                 qPrintable(QString::number(z)));
        levelsSeen.insert(int(std::lround(k)));
        QVERIFY(std::abs(c.label - z) < 0.05 + 1e-9 * z);
        for (const QPointF& pt : c.points) {
            QVERIFY(pt.x() >= xmin - 1 && pt.x() <= xmax + 1);
            QVERIFY(pt.y() >= ymin - 1 && pt.y() <= ymax + 1);
        }
    }
    QVERIFY(levelsSeen.contains(0));  // the lowest level lies inside any plume
    QVERIFY(boxes.calls.isEmpty());
}

// A grid that rises evenly from 0 to its maximum along x: every level
// below the maximum crosses it once.
QByteArray RampGrid(double maximum) {
    QByteArray grid;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i <= 40; ++i)
            grid += QByteArray::number(i) + '\t' + QByteArray::number(j) + '\t' +
                    QByteArray::number(maximum * i / 40, 'f', 6) + "\r\n";
        grid += "\r\n";
    }
    return grid;
}

// The real gnuplot draws n levels whichever way the start rounded, also
// where three-decimal texts of the exact last level would lose the top one
// (170.835, 170.835, 1708.350 gives nine levels).
void TContouringTest::levelsCountInRealTable_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("minkonc");
    QTest::addColumn<int>("lepeskoz");
    QTest::addColumn<int>("n");
    QTest::newRow("max 5.373 rounds up, 5") << true << 5.373 << 0 << 0 << 5;
    QTest::newRow("max 161.9935 rounds up, 5") << true << 161.9935 << 0 << 0 << 5;
    QTest::newRow("max 12.5 rounds down, 5") << true << 12.5 << 0 << 0 << 5;
    QTest::newRow("max 1879.185, 10") << true << 1879.185 << 0 << 0 << 10;
    QTest::newRow("max 8.08, 3") << true << 8.08 << 0 << 0 << 3;
    QTest::newRow("max 3.8, 6") << true << 3.8 << 0 << 0 << 6;
    QTest::newRow("max 0.07, 10") << true << 0.07 << 0 << 0 << 10;
    QTest::newRow("manual 7/3 ng, 10") << false << 0.05 << 7 << 3 << 10;
    QTest::newRow("manual 1/1 ng, 10") << false << 0.02 << 1 << 1 << 10;
}

void TContouringTest::levelsCountInRealTable() {
    QFETCH(bool, automatic);
    QFETCH(double, maximum);
    QFETCH(int, minkonc);
    QFETCH(int, lepeskoz);
    QFETCH(int, n);
    TFixture f(scratch_.filePath("szintek"));
    TScriptedDialogs boxes;
    f.FakeResults(QByteArray::number(maximum, 'f', 4) + "\r\n", RampGrid(maximum));
    TContouring& k = *f.kontur;
    k.seVonalszam->setValue(n);
    k.cbAutokontur->setChecked(automatic);
    if (!automatic) {
        k.rbNG->setChecked(true);
        k.seMinkonc->setValue(minkonc);
        k.seLepeskoz->setValue(lepeskoz);
    }
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
    const TContourLevels levels =
        automatic ? AutoContourLevels(maximum, n) : ManualContourLevels(minkonc, lepeskoz, true, n);
    const double start = ContourNumber(levels.start).toDouble();
    const double step = ContourNumber(levels.step).toDouble();
    QString error;
    QSet<int> seen;
    for (const TContour& c : ParseTable(ReadBytes(f.Base() + ".ktr"), error)) {
        const double k = (c.z.first() - start) / step;
        QVERIFY2(std::abs(k - std::round(k)) < 1e-3, qPrintable(QString::number(c.z.first())));
        seen.insert(int(std::lround(k)));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QList<int> expected;
    for (int i = 0; i < n; ++i) expected << i;
    QList<int> got = seen.values();
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    QVERIFY(boxes.calls.isEmpty());
}

// A grid maximum that gives a step of 0: gnuplot is not started, the output
// view says why, an earlier table goes, and no box stops an unattended
// request.
void TContouringTest::nothingToContour_data() {
    QTest::addColumn<QByteArray>("maximum");
    QTest::newRow("maximum 0") << QByteArray("0.000\r\n");
    QTest::newRow("maximum 0.0029, 5 lines") << QByteArray("0.0029\r\n");
}

void TContouringTest::nothingToContour() {
    QFETCH(QByteArray, maximum);
    TFixture f(scratch_.filePath("semmi"));
    TScriptedDialogs boxes;
    f.FakeResults(maximum, RampGrid(0));
    QFile::remove(f.Base() + ".plt");
    WriteBytes(f.Base() + ".ktr", "régi\r\n");
    f.page->SetRunButtons(false);
    QVERIFY(Named<QToolButton>(*f.page, "sbDXF")->isEnabled());
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QVERIFY(!f.w.RunInProgress());
    QVERIFY(f.w.RunLogLines().isEmpty());
    QVERIFY(!QFile::exists(f.Base() + ".plt"));
    QVERIFY(!QFile::exists(f.Base() + ".ktr"));
    const QStringList view = TCalcPage::MemoLines(f.w.OutMemo);
    QVERIFY2(view.size() >= 3, qPrintable(view.join('\n')));
    QVERIFY(view[view.size() - 3].endsWith("kezdőkonc.=0.000 konc.lépésköz=0.000"));
    QVERIFY2(view.last().startsWith("Nincs mit kontúrozni: "), qPrintable(view.last()));
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(Named<QToolButton>(*f.page, "sbKonturozas")->isEnabled());
    QVERIFY(!Named<QToolButton>(*f.page, "sbDXF")->isEnabled());
    QVERIFY(f.w.OutMemo->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

// Names that could end the script's strings or run a command of their own
// stay names for the real gnuplot: apostrophes, backquotes and "$(...)" in
// folders, a backquote and a double quote in the title, a line feed in a
// folder.
void TContouringTest::awkwardNamesContoured_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("input");
    QTest::newRow("apostrophes") << "x' ; system 'touch pwned' ; '"
                                 << "telep.inp";
    QTest::newRow("backquote and dollar") << "a`touch pwned` $(touch pwned)"
                                          << "telep.inp";
    QTest::newRow("title with backquote and quote") << "cim"
                                                    << "te`touch pwned`\"lep.inp";
    QTest::newRow("line feed in the folder") << "sor\nvég"
                                             << "telep.inp";
}

void TContouringTest::awkwardNamesContoured() {
    QFETCH(QString, folder);
    QFETCH(QString, input);
    const QString dir = scratch_.filePath("nevek/" + folder);
    TFixture f(dir, input);
    TScriptedDialogs boxes;
    f.FakeResults("4.000\r\n", RampGrid(4));
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
    QString error;
    QCOMPARE(ParseTable(ReadBytes(f.Base() + ".ktr"), error).size(), 5);
    QVERIFY(Named<QToolButton>(*f.page, "sbDXF")->isEnabled());
    for (const QString& where :
         {QDir::currentPath(), scratch_.path(), scratch_.filePath("nevek"), dir})
        QVERIFY2(!QFile::exists(where + "/pwned"), qPrintable(where));
    QVERIFY(boxes.calls.isEmpty());
}

// gnuplot fails on an empty grid (a grid file cut short): its exit code
// becomes the result text and the empty table it left goes.
void TContouringTest::failingGnuplot() {
    TFixture f(scratch_.filePath("badgrid"));
    TScriptedDialogs boxes;
    f.FakeResults("5.000\r\n", "");
    f.page->Qgisrunning = true;
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith(".plt\"...HIBA(alapadat)"),
             qPrintable(f.w.RunLogLastLine()));
    QVERIFY(QFile::exists(f.Base() + ".plt"));
    QVERIFY(!QFile::exists(f.Base() + ".ktr"));
    QVERIFY(!f.page->Qgisrunning);
    QVERIFY(!Named<QToolButton>(*f.page, "sbDXF")->isEnabled());
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(boxes.calls.isEmpty());
}

// "STOP" while gnuplot runs (a stand-in that waits): the run ends
// "LEÁLLÍTVA" and the table goes.
void TContouringTest::stopDuringRun() {
    QTemporaryDir bin;
    const QString fake = bin.filePath("gnuplot");
    WriteBytes(fake, "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path_);
    TFixture f(scratch_.filePath("stop"));
    TScriptedDialogs boxes;
    f.FakeResults("5.000\r\n");
    WriteBytes(f.Base() + ".ktr", "régi\r\n");
    Named<QToolButton>(*f.page, "sbKonturozas")->click();
    QTRY_VERIFY(f.w.DosComKontur->ProcessId() != 0);
    QTest::qWait(100);
    QVERIFY(f.w.RunInProgress());
    Named<QToolButton>(*f.page, "sbKonturozas")->click();  // "STOP"
    QVERIFY(f.WaitIdle(10000));
    qputenv("PATH", path_);
    QVERIFY2(f.w.RunLogLastLine().endsWith(".plt\"...LEÁLLÍTVA"), qPrintable(f.w.RunLogLastLine()));
    QVERIFY(!QFile::exists(f.Base() + ".ktr"));
    QCOMPARE(Named<QToolButton>(*f.page, "sbKonturozas")->text(), QStringLiteral("KONTÚROZÁS"));
    QVERIFY(Named<QToolButton>(*f.page, "sbKonturozas")->isEnabled());
    QVERIFY(boxes.calls.isEmpty());
}

QTEST_MAIN(TContouringTest)
#include "tst_contouring.moc"
