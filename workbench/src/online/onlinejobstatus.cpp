/*
 * A QLabel that paints its own text, cut with an ellipsis to the space inside its frame and
 * indents, and shows the whole text as a tool tip only when it is cut. SetCaption and every resize
 * refresh the tool tip, since either can change whether the text fits.
 */
#include "onlinejobstatus.h"

#include <QPainter>
#include <QStyle>

namespace {
constexpr int kIndent = 4;
constexpr int kHintChars = 30;  // the width asked for, whatever the text
}  // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Ignored horizontally: the layout does not widen the panel for a long text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusPanel::SetCaption(const QString& text) {
    setText(text);
    UpdateToolTip();
}

QRect TStatusPanel::TextRect() const { return contentsRect().adjusted(kIndent, 0, -kIndent, 0); }

bool TStatusPanel::Elided() const {
    return fontMetrics().horizontalAdvance(text()) > TextRect().width();
}

QSize TStatusPanel::sizeHint() const {
    const int frame = 2 * frameWidth();
    // For example, an average character width of 7 and a frame of 1 give 7*30+8+2 = 220 pixels.
    return {fontMetrics().averageCharWidth() * kHintChars + 2 * kIndent + frame,
            qMax(24, fontMetrics().height() + 6 + frame)};
}

QSize TStatusPanel::minimumSizeHint() const {
    return {2 * kIndent + 2 * frameWidth(), sizeHint().height()};
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // QLabel::paintEvent is not called, so the text is drawn only once, and elided.
    drawFrame(&painter);
    const QRect rect = TextRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, rect.width());
    style()->drawItemText(&painter, rect, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shown, foregroundRole());
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TStatusPanel::UpdateToolTip() { setToolTip(Elided() ? text() : QString()); }
