/*
 * Shows the impact-distance chart. The page builds a tool bar, an info row and the plot panel,
 * reads a diagram file into the panel, and handles scaling, axis titles, font size, bitmap saving
 * and the cursor readout. Opening a file enables the scale and title buttons only after a
 * successful read, and the scale dialog rewrites the panel's ranges before reading the same file
 * again without automatic scaling. A read switches the decimal separator to "." and signals it,
 * lets the event loop run every 64 values, and is guarded by fReading so that no second read
 * starts meanwhile. If the page is destroyed during those event passes, the read stops without
 * touching members.
 */
#include "diagrampage.h"

#include "plotpanelzk.h"
#include "diagform.h"
#include "diagramexport.h"
#include "diagramfile.h"
#include "dialogs.h"
#include "workbencherror.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Colour of every profile point the read adds to the panel.
const QColor kProfileColour(0, 0, 255);

// Pending window messages are handled after this many profile values, so
// the page stays responsive without paying for an event pass per metre.
constexpr long long kEventStride = 64;

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// A null name leaves the object name unset.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

// A spin box value from a panel range, cut to a whole number.
int SpinValue(double v) {
    // Truncates before clamping, and clamps before the cast so an out-of-int value is pinned
    // rather than converted with undefined result, e.g. an automatic y max of 12.87 shows as 12.
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

}  // namespace

// BuildLayout runs first so every widget and the panel exist before anything refers to them; the
// axis dialog is a child of the page and is deleted with it.
TDiagramPage::TDiagramPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsGrafikon"));
    BuildLayout();
    DiagForm = new TDiagForm(this);
}

TDiagramPage::~TDiagramPage() = default;

void TDiagramPage::BuildLayout() {
    auto* caption = MakeLabel(this, "lbGrafikon", QStringLiteral("Grafikon"));
    caption->setContentsMargins(6, 3, 6, 3);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);

    // Tool bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnGrafikonTools"));
    bar->setAutoFillBackground(true);
    QPalette barPal = bar->palette();
    barPal.setColor(QPalette::Window, QColor(0, 64, 128));
    barPal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barPal);
    // The buttons keep their white captions on faces of the bar's blue in
    // every state (the style's own hover face is near white); disabled ones
    // are dimmer but still legible on the dark bar.
    bar->setStyleSheet(
        QStringLiteral("#pnGrafikonTools QLabel { color: white; }"
                       "#pnGrafikonTools QToolButton { color: white; background: transparent;"
                       " border: 1px solid transparent; border-radius: 3px; padding: 2px 6px; }"
                       "#pnGrafikonTools QToolButton:hover { background-color: rgb(0, 84, 160);"
                       " border-color: rgb(96, 144, 192); }"
                       "#pnGrafikonTools QToolButton:pressed { background-color: rgb(0, 40, 80); }"
                       "#pnGrafikonTools QToolButton:disabled { color: rgb(128, 160, 192);"
                       " background: transparent; border-color: transparent; }"));
    auto* icon = new QLabel(bar);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(24, 24));
    auto* title = MakeLabel(bar, nullptr, QStringLiteral("Hatástávolság grafikon"));
    title->setFont(bold);
    SpeedButton5 = MakeButton(bar, "SpeedButton5", QStringLiteral("Megnyit"));
    SpeedButton9 = MakeButton(bar, "SpeedButton9", QStringLiteral("Ment"));
    SpeedButton8 = MakeButton(bar, "SpeedButton8", QStringLiteral("Lépték"));
    SpeedButton11 = MakeButton(bar, "SpeedButton11", QStringLiteral("X teng. felirat"));
    SpeedButton13 = MakeButton(bar, "SpeedButton13", QStringLiteral("Y teng. felirat"));
    // Scale and title buttons stay disabled until a diagram has been read.
    SpeedButton8->setEnabled(false);
    SpeedButton11->setEnabled(false);
    SpeedButton13->setEnabled(false);
    ComboBox1 = new QComboBox(bar);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The item at index i stands for size i + 8, as ComboBox1Change computes it.
    ComboBox1->addItems({QStringLiteral("  8 px"), QStringLiteral("  9 px"),
                         QStringLiteral("10 px"), QStringLiteral("11 px"), QStringLiteral("12 px"),
                         QStringLiteral("13 px"), QStringLiteral("14 px"),
                         QStringLiteral("15 px")});
    ComboBox1->setCurrentIndex(0);
    // The list keeps the usual dark text on its light face, not the bar's white.
    QPalette comboPal = ComboBox1->palette();
    // The combo takes the application's text colours back, overriding the white it would inherit
    // from the bar's palette.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        comboPal.setColor(role, QApplication::palette().color(role));
    ComboBox1->setPalette(comboPal);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(6, 3, 6, 3);
    barRow->addWidget(icon);
    barRow->addWidget(title);
    barRow->addSpacing(16);
    for (QToolButton* b : {SpeedButton5, SpeedButton9, SpeedButton8, SpeedButton11, SpeedButton13})
        barRow->addWidget(b);
    barRow->addSpacing(16);
    barRow->addWidget(MakeLabel(bar, nullptr, QStringLiteral("Számméret:")));
    barRow->addWidget(ComboBox1);
    barRow->addStretch(1);

    // Information bar.
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("pnGrafikonInfo"));
    Label88 = MakeLabel(info, "Label88", QStringLiteral("x(hatás)="));
    Label89 = MakeLabel(info, "Label89", QStringLiteral("CGátlag="));
    Panel1 = MakeLabel(info, "Panel1", QString());
    Panel1->setFont(bold);
    Panel1->setAlignment(Qt::AlignCenter);
    Label80 = MakeLabel(info, "Label80", QStringLiteral("X="));
    Label81 = MakeLabel(info, "Label81", QStringLiteral("Y="));
    Label80->setMinimumWidth(90);
    Label81->setMinimumWidth(90);
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(6, 2, 6, 2);
    infoRow->addWidget(Label88);
    infoRow->addSpacing(12);
    infoRow->addWidget(Label89);
    infoRow->addWidget(Panel1, 1);
    infoRow->addWidget(Label80);
    infoRow->addWidget(MakeLabel(info, nullptr, QStringLiteral("[m]")));
    infoRow->addSpacing(12);
    infoRow->addWidget(Label81);
    infoRow->addWidget(MakeLabel(info, nullptr, QStringLiteral("[ug/m3]")));

    // The chart.
    PlotPanelZk1 = new TPlotPanelZk_VCL(this);
    TPlotPanelZk_VCL& pp = *PlotPanelZk1;
    pp.setGridColor(QColor(192, 220, 192));
    pp.setBackColor(QColor(240, 251, 255));
    pp.setColor(Qt::white);
    pp.setBevelOuter(bvNone);
    pp.setBevelInner(bvLowered);
    pp.setBevelWidth(1);
    pp.setMargin(15);
    pp.setXMin(0);
    pp.setXMax(10);
    pp.setYMin(0);
    pp.setYMax(10);
    pp.setXMarksInterval(1);
    pp.setYMarksInterval(1);
    pp.setXMarks(true);
    pp.setYMarks(true);
    QFont marks = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    marks.setPixelSize(11);
    marks.setBold(false);
    pp.setXMarksFont(marks);
    pp.setYMarksFont(marks);
    QFont titles = marks;
    titles.setBold(true);
    pp.setTitleFont(titles);
    pp.setPlotMode(pmLine);
    pp.setPlotPen(QPen(Qt::black, 0));
    pp.setLayerOption(false);
    pp.setTextOnDiagram(false);
    pp.setHatastav(0);
    // The panel starts with the page's current separator; setDecimalSeparator keeps both in step
    // from then on.
    pp.setDecimalSeparator(fDecimalSeparator);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(caption);
    page->addWidget(bar);
    page->addWidget(info);
    // Stretch 1 gives the chart all the height the three bars leave over.
    page->addWidget(PlotPanelZk1, 1);

    connect(SpeedButton5, &QToolButton::clicked, this, &TDiagramPage::SpeedButton5Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TDiagramPage::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TDiagramPage::SpeedButton9Click);
    connect(SpeedButton11, &QToolButton::clicked, this, &TDiagramPage::SpeedButton11Click);
    connect(SpeedButton13, &QToolButton::clicked, this, &TDiagramPage::SpeedButton13Click);
    // Connected only after the initial selection, so the 11-pixel fonts set above stay until the
    // user picks a size.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TDiagramPage::ComboBox1Change);
    connect(PlotPanelZk1, &TPlotPanelZk_VCL::MouseMove, this, &TDiagramPage::PlotPanel1MouseMove);
}

void TDiagramPage::setDecimalSeparator(QChar c) {
    fDecimalSeparator = c;
    PlotPanelZk1->setDecimalSeparator(c);
}

// Returns false when a read is already running, when the read failed (after showing the error), or
// when the page was destroyed during it. The enabled states of Open and Scale are saved and
// restored, so a rescale after a successful open leaves Scale enabled.
bool TDiagramPage::DiagRefresh(const QString& fn, bool autoleptek) {
    // The read hands control to the event loop now and then; a second read
    // started from there would interleave with this one.
    if (fReading) return false;
    fReading = true;
    const bool openEnabled = SpeedButton5->isEnabled();
    const bool scaleEnabled = SpeedButton8->isEnabled();
    SpeedButton5->setEnabled(false);
    SpeedButton8->setEnabled(false);

    bool pageGone = false;
    QString error;
    try {
        ReadDiagram(fn, autoleptek, pageGone);
    } catch (const TWorkbenchError& e) {
        error = e.Message();
    }
    // The page no longer exists, so no member may be touched; only locals are left.
    if (pageGone) return false;

    fReading = false;
    SpeedButton5->setEnabled(openEnabled);
    SpeedButton8->setEnabled(scaleEnabled);
    // The error box comes after fReading is cleared and the buttons are restored, so the page is
    // usable again while it shows.
    if (!error.isEmpty()) {
        ShowError(this, error);
        return false;
    }
    return true;
}

// The file holds, in order: project, source, pollutant, impact distance, mean concentration,
// maximum, thresholds c, a and b, a fallback distance, one unused line, then one concentration per
// metre from 0. A failure in any header field throws before the panel is cleared.
void TDiagramPage::ReadDiagram(const QString& fn, bool autoleptek, bool& pageGone) {
    // The panel and the process must format numbers with "." once a diagram is read; the signal
    // carries the change beyond the page.
    if (fDecimalSeparator != u'.') {
        setDecimalSeparator(u'.');
        emit DecimalSeparatorChanged(u'.');
    }

    TDiagLineReader in(fn);
    const QString project = in.NextText();
    const QString source = in.NextText();
    Panel1->setText(project + QStringLiteral(" - ") + source);

    // A "*" after the pollutant marks 24-hour values.
    const QString pollutantLine = in.NextText();
    // "NO2*" gives the name "NO2" with "24 órás"; "NO2" alone gives "1 órás".
    const qsizetype star = pollutantLine.indexOf(u'*');
    const QString name = star >= 0 ? pollutantLine.left(star) : pollutantLine;
    const QString averaging = star >= 0 ? QStringLiteral("24 órás") : QStringLiteral("1 órás");
    // Only this spelling of the odour pollutant is labelled in odour units.
    const bool odour = name.toUpper() == QStringLiteral("BŰZ");

    const QByteArray distanceLine = in.NextLine();
    // The distance must be a whole number, but the label shows the line's own text rather than the
    // parsed value.
    htav = DiagToInt(distanceLine);
    Label88->setText(QStringLiteral("x(hatás)= ") + DiagDecodeLine(distanceLine) +
                     QStringLiteral(" m"));
    // The mean is displayed as read and never parsed, so it is not checked.
    Label89->setText(QStringLiteral("CGátlag= ") + in.NextText() +
                     (odour ? QStringLiteral(" SZE/m3") : QStringLiteral(" µg/m3")));

    const double cgmax = DiagToFloat(in.NextLine());
    const double thresholdC = DiagToFloat(in.NextLine());
    const double thresholdA = DiagToFloat(in.NextLine());
    const double thresholdB = DiagToFloat(in.NextLine());
    const double cdist = DiagToFloat(in.NextLine());
    // Read only to step past it.
    in.NextLine();

    TPlotPanelZk_VCL& pp = *PlotPanelZk1;
    // The impact distance is zeroed and old points cleared before new ones arrive; both distance
    // and threshold labels are set again only after a complete read.
    pp.setHatastav(0);
    pp.Clear();
    // For example, maximum 40 gives y 0..52 with marks every 5.2, and impact distance 800 gives x
    // 0..1200 with marks every 120; a zero impact distance falls back to the last header distance.
    if (autoleptek) {
        const double ymax = 1.3 * cgmax;
        pp.setYMarksInterval(ymax / 10);
        pp.setYMax(ymax);
        pp.setYMin(0);
        const double xmax = htav != 0 ? 1.5 * htav : 1.5 * cdist;
        pp.setXMarksInterval(xmax / 10);
        pp.setXMax(xmax);
        pp.setXMin(0);
    }
    pp.setYTitle(averaging + u' ' + name +
                 (odour ? QStringLiteral(" koncentráció [SZE/m3]")
                        : QStringLiteral(" koncentráció [µg/m3]")));
    pp.setXTitle(QStringLiteral("A forrástól mért távolság [m]"));

    // About two drawn values per pixel of the panel, whatever the range.
    const double xmax = pp.XMax();
    // Width is floored at 1 to avoid dividing by zero. With x max 1200 on a 600-pixel panel,
    // perPixel is 4 and every fourth metre is drawn; with x max 200 it is below 1 and every metre
    // is drawn. The 1e15 cap keeps the cast in range.
    const double perPixel = 2 * xmax / std::max(pp.width(), 1);
    const long long m = perPixel >= 1 ? static_cast<long long>(std::min(perPixel, 1e15)) : 1;

    // One value per metre; the read stops at the end of the x range.
    QPointer<TDiagramPage> self(this);
    long long i = 0;
    // i counts non-empty value lines only, so blank lines do not advance the distance. The loop
    // runs while i ≤ x max: for x max 1200, at most 1201 values (metres 0..1200) are read, and the
    // rest of the file is left unread.
    while (!(double(i) > xmax) && !in.AtEnd()) {
        const QByteArray line = in.NextLine();
        if (line.isEmpty()) continue;
        const double v = DiagToFloat(line);
        // Every m-th metre is kept starting at metre 0, but every line is still parsed, so a bad
        // value anywhere in range fails the read.
        if (i % m == 0) pp.AddXY(double(i), v, kProfileColour, 0);
        ++i;
        // The QPointer becomes null if an event handled here deletes the page, and the read then
        // ends at once.
        if (i % kEventStride == 0) {
            QCoreApplication::processEvents();
            if (!self) {
                pageGone = true;
                return;
            }
        }
    }

    // Each threshold is paired with its label: c first, then a, then b, matching their order in
    // the file header.
    pp.setHatastav(htav);
    pp.setTexty1(thresholdC);
    pp.setText1(QStringLiteral("c.)"));
    pp.setTexty2(thresholdA);
    pp.setText2(QStringLiteral("a.)"));
    pp.setTexty3(thresholdB);
    pp.setText3(QStringLiteral("b.)"));
    pp.setTextOnDiagram(true);
}

// Ignored while a read runs. The chosen name is remembered before reading, so even a failed read
// makes it the proposed name next time and the file that rescaling reads.
void TDiagramPage::SpeedButton5Click() {
    if (fReading) return;
    TFileDialogOptions options;
    options.title = QStringLiteral("Open");
    options.filter = QStringLiteral("Diagram fájlok (*.dtd)");
    options.defaultSuffix = QStringLiteral("dat");
    options.initialDir = QStringLiteral(".");
    options.fileName = fDiagFileName;
    const QString fn = Dialogs().OpenFileName(this, options);
    if (fn.isEmpty()) return;
    fDiagFileName = fn;
    if (!DiagRefresh(fn, true)) return;
    // Reached only on success; a failed read leaves these buttons as they were.
    SpeedButton8->setEnabled(true);
    SpeedButton11->setEnabled(true);
    SpeedButton13->setEnabled(true);
}

// The unit is reset to µg before the values are loaded. The rescale that this toggle may trigger
// acts on the old values, which are then overwritten with the panel's range truncated to whole
// numbers.
void TDiagramPage::SpeedButton8Click() {
    if (fReading) return;
    TDiagForm& f = *DiagForm;
    f.rbUG->setChecked(true);
    f.changed = false;
    TPlotPanelZk_VCL& pp = *PlotPanelZk1;
    f.SpinEdit1->setValue(SpinValue(pp.XMin()));
    f.SpinEdit2->setValue(SpinValue(pp.XMax()));
    f.SpinEdit3->setValue(SpinValue(pp.YMin()));
    f.SpinEdit4->setValue(SpinValue(pp.YMax()));
    f.exec();
    if (!f.changed) return;

    pp.Clear();
    // ng values are divided back to µg: a y max of 500 ng becomes 0.5.
    const double d = f.rbUG->isChecked() ? 1 : 1000;
    pp.setYMax(f.SpinEdit4->value() / d);
    pp.setYMin(f.SpinEdit3->value() / d);
    pp.setYMarksInterval((pp.YMax() - pp.YMin()) / 10);
    pp.setXMax(f.SpinEdit2->value());
    pp.setXMin(f.SpinEdit1->value());
    pp.setXMarksInterval((pp.XMax() - pp.XMin()) / 10);
    // The ranges just set survive because autoleptek is false; the read only redraws the profile
    // and labels within them.
    DiagRefresh(fDiagFileName, false);
}

// Saves whatever the panel currently shows, framed, as BMP; a failed write shows its reason.
void TDiagramPage::SpeedButton9Click() {
    TFileDialogOptions options;
    options.title = QStringLiteral("Diagram mentése");
    options.filter = QStringLiteral("Windows bitkép (*.bmp)");
    options.defaultSuffix = QStringLiteral("bmp");
    options.initialDir = QStringLiteral(".");
    const QString fn = Dialogs().SaveFileName(this, options);
    if (fn.isEmpty()) return;
    QString error;
    if (!SaveDiagramBitmap(PlotPanelZk1->Picture(), fn, error)) ShowError(this, error);
}

// A cancelled box returns the current title, so the title is unchanged.
void TDiagramPage::SpeedButton11Click() {
    PlotPanelZk1->setXTitle(InputBox(this, QStringLiteral("Felirat változtatása"),
                                     QStringLiteral("X. tengely új felirata: "),
                                     PlotPanelZk1->XTitle()));
}

void TDiagramPage::SpeedButton13Click() {
    PlotPanelZk1->setYTitle(InputBox(this, QStringLiteral("Felirat változtatása"),
                                     QStringLiteral("Y. tengely új felirata: "),
                                     PlotPanelZk1->YTitle()));
}

// Index 0..7 maps to 8..15 points, applied to both mark fonts and the title font; setting a point
// size replaces the pixel size given in BuildLayout.
void TDiagramPage::ComboBox1Change(int index) {
    const int points = index + 8;
    TPlotPanelZk_VCL& pp = *PlotPanelZk1;
    QFont f = pp.XMarksFont();
    f.setPointSize(points);
    pp.setXMarksFont(f);
    f = pp.YMarksFont();
    f.setPointSize(points);
    pp.setYMarksFont(f);
    f = pp.TitleFont();
    f.setPointSize(points);
    pp.setTitleFont(f);
}

// One decimal with the page's separator, e.g. 12.345 with ',' gives "12,3".
QString TDiagramPage::Fixed1(double v) const {
    QString s = QString::number(v, 'f', 1);
    s.replace(u'.', fDecimalSeparator);
    return s.rightJustified(3, u' ');
}

void TDiagramPage::PlotPanel1MouseMove(int X, int Y) {
    double wx = 0;
    double wy = 0;
    // Outside the plot area the conversion fails and the readout is blanked rather than left at
    // the last position.
    if (PlotPanelZk1->ConvertS2W(X, Y, wx, wy)) {
        Label80->setText(QStringLiteral("X = ") + Fixed1(wx));
        Label81->setText(QStringLiteral("Y = ") + Fixed1(wy));
    } else {
        Label80->setText(QStringLiteral("X = "));
        Label81->setText(QStringLiteral("Y = "));
    }
}
