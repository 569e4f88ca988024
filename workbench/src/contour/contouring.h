#pragma once
// TContouring: contour lines of the current run's concentration grid through
// gnuplot. Its controls sit in the contouring group of the calculation page
// (beside the height list cbMag and the buttons "KONTÚROZÁS" and "DXF"):
// the number of lines, automatic levels from the grid maximum, or a start
// and step in ug/m3 or ng/m3. "KONTÚROZÁS" writes the script base + ".plt"
// (base = futnev + futmag) and runs gnuplot on it through the window's
// runner DosComKontur; gnuplot writes the contour table base + ".ktr". While
// gnuplot runs the button reads "STOP".
//
// The object belongs to the calculation page; the GIS link reaches it with
// findChild<TContouring*>() and calls sbKonturozasClick.
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class TCalcPage;
class TDosCommandZk;
class TMainWindow;

class TContouring : public QObject {
    Q_OBJECT

public:
    TContouring(TMainWindow& window, TCalcPage& page);
    ~TContouring() override;

    QSpinBox* seVonalszam;    // number of lines, 1..10
    QCheckBox* cbAutokontur;  // levels from the grid maximum
    QSpinBox* seMinkonc;      // first level, 1..10000
    QSpinBox* seLepeskoz;     // step, 1..1000
    QRadioButton* rbUG;       // unit of the two manual values
    QRadioButton* rbNG;

    // The manual controls are enabled exactly when the levels are not automatic.
    void cbAutokonturClick();
    // Rescales the manual values to the unit now chosen.
    void rbUGClick();
    // Starts the contouring, or stops the running gnuplot.
    void sbKonturozasClick();
    void DosComKonturTerminated(TDosCommandZk* sender, const QString& futeredmeny);

private:
    void BuildControls();
    // Caption "KONTÚROZÁS", output view enabled, run buttons refreshed.
    void BackToIdle();

    TMainWindow& w_;
    TCalcPage& page_;
    QPointer<TDosCommandZk> runner_;
    QString runningTable_;  // the contour table of the run in progress
};
