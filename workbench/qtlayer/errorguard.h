#pragma once
// Event handlers run under Guard: an error that escapes one is shown in an
// error box with its message, the rest of the handler is skipped and the
// program goes on. No exception may cross Qt's event dispatch.
#include <functional>

class QWidget;

void Guard(QWidget* parent, const std::function<void()>& handler);
