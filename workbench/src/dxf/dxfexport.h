#pragma once
// TDxfExport: the two DXF export chains of the calculation page. Each runs
// two converters one after the other through its own runner: srccad on the
// input file (the sources; it names its drawing itself, input name +
// "_forrasok.dxf", and never replaces a file it did not write), then isocad
// on a contour table.
//   "DXF" (sbDXF, DosComDxf): the contour table base + ".ktr" that the
//     contouring wrote (base = futnev + futmag); isocad writes base + ".dxf".
//     While the chain runs the button reads "STOP" and ends the running step.
//   "HATÁSTER.DXF" (sbHatasdxf, DosComHatdxf): the engine's impact-area
//     outline of the run; isocad writes it with ".dxf" in place of ".ktr".
//     This chain cannot be stopped.
// The converters' output shows in the page's output view (the page binds the
// runners' line and character events); the step that ended is told by the
// runner's command line. isocad's drawing is deleted when isocad does not end
// with "OK".
//
// The object belongs to the calculation page.
#include <QObject>
#include <QPointer>
#include <QString>

class TCalcPage;
class TDosCommandZk;
class TMainWindow;

class TDxfExport : public QObject {
    Q_OBJECT

public:
    TDxfExport(TMainWindow& window, TCalcPage& page);
    ~TDxfExport() override;

    // Starts the contour-table chain, or stops its running step.
    void sbDXFClick();
    // Starts isocad after srccad, or ends the chain.
    void DosComDxfTerminated(TDosCommandZk* sender, const QString& futeredmeny);
    // Starts the impact-area chain.
    void sbHatasdxfClick();
    void DosComHatdxfTerminated(TDosCommandZk* sender, const QString& futeredmeny);

    // The converters' names, found like every child program (the workbench's
    // own folder first, then PATH).
    static const QString kSrccad;
    static const QString kIsocad;
    // A converter's command line: its name and one quoted path.
    static QString ConverterCommandLine(const QString& program, const QString& path);
    // Whether a command line is srccad's, the first step of a chain.
    static bool IsSourceStep(const QString& commandLine);
    // The drawing that isocad writes for a table: ".ktr" becomes ".dxf".
    static QString DrawingOf(const QString& table);

private:
    // Output header line of a chain's start, with no stale unfinished line.
    void BeginOutput(const QString& line);
    // Sets the command line, adds its run-log line and starts the runner.
    void StartStep(TDosCommandZk* runner, const QString& commandLine);
    // The page after a chain's last step.
    void EndChain();

    TMainWindow& w_;
    TCalcPage& page_;
    QPointer<TDosCommandZk> dxf_;
    QPointer<TDosCommandZk> hatdxf_;
    // The tables of the chains, taken when each starts: a choice changed
    // meanwhile neither redirects isocad nor deletes another run's drawing.
    QString contourTable_;
    QString impactTable_;
};
