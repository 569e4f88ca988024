// The boxes and file dialogs of the diagram page go through this interface,
// so that checks run offscreen without a modal box waiting for a click.
#pragma once

#include <QString>

class QWidget;

struct TDiagFileDialogRequest {
    QString title;
    QString filter;      // Qt filter text, e.g. "Diagram fájlok (*.dtd)"
    QString defaultExt;  // without the dot
    QString folder;      // initial folder
    QString fileName;    // name proposed (the one chosen last)
};

class TDiagDialogs
{
public:
    virtual ~TDiagDialogs() = default;
    // A warning with an OK button.
    virtual void ShowMessage(QWidget *parent, const QString &text) = 0;
    // The error box of a failed action, showing the failure's text.
    virtual void ShowError(QWidget *parent, const QString &text) = 0;
    // A one-line input box; a cancelled box returns value unchanged.
    virtual QString InputBox(QWidget *parent, const QString &caption, const QString &prompt,
                             const QString &value) = 0;
    // An empty result means the dialog was cancelled.
    virtual QString OpenFileName(QWidget *parent, const TDiagFileDialogRequest &request) = 0;
    virtual QString SaveFileName(QWidget *parent, const TDiagFileDialogRequest &request) = 0;
};

// The real boxes and dialogs.
class TDiagQtDialogs : public TDiagDialogs
{
public:
    void ShowMessage(QWidget *parent, const QString &text) override;
    void ShowError(QWidget *parent, const QString &text) override;
    QString InputBox(QWidget *parent, const QString &caption, const QString &prompt,
                     const QString &value) override;
    QString OpenFileName(QWidget *parent, const TDiagFileDialogRequest &request) override;
    QString SaveFileName(QWidget *parent, const TDiagFileDialogRequest &request) override;
};
