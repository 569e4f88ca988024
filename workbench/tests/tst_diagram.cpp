// Checks of the impact-distance diagram page: reading diagram files into
// the panel (a hand-made file and, when available, one from the engine),
// labels and units, the axis dialog, retitling, the mouse read-out, the
// bitmap export with its frame, failures and files that must not hang it.
#include "diagform.h"
#include "diagrampage.h"
#include "plotpanelzk.h"
#include "pixels.h"
#include "scripteddialogs.h"
#include "testfiles.h"
#include "windowkit.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The colours the checks below look for in the drawn chart: blue for the profile, and green,
// yellow and red for the thresholds that ReadFacts names c, a and b.
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// The two macros are string literals, so the path is joined at compile time into one literal.
QString Fixture() { return QStringLiteral(PLUMDESK_TEST_SOURCE_DIR "/data/diagram_no2.dtd"); }

// One field per header line, in the order the file holds them. The defaults make a header that
// reads without error, so a test changes only the line it is about. In ReadFacts the seventh to
// ninth lines are read as c, a and b.
struct DtdHeader {
    QByteArray project = "Teszt projekt";
    QByteArray source = "P1(90.0fok)";
    QByteArray pollutant = "NO2";
    QByteArray htav = "1000";
    QByteArray cav = "3.500";
    QByteArray cgmax = "5.000";
    QByteArray cga = "4.000";
    QByteArray cgb = "1.000";
    QByteArray cgc = "2.000";
    QByteArray cdist = "400";
    QByteArray background = "20.0";
};

// Builds a whole diagram file: the eleven header lines, an empty twelfth line, then one value per
// metre for metres 0 up to profileValues - 1. Every line ends in CRLF, the last one too. With
// profileValues 0 the bytes end in "20.0\r\n\r\n", which shortProfileEndsAtEndOfFile relies on.
QByteArray DtdBytes(const DtdHeader& h, int profileValues, double peak = 5) {
    QByteArrayList lines{h.project, h.source, h.pollutant, h.htav,  h.cav,        h.cgmax,
                         h.cga,     h.cgb,    h.cgc,       h.cdist, h.background, QByteArray()};
    // Each value rises linearly from 0 at metre 0 to metre 50 and then slowly falls. With peak 5,
    // metre 25 gives 5 * exp(-25/700) * 0.5 = 2.412, and metre 50 gives 5 * exp(-50/700) = 4.655.
    for (int i = 0; i < profileValues; ++i)
        lines << QByteArray::number(peak * std::exp(-i / 700.0) * std::min(1.0, i / 50.0), 'f', 3);
    return lines.join("\r\n") + "\r\n";
}

// Saves a picture as PNG in the artifacts folder and creates that folder first if needed. A failed
// save marks the test failed, but QVERIFY2 returns only from this helper, so the caller goes on.
void KeepArtifact(const QImage& img, const QString& name) {
    QDir().mkpath(QStringLiteral(PLUMDESK_ARTIFACTS));
    const QString path = QStringLiteral(PLUMDESK_ARTIFACTS) + u'/' + name;
    QVERIFY2(img.save(path, "PNG"), qPrintable(path));
    qInfo("picture kept in %s", qPrintable(path));
}

// The header numbers of a diagram file, read independently of the page.
struct DtdFacts {
    // All zero when the file cannot be opened or has fewer than ten lines.
    int htav = 0;
    double cgmax = 0, c = 0, a = 0, b = 0;
};

DtdFacts ReadFacts(const QString& path) {
    QFile f(path);
    DtdFacts facts;
    if (!f.open(QIODevice::ReadOnly)) return facts;
    QByteArrayList lines;
    for (int i = 0; i < 10 && !f.atEnd(); ++i) lines << f.readLine().trimmed();
    if (lines.size() < 10) return facts;
    facts.htav = lines[3].toInt();
    facts.cgmax = lines[5].toDouble();
    facts.c = lines[6].toDouble();
    facts.a = lines[7].toDouble();
    facts.b = lines[8].toDouble();
    return facts;
}

}  // namespace

// A Qt Test class. Each private slot is one test. init and cleanup run around every test, so each
// test starts with a new page, a new dialog script and an empty temporary folder. A slot ending in
// _data supplies the rows of the test with the same name.
class TstDiagram : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void toolBarCaptionsReadableInEveryState();
    void drawsHandMadeFile();
    void unitTexts_data();
    void unitTexts();
    void windows1250Header();
    void rangesAndSampling_data();
    void rangesAndSampling();
    void keepsRangesWithoutAutoleptek();
    void shortProfileEndsAtEndOfFile();
    void failures_data();
    void failures();
    void openButton();
    void mouseReadout();
    void retitling();
    void letteringSize();
    void axisDialogUnits_data();
    void axisDialogUnits();
    void axisDialogRefusesBadRanges();
    void leptekReloadsWithChosenRanges();
    void bitmapExport();
    void secondReadRefusedWhileReading();
    void oddFilesDoNotHang_data();
    void oddFilesDoNotHang();
    void realEngineDiagram();

private:
    // Records the messages the page shows and answers its file and input dialogs from a queue that
    // a test fills with File() and Input(). The tests here use an empty file answer as a cancel.
    std::unique_ptr<TScriptedDialogs> fDialogs;
    std::unique_ptr<TDiagramPage> fPage;
    // Holds files a test writes. They go when the folder object is released in cleanup.
    std::unique_ptr<QTemporaryDir> fTmp;

    // Valid only between init and cleanup, while fPage exists.
    TPlotPanelZk_VCL& Panel() { return *fPage->PlotPanelZk1; }
    QString TmpFile(const QString& name) const { return fTmp->filePath(name); }
    // Only this test's errors, since fDialogs is made anew in init.
    QStringList Errors() const { return fDialogs->MessageTexts(TMsgType::Error); }
    void CheckDrawnDiagram(const QImage& img, const DtdFacts& facts);
};

void TstDiagram::init() {
    fDialogs = std::make_unique<TScriptedDialogs>();
    fTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(fTmp->isValid());
    fPage = std::make_unique<TDiagramPage>();
    // The panel fills the page's width.
    fPage->resize(949, 700);
    fPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(fPage.get()));
    // The sampling counts checked below depend on this width. For example, 616 steps over 0 to
    // 1230 m come from a step of 2 * 1230 / 949, taken as 2.
    QCOMPARE(Panel().width(), 949);
}

void TstDiagram::cleanup() {
    // The page is released first, before the dialog script and the temporary folder it was used
    // with.
    fPage.reset();
    fDialogs.reset();
    fTmp.reset();
}

void TstDiagram::startState() {
    TDiagramPage& pg = *fPage;
    QCOMPARE(pg.objectName(), QStringLiteral("tsGrafikon"));
    // Before any file is loaded, only opening (5) and bitmap saving (9) are offered. The axis
    // dialog (8) and the two retitle buttons (11, 13) wait for a loaded diagram, as openButton
    // shows.
    QVERIFY(pg.SpeedButton5->isEnabled());
    QVERIFY(pg.SpeedButton9->isEnabled());
    QVERIFY(!pg.SpeedButton8->isEnabled());
    QVERIFY(!pg.SpeedButton11->isEnabled());
    QVERIFY(!pg.SpeedButton13->isEnabled());
    // Eight lettering sizes, from "8 px" to "15 px", with the first one chosen.
    QCOMPARE(pg.ComboBox1->count(), 8);
    QCOMPARE(pg.ComboBox1->itemText(0), QStringLiteral("  8 px"));
    QCOMPARE(pg.ComboBox1->itemText(7), QStringLiteral("15 px"));
    QCOMPARE(pg.ComboBox1->currentIndex(), 0);
    QCOMPARE(pg.Label88->text(), QStringLiteral("x(hatás)="));
    QCOMPARE(pg.Label89->text(), QStringLiteral("CGátlag="));
    QCOMPARE(pg.Label80->text(), QStringLiteral("X="));
    QCOMPARE(pg.Label81->text(), QStringLiteral("Y="));
    TPlotPanelZk_VCL& p = Panel();
    QCOMPARE(p.GridColor(), QColor(192, 220, 192));
    QCOMPARE(p.BackColor(), QColor(240, 251, 255));
    QCOMPARE(p.XMax(), 10.0);
    QCOMPARE(p.YMax(), 10.0);
    QVERIFY(p.XMarks() && p.YMarks());
    QCOMPARE(p.XMarksFont().pixelSize(), 11);
    QVERIFY(p.TitleFont().bold());
    QCOMPARE(p.PlotPen().width(), 0);
    QVERIFY(p.XTitle().isEmpty() && p.YTitle().isEmpty());
    QCOMPARE(pg.DiagForm->windowTitle(), QStringLiteral("Diagram tengelyek"));

    // The size list sits on the dark tool bar; its chosen item must stay
    // readable (dark text on the list's light face).
    const QImage combo = pg.ComboBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A pixel counts as dark when its strongest channel is below 90. More than ten such pixels
    // mean the chosen size is drawn in dark text.
    int dark = 0;
    for (int y = 0; y < combo.height(); ++y)
        for (int x = 0; x < combo.width(); ++x)
            dark += qMax(qMax(qRed(combo.pixel(x, y)), qGreen(combo.pixel(x, y))),
                         qBlue(combo.pixel(x, y))) < 90;
    QVERIFY2(dark > 10, "the chosen lettering size is not readable");

    // A disabled tool-bar button looks disabled: no white lettering (seen
    // on its bar, whose blue shows through the button).
    auto brightest = [](QWidget* w) {
        // The shot is taken from the parent over the button's rectangle, so the bar behind the
        // button is in the picture. The lambda returns the highest grey level found, from 0 to
        // 255.
        const QImage img =
            w->parentWidget()->grab(w->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        int best = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) best = qMax(best, qGray(img.pixel(x, y)));
        return best;
    };
    QVERIFY(brightest(pg.SpeedButton5) > 240);
    QVERIFY2(brightest(pg.SpeedButton8) < 200, "a disabled button shows like an enabled one");
}

namespace {

// Relative luminance from 0 (black) to 1 (white). Each sRGB channel is linearised, then the three
// are weighted, with green weighted most.
double Luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    // The ratio ranges from 1 for equal colours to 21 for white on black: (1 + 0.05) / (0 + 0.05).
    // Taking the larger value over the smaller makes the order of the arguments irrelevant.
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a caption on its button: among the pixels that the
// caption changes, the one that stands out most from the face beneath it.
double CaptionContrast(const QImage& withCaption, const QImage& without) {
    // Starting at 1 means two identical pictures give the lowest possible ratio. Both pictures
    // must have the same size, which the callers ensure by grabbing the same rectangle.
    double best = 1;
    for (int y = 0; y < withCaption.height(); ++y)
        for (int x = 0; x < withCaption.width(); ++x)
            best = std::max(best, Contrast(withCaption.pixel(x, y), without.pixel(x, y)));
    return best;
}

}  // namespace

// The tool bar's captions stay readable whatever state a button is in: under
// the mouse, pressed, and disabled (dimmer, but still legible); so do the
// bar's labels.
void TstDiagram::toolBarCaptionsReadableInEveryState() {
    TDiagramPage& pg = *fPage;
    QWidget* bar = pg.findChild<QWidget*>(QStringLiteral("pnGrafikonTools"));
    QVERIFY(bar);
    auto shot = [bar](QToolButton* b) {
        return bar->grab(b->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // A button state to set up. least is the lowest caption contrast that state may have: 4.5 for
    // enabled states and 3.0 for disabled ones.
    struct TState {
        const char* name;
        QToolButton* button;
        bool hover;
        bool down;
        double least;
    };
    const TState states[] = {
        {"normal", pg.SpeedButton5, false, false, 4.5},
        {"hover", pg.SpeedButton5, true, false, 4.5},
        {"pressed", pg.SpeedButton5, true, true, 4.5},
        {"disabled", pg.SpeedButton8, false, false, 3.0},
        {"disabled-hover", pg.SpeedButton8, true, false, 3.0},
    };
    QImage strip;  // the states side by side, to be looked at
    int stripX = 0;
    for (const TState& st : states) {
        // Moving the mouse onto the size list takes the hover away from the button. QTRY_COMPARE
        // then waits until the widget reports the hover state this row wants.
        QTest::mouseMove(st.hover ? static_cast<QWidget*>(st.button) : pg.ComboBox1);
        QTRY_COMPARE(st.button->underMouse(), st.hover);
        // setDown shows the pressed look without a click, so no slot runs.
        st.button->setDown(st.down);
        // The same rectangle is grabbed with and without the caption. Only the pixels the caption
        // changes then count towards the contrast. The text and the up state are restored before
        // the next row.
        const QImage img = shot(st.button);
        const QString caption = st.button->text();
        st.button->setText(QString());
        const QImage face = shot(st.button);
        st.button->setText(caption);
        st.button->setDown(false);
        // Equal pictures would mean the caption is not drawn at all. The contrast would then be 1,
        // and that failure is reported here instead.
        QVERIFY(img != face);
        const double contrast = CaptionContrast(img, face);
        QVERIFY2(contrast >= st.least,
                 qPrintable(
                     QStringLiteral("%1: contrast %2").arg(QLatin1String(st.name)).arg(contrast)));
        if (strip.isNull()) {
            // Sized from the first shot, with room for the five states and their 4-pixel gaps. The
            // strip is only kept for looking at; nothing checks it.
            strip = QImage(img.width() * 6, img.height() + 4, QImage::Format_RGB32);
            strip.fill(Qt::white);
        }
        QPainter(&strip).drawImage(stripX, 2, img);
        stripX += img.width() + 4;
    }
    KeepArtifact(strip, QStringLiteral("diagram_toolbar_states.png"));

    // The bar's own captions ("Hatástávolság grafikon", "Számméret:") too.
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        // A label with no text leaves nothing to compare.
        if (label->text().isEmpty()) continue;
        const QImage img =
            bar->grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const QString caption = label->text();
        label->setText(QString());
        const QImage face =
            bar->grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        label->setText(caption);
        const double contrast = CaptionContrast(img, face);
        QVERIFY2(contrast >= 4.5,
                 qPrintable(QStringLiteral("%1: contrast %2").arg(caption).arg(contrast)));
    }
}

// Checks a drawn chart against the header numbers it was drawn from: the three threshold lines,
// the blue profile and the coloured marker at the impact distance.
void TstDiagram::CheckDrawnDiagram(const QImage& img, const DtdFacts& facts) {
    TPlotPanelZk_VCL& p = Panel();
    // Threshold rows across the plot area, away from the profile and marker.
    const int col = p.PixelX(p.XMin() + 0.97 * (p.XMax() - p.XMin()));
    const struct {
        double y;
        QColor c;
    } rows[] = {{facts.c, kGreen}, {facts.a, kYellow}, {facts.b, kRed}};
    for (const auto& r : rows) {
        // Only thresholds strictly inside the y range are looked for. A line on or beyond an edge
        // may not be drawn inside the plot area.
        if (r.y > p.YMin() && r.y < p.YMax())
            QVERIFY2(ColourNear(img, col, p.PixelY(r.y), r.c),
                     qPrintable(QStringLiteral("threshold %1 not drawn").arg(r.y)));
    }
    // The profile is drawn in blue inside the plot area.
    QVERIFY(CountColour(img, p.PlotRect(), kBlue) > p.PlotRect().width() / 4);
    // The marker rises from the axis at the impact distance.
    const double lowest = std::min({facts.c, facts.a, facts.b});
    // The number of thresholds equal to the lowest one. The marker's colour can be known only when
    // exactly one threshold is the lowest.
    const int distinct = (facts.c == lowest) + (facts.a == lowest) + (facts.b == lowest);
    if (facts.htav > 0 && facts.htav < p.XMax() && distinct == 1 && lowest > p.YMin()) {
        const QColor mc = lowest == facts.c ? kGreen : lowest == facts.a ? kYellow : kRed;
        const int mx = p.PixelX(facts.htav);
        const int bottom = p.height() - p.MarginBottom();
        // The sample point lies halfway between the bottom of the plot area and the lowest
        // threshold, which is capped at YMax. For the hand-made file, the thresholds 38.56, 10 and
        // 12 make 10 (a, yellow) the lowest, and the marker is sampled at metre 820.
        QVERIFY2(ColourNear(img, mx, (bottom + p.PixelY(std::min(lowest, p.YMax()))) / 2, mc),
                 "impact-distance marker missing");
    }
}

void TstDiagram::drawsHandMadeFile() {
    TDiagramPage& pg = *fPage;
    // The page reports the decimal separator of each file it reads, once per read.
    QSignalSpy separator(&pg, &TDiagramPage::DecimalSeparatorChanged);
    QElapsedTimer clock;
    clock.start();
    // The second argument true lets the page choose the ranges from the file.
    // keepsRangesWithoutAutoleptek passes false.
    QVERIFY(pg.DiagRefresh(Fixture(), true));
    qInfo("diagram read in %lld ms", static_cast<long long>(clock.elapsed()));
    QVERIFY(Errors().isEmpty());
    QCOMPARE(separator.count(), 1);
    QCOMPARE(pg.DecimalSeparator(), QChar(u'.'));

    QCOMPARE(pg.Panel1->text(), QStringLiteral("Próbaüzem kazánház - K1(225.0fok)"));
    QCOMPARE(pg.Label88->text(), QStringLiteral("x(hatás)= 820 m"));
    QCOMPARE(pg.Label89->text(), QStringLiteral("CGátlag= 24.230 µg/m3"));
    QCOMPARE(pg.htav, 820);

    TPlotPanelZk_VCL& p = Panel();
    QCOMPARE(p.XMin(), 0.0);
    // In the rows here, XMax is 1.5 times the impact distance (1.5 * 820 = 1230), and YMax is 1.3
    // times the maximum (1.3 * 48.2 = 62.66). Each marks interval is a tenth of its range.
    QCOMPARE(p.XMax(), 1230.0);
    QCOMPARE(p.XMarksInterval(), 123.0);
    QCOMPARE(p.YMin(), 0.0);
    QVERIFY(qFuzzyCompare(p.YMax(), 62.66));
    QVERIFY(qFuzzyCompare(p.YMarksInterval(), 6.266));
    QCOMPARE(p.YTitle(), QStringLiteral("1 órás NO2 koncentráció [µg/m3]"));
    QCOMPARE(p.XTitle(), QStringLiteral("A forrástól mért távolság [m]"));
    QCOMPARE(p.Hatastav(), 820);
    QCOMPARE(p.Texty1(), 38.56);
    QCOMPARE(p.Texty2(), 10.0);
    QCOMPARE(p.Texty3(), 12.0);
    QCOMPARE(p.Text1(), QStringLiteral("c.)"));
    QCOMPARE(p.Text2(), QStringLiteral("a.)"));
    QCOMPARE(p.Text3(), QStringLiteral("b.)"));
    QVERIFY(p.TextOnDiagram());

    // 2 * 1230 / 949 gives every second metre, 0 to 1230.
    QCOMPARE(p.DataLength(0), 1 + 616);
    // Index 0 is not a sample. The samples start at index 1 at metre 0, which is why the counts
    // here are "1 +" the number of samples.
    QCOMPARE(p.Data(0)[1].x, 0.0);
    QCOMPARE(p.Data(0)[2].x, 2.0);
    QCOMPARE(p.Data(0).back().x, 1230.0);
    // Index 76 is metre 150, because index 1 is metre 0 and the step is 2 m. In the same way,
    // index 301 below is metre 600.
    QCOMPARE(p.Data(0)[76].y, 48.2);  // metre 150, the peak
    QCOMPARE(p.Data(0)[1].c, kBlue);

    const QImage img = Shot(p);
    KeepArtifact(img, QStringLiteral("diagram_no2.png"));
    CheckDrawnDiagram(img, DtdFacts{820, 48.2, 38.56, 10, 12});
    // The profile passes through its own values.
    QVERIFY(ColourNear(img, p.PixelX(150), p.PixelY(48.2), kBlue, 2));
    QVERIFY(ColourNear(img, p.PixelX(600), p.PixelY(p.Data(0)[301].y), kBlue, 2));
    // The marker stops at the lowest threshold (condition A, yellow).
    const int mx = p.PixelX(820);
    QVERIFY(ColourNear(img, mx, p.PixelY(5), kYellow));
    QVERIFY(!ColourNear(img, mx, p.PixelY(20), kYellow));
    // The painted widget shows the composed picture unchanged.
    const QRect inner = p.BorderRect();
    // Compares the screen shot with the panel's composed picture inside its border.
    QCOMPARE(img.copy(inner), p.Picture().copy(inner));
}

// The pollutant line chooses the y title and the unit. A trailing star makes it a 24-hour value,
// and any text after the star is dropped. Only the accented spelling of the odour word, in either
// case, takes SZE/m3. SZAG and BUZ keep µg/m3.
void TstDiagram::unitTexts_data() {
    QTest::addColumn<QByteArray>("line3");
    QTest::addColumn<QString>("ytitle");
    QTest::addColumn<QString>("cgatlag");
    QTest::newRow("24-hour NO2") << QByteArray("NO2*")
                                 << QStringLiteral("24 órás NO2 koncentráció [µg/m3]")
                                 << QStringLiteral("CGátlag= 3.500 µg/m3");
    QTest::newRow("odour lower case")
        << QByteArray("bűz") << QStringLiteral("1 órás bűz koncentráció [SZE/m3]")
        << QStringLiteral("CGátlag= 3.500 SZE/m3");
    QTest::newRow("odour 24-hour")
        << QByteArray("BŰZ*") << QStringLiteral("24 órás BŰZ koncentráció [SZE/m3]")
        << QStringLiteral("CGátlag= 3.500 SZE/m3");
    QTest::newRow("SZAG takes ug")
        << QByteArray("SZAG") << QStringLiteral("1 órás SZAG koncentráció [µg/m3]")
        << QStringLiteral("CGátlag= 3.500 µg/m3");
    QTest::newRow("BUZ takes ug") << QByteArray("BUZ")
                                  << QStringLiteral("1 órás BUZ koncentráció [µg/m3]")
                                  << QStringLiteral("CGátlag= 3.500 µg/m3");
    QTest::newRow("text after the star")
        << QByteArray("PM10*x") << QStringLiteral("24 órás PM10 koncentráció [µg/m3]")
        << QStringLiteral("CGátlag= 3.500 µg/m3");
}

void TstDiagram::unitTexts() {
    QFETCH(QByteArray, line3);
    QFETCH(QString, ytitle);
    QFETCH(QString, cgatlag);
    DtdHeader h;
    h.pollutant = line3;
    const QString path = TmpFile(QStringLiteral("unit.dtd"));
    // 10001 values reach far past the 1500 m that the default header's range reads.
    WriteBytes(path, DtdBytes(h, 10001));
    QVERIFY(fPage->DiagRefresh(path, true));
    QCOMPARE(Panel().YTitle(), ytitle);
    QCOMPARE(fPage->Label89->text(), cgatlag);
}

// A file written in the Windows code page still shows its accents.
void TstDiagram::windows1250Header() {
    // The header bytes are written in windows-1250, not UTF-8. The page must still show the
    // accented project name and pick the odour unit.
    QStringEncoder cp1250("windows-1250");
    QVERIFY(cp1250.isValid());
    DtdHeader h;
    h.project = cp1250(QStringLiteral("Őrbottyán hőerőmű"));
    h.pollutant = cp1250(QStringLiteral("bűz"));
    const QString path = TmpFile(QStringLiteral("cp1250.dtd"));
    WriteBytes(path, DtdBytes(h, 10001));
    QVERIFY(fPage->DiagRefresh(path, true));
    QCOMPARE(fPage->Panel1->text(), QStringLiteral("Őrbottyán hőerőmű - P1(90.0fok)"));
    QCOMPARE(Panel().YTitle(), QStringLiteral("1 órás bűz koncentráció [SZE/m3]"));
}

void TstDiagram::rangesAndSampling_data() {
    QTest::addColumn<QByteArray>("htav");
    QTest::addColumn<QByteArray>("cdist");
    QTest::addColumn<QByteArray>("cgmax");
    QTest::addColumn<double>("xmax");
    QTest::addColumn<double>("xstep");
    QTest::addColumn<double>("ymax");
    QTest::addColumn<double>("ystep");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<double>("lastX");
    // 2 * 1500 / 949 = 3.16: every third metre of 0 ... 1500.
    QTest::newRow("distance 1000") << QByteArray("1000") << QByteArray("400") << QByteArray("5.000")
                                   << 1500.0 << 150.0 << 6.5 << 0.65 << 501 << 1500.0;
    // A step of 2 * 600 / 949 = 1.26 is taken as 1, so every metre 0 to 600 is drawn: 601 points.
    QTest::newRow("distance 0, cdist 400")
        << QByteArray("0") << QByteArray("400") << QByteArray("5.000") << 600.0 << 60.0 << 6.5
        << 0.65 << 601 << 600.0;
    // A range of 0 to 1 takes the step 0, which is read as every metre: the two points 0 and 1.
    QTest::newRow("both 0") << QByteArray("0") << QByteArray("0") << QByteArray("5.000") << 1.0
                            << 1.0 << 6.5 << 0.65 << 2 << 1.0;
    QTest::newRow("maximum 0") << QByteArray("1000") << QByteArray("400") << QByteArray("0.000")
                               << 1500.0 << 150.0 << 1.0 << 1.0 << 501 << 1500.0;
    QTest::newRow("negative maximum")
        << QByteArray("1000") << QByteArray("400") << QByteArray("-2.000") << 1500.0 << 150.0 << 1.0
        << 0.26 << 501 << 1500.0;
    QTest::newRow("negative distance")
        << QByteArray("-300") << QByteArray("400") << QByteArray("5.000") << 1.0 << 45.0 << 6.5
        << 0.65 << 2 << 1.0;
}

void TstDiagram::rangesAndSampling() {
    QFETCH(QByteArray, htav);
    QFETCH(QByteArray, cdist);
    QFETCH(QByteArray, cgmax);
    QFETCH(double, xmax);
    QFETCH(double, xstep);
    QFETCH(double, ymax);
    QFETCH(double, ystep);
    QFETCH(int, drawn);
    QFETCH(double, lastX);
    DtdHeader h;
    h.htav = htav;
    h.cdist = cdist;
    h.cgmax = cgmax;
    const QString path = TmpFile(QStringLiteral("ranges.dtd"));
    WriteBytes(path, DtdBytes(h, 10001));
    QVERIFY(fPage->DiagRefresh(path, true));
    TPlotPanelZk_VCL& p = Panel();
    QCOMPARE(p.XMin(), 0.0);
    QCOMPARE(p.XMax(), xmax);
    QVERIFY(qFuzzyCompare(p.XMarksInterval(), xstep));
    QCOMPARE(p.YMin(), 0.0);
    QVERIFY(qFuzzyCompare(p.YMax(), ymax));
    QVERIFY(qFuzzyCompare(p.YMarksInterval(), ystep));
    // The extra leading point is left out of the count, so the count is the number of samples.
    QCOMPARE(p.DataLength(0) - 1, drawn);
    QCOMPARE(p.Data(0).back().x, lastX);
}

void TstDiagram::keepsRangesWithoutAutoleptek() {
    TPlotPanelZk_VCL& p = Panel();
    p.setXMax(300);
    p.setXMin(100);
    p.setXMarksInterval(20);
    p.setYMax(40);
    p.setYMarksInterval(4);
    // false keeps the ranges and marks already set on the panel. The axis titles are still set
    // from the file.
    QVERIFY(fPage->DiagRefresh(Fixture(), false));
    QCOMPARE(p.XMin(), 100.0);
    QCOMPARE(p.XMax(), 300.0);
    QCOMPARE(p.XMarksInterval(), 20.0);
    QCOMPARE(p.YMax(), 40.0);
    QCOMPARE(p.YMarksInterval(), 4.0);
    // Metres 0 ... 300 are read; 2 * 300 / 949 rounds down to 0, so each.
    QCOMPARE(p.DataLength(0) - 1, 301);
    QVERIFY(!p.YTitle().isEmpty());
}

void TstDiagram::shortProfileEndsAtEndOfFile() {
    DtdHeader h;
    const QString path = TmpFile(QStringLiteral("short.dtd"));
    WriteBytes(path, DtdBytes(h, 100));
    QVERIFY(fPage->DiagRefresh(path, true));
    // The range still comes from the header distance of 1000, not from where the profile ends.
    QCOMPARE(Panel().XMax(), 1500.0);
    QCOMPARE(Panel().DataLength(0) - 1, 34);  // metres 0, 3, ... 99
    // The marker is set from the header, even though the profile stops at metre 99.
    QCOMPARE(Panel().Hatastav(), 1000);
    QVERIFY(Panel().TextOnDiagram());
    // A file that ends right after line 10 has no profile at all.
    QByteArray headerOnly = DtdBytes(h, 0);
    // Removes the background line and the empty line after it, which are the last eight bytes, so
    // the file ends right after the cdist line.
    headerOnly.chop(QByteArray("20.0\r\n\r\n").size());
    WriteBytes(path, headerOnly);
    QVERIFY(fPage->DiagRefresh(path, true));
    // Only the leading non-sample point is left.
    QCOMPARE(Panel().DataLength(0), 1);
}

void TstDiagram::failures_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("previousStays");
    DtdHeader h;
    // Copies the default header, replaces one line and builds a whole file, so each row has
    // exactly one bad line.
    auto with = [](DtdHeader hh, QByteArray DtdHeader::*field, const char* v) {
        hh.*field = v;
        return DtdBytes(hh, 10001);
    };
    // Error texts are checked as prefixes, since the message may go on with details.
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("Cannot open file") << true;
    QTest::newRow("distance not whole")
        << with(h, &DtdHeader::htav, "820.5")
        << QStringLiteral("'820.5' is not a valid integer value") << true;
    QTest::newRow("distance too large")
        << with(h, &DtdHeader::htav, "4294967296")
        << QStringLiteral("'4294967296' is not a valid integer value") << true;
    QTest::newRow("maximum with comma")
        << with(h, &DtdHeader::cgmax, "48,200")
        << QStringLiteral("'48,200' is not a valid floating point value") << true;
    QTest::newRow("threshold text")
        << with(h, &DtdHeader::cgb, "abc")
        << QStringLiteral("'abc' is not a valid floating point value") << true;
    QTest::newRow("threshold NaN")
        << with(h, &DtdHeader::cgc, "nan")
        << QStringLiteral("'nan' is not a valid floating point value") << true;
    QTest::newRow("cdist infinite")
        << with(h, &DtdHeader::cdist, "inf")
        << QStringLiteral("'inf' is not a valid floating point value") << true;
    // Seven lines followed by the end of the file: the eighth line reads as empty text.
    QTest::newRow("ends before line 10")
        << QByteArray("P\r\nS\r\nNO2\r\n100\r\n1.0\r\n2.0\r\n1.5\r\n")
        << QStringLiteral("'' is not a valid floating point value") << true;
    QTest::newRow("empty file") << QByteArray("\r\n")
                                << QStringLiteral("'' is not a valid integer value") << true;
    // Fifty good values, metres 0 to 49, followed by a bad one. The bad value sits inside the
    // range, so it is reached during reading.
    QByteArray badProfile = DtdBytes(h, 50);
    badProfile += "1.2.3\r\n";
    QTest::newRow("profile value")
        << badProfile << QStringLiteral("'1.2.3' is not a valid floating point value") << false;
}

void TstDiagram::failures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(bool, previousStays);
    // A good diagram is loaded first, so the test can see whether a failed read leaves it in
    // place.
    QVERIFY(fPage->DiagRefresh(Fixture(), true));
    const int before = Panel().DataLength(0);
    QString path = TmpFile(QStringLiteral("bad.dtd"));
    if (content.isEmpty())
        path = TmpFile(QStringLiteral("no-such.dtd"));
    else
        WriteBytes(path, content);
    // Each failure returns false and is reported in exactly one error message.
    QVERIFY(!fPage->DiagRefresh(path, true));
    QCOMPARE(Errors().size(), 1);
    QVERIFY2(Errors().first().startsWith(error), qPrintable(Errors().first()));
    // After a failure the page is no longer reading, and the open button works again.
    QVERIFY(!fPage->Reading());
    QVERIFY(fPage->SpeedButton5->isEnabled());
    if (previousStays) {
        QCOMPARE(Panel().DataLength(0), before);
        QCOMPARE(Panel().Hatastav(), 820);
        QVERIFY(Panel().TextOnDiagram());
    } else {
        // The profile was read up to the bad value; no marker yet.
        QCOMPARE(Panel().DataLength(0) - 1, 17);
        QCOMPARE(Panel().Hatastav(), 0);
        QVERIFY(!Panel().TextOnDiagram());
    }
}

void TstDiagram::openButton() {
    TDiagramPage& pg = *fPage;
    const QString missing = TmpFile(QStringLiteral("missing.dtd"));
    // Three answers, one per click: cancel, a file that does not exist, then the hand-made file.
    fDialogs->File(QString()).File(missing).File(Fixture());
    pg.SpeedButton5->click();
    const TFileDialogOptions open = fDialogs->LastFileDialog(TScriptedDialogs::TKind::OpenFile);
    QCOMPARE(open.title, QStringLiteral("Open"));
    QCOMPARE(open.filter, QStringLiteral("Diagram fájlok (*.dtd)"));
    QCOMPARE(open.defaultSuffix, QStringLiteral("dat"));
    QCOMPARE(open.initialDir, QStringLiteral("."));
    // A cancelled dialog leaves no file name.
    QVERIFY(pg.DiagFileName().isEmpty());

    pg.SpeedButton5->click();
    QCOMPARE(Errors().size(), 1);
    // A failed read keeps the buttons that need a diagram disabled. The file name is still taken,
    // and the next open dialog starts from it.
    QVERIFY(!pg.SpeedButton8->isEnabled());
    QVERIFY(!pg.SpeedButton11->isEnabled());
    QVERIFY(!pg.SpeedButton13->isEnabled());
    QCOMPARE(pg.DiagFileName(), missing);

    pg.SpeedButton5->click();
    QCOMPARE(fDialogs->LastFileDialog(TScriptedDialogs::TKind::OpenFile).fileName, missing);
    QVERIFY(pg.SpeedButton8->isEnabled());
    QVERIFY(pg.SpeedButton11->isEnabled());
    QVERIFY(pg.SpeedButton13->isEnabled());
    QCOMPARE(pg.DiagFileName(), Fixture());
    // A good read enables the three buttons that need a diagram.
    QCOMPARE(pg.htav, 820);
}

void TstDiagram::mouseReadout() {
    QVERIFY(fPage->DiagRefresh(Fixture(), true));
    TPlotPanelZk_VCL& p = Panel();
    auto move = [&](int x, int y) {
        // A synthetic move with no button held, sent straight to the panel without moving the real
        // cursor.
        QMouseEvent ev(QEvent::MouseMove, QPointF(x, y), p.mapToGlobal(QPointF(x, y)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&p, &ev);
    };
    const int x = p.PixelX(123.4);
    const int y = p.PixelY(20);
    move(x, y);
    double wx = 0;
    double wy = 0;
    // The read-out must match the panel's own screen-to-world conversion, to one decimal.
    QVERIFY(p.ConvertS2W(x, y, wx, wy));
    QCOMPARE(fPage->Label80->text(), QStringLiteral("X = ") + QString::number(wx, 'f', 1));
    QCOMPARE(fPage->Label81->text(), QStringLiteral("Y = ") + QString::number(wy, 'f', 1));
    // Pixel rounding can move metre 123.4 into 123 or 124.
    QVERIFY(QRegularExpression(QStringLiteral("^X = 12[34]\\.\\d$"))
                .match(fPage->Label80->text())
                .hasMatch());
    // A point left of the plot area blanks both values.
    move(p.MarginLeft() - 5, y);
    QCOMPARE(fPage->Label80->text(), QStringLiteral("X = "));
    QCOMPARE(fPage->Label81->text(), QStringLiteral("Y = "));
    // Before any file the workbench's own separator is used.
    TDiagramPage fresh;
    fresh.resize(949, 700);
    // This page has never read a file. A comma in its read-out shows that the separator comes from
    // the workbench and not from a diagram file.
    fresh.PlotPanel1MouseMove(fresh.PlotPanelZk1->PixelX(2.5), fresh.PlotPanelZk1->PixelY(5));
    QVERIFY(fresh.Label80->text().startsWith(QStringLiteral("X = 2,")));
}

void TstDiagram::retitling() {
    TDiagramPage& pg = *fPage;
    QVERIFY(pg.DiagRefresh(Fixture(), true));
    // Caption, prompt and the text the box opens with.
    auto lastInput = [&] {
        const TScriptedDialogs::TCall& c = fDialogs->calls.last();
        return c.caption + u'|' + c.text + u'|' + c.value;
    };
    // The first input box is accepted with a new text, and the second is cancelled.
    fDialogs->Input(true, QStringLiteral("Távolság a kéménytől [m]")).Input(false);
    pg.SpeedButton11Click();
    QCOMPARE(lastInput(),
             QStringLiteral(
                 "Felirat változtatása|X. tengely új felirata: |A forrástól mért távolság [m]"));
    QCOMPARE(Panel().XTitle(), QStringLiteral("Távolság a kéménytől [m]"));
    pg.SpeedButton13Click();
    QCOMPARE(lastInput(),
             QStringLiteral(
                 "Felirat változtatása|Y. tengely új felirata: |1 órás NO2 koncentráció [µg/m3]"));
    // The cancelled box leaves the y title as it was.
    QCOMPARE(Panel().YTitle(), QStringLiteral("1 órás NO2 koncentráció [µg/m3]"));
    // A new read sets both titles anew.
    QVERIFY(pg.DiagRefresh(Fixture(), true));
    QCOMPARE(Panel().XTitle(), QStringLiteral("A forrástól mért távolság [m]"));
}

void TstDiagram::letteringSize() {
    QVERIFY(fPage->DiagRefresh(Fixture(), true));
    const QImage before = Shot(Panel());
    // Index 4 of the size list is chosen, set through the list just as a user would.
    Named<QComboBox>(*fPage, "ComboBox1")->setCurrentIndex(4);  // 12 points
    TPlotPanelZk_VCL& p = Panel();
    QCOMPARE(p.XMarksFont().pixelSize(), 16);
    QCOMPARE(p.YMarksFont().pixelSize(), 16);
    QCOMPARE(p.TitleFont().pixelSize(), 16);
    QVERIFY(p.TitleFont().bold());
    QVERIFY(!p.XMarksFont().bold());
    // The bottom margin grows with the new size.
    QCOMPARE(p.MarginBottom(), 15 + 16 + 2 + 16 + 2);
    QVERIFY(Shot(p) != before);
    // A size change redraws the chart but does not read the profile again, so the sample count
    // stays the same.
    QCOMPARE(p.DataLength(0), 1 + 616);
}

void TstDiagram::axisDialogUnits_data() {
    QTest::addColumn<int>("ymin");
    QTest::addColumn<int>("ymax");
    QTest::addColumn<bool>("toNg");
    QTest::addColumn<int>("newMin");
    QTest::addColumn<int>("newMax");
    // Switching to ng multiplies both bounds by 1000. In the bound row, 2000 * 1000 is held at the
    // spin box maximum of 1000000. Switching back divides by 1000, and the rows expect 10500 to
    // give 10 and 250 and 500 to give 0 and 1.
    QTest::newRow("to ng") << 0 << 10 << true << 0 << 10000;
    QTest::newRow("to ng at the bound") << 3 << 2000 << true << 3000 << 1000000;
    QTest::newRow("back to ug") << 0 << 10500 << false << 0 << 10;
    QTest::newRow("back to ug below one") << 250 << 500 << false << 0 << 1;
}

void TstDiagram::axisDialogUnits() {
    QFETCH(int, ymin);
    QFETCH(int, ymax);
    QFETCH(bool, toNg);
    QFETCH(int, newMin);
    QFETCH(int, newMax);
    TDiagForm& f = *fPage->DiagForm;
    // To test the way back to ug, the dialog starts with ng chosen, which sets no values.
    if (!toNg) f.rbNG->setChecked(true);
    f.SpinEdit3->setValue(ymin);
    f.SpinEdit4->setValue(ymax);
    (toNg ? f.rbNG : f.rbUG)->click();
    QCOMPARE(f.SpinEdit3->value(), newMin);
    QCOMPARE(f.SpinEdit4->value(), newMax);
    // Clicking the selected one again changes nothing.
    (toNg ? f.rbNG : f.rbUG)->click();
    QCOMPARE(f.SpinEdit4->value(), newMax);
}

void TstDiagram::axisDialogRefusesBadRanges() {
    TDiagForm& f = *fPage->DiagForm;
    QCOMPARE(f.SpinEdit1->maximum(), 49000);
    QCOMPARE(f.SpinEdit2->minimum(), 1);
    QCOMPARE(f.SpinEdit2->maximum(), 50000);
    QCOMPARE(f.SpinEdit3->maximum(), 999900);
    QCOMPARE(f.SpinEdit4->maximum(), 1000000);
    f.show();
    // changed is cleared so that this test sees only its own OK or cancel.
    f.changed = false;
    f.SpinEdit1->setValue(500);
    // Equal x bounds are refused with a message, and the dialog stays open and unchanged.
    f.SpinEdit2->setValue(500);
    f.BitBtn1->click();
    QCOMPARE(fDialogs->MessageTexts(), QStringList{QStringLiteral("Hibás adat!")});
    QVERIFY(f.isVisible());
    QVERIFY(!f.changed);
    f.SpinEdit2->setValue(600);
    f.SpinEdit3->setValue(10);
    // Equal y bounds are refused too, after the x bounds were made valid.
    f.SpinEdit4->setValue(10);
    f.BitBtn1->click();
    QCOMPARE(fDialogs->MessageTexts().size(), 2);
    QVERIFY(f.isVisible());
    f.SpinEdit4->setValue(11);
    f.BitBtn1->click();
    QVERIFY(f.changed);
    QVERIFY(!f.isVisible());
    f.show();
    // BitBtn2 closes the dialog and clears changed.
    f.BitBtn2->click();
    QVERIFY(!f.changed);
    QVERIFY(!f.isVisible());
}

void TstDiagram::leptekReloadsWithChosenRanges() {
    TDiagramPage& pg = *fPage;
    fDialogs->File(Fixture());
    pg.SpeedButton5->click();
    QVERIFY(pg.SpeedButton8->isEnabled());
    TDiagForm& f = *pg.DiagForm;
    f.rbNG->setChecked(true);  // a choice left from before is reset

    QList<int> shown;
    // SpeedButton8Click stays inside the dialog until it closes. A zero timer fires inside that
    // wait, reads the values shown, and then fills in and accepts the dialog.
    QTimer::singleShot(0, &f, [&] {
        shown = {f.SpinEdit1->value(), f.SpinEdit2->value(), f.SpinEdit3->value(),
                 f.SpinEdit4->value(), f.rbUG->isChecked()};
        f.rbNG->click();
        f.SpinEdit1->setValue(0);
        f.SpinEdit2->setValue(500);
        f.SpinEdit3->setValue(0);
        f.SpinEdit4->setValue(2000);
        f.BitBtn1->click();
    });
    pg.SpeedButton8Click();
    // The dialog opens with the current ranges and with ug chosen. YMax 62.66 is shown as 62.
    QCOMPARE(shown, (QList<int>{0, 1230, 0, 62, 1}));
    TPlotPanelZk_VCL& p = Panel();
    QCOMPARE(p.YMin(), 0.0);
    // 2000 ng is entered and gives 2.0 on the panel in µg, with marks of a tenth.
    QCOMPARE(p.YMax(), 2.0);
    QVERIFY(qFuzzyCompare(p.YMarksInterval(), 0.2));
    QCOMPARE(p.XMin(), 0.0);
    QCOMPARE(p.XMax(), 500.0);
    QCOMPARE(p.XMarksInterval(), 50.0);
    // Reloaded from disk over the new range: metres 0 ... 500, each one.
    QCOMPARE(p.DataLength(0) - 1, 501);
    QCOMPARE(p.Hatastav(), 820);
    QVERIFY(p.TextOnDiagram());
    KeepArtifact(Shot(p), QStringLiteral("diagram_no2_leptek.png"));

    // Closing with the close box after that OK changes nothing.
    QTimer::singleShot(0, &f, [&] {
        // The value changed before closing must be dropped.
        f.SpinEdit2->setValue(900);
        f.close();
    });
    pg.SpeedButton8Click();
    QCOMPARE(p.XMax(), 500.0);
    QCOMPARE(p.DataLength(0) - 1, 501);
    // Escape behaves as "Mégsem".
    QTimer::singleShot(0, &f, [&] {
        f.SpinEdit2->setValue(900);
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    pg.SpeedButton8Click();
    QCOMPARE(p.XMax(), 500.0);
    QVERIFY(Errors().isEmpty());
}

void TstDiagram::bitmapExport() {
    TDiagramPage& pg = *fPage;
    const QString path = TmpFile(QStringLiteral("diagram.bmp"));
    // An empty answer cancels the save, and no file is written.
    fDialogs->File(QString());
    pg.SpeedButton9->click();
    QVERIFY(!QFile::exists(path));
    const TFileDialogOptions save = fDialogs->LastFileDialog(TScriptedDialogs::TKind::SaveFile);
    QCOMPARE(save.title, QStringLiteral("Diagram mentése"));
    QCOMPARE(save.filter, QStringLiteral("Windows bitkép (*.bmp)"));
    QCOMPARE(save.defaultSuffix, QStringLiteral("bmp"));

    // Checks that a saved bitmap is a BMP of the panel picture's size. The outermost pixels must
    // be black, with a white line inside them along the top and the left. Inside that, the pixels
    // must be the panel picture unchanged.
    auto checkFrame = [&](const QString& file, QImage& img) {
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // "BM" opens every BMP file.
        QCOMPARE(raw.read(2), QByteArray("BM"));
        raw.close();
        QVERIFY(img.load(file, "BMP"));
        img = img.convertToFormat(QImage::Format_RGB32);
        const QImage& picture = Panel().Picture();
        QCOMPARE(img.size(), picture.size());
        const int W = img.width();
        const int H = img.height();
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        for (int x = 0; x < W; ++x) {
            QCOMPARE(img.pixelColor(x, 0), black);
            QCOMPARE(img.pixelColor(x, H - 1), black);
            if (x > 0 && x < W - 1) QCOMPARE(img.pixelColor(x, 1), white);
        }
        for (int y = 0; y < H; ++y) {
            QCOMPARE(img.pixelColor(0, y), black);
            QCOMPARE(img.pixelColor(W - 1, y), black);
            if (y > 0 && y < H - 1) QCOMPARE(img.pixelColor(1, y), white);
        }
        // Inside the frame the picture is unchanged.
        const QRect inner(2, 2, W - 3, H - 3);
        QCOMPARE(img.copy(inner), picture.convertToFormat(QImage::Format_RGB32).copy(inner));
    };

    // Nothing loaded yet: the framed empty chart.
    fDialogs->File(path);
    pg.SpeedButton9->click();
    QVERIFY(QFile::exists(path));
    QImage saved;
    checkFrame(path, saved);
    // A failed check inside the lambda returns only from the lambda, so the test stops here by
    // hand.
    if (QTest::currentTestFailed()) return;

    QVERIFY(pg.DiagRefresh(Fixture(), true));
    fDialogs->File(path);
    pg.SpeedButton9->click();
    checkFrame(path, saved);
    if (QTest::currentTestFailed()) return;
    // The saved picture of the loaded file holds the blue profile.
    QVERIFY(CountColour(saved, saved.rect(), kBlue) > 100);
    KeepArtifact(saved, QStringLiteral("diagram_no2_saved.png"));

    // A file that cannot be written is reported.
    fDialogs->File(TmpFile(QStringLiteral("no/such/folder/x.bmp")));
    pg.SpeedButton9->click();
    QCOMPARE(Errors().size(), 1);
    QVERIFY(Errors().first().startsWith(QStringLiteral("Cannot create file")));
}

void TstDiagram::secondReadRefusedWhileReading() {
    TDiagramPage& pg = *fPage;
    int nested = -1;
    bool openDisabled = false;
    bool scaleDisabled = false;
    // Enabled by hand, so that the test can see it disabled during the read and enabled again
    // afterwards.
    pg.SpeedButton8->setEnabled(true);
    // The read processes events, so this zero timer fires while the outer DiagRefresh is still
    // reading. The nested read and both button handlers must then be refused.
    QTimer::singleShot(0, &pg, [&] {
        openDisabled = !pg.SpeedButton5->isEnabled();
        scaleDisabled = !pg.SpeedButton8->isEnabled();
        nested = pg.DiagRefresh(Fixture(), true) ? 1 : 0;
        pg.SpeedButton5Click();  // also refused, no dialog
        pg.SpeedButton8Click();
    });
    QVERIFY(pg.DiagRefresh(Fixture(), true));
    // nested would stay -1 if the timer had not fired during the read.
    QCOMPARE(nested, 0);
    QVERIFY(openDisabled);
    QVERIFY(scaleDisabled);
    // An empty title means the open dialog was never shown.
    QVERIFY(fDialogs->LastFileDialog(TScriptedDialogs::TKind::OpenFile).title.isEmpty());
    QVERIFY(!pg.DiagForm->isVisible());
    QVERIFY(pg.SpeedButton5->isEnabled());
    QVERIFY(pg.SpeedButton8->isEnabled());
    QCOMPARE(Panel().DataLength(0), 1 + 616);
    QVERIFY(Errors().isEmpty());
}

void TstDiagram::oddFilesDoNotHang_data() {
    QTest::addColumn<QByteArray>("content");
    DtdHeader h;
    // Copies the default header, sets one line and builds a file with n values, 10001 unless
    // given.
    auto with = [](DtdHeader hh, QByteArray DtdHeader::*field, const char* v, int n = 10001) {
        hh.*field = v;
        return DtdBytes(hh, n);
    };
    QTest::newRow("huge distance") << with(h, &DtdHeader::htav, "2147483647");
    QTest::newRow("huge cdist") << with(h, &DtdHeader::cdist, "1e300", 10001);
    QTest::newRow("huge maximum") << with(h, &DtdHeader::cgmax, "1e308");
    QTest::newRow("tiny maximum") << with(h, &DtdHeader::cgmax, "1e-320");
    QTest::newRow("negative thresholds") << with(h, &DtdHeader::cga, "-1e300");
    QTest::newRow("all values equal") << [] {
        DtdHeader e;
        QByteArrayList lines{e.project, e.source, e.pollutant, "0", "0.000", "0.000",
                             "0.000",   "0.000",  "0.000",     "0", "0.0",   ""};
        for (int i = 0; i < 10001; ++i) lines << "0.000";
        return lines.join("\r\n") + "\r\n";
    }();
    QTest::newRow("huge profile values") << [] {
        DtdHeader e;
        QByteArrayList lines{e.project, e.source, e.pollutant, "500", "1.0", "2.0",
                             "1.6",     "0.2",    "0.4",       "100", "0.0", ""};
        // Alternating extremes make the profile swing across the whole double range.
        for (int i = 0; i < 2000; ++i) lines << (i % 2 ? "1e300" : "-1e300");
        return lines.join("\r\n") + "\r\n";
    }();
    QTest::newRow("many empty lines") << [] {
        DtdHeader e;
        QByteArray b = DtdBytes(e, 0);
        // 200000 bare LF lines where the profile should be.
        b += QByteArray(200000, '\n');
        return b;
    }();
    QTest::newRow("LF only line ends") << [] {
        DtdHeader e;
        QByteArray b = DtdBytes(e, 10001);
        b.replace("\r\n", "\n");
        return b;
    }();
}

void TstDiagram::oddFilesDoNotHang() {
    QFETCH(QByteArray, content);
    const QString path = TmpFile(QStringLiteral("odd.dtd"));
    WriteBytes(path, content);
    QElapsedTimer clock;
    clock.start();
    // The result is ignored, since both drawing the file and refusing it are allowed. Only the
    // time taken and the state left behind are checked.
    fPage->DiagRefresh(path, true);
    (void)Shot(Panel());
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    TPlotPanelZk_VCL& p = Panel();
    // Whatever the file held, the ranges stay finite and non-empty.
    QVERIFY(std::isfinite(p.XMax()) && p.XMin() < p.XMax());
    QVERIFY(std::isfinite(p.YMax()) && p.YMin() < p.YMax());
    QVERIFY(!fPage->Reading());
    // Drawn or refused, the page takes the next file.
    QVERIFY(fPage->DiagRefresh(Fixture(), true));
}

// A diagram file from the real engine: named by PLUMORA_DIAG_DTD, or made
// by an impact-distance run of plumcore on an example project.
void TstDiagram::realEngineDiagram() {
    // A diagram file named in this variable is used as it is, and the engine is not run.
    QString dtd = qEnvironmentVariable("PLUMORA_DIAG_DTD");
    if (dtd.isEmpty()) {
        const QString engine = QStringLiteral(PLUMCORE_PATH);

        // The first example project and the first pollutant of its list.
        QString input;
        QString pollutant;
        // All project inputs under the examples folder. They are sorted so that the same project
        // is chosen on every run.
        QDirIterator it(QStringLiteral(PLUMORA_EXAMPLES_DIR), {QStringLiteral("*.inp")},
                        QDir::Files, QDirIterator::Subdirectories);
        QStringList inputs;
        while (it.hasNext()) inputs << it.next();
        inputs.sort();
        for (const QString& candidate : std::as_const(inputs)) {
            QFile f(candidate);
            if (!f.open(QIODevice::ReadOnly)) continue;
            // Only the first line starting with LSZ is looked at. Its first field, without quotes,
            // is taken as the pollutant. If that field is empty, the next project is tried.
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (!line.startsWith("LSZ")) continue;
                const QList<QByteArray> fields = line.mid(3).simplified().split(' ');
                if (!fields.isEmpty() && !fields.first().isEmpty())
                    pollutant = QString::fromUtf8(fields.first()).remove(u'"');
                break;
            }
            if (!pollutant.isEmpty()) {
                input = candidate;
                break;
            }
        }
        QVERIFY2(!input.isEmpty(), "no example project with a pollutant list");

        // Run on a copy, so the result files stay out of the source tree.
        const QDir from = QFileInfo(input).absoluteDir();
        const QDir to(fTmp->path());
        // Only the files of the project's own folder are copied, not its subfolders.
        for (const QFileInfo& fi : from.entryInfoList(QDir::Files))
            QVERIFY(QFile::copy(fi.absoluteFilePath(), to.filePath(fi.fileName())));
        const QString copy = to.filePath(QFileInfo(input).fileName());
        QProcess run;
        run.setWorkingDirectory(fTmp->path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The engine gets the copied input, the pollutant and "hatastav" as its arguments, and
        // runs in the temporary folder.
        run.start(engine, {copy, pollutant, QStringLiteral("hatastav")});
        QVERIFY(run.waitForStarted());
        // Allows the engine up to ten minutes.
        QVERIFY(run.waitForFinished(600000));
        const QByteArray output = run.readAll();
        // On failure, the last 2000 bytes of the engine's merged output are shown.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 output.right(2000).constData());
        // The engine's result sits beside the input. For an input proj.inp and pollutant NO2, the
        // file is proj_NO2_hatastav-diagram.dtd.
        dtd = copy.left(copy.lastIndexOf(u'.')) + u'_' + pollutant +
              QStringLiteral("_hatastav-diagram.dtd");
        QVERIFY2(QFile::exists(dtd), qPrintable(dtd));
    }

    QVERIFY2(fPage->DiagRefresh(dtd, true), qPrintable(Errors().join(u'\n')));
    // The header is read separately from the page, so that the page's reading can be compared
    // against it.
    const DtdFacts facts = ReadFacts(dtd);
    QCOMPARE(fPage->htav, facts.htav);
    const QImage img = Shot(Panel());
    KeepArtifact(img, QStringLiteral("diagram_engine.png"));
    CheckDrawnDiagram(img, facts);
}

// Creates the application that the widgets need and runs every test slot in order.
QTEST_MAIN(TstDiagram)
#include "tst_diagram.moc"
