#pragma once
// TDXForm ("DXF import"): turns the geometry of one layer of a DXF drawing
// into source lines of the input file and writes them at the caret of the
// main window's editor. Showing it first asks for the file and lists its
// layers; the user picks a layer and how to read it (point, area or line
// sources) and enters the release height (and the stack diameter) once for
// the whole layer.
//
// The dialog lives as long as the main window. Between FormShow and the
// conversion it holds the drawing open at the start of its entities
// section.
#include <QDialog>
#include <QString>
#include <memory>

#include "dxfimportreader.h"
#include "dxfimportsources.h"

class QComboBox;
class QGroupBox;
class QListWidget;
class QProgressDialog;
class QPushButton;
class TMainWindow;
class TPageControlZk;
class TRxCalcEdit;

class TDXForm : public QDialog {
    Q_OBJECT

public:
    explicit TDXForm(TMainWindow& window);
    ~TDXForm() override;

    // More source lines than this are inserted only after the user agrees:
    // a huge layer would hold the editor up for long.
    static constexpr int kAskAboveLines = 100000;

    // The editor's "DXF import": FormShow, then the dialog runs modally unless
    // the file choice was cancelled.
    void Execute();

    // ---- Controls ------------------------------------------------------------
    QListWidget* ListBox1;  // layers of the drawing
    QComboBox* ComboBox1;   // "Pontforrás", "Területi forrás", "Vonalforrás"
    QGroupBox* GroupBox1;
    TPageControlZk* PageControl1;
    QWidget* tsZPOF;
    QWidget* tsZVFF;
    QWidget* tsZVOF;
    TRxCalcEdit* RxCalcEdit1;  // point sources: release height
    TRxCalcEdit* RxCalcEdit2;  // point sources: stack diameter
    TRxCalcEdit* RxCalcEdit3;  // area sources: release height
    TRxCalcEdit* RxCalcEdit4;  // line sources: release height
    QPushButton* BitBtn1;      // OK (default button)
    QPushButton* BitBtn2;      // "Mégsem"

    // ---- Handlers --------------------------------------------------------------
    // Chooses the file, checks it and lists its layers. Returns false when the
    // dialog is to close at once (the file choice was cancelled).
    bool FormShow();
    void ListBox1Click();
    void ComboBox1Change();
    void BitBtn1Click();
    void BitBtn2Click();
    // Replaces the editor's selection by text (with none: inserts it at the
    // caret), then gives the editor the focus.
    void InsertText(const QString& text);

    // The index of the page shown; -1 when none is.
    int ShownPage() const;
    const TDxfFile& DxfFile() const { return DxfFile_; }

protected:
    void done(int result) override;

private:
    void BuildControls();
    // The conversion's progress on a bar with "Mégse" (shown when the
    // reading takes longer than half a second).
    TDxfProgress ProgressOf(const QString& layer);
    // Why no source line came of the layer: what it holds and what each
    // interpretation takes.
    static QString NoLinesNote(const TDxfSourceOptions& options, const TDxfConversion& conversion);
    // One warning box: no lines, a damaged or cut drawing, entities left out.
    void ShowConversionNotes(const TDxfSourceOptions& options, const TDxfConversion& conversion);

    TMainWindow& window_;
    TDxfFile DxfFile_;
    bool filling_ = false;                       // the layer list is being refilled
    std::unique_ptr<QProgressDialog> progress_;  // while a conversion reads
};
