/*
 * Answers the workbench's dialog calls from a queue of scripted answers and records every call.
 * The constructor remembers whatever g_installed held and installs itself. The destructor
 * reinstalls that remembered pointer, so nested instances must end in reverse order of
 * construction, as locals in one scope do. Each box method first appends a TCall, then asks Take
 * for the front answer. If the front answer's kind differs, Take leaves it queued, notes the box
 * under unscripted, and the box returns its cancel-like result.
 */
#include "scripteddialogs.h"

namespace {
// The dialogs set by the innermost live instance, or null when there is none; each new instance
// stores it so it can be reinstalled.
TDialogs* g_installed = nullptr;
}

TScriptedDialogs::TScriptedDialogs() : previous_(g_installed) {
    g_installed = this;
    SetDialogs(this);
}

TScriptedDialogs::~TScriptedDialogs() {
    g_installed = previous_;
    SetDialogs(previous_);
}

TScriptedDialogs& TScriptedDialogs::Button(int button) {
    answers_.push_back({TKind::Message, button, {}, true});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::File(const QString& path) {
    // One answer serves an open or a save dialog, whichever comes.
    answers_.push_back({TKind::OpenFile, 0, path, !path.isEmpty()});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::Directory(const QString& path) {
    answers_.push_back({TKind::Directory, 0, path, !path.isEmpty()});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::Input(bool ok, const QString& value) {
    answers_.push_back({TKind::Input, 0, value, ok});
    return *this;
}

QStringList TScriptedDialogs::MessageTexts() const {
    QStringList texts;
    for (const TCall& c : calls)
        if (c.kind == TKind::Message) texts << c.text;
    return texts;
}

QStringList TScriptedDialogs::MessageTexts(TMsgType type) const {
    QStringList texts;
    for (const TCall& c : calls)
        if (c.kind == TKind::Message && c.type == type) texts << c.text;
    return texts;
}

TFileDialogOptions TScriptedDialogs::LastFileDialog(TKind kind) const {
    for (auto c = calls.crbegin(); c != calls.crend(); ++c)
        if (c->kind == kind) return c->options;
    return {};
}

bool TScriptedDialogs::Take(TKind kind, const QString& what, TAnswer& answer) {
    const TKind wanted = kind == TKind::SaveFile ? TKind::OpenFile : kind;
    // An answer of another kind stays at the front. No later answer is looked at, so the script
    // must follow the order in which the boxes appear.
    if (answers_.empty() || answers_.front().kind != wanted) {
        unscripted << what;
        return false;
    }
    answer = answers_.front();
    answers_.pop_front();
    return true;
}

int TScriptedDialogs::Message(QWidget*, const QString& text, const QString& caption, TMsgType type,
                              int buttons) {
    calls.append({TKind::Message, text, caption, type, buttons, {}, {}});
    TAnswer answer;
    if (!Take(TKind::Message, text, answer))
        return (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK;
    return answer.button;
}

QString TScriptedDialogs::OpenFileName(QWidget*, const TFileDialogOptions& options) {
    calls.append({TKind::OpenFile, {}, options.title, TMsgType::Information, 0, options, {}});
    TAnswer answer;
    return Take(TKind::OpenFile, options.title, answer) ? answer.text : QString();
}

QString TScriptedDialogs::SaveFileName(QWidget*, const TFileDialogOptions& options) {
    calls.append({TKind::SaveFile, {}, options.title, TMsgType::Information, 0, options, {}});
    TAnswer answer;
    return Take(TKind::SaveFile, options.title, answer) ? answer.text : QString();
}

QString TScriptedDialogs::SelectDirectory(QWidget*, const QString& title, const QString&) {
    calls.append({TKind::Directory, {}, title, TMsgType::Information, 0, {}, {}});
    TAnswer answer;
    return Take(TKind::Directory, title, answer) ? answer.text : QString();
}

bool TScriptedDialogs::InputQuery(QWidget*, const QString& caption, const QString& prompt,
                                  QString& value) {
    calls.append({TKind::Input, prompt, caption, TMsgType::Information, 0, {}, value});
    TAnswer answer;
    // A box that found no answer, or an answer scripted with ok false, leaves value as the caller
    // passed it.
    if (!Take(TKind::Input, prompt, answer) || !answer.ok) return false;
    value = answer.text;
    return true;
}
