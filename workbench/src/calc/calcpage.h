#pragma once
// TCalcPage: the calculation page tsSzamitas. "Számítás" scans the editor
// for the pollutants ("LSZ") and receptor heights ("REC"); the user chooses
// pollutant, averaging, minutes and impact-distance averaging and starts the
// engine ("FUTTATÁS", a stop button while it runs) or its timing variant
// ("TESZT"). The page owns the run name futnev and the height suffix futmag
// from which the workbench's result-file names are derived, and
// SetRunButtons, which enables every run button of the page.
//
// The page works on its main window: the editor and project (futid,
// sc_changed), the runners DosComPlumora and DosComTeszt, the shared output
// view OutMemo, the run log and Futtimer, the run-in-progress flag.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "doscommandzk.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTimer;
class QToolButton;
class TMainWindow;

class TCalcPage : public QWidget {
    Q_OBJECT

public:
    explicit TCalcPage(TMainWindow& window);
    ~TCalcPage() override;

    // ---- Run name and choices ------------------------------------------------
    QString futszenny;                           // chosen pollutant (engine argument 2 without "*")
    QString futatlido = QStringLiteral("oras");  // "oras", "perc" or "eves"
    QString futnev;                              // run name
    QString futmag;                              // height suffix: empty or "_" + height
    bool kellteszt = false;                      // the last scan found a "REC" line
    bool kelldxfhatas = false;                   // hourly averaging: impact-area DXF allowed

    // Base of the grid, maximum and contour files: futnev + futmag.
    QString RunBase() const { return futnev + futmag; }
    // The impact-area outline of the current run name.
    QString ImpactAreaOutlineFile() const;
    // The saved output of a successful run: futnev + ".out".
    QString RunTranscriptFile() const { return futnev + QStringLiteral(".out"); }

    // ---- Controls ------------------------------------------------------------
    QComboBox* cbAnyag;
    QComboBox* cbATLAGOLAS;
    QSpinBox* sePerc;
    QLabel* lbPerc;
    QComboBox* cbHatasatlagolas;
    QToolButton* sbTeszt;
    QToolButton* sbFuttat;
    QToolButton* sbHatasdxf;
    QComboBox* cbMag;
    QToolButton* sbKonturozas;
    QToolButton* sbDXF;
    QPlainTextEdit* Tesztmemo;  // never shown: collects a timing run's output
    // The contouring controls sit here; the contouring adds its own.
    QGroupBox* KonturGroup;

    // ---- Hooks of later pages ------------------------------------------------
    // The automatic-levels check box of the contouring; run by the scan.
    std::function<void()> cbAutokonturClick;
    // A request of the GIS plug-in is in progress; its timer stops it.
    bool Qgisrunning = false;
    QPointer<QTimer> QgisTimer;  // owned by the GIS link; cleared when it goes

    // ---- Handlers ------------------------------------------------------------
    void sbSzamitasClick();
    void cbAnyagChange();
    void cbATLAGOLASChange();
    void cbMagChange();
    void Futasnev();
    void SetRunButtons(bool fut);
    void sbFuttatClick();
    void sbTesztClick();
    void DosComPlumoraNewChar(TDosCommandZk* sender, QChar c);
    void DosComPlumoraNewLine(TDosCommandZk* sender, const QString& line, TOutputType type);
    void DosComPlumoraTerminated(TDosCommandZk* sender, const QString& futeredmeny);
    void DosComTesztNewLine(TDosCommandZk* sender, const QString& line, TOutputType type);
    void DosComTesztTerminated(TDosCommandZk* sender, const QString& futeredmeny);

    // The lines of a view as they would be saved (an empty view has none).
    static QStringList MemoLines(const QPlainTextEdit* view);

private:
    // The names of an engine run, taken when it starts: its end saves or
    // deletes these files even if the choices change meanwhile.
    struct TRunFiles {
        QString transcript;
        QString grid;
        QString maximum;
    };

    QWidget* BuildParameterGroup();
    QWidget* BuildKonturGroup();
    void ConnectRunners();
    // Steps shared by both runs: the save question, then the pollutant checks.
    // False when nothing may start.
    bool PrepareRun();
    QString CommandLine(bool teszt) const;
    int EditorLineCount() const;
    void SaveTranscript(const QString& path);

    TMainWindow& w_;
    TRunFiles running_;
    QList<QPointer<TDosCommandZk>> runners_;  // the runners whose events come here
};
