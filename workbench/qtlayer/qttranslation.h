#pragma once
// Qt's own Hungarian texts (the qtbase catalogue of the Qt packages): the
// standard buttons of message boxes and the file dialogs then read "Igen",
// "Nem", "Mégse", "Megnyitás" like the rest of the workbench.
class QCoreApplication;

// Loads the catalogue from Qt's translations folder and installs it in the
// application; false (and the English texts stay) when it is not there.
bool InstallQtTranslation(QCoreApplication& app);
