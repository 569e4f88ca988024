/*
 * Reaches into a TMainWindow through its named children to find the visible page, wait out a run,
 * and type at the end of the editor.
 */
#include "windowkit.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "mainwindow.h"

QWidget* ActivePage(TMainWindow& w) {
    return w.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentWidget();
}

bool WaitIdle(const TMainWindow& w, int ms) {
    QElapsedTimer t;
    t.start();
    while (w.RunInProgress() && t.elapsed() < ms) QTest::qWait(10);
    return !w.RunInProgress();
}

void TypeAtEnd(TMainWindow& w, const QString& text) {
    auto* memo = Named<QPlainTextEdit>(w, "InMemo");
    QTextCursor c = memo->textCursor();
    c.movePosition(QTextCursor::End);
    memo->setTextCursor(c);
    memo->insertPlainText(text);
}
