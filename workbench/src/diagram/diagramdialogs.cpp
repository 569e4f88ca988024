/*
 * Implements the dialog interface with Qt's standard warning, error, input and file dialogs; the
 * message boxes are titled with the application name. Open and save share one file-dialog helper,
 * which differs only in accept mode and in whether the chosen file must already exist.
 */
#include "diagramdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// A non-empty fileName overrides request.folder: the dialog starts in that file's folder with its
// name preselected. Cancelling, or accepting with nothing selected, returns an empty string.
QString RunFileDialog(QWidget *parent, const TDiagFileDialogRequest &request, QFileDialog::AcceptMode mode)
{
    QFileDialog dlg(parent, request.title, request.folder, request.filter);
    dlg.setAcceptMode(mode);
    dlg.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                    : QFileDialog::AnyFile);
    dlg.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty()) {
        const QFileInfo last(request.fileName);
        dlg.setDirectory(last.absolutePath());
        dlg.selectFile(last.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

} // namespace

void TDiagQtDialogs::ShowMessage(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QApplication::applicationName(), text);
}

void TDiagQtDialogs::ShowError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QApplication::applicationName(), text);
}

QString TDiagQtDialogs::InputBox(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &value)
{
    bool ok = false;
    const QString s = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    // Returning the given value on cancel lets callers assign the result unconditionally, e.g. an
    // axis title stays as it was.
    return ok ? s : value;
}

QString TDiagQtDialogs::OpenFileName(QWidget *parent, const TDiagFileDialogRequest &request)
{
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

QString TDiagQtDialogs::SaveFileName(QWidget *parent, const TDiagFileDialogRequest &request)
{
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}
