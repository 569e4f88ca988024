#pragma once
// The main window as the tests watch it.
#include <QString>
#include <QWidget>
#include <QtGlobal>

class TMainWindow;

// The page of the main window's page control that is on show.
QWidget* ActivePage(TMainWindow& w);
// Waits, events running, until no run is in progress or ms have passed;
// true when the window is idle.
bool WaitIdle(const TMainWindow& w, int ms);

// Types text at the end of the editor, as the user would: the project
// becomes changed.
void TypeAtEnd(TMainWindow& w, const QString& text);

// The object of class T named name (its objectName) below root; a missing
// one ends the test program with a message that names it.
template <class T>
T* Named(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s below %s", T::staticMetaObject.className(), name,
               qPrintable(root.objectName()));
    return found;
}
