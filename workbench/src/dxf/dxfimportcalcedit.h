#pragma once
// TRxCalcEdit: the numeric field of the DXF import dialog. It takes a
// number typed with a decimal point or comma. With the focus it shows the
// text as typed; without it the value as a whole number grouped by the
// system's thousands separator, negative values in parentheses (display
// format ",0;(,0)"). The value used is always the typed number, never the
// rounded display: a stack diameter of 0.5 m must not become 1 m.
#include <QLineEdit>
#include <QString>

class TRxCalcEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TRxCalcEdit(QWidget* parent = nullptr);

    // The number as typed: "0" when no digit was typed, a trailing separator
    // dropped.
    QString ValueText() const;
    void SetValueText(const QString& text);
    double Value() const;

    // The display without the focus.
    static QString DisplayText(double value);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowDisplay();

    QString typed_ = QStringLiteral("0");
    bool editing_ = false;
};
