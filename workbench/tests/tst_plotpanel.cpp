// Checks of the plot panel: property rules, grid and label texts, the
// reference lines and the impact-distance marker, incremental drawing,
// range fitting, and inputs that must not hang the panel.
#include "plotpanelmath.h"
#include "plotpanelzk.h"
#include "pixels.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <functional>

using PanelAction = std::function<void(TPlotPanelZk_VCL&)>;
// Registering the std::function type lets QTest data columns carry panel actions, so one test body
// can replay a different sequence of setter calls for each row.
Q_DECLARE_METATYPE(PanelAction)

namespace {

// Pure colours that differ from the background and grid colours SetUp sets, so colour probes and
// pixel counts cannot mistake the background or grid for a drawn line.
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// A panel laid out like a small chart with a fixed, screen-independent font.
void SetUp(TPlotPanelZk_VCL& p, int w = 400, int h = 300) {
    p.resize(w, h);
    QFont f(QStringLiteral("DejaVu Sans"));
    // The 11-pixel height is the +11 the margin checks add for labels, and the grid colour set
    // below is what the marker takes in the tie row without reference lines.
    f.setPixelSize(11);
    p.setXMarksFont(f);
    p.setYMarksFont(f);
    p.setTitleFont(f);
    p.setColor(Qt::white);
    p.setBackColor(QColor(240, 251, 255));
    p.setGridColor(QColor(192, 220, 192));
}

}  // namespace

// Qt Test fixture: each private slot runs as one test function, and each slot with a _data twin
// runs once for every row the twin adds, reading that row through QFETCH.
class TstPlotPanel : public QObject {
    Q_OBJECT

private slots:
    void constructionDefaults();
    void rangeWrites_data();
    void rangeWrites();
    void intervalWrites_data();
    void intervalWrites();
    void gridValues_data();
    void gridValues();
    void labelTexts_data();
    void labelTexts();
    void marginsFollowTitlesAndFonts();
    void gridLinesAtTheirValues();
    void referenceLinesAndMarker_data();
    void referenceLinesAndMarker();
    void markerZeroDrawsNothing();
    void lineModeFirstPointOnlyMoves();
    void hiddenLayers();
    void clearKeepsSettings();
    void convertS2WAtCorner();
    void autoScale_data();
    void autoScale();
    void titleFontChangeRedraws();
    void freezeSuspendsScreenCopies();
    void dotAndBarModes();
    void layerOptions();
    void farPointsKeepTheirDirection();
    void nonFinitePointsBreakTheLine();
    void hangCasesFinish_data();
    void hangCasesFinish();
};

// Pins the defaults the other tests rely on: a 300 by 200 panel, ranges 0 to 10 with interval 1,
// margin 15, line mode, and one entry already in each layer, which is why later point counts start
// from 1.
void TstPlotPanel::constructionDefaults() {
    QWidget owner;
    TPlotPanelZk_VCL p(&owner);
    QCOMPARE(p.objectName(), QStringLiteral("PlotPanelZk1"));
    QCOMPARE(p.parentWidget(), &owner);
    QCOMPARE(p.size(), QSize(300, 200));
    QCOMPARE(p.GridColor(), QColor(Qt::black));
    QCOMPARE(p.BackColor(), QColor(Qt::white));
    QCOMPARE(p.Margin(), 15);
    QCOMPARE(p.XMin(), 0.0);
    QCOMPARE(p.XMax(), 10.0);
    QCOMPARE(p.YMin(), 0.0);
    QCOMPARE(p.YMax(), 10.0);
    QCOMPARE(p.XMarksInterval(), 1.0);
    QCOMPARE(p.YMarksInterval(), 1.0);
    QVERIFY(!p.XMarks() && !p.YMarks() && !p.TextOnDiagram() && !p.LayerOption());
    QCOMPARE(p.PlotMode(), pmLine);
    QCOMPARE(p.Hatastav(), 0);
    QCOMPARE(p.MarginTop(), 15);
    for (int l = 0; l < TPlotPanelZk_VCL::LayerCount; ++l) {
        QCOMPARE(p.DataLength(l), 1);
        QCOMPARE(p.Data(l).size(), size_t(1));
    }
    // The composed picture leaves out the two bevel widths on each side.
    QCOMPARE(p.Picture().size(), QSize(300 - 2 * p.BevelWidth(), 200 - 2 * p.BevelWidth()));
}

// Each row applies a sequence of writes to a fresh panel and lists the four bounds expected
// afterwards; the rows pin how a write that would leave min at or above max is repaired by moving
// the other bound by one.
void TstPlotPanel::rangeWrites_data() {
    QTest::addColumn<PanelAction>("write");
    QTest::addColumn<double>("xmin");
    QTest::addColumn<double>("xmax");
    QTest::addColumn<double>("ymin");
    QTest::addColumn<double>("ymax");

    // setXMax(3) leaves 0 to 3; setXMin(5) then exceeds the max, so the max moves to 5 + 1 = 6.
    QTest::newRow("XMin above XMax pushes XMax") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMax(3);
        p.setXMin(5);
    }) << 5.0 << 6.0 << 0.0 << 10.0;
    // setXMax(2) falls below the min of 5, so the min moves to 2 - 1 = 1 instead of the write
    // being refused.
    QTest::newRow("XMax below XMin pulls XMin") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMin(5);
        p.setXMax(2);
    }) << 1.0 << 2.0 << 0.0 << 10.0;
    // Equality counts as a collision too: YMin 10 against YMax 10 lifts YMax to 11, and the next
    // row drops YMin to -1.
    QTest::newRow("YMin equal to YMax")
        << PanelAction([](TPlotPanelZk_VCL& p) { p.setYMin(10); }) << 0.0 << 10.0 << 10.0 << 11.0;
    QTest::newRow("YMax equal to YMin")
        << PanelAction([](TPlotPanelZk_VCL& p) { p.setYMax(0); }) << 0.0 << 10.0 << -1.0 << 0.0;
    QTest::newRow("ordinary writes") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMax(1500);
        p.setYMin(-2.5);
    }) << 0.0 << 1500.0 << -2.5 << 10.0;
    // A refused value leaves the stored bound unchanged rather than being clamped.
    QTest::newRow("NaN is refused") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMin(NAN);
        p.setYMax(NAN);
    }) << 0.0 << 10.0 << 0.0 << 10.0;
    QTest::newRow("infinity is refused") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMax(INFINITY);
        p.setYMin(-INFINITY);
    }) << 0.0 << 10.0 << 0.0 << 10.0;
    // Finite values past the limit are clamped to plus or minus 1e15 rather than refused, unlike
    // the non-finite rows.
    QTest::newRow("huge values are limited") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMax(1e300);
        p.setXMin(-1e300);
    }) << -1e15 << 1e15 << 0.0 << 10.0;
    // Both writes clamp to 1e15; the max cannot rise past the limit, so the collision is resolved
    // by moving the min down to 1e15 - 1.
    QTest::newRow("range at the top limit stays open") << PanelAction([](TPlotPanelZk_VCL& p) {
        p.setXMax(1e20);
        p.setXMin(1e20);
    }) << 1e15 - 1 << 1e15 << 0.0 << 10.0;
}

void TstPlotPanel::rangeWrites() {
    QFETCH(PanelAction, write);
    QFETCH(double, xmin);
    QFETCH(double, xmax);
    QFETCH(double, ymin);
    QFETCH(double, ymax);
    // A fresh panel per row, so each row starts from the constructor defaults.
    TPlotPanelZk_VCL p;
    write(p);
    QCOMPARE(p.XMin(), xmin);
    QCOMPARE(p.XMax(), xmax);
    QCOMPARE(p.YMin(), ymin);
    QCOMPARE(p.YMax(), ymax);
}

// The stored interval always ends up positive and finite: zero, NaN and infinity fall back to 1, a
// negative value is stored as its magnitude, and a denormal as small as 1e-310 is kept as written.
void TstPlotPanel::intervalWrites_data() {
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("stored");
    QTest::newRow("ordinary") << 150.0 << 150.0;
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -0.5 << 0.5;
    QTest::newRow("NaN") << double(NAN) << 1.0;
    QTest::newRow("infinity") << double(INFINITY) << 1.0;
    QTest::newRow("tiny") << 1e-310 << 1e-310;
}

void TstPlotPanel::intervalWrites() {
    QFETCH(double, written);
    QFETCH(double, stored);
    TPlotPanelZk_VCL p;
    p.setXMarksInterval(written);
    p.setYMarksInterval(written);
    QCOMPARE(p.XMarksInterval(), stored);
    QCOMPARE(p.YMarksInterval(), stored);
}

// Each row gives the grid values expected from ForEachGridValue, starting at the first multiple of
// the interval at or above lo: for lo 0.3 the run is 1 to 11, 11 values; from -2.5 it is -2 to 11,
// 14 values.
void TstPlotPanel::gridValues_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("interval");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<int>("count");
    QTest::newRow("from 0.3") << 0.3 << 10.0 << 1.0 << 1.0 << 11.0 << 11;
    QTest::newRow("from 0") << 0.0 << 10.0 << 1.0 << 0.0 << 11.0 << 12;
    QTest::newRow("from -2.5") << -2.5 << 10.0 << 1.0 << -2.0 << 11.0 << 14;
    QTest::newRow("tenths") << 0.0 << 1.0 << 0.1 << 0.0 << 1.1 << 12;
    QTest::newRow("negative top") << -10.0 << -1.0 << 1.0 << -10.0 << -1.0 << 10;
    // 1230 / 123 = 10 steps up to the top plus the one past it gives 0, 123, ..., 1353, which is
    // 12 values.
    QTest::newRow("diagram x axis") << 0.0 << 1230.0 << 123.0 << 0.0 << 1353.0 << 12;
}

// The loop visits one value past the top, where its stop test fires; the
// drawing shows the values up to the top.
void TstPlotPanel::gridValues() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, interval);
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(int, count);
    QList<double> seen;
    plotmath::ForEachGridValue(lo, hi, interval, [&](double v) { seen << v; });
    QCOMPARE(seen.size(), count);
    // qFuzzyCompare cannot compare against zero, so both sides are shifted by 1 first; this covers
    // rows whose first value is 0.
    QVERIFY(qFuzzyCompare(seen.first() + 1, first + 1));
    QVERIFY(qFuzzyCompare(seen.last() + 1, last + 1));
}

// The number of decimals shrinks as the magnitude grows (62.66 keeps one, 6.266 two, 0.125 three),
// trailing zeros and a bare separator are dropped, a value that rounds to zero shows as 0 with no
// sign, and 1e15 is written out in full rather than in exponent form.
void TstPlotPanel::labelTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    QTest::newRow("150") << 150.0 << QChar(u'.') << QStringLiteral("150");
    QTest::newRow("100") << 100.0 << QChar(u'.') << QStringLiteral("100");
    QTest::newRow("12.5") << 12.5 << QChar(u'.') << QStringLiteral("12.5");
    QTest::newRow("62.66 one decimal") << 62.66 << QChar(u'.') << QStringLiteral("62.7");
    QTest::newRow("2.25") << 2.25 << QChar(u'.') << QStringLiteral("2.25");
    QTest::newRow("6.266 two decimals") << 6.266 << QChar(u'.') << QStringLiteral("6.27");
    QTest::newRow("0.125") << 0.125 << QChar(u'.') << QStringLiteral("0.125");
    QTest::newRow("0.2 trailing zeros") << 0.2 << QChar(u'.') << QStringLiteral("0.2");
    QTest::newRow("0") << 0.0 << QChar(u'.') << QStringLiteral("0");
    QTest::newRow("-3") << -3.0 << QChar(u'.') << QStringLiteral("-3");
    QTest::newRow("-2.5") << -2.5 << QChar(u'.') << QStringLiteral("-2.5");
    QTest::newRow("tiny negative") << -0.0001 << QChar(u'.') << QStringLiteral("0");
    // The separator argument replaces the decimal point, so a comma gives 12,5.
    QTest::newRow("comma") << 12.5 << QChar(u',') << QStringLiteral("12,5");
    QTest::newRow("large") << 1e15 << QChar(u'.') << QStringLiteral("1000000000000000");
}

void TstPlotPanel::labelTexts() {
    QFETCH(double, value);
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QCOMPARE(plotmath::LabelText(value, separator), text);
}

// With SetUp's 11-pixel font, marks add 11 + 2 to the bottom margin and 27 to the left, and a
// 16-pixel title adds 16 + 2 on each titled side; the right margin follows Margin + 20 (35 at 15,
// 25 at 5) while the top stays 15.
void TstPlotPanel::marginsFollowTitlesAndFonts() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    QCOMPARE(p.MarginLeft(), 15);
    QCOMPARE(p.MarginBottom(), 15);
    QCOMPARE(p.MarginRight(), 35);
    p.setXMarks(true);
    p.setYMarks(true);
    QCOMPARE(p.MarginBottom(), 15 + 11 + 2);
    QCOMPARE(p.MarginLeft(), 15 + 27);
    QFont t = p.TitleFont();
    t.setPixelSize(16);
    p.setTitleFont(t);
    p.setXTitle(QStringLiteral("A forrástól mért távolság [m]"));
    p.setYTitle(QStringLiteral("1 órás NO2 koncentráció [µg/m3]"));
    QCOMPARE(p.MarginBottom(), 15 + 16 + 2 + 11 + 2);
    QCOMPARE(p.MarginLeft(), 15 + 16 + 2 + 27);
    p.setMargin(5);
    QCOMPARE(p.MarginRight(), 25);
    QCOMPARE(p.MarginTop(), 15);
    // PlotRect is inclusive, so its right and bottom edges sit one pixel inside the right and
    // bottom margins.
    QCOMPARE(p.PlotRect(),
             QRect(QPoint(p.MarginLeft(), 15),
                   QPoint(p.width() - p.MarginRight() - 1, p.height() - p.MarginBottom() - 1)));
}

void TstPlotPanel::gridLinesAtTheirValues() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    // With XMin 0.3 the vertical grid lines must sit on the whole values 1 to 10, not be counted
    // from the left edge at 0.3, so x = 1.5 must show background.
    p.setXMin(0.3);
    const QImage img = Shot(p);
    const QColor grid = p.GridColor();
    // The middle of the y range is the grid value 5, so the row is moved 3 pixels off it to probe
    // only vertical lines; the column at 5.5 likewise avoids vertical lines while probing
    // horizontal ones.
    const int midRow = (p.PlotRect().top() + p.PlotRect().bottom()) / 2 + 3;
    QCOMPARE(img.pixelColor(p.PixelX(1), midRow), grid);
    QCOMPARE(img.pixelColor(p.PixelX(10), midRow), grid);
    QCOMPARE(img.pixelColor(p.PixelX(1.5), midRow), p.BackColor());
    const int midCol = p.PixelX(5.5);
    QCOMPARE(img.pixelColor(midCol, p.PixelY(3)), grid);
    QCOMPARE(img.pixelColor(midCol, p.PixelY(3.5)), p.BackColor());
}

// Each row sets three reference levels and expects the marker to take the level and colour of the
// lowest: t1 green, t2 yellow, t3 red. The lowest level is picked whether or not the lines
// themselves are drawn, and when t1 and t3 tie the rows expect level 0.
void TstPlotPanel::referenceLinesAndMarker_data() {
    QTest::addColumn<double>("t1");
    QTest::addColumn<double>("t2");
    QTest::addColumn<double>("t3");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<double>("level");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("third lowest") << 5.0 << 8.0 << 3.0 << true << 3.0 << kRed;
    QTest::newRow("first lowest") << 2.0 << 8.0 << 3.0 << true << 2.0 << kGreen;
    QTest::newRow("second lowest") << 5.0 << 1.0 << 3.0 << true << 1.0 << kYellow;
    QTest::newRow("levels count without lines") << 5.0 << 1.0 << 3.0 << false << 1.0 << kYellow;
    QTest::newRow("tie, lines drawn") << 2.0 << 8.0 << 2.0 << true << 0.0 << kRed;
    QTest::newRow("tie, no lines") << 2.0 << 8.0 << 2.0 << false << 0.0 << QColor(192, 220, 192);
}

void TstPlotPanel::referenceLinesAndMarker() {
    QFETCH(double, t1);
    QFETCH(double, t2);
    QFETCH(double, t3);
    QFETCH(bool, lines);
    QFETCH(double, level);
    QFETCH(QColor, colour);
    TPlotPanelZk_VCL p;
    SetUp(p, 500, 400);
    p.setYMin(-5);
    p.setXMarksInterval(4);  // no grid line under the marker or above it
    p.setYMarksInterval(4);
    p.setTexty1(t1);
    p.setTexty2(t2);
    p.setTexty3(t3);
    p.setText1(QStringLiteral("c.)"));
    p.setText2(QStringLiteral("a.)"));
    p.setText3(QStringLiteral("b.)"));
    p.setTextOnDiagram(lines);
    p.setHatastav(7);
    const QImage img = Shot(p);
    const int mx = p.PixelX(7);
    // bottom is the row just below the last plot row; the marker's solid part must reach down to
    // it.
    const int bottom = p.height() - p.MarginBottom();

    if (lines) {
        // x = 2.5 lies between the grid lines at 0 and 4, so a coloured pixel there can only come
        // from a reference line.
        const int col = p.PixelX(2.5);
        // When t1 equals t3, the red t3 line lies on the same row and is the colour left visible.
        QVERIFY(ColourNear(img, col, p.PixelY(t1), t1 == t3 ? kRed : kGreen));
        QVERIFY(ColourNear(img, col, p.PixelY(t2), kYellow));
        QVERIFY(ColourNear(img, col, p.PixelY(t3), kRed));
    } else {
        QCOMPARE(CountColour(img, p.PlotRect(), kGreen), 0);
    }
    // The solid part runs from the level down to the axis at the distance.
    QVERIFY(ColourNear(img, mx, (p.PixelY(level) + bottom) / 2, colour));
    QVERIFY(ColourNear(img, mx, bottom - 1, colour));
    // Eight pixels above the level must not carry the colour, so the solid part stops at the level
    // instead of running to the top.
    QVERIFY(!ColourNear(img, mx, p.PixelY(level) - 8, colour));
    // Below the axis a dotted black tail.
    int black = 0;
    for (int y = bottom + 1; y <= bottom + 12; ++y)
        black += img.pixelColor(mx, y) == QColor(Qt::black);
    // A range rather than an exact count accepts any phase of the dash pattern while still ruling
    // out a solid or a missing tail.
    QVERIFY(black >= 3 && black <= 10);
}

// With Hatastav 0 the picture must match, pixel for pixel, the one taken before any marker was
// set, so 0 means no marker rather than a marker at x = 0.
void TstPlotPanel::markerZeroDrawsNothing() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setTexty1(3);
    const QImage before = Shot(p);
    p.setHatastav(5);
    QVERIFY(Shot(p) != before);
    p.setHatastav(0);
    QCOMPARE(Shot(p), before);
}

void TstPlotPanel::lineModeFirstPointOnlyMoves() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    const QImage empty = Shot(p);
    // In line mode a single point is only a start position, so the picture does not change.
    p.AddXY(1, 1, kBlue, 0);
    QCOMPARE(Shot(p), empty);
    p.AddXY(9, 9, kBlue, 0);
    const QImage drawn = Shot(p);
    QVERIFY(ColourNear(drawn, p.PixelX(5), p.PixelY(5), kBlue));
    QVERIFY(ColourNear(drawn, p.PixelX(1), p.PixelY(1), kBlue));
    // Nothing blue more than 3 pixels right of x = 9, so the segment is not drawn past its last
    // point.
    QCOMPARE(CountColour(drawn, QRect(p.PixelX(9) + 3, 0, 50, p.height()), kBlue), 0);
    // A full redraw replays the same segment.
    p.Redraw();
    QCOMPARE(Shot(p), drawn);
}

void TstPlotPanel::hiddenLayers() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.AddXY(1, 1, kBlue, 9);  // layer 9 is layer 1
    p.AddXY(5, 5, kBlue, 1);
    p.AddXY(9, 1, kBlue, 1);
    // 4 is the entry each layer starts with plus the three points; the first point reached layer 1
    // through index 9.
    QCOMPARE(p.DataLength(1), 4);
    QVERIFY(CountColour(Shot(p), p.PlotRect(), kBlue) > 0);
    p.HideLayer(1);
    // Hiding reports only the starting entry, yet unhiding restores 4, so hidden points are set
    // aside rather than deleted.
    QCOMPARE(p.DataLength(1), 1);
    QCOMPARE(CountColour(Shot(p), p.PlotRect(), kBlue), 0);
    p.UnHideLayer(1);
    QCOMPARE(p.DataLength(1), 4);
    QVERIFY(CountColour(Shot(p), p.PlotRect(), kBlue) > 0);
    // Adding to a hidden layer discards the hidden points.
    p.HideLayer(1);
    p.AddXY(2, 8, kRed, 1);
    // 2 is the starting entry plus the new point, which is at index 1; as the first point of the
    // line it draws nothing, and none of the discarded blue points return.
    QCOMPARE(p.DataLength(1), 2);
    QCOMPARE(p.Data(1).size(), size_t(2));
    QCOMPARE(p.Data(1)[1].x, 2.0);
    QCOMPARE(CountColour(Shot(p), p.PlotRect(), kBlue), 0);
}

// Clear resets each layer to its single starting entry but keeps the ranges, titles, reference
// texts, levels and Hatastav; only TextOnDiagram is switched back off.
void TstPlotPanel::clearKeepsSettings() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setXMax(1500);
    p.setYMax(60);
    p.setXTitle(QStringLiteral("x"));
    p.setYTitle(QStringLiteral("y"));
    p.setText1(QStringLiteral("c.)"));
    p.setTexty1(30);
    p.setTextOnDiagram(true);
    p.setHatastav(820);
    for (int l = 0; l < 8; ++l) p.AddXY(l, l, kBlue, l);
    p.Clear();
    QCOMPARE(p.XMax(), 1500.0);
    QCOMPARE(p.YMax(), 60.0);
    QCOMPARE(p.XTitle(), QStringLiteral("x"));
    QCOMPARE(p.YTitle(), QStringLiteral("y"));
    QCOMPARE(p.Text1(), QStringLiteral("c.)"));
    QCOMPARE(p.Texty1(), 30.0);
    QCOMPARE(p.Hatastav(), 820);
    QVERIFY(!p.TextOnDiagram());
    for (int l = 0; l < 8; ++l) {
        QCOMPARE(p.DataLength(l), 1);
        QCOMPARE(p.Data(l).size(), size_t(1));
    }
}

// ConvertS2W maps a pixel to world values and reports whether it lies inside the plot; the
// bottom-left pixel (MarginLeft, height - MarginBottom) gives exactly (100, 0), and the top-right
// (width - MarginRight, MarginTop) gives (1600, 10), both counted as inside.
void TstPlotPanel::convertS2WAtCorner() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setXMarks(true);
    p.setYMarks(true);
    p.setXMin(100);
    p.setXMax(1600);
    double wx = 0;
    double wy = 0;
    const int bottom = p.height() - p.MarginBottom();
    QVERIFY(p.ConvertS2W(p.MarginLeft(), bottom, wx, wy));
    QCOMPARE(wx, 100.0);
    QCOMPARE(wy, 0.0);
    // One pixel left of the plot returns false but still writes the converted value, which falls
    // below XMin.
    QVERIFY(!p.ConvertS2W(p.MarginLeft() - 1, bottom, wx, wy));
    QVERIFY(wx < 100);
    QVERIFY(p.ConvertS2W(p.width() - p.MarginRight(), p.MarginTop(), wx, wy));
    QCOMPARE(wx, 1600.0);
    QCOMPARE(wy, 10.0);
    QVERIFY(!p.ConvertS2W(p.MarginLeft(), bottom + 1, wx, wy));
}

// Rows list points added to layer 3 and what AutoScale(3) should set: ranges hug the data and each
// interval is a tenth of its range at one significant digit (x 0 to 250 gives 25, shown as 30).
// Equal values widen by a thousandth of their size (5 to 5.005, -5 to -4.995), and all zeros widen
// to 0 to 1.
void TstPlotPanel::autoScale_data() {
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QList<double>>("expected");  // xmin xmax ymin ymax xint yint
    using P = QList<QPointF>;
    using E = QList<double>;
    QTest::newRow("two points") << P{{1, 5}, {3, 2}} << E{1, 3, 2, 5, 0.2, 0.3};
    QTest::newRow("equal y") << P{{1, 5}, {3, 5}} << E{1, 3, 5, 5.005, 0.2, 0.0005};
    QTest::newRow("range 250") << P{{0, 0}, {100, 10}, {250, 20}} << E{0, 250, 0, 20, 30, 2};
    QTest::newRow("descending x") << P{{3, 1}, {1, 2}, {2, 9}} << E{1, 3, 1, 9, 0.2, 0.8};
    QTest::newRow("all zero") << P{{0, 0}, {0, 0}, {0, 0}} << E{0, 1, 0, 1, 0.1, 0.1};
    QTest::newRow("two equal negatives")
        << P{{-5, -5}, {-5, -5}} << E{-5, -4.995, -5, -4.995, 0.0005, 0.0005};
    QTest::newRow("three equal negatives")
        << P{{-5, 2}, {-5, 2}, {-5, 2}} << E{-5, -4.995, 2, 2.002, 0.0005, 0.0002};
    // Points with a NaN or infinite coordinate are skipped, giving the same result as the
    // two-point row.
    QTest::newRow("non-finite points left out")
        << P{{NAN, 1}, {1, INFINITY}, {1, 5}, {3, 2}} << E{1, 3, 2, 5, 0.2, 0.3};
    // Data past the limit is clamped to plus or minus 1e15 before the interval is worked out: 2e15
    // / 10 = 2e14.
    QTest::newRow("huge values limited")
        << P{{-1e300, 0}, {1e300, 1}} << E{-1e15, 1e15, 0, 1, 2e14, 0.1};
}

void TstPlotPanel::autoScale() {
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<double>, expected);
    TPlotPanelZk_VCL p;
    for (const QPointF& pt : points) p.AddXY(pt.x(), pt.y(), kBlue, 3);
    p.AutoScale(3);
    // qFuzzyCompare fails when a value is 0, so exact equality is also accepted for the minima,
    // which several rows expect to be 0.
    QVERIFY(qFuzzyCompare(p.XMin(), expected[0]) || p.XMin() == expected[0]);
    QVERIFY(qFuzzyCompare(p.XMax(), expected[1]));
    QVERIFY(qFuzzyCompare(p.YMin(), expected[2]) || p.YMin() == expected[2]);
    QVERIFY(qFuzzyCompare(p.YMax(), expected[3]));
    QVERIFY2(qFuzzyCompare(p.XMarksInterval(), expected[4]),
             qPrintable(QString::number(p.XMarksInterval())));
    QVERIFY2(qFuzzyCompare(p.YMarksInterval(), expected[5]),
             qPrintable(QString::number(p.YMarksInterval())));
}

void TstPlotPanel::titleFontChangeRedraws() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setXTitle(QStringLiteral("A forrástól mért távolság [m]"));
    p.setYTitle(QStringLiteral("koncentráció"));
    const QImage before = Shot(p);
    const int marginBefore = p.MarginBottom();
    QFont f = p.TitleFont();
    f.setPointSize(14);  // a point size is kept as pixels at 96 per inch
    p.setTitleFont(f);
    // 14 points at 96 per inch is 14 * 96 / 72 = 18.67, stored rounded as 19 pixels.
    QCOMPARE(p.TitleFont().pixelSize(), 19);
    // The bottom margin grows by exactly the title height change, 19 - 11 = 8 pixels.
    QCOMPARE(p.MarginBottom(), marginBefore + 19 - 11);
    QVERIFY(Shot(p) != before);
}

// While frozen, added points change nothing visible; unfreezing shows them without any further
// AddXY call.
void TstPlotPanel::freezeSuspendsScreenCopies() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    const QImage empty = Shot(p);
    p.Freeze(true);
    p.AddXY(1, 1, kBlue, 0);
    p.AddXY(9, 9, kBlue, 0);
    QCOMPARE(Shot(p), empty);
    p.Freeze(false);
    QVERIFY(ColourNear(Shot(p), p.PixelX(5), p.PixelY(5), kBlue));
}

void TstPlotPanel::dotAndBarModes() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setPlotMode(pmDot);
    p.setPlotPen(QPen(Qt::black, 4));
    p.AddXY(5, 5, kRed, 0);
    QImage img = Shot(p);
    // A pen of width 4 gives a 4 by 4 dot of 16 pixels in the point's colour, covering the point's
    // own pixel.
    QCOMPARE(CountColour(img, p.PlotRect(), kRed), 16);
    QCOMPARE(img.pixelColor(p.PixelX(5), p.PixelY(5)), kRed);

    p.Clear();
    p.setPlotPen(QPen(Qt::black, 0));  // a dot of width 0 draws nothing
    p.AddXY(5, 5, kRed, 0);
    QCOMPARE(CountColour(Shot(p), p.PlotRect(), kRed), 0);

    p.Clear();
    // In bar mode a bar runs from y = 0 to the value in the point's colour: with YMin -2 the bar
    // at (4, 6) fills 0.5 and 3 but neither -1 below the baseline nor 7 above the value.
    p.setPlotMode(pmBar);
    p.setPlotPen(QPen(Qt::black, 1));
    p.setYMin(-2);
    p.AddXY(4, 6, kBlue, 0);
    img = Shot(p);
    const int x = p.PixelX(4);
    QCOMPARE(img.pixelColor(x, p.PixelY(3)), kBlue);
    QCOMPARE(img.pixelColor(x, p.PixelY(0.5)), kBlue);
    QVERIFY(img.pixelColor(x, p.PixelY(-1)) != kBlue);
    QVERIFY(img.pixelColor(x, p.PixelY(7)) != kBlue);
}

void TstPlotPanel::layerOptions() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    // The layer options give layer 2 dot mode with size 6, a 6 by 6 dot of 36 pixels, and after
    // the point is added PlotMode reads pmDot.
    p.LayerOptions(2, pmDot, 6);
    QVERIFY(p.LayerOption());
    p.AddXY(5, 5, kRed, 2);
    QCOMPARE(p.PlotMode(), pmDot);
    QCOMPARE(CountColour(Shot(p), p.PlotRect(), kRed), 36);
    p.setLayerOption(true);  // only switching off has an effect
    p.setLayerOption(false);
    QVERIFY(!p.LayerOption());
    // Switching the options off leaves PlotMode at the mode the layer options last set.
    QCOMPARE(p.PlotMode(), pmDot);
    // The two-argument form switches the options off and uses the pen.
    p.LayerOptions(0, pmBar, 3);
    p.setPlotPen(QPen(kBlue, 2));
    p.AddXY(2, 2);
    QVERIFY(!p.LayerOption());
    // Data(0)[1] is the point just added, after layer 0's starting entry; with no colour argument
    // its colour comes from the pen.
    QCOMPARE(p.Data(0)[1].c, kBlue);
}

// The far end lies about 2e8 plot widths outside, yet the drawn part must stay on y = x / 2;
// pulling that end to the picture corner (10, 10) would bend the line onto the y = x diagonal that
// the last check rules out.
void TstPlotPanel::farPointsKeepTheirDirection() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.AddXY(0, 0, kBlue, 0);
    p.AddXY(2e9, 1e9, kBlue, 0);  // slope one half, far beyond the picture
    const QImage img = Shot(p);
    QVERIFY(ColourNear(img, p.PixelX(5), p.PixelY(2.5), kBlue));
    QVERIFY(ColourNear(img, p.PixelX(9), p.PixelY(4.5), kBlue));
    QVERIFY(!ColourNear(img, p.PixelX(5), p.PixelY(5), kBlue, 3));
}

// A NaN y splits the line: segments from 1 to 3 and from 7 to 9 are drawn, and neither is joined
// across x = 5; Redraw must then give the same picture as the incremental drawing.
void TstPlotPanel::nonFinitePointsBreakTheLine() {
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.AddXY(1, 5, kBlue, 0);
    p.AddXY(3, 5, kBlue, 0);
    p.AddXY(5, NAN, kBlue, 0);
    p.AddXY(7, 5, kBlue, 0);
    p.AddXY(9, 5, kBlue, 0);
    QImage img = Shot(p);
    QVERIFY(ColourNear(img, p.PixelX(2), p.PixelY(5), kBlue));
    QVERIFY(!ColourNear(img, p.PixelX(5), p.PixelY(5), kBlue));
    QVERIFY(ColourNear(img, p.PixelX(8), p.PixelY(5), kBlue));
    p.Redraw();
    QCOMPARE(Shot(p), img);
}

// Each row drives the panel with extreme or degenerate input; hangCasesFinish then adds points,
// redraws and requires the run to end in time with drawable ranges.
void TstPlotPanel::hangCasesFinish_data() {
    QTest::addColumn<PanelAction>("action");
    auto row = [](const char* name, PanelAction a) { QTest::newRow(name) << a; };
    row("negative intervals", [](TPlotPanelZk_VCL& p) {
        p.setXMarksInterval(-1);
        p.setYMarksInterval(-0.001);
    });
    row("NaN and infinite intervals", [](TPlotPanelZk_VCL& p) {
        p.setXMarksInterval(NAN);
        p.setYMarksInterval(-INFINITY);
    });
    // 5e-324 is the smallest positive double; stepping by it across a range of 10 would take about
    // 2e324 steps.
    row("denormal interval", [](TPlotPanelZk_VCL& p) {
        p.setXMarksInterval(1e-310);
        p.setYMarksInterval(5e-324);
    });
    // 1e12 / 1e-3 is 1e15 grid steps.
    row("interval tiny against range", [](TPlotPanelZk_VCL& p) {
        p.setXMax(1e12);
        p.setXMarksInterval(1e-3);
    });
    // Near 1e15 neighbouring doubles are 0.125 apart, so adding 1e-6 leaves a value unchanged and
    // a loop stepping by the interval would never advance.
    row("interval tiny against position", [](TPlotPanelZk_VCL& p) {
        p.setXMax(1e15);
        p.setXMin(1e15 - 10);
        p.setXMarksInterval(1e-6);
    });
    row("huge ranges", [](TPlotPanelZk_VCL& p) {
        p.setXMin(-1e300);
        p.setXMax(1e300);
        p.setYMax(1e308);
    });
    // Only 10 steps, but close to the bottom of the double range.
    row("tiny range", [](TPlotPanelZk_VCL& p) {
        p.setXMax(1e-300);
        p.setXMarksInterval(1e-301);
    });
    row("non-finite ranges", [](TPlotPanelZk_VCL& p) {
        p.setXMin(NAN);
        p.setXMax(INFINITY);
        p.setYMin(-INFINITY);
    });
    row("equal bounds", [](TPlotPanelZk_VCL& p) {
        p.setXMin(7);
        p.setXMax(7);
        p.setYMax(-3);
        p.setYMin(-3);
    });
    row("autoscale all equal zero", [](TPlotPanelZk_VCL& p) {
        for (int i = 0; i < 5; ++i) p.AddXY(0, 0, kBlue, 0);
        p.AutoScale(0);
    });
    row("autoscale all equal negative", [](TPlotPanelZk_VCL& p) {
        p.AddXY(-4, -7, kBlue, 0);
        p.AddXY(-4, -7, kBlue, 0);
        p.AutoScale(0);
    });
    row("autoscale layer out of range", [](TPlotPanelZk_VCL& p) {
        p.AddXY(1, 1, kBlue, 2);
        p.AddXY(2, 3, kBlue, 2);
        // -6 names no layer.
        p.AutoScale(-6);
    });
    // Only non-finite points, so nothing is left to fit.
    row("autoscale non-finite only", [](TPlotPanelZk_VCL& p) {
        p.AddXY(NAN, 1, kBlue, 0);
        p.AddXY(INFINITY, NAN, kBlue, 0);
        p.AutoScale(0);
    });
    row("far thresholds and marker", [](TPlotPanelZk_VCL& p) {
        p.setTexty1(1e300);
        p.setTexty2(-1e300);
        p.setTexty3(NAN);
        p.setTextOnDiagram(true);
        // 2147483647 is the largest int, the farthest marker position Hatastav can hold.
        p.setHatastav(2147483647);
    });
    // 10 by 10 is smaller than the default margins alone (15 left plus 35 right), so the plot
    // rectangle has no room; 0 by 0 then leaves no pixels at all.
    row("panel smaller than margins", [](TPlotPanelZk_VCL& p) {
        p.resize(10, 10);
        p.setXMarks(true);
        p.setYMarks(true);
        p.AddXY(1, 1, kBlue, 0);
        p.AddXY(2, 2, kBlue, 0);
        p.resize(0, 0);
        p.Redraw();
    });
    row("many points in every mode", [](TPlotPanelZk_VCL& p) {
        for (TPlotMode m : {pmLine, pmDot, pmBar}) {
            p.setPlotMode(m);
            // 20000 points per mode, each mode's points going to the layer given by its int value,
            // with one full Redraw after all 60000.
            for (int i = 0; i < 20000; ++i) p.AddXY(i * 1e-3, std::sin(i * 1e-3), kBlue, int(m));
        }
        p.Redraw();
    });
}

// Every case must end quickly and leave ranges that can be drawn.
void TstPlotPanel::hangCasesFinish() {
    QFETCH(PanelAction, action);
    TPlotPanelZk_VCL p;
    SetUp(p);
    p.setXMarks(true);
    p.setYMarks(true);
    QElapsedTimer clock;
    clock.start();
    action(p);
    // Two more points on layer 7, one far outside, make the clipping and drawing code run on
    // whatever state the action left.
    p.AddXY(0.5, 0.5, kBlue, 7);
    p.AddXY(1e9, -1e9, kBlue, 7);
    p.Redraw();
    (void)Shot(p);
    // 20 seconds is a bound for a hang, not a speed target; the elapsed time is printed if it
    // fails.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(std::isfinite(p.XMin()) && std::isfinite(p.XMax()) && p.XMin() < p.XMax());
    QVERIFY(std::isfinite(p.YMin()) && std::isfinite(p.YMax()) && p.YMin() < p.YMax());
    QVERIFY(p.XMarksInterval() > 0 && std::isfinite(p.XMarksInterval()));
    QVERIFY(p.YMarksInterval() > 0 && std::isfinite(p.YMarksInterval()));
    double wx = 0;
    double wy = 0;
    // The return value is ignored; only the finiteness of the converted centre matters, which NaN
    // or infinite ranges would break.
    p.ConvertS2W(p.width() / 2, p.height() / 2, wx, wy);
    QVERIFY(std::isfinite(wx) && std::isfinite(wy));
}

QTEST_MAIN(TstPlotPanel)
#include "tst_plotpanel.moc"
