/*
 * Plot widget that draws layered series of coloured points as dots, joined lines or bars over a
 * grid with axis labels, titles, three coloured threshold lines and a distance marker. Two
 * off-screen images hold the picture: Redraw computes margins and scale and paints the frame, grid
 * and texts into fBorder, then DrawPoints restores the plot area in fPlot from fBorder, draws
 * every visible point there and copies that area back. AddXY draws only the new point into fPlot
 * and copies just the rectangle it touched. paintEvent paints the bevels and then blits fBorder,
 * while Freeze holds back the copying and the screen updates until it is lifted.
 */
#include "plotpanelzk.h"

#include "plotpanelmath.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

using plotmath::Pix;
using plotmath::RoundEven;

namespace {

// A rectangle given by its left, top, right and bottom edges, the right
// and bottom ones exclusive.
QRect EdgeRect(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// Segments are clipped to the picture plus this much before they are
// rounded, so that far-away points keep the direction of their lines.
constexpr double kClipSlack = 64;

// Colours of the three threshold lines, in the order of fTexty1, fTexty2 and fTexty3; DrawMarker
// uses the same ones.
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

}  // namespace

// Each layer starts with a placeholder point at index 0 and a length of 1. Index 0 is never drawn,
// so a length of 1 means an empty layer. The final Redraw builds both images before the first
// paint.
TPlotPanelZk_VCL::TPlotPanelZk_VCL(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("PlotPanelZk1"));
    resize(300, 200);
    setMouseTracking(true);
    // paintEvent fills the whole widget itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    fGridColor = Qt::black;
    fBackColor = Qt::white;
    fColor = palette().color(QPalette::Window);
    fXMarksFont = OwnedFont(font());
    fYMarksFont = OwnedFont(font());
    fTitleFont = OwnedFont(font());
    fPlotPen = QPen(Qt::black, 1);
    for (int l = 0; l < LayerCount; ++l) {
        FLayerOpt[l] = {pmLine, 1};
        fDataLength[l] = 1;
        Datarray[l].assign(1, Txyc{});
    }
    Redraw();
}

TPlotPanelZk_VCL::~TPlotPanelZk_VCL() = default;

// Fonts are kept with a pixel height, so that the margins, which follow the
// font heights, do not depend on the screen's resolution.
QFont TPlotPanelZk_VCL::OwnedFont(const QFont& f) {
    QFont owned = f;
    // A font given in points becomes pixels at 96 per inch: 9 pt gives 12 px, and a font without a
    // point size counts as 8 pt, which gives 11 px.
    if (owned.pixelSize() <= 0) {
        const double pt = f.pointSizeF() > 0 ? f.pointSizeF() : 8;
        owned.setPixelSize(std::max(1, static_cast<int>(std::lround(pt * 96 / 72))));
    }
    return owned;
}

// --- property writes ------------------------------------------------------

void TPlotPanelZk_VCL::StyleChanged() { Redraw(); }

void TPlotPanelZk_VCL::setGridColor(const QColor& c) {
    fGridColor = c;
    Redraw();
}
void TPlotPanelZk_VCL::setBackColor(const QColor& c) {
    fBackColor = c;
    Redraw();
}
void TPlotPanelZk_VCL::setColor(const QColor& c) {
    fColor = c;
    Redraw();
}
void TPlotPanelZk_VCL::setBevelWidth(int w) {
    fBevelWidth = std::max(0, w);
    Redraw();
}
void TPlotPanelZk_VCL::setBevelInner(TBevelCut b) {
    fBevelInner = b;
    // Bevels are painted only in paintEvent, so a repaint is enough and the picture is not
    // composed again.
    update();
}
void TPlotPanelZk_VCL::setBevelOuter(TBevelCut b) {
    fBevelOuter = b;
    update();
}
void TPlotPanelZk_VCL::setMargin(int m) {
    fMargin = m;
    Redraw();
}

// A non-finite range value is refused (the old one stays); magnitudes are
// limited so that a range can always be widened by one unit.
void TPlotPanelZk_VCL::setXMin(double v) {
    // An overlap pushes the other end one unit away. Near the limit, setXMin(2e15) clamps to 1e15,
    // and setXMax(1e15 + 1) clamps back to 1e15, so it calls setXMin(1e15 - 1) and the range ends
    // up as [1e15 - 1, 1e15].
    if (std::isfinite(v)) fXMin = plotmath::ClampWorld(v);
    if (fXMin >= fXMax) setXMax(fXMin + 1);
    Redraw();
}

void TPlotPanelZk_VCL::setXMax(double v) {
    if (std::isfinite(v)) fXMax = plotmath::ClampWorld(v);
    if (fXMax <= fXMin) setXMin(fXMax - 1);
    Redraw();
}

void TPlotPanelZk_VCL::setYMin(double v) {
    if (std::isfinite(v)) fYMin = plotmath::ClampWorld(v);
    if (fYMin >= fYMax) setYMax(fYMin + 1);
    Redraw();
}

void TPlotPanelZk_VCL::setYMax(double v) {
    if (std::isfinite(v)) fYMax = plotmath::ClampWorld(v);
    if (fYMax <= fYMin) setYMin(fYMax - 1);
    Redraw();
}

void TPlotPanelZk_VCL::setXMarks(bool on) {
    fXMarks = on;
    Redraw();
}
void TPlotPanelZk_VCL::setYMarks(bool on) {
    fYMarks = on;
    Redraw();
}

void TPlotPanelZk_VCL::setXMarksInterval(double v) {
    fXMarksInterval = plotmath::SanitiseInterval(v);
    Redraw();
}

void TPlotPanelZk_VCL::setYMarksInterval(double v) {
    fYMarksInterval = plotmath::SanitiseInterval(v);
    Redraw();
}

void TPlotPanelZk_VCL::setXMarksFont(const QFont& f) {
    fXMarksFont = OwnedFont(f);
    StyleChanged();
}
void TPlotPanelZk_VCL::setYMarksFont(const QFont& f) {
    fYMarksFont = OwnedFont(f);
    StyleChanged();
}
void TPlotPanelZk_VCL::setTitleFont(const QFont& f) {
    fTitleFont = OwnedFont(f);
    StyleChanged();
}
void TPlotPanelZk_VCL::setPlotPen(const QPen& p) {
    fPlotPen = p;
    StyleChanged();
}
void TPlotPanelZk_VCL::setPlotMode(TPlotMode m) {
    fPlotMode = m;
    Redraw();
}
void TPlotPanelZk_VCL::setXTitle(const QString& t) {
    FXTitle = t;
    Redraw();
}
void TPlotPanelZk_VCL::setYTitle(const QString& t) {
    FYTitle = t;
    Redraw();
}

void TPlotPanelZk_VCL::setLayerOption(bool on) {
    // Only switching off is honoured here; LayerOptions is what switches the per-layer settings
    // on.
    if (!on) FLayerOptions = false;
}

void TPlotPanelZk_VCL::setTextOnDiagram(bool on) {
    fTextOnDiagram = on;
    Redraw();
}
void TPlotPanelZk_VCL::setText1(const QString& t) {
    fText1 = t;
    Redraw();
}
void TPlotPanelZk_VCL::setText2(const QString& t) {
    fText2 = t;
    Redraw();
}
void TPlotPanelZk_VCL::setText3(const QString& t) {
    fText3 = t;
    Redraw();
}
void TPlotPanelZk_VCL::setTexty1(double v) {
    fTexty1 = v;
    Redraw();
}
void TPlotPanelZk_VCL::setTexty2(double v) {
    fTexty2 = v;
    Redraw();
}
void TPlotPanelZk_VCL::setTexty3(double v) {
    fTexty3 = v;
    Redraw();
}
void TPlotPanelZk_VCL::setHatastav(int metres) {
    fHatastav = metres;
    Redraw();
}
void TPlotPanelZk_VCL::setDecimalSeparator(QChar c) {
    fDecimalSeparator = c;
    Redraw();
}

// --- operations -----------------------------------------------------------

void TPlotPanelZk_VCL::Clear() {
    // fClr makes the next line-mode point begin a new line instead of joining the last pixel
    // drawn.
    fClr = true;
    fTextOnDiagram = false;
    for (int l = 0; l < LayerCount; ++l) {
        Datarray[l].resize(1);
        fDataLength[l] = 1;
    }
    Redraw();
}

void TPlotPanelZk_VCL::AddXY(double x, double y, const QColor& color, int Layer) {
    // The mask maps any layer number into 0..7, so layer 9 writes to layer 1.
    const int l = Layer & 7;
    // The first point of an empty layer must not connect to a position left over from earlier
    // data.
    if (fDataLength[l] == 1) fClr = true;
    ++fDataLength[l];
    // Points of a hidden layer beyond the new length are dropped here.
    Datarray[l].resize(fDataLength[l]);
    Datarray[l].back() = Txyc{x, y, color};
    PlotPoint(Datarray[l].back(), l);
}

void TPlotPanelZk_VCL::AddXY(double x, double y) {
    // Drawing with the panel pen's colour on layer 0 switches the per-layer options off, so
    // fPlotMode and the pen width apply.
    FLayerOptions = false;
    AddXY(x, y, fPlotPen.color(), 0);
}

void TPlotPanelZk_VCL::AutoScale(int Layer) {
    const int l = Layer & 7;
    // The length counts the placeholder, so fewer than 3 means fewer than two points.
    if (fDataLength[l] < 3) return;
    // Points that cannot be placed take no part in the fit.
    std::vector<const Txyc*> pts;
    pts.reserve(fDataLength[l] - 1);
    for (int i = 1; i < fDataLength[l]; ++i) {
        const Txyc& p = Datarray[l][i];
        if (std::isfinite(p.x) && std::isfinite(p.y)) pts.push_back(&p);
    }
    if (pts.size() < 2) return;

    // The first two points seed the range. If they are equal, hi starts at lo * 1.001, so two
    // points at 5 give [5, 5.005]. Two points at 0 leave hi at 0, and OpenRange turns that into
    // [0, 1].
    auto fit = [&](auto coord, double& lo, double& hi) {
        lo = coord(*pts[0]);
        hi = lo * 1.001;
        const double second = coord(*pts[1]);
        if (second > lo) {
            hi = second;
        } else if (lo > second) {
            hi = lo;
            lo = second;
        }
        for (size_t i = 2; i < pts.size(); ++i) {
            const double v = coord(*pts[i]);
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
        lo = plotmath::ClampWorld(lo);
        hi = plotmath::ClampWorld(hi);
        plotmath::OpenRange(lo, hi);
    };
    fit([](const Txyc& p) { return p.x; }, fXMin, fXMax);
    fit([](const Txyc& p) { return p.y; }, fYMin, fYMax);
    // The intervals are written directly, not through the setters, so the picture is redrawn only
    // once.
    fXMarksInterval = plotmath::AutoInterval(fXMax - fXMin);
    fYMarksInterval = plotmath::AutoInterval(fYMax - fYMin);
    Redraw();
}

void TPlotPanelZk_VCL::Freeze(bool frozen) {
    if (frozen) {
        fFreeze = true;
        return;
    }
    fFreeze = false;
    // Everything drawn into fPlot while frozen reaches fBorder and the screen in one update.
    CopyPlotToBorder(fRPlot);
    ShowOnScreen(fRBorder);
}

void TPlotPanelZk_VCL::HideLayer(int Layer) {
    // The points stay in Datarray; UnHideLayer restores the length from the vector's size.
    fDataLength[Layer & 7] = 1;
    Redraw();
}

void TPlotPanelZk_VCL::UnHideLayer(int Layer) {
    const int l = Layer & 7;
    fDataLength[l] = static_cast<int>(Datarray[l].size());
    Redraw();
}

bool TPlotPanelZk_VCL::ConvertS2W(int X, int Y, double& WX, double& WY) const {
    // This is the inverse of PixelX and PixelY without rounding. The y axis is flipped because
    // screen y grows downwards, and the result says whether the point lies inside both ranges.
    WX = fXMin + (X - fMarginLeft) / Xqnt;
    WY = fYMin + (height() - fMarginBottom - Y) / Yqnt;
    return fXMin <= WX && WX <= fXMax && fYMin <= WY && WY <= fYMax;
}

void TPlotPanelZk_VCL::LayerOptions(int Layer, TPlotMode mode, int PenWidth) {
    FLayerOptions = true;
    // While FLayerOptions is set, DrawPoint takes the mode and width from the point's layer and
    // ignores the panel's own plot mode.
    FLayerOpt[Layer & 7] = {mode, PenWidth};
}

int TPlotPanelZk_VCL::PixelX(double x) const { return fMarginLeft + Pix((x - fXMin) * Xqnt); }

int TPlotPanelZk_VCL::PixelY(double y) const {
    return height() - fMarginBottom - Pix((y - fYMin) * Yqnt);
}

// --- composing the picture ------------------------------------------------

void TPlotPanelZk_VCL::CalcScale() {
    R2Width = width() - fMarginLeft - fMarginRight;
    R2Height = height() - fMarginTop - fMarginBottom;
    // A panel smaller than its margins still gets a finite scale.
    Xqnt = std::max(R2Width, 1) / (fXMax - fXMin);
    Yqnt = std::max(R2Height, 1) / (fYMax - fYMin);
}

void TPlotPanelZk_VCL::Redraw() {
    const int W = width();
    const int H = height();
    const int bw = fBevelWidth;

    // Each title or mark row adds its font height plus 2 px. The left margin's 27 px is the strip
    // that DrawLabels fills with Y labels, and the right margin's extra 20 px holds the threshold
    // texts. fMarginTop is not changed here.
    fMarginBottom = fMargin;
    if (!FXTitle.isEmpty()) fMarginBottom += std::abs(fTitleFont.pixelSize()) + 2;
    if (fXMarks) fMarginBottom += std::abs(fXMarksFont.pixelSize()) + 2;
    fMarginLeft = fMargin;
    if (!FYTitle.isEmpty()) fMarginLeft += std::abs(fTitleFont.pixelSize()) + 2;
    if (fYMarks) fMarginLeft += 27;
    fMarginRight = fMargin + 20;
    CalcScale();

    const QSize borderSize(std::max(W - 2 * bw, 1), std::max(H - 2 * bw, 1));
    // The images are allocated again only when their size changes; otherwise they are reused and
    // fully repainted.
    if (fBorder.size() != borderSize) fBorder = QImage(borderSize, QImage::Format_RGB32);
    const QSize plotSize(std::max(W, 1), std::max(H, 1));
    if (fPlot.size() != plotSize) fPlot = QImage(plotSize, QImage::Format_RGB32);

    fRBorder = EdgeRect(2 * bw, 2 * bw, W - 2 * bw, H - 2 * bw);
    fRPlot = EdgeRect(fMarginLeft, fMarginTop, W - fMarginRight, H - fMarginBottom);

    {
        QPainter p(&fBorder);
        p.fillRect(fBorder.rect(), fColor);
        if (fRPlot.isValid()) p.fillRect(fRPlot, fBackColor);
        DrawGrid(p);
        DrawTitles(p);
        QColor pen = fGridColor;
        // The returned colour, red after the threshold lines and the grid colour otherwise, is
        // what the marker uses when no threshold is lowest.
        if (fTextOnDiagram) pen = DrawReferenceLines(p, pen);
        DrawMarker(p, pen);
        DrawLabels(p);
    }
    // The painter on fBorder has ended by now, because DrawPoints both reads and writes that
    // image.
    DrawPoints();
}

void TPlotPanelZk_VCL::DrawGrid(QPainter& p) {
    const int H = height();
    const int W = width();
    p.setPen(QPen(fGridColor, 1));
    plotmath::ForEachGridValue(fXMin, fXMax, fXMarksInterval, [&](double gx) {
        const int x = fMarginLeft + Pix((gx - fXMin) * Xqnt);
        p.drawLine(x, fMarginTop, x, H - fMarginBottom);
    });
    plotmath::ForEachGridValue(fYMin, fYMax, fYMarksInterval, [&](double gy) {
        const int y = H - fMarginBottom - Pix((gy - fYMin) * Yqnt);
        p.drawLine(fMarginLeft, y, W - fMarginRight, y);
    });
}

void TPlotPanelZk_VCL::TextOutOpaque(QPainter& p, int x, int y, const QString& s) {
    const QFontMetrics fm(p.font());
    // The box is filled with the panel colour first so that the text hides any grid lines behind
    // it; y is the top of the text, and the baseline lies one ascent below it.
    p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), fColor);
    p.drawText(x, y + fm.ascent(), s);
}

// Draws s turned counter-clockwise by angle degrees about its top-left
// corner (x, y); at 90 degrees it reads upwards from y.
void TPlotPanelZk_VCL::TextOutRotated(QPainter& p, int x, int y, int angle, const QString& s) {
    p.save();
    p.translate(x, y);
    // Positive angles in Qt turn clockwise on a y-down surface, so the angle is negated to turn
    // counter-clockwise.
    p.rotate(-angle);
    TextOutOpaque(p, 0, 0, s);
    p.restore();
}

void TPlotPanelZk_VCL::DrawTitles(QPainter& p) {
    const int W = width();
    const int H = height();
    p.setPen(Qt::black);
    p.setFont(fTitleFont);
    const QFontMetrics fm(fTitleFont);
    if (!FXTitle.isEmpty()) {
        const int w = fm.horizontalAdvance(FXTitle);
        TextOutOpaque(p, (W - w) / 3, H - fMarginBottom / 2, FXTitle);
    }
    if (!FYTitle.isEmpty()) {
        const int w = fm.horizontalAdvance(FYTitle);
        // The title starts half its width below the middle of the plot height and reads upwards,
        // so it is centred on that height.
        TextOutRotated(p, 5, (H - fMarginBottom) / 2 + w / 2, 90, FYTitle);
    }
}

QColor TPlotPanelZk_VCL::DrawReferenceLines(QPainter& p, QColor pen) {
    const int W = width();
    const int B = height() - fMarginBottom;
    const int rows[3] = {B - Pix((fTexty1 - fYMin) * Yqnt), B - Pix((fTexty2 - fYMin) * Yqnt),
                         B - Pix((fTexty3 - fYMin) * Yqnt)};
    const QString* texts[3] = {&fText1, &fText2, &fText3};
    const QColor colours[3] = {kGreen, kYellow, kRed};

    p.setFont(fTitleFont);
    p.setPen(Qt::black);
    // The texts go just right of the plot area, raised 7 px to sit beside their lines.
    for (int i = 0; i < 3; ++i) TextOutOpaque(p, W - fMarginRight + 5, rows[i] - 7, *texts[i]);
    for (int i = 0; i < 3; ++i) {
        pen = colours[i];
        p.setPen(QPen(pen, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(fMarginLeft, rows[i], W - fMarginRight, rows[i]);
    }
    return pen;
}

void TPlotPanelZk_VCL::DrawMarker(QPainter& p, QColor pen) {
    // A distance of 0 draws no marker at all.
    if (fHatastav == 0) return;
    const int B = height() - fMarginBottom;
    const int mx = fMarginLeft + Pix((fHatastav - fXMin) * Xqnt);

    const QString text =
        QStringLiteral("Hatástávolság: ") + QString::number(fHatastav) + QStringLiteral(" m");
    p.setFont(fXMarksFont);
    p.setPen(Qt::black);
    TextOutOpaque(p, mx - QFontMetrics(fXMarksFont).horizontalAdvance(text) / 2,
                  height() - fMarginBottom / 2, text);

    // The marker rises to the lowest threshold; a tie leaves it at zero.
    double level = 0;
    // For example, thresholds 3, 5, 5 raise a green bar to 3, while 5, 5, 7 have no strict
    // minimum, so the bar stays at 0 in the colour passed in.
    if (fTexty1 < fTexty2 && fTexty1 < fTexty3) {
        level = fTexty1;
        pen = kGreen;
    } else if (fTexty2 < fTexty1 && fTexty2 < fTexty3) {
        level = fTexty2;
        pen = kYellow;
    } else if (fTexty3 < fTexty1 && fTexty3 < fTexty2) {
        level = fTexty3;
        pen = kRed;
    }
    p.setPen(QPen(pen, 2, Qt::SolidLine, Qt::FlatCap));
    // A solid bar runs from the level down to the axis, and a dotted tick continues 12 px below it
    // into the label row.
    p.drawLine(mx, B - Pix((level - fYMin) * Yqnt), mx, B);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine, Qt::FlatCap));
    p.drawLine(mx, B, mx, B + 12);
}

void TPlotPanelZk_VCL::DrawLabels(QPainter& p) {
    const int B = height() - fMarginBottom;
    p.setPen(Qt::black);
    if (fXMarks) {
        p.setFont(fXMarksFont);
        const QFontMetrics fm(fXMarksFont);
        plotmath::ForEachGridValue(fXMin, fXMax, fXMarksInterval, [&](double v) {
            const QString s = plotmath::LabelText(v, fDecimalSeparator);
            const int w = fm.horizontalAdvance(s);
            // Each X label is centred under its grid line, 3 px below the axis.
            TextOutOpaque(p, fMarginLeft + Pix((v - fXMin) * Xqnt) - w / 2, B + 3, s);
        });
    }
    if (fYMarks) {
        p.setFont(fYMarksFont);
        const QFontMetrics fm(fYMarksFont);
        plotmath::ForEachGridValue(fYMin, fYMax, fYMarksInterval, [&](double v) {
            const QString s = plotmath::LabelText(v, fDecimalSeparator);
            // Y labels sit in the 27 px strip left of the plot, centred on their grid lines.
            TextOutOpaque(p, fMarginLeft - 27, B - fm.height() / 2 - Pix((v - fYMin) * Yqnt), s);
        });
    }
}

void TPlotPanelZk_VCL::DrawPoints() {
    if (fRPlot.isValid()) {
        QPainter p(&fPlot);
        // Source mode copies the frame's plot area exactly, so the points drawn before vanish
        // before every point is drawn again.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(fRPlot.topLeft(), fBorder, fRPlot);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const bool saved = fFreeze;
        fFreeze = true;
        for (int l = 0; l < LayerCount; ++l) {
            if (fDataLength[l] <= 1) continue;
            // Each layer's line starts afresh rather than joining the last point of the previous
            // layer.
            fClr = true;
            for (int i = 1; i < fDataLength[l]; ++i) DrawPoint(p, Datarray[l][i], l);
        }
        fFreeze = saved;
    }
    CopyPlotToBorder(fRPlot);
    if (!fFreeze) ShowOnScreen(fRBorder);
}

// Draws one point on fPlot and returns the rectangle it may have touched.
QRect TPlotPanelZk_VCL::DrawPoint(QPainter& p, const Txyc& pt, int layer) {
    const int B = height() - fMarginBottom;
    const int ML = fMarginLeft;
    const double dx = (pt.x - fXMin) * Xqnt;
    const double dy = (pt.y - fYMin) * Yqnt;
    QPen pen = fPlotPen;
    pen.setColor(pt.c);
    int w = fPlotPen.width();
    if (FLayerOptions) {
        fPlotMode = FLayerOpt[layer].first;
        if (fPlotMode != pmDot)
            pen.setWidth(FLayerOpt[layer].second);
        else
            w = FLayerOpt[layer].second;
    }
    // With w = 3, h is 1 and the dot covers 3 px from one left of the point, with the right edge
    // exclusive.
    const int h = w / 2;
    const bool placed = std::isfinite(dx) && std::isfinite(dy);
    const int grow = std::max(pen.width(), 1) + 2;

    switch (fPlotMode) {
        case pmDot: {
            if (!placed || w <= 0) return {};
            const QRect r = EdgeRect(Pix(ML - h + dx), B + h - w - Pix(dy), ML + Pix(dx) - h + w,
                                     B + h - Pix(dy));
            p.fillRect(r, pt.c);
            return r;
        }
        case pmLine: {
            const double nx = ML + dx;
            const double ny = B - dy;
            const double lx = LastXpixDrawn[layer];
            const double ly = LastYpixDrawn[layer];
            // The position is recorded even when no line is drawn; an unplaced point records NaN,
            // so the next point starts a new piece.
            LastXpixDrawn[layer] = placed ? nx : NAN;
            LastYpixDrawn[layer] = placed ? ny : NAN;
            // The first point after a clear only records its position.
            if (fClr) {
                fClr = false;
                return {};
            }
            if (!placed || !std::isfinite(lx) || !std::isfinite(ly)) return {};
            double x0 = RoundEven(lx), y0 = RoundEven(ly);
            double x1 = ML + RoundEven(dx), y1 = RoundEven(B - dy);
            if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return {};
            // Clipping in doubles before Pix keeps the line's direction; otherwise Pix would clamp
            // far-away ends to ±1e6 and bend the line.
            if (!plotmath::ClipSegment(x0, y0, x1, y1, -kClipSlack, -kClipSlack,
                                       width() + kClipSlack, height() + kClipSlack))
                return {};
            const QPoint a(Pix(x0), Pix(y0));
            const QPoint b(Pix(x1), Pix(y1));
            p.setPen(pen);
            p.drawLine(a, b);
            // The rectangle is grown by the pen width plus 2 px so that it covers the line's full
            // width and ends.
            return QRect(a, b).normalized().adjusted(-grow, -grow, grow, grow);
        }
        case pmBar: {
            if (!placed) return {};
            const int x = ML + Pix(dx);
            // Bars rise or fall from the y = 0 line to the point.
            const int y0 = B - Pix((0 - fYMin) * Yqnt);
            const int y1 = B - Pix(dy);
            p.setPen(pen);
            p.drawLine(x, y0, x, y1);
            return QRect(QPoint(x, y0), QPoint(x, y1))
                .normalized()
                .adjusted(-grow, -grow, grow, grow);
        }
    }
    return {};
}

void TPlotPanelZk_VCL::PlotPoint(const Txyc& pt, int layer) {
    QRect touched;
    {
        QPainter p(&fPlot);
        touched = DrawPoint(p, pt, layer);
    }
    // While frozen, fPlot still changes, but nothing is copied or shown until Freeze(false).
    if (fFreeze || touched.isEmpty()) return;
    // Only the touched part of the plot area differs between the images.
    CopyPlotToBorder(touched);
    ShowOnScreen(touched);
}

void TPlotPanelZk_VCL::CopyPlotToBorder(const QRect& r) {
    // Only the plot area is copied, so labels and the frame in fBorder stay untouched.
    const QRect area = r.intersected(fRPlot).intersected(fBorder.rect());
    if (area.isEmpty()) return;
    QPainter p(&fBorder);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), fPlot, area);
}

void TPlotPanelZk_VCL::ShowOnScreen(const QRect& r) {
    const QRect area = r.intersected(fRBorder);
    // update only schedules a repaint of that part, and Qt merges repeated requests.
    if (!area.isEmpty()) update(area);
}

// --- widget events --------------------------------------------------------

void TPlotPanelZk_VCL::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, fColor);

    auto bevel = [&](const QRect& r, TBevelCut cut) {
        if (cut == bvNone || fBevelWidth <= 0) return;
        const QColor light = Qt::white;
        const QColor dark(128, 128, 128);
        // A lowered cut is dark at the top left and light at the bottom right; a raised cut is the
        // reverse.
        const QColor& tl = cut == bvLowered ? dark : light;
        const QColor& br = cut == bvLowered ? light : dark;
        for (int i = 0; i < fBevelWidth; ++i) {
            const QRect q = r.adjusted(i, i, -i, -i);
            p.setPen(tl);
            p.drawLine(q.topLeft(), q.topRight());
            p.drawLine(q.topLeft(), q.bottomLeft());
            p.setPen(br);
            p.drawLine(q.bottomLeft(), q.bottomRight());
            p.drawLine(q.topRight(), q.bottomRight());
        }
    };
    bevel(all, fBevelOuter);
    // The inner bevel lies just inside the outer one.
    bevel(all.adjusted(fBevelWidth, fBevelWidth, -fBevelWidth, -fBevelWidth), fBevelInner);

    // The picture keeps the panel's coordinates; only its picture area shows.
    const QRect area = fRBorder.intersected(fBorder.rect());
    if (!area.isEmpty()) p.drawImage(area.topLeft(), fBorder, area);
}

// Only a real change of size needs the picture composed anew.
void TPlotPanelZk_VCL::resizeEvent(QResizeEvent*) {
    if (fPlot.size() != QSize(std::max(width(), 1), std::max(height(), 1))) Redraw();
}

void TPlotPanelZk_VCL::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The coordinates are widget pixels; ConvertS2W turns them into world values.
    emit MouseMove(pos.x(), pos.y());
    QWidget::mouseMoveEvent(event);
}
