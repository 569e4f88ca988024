#pragma once
// The editor's find dialog: not modal, always searches forward; its
// match-case and whole-word options start ticked.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString& text);
    bool MatchCase() const;
    bool WholeWord() const;
    void SetMatchCase(bool on);
    void SetWholeWord(bool on);

    // Runs each time the user asks for the next match.
    std::function<void()> OnFind;

    QPushButton* FindNextButton() const { return findNext_; }

private:
    QLineEdit* text_;
    QCheckBox* matchCase_;
    QCheckBox* wholeWord_;
    QPushButton* findNext_;
};
