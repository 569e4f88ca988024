// The calculation request of the GIS plug-in on the main thread.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include "calcpage.h"
#include "contouring.h"
#include "datetimetext.h"
#include "doscommandzk.h"
#include "mainwindow.h"
#include "qgislink.h"
#include "workbencherror.h"

using namespace qgislink;

namespace {

QString Stamp() { return DateTimeToStr(QDateTime::currentDateTime()); }

// How long a stopped run may take to report its end.
constexpr int kStopGraceMs = 30000;

}  // namespace

bool TQgisLink::ProcessMessages(bool wait) {
    // Closing the window may destroy it, and this object with it, meanwhile.
    const QPointer<TQgisLink> self(this);
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    return !self.isNull();
}

bool TQgisLink::WaitForRun(TDosCommandZk* runner) {
    while (w_.RunInProgress()) {
        if (!QgisTimer->isActive()) {
            // The plug-in is gone or "STOP" was pressed: our run ends here, and
            // the request once its end has been handled.
            if (runner && runner->Running()) {
                runner->Stop();
                QElapsedTimer grace;
                grace.start();
                while (w_.RunInProgress() && grace.elapsed() < kStopGraceMs)
                    if (!ProcessMessages(true)) return false;
            }
            return false;
        }
        // The run indicator ticks every 50 ms: the wait always wakes.
        if (!ProcessMessages(true)) return false;
    }
    return true;
}

void TQgisLink::RunQgisJob(const TQgisRequest& request) {
    QgisTimer->start();

    // Nothing from the connection reaches the project unchecked. A request
    // that cannot be served breaks off: the plug-in expects the connection
    // to close then.
    const QString pathProblem = InputPathProblem(request.Finputfile);
    if (!pathProblem.isEmpty()) throw TWorkbenchError(pathProblem);
    TAveraging averaging;
    if (!ParseAveraging(request.Favgtime, averaging))
        throw TWorkbenchError(QStringLiteral("ismeretlen átlagolás: ") + request.Favgtime);

    // A run of the user's (or an online job) ends first.
    if (!WaitForRun(nullptr)) return;
    page_.Qgisrunning = true;

    w_.ShowMainPanel(w_.Page(TMainWindow::TPage::Adatbevitel));
    if (!ProcessMessages(false)) return;
    // The user's unsaved edits are saved without a question. A project whose
    // file could not be written is not replaced; an unnamed one whose save
    // dialog the user cancelled is given up, as the user chose.
    if (w_.sc_changed && w_.SaveProject() == TMainWindow::TSaveResult::Failed)
        throw TWorkbenchError(QStringLiteral("a megváltozott projekt nem menthető"));
    // A file that cannot be read throws and leaves the editor as it was.
    w_.LoadProject(request.Finputfile);
    if (!ProcessMessages(false)) return;

    page_.sbSzamitasClick();
    switch (averaging.mode) {
        case TAveraging::Oras:
            page_.cbATLAGOLAS->setCurrentIndex(0);
            break;
        case TAveraging::Perc:
            page_.cbATLAGOLAS->setCurrentIndex(1);
            page_.sePerc->setValue(averaging.minutes);
            break;
        case TAveraging::Eves:
            page_.cbATLAGOLAS->setCurrentIndex(2);
            break;
    }
    page_.cbATLAGOLASChange();
    if (!ProcessMessages(false)) return;

    // A position outside the list leaves no pollutant chosen: the engine run
    // below is refused with its warning, and the contouring still follows.
    const bool listed = request.Fselpol >= 0 && request.Fselpol < page_.cbAnyag->count();
    page_.cbAnyag->setCurrentIndex(listed ? request.Fselpol : -1);
    page_.cbAnyagChange();
    page_.cbHatasatlagolas->setCurrentIndex(NeedsDailyImpactAveraging(page_.futszenny) ? 1 : 0);
    page_.cbATLAGOLASChange();

    w_.RunLogAdd(Stamp() + QStringLiteral(" QGIS számítás: ") +
                 QFileInfo(request.Finputfile).fileName() + u' ' + page_.futszenny + u' ' +
                 request.Favgtime);

    // A refused start (its warning box has said why) runs nothing; the
    // contouring follows all the same.
    page_.sbFuttatClick();
    QThread::msleep(300);
    if (!WaitForRun(w_.DosComPlumora)) return;
    QThread::msleep(700);
    if (w_.RunLogLastLine().contains(u"HIBA(")) return;

    if (auto* kontur = page_.findChild<TContouring*>()) kontur->sbKonturozasClick();
    if (!WaitForRun(w_.DosComKontur)) return;

    w_.RunLogAdd(Stamp() + QStringLiteral(" QGIS számítás:  OK"));
    page_.Qgisrunning = false;
}
