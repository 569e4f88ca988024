#pragma once
// A scripted stand-in for the workbench's boxes: each box takes the next
// scripted answer and is recorded; a box without a matching answer is
// recorded as unscripted and answered as if cancelled. Constructing one puts
// it in force; destroying it restores the previous boxes.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>

#include "dialogs.h"

class TScriptedDialogs : public TDialogs {
public:
    enum class TKind { Message, OpenFile, SaveFile, Directory, Input };

    struct TCall {
        TKind kind;
        QString text;     // message text, or prompt
        QString caption;  // caption or dialog title
        TMsgType type = TMsgType::Information;
        int buttons = 0;
        TFileDialogOptions options;
        QString value;  // the text an input box was opened with
    };

    TScriptedDialogs();
    ~TScriptedDialogs() override;

    // Script the answers, in the order the boxes will appear.
    TScriptedDialogs& Button(int button);         // next message box
    TScriptedDialogs& File(const QString& path);  // next file dialog; empty = cancel
    TScriptedDialogs& Directory(const QString& path);
    TScriptedDialogs& Input(bool ok, const QString& value = {});

    QList<TCall> calls;
    QStringList unscripted;  // boxes that found no matching answer
    int beeps = 0;
    QList<QUrl> openedUrls;
    bool AllAnswersUsed() const { return answers_.empty(); }
    // The texts of the message boxes shown so far, or of those of one type.
    QStringList MessageTexts() const;
    QStringList MessageTexts(TMsgType type) const;
    // The options of the last open or save dialog; none shown: empty options.
    TFileDialogOptions LastFileDialog(TKind kind) const;

    int Message(QWidget*, const QString& text, const QString& caption, TMsgType type,
                int buttons) override;
    QString OpenFileName(QWidget*, const TFileDialogOptions& options) override;
    QString SaveFileName(QWidget*, const TFileDialogOptions& options) override;
    QString SelectDirectory(QWidget*, const QString& title, const QString& start) override;
    bool InputQuery(QWidget*, const QString& caption, const QString& prompt,
                    QString& value) override;
    void Beep() override { ++beeps; }
    bool OpenUrl(const QUrl& url) override {
        openedUrls << url;
        return true;
    }

private:
    struct TAnswer {
        TKind kind;
        int button = 0;
        QString text;
        bool ok = false;
    };
    bool Take(TKind kind, const QString& what, TAnswer& answer);

    std::deque<TAnswer> answers_;
    TDialogs* previous_;
};
