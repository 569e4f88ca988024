// The calculation page without the engine: the scan of the editor text,
// the choices and run names, the command line, the run buttons, the output
// view, the timing box, and the checks made before any run starts. The
// engine is kept out of reach here (PATH holds no plumcore), so a started
// run ends with the start-failure text and shows its command line.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "calcpage.h"
#include "calcscan.h"
#include "errorguard.h"
#include "mainwindow.h"
#include "programsearch.h"
#include "runname.h"
#include "scripteddialogs.h"
#include "workbenchpages.h"
#include "testfiles.h"
#include "windowkit.h"

namespace {

// Collects every entry of a combo box in order, so a whole list can be checked in one QCOMPARE.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// A window with its pages; the project is a file in dir with the given
// lines (CR LF), opened as the editor opens it.
struct TFixture {
    TMainWindow w;
    TCalcPage* page;
    // Path of the project file last written by Open; stays empty when the fixture got no lines.
    QString futid;

    explicit TFixture(const QString& dir, const QStringList& lines = {},
                      const QString& name = "proj.inp") {
        // The calculation page comes from installing the pages; without lines the window keeps its
        // unnamed project.
        page = InstallWorkbenchPages(w).calc;
        if (!lines.isEmpty()) Open(dir + u'/' + name, lines);
    }
    void Open(const QString& path, const QStringList& lines) {
        QByteArray bytes;
        // Every line gets CR LF after it, the last one too: {"a", "b"} becomes "a\r\nb\r\n".
        for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
        WriteBytes(path, bytes);
        // The window loads the file itself, as it would when the editor opens it, and only then is
        // the path kept as futid.
        w.LoadProject(path);
        futid = path;
    }
    // Clicking the left button starts the scan; scanKeepsChoicesAndShowsPage checks that the same
    // click also switches to the calculation page.
    void Scan() { w.LeftButton(TMainWindow::TLeftButton::Szamitas)->click(); }
    // The global qualifier reaches the windowkit helper, which this member's own name would
    // otherwise hide.
    bool WaitIdle(int ms = 10000) { return ::WaitIdle(w, ms); }
};

// A complete enough project head: more than five lines, LSZ and REC.
QStringList Project(const QString& lsz = "LSZ NO2 PM10",
                    const QString& rec = "REC 1000 1000 50 50 2") {
    // The project has five head lines, then REC unless rec is empty, then SZS and ELI. That makes
    // eight lines with REC and seven without, so both stay above five lines.
    QStringList lines{"# próba", "PRN \"Próba\"", lsz, "KHE 100 50", "HSZ 10 10"};
    if (!rec.isEmpty()) lines << rec;
    lines << "SZS 3 10"
          << "ELI 135";
    return lines;
}

}  // namespace

// Each slot with a _data twin runs once per row. initTestCase runs before all of them and keeps
// the engine out of reach for the whole program.
class TCalcPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tokenizer_data();
    void tokenizer();
    void receptorHeights_data();
    void receptorHeights();
    void scanFillsLists_data();
    void scanFillsLists();
    void scanKeepsChoicesAndShowsPage();
    void scanConversionErrorStopsScan();
    void pageTexts();
    void averagingChoices_data();
    void averagingChoices();
    void runNames_data();
    void runNames();
    void impactAreaOutlineName_data();
    void impactAreaOutlineName();
    void commandLines_data();
    void commandLines();
    void commandLineThroughPage();
    void buttonMatrix_data();
    void buttonMatrix();
    void buttonsWhileRunningAndStarting();
    void noPollutantWarns();
    void unusablePollutantNamesRefused_data();
    void unusablePollutantNamesRefused();
    void saveQuestionBeforeRun();
    void outputViewLines();
    void timingBox();
    void startFailureEndsRun();
};

void TCalcPageTest::initTestCase() {
    // No engine within reach: the runs of this test fail to start.
    qputenv("PATH", "/nonexistent");
    // Confirms that the search really comes back empty before any slot relies on it.
    QVERIFY(FindProgram(QStringLiteral("plumcore")).isEmpty());
}

// ---- Tokenizer and heights ---------------------------------------------------

void TCalcPageTest::tokenizer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("blanks") << " NO2  PM10 " << QStringList{"NO2", "PM10"};
    QTest::newRow("tabs") << "\tNO2\t \tSO2" << QStringList{"NO2", "SO2"};
    // Tabs and blanks both split tokens, in any mix.
    QTest::newRow("tab before blank") << "A\tB C" << QStringList{"A", "B", "C"};
    // The quote characters stay glued to the words beside them, and the phrase splits at its
    // blank.
    QTest::newRow("quotes are ordinary") << "\"Lakó ház\" x" << QStringList{"\"Lakó", "ház\"", "x"};
    QTest::newRow("one token") << "BŰZ" << QStringList{"BŰZ"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TCalcPageTest::tokenizer() {
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QStringList got;
    QString rest = text;
    // NextToken takes from the front of rest; tokens are pulled until it returns an empty one,
    // which marks the end of the text.
    for (QString t = NextToken(rest); !t.isEmpty(); t = NextToken(rest)) got << t;
    QCOMPARE(got, tokens);
    QCOMPARE(TrimLeadingBlanks(QStringLiteral(" \t x y ")), QStringLiteral("x y "));
    QString rest2 = QStringLiteral("  ab\tcd");
    QCOMPARE(NextToken(rest2), QStringLiteral("ab"));
    QCOMPARE(rest2, QStringLiteral("\tcd"));  // the rest keeps the delimiter
}

void TCalcPageTest::receptorHeights_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("heights");
    // Heights run from the start in steps and stop before passing the end: 2-10/4 gives 2, 6, 10,
    // and 2-11/4 also stops at 10, since 14 is past 11.
    QTest::newRow("range") << "2-10/4" << QStringList{"2", "6", "10"};
    QTest::newRow("range past end") << "2-11/4" << QStringList{"2", "6", "10"};
    QTest::newRow("single") << "10" << QStringList{"10"};
    // A missing field still gives one empty entry, so the height list is never empty for a REC
    // line.
    QTest::newRow("no field") << "" << QStringList{""};
    QTest::newRow("slash without range") << "5/2" << QStringList{"5/2"};
    QTest::newRow("dash after slash") << "5/2-3" << QStringList{"5/2-3"};
    // A zero or negative step over a forward range gives the start alone.
    QTest::newRow("zero step") << "0-10/0" << QStringList{"0"};
    QTest::newRow("negative step") << "0-10/-5" << QStringList{"0"};
    // A negative step over a backward range gives nothing, as does any range whose start lies past
    // its end.
    QTest::newRow("negative step, backwards") << "10-0/-5" << QStringList{};
    QTest::newRow("empty range") << "10-2/4" << QStringList{};
    // The step after 2147483645 would be 2147483650, which is beyond int, so the list must end at
    // 2147483645.
    QTest::newRow("near the integer limit")
        << "2147483640-2147483647/5" << QStringList{"2147483640", "2147483645"};
    QStringList thousand;
    for (int h = 0; h < 1000; ++h) thousand << QString::number(h);
    // 0-999/1 gives 1000 levels and is still listed in full; 0-1000/1 gives 1001 and falls back to
    // the start alone, like the whole-range row.
    QTest::newRow("as many levels as the engine takes") << "0-999/1" << thousand;
    QTest::newRow("more levels than the engine takes") << "0-1000/1" << QStringList{"0"};
    QTest::newRow("whole integer range") << "0-2147483647/1" << QStringList{"0"};
}

void TCalcPageTest::receptorHeights() {
    QFETCH(QString, field);
    QFETCH(QStringList, heights);
    QCOMPARE(ReceptorHeights(field), heights);
}

void TCalcPageTest::scanFillsLists_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("pollutants");
    QTest::addColumn<QStringList>("heights");
    QTest::addColumn<QString>("futmag");
    QTest::addColumn<bool>("teszt");
    // futmag is "_" plus the chosen height only when the list holds more than one height. A single
    // entry, even "10", gives an empty suffix.
    QTest::newRow("range") << Project("LSZ NO2 PM10", "REC 1000 1000 50 50 2-10/4")
                           << QStringList{"NO2", "PM10"} << QStringList{"2", "6", "10"} << "_2"
                           << true;
    // Fields after the height, here two more numbers, play no part in the height list.
    QTest::newRow("single height") << Project("LSZ NO2", "REC 1000 1000 50 50 10 650000 240000")
                                   << QStringList{"NO2"} << QStringList{"10"} << "" << true;
    // A REC line with only four numbers has no height field and gives one empty height.
    QTest::newRow("fewer than five fields") << Project("LSZ NO2", "REC 1000 1000 50 50")
                                            << QStringList{"NO2"} << QStringList{""} << "" << true;
    QTest::newRow("slash without range") << Project("LSZ NO2", "REC 1000 1000 50 50 5/2")
                                         << QStringList{"NO2"} << QStringList{"5/2"} << "" << true;
    // Without REC there are no heights and no timing run: kellteszt is false and TESZT stays off.
    QTest::newRow("no REC") << Project("LSZ NO2 SO2", "") << QStringList{"NO2", "SO2"}
                            << QStringList{} << "" << false;
    // LSZ names are split by a tab, a second LSZ and REC follow, then a lower-case rec and an LSZ
    // after a blank. Only the last two are left out. Heights from both REC lines are appended in
    // order.
    QStringList twoLsz = Project("LSZ NO2\tPM10", "REC 1 1 1 1 0-4/2");
    twoLsz << "LSZ SO2"
           << "REC 1 1 1 1 7"
           << "rec 1 1 1 1 9"
           << " LSZ CO";
    QTest::newRow("two LSZ and REC lines") << twoLsz << QStringList{"NO2", "PM10", "SO2"}
                                           << QStringList{"0", "2", "4", "7"} << "_0" << true;
}

void TCalcPageTest::scanFillsLists() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, pollutants);
    QFETCH(QStringList, heights);
    QFETCH(QString, futmag);
    QFETCH(bool, teszt);
    QTemporaryDir dir;
    TFixture f(dir.path(), lines);
    f.Scan();
    TCalcPage& p = *f.page;
    QCOMPARE(Items(p.cbAnyag), pollutants);
    QCOMPARE(Items(p.cbMag), heights);
    QCOMPARE(p.futmag, futmag);
    QCOMPARE(p.kellteszt, teszt);
    QCOMPARE(p.sbTeszt->isEnabled(), teszt);
    QCOMPARE(p.cbAnyag->currentIndex(), 0);
    QCOMPARE(p.futszenny, pollutants.first());
    // futnev is the project path without its extension plus _pollutant_oras, hourly being the
    // first averaging entry: dir/proj.inp with NO2 gives dir/proj_NO2_oras.
    QCOMPARE(p.futnev, dir.path() + "/proj_" + pollutants.first() + "_oras");
    // RunBase adds the height suffix, so the range row gives dir/proj_NO2_oras_2.
    QCOMPARE(p.RunBase(), p.futnev + futmag);
}

void TCalcPageTest::scanKeepsChoicesAndShowsPage() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project("LSZ NO2 PM10 SO2", "REC 1000 1000 50 50 2-6/2"));
    TCalcPage& p = *f.page;
    int autokontur = 0;
    // Counts the page's auto-contour hook; each scan must call it once.
    p.cbAutokonturClick = [&] { ++autokontur; };
    f.Scan();
    QCOMPARE(ActivePage(f.w), f.w.Page(TMainWindow::TPage::Szamitas));
    QVERIFY(f.w.LeftButton(TMainWindow::TLeftButton::Szamitas)->isChecked());
    QCOMPARE(autokontur, 1);

    // The user's choices, through the lists themselves.
    p.cbAnyag->setCurrentIndex(2);
    p.cbMag->setCurrentIndex(1);
    QCOMPARE(p.futszenny, QStringLiteral("SO2"));
    QCOMPARE(p.futmag, QStringLiteral("_4"));
    QCOMPARE(p.RunBase(), dir.path() + "/proj_SO2_oras_4");

    // A rescan keeps the positions that still exist...
    f.w.ShowMainPanel(f.w.Page(TMainWindow::TPage::Adatbevitel));
    f.Scan();
    QCOMPARE(p.cbAnyag->currentText(), QStringLiteral("SO2"));
    QCOMPARE(p.cbMag->currentText(), QStringLiteral("4"));
    QCOMPARE(autokontur, 2);

    // ...and falls back to the first entry when the list got shorter.
    f.Open(f.futid, Project("LSZ NO2 PM10", "REC 1000 1000 50 50 2"));
    f.Scan();
    QCOMPARE(p.cbAnyag->currentText(), QStringLiteral("NO2"));
    QCOMPARE(Items(p.cbMag), QStringList{"2"});
    QCOMPARE(p.futmag, QString());

    // Without LSZ the list is empty and the pollutant keeps its last value.
    f.Open(f.futid, Project("# nincs", "REC 1000 1000 50 50 2"));
    f.Scan();
    QCOMPARE(p.cbAnyag->count(), 0);
    QCOMPARE(p.futszenny, QStringLiteral("NO2"));
}

void TCalcPageTest::scanConversionErrorStopsScan() {
    QTemporaryDir dir;
    // x in the height range makes the number conversion fail after the first LSZ was read, so the
    // second LSZ never is.
    QStringList lines = Project("LSZ NO2", "REC 1000 1000 50 50 2-x/2");
    lines << "LSZ SO2";
    TFixture f(dir.path(), lines);
    // Declared after the fixture, these boxes are in force for the rest of the slot and end before
    // the window does; one OK answers the error box.
    TScriptedDialogs boxes;
    boxes.Button(mbOK);
    f.Scan();
    QCOMPARE(boxes.MessageTexts(), QStringList{"'x' nem érvényes egész szám"});
    QCOMPARE(boxes.calls.first().type, TMsgType::Error);
    // Lists as filled so far, page not switched, run buttons off.
    QCOMPARE(Items(Named<QComboBox>(*f.page, "cbAnyag")), QStringList{"NO2"});
    QCOMPARE(ActivePage(f.w), f.w.Page(TMainWindow::TPage::Adatbevitel));
    QVERIFY(!Named<QToolButton>(*f.page, "sbFuttat")->isEnabled());
    QVERIFY(!Named<QToolButton>(*f.page, "sbTeszt")->isEnabled());
}

void TCalcPageTest::averagingChoices_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("hatasEnabled");
    QTest::addColumn<bool>("dxfhatas");
    QTest::addColumn<bool>("minutesShown");
    // Only hourly averaging enables the impact-area list and the impact-area DXF; only per-minute
    // averaging shows the minutes box and its label.
    QTest::newRow("Órás") << 0 << "oras" << true << true << false;
    QTest::newRow("Perces") << 1 << "perc" << false << false << true;
    QTest::newRow("Éves") << 2 << "eves" << false << false << false;
}

void TCalcPageTest::pageTexts() {
    QTemporaryDir dir;
    TFixture f(dir.path());
    TCalcPage& p = *f.page;
    QStringList labels;
    // findChildren collects labels at any depth below the page; only their presence is checked,
    // not their order.
    for (const QLabel* l : p.findChildren<QLabel*>()) labels << l->text();
    for (const QString& text :
         {QStringLiteral("Számítás - Névtelen"),
          QStringLiteral("Transzmisszió számítás és kontúrozás"), QStringLiteral("Kiv. szennyező:"),
          QStringLiteral("Terjedés időtartama:"), QStringLiteral("Perc:"),
          QStringLiteral("Hatástávolság átl. időtartam:"), QStringLiteral("Magassági szint:")})
        QVERIFY2(labels.contains(text), qPrintable(text));
    QStringList groups;
    for (const QGroupBox* g : p.findChildren<QGroupBox*>()) groups << g->title();
    // Group boxes are compared as an ordered list, so their order among the page's children
    // counts.
    QCOMPARE(groups,
             (QStringList{"Transzmissziós számítási paraméterek", "Kontúrozási paraméterek"}));
    QCOMPARE(p.cbMag->parentWidget(), p.KonturGroup);
    const QList<QPair<QToolButton*, QString>> buttons{{p.sbTeszt, "TESZT"},
                                                      {p.sbFuttat, "FUTTATÁS"},
                                                      {p.sbHatasdxf, "HATÁSTER.DXF"},
                                                      {p.sbKonturozas, "KONTÚROZÁS"},
                                                      {p.sbDXF, "DXF"}};
    for (const auto& [button, caption] : buttons) QCOMPARE(button->text(), caption);
    auto* results = p.findChild<QTabWidget*>();
    QVERIFY(results);
    QCOMPARE(results->tabText(0), QStringLiteral("Kimenet / Eredmények"));
    // The output view is the window's own OutMemo, held in the first tab of the page's result
    // tabs.
    QCOMPARE(results->widget(0)->findChild<QPlainTextEdit*>(), f.w.OutMemo);
}

void TCalcPageTest::averagingChoices() {
    QFETCH(int, entry);
    QFETCH(QString, word);
    QFETCH(bool, hatasEnabled);
    QFETCH(bool, dxfhatas);
    QFETCH(bool, minutesShown);
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    f.Scan();
    TCalcPage& p = *f.page;
    QCOMPARE(Items(p.cbATLAGOLAS),
             (QStringList{"Órás átlagolás", "Perces átlagolás", "Éves átlagolás"}));
    QCOMPARE(Items(p.cbHatasatlagolas), (QStringList{"Órás átlagolás", "24 órás átlagolás"}));
    // The minutes box allows 1 to 1560 and starts at 5.
    QCOMPARE(p.sePerc->minimum(), 1);
    QCOMPARE(p.sePerc->maximum(), 1560);
    QCOMPARE(p.sePerc->value(), 5);
    // The impact-area list is moved to its second entry before the averaging changes, to show that
    // the entry survives being disabled.
    p.cbHatasatlagolas->setCurrentIndex(1);
    p.cbATLAGOLAS->setCurrentIndex(entry);
    // futatlido holds the averaging word, which also ends futnev: entry 1 gives dir/proj_NO2_perc.
    QCOMPARE(p.futatlido, word);
    QCOMPARE(p.futnev, dir.path() + "/proj_NO2_" + word);
    QCOMPARE(p.cbHatasatlagolas->isEnabled(), hatasEnabled);
    QCOMPARE(p.cbHatasatlagolas->currentIndex(), 1);  // a disabled list keeps its entry
    QCOMPARE(p.kelldxfhatas, dxfhatas);
    // The window is never shown here, so visibility is checked as it would be once the window is
    // shown.
    QCOMPARE(p.sePerc->isVisibleTo(&f.w), minutesShown);
    QCOMPARE(p.lbPerc->isVisibleTo(&f.w), minutesShown);
    QCOMPARE(p.lbPerc->text(), QStringLiteral("Perc:"));
}

// ---- Names and command lines -----------------------------------------------------

void TCalcPageTest::runNames_data() {
    QTest::addColumn<QString>("futid");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("futnev");
    QTest::newRow("plain") << "/p/proj.inp"
                           << "oras"
                           << "/p/proj_NO2_oras";
    // Only the last extension goes: proj.v2.inp keeps proj.v2.
    QTest::newRow("two dots") << "/p/proj.v2.inp"
                              << "eves"
                              << "/p/proj.v2_NO2_eves";
    // A dot in a folder name is no extension, so a file without a dot keeps its whole path.
    QTest::newRow("dot in folder") << "/p/a.b/proj"
                                   << "perc"
                                   << "/p/a.b/proj_NO2_perc";
    // An unnamed project gives a relative name starting with the underscore.
    QTest::newRow("unnamed") << ""
                             << "perc"
                             << "_NO2_perc";
}

void TCalcPageTest::runNames() {
    QFETCH(QString, futid);
    QFETCH(QString, word);
    QFETCH(QString, futnev);
    QCOMPARE(RunName(futid, QStringLiteral("NO2"), word), futnev);
}

void TCalcPageTest::impactAreaOutlineName_data() {
    QTest::addColumn<QString>("futid");
    QTest::addColumn<QString>("pollutant");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("outline");
    // The hourly outline uses hatastav in place of the averaging word and ends in -terulet.ktr.
    QTest::newRow("hourly") << "/p/proj.inp"
                            << "NO2"
                            << "oras"
                            << "/p/proj_NO2_hatastav-terulet.ktr";
    // An _oras in the folder or file name, in either case, appears unchanged in the outline name.
    QTest::newRow("folder x_oras") << "/p/x_oras/proj.inp"
                                   << "NO2"
                                   << "oras"
                                   << "/p/x_oras/proj_NO2_hatastav-terulet.ktr";
    QTest::newRow("folder X_ORAS") << "/p/X_ORAS/proj.inp"
                                   << "SO2"
                                   << "oras"
                                   << "/p/X_ORAS/proj_SO2_hatastav-terulet.ktr";
    QTest::newRow("file name with _oras") << "/p/ut_oras.inp"
                                          << "PM10"
                                          << "oras"
                                          << "/p/ut_oras_PM10_hatastav-terulet.ktr";
    // Other averaging words stay as they are, giving _eves-terulet.ktr.
    QTest::newRow("annual") << "/p/x_oras/proj.inp"
                            << "NO2"
                            << "eves"
                            << "/p/x_oras/proj_NO2_eves-terulet.ktr";
}

void TCalcPageTest::impactAreaOutlineName() {
    QFETCH(QString, futid);
    QFETCH(QString, pollutant);
    QFETCH(QString, word);
    QFETCH(QString, outline);
    QCOMPARE(ImpactAreaOutlineName(futid, pollutant, word), outline);
}

void TCalcPageTest::commandLines_data() {
    QTest::addColumn<QString>("futid");
    QTest::addColumn<bool>("napi");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("teszt");
    QTest::addColumn<int>("perc");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("args");
    // Without minutes the line ends in a blank after the word, and that blank adds no argument.
    QTest::newRow("oras") << "/p/a.inp" << false << "oras" << false << -1
                          << "plumcore \"/p/a.inp\" NO2 oras "
                          << QStringList{"/p/a.inp", "NO2", "oras"};
    // 24-hour impact averaging (napi) marks the pollutant with a star, and per-minute runs add the
    // minutes as the last argument.
    QTest::newRow("perc 30, 24 h")
        << "/p/a.inp" << true << "perc" << false << 30 << "plumcore \"/p/a.inp\" NO2* perc 30"
        << QStringList{"/p/a.inp", "NO2*", "perc", "30"};
    // A timing run appends teszt to the averaging word, so eves becomes evesteszt.
    QTest::newRow("timing") << "/p/a.inp" << false << "eves" << true << -1
                            << "plumcore \"/p/a.inp\" NO2 evesteszt "
                            << QStringList{"/p/a.inp", "NO2", "evesteszt"};
    QTest::newRow("timing perc") << "/p/a.inp" << false << "perc" << true << 5
                                 << "plumcore \"/p/a.inp\" NO2 percteszt 5"
                                 << QStringList{"/p/a.inp", "NO2", "percteszt", "5"};
    // The path is quoted and each quote inside it is doubled: my "x" dir becomes "my ""x"" dir".
    // Splitting the line gives the path back unchanged.
    QTest::newRow("blanks and a quote in the path")
        << "/p/my \"x\" dir/a b.inp" << false << "oras" << false << -1
        << "plumcore \"/p/my \"\"x\"\" dir/a b.inp\" NO2 oras "
        << QStringList{"/p/my \"x\" dir/a b.inp", "NO2", "oras"};
}

void TCalcPageTest::commandLines() {
    QFETCH(QString, futid);
    QFETCH(bool, napi);
    QFETCH(QString, word);
    QFETCH(bool, teszt);
    QFETCH(int, perc);
    QFETCH(QString, line);
    QFETCH(QStringList, args);
    // Only the fields that a command line reads are set here.
    TEngineArgs a;
    a.futid = futid;
    a.futszenny = QStringLiteral("NO2");
    a.napi = napi;
    a.futatlido = word;
    a.teszt = teszt;
    a.perc = perc;
    QCOMPARE(EngineCommandLine(a), line);
    // What the child receives: the program and one argument per field.
    QCOMPARE(SplitCommandLine(line), QStringList{"plumcore"} + args);
}

// The run log line of a run that cannot start shows the command line the
// page built from its controls.
void TCalcPageTest::commandLineThroughPage() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    f.Scan();
    TCalcPage& p = *f.page;
    // The 24-hour impact entry adds the star, NO2*, and per-minute averaging adds the 30 from the
    // minutes box.
    p.cbHatasatlagolas->setCurrentIndex(1);
    p.cbATLAGOLAS->setCurrentIndex(1);
    p.sePerc->setValue(30);
    // With no engine on PATH the start fails, yet the log line still shows the command line built
    // from the controls, ahead of the failure text.
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith(
                 QStringLiteral("   plumcore \"%1\" NO2* perc 30 ...HIBA: Az alkalmazás nem indul!")
                     .arg(f.futid)),
             qPrintable(f.w.RunLogLastLine()));

    // Back to hourly: no star, no minutes, and the line's trailing blank leaves two blanks before
    // the dots.
    p.cbATLAGOLAS->setCurrentIndex(0);
    p.cbHatasatlagolas->setCurrentIndex(0);
    p.sbFuttat->click();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.w.RunLogLastLine().endsWith(
                 QStringLiteral("   plumcore \"%1\" NO2 oras  ...HIBA: Az alkalmazás nem indul!")
                     .arg(f.futid)),
             qPrintable(f.w.RunLogLastLine()));
    // Each attempted run adds exactly one log line.
    QCOMPARE(f.w.RunLogLines().size(), 2);
}

// ---- Run buttons -----------------------------------------------------------------

void TCalcPageTest::buttonMatrix_data() {
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("lines");  // editor lines
    QTest::addColumn<bool>("rec");
    QTest::addColumn<int>("averaging");
    QTest::addColumn<QStringList>("files");  // suffixes beside the run base
    // Expected: FUTTATÁS, TESZT, HATÁSTER.DXF, KONTÚROZÁS, DXF.
    QTest::addColumn<QString>("expected");
    const QStringList none;
    // Every row has LSZ NO2. Rows vary the name, the editor line count, REC, the averaging (0
    // hourly, 2 annual) and the files beside the run base.
    QTest::newRow("unnamed project")
        << false << 8 << true << 0 << QStringList{".dat", ".mxc"} << "-----";
    QTest::newRow("five lines") << true << 5 << true << 0 << QStringList{".dat", ".mxc"} << "-----";
    QTest::newRow("six lines") << true << 6 << true << 0 << none << "FT---";
    // Without REC, FUTTATÁS stays on but TESZT goes off, matching kellteszt.
    QTest::newRow("no REC") << true << 8 << false << 0 << none << "F----";
    // KONTÚROZÁS needs both the grid (.dat) and the maximum (.mxc); either one alone leaves it
    // off.
    QTest::newRow("grid and maximum")
        << true << 8 << true << 0 << QStringList{".dat", ".mxc"} << "FT-K-";
    QTest::newRow("grid only") << true << 8 << true << 0 << QStringList{".dat"} << "FT---";
    QTest::newRow("maximum only") << true << 8 << true << 0 << QStringList{".mxc"} << "FT---";
    // A contour table (.ktr) beside the run base enables DXF.
    QTest::newRow("contour table") << true << 8 << true << 0 << QStringList{".ktr"} << "FT--D";
    // The hourly outline file enables HATÁSTER.DXF only while hourly averaging is chosen; under
    // annual averaging the same file leaves it off.
    QTest::newRow("outline, hourly") << true << 8 << true << 0 << QStringList{"outline"} << "FTH--";
    QTest::newRow("outline, annual") << true << 8 << true << 2 << QStringList{"outline"} << "FT---";
    QTest::newRow("annual grid") << true << 8 << true << 2 << QStringList{".dat", ".mxc", ".ktr"}
                                 << "FT-KD";
}

void TCalcPageTest::buttonMatrix() {
    QFETCH(bool, named);
    QFETCH(int, lines);
    QFETCH(bool, rec);
    QFETCH(int, averaging);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    TFixture f(dir.path());
    TCalcPage& p = *f.page;
    QStringList text{"LSZ NO2"};
    if (rec) text << "REC 1000 1000 50 50 2";
    while (text.size() < lines) text << "#";
    if (named) {
        f.Open(dir.filePath("m.inp"), text);
    } else {
        // Unnamed: the text goes straight into the editor, with no file behind it.
        f.w.InMemo->setPlainText(text.join(u'\n'));
    }
    const QString futid = named ? dir.filePath("m.inp") : QString();
    // Files are named as the page will look for them. The single height 2 adds no suffix, so the
    // plain run name is the base.
    const QString base = RunName(futid, "NO2", averaging == 2 ? "eves" : "oras");
    for (const QString& suffix : files) {
        const QString path =
            suffix == "outline" ? ImpactAreaOutlineName(futid, "NO2", "oras") : base + suffix;
        // Relative names of the unnamed project resolve against dir; absolute ones are used as
        // they are.
        WriteBytes(QDir(dir.path()).absoluteFilePath(path), "x");
    }
    QDir::setCurrent(dir.path());  // an unnamed project's names are relative
    // The averaging is chosen before the scan, so the button state the scan sets reflects it.
    p.cbATLAGOLAS->setCurrentIndex(averaging);
    f.Scan();
    QString got;
    got += p.sbFuttat->isEnabled() ? u'F' : u'-';
    got += p.sbTeszt->isEnabled() ? u'T' : u'-';
    got += p.sbHatasdxf->isEnabled() ? u'H' : u'-';
    got += p.sbKonturozas->isEnabled() ? u'K' : u'-';
    got += p.sbDXF->isEnabled() ? u'D' : u'-';
    QCOMPARE(got, expected);
    QCOMPARE(f.w.OutMemo->isEnabled(), true);
    // Moves off dir before QTemporaryDir removes it at the end of the slot.
    QDir::setCurrent(QDir::tempPath());
}

void TCalcPageTest::buttonsWhileRunningAndStarting() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    TCalcPage& p = *f.page;
    // A grid and a maximum beside proj_NO2_oras make KONTÚROZÁS available after the scan.
    WriteBytes(dir.filePath("proj_NO2_oras.dat"), "x");
    WriteBytes(dir.filePath("proj_NO2_oras.mxc"), "x");
    f.Scan();
    QVERIFY(p.sbKonturozas->isEnabled());

    // A run about to start: only the button whose caption is "STOP".
    p.sbKonturozas->setText(QStringLiteral("STOP"));
    p.SetRunButtons(true);
    QVERIFY(!p.sbFuttat->isEnabled());
    QVERIFY(!p.sbTeszt->isEnabled());
    QVERIFY(!p.sbHatasdxf->isEnabled());
    QVERIFY(p.sbKonturozas->isEnabled());
    QVERIFY(!p.sbDXF->isEnabled());
    p.sbKonturozas->setText(QStringLiteral("KONTÚROZÁS"));

    // While a run is in progress nothing changes.
    f.w.Futtimer->start();
    p.SetRunButtons(false);
    QVERIFY(!p.sbFuttat->isEnabled());
    // Entry 1 is PM10, for which no grid or maximum files exist.
    p.cbAnyag->setCurrentIndex(1);
    QVERIFY(!p.sbFuttat->isEnabled());
    f.w.Futtimer->stop();
    p.SetRunButtons(false);
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(!p.sbKonturozas->isEnabled());  // PM10 has no grid
}

// ---- Checks before a run ---------------------------------------------------------

void TCalcPageTest::noPollutantWarns() {
    QTemporaryDir dir;
    // LSZ is replaced by a comment, so the pollutant list is empty, yet FUTTATÁS is still on.
    TFixture f(dir.path(), Project("# nincs LSZ"));
    TScriptedDialogs boxes;
    // Two OK answers, one for each warning box.
    boxes.Button(mbOK).Button(mbOK);
    f.Scan();
    QVERIFY(Named<QToolButton>(*f.page, "sbFuttat")->isEnabled());
    Named<QToolButton>(*f.page, "sbFuttat")->click();
    Named<QToolButton>(*f.page, "sbTeszt")->click();
    QCOMPARE(boxes.MessageTexts(),
             QStringList(2, "Nem adott meg légszennyező komponenst a futtatáshoz!"));
    QCOMPARE(boxes.calls.first().type, TMsgType::Warning);
    QCOMPARE(boxes.calls.first().buttons, int(mbOK));
    QVERIFY(!f.w.RunInProgress());
    QCOMPARE(Named<QToolButton>(*f.page, "sbFuttat")->text(), QStringLiteral("FUTTATÁS"));
    // The warning comes before anything is started or logged.
    QVERIFY(f.w.RunLogLines().isEmpty());
}

void TCalcPageTest::unusablePollutantNamesRefused_data() {
    QTest::addColumn<QString>("name");
    // Each name would break a file name or the command line: path separators, quotes, or a control
    // character.
    QTest::newRow("slash") << "../../x";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("quote") << "\"NO2\"";
    // The literal is split so that the hex escape ends at 1b and does not take in the 2.
    QTest::newRow("control") << "NO\x1b"
                                "2";
}

void TCalcPageTest::unusablePollutantNamesRefused() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    TFixture f(dir.path(), Project("LSZ " + name));
    f.Scan();
    // The scan takes the name as it is; the refusal comes only when a run is asked for.
    QCOMPARE(f.page->futszenny, name);
    TScriptedDialogs boxes;
    boxes.Button(mbOK).Button(mbOK);
    Named<QToolButton>(*f.page, "sbFuttat")->click();
    Named<QToolButton>(*f.page, "sbTeszt")->click();
    QCOMPARE(boxes.MessageTexts().size(), 2);
    QVERIFY(boxes.MessageTexts().first().contains(name));
    QVERIFY(boxes.MessageTexts().first().contains(QStringLiteral("nem használható")));
    QCOMPARE(boxes.calls.first().type, TMsgType::Warning);
    QVERIFY(!f.w.RunInProgress());
    QVERIFY(f.w.RunLogLines().isEmpty());
    QCOMPARE(Named<QToolButton>(*f.page, "sbFuttat")->text(), QStringLiteral("FUTTATÁS"));
}

void TCalcPageTest::saveQuestionBeforeRun() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    f.Scan();
    const QByteArray saved = ReadBytes(f.futid);
    // Editing through the editor marks the project changed.
    f.w.InMemo->appendPlainText(QStringLiteral("KHM 15"));
    QVERIFY(f.w.sc_changed);

    TScriptedDialogs boxes;
    boxes.Button(mbNo);
    Named<QToolButton>(*f.page, "sbFuttat")->click();
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(
        boxes.calls[0].text,
        QStringLiteral("A jelenlegi projekt bemeneti fájl megváltozott a legutóbbi mentés óta.  "
                       "Kívánja előbb elmenteni?"));
    QCOMPARE(boxes.calls[0].buttons, int(mbYes | mbNo));
    QVERIFY(f.WaitIdle());
    // No: the run went on with the saved file; the edits stay marked unsaved.
    QCOMPARE(ReadBytes(f.futid), saved);
    QVERIFY(f.w.sc_changed);
    QVERIFY(f.w.Panel11->text().endsWith(QStringLiteral(" [módosítva]")));
    QCOMPARE(f.w.RunLogLines().size(), 1);

    // The same instance queues the next answer; Yes saves before the run, which clears the changed
    // mark and the marker in the title.
    boxes.Button(mbYes);
    Named<QToolButton>(*f.page, "sbFuttat")->click();
    QVERIFY(f.WaitIdle());
    QVERIFY(!f.w.sc_changed);
    QVERIFY(ReadBytes(f.futid).endsWith("KHM 15\r\n"));
    QCOMPARE(f.w.Panel11->text(), QStringLiteral("Számítás - ") + f.futid);
    QCOMPARE(f.w.RunLogLines().size(), 2);
    QVERIFY(boxes.unscripted.isEmpty());
}

// ---- Output view and timing box ----------------------------------------------------

void TCalcPageTest::outputViewLines() {
    QTemporaryDir dir;
    TFixture f(dir.path());
    TCalcPage& p = *f.page;
    QPlainTextEdit* out = f.w.OutMemo;
    // Feeds whole lines as the engine's output would; the sender argument is not read here.
    auto line = [&](const QString& text) { p.DosComPlumoraNewLine(nullptr, text, otEntireLine); };
    line("");  // an empty view counts as one empty line
    line("első");
    line("  második ");
    line("második\t");  // equal after trimming: replaces
    line("");
    line("   ");
    line("\t");  // empty lines in a row show as one
    // A beginning-of-line fragment adds nothing to the view.
    p.DosComPlumoraNewLine(nullptr, "ignored", otBeginningOfLine);
    line("harmadik");
    // Of the three empty lines in a row, only the last, the tab, remains.
    QCOMPARE(TCalcPage::MemoLines(out), (QStringList{"első", "második\t", "\t", "harmadik"}));

    // An unfinished line shown by the timer is replaced by its complete line.
    for (const QChar c : QStringLiteral("fut |>>")) p.DosComPlumoraNewChar(nullptr, c);
    QCOMPARE(f.w.outputstr, QStringLiteral("fut |>>"));
    for (int i = 0; i < 20; ++i) f.w.FuttimerTimer();
    QVERIFY(f.w.oulinfrag);
    QCOMPARE(TCalcPage::MemoLines(out).last(), QStringLiteral("fut |>>"));
    // The complete line takes the fragment's place rather than following it, and the fragment
    // state is cleared.
    line("fut |>>>>| kész");
    QCOMPARE(TCalcPage::MemoLines(out),
             (QStringList{"első", "második\t", "\t", "harmadik", "fut |>>>>| kész"}));
    QVERIFY(!f.w.oulinfrag);
    QVERIFY(f.w.outputstr.isEmpty());
}

void TCalcPageTest::timingBox() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    TCalcPage& p = *f.page;
    f.Scan();
    TScriptedDialogs boxes;
    // Replays the end of a timing run: lines go to the timing view, a partial line follows, a run
    // is marked in progress, and the run ends through Guard, so a thrown error reaches the
    // scripted error box.
    auto finish = [&](const QStringList& lines) {
        p.Tesztmemo->clear();
        for (const QString& l : lines) p.DosComTesztNewLine(nullptr, l, otEntireLine);
        p.DosComTesztNewLine(nullptr, "partial", otBeginningOfLine);
        f.w.Futtimer->start();
        // As the runner calls it: an error goes to the error box.
        Guard(&f.w, [&] { p.DosComTesztTerminated(nullptr, "OK"); });
        QVERIFY(!f.w.RunInProgress());
    };
    boxes.Button(mbOK);
    // The estimate comes from the last line. The middle field, 3725, is turned into hours, minutes
    // and seconds: 3600 + 120 + 5 gives 1 hour, 2 minutes, 5 s.
    finish({"", "15", "100", "12000", "350:3725:4"});
    QCOMPARE(boxes.calls.last().caption, QStringLiteral("Becsült futási idő"));
    QCOMPARE(boxes.calls.last().text, QStringLiteral("1 óra  2 perc  5 s"));
    QCOMPARE(boxes.calls.last().buttons, int(mbOK));
    QVERIFY(p.sbTeszt->isEnabled());

    boxes.Button(mbOK);
    // A zero in the middle field shows as zero throughout.
    finish({"26:0:4"});
    QCOMPARE(boxes.calls.last().text, QStringLiteral("0 óra  0 perc  0 s"));
    // 90061 s is 25 h, 1 min and 1 s: hours are not folded into days.
    QCOMPARE(EstimatedRunTimeText(90061), QStringLiteral("25 óra  1 perc  1 s"));

    // No timing line: the whole output goes to the output view, no box.
    f.w.OutMemo->setPlainText("régi");
    const int boxCount = boxes.calls.size();
    // Output with no line in the a:b:c shape gives no box; each such ending replaces the whole
    // output view, so the old text goes.
    finish({"MET -> OK", "ELI -> Hibás szélirány adat, kérem javítsa!"});
    finish({"x", "", " A program futása NEM folytatható. ", ""});
    QCOMPARE(boxes.calls.size(), boxCount);
    QCOMPARE(TCalcPage::MemoLines(f.w.OutMemo),
             (QStringList{"x", "", " A program futása NEM folytatható. ", ""}));

    // A seconds field that is no whole number: the error box, no timing box.
    boxes.Button(mbOK);
    // 3,5 in the middle field is no whole number, so the conversion fails and only the error box
    // shows.
    finish({"1:3,5:2"});
    QCOMPARE(boxes.calls.last().type, TMsgType::Error);
    QCOMPARE(boxes.calls.size(), boxCount + 1);
    // After the failure the run buttons are back on.
    QVERIFY(p.sbFuttat->isEnabled());
}

void TCalcPageTest::startFailureEndsRun() {
    QTemporaryDir dir;
    TFixture f(dir.path(), Project());
    TCalcPage& p = *f.page;
    f.Scan();
    // Files of an earlier run beside the run base, which a start that fails must leave as they
    // are.
    WriteBytes(dir.filePath("proj_NO2_oras.out"), "régi\r\n");
    WriteBytes(dir.filePath("proj_NO2_oras.dat"), "x");
    WriteBytes(dir.filePath("proj_NO2_oras.mxc"), "x");
    // Qgisrunning is set before the run; a run that ends, even by failing to start, clears it.
    p.Qgisrunning = true;
    p.sbFuttat->click();
    // Right after the click the run counts as in progress, with STOP on the run button; the
    // failure arrives only once events run in WaitIdle.
    QVERIFY(f.w.RunInProgress());
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("STOP"));
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(!p.sbTeszt->isEnabled());
    QVERIFY(!f.w.OutMemo->isEnabled());
    QVERIFY(f.WaitIdle());
    QCOMPARE(p.sbFuttat->text(), QStringLiteral("FUTTATÁS"));
    QVERIFY(f.w.RunLogLastLine().endsWith(QStringLiteral("...HIBA: Az alkalmazás nem indul!")));
    // Nothing ran, so nothing of the earlier run goes.
    QCOMPARE(ReadBytes(dir.filePath("proj_NO2_oras.dat")), QByteArray("x"));
    QCOMPARE(ReadBytes(dir.filePath("proj_NO2_oras.mxc")), QByteArray("x"));
    QCOMPARE(ReadBytes(dir.filePath("proj_NO2_oras.out")), QByteArray("régi\r\n"));
    QVERIFY(!p.Qgisrunning);
    QVERIFY(p.sbFuttat->isEnabled());
    QVERIFY(p.sbKonturozas->isEnabled());
}

// QTEST_MAIN builds the application object and runs every slot in declaration order.
QTEST_MAIN(TCalcPageTest)
#include "tst_calcpage.moc"
