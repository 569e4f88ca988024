#pragma once
// TProjectEditor: the input page of the main window. A project is one input
// file edited as plain text in InMemo; the page holds the project buttons
// (new, open, save, save as), the flag and question that protect unsaved
// changes, the captions that show the project's name, the keyword templates
// and the text search.
//
// TMainWindow carries the editor as a base, so its fields and handlers stay
// the window's own (w.futid, w.InMemo, w.LoadProject(...)); the window is
// the parent of the editor's boxes, dialogs and connections.
#include <QString>
#include <functional>

#include "textcodec.h"

class QLabel;
class QPlainTextEdit;
class QWidget;
class TFindDialog;
struct TKeywordTemplate;

class TProjectEditor {
public:
    TProjectEditor(const TProjectEditor&) = delete;
    TProjectEditor& operator=(const TProjectEditor&) = delete;

    QString futid;            // path of the input file; empty: unnamed project
    bool sc_changed = false;  // the text changed since the last load or save
    QPlainTextEdit* InMemo = nullptr;
    QLabel* Panel15 = nullptr;  // caption of the input page
    QLabel* Panel11 = nullptr;  // caption of the calculation page
    TFindDialog* FindDialog1 = nullptr;

    // Runs after every caption refresh; the calculation page rebuilds its run
    // name there.
    std::function<void()> Futasnev;
    // "DXF import" (Button1): opens the import dialog when set.
    std::function<void()> OnDxfImport;

    void Bevitelcim();
    void InMemoChange();
    void sbProjektUjClick();
    void sbProjektOpenClick();
    // Saves the project under its name, or under the name the save dialog
    // gives an unnamed one. sc_changed is cleared only when the text was
    // written.
    enum class TSaveResult { Saved, Cancelled, Failed };
    TSaveResult SaveProject();
    // True when the text was written; false after a cancelled dialog or a
    // failed write (then sc_changed stays set).
    bool sbProjektSaveClick();
    bool SpeedButton6Click();
    void InsertTemplate(const TKeywordTemplate& tmpl);
    void Button1Click();
    void Button2Click();
    void FindDialog1Find();

    // The save question ("A jelenlegi projekt ... elmenteni?") with the given
    // buttons; returns the answer.
    int AskSaveQuestion(int buttons);
    // Before a New or Open: while the text is changed, asks the save question
    // with Yes, No and Cancel. True to go on: No, or Yes and the save was made.
    bool SaveChangesFirst();
    // The editor text as it is saved: every line, the last one too, ended by
    // CR LF (an empty editor gives an empty text).
    QString EditorText() const;
    // Loads a file into the editor (no questions); throws on a read error and
    // leaves the editor unchanged then.
    void LoadProject(const QString& path);
    // The encoding in which the project is saved: the one it was read in, UTF-8
    // for a new project.
    TTextEncoding ProjectEncoding() const { return editorEncoding_; }

protected:
    // window: the main window that carries this editor (only kept here).
    explicit TProjectEditor(QWidget* window) : window_(window) {}
    ~TProjectEditor() = default;
    // The content of the input page, with the editor and its buttons wired.
    QWidget* BuildInputPage();

private:
    bool WriteProject(const QString& path);
    QString OfferSavePath();

    QWidget* window_;
    TTextEncoding editorEncoding_ = TTextEncoding::Utf8;  // the open project's
};
