#pragma once
// Every message box, file dialog, input box, beep and URL opening of the
// workbench goes through TDialogs, so that tests can put a scripted double in
// place of the real boxes and never block.
#include <QString>
#include <QUrl>

class QWidget;

enum class TMsgType { Information, Warning, Error, Confirmation };

// Buttons of a message box; combine with |. The answer is one of them.
enum TMsgButton : int { mbNone = 0, mbOK = 1, mbYes = 2, mbNo = 4, mbCancel = 8 };

struct TFileDialogOptions {
    QString title;
    QString filter;         // Qt filter text, e.g. "Plumora bemeneti fájlok (*.inp)"
    QString defaultSuffix;  // without the dot
    QString initialDir;     // empty: the dialog's own choice
    QString fileName;       // proposed name
    bool overwritePrompt = true;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Returns the button pressed (mbCancel or mbNo when the box is closed).
    virtual int Message(QWidget* parent, const QString& text, const QString& caption, TMsgType type,
                        int buttons) = 0;
    // Empty when cancelled.
    virtual QString OpenFileName(QWidget* parent, const TFileDialogOptions& options) = 0;
    virtual QString SaveFileName(QWidget* parent, const TFileDialogOptions& options) = 0;
    virtual QString SelectDirectory(QWidget* parent, const QString& title,
                                    const QString& start) = 0;
    // False when cancelled; value keeps its text then.
    virtual bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                            QString& value) = 0;
    virtual void Beep() = 0;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The instance in force; the real boxes unless a test has set another.
TDialogs& Dialogs();
// Sets the instance (not owned); nullptr restores the real boxes.
void SetDialogs(TDialogs* dialogs);

// The application title, the caption of boxes that name none.
QString AppTitle();

// Shorthands over Dialogs().
void ShowMessage(QWidget* parent, const QString& text);
void ShowError(QWidget* parent, const QString& text);
int MessageDlg(QWidget* parent, const QString& text, TMsgType type, int buttons);
// The text of an input box; the default when cancelled.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultValue);
