// Ties the diagram page to the rest of the workbench: its boxes and file
// dialogs go through the workbench's dialogs, and the decimal separator
// that a diagram read switches to "." becomes the process-wide one.
// Header only, so that the plot library itself needs nothing of the
// workbench's Qt layer.
#pragma once

#include "diagramdialogs.h"
#include "diagrampage.h"
#include "dialogs.h"
#include "numformat.h"

#include <memory>

class TDiagWorkbenchDialogs : public TDiagDialogs
{
public:
    void ShowMessage(QWidget *parent, const QString &text) override { ::ShowMessage(parent, text); }
    void ShowError(QWidget *parent, const QString &text) override { ::ShowError(parent, text); }
    QString InputBox(QWidget *parent, const QString &caption, const QString &prompt,
                     const QString &value) override
    {
        return ::InputBox(parent, caption, prompt, value);
    }
    QString OpenFileName(QWidget *parent, const TDiagFileDialogRequest &request) override
    {
        return Dialogs().OpenFileName(parent, Options(request, false));
    }
    QString SaveFileName(QWidget *parent, const TDiagFileDialogRequest &request) override
    {
        return Dialogs().SaveFileName(parent, Options(request, true));
    }

private:
    static TFileDialogOptions Options(const TDiagFileDialogRequest &request, bool overwritePrompt)
    {
        TFileDialogOptions o;
        o.title = request.title;
        o.filter = request.filter;
        o.defaultSuffix = request.defaultExt;
        o.initialDir = request.folder;
        o.fileName = request.fileName;
        o.overwritePrompt = overwritePrompt;
        return o;
    }
};

// Call once after the page is created (the main window does so for tsGrafikon).
inline void AttachDiagramPage(TDiagramPage &page)
{
    page.adoptDialogs(std::make_unique<TDiagWorkbenchDialogs>());
    page.setDecimalSeparator(DecimalSeparator());
    QObject::connect(&page, &TDiagramPage::DecimalSeparatorChanged, &page,
                     [](QChar separator) { SetDecimalSeparator(separator); });
}
