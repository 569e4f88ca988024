#include "contouring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "calcpage.h"
#include "contouringscript.h"
#include "dialogs.h"
#include "doscommandzk.h"
#include "errorguard.h"
#include "mainwindow.h"
#include "numformat.h"
#include "textfile.h"
#include "workbencherror.h"

namespace {

const QString kKonturozas = QStringLiteral("KONTÚROZÁS");
const QString kStop = QStringLiteral("STOP");
const QString kNothingToContour = QStringLiteral(
    "Nincs mit kontúrozni: a kontúrszintek lépésköze 0.000 lenne "
    "(a koncentrációmező maximuma 0, vagy túl kicsi a vonalak számához).");

// A spin edit whose Page Up and Page Down move by a step of its own.
class TPagedSpinBox : public QSpinBox {
public:
    TPagedSpinBox(int pageStep, QWidget* parent) : QSpinBox(parent), pageStep_(pageStep) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            stepBy(event->key() == Qt::Key_PageUp ? pageStep_ : -pageStep_);
            event->accept();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }

private:
    int pageStep_;
};

QSpinBox* SpinEdit(const char* name, int low, int high, int value, int pageStep, QWidget* parent) {
    auto* edit = new TPagedSpinBox(pageStep, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(low, high);
    edit->setValue(value);
    return edit;
}

// The form of the contouring group (the one that holds the height list); a
// new one beside it when the group has none.
QFormLayout* KonturForm(QGroupBox* group) {
    if (auto* form = group->findChild<QFormLayout*>()) return form;
    if (!group->layout()) new QHBoxLayout(group);
    auto* form = new QFormLayout;
    if (auto* box = qobject_cast<QBoxLayout*>(group->layout()))
        box->insertLayout(0, form);
    else
        group->layout()->addItem(form);
    return form;
}

}  // namespace

TContouring::TContouring(TMainWindow& window, TCalcPage& page)
    : QObject(&page), w_(window), page_(page), runner_(window.DosComKontur) {
    setObjectName(QStringLiteral("Konturozas"));
    BuildControls();

    page_.cbAutokonturClick = [this] { cbAutokonturClick(); };
    connect(cbAutokontur, &QCheckBox::toggled, this,
            [this] { Guard(&w_, [this] { cbAutokonturClick(); }); });
    auto unitChosen = [this](bool chosen) {
        if (chosen) Guard(&w_, [this] { rbUGClick(); });
    };
    connect(rbUG, &QRadioButton::toggled, this, unitChosen);
    connect(rbNG, &QRadioButton::toggled, this, unitChosen);
    connect(page_.sbKonturozas, &QToolButton::clicked, this,
            [this] { Guard(&w_, [this] { sbKonturozasClick(); }); });

    // gnuplot's output is not shown.
    runner_->OnNewLine = nullptr;
    runner_->OnNewChar = nullptr;
    runner_->OnTerminated = [this](TDosCommandZk* s, const QString& r) {
        DosComKonturTerminated(s, r);
    };
    cbAutokonturClick();
}

TContouring::~TContouring() {
    // The runner belongs to the window and may be gone already.
    if (runner_) runner_->OnTerminated = nullptr;
}

void TContouring::BuildControls() {
    QGroupBox* group = page_.KonturGroup;
    QFormLayout* form = KonturForm(group);
    seVonalszam = SpinEdit("seVonalszam", 1, 10, 5, 10, group);
    form->addRow(QStringLiteral("Vonalak száma:"), seVonalszam);
    cbAutokontur = new QCheckBox(QStringLiteral("Automatikus értékskála"), group);
    cbAutokontur->setObjectName(QStringLiteral("cbAutokontur"));
    cbAutokontur->setChecked(true);
    form->addRow(cbAutokontur);
    seMinkonc = SpinEdit("seMinkonc", 1, 10000, 1, 50, group);
    form->addRow(QStringLiteral("Min. konc.:"), seMinkonc);
    seLepeskoz = SpinEdit("seLepeskoz", 1, 1000, 1, 10, group);
    form->addRow(QStringLiteral("Lépésköz:"), seLepeskoz);
    // The two radio buttons share a parent of their own, which makes them one
    // exclusive pair.
    auto* units = new QWidget(group);
    units->setObjectName(QStringLiteral("KonturUnits"));
    auto* unitRow = new QHBoxLayout(units);
    unitRow->setContentsMargins(0, 0, 0, 0);
    rbUG = new QRadioButton(QStringLiteral("ug/m3"), units);
    rbUG->setObjectName(QStringLiteral("rbUG"));
    rbNG = new QRadioButton(QStringLiteral("ng/m3"), units);
    rbNG->setObjectName(QStringLiteral("rbNG"));
    rbUG->setChecked(true);
    unitRow->addWidget(rbUG);
    unitRow->addWidget(rbNG);
    unitRow->addStretch(1);
    form->addRow(units);
}

void TContouring::cbAutokonturClick() {
    const bool manual = !cbAutokontur->isChecked();
    for (QWidget* control : {static_cast<QWidget*>(seMinkonc), static_cast<QWidget*>(seLepeskoz),
                             static_cast<QWidget*>(rbUG), static_cast<QWidget*>(rbNG)})
        control->setEnabled(manual);
}

void TContouring::rbUGClick() {
    // Whole numbers only: the spin edits cut the results and keep them within
    // their bounds, so 1 ng/m3 becomes 1 ug/m3 again.
    for (QSpinBox* edit : {seMinkonc, seLepeskoz}) {
        const qint64 value = edit->value();
        const qint64 scaled = rbUG->isChecked() ? value / 1000 : value * 1000;
        edit->setValue(
            static_cast<int>(std::clamp<qint64>(scaled, edit->minimum(), edit->maximum())));
    }
}

void TContouring::BackToIdle() {
    page_.sbKonturozas->setText(kKonturozas);
    w_.OutMemo->setEnabled(true);
    page_.SetRunButtons(false);
}

void TContouring::sbKonturozasClick() {
    if (page_.sbKonturozas->text() != kKonturozas) {
        w_.DosComKontur->Stop();
        return;
    }
    if (w_.futid.isEmpty()) {
        MessageDlg(&w_, QStringLiteral("Nincs projekt betöltve!"), TMsgType::Warning, mbOK);
        return;
    }
    const QString base = page_.RunBase();
    const QString maximumFile = base + QStringLiteral(".mxc");
    const QString gridFile = base + QStringLiteral(".dat");
    if (!QFile::exists(maximumFile)) {
        ShowMessage(&w_,
                    QStringLiteral("Nincs max. koncentráció fájl! Futassa a számítást előbb!"));
        ShowMessage(&w_, maximumFile);
        return;
    }
    if (!QFile::exists(gridFile)) {
        ShowMessage(&w_, QStringLiteral("Nincs adatfájl! Futassa a számítást előbb!"));
        return;
    }
    page_.sbKonturozas->setText(kStop);
    page_.SetRunButtons(true);
    page_.sbKonturozas->setEnabled(true);
    w_.OutMemo->setEnabled(false);
    w_.OutMemo->appendPlainText(QString());
    // The maximum file and the script have a decimal point; the workbench
    // keeps it from now on.
    SetDecimalSeparator(u'.');

    const QString scriptFile = base + QStringLiteral(".plt");
    const QString table = base + QStringLiteral(".ktr");
    QString failure;
    bool nothing = false;
    try {
        const int n = seVonalszam->value();
        const TContourLevels levels =
            cbAutokontur->isChecked() ? AutoContourLevels(ReadGridMaximum(maximumFile), n)
                                      : ManualContourLevels(seMinkonc->value(), seLepeskoz->value(),
                                                            rbNG->isChecked(), n);
        // The summary line ends with a line end of its own: an empty line follows.
        w_.OutMemo->appendPlainText(ContourSummaryLine(page_.cbMag->currentText(), n, levels));
        w_.OutMemo->appendPlainText(QString());
        nothing = NothingToContour(levels);
        if (!nothing)
            WriteTextFile(scriptFile, ContourScript(page_.futnev, base, levels),
                          TTextEncoding::Utf8);
    } catch (const TWorkbenchError& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (nothing) {
        // Levels 0, 0, 0 would only make gnuplot fail. Said in the output view,
        // without a box, so that an unattended GIS request goes on; a table of
        // an earlier grid must not reach the DXF export.
        w_.OutMemo->appendPlainText(kNothingToContour);
        QFile::remove(table);
        BackToIdle();
        return;
    }
    if (!failure.isEmpty()) {
        // No script, no gnuplot: the page is idle again before the box shows.
        BackToIdle();
        ShowError(&w_, failure);
        return;
    }

    const QString commandLine =
        QStringLiteral("gnuplot ") + TDosCommandZk::QuoteArgument(scriptFile);
    w_.DosComKontur->CommandLine = commandLine;
    w_.RunLogStart(commandLine, false);
    runningTable_ = table;
    w_.DosComKontur->Execute();
    w_.Futtimer->start();
}

void TContouring::DosComKonturTerminated(TDosCommandZk*, const QString& futeredmeny) {
    w_.RunLogAppend(futeredmeny);
    if (futeredmeny != dosresult::kOk) {
        // A partial or stale table must not reach the DXF export.
        QFile::remove(runningTable_);
        page_.Qgisrunning = false;
    }
    w_.Futtimer->stop();
    w_.DrawFeedback(true);
    BackToIdle();
}
