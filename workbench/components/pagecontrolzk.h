#pragma once
// TPageControlZk: a page control without tabs. Its pages fill the whole
// control and change only through SetActivePage (the main window's left bar).
#include <QTabWidget>

class TPageControlZk : public QTabWidget {
    Q_OBJECT

public:
    explicit TPageControlZk(QWidget* parent = nullptr);

    QWidget* ActivePage() const { return currentWidget(); }
    void SetActivePage(QWidget* page);
};
