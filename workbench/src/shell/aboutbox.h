#pragma once
// TAboutForm ("A programról"): the about box with the program's version, the
// regulations its computation follows and the address of the page on the
// cooperation with QGIS. Created at start-up as a child of the main window and
// shown modally by "Névjegy".
#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Image2;
    QLabel* Label11;  // the version text, refreshed each time the box is shown
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label13;
    QLabel* Label14;  // the QGIS page's address, shown without a scheme
    QPushButton* SpeedButton1;

    // Opens "http://" + the clicked label's text; the outcome is not examined.
    void Label3Click(QLabel* Sender);
    void SpeedButton1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The address shown on Label14: the setting "qgisInfoAddress", with a
// built-in default.
QString QgisInfoAddress();

// "Névjegy": the current version text on Label11, then the box, modally.
void sbNevjegyClick(TAboutForm& AboutForm);
