/*
 * Drives the calculation page's two DXF export chains. A button click checks that a project is
 * loaded and that the chain's table file exists. It then stores that table, locks the output view
 * and run buttons, and starts srccad on the project through the chain's runner. The runner's
 * termination callback looks at the finished command line: after srccad it reuses the same runner
 * for isocad on the stored table, and after isocad it deletes a failed drawing and unlocks the
 * page. Both chains use the window's Futtimer, which is stopped when a chain ends.
 */
#include "dxfexport.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "calcpage.h"
#include "dialogs.h"
#include "doscommandzk.h"
#include "errorguard.h"
#include "mainwindow.h"

namespace {

// sbDXFClick tells start from stop by comparing the button's caption with kDxf, so the caption
// restored at each chain end must stay equal to it.
const QString kDxf = QStringLiteral("DXF");
const QString kStop = QStringLiteral("STOP");

}  // namespace

const QString TDxfExport::kSrccad = QStringLiteral("srccad");
const QString TDxfExport::kIsocad = QStringLiteral("isocad");

TDxfExport::TDxfExport(TMainWindow& window, TCalcPage& page)
    : QObject(&page),
      w_(window),
      page_(page),
      dxf_(window.DosComDxf),
      hatdxf_(window.DosComHatdxf) {
    setObjectName(QStringLiteral("DxfExport"));
    connect(page_.sbDXF, &QToolButton::clicked, this,
            [this] { Guard(&w_, [this] { sbDXFClick(); }); });
    connect(page_.sbHatasdxf, &QToolButton::clicked, this,
            [this] { Guard(&w_, [this] { sbHatasdxfClick(); }); });
    dxf_->OnTerminated = [this](TDosCommandZk* s, const QString& r) { DosComDxfTerminated(s, r); };
    hatdxf_->OnTerminated = [this](TDosCommandZk* s, const QString& r) {
        DosComHatdxfTerminated(s, r);
    };
}

// Clearing the callbacks keeps a runner that outlives this object from calling the handlers of a
// destroyed object.
TDxfExport::~TDxfExport() {
    // The runners belong to the window and may be gone already.
    if (dxf_) dxf_->OnTerminated = nullptr;
    if (hatdxf_) hatdxf_->OnTerminated = nullptr;
}

QString TDxfExport::ConverterCommandLine(const QString& program, const QString& path) {
    return program + u' ' + TDosCommandZk::QuoteArgument(path);
}

// The trailing space makes only the whole program name match: "srccad a" is a source step,
// "srccadx a" is not.
bool TDxfExport::IsSourceStep(const QString& commandLine) {
    return commandLine.startsWith(kSrccad + u' ');
}

// For example "run1.ktr" gives "run1.dxf", and a name without the suffix, "run1", also gives
// "run1.dxf".
QString TDxfExport::DrawingOf(const QString& table) {
    const QString ktr = QStringLiteral(".ktr");
    return (table.endsWith(ktr) ? table.chopped(ktr.size()) : table) + QStringLiteral(".dxf");
}

void TDxfExport::BeginOutput(const QString& line) {
    w_.outputstr.clear();
    w_.oulinfrag = false;
    w_.OutMemo->appendPlainText(line);
}

// The command line is set before Execute because the termination handler identifies the finished
// step by it. The timer is started only when idle, so the second step does not restart it.
void TDxfExport::StartStep(TDosCommandZk* runner, const QString& commandLine) {
    runner->CommandLine = commandLine;
    w_.RunLogStart(commandLine, false);
    runner->Execute();
    if (!w_.Futtimer->isActive()) w_.Futtimer->start();
}

void TDxfExport::EndChain() {
    w_.Futtimer->stop();
    w_.DrawFeedback(true);
    w_.OutMemo->setEnabled(true);
}

// ---- Contour table --------------------------------------------------------------

void TDxfExport::sbDXFClick() {
    // Any caption other than kDxf means a chain is running, so the click stops the runner's
    // current step instead of starting one.
    if (page_.sbDXF->text() != kDxf) {
        w_.DosComDxf->Stop();
        return;
    }
    if (w_.futid.isEmpty()) {
        MessageDlg(&w_, QStringLiteral("Nincs projekt betöltve!"), TMsgType::Warning, mbOK);
        return;
    }
    const QString table = page_.RunBase() + QStringLiteral(".ktr");
    if (!QFile::exists(table)) {
        ShowMessage(&w_, QStringLiteral("Nincs kontúrfájl Futassa a kontúrozást előbb!"));
        return;
    }
    contourTable_ = table;
    w_.OutMemo->setEnabled(false);
    BeginOutput(QStringLiteral("Források DXF létrehozása:"));
    // sbDXF is re-enabled after SetRunButtons(true), which turns the run buttons off, so it stays
    // usable as the stop button.
    page_.sbDXF->setText(kStop);
    page_.SetRunButtons(true);
    page_.sbDXF->setEnabled(true);
    StartStep(w_.DosComDxf, ConverterCommandLine(kSrccad, w_.futid));
}

void TDxfExport::DosComDxfTerminated(TDosCommandZk* sender, const QString& futeredmeny) {
    w_.RunLogAppend(futeredmeny);
    // A null sender falls back to the window's runner, which is the one this chain started.
    TDosCommandZk* runner = sender ? sender : w_.DosComDxf;
    if (IsSourceStep(runner->CommandLine)) {
        // Whatever srccad's result, the contour table follows.
        w_.OutMemo->appendPlainText(QStringLiteral("Kontúrfájl->DXF konverzió:"));
        StartStep(runner, ConverterCommandLine(kIsocad, contourTable_));
        return;
    }
    // Only isocad's result decides the deletion, and the path comes from the table stored when the
    // chain started.
    if (futeredmeny != dosresult::kOk) QFile::remove(DrawingOf(contourTable_));
    EndChain();
    page_.sbDXF->setText(kDxf);
    page_.SetRunButtons(false);
}

// ---- Impact area ----------------------------------------------------------------

void TDxfExport::sbHatasdxfClick() {
    if (w_.futid.isEmpty()) {
        MessageDlg(&w_, QStringLiteral("Nincs projekt betöltve!"), TMsgType::Warning, mbOK);
        return;
    }
    const QString table = page_.ImpactAreaOutlineFile();
    if (!QFile::exists(table)) {
        ShowMessage(&w_, QStringLiteral("Nem található a kontúrfáj: ") + table);
        return;
    }
    impactTable_ = table;
    // No button serves as stop: this also keeps sbHatasdxf off for the chain.
    page_.SetRunButtons(true);
    w_.OutMemo->setEnabled(false);
    BeginOutput(QStringLiteral("Források DXF létrehozása:"));
    StartStep(w_.DosComHatdxf, ConverterCommandLine(kSrccad, w_.futid));
}

void TDxfExport::DosComHatdxfTerminated(TDosCommandZk* sender, const QString& futeredmeny) {
    w_.RunLogAppend(futeredmeny);
    TDosCommandZk* runner = sender ? sender : w_.DosComHatdxf;
    if (IsSourceStep(runner->CommandLine)) {
        w_.OutMemo->appendPlainText(QStringLiteral("Hatásterület DXF létrehozása:"));
        StartStep(runner, ConverterCommandLine(kIsocad, impactTable_));
        return;
    }
    if (futeredmeny != dosresult::kOk) QFile::remove(DrawingOf(impactTable_));
    EndChain();
    page_.SetRunButtons(false);
}
