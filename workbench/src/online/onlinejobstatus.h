#pragma once
// TStatusPanel: the status line of the online page (panelOnlineInfo). One
// line whose width does not follow its text, so that a long message moves
// none of the controls around it; a text that does not fit is cut with "…"
// and shown whole in the tool tip.
#include <QLabel>
#include <QString>

class TStatusPanel : public QLabel {
    Q_OBJECT

public:
    explicit TStatusPanel(QWidget* parent = nullptr);

    // The message; text() keeps it whole.
    void SetCaption(const QString& text);
    // The message is cut where it is shown.
    bool Elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect TextRect() const;
    void UpdateToolTip();
};
