/*
 * Builds the modal axis-range dialog and checks what the user enters in it. The constructor lays
 * out two spin boxes for the x range in metres, two for the y range and a µg/ng unit choice, then
 * freezes the window size. OK accepts only when each minimum is below its maximum and then sets
 * changed; closing in any other way goes through reject, which clears it. Switching the unit
 * rescales both y values by 1000 in place, so a caller reads the y values together with rbUG to
 * know their unit.
 */
#include "diagform.h"

#include "dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range is set before the value, so the value is clamped to the new bounds rather than to
// QSpinBox's default 0..99; for SpinEdit2, 100 would otherwise become 99.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi, int value) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setValue(value);
    s->setMinimumWidth(100);
    return s;
}

}  // namespace

TDiagForm::TDiagForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("DiagForm"));
    setWindowTitle(QStringLiteral("Diagram tengelyek"));
    setModal(true);

    auto* xBox = new QGroupBox(QStringLiteral("X tengely"), this);
    // Each minimum's top bound lies below its maximum's top bound, and each maximum starts at 1,
    // so min < max can hold at both ends of the range, e.g. x min up to 49000 against x max up to
    // 50000.
    SpinEdit1 = MakeSpin(xBox, "SpinEdit1", 0, 49000, 0);
    SpinEdit2 = MakeSpin(xBox, "SpinEdit2", 1, 50000, 100);
    auto* xGrid = new QGridLayout(xBox);
    xGrid->addWidget(new QLabel(QStringLiteral("Min:"), xBox), 0, 0);
    xGrid->addWidget(SpinEdit1, 0, 1);
    xGrid->addWidget(new QLabel(QStringLiteral("Max:"), xBox), 1, 0);
    xGrid->addWidget(SpinEdit2, 1, 1);
    xGrid->addWidget(new QLabel(QStringLiteral("[m]"), xBox), 1, 2);

    auto* yBox = new QGroupBox(QStringLiteral("Y tengely"), this);
    SpinEdit3 = MakeSpin(yBox, "SpinEdit3", 0, 999900, 0);
    SpinEdit4 = MakeSpin(yBox, "SpinEdit4", 1, 1000000, 10);
    rbUG = new QRadioButton(QStringLiteral("ug/m3"), yBox);
    rbUG->setObjectName(QStringLiteral("rbUG"));
    rbNG = new QRadioButton(QStringLiteral("ng/m3"), yBox);
    rbNG->setObjectName(QStringLiteral("rbNG"));
    // The toggled connection is made only after this initial check, so it triggers no rescale.
    rbUG->setChecked(true);
    auto* yGrid = new QGridLayout(yBox);
    yGrid->addWidget(new QLabel(QStringLiteral("Min:"), yBox), 0, 0);
    yGrid->addWidget(SpinEdit3, 0, 1);
    yGrid->addWidget(rbUG, 0, 2);
    yGrid->addWidget(new QLabel(QStringLiteral("Max:"), yBox), 1, 0);
    yGrid->addWidget(SpinEdit4, 1, 1);
    yGrid->addWidget(rbNG, 1, 2);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Mégsem"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto* main = new QVBoxLayout(this);
    main->addWidget(xBox);
    main->addWidget(yBox);
    main->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TDiagForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TDiagForm::BitBtn2Click);
    // toggled of rbUG fires exactly when the selection changes between the two.
    connect(rbUG, &QRadioButton::toggled, this, &TDiagForm::rbUGClick);

    // A fixed dialog frame.
    adjustSize();
    // adjustSize first sizes the dialog to its layout's hint; that size is then frozen.
    setFixedSize(size());
}

// Both ranges must be strictly increasing: x 100..100 is refused just like 200..100, and the
// dialog stays open after the message.
void TDiagForm::BitBtn1Click() {
    if (SpinEdit1->value() < SpinEdit2->value() && SpinEdit3->value() < SpinEdit4->value()) {
        changed = true;
        accept();
        return;
    }
    ShowMessage(this, QStringLiteral("Hibás adat!"));
}

void TDiagForm::BitBtn2Click() { reject(); }

// "Mégsem", Escape and the close box all end here.
void TDiagForm::reject() {
    // Cleared before closing, so a caller testing changed after exec sees false for every way out
    // other than OK.
    changed = false;
    QDialog::reject();
}

// Going to µg divides with integer truncation: 1500 ng becomes 1 µg and returns as 1000 ng, and
// 500 ng in SpinEdit4 gives 0, raised to its minimum of 1. Going to ng, a y max of 2000 µg becomes
// 2000000, clamped to 1000000.
void TDiagForm::rbUGClick() {
    // The spin boxes clamp the results to their bounds.
    if (rbUG->isChecked()) {
        SpinEdit3->setValue(SpinEdit3->value() / 1000);
        SpinEdit4->setValue(SpinEdit4->value() / 1000);
    } else {
        SpinEdit3->setValue(SpinEdit3->value() * 1000);
        SpinEdit4->setValue(SpinEdit4->value() * 1000);
    }
}
