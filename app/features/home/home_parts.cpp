/*
 * Small builders shared by the home cards: a card frame with its column, a card header, a styled
 * label, and a way to empty a layout. testo is the base the other label builders use; intestazione
 * adds a header row to a column that comeScheda returns.
 */
#include "features/home/home_parts.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/stile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace haccp::home {

QVBoxLayout *comeScheda(QFrame *frame, const QString &name)
{
    frame->setObjectName(name);
    frame->setProperty("card", true);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    return column;
}

QHBoxLayout *intestazione(QVBoxLayout *column, QWidget *owner, const QString &icon, const QColor &colore, const QString &titolo)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *glyph = new QLabel(owner);
    setIconPixmap(glyph, icon, colore, 20);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto *title = testo(titolo, owner, 15, 700);
    title->setObjectName(QStringLiteral("schedaTitolo"));
    row->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(row);
    return row;
}

QLabel *testo(const QString &text, QWidget *parent, int pixels, int weight, const QColor &colore)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so text coming from the server that contains markup characters is shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    const QString css = fontSizeCss(pixels) + QStringLiteral("; font-weight: %1;").arg(weight);
    // An invalid colour sets only size and weight, and the colour is inherited. Otherwise the
    // sheet is built as a function of ThemeColors: the colour is worked out through ThemeTint with
    // its alpha kept in the rgba value.
    if (!colore.isValid()) {
        label->setStyleSheet(css);
        return label;
    }
    setThemeStyleSheet(label, [css, tinta = ThemeTint(colore)](const ThemeColors &c) -> QString {
        const QColor now = tinta.in(c);
        return css + QStringLiteral(" color: %1;").arg(rgbaCss(now, now.alphaF()));
    });
    return label;
}

QLabel *rigaTenue(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = testo(text, parent, 13, 400, mutedOf(parent));
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// Items are taken from the front until none remain. Widgets are hidden at once but deleted later,
// so a widget whose own slot triggered the emptying is not destroyed mid-call. Nested layouts are
// emptied first and then deleted with their item.
void svuota(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            svuota(inner);
        }
        delete item;
    }
}

} // namespace haccp::home
