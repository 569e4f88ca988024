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

namespace {

const QString kPlumcore = QStringLiteral(PLUMCORE_PATH);
const QString kExample = QStringLiteral(PLUMORA_EXAMPLES_DIR "/telep");

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(bytes);
}

// The script as the contouring must write it for the given names and the
// three level texts.
QByteArray ExpectedScript(const QString& title, const QString& quotedBase, const char* start, const char* step,
                          const char* last) {
  QByteArray s;
  s += "set noborder\r\n";
  s += "set mapping cartesian\r\n";
  s += "set nosurface\r\n";
  s += "set title \"" + title.toUtf8() + "\"\r\n";
  s += "set contour base\r\n";
  s += "set cntrparam cubicspline\r\n";
  s += QByteArray("set cntrparam levels incremental ") + start + ", " + step + ", " + last + "\r\n";
  s += "set view 0,0,1\r\n";
  s += "set style data lines\r\n";
  s += "set format y \"%.1f\"\r\n";
  s += "set format x \"%.1f\"\r\n";
  s += "set table '" + quotedBase.toUtf8() + ".ktr'\r\n";
  s += "splot '" + quotedBase.toUtf8() + ".dat'\r\n";
  return s;
}

// A window with its pages and the example project copied into dir; the
// calculation page is shown (the scan has run).
struct TFixture {
  TMainWindow w;
  TCalcPage* page;
  TContouring* kontur;
  QString futid;

  explicit TFixture(const QString& dir) {
    page = InstallWorkbenchPages(w).calc;
    kontur = w.findChild<TContouring*>();
    QDir().mkpath(dir);
    for (const char* f : {"telep.inp", "telep.met", "telep.hmt"})
      QFile::copy(kExample + u'/' + f, dir + u'/' + f);
    futid = dir + "/telep.inp";
    w.LoadProject(futid);
    w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click();
  }
  QString Base() const { return page->RunBase(); }
  bool WaitIdle(int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (w.RunInProgress() && t.elapsed() < ms) QTest::qWait(10);
    return !w.RunInProgress();
  }
  // The grid and maximum files of an earlier run, written by hand.
  void FakeResults(const QByteArray& maximum, const QByteArray& grid = "1.00\t1.00\t00001.000\r\n\r\n") {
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
        if (m.captured(1).toInt() != contours.size()) error = "contour number out of order: " + line;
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
  void unsafeNamesRefused_data();
  void unsafeNamesRefused();
  void controls();
  void unitSwitch();
  void refusedStarts();
  void unreadableMaximum_data();
  void unreadableMaximum();
  void missingGnuplot();
  void realGnuplotOnEngineGrid();
  void quoteInFolderStaysInName();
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
  // The last level comes from the single-precision start and step.
  QTest::newRow("max 12.5, 5 lines") << true << 12.5 << 0 << 0 << false << 5 << "2.083 2.083 10.417"
                                     << double(float(12.5 / 6)) * 5;
  QTest::newRow("max 1234.5678, 10 lines") << true << 1234.5678 << 0 << 0 << false << 10
                                           << "112.233 112.233 1122.334" << double(float(1234.5678 / 11)) * 10;
  QTest::newRow("max 0") << true << 0.0 << 0 << 0 << false << 5 << "0.000 0.000 0.000" << 0.0;
  QTest::newRow("one line") << true << 9.0 << 0 << 0 << false << 1 << "4.500 4.500 4.500" << 4.5;
  QTest::newRow("ng 500/100") << false << 0.0 << 500 << 100 << true << 5 << "0.500 0.100 0.900"
                              << 0.5 + double(float(0.1)) * 4;
  QTest::newRow("ug 10/5") << false << 0.0 << 10 << 5 << false << 3 << "10.000 5.000 20.000" << 20.0;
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
  SetDecimalSeparator(u'.');
  const TContourLevels l = automatic ? AutoContourLevels(maximum, n) : ManualContourLevels(minkonc, lepeskoz, ng, n);
  QCOMPARE(ContourNumber(l.start) + u' ' + ContourNumber(l.step) + u' ' + ContourNumber(l.last), texts);
  QCOMPARE(l.last, last);
  if (automatic) QCOMPARE(l.step, l.start);
}

void TContouringTest::scriptBytes_data() {
  QTest::addColumn<QString>("futnev");
  QTest::addColumn<QString>("base");
  QTest::addColumn<double>("maximum");
  QTest::addColumn<int>("n");
  QTest::addColumn<QByteArray>("expected");
  // The title carries the run name's file name only, no folder, no height.
  QTest::newRow("height suffix")
      << "/p/proj_NO2_oras" << "/p/proj_NO2_oras_2" << 12.5 << 5
      << ExpectedScript("proj_NO2_oras", "/p/proj_NO2_oras_2", "2.083", "2.083", "10.417");
  QTest::newRow("accents and blanks")
      << "/adat/Mérés 2024/üzem_BŰZ_oras" << "/adat/Mérés 2024/üzem_BŰZ_oras" << 1234.5678 << 10
      << ExpectedScript("üzem_BŰZ_oras", "/adat/Mérés 2024/üzem_BŰZ_oras", "112.233", "112.233", "1122.334");
  // gnuplot reads '' inside single quotes as one quote; a backslash in a
  // double-quoted string would start an escape.
  QTest::newRow("apostrophe and backslash")
      << "/p/it's/a\\b_NO2_oras" << "/p/it's/a\\b_NO2_oras" << 0.0 << 5
      << ExpectedScript("a\\\\b_NO2_oras", "/p/it''s/a\\b_NO2_oras", "0.000", "0.000", "0.000");
  // A relative base is written as an absolute path, so that no name can read
  // as a pipe ("<...") or another of gnuplot's special file names.
  QTest::newRow("relative base") << "<rm x_NO2_oras" << "<rm x_NO2_oras" << 12.5 << 5
                                 << ExpectedScript("<rm x_NO2_oras", QDir::currentPath() + "/<rm x_NO2_oras",
                                                   "2.083", "2.083", "10.417");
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
  QVERIFY(ContourNamesProblem(futnev, base).isEmpty());
}

void TContouringTest::unsafeNamesRefused_data() {
  QTest::addColumn<QString>("folder");
  QTest::newRow("backquote") << "/p/`touch pwned`";
  QTest::newRow("double quote") << "/p/a\" ; system \"touch pwned";
  QTest::newRow("line feed") << "/p/a\nsystem 'touch pwned'\n";
  QTest::newRow("carriage return") << "/p/a\rb";
  QTest::newRow("tab") << "/p/a\tb";
}

void TContouringTest::unsafeNamesRefused() {
  QFETCH(QString, folder);
  const QString futnev = folder + "/proj_NO2_oras";
  QVERIFY(!ContourNamesProblem(futnev, futnev).isEmpty());
  QVERIFY(ContourNamesProblem(futnev, futnev).endsWith(futnev));
  QVERIFY_THROWS_EXCEPTION(TWorkbenchError, ContourScript(futnev, futnev, AutoContourLevels(1, 5)));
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
  QCOMPARE(f.w.findChild<QCheckBox*>("cbAutokontur")->text(), QStringLiteral("Automatikus értékskála"));
  QCOMPARE(k.rbUG->text(), QStringLiteral("ug/m3"));
  QCOMPARE(k.rbNG->text(), QStringLiteral("ng/m3"));
  QCOMPARE(k.seVonalszam->minimum(), 1);
  QCOMPARE(k.seVonalszam->maximum(), 10);
  QCOMPARE(k.seVonalszam->value(), 5);
  QCOMPARE(k.seMinkonc->maximum(), 10000);
  QCOMPARE(k.seLepeskoz->maximum(), 1000);
  QVERIFY(k.cbAutokontur->isChecked());
  QVERIFY(k.rbUG->isChecked());
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));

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
  QCOMPARE(k.seMinkonc->value(), 1);  // truncated
  QCOMPARE(k.seLepeskoz->value(), 1); // 0 kept at the lower bound
  k.rbUG->click();                    // already chosen: nothing changes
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
    QCOMPARE(page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
  }
  TFixture f(scratch_.filePath("refused"));
  TScriptedDialogs boxes;
  const QString base = f.Base();
  // No maximum file: its message, then its path.
  f.kontur->sbKonturozasClick();
  QCOMPARE(boxes.MessageTexts(),
           (QStringList{"Nincs max. koncentráció fájl! Futassa a számítást előbb!", base + ".mxc"}));
  // No grid file.
  WriteBytes(base + ".mxc", "1.000\r\n");
  f.kontur->sbKonturozasClick();
  QCOMPARE(boxes.MessageTexts().last(), QStringLiteral("Nincs adatfájl! Futassa a számítást előbb!"));
  QCOMPARE(boxes.calls.size(), 3);
  QVERIFY(f.w.RunLogLines().isEmpty());
  QVERIFY(!QFile::exists(base + ".plt"));
  QVERIFY(!f.w.RunInProgress());

  // A folder whose name would end the script's strings: refused, nothing
  // written, nothing started.
  TFixture g(scratch_.filePath("a`touch pwned`"));
  TScriptedDialogs boxes2;
  g.FakeResults("1.000\r\n");
  QVERIFY(g.page->sbKonturozas->isEnabled());
  g.page->sbKonturozas->click();
  QCOMPARE(boxes2.calls.size(), 1);
  QVERIFY(boxes2.calls[0].text.contains("fordított aposztróf"));
  QVERIFY(boxes2.calls[0].text.endsWith(g.Base()));
  QVERIFY(!QFile::exists(g.Base() + ".plt"));
  QVERIFY(g.w.RunLogLines().isEmpty());
  QVERIFY(!g.w.RunInProgress());
  QCOMPARE(g.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
  QVERIFY(g.page->sbKonturozas->isEnabled());
  QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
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
  f.page->sbKonturozas->click();
  QCOMPARE(boxes.calls.size(), 1);
  QCOMPARE(boxes.calls[0].type, TMsgType::Error);
  QVERIFY2(boxes.calls[0].text.contains(QString::fromUtf8(maximum)), qPrintable(boxes.calls[0].text));
  QVERIFY(!QFile::exists(f.Base() + ".plt"));
  QVERIFY(f.w.RunLogLines().isEmpty());
  QVERIFY(!f.w.RunInProgress());
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
  QVERIFY(f.page->sbKonturozas->isEnabled());
  QVERIFY(f.page->sbFuttat->isEnabled());
  QVERIFY(f.w.OutMemo->isEnabled());
}

// gnuplot not to be found (an empty PATH): the script is written with the
// levels of the maximum file, the run log line ends with the start-failure
// text, and a stale contour table goes.
void TContouringTest::missingGnuplot() {
  TFixture f(scratch_.filePath("nognuplot"));
  TScriptedDialogs boxes;
  f.page->cbMag->clear();  // a single level without text
  f.FakeResults("1234.5678\r\n");
  WriteBytes(f.Base() + ".ktr", "régi\r\n");
  f.page->Qgisrunning = true;
  f.w.OutMemo->setPlainText("motor kimenete");
  f.kontur->seVonalszam->setValue(10);
  qputenv("PATH", "");
  f.page->sbKonturozas->click();
  QVERIFY(f.w.RunInProgress());
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("STOP"));
  QVERIFY(f.WaitIdle());
  qputenv("PATH", path_);

  const QString plt = f.Base() + ".plt";
  QCOMPARE(ReadBytes(plt), ExpectedScript("telep_NO2_oras", f.Base(), "112.233", "112.233", "1122.334"));
  const QString line = f.w.RunLogLastLine();
  QVERIFY2(line.endsWith("   gnuplot \"" + plt + "\"...HIBA: Az alkalmazás nem indul!"), qPrintable(line));
  QVERIFY(!QFile::exists(f.Base() + ".ktr"));
  QVERIFY(!f.page->Qgisrunning);
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
  QVERIFY(f.page->sbKonturozas->isEnabled());
  QVERIFY(!f.page->sbDXF->isEnabled());
  QVERIFY(f.w.OutMemo->isEnabled());
  QCOMPARE(TCalcPage::MemoLines(f.w.OutMemo),
           (QStringList{"motor kimenete", "",
                        "Kontúrozás:  mag.=m  vonalszám=10 kezdőkonc.=112.233 konc.lépésköz=112.233", ""}));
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
  for (QToolButton* b : {p.sbFuttat, p.sbTeszt, p.sbHatasdxf, p.sbDXF}) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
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
           ExpectedScript("telep_NO2_oras", QString(base).replace("'", "''"), startText.toLatin1(),
                          startText.toLatin1(), ContourNumber(levels.last).toLatin1()));
  QCOMPARE(TCalcPage::MemoLines(f.w.OutMemo).mid(TCalcPage::MemoLines(f.w.OutMemo).size() - 2),
           (QStringList{"Kontúrozás:  mag.=2m  vonalszám=5 kezdőkonc.=" + startText + " konc.lépésköz=" + startText,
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
    QVERIFY2(std::abs(k - std::round(k)) < 0.01 && k > -0.5 && k < 4.5, qPrintable(QString::number(z)));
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

// A folder name that tries to close the table's string and run a command
// of its own stays one file name for the real gnuplot.
void TContouringTest::quoteInFolderStaysInName() {
  TFixture f(scratch_.filePath("x' ; system 'touch pwned' ; '"));
  TScriptedDialogs boxes;
  f.FakeResults("4.000\r\n",
                "0.00\t0.00\t00001.000\r\n1.00\t0.00\t00002.000\r\n\r\n"
                "0.00\t1.00\t00003.000\r\n1.00\t1.00\t00004.000\r\n\r\n");
  f.page->sbKonturozas->click();
  QVERIFY(f.WaitIdle());
  QVERIFY2(f.w.RunLogLastLine().endsWith("...OK"), qPrintable(f.w.RunLogLastLine()));
  QVERIFY(ReadBytes(f.Base() + ".plt").contains("set table '" + QString(f.Base()).replace("'", "''").toUtf8() + ".ktr'\r\n"));
  QVERIFY(QFile::exists(f.Base() + ".ktr"));
  QVERIFY(f.page->sbDXF->isEnabled());
  QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
  QVERIFY(!QFile::exists(scratch_.filePath("pwned")));
  QVERIFY(boxes.calls.isEmpty());
}

// gnuplot fails on an empty grid (a grid file cut short): its exit code
// becomes the result text and the empty table it left goes.
void TContouringTest::failingGnuplot() {
  TFixture f(scratch_.filePath("badgrid"));
  TScriptedDialogs boxes;
  f.FakeResults("5.000\r\n", "");
  f.page->Qgisrunning = true;
  f.page->sbKonturozas->click();
  QVERIFY(f.WaitIdle());
  QVERIFY2(f.w.RunLogLastLine().endsWith(".plt\"...HIBA(alapadat)"), qPrintable(f.w.RunLogLastLine()));
  QVERIFY(QFile::exists(f.Base() + ".plt"));
  QVERIFY(!QFile::exists(f.Base() + ".ktr"));
  QVERIFY(!f.page->Qgisrunning);
  QVERIFY(!f.page->sbDXF->isEnabled());
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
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
  f.page->sbKonturozas->click();
  QTRY_VERIFY(f.w.DosComKontur->ProcessId() != 0);
  QTest::qWait(100);
  QVERIFY(f.w.RunInProgress());
  f.page->sbKonturozas->click();  // "STOP"
  QVERIFY(f.WaitIdle(10000));
  qputenv("PATH", path_);
  QVERIFY2(f.w.RunLogLastLine().endsWith(".plt\"...LEÁLLÍTVA"), qPrintable(f.w.RunLogLastLine()));
  QVERIFY(!QFile::exists(f.Base() + ".ktr"));
  QCOMPARE(f.page->sbKonturozas->text(), QStringLiteral("KONTÚROZÁS"));
  QVERIFY(f.page->sbKonturozas->isEnabled());
  QVERIFY(boxes.calls.isEmpty());
}

QTEST_MAIN(TContouringTest)
#include "tst_contouring.moc"
