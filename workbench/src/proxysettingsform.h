#pragma once
// TProxyForm: the dialog "Proxy szerver paraméterek" behind "Proxy beáll."
// on the online page. OK stores the four values (the password in the
// keyring) and sets changed; "Mégsem" or Esc clears changed; the window's
// close button leaves changed as it was. A status line tells where the
// password is kept.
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
  // Shows where the password is (or would be) kept.
  void ShowPassStore();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TProxySettings& settings_;
};
