// Checks of the plot panel: property rules, grid and label texts, the
// reference lines and the impact-distance marker, incremental drawing,
// range fitting, and inputs that must not hang the panel.
#include "plotpanelmath.h"
#include "plotpanelzk.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <functional>

using PanelAction = std::function<void(TPlotPanelZk_VCL &)>;
Q_DECLARE_METATYPE(PanelAction)

namespace {

const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// True when some pixel within radius of (x, y) has exactly colour c.
bool ColourNear(const QImage &img, int x, int y, const QColor &c, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (img.rect().contains(p) && img.pixelColor(p) == c)
                return true;
        }
    return false;
}

int CountColour(const QImage &img, const QRect &area, const QColor &c)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

QImage Shot(TPlotPanelZk_VCL &p)
{
    return p.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A panel laid out like a small chart with a fixed, screen-independent font.
void SetUp(TPlotPanelZk_VCL &p, int w = 400, int h = 300)
{
    p.resize(w, h);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    p.setXMarksFont(f);
    p.setYMarksFont(f);
    p.setTitleFont(f);
    p.setColor(Qt::white);
    p.setBackColor(QColor(240, 251, 255));
    p.setGridColor(QColor(192, 220, 192));
}

} // namespace

class TstPlotPanel : public QObject
{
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

void TstPlotPanel::constructionDefaults()
{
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

void TstPlotPanel::rangeWrites_data()
{
    QTest::addColumn<PanelAction>("write");
    QTest::addColumn<double>("xmin");
    QTest::addColumn<double>("xmax");
    QTest::addColumn<double>("ymin");
    QTest::addColumn<double>("ymax");

    QTest::newRow("XMin above XMax pushes XMax")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMax(3); p.setXMin(5); }) << 5.0 << 6.0 << 0.0 << 10.0;
    QTest::newRow("XMax below XMin pulls XMin")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMin(5); p.setXMax(2); }) << 1.0 << 2.0 << 0.0 << 10.0;
    QTest::newRow("YMin equal to YMax")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setYMin(10); }) << 0.0 << 10.0 << 10.0 << 11.0;
    QTest::newRow("YMax equal to YMin")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setYMax(0); }) << 0.0 << 10.0 << -1.0 << 0.0;
    QTest::newRow("ordinary writes")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMax(1500); p.setYMin(-2.5); }) << 0.0 << 1500.0 << -2.5 << 10.0;
    QTest::newRow("NaN is refused")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMin(NAN); p.setYMax(NAN); }) << 0.0 << 10.0 << 0.0 << 10.0;
    QTest::newRow("infinity is refused")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMax(INFINITY); p.setYMin(-INFINITY); }) << 0.0 << 10.0 << 0.0 << 10.0;
    QTest::newRow("huge values are limited")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMax(1e300); p.setXMin(-1e300); }) << -1e15 << 1e15 << 0.0 << 10.0;
    QTest::newRow("range at the top limit stays open")
        << PanelAction([](TPlotPanelZk_VCL &p) { p.setXMax(1e20); p.setXMin(1e20); }) << 1e15 - 1 << 1e15 << 0.0 << 10.0;
}

void TstPlotPanel::rangeWrites()
{
    QFETCH(PanelAction, write);
    TPlotPanelZk_VCL p;
    write(p);
    QCOMPARE(p.XMin(), QFETCH_GLOBAL_OR(xmin));
}
