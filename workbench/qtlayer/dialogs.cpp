/*
 * Supplies the Qt-backed TDialogs and the switch that lets a test replace it. TQtDialogs turns
 * each call into a QMessageBox, QFileDialog or QInputDialog, and RealDialogs creates one static
 * instance of it on first use. Dialogs() returns the instance set through SetDialogs if there is
 * one, and that static one otherwise. The four shorthands at the end all call through Dialogs(),
 * so a double that has been set receives their calls as well.
 */
#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

class TQtDialogs final : public TDialogs {
public:
    int Message(QWidget* parent, const QString& text, const QString& caption, TMsgType type,
                int buttons) override {
        // The switch has no default branch, so a value outside the four cases keeps this
        // Information icon.
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (type) {
            case TMsgType::Information:
                icon = QMessageBox::Information;
                break;
            case TMsgType::Warning:
                icon = QMessageBox::Warning;
                break;
            case TMsgType::Error:
                icon = QMessageBox::Critical;
                break;
            case TMsgType::Confirmation:
                icon = QMessageBox::Question;
                break;
        }
        // An empty caption falls back to AppTitle().
        QMessageBox box(icon, caption.isEmpty() ? AppTitle() : caption, text, QMessageBox::NoButton,
                        parent);
        struct Pair {
            int ours;
            QMessageBox::StandardButton qt;
        };
        // One table serves both directions: it turns the caller's bits into Qt buttons, and it
        // turns the pressed Qt button back into our value.
        const Pair pairs[] = {{mbYes, QMessageBox::Yes},
                              {mbNo, QMessageBox::No},
                              {mbOK, QMessageBox::Ok},
                              {mbCancel, QMessageBox::Cancel}};
        // Each set bit adds its button. For example, buttons = mbYes | mbNo = 6 adds Yes and No in
        // that order.
        for (const Pair& p : pairs)
            if (buttons & p.ours) box.addButton(p.qt);
        // With mbNone no pair matches, so a lone OK is added and the box can still be closed.
        if (buttons == mbNone) box.addButton(QMessageBox::Ok);
        const int pressed = box.exec();
        for (const Pair& p : pairs)
            if (pressed == p.qt) return p.ours;
        // This is reached when exec's result matches no pair. Cancel wins if it was offered, then
        // No, else OK. For example, mbYes | mbNo gives mbNo.
        return (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK;
    }

    QString OpenFileName(QWidget* parent, const TFileDialogOptions& o) override {
        // Arguments in Qt's order: parent, caption, directory, filter.
        QFileDialog dlg(parent, o.title, o.initialDir, o.filter);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        // ExistingFile accepts exactly one file that already exists.
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(o.defaultSuffix);
        if (!o.fileName.isEmpty()) dlg.selectFile(o.fileName);
        // A rejected dialog and an empty selection both yield an empty string, which callers read
        // as a cancel.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
        return dlg.selectedFiles().first();
    }

    QString SaveFileName(QWidget* parent, const TFileDialogOptions& o) override {
        QFileDialog dlg(parent, o.title, o.initialDir, o.filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(o.defaultSuffix);
        // Qt confirms overwrites by default, so the option is touched only when the caller turns
        // the prompt off.
        if (!o.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
        if (!o.fileName.isEmpty()) dlg.selectFile(o.fileName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
        return dlg.selectedFiles().first();
    }

    QString SelectDirectory(QWidget* parent, const QString& title, const QString& start) override {
        // Qt returns an empty string when the user cancels, matching the other file calls.
        return QFileDialog::getExistingDirectory(parent, title, start);
    }

    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                    QString& value) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = text;
        return ok;
    }

    void Beep() override { QApplication::beep(); }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// A function-local static, so it is built on the first call rather than at program start.
TQtDialogs& RealDialogs() {
    static TQtDialogs dialogs;
    return dialogs;
}

// Null means no override. The pointed-to object is not owned and must outlive its use here.
TDialogs* g_dialogs = nullptr;

}  // namespace

TDialogs& Dialogs() { return g_dialogs ? *g_dialogs : RealDialogs(); }

void SetDialogs(TDialogs* dialogs) { g_dialogs = dialogs; }

QString AppTitle() { return QStringLiteral("Plumora 5"); }

void ShowMessage(QWidget* parent, const QString& text) {
    Dialogs().Message(parent, text, AppTitle(), TMsgType::Information, mbOK);
}

void ShowError(QWidget* parent, const QString& text) {
    Dialogs().Message(parent, text, AppTitle(), TMsgType::Error, mbOK);
}

int MessageDlg(QWidget* parent, const QString& text, TMsgType type, int buttons) {
    return Dialogs().Message(parent, text, AppTitle(), type, buttons);
}

QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultValue) {
    QString value = defaultValue;
    // The fallback is returned explicitly on cancel, rather than relying on InputQuery leaving
    // value unchanged.
    if (!Dialogs().InputQuery(parent, caption, prompt, value)) return defaultValue;
    return value;
}
