#pragma once
// TProxyForm: the dialog "Proxy szerver paraméterek" behind "Proxy beáll."
// on the online page. OK stores the four values (the password in the
// keyring) and sets changed; "Mégsem" or Esc clears changed; the window's
// close button leaves changed as it was. A status line tells where the
// password is kept. While the keyring has not yet handed the stored password
// over, its field waits for it, and OK leaves the password as it is.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TProxySettings;

class TProxyForm : public QDialog {
    Q_OBJECT

public:
    TProxyForm(TProxySettings& settings, QWidget* parent);

    QLineEdit* eProxyServer;
    QSpinBox* seProxyPort;
    QLineEdit* eProxyUser;
    QLineEdit* eProxyPass;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* lbPassStore;  // where the password is kept
    bool changed = false;

    // The complement form of older settings, both ways.
    static QString EnDeCrypt(const QString& text);

    void btnOKClick();
    void btnCancelClick();
    // Puts the stored values into the four fields.
    void ShowValues();
    // Shows where the password is (or would be) kept, and the password once
    // the keyring has handed it over.
    void ShowPassStore();
    // The password field holds the stored password or what was typed.
    bool PasswordShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TProxySettings& settings_;
};
