// TPlotPanelZk_VCL: the workbench's own XY chart panel. Up to eight layers
// of points over a grid with labels, two axis titles (the y title turned to
// read upwards), three labelled reference lines and an impact-distance
// marker. The picture is composed in two off-screen images; adding a point
// draws only that point, and painting the widget only copies the picture.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

// A forward declaration is enough because QPainter appears only by reference in the private
// drawing helpers.
class QPainter;

// The values are pinned to 0, 1 and 2, so a zeroed mode reads as pmDot.
enum TPlotMode { pmDot = 0, pmLine = 1, pmBar = 2 };

// One stored point: world coordinates and its colour.
struct Txyc {
    double x = 0;
    double y = 0;
    QColor c;
};

// Used by BevelInner, which defaults to bvNone, and BevelOuter, which defaults to bvRaised.
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPlotPanelZk_VCL : public QWidget {
    Q_OBJECT

public:
    // Every per-layer array below has this many entries. The accessors mask a layer with & 7,
    // which matches only while this stays 8.
    static constexpr int LayerCount = 8;

    explicit TPlotPanelZk_VCL(QWidget* owner = nullptr);
    ~TPlotPanelZk_VCL() override;

    // --- properties -------------------------------------------------------
    QColor GridColor() const { return fGridColor; }
    void setGridColor(const QColor& c);
    QColor BackColor() const { return fBackColor; }
    void setBackColor(const QColor& c);
    // The panel's own colour around the plot area (and behind texts).
    QColor Color() const { return fColor; }
    void setColor(const QColor& c);
    int BevelWidth() const { return fBevelWidth; }
    void setBevelWidth(int w);
    TBevelCut BevelInner() const { return fBevelInner; }
    void setBevelInner(TBevelCut b);
    TBevelCut BevelOuter() const { return fBevelOuter; }
    void setBevelOuter(TBevelCut b);

    int Margin() const { return fMargin; }
    void setMargin(int m);

    double XMin() const { return fXMin; }
    void setXMin(double v);
    double XMax() const { return fXMax; }
    void setXMax(double v);
    double YMin() const { return fYMin; }
    void setYMin(double v);
    double YMax() const { return fYMax; }
    void setYMax(double v);

    bool XMarks() const { return fXMarks; }
    void setXMarks(bool on);
    QFont XMarksFont() const { return fXMarksFont; }
    void setXMarksFont(const QFont& f);
    double XMarksInterval() const { return fXMarksInterval; }
    void setXMarksInterval(double v);
    bool YMarks() const { return fYMarks; }
    void setYMarks(bool on);
    QFont YMarksFont() const { return fYMarksFont; }
    void setYMarksFont(const QFont& f);
    double YMarksInterval() const { return fYMarksInterval; }
    void setYMarksInterval(double v);
    QFont TitleFont() const { return fTitleFont; }
    void setTitleFont(const QFont& f);

    TPlotMode PlotMode() const { return fPlotMode; }
    void setPlotMode(TPlotMode m);
    QPen PlotPen() const { return fPlotPen; }
    void setPlotPen(const QPen& p);

    QString XTitle() const { return FXTitle; }
    void setXTitle(const QString& t);
    QString YTitle() const { return FYTitle; }
    void setYTitle(const QString& t);

    bool LayerOption() const { return FLayerOptions; }
    void setLayerOption(bool on);

    bool TextOnDiagram() const { return fTextOnDiagram; }
    void setTextOnDiagram(bool on);
    QString Text1() const { return fText1; }
    void setText1(const QString& t);
    QString Text2() const { return fText2; }
    void setText2(const QString& t);
    QString Text3() const { return fText3; }
    void setText3(const QString& t);
    double Texty1() const { return fTexty1; }
    void setTexty1(double v);
    double Texty2() const { return fTexty2; }
    void setTexty2(double v);
    double Texty3() const { return fTexty3; }
    void setTexty3(double v);

    int Hatastav() const { return fHatastav; }
    void setHatastav(int metres);

    // Decimal separator of the axis labels (the workbench's number setting).
    QChar DecimalSeparator() const { return fDecimalSeparator; }
    void setDecimalSeparator(QChar c);

    // --- operations -------------------------------------------------------
    void Clear();
    void AddXY(double x, double y, const QColor& color, int Layer);
    void AddXY(double x, double y);
    void AutoScale(int Layer);
    void Freeze(bool frozen);
    void HideLayer(int Layer);
    void UnHideLayer(int Layer);
    bool ConvertS2W(int X, int Y, double& WX, double& WY) const;
    void LayerOptions(int Layer, TPlotMode mode, int PenWidth);
    void Redraw();

    // --- read-only views for the page and for checks ----------------------
    bool Frozen() const { return fFreeze; }
    // The & 7 mask keeps any int inside the eight layers: 9 reads layer 1, and -1 reads layer 7.
    int DataLength(int Layer) const { return fDataLength[Layer & 7]; }
    // Returns a reference to the member vector itself, masked like DataLength. It stays valid as
    // long as the panel and shows any later change to that layer.
    const std::vector<Txyc>& Data(int Layer) const { return Datarray[Layer & 7]; }
    int MarginLeft() const { return fMarginLeft; }
    int MarginTop() const { return fMarginTop; }
    int MarginRight() const { return fMarginRight; }
    int MarginBottom() const { return fMarginBottom; }
    QRect PlotRect() const { return fRPlot; }
    QRect BorderRect() const { return fRBorder; }
    // The composed picture (titles, labels, lines, marker and points).
    const QImage& Picture() const { return fBorder; }
    // Pixel position of a world point after the last redraw.
    int PixelX(double x) const;
    int PixelY(double y) const;

signals:
    void MouseMove(int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void StyleChanged();
    void CalcScale();
    void DrawGrid(QPainter& p);
    void DrawTitles(QPainter& p);
    QColor DrawReferenceLines(QPainter& p, QColor pen);
    void DrawMarker(QPainter& p, QColor pen);
    void DrawLabels(QPainter& p);
    void DrawPoints();
    QRect DrawPoint(QPainter& p, const Txyc& pt, int layer);
    void PlotPoint(const Txyc& pt, int layer);
    void CopyPlotToBorder(const QRect& r);
    void ShowOnScreen(const QRect& r);
    void TextOutOpaque(QPainter& p, int x, int y, const QString& s);
    void TextOutRotated(QPainter& p, int x, int y, int angle, const QString& s);
    static QFont OwnedFont(const QFont& f);

    // One entry per layer for each axis, zeroed by the empty braces.
    std::array<double, LayerCount> LastXpixDrawn{};
    std::array<double, LayerCount> LastYpixDrawn{};
    double Xqnt = 1;
    double Yqnt = 1;
    int R2Width = 0;
    int R2Height = 0;
    QColor fBackColor;
    QColor fGridColor;
    QColor fColor;
    int fBevelWidth = 1;
    TBevelCut fBevelInner = bvNone;
    TBevelCut fBevelOuter = bvRaised;
    // fMargin and the four side margins all start at 15. The side accessors read their own fields,
    // which are separate from fMargin and may differ from it.
    int fMargin = 15;
    int fMarginLeft = 15;
    int fMarginTop = 15;
    int fMarginRight = 15;
    int fMarginBottom = 15;
    // The world range defaults to 0..10 on both axes.
    double fXMin = 0;
    double fXMax = 10;
    double fYMin = 0;
    double fYMax = 10;
    // Axis labels are off by default, and their spacing in world units defaults to 1.
    bool fXMarks = false;
    QFont fXMarksFont;
    double fXMarksInterval = 1;
    bool fYMarks = false;
    QFont fYMarksFont;
    double fYMarksInterval = 1;
    QFont fTitleFont;
    bool fTextOnDiagram = false;
    QString fText1, fText2, fText3;
    double fTexty1 = 0, fTexty2 = 0, fTexty3 = 0;
    TPlotMode fPlotMode = pmLine;
    QPen fPlotPen;
    QRect fRPlot;
    QRect fRBorder;
    bool fClr = true;
    // Per-layer counts kept apart from the vectors in Datarray. DataLength reads this array, not a
    // vector's size.
    std::array<int, LayerCount> fDataLength{};
    std::array<std::vector<Txyc>, LayerCount> Datarray;
    bool fFreeze = false;
    QString FXTitle, FYTitle;
    // Pairs a mode with an int for each layer. Value-initialisation makes each entry start as
    // pmDot and 0.
    std::array<std::pair<TPlotMode, int>, LayerCount> FLayerOpt{};
    // The flag returned by LayerOption(), false by default.
    bool FLayerOptions = false;
    int fHatastav = 0;
    // A field of this panel with its own default of a comma. It is separate from any process-wide
    // separator setting.
    QChar fDecimalSeparator = u',';
    // Picture() returns this image. fPlot is the second off-screen image.
    QImage fBorder;
    QImage fPlot;
};
