#include "workbenchpages.h"

#include "calcpage.h"
#include "diagrambridge.h"
#include "mainwindow.h"

TWorkbenchPages InstallWorkbenchPages(TMainWindow& window) {
  TWorkbenchPages pages;
  pages.calc = new TCalcPage(window);
  window.InstallPage(TMainWindow::TPage::Szamitas, pages.calc);
  TCalcPage* calc = pages.calc;
  window.SetLeftButtonHandler(TMainWindow::TLeftButton::Szamitas, [calc] { calc->sbSzamitasClick(); });
  window.Futasnev = [calc] { calc->Futasnev(); };

  pages.diagram = new TDiagramPage;
  // The sheet itself is tsGrafikon; its content needs a name of its own.
  pages.diagram->setObjectName(QStringLiteral("tsGrafikonContent"));
  AttachDiagramPage(*pages.diagram);
  window.InstallPage(TMainWindow::TPage::Grafikon, pages.diagram);

  // Captions, run name and run buttons of the project already open.
  window.Bevitelcim();
  return pages;
}
