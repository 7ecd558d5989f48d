/*
 * Shows a plain text cut to a number of lines, with the whole text kept apart. linesFor wraps the
 * text at a width and elides the last allowed line; relayout puts those lines in the label and
 * sets the full text as tooltip only when something was cut. Every change of text, line limit,
 * width, font or style runs relayout again, and heightForWidth uses the same lines so the layout
 * gives exactly the height shown.
 */
#include "widgets/etichetta_troncata.h"

#include <QEvent>
#include <QTextLayout>

namespace haccp {

EtichettaTroncata::EtichettaTroncata(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_full(text), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The horizontal policy is ignored so the label takes the width it is given rather than its
    // text's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    relayout();
}

void EtichettaTroncata::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    relayout();
    updateGeometry();
}

void EtichettaTroncata::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    relayout();
    updateGeometry();
}

QStringList EtichettaTroncata::linesFor(int width) const
{
    const QFontMetrics fm(font());
    // Line breaks in the text are flattened so lines come only from wrapping at the width.
    const QString text = QString(m_full).replace(u'\n', u' ');
    // Before any width is known, or with no text, the whole text is one line.
    if (width <= 0 || text.isEmpty())
        return {text};
    if (m_maxLines == 1)
        return {fm.elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font());
    // A word longer than the line (a code, a name without blanks) breaks where it must.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3, once two lines are taken the third receives all the remaining text,
        // elided to the width.
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void EtichettaTroncata::relayout()
{
    const QStringList lines = linesFor(contentsRect().width());
    const QString shown = lines.join(u'\n');
    QLabel::setText(shown);
    // Comparing with blanks simplified keeps the trimming of line ends from counting as a cut.
    const bool cut = shown.simplified() != QString(m_full).replace(u'\n', u' ').simplified();
    setToolTip(cut ? m_full : QString());
}

int EtichettaTroncata::heightForWidth(int width) const
{
    // Margins are taken off so the width matches contentsRect, which relayout uses.
    const int lines = int(linesFor(width - contentsMargins().left() - contentsMargins().right()).size());
    return QFontMetrics(font()).lineSpacing() * std::max(1, lines) + contentsMargins().top() + contentsMargins().bottom();
}

QSize EtichettaTroncata::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(m_full) + 2;
    // The preferred width stops at 600; the height is that of the current width, never under 40.
    return {std::min(w, 600), heightForWidth(std::max(width(), 40))};
}

QSize EtichettaTroncata::minimumSizeHint() const
{
    // A zero minimum width lets the label shrink to any width, keeping one line of height.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void EtichettaTroncata::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void EtichettaTroncata::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        relayout();
        updateGeometry();
    }
}

void senzaAllargare(QLabel *label)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}

} // namespace haccp
