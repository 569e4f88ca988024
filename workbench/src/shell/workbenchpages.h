#pragma once
// Puts the workbench's pages into a main window: the calculation page on
// tsSzamitas (with the left-bar "Számítás" running its scan and the run
// name following every caption refresh) and the impact-distance diagram on
// tsGrafikon.
class TCalcPage;
class TDiagramPage;
class TMainWindow;
class TOnlineJobPage;

struct TWorkbenchPages {
    TCalcPage* calc = nullptr;
    TDiagramPage* diagram = nullptr;
    TOnlineJobPage* online = nullptr;
};

TWorkbenchPages InstallWorkbenchPages(TMainWindow& window);
