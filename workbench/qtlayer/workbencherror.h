#pragma once
// The workbench's own error: carries a message for the error box that the
// handler guard shows (see errorguard.h).
#include <QString>
#include <stdexcept>

class TWorkbenchError : public std::runtime_error {
public:
    explicit TWorkbenchError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// A text that is no valid number.
class EConvertError : public TWorkbenchError {
public:
    using TWorkbenchError::TWorkbenchError;
};
