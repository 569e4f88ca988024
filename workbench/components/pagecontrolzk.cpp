#include "pagecontrolzk.h"

#include <QTabBar>

TPageControlZk::TPageControlZk(QWidget* parent) : QTabWidget(parent) {
    // Document mode drops the pane frame, so a page gets the whole client area.
    setDocumentMode(true);
    tabBar()->hide();
}

void TPageControlZk::SetActivePage(QWidget* page) {
    const int index = indexOf(page);
    if (index >= 0) setCurrentIndex(index);
}
