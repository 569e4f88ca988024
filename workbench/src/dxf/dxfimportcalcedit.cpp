#include "dxfimportcalcedit.h"

#include <QFocusEvent>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <cmath>

TRxCalcEdit::TRxCalcEdit(QWidget* parent) : QLineEdit(parent) {
    // Digits with one decimal point or comma: nothing that could split a
    // field of the written line.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?\\d{0,12}([.,]\\d{0,9})?")), this));
    setAlignment(Qt::AlignRight);
    // Only what the user types is the value; the display is set by setText.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
    ShowDisplay();
}

QString TRxCalcEdit::ValueText() const {
    QString text = typed_;
    bool digit = false;
    for (const QChar c : text) digit = digit || c.isDigit();
    if (!digit) return QStringLiteral("0");
    if (text.endsWith(u'.') || text.endsWith(u',')) text.chop(1);
    return text;
}

void TRxCalcEdit::SetValueText(const QString& text) {
    typed_ = text;
    if (editing_)
        setText(text);
    else
        ShowDisplay();
}

double TRxCalcEdit::Value() const {
    QString text = ValueText();
    text.replace(u',', u'.');
    // QString::toDouble reads the C format whatever the locale.
    return text.toDouble();
}

QString TRxCalcEdit::DisplayText(double value) {
    const double whole = std::round(std::fabs(value));  // halves away from zero
    QString digits = QString::number(whole, 'f', 0);
    const QString group = QLocale::system().groupSeparator();
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, group);
    return value < 0 && whole != 0 ? u'(' + digits + u')' : digits;
}

void TRxCalcEdit::ShowDisplay() { setText(DisplayText(Value())); }

void TRxCalcEdit::focusInEvent(QFocusEvent* event) {
    if (!editing_) {
        editing_ = true;
        setText(typed_);
    }
    QLineEdit::focusInEvent(event);
}

void TRxCalcEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup (the context menu) takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason) return;
    editing_ = false;
    ShowDisplay();
}
