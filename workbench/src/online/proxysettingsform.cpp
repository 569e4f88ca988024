/*
 * A modal dialog over a TProxySettings. The caller fills it with ShowValues, and OK hands the
 * fields to SaveFromDialog. It follows PassStoreChanged to keep the status line current and to
 * enable the password field once a pending keyring read has ended while the dialog is visible.
 * changed records whether the last closing was by OK.
 */
#include "proxysettingsform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>

#include "errorguard.h"
#include "proxysettings.h"

TProxyForm::TProxyForm(TProxySettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      settings_(settings) {
    setObjectName(QStringLiteral("ProxyForm"));
    setWindowTitle(QStringLiteral("Proxy szerver paraméterek"));
    setModal(true);

    auto* column = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Proxy"), this);
    auto* form = new QFormLayout(group);
    eProxyServer = new QLineEdit(group);
    eProxyServer->setObjectName(QStringLiteral("eProxyServer"));
    form->addRow(QStringLiteral("Név vagy IP cím:"), eProxyServer);
    seProxyPort = new QSpinBox(group);
    seProxyPort->setObjectName(QStringLiteral("seProxyPort"));
    // The spin box keeps any value in this range; a stored port outside it is clamped when shown.
    seProxyPort->setRange(1, 65535);
    seProxyPort->setValue(kDefaultProxyPort);
    form->addRow(QStringLiteral("Port:"), seProxyPort);
    eProxyUser = new QLineEdit(group);
    eProxyUser->setObjectName(QStringLiteral("eProxyUser"));
    form->addRow(QStringLiteral("Felhasználónév:"), eProxyUser);
    eProxyPass = new QLineEdit(group);
    eProxyPass->setObjectName(QStringLiteral("eProxyPass"));
    eProxyPass->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Jelszó:"), eProxyPass);
    column->addWidget(group);

    lbPassStore = new QLabel(this);
    lbPassStore->setObjectName(QStringLiteral("lbPassStore"));
    lbPassStore->setWordWrap(true);
    column->addWidget(lbPassStore);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Mégsem"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    column->addWidget(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guard(this, [this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Connected for the dialog's lifetime, so store changes arrive whether it is shown or hidden.
    connect(&settings_, &TProxySettings::PassStoreChanged, this, &TProxyForm::ShowPassStore);
    // The dialog is not visible yet, so only the status line is set here.
    ShowPassStore();
}

QString TProxyForm::EnDeCrypt(const QString& text) { return ::EnDeCrypt(text); }

void TProxyForm::btnOKClick() {
    changed = true;
    // The password goes along only when its field is enabled; nullopt tells SaveFromDialog to keep
    // the password whose keyring read is still pending.
    settings_.SaveFromDialog(
        eProxyServer->text(), seProxyPort->value(), eProxyUser->text(),
        PasswordShown() ? std::optional<QString>(eProxyPass->text()) : std::nullopt);
    accept();
}

// Only ShowValues disables the field, and only while the read is pending; ShowPassStore enables it
// again.
bool TProxyForm::PasswordShown() const { return eProxyPass->isEnabled(); }

void TProxyForm::ShowValues() {
    eProxyServer->setText(settings_.proxyServer);
    seProxyPort->setValue(settings_.proxyPort);
    eProxyUser->setText(settings_.proxyUser);
    // An empty field in place of a password still on its way would be stored
    // over it by OK.
    const bool pending = settings_.PasswordPending();
    eProxyPass->setEnabled(!pending);
    // The field stays empty and disabled; ShowPassStore fills and enables it when the read ends.
    eProxyPass->setText(pending ? QString() : settings_.proxyPass);
    ShowPassStore();
}

void TProxyForm::btnCancelClick() {
    changed = false;
    reject();
}

void TProxyForm::keyPressEvent(QKeyEvent* event) {
    // Esc is the cancel button; the close button of the frame only closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TProxyForm::ShowPassStore() {
    // The hidden dialog keeps no password; the next showing fills it in.
    if (isVisible() && !eProxyPass->isEnabled() && !settings_.PasswordPending()) {
        eProxyPass->setText(settings_.proxyPass);
        eProxyPass->setEnabled(true);
    }
    // Each TPassStore value has its own text; Unknown clears the line.
    switch (settings_.passStore) {
        case TProxySettings::TPassStore::Keyring:
            lbPassStore->setText(QStringLiteral("A jelszót a rendszer kulcstartója őrzi."));
            break;
        case TProxySettings::TPassStore::Pending:
            lbPassStore->setText(QStringLiteral("A rendszer kulcstartója még nem válaszolt."));
            break;
        case TProxySettings::TPassStore::NotHeld:
            lbPassStore->setText(
                QStringLiteral("A jelszót az OK gomb a rendszer kulcstartójába menti."));
            break;
        case TProxySettings::TPassStore::MemoryOnly:
            lbPassStore->setText(
                QStringLiteral("Nem érhető el kulcstartó szolgáltatás: a jelszó csak a program "
                               "futása alatt marad meg, "
                               "nem kerül mentésre."));
            break;
        case TProxySettings::TPassStore::Unknown:
            lbPassStore->clear();
            break;
    }
}
