#pragma once
// The main window as the tests watch it.
#include <QWidget>

class TMainWindow;

// The page of the main window's page control that is on show.
QWidget* ActivePage(TMainWindow& w);
// Waits, events running, until no run is in progress or ms have passed;
// true when the window is idle.
bool WaitIdle(const TMainWindow& w, int ms);
