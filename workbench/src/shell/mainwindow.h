#pragma once
// TMainWindow: the workbench's one main window. A bar of buttons on the left
// switches the pages of a tabless page control; the bottom strip holds the
// run log, the run indicator and the version label. The window owns the
// child-program runners and the 50 ms timer Futtimer, whose running state is
// the workbench's one run-in-progress flag. The input page is the project
// editor, which the window carries as a base (editor/projecteditor.h).
//
// Pages of later work plug in through InstallPage (the content fills the
// page) and the left-bar handler hooks; shared controls that several pages
// use (OutMemo, KELVOMemo, Panel11) belong to the window, and a page that
// shows them puts them into its own layout.
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>

#include "projecteditor.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TDosCommandZk;
class TPageControlZk;

class TMainWindow : public QMainWindow, public TProjectEditor {
    Q_OBJECT

public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // ---- Pages -------------------------------------------------------------
    enum class TPage { Adatbevitel, Szamitas, Grafikon, KELVO };
    // The page sheets tsAdatbevitel, tsSzamitas, tsGrafikon and tsKELVO.
    QWidget* Page(TPage page) const;
    // Replaces the page's placeholder by content, which then fills the page.
    // Shared controls that sat on the placeholder are kept (hidden) for the
    // content to lay out.
    void InstallPage(TPage page, QWidget* content);
    // Makes the sheet the active page and puts its left-bar button down.
    void ShowMainPanel(QWidget* sheet);

    // ---- Left bar ----------------------------------------------------------
    enum class TLeftButton { Adatbevitel, Szamitas, Grafikon, Online, Sugo, Nevjegy, Kilepes };
    QToolButton* LeftButton(TLeftButton button) const;
    // Replaces what a left-bar button does. Defaults: the four page buttons
    // show their page, "Kilépés" closes the window (as its close box does:
    // the close question, then the save question while the project is
    // changed), "Súgó" and "Névjegy" do nothing until their handlers are set.
    void SetLeftButtonHandler(TLeftButton button, std::function<void()> handler);

    // ---- Child-program runners (configured here, handled by their pages) ----
    TDosCommandZk* DosComPlumora;
    TDosCommandZk* DosComTeszt;
    TDosCommandZk* DosComKontur;
    TDosCommandZk* DosComDxf;
    TDosCommandZk* DosComHatdxf;
    TDosCommandZk* DosComKELVO;

    // ---- Run state, run indicator, unfinished output lines -----------------
    QTimer* Futtimer;  // enabled = a run is in progress
    bool RunInProgress() const;
    void DrawFeedback(bool alap);
    void FuttimerTimer();
    int futfeedback_pos = 0;
    int futfeedback_step = 3;
    int oucounter = 0;
    QString outputstr;
    bool oulinfrag = false;
    QString outputstr1;
    bool oulinfrag1 = false;
    // The last line of a text view, and replacing it (an empty view has one
    // empty line).
    static QString MemoLastLine(const QPlainTextEdit* view);
    static void MemoSetLastLine(QPlainTextEdit* view, const QString& text);
    QPlainTextEdit* OutMemo;    // output view of the calculation page
    QPlainTextEdit* KELVOMemo;  // output view of the online jobs
    QFrame* FutShape;
    QFrame* Panel10;

    // ---- Run log -----------------------------------------------------------
    QPlainTextEdit* ListBox1;
    // Date and time, three blanks, the command line, then " ..." for engine
    // runs or "..." for gnuplot and the converters; LBoxTorles follows.
    void RunLogStart(const QString& commandLine, bool engineRun);
    void RunLogAdd(const QString& line);
    // Appends text to the last line (a run's result text).
    void RunLogAppend(const QString& text);
    QString RunLogLastLine() const;
    QStringList RunLogLines() const;
    void RunLogClear();
    // Removes every line that is empty or holds only blanks and control
    // characters.
    void LBoxTorles();

    QLabel* lbBuild;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildFrame();
    QWidget* BuildLeftBar();
    QWidget* BuildBottomStrip();
    QWidget* BuildPlaceholder(TPage page);
    void FormCreate();
    void LeftButtonClicked(TLeftButton button);

    TPageControlZk* PageControl1;
    std::array<QWidget*, 4> sheets_{};
    std::array<QWidget*, 4> placeholders_{};
    std::array<QToolButton*, 7> leftButtons_{};
    std::array<std::function<void()>, 7> leftHandlers_{};
};
