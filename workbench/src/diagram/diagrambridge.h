// Ties the diagram page to the rest of the workbench: the decimal separator
// that a diagram read switches to "." becomes the process-wide one.
#pragma once

#include "diagrampage.h"
#include "numformat.h"

// Call once after the page is created (the main window does so for tsGrafikon).
inline void AttachDiagramPage(TDiagramPage& page) {
    page.setDecimalSeparator(DecimalSeparator());
    QObject::connect(&page, &TDiagramPage::DecimalSeparatorChanged, &page,
                     [](QChar separator) { SetDecimalSeparator(separator); });
}
