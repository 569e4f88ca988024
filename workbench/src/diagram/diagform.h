// TDiagForm ("Diagram tengelyek"): the axis dialog of the impact-distance
// diagram. The x range is in metres, the y range in ug/m3 or ng/m3.
#pragma once

#include <QDialog>

class QRadioButton;
class QSpinBox;
class QPushButton;

class TDiagForm : public QDialog {
    Q_OBJECT

public:
    explicit TDiagForm(QWidget* parent = nullptr);

    QSpinBox* SpinEdit1 = nullptr;  // x min [m]
    QSpinBox* SpinEdit2 = nullptr;  // x max [m]
    QSpinBox* SpinEdit3 = nullptr;  // y min
    QSpinBox* SpinEdit4 = nullptr;  // y max
    QRadioButton* rbUG = nullptr;
    QRadioButton* rbNG = nullptr;
    QPushButton* BitBtn1 = nullptr;  // OK
    QPushButton* BitBtn2 = nullptr;  // Mégsem

    // The dialog was closed with OK.
    bool changed = false;

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void rbUGClick();
    void reject() override;
};
