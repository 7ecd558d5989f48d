/*
 * A list painted entirely from RigaLista values, either as spaced cards (Schede) or as dense rows
 * inside one rounded card (Dense), with round action buttons at the right of a row.
 * rettangoloRiga, rigaIn and rettangoloAzione derive all geometry from the row count and the form,
 * and painting, hit testing, tooltips and the spinner all share them. Mouse and keyboard move a
 * current row (m_corrente) and a current button in it (m_azione, -1 meaning the row itself). A
 * press and release on the same target, or Enter/Space, emits attivata or azioneScelta. A busy row
 * (m_rigaOccupata) blocks attivata and shows a spinner where its arrow would be.
 */
#include "widgets/lista_dipinta.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/abitudini.h"
#include "widgets/rotella_attesa.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>

namespace haccp {

namespace {

// Card height and the gap between cards. Dense rows are 56 tall when any row has a subtitle, 44
// otherwise.
constexpr int kAltezzaScheda = 68;
constexpr int kSpazioSchede = 8;
constexpr int kAltezzaDensa = 56;
constexpr int kAltezzaDensaSemplice = 44;
// The dense rows' card keeps this much room above the first row and below the last.
constexpr int kBordoDenso = 4;
// The round hit area of a row's button.
constexpr int kAzione = 40;

// The keyboard's place in a row it arrives at: the button of the same name, else the row itself
// when tappable, else its first button.
int azioneIniziale(const RigaLista &riga, const QString &nome)
{
    // An empty `nome` never matches, since a button's name is checked only when `nome` is not
    // empty.
    for (int i = 0; i < riga.azioni.size(); ++i) {
        if (!nome.isEmpty() && riga.azioni.at(i).nome == nome)
            return i;
    }
    // A name not found in a tappable row gives -1, the row itself. A non-tappable row with buttons
    // gives 0, and one without buttons gives -1.
    return riga.attiva || riga.azioni.isEmpty() ? -1 : 0;
}

} // namespace

ListaDipinta::ListaDipinta(Forma forma, QWidget *parent) : QWidget(parent), m_forma(forma)
{
    setMouseTracking(true);
    // No focus until setRighe finds a tappable row or a button. The fixed vertical policy is there
    // because the height comes from the row count.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    onThemeChange(this, [this] { update(); });
}

void ListaDipinta::setRighe(QList<RigaLista> righe)
{
    m_righe = std::move(righe);
    m_hover = -1;
    m_premuta = -1;
    m_hoverAzione = {-1, -1};
    m_premutaAzione = {-1, -1};
    const bool attive = std::any_of(m_righe.cbegin(), m_righe.cend(), [](const RigaLista &r) { return r.attiva || !r.azioni.isEmpty(); });
    setFocusPolicy(attive ? Qt::StrongFocus : Qt::NoFocus);
    // For example, with 5 rows a current row of 7 becomes 4, and -1 becomes 0, so a non-empty list
    // always has a current row.
    m_corrente = m_righe.isEmpty() ? -1 : std::clamp(m_corrente, 0, int(m_righe.size()) - 1);
    if (m_rigaOccupata >= count())
        m_rigaOccupata = -1;
    if (m_corrente >= 0) {
        const RigaLista &riga = m_righe.at(m_corrente);
        // The current button is kept only if it still exists, or if it is -1 on a row that is
        // still tappable.
        if (m_azione >= riga.azioni.size() || (m_azione < 0 && !riga.attiva))
            m_azione = azioneIniziale(riga, {});
    } else {
        m_azione = -1;
    }
    // A fixed height lets the enclosing scroll area grow with the list, since this widget never
    // scrolls itself.
    setFixedHeight(altezzaTotale());
    updateGeometry();
    posaRotella();
    update();
}

int ListaDipinta::altezzaRiga() const
{
    if (m_forma == Forma::Schede)
        return kAltezzaScheda;
    // One height for every row, chosen by whether any row has a subtitle.
    const bool sottotitoli = std::any_of(m_righe.cbegin(), m_righe.cend(), [](const RigaLista &r) { return !r.sottotitolo.isEmpty(); });
    return sottotitoli ? kAltezzaDensa : kAltezzaDensaSemplice;
}

int ListaDipinta::passo() const
{
    return altezzaRiga() + (m_forma == Forma::Schede ? kSpazioSchede : 0);
}

int ListaDipinta::altezzaTotale() const
{
    if (m_righe.isEmpty())
        return 0;
    // Three cards give 3*76-8 = 220, with no gap after the last. Three dense rows with subtitles
    // give 3*56+8 = 176.
    if (m_forma == Forma::Schede)
        return int(m_righe.size()) * passo() - kSpazioSchede;
    return int(m_righe.size()) * passo() + 2 * kBordoDenso;
}

QSize ListaDipinta::sizeHint() const
{
    return {320, altezzaTotale()};
}

QSize ListaDipinta::minimumSizeHint() const
{
    return {120, altezzaTotale()};
}

QVariant ListaDipinta::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The row the focus lands on: the first one until the keyboard moves.
    if (query == Qt::ImCursorRectangle && count() > 0)
        return rettangoloRiga(std::max(m_corrente, 0));
    return QWidget::inputMethodQuery(query);
}

QRect ListaDipinta::rettangoloRiga(int index) const
{
    if (index < 0 || index >= count())
        return {};
    // In Dense form the rows start below the card's border room.
    const int top = (m_forma == Forma::Dense ? kBordoDenso : 0) + index * passo();
    return {0, top, width(), altezzaRiga()};
}

int ListaDipinta::rigaIn(const QPoint &pos) const
{
    const int y = pos.y() - (m_forma == Forma::Dense ? kBordoDenso : 0);
    if (y < 0 || pos.x() < 0 || pos.x() >= width())
        return -1;
    // Points in the gap between cards map to no row. For example, in Schede y=70 gives index 0,
    // but 70 is past the card's 68, so the result is -1.
    const int index = y / passo();
    if (index >= count() || y - index * passo() >= altezzaRiga())
        return -1;
    return index;
}

void ListaDipinta::attiva(int index)
{
    // Emits only for tappable rows, and never while any row is busy.
    if (index >= 0 && index < count() && m_righe.at(index).attiva && m_rigaOccupata < 0)
        emit attivata(index);
}

void ListaDipinta::setRigaOccupata(int index)
{
    // An out-of-range index clears the busy row. The spinner is made once, on first need, and
    // afterwards only shown or hidden.
    m_rigaOccupata = index >= 0 && index < count() ? index : -1;
    if (m_rigaOccupata >= 0 && !m_rotella) {
        m_rotella = new RotellaAttesa(20, {}, this);
        m_rotella->setObjectName(QStringLiteral("listaRigaInApertura"));
    }
    posaRotella();
    update();
}

void ListaDipinta::posaRotella()
{
    if (!m_rotella)
        return;
    m_rotella->setVisible(m_rigaOccupata >= 0);
    if (m_rigaOccupata < 0)
        return;
    // Where the row's arrow is drawn (see paintRiga).
    const QRect r = rettangoloRiga(m_rigaOccupata);
    const int right = r.right() - (m_forma == Forma::Schede ? 10 : 12);
    // The 20-pixel spinner at right-22 is centred on right-12, which is the centre of the 24-pixel
    // arrow slot paintRiga uses.
    m_rotella->move(right - 24 + 2, r.center().y() - 10);
}

QRect ListaDipinta::rettangoloAzione(int index, int azione) const
{
    const QRect r = rettangoloRiga(index);
    if (r.isEmpty() || azione < 0 || azione >= m_righe.at(index).azioni.size())
        return {};
    const int n = int(m_righe.at(index).azioni.size());
    const int right = r.right() - (m_forma == Forma::Schede ? 6 : 8);
    // Buttons are packed to the right, the last ending at `right`. For example, with 2 buttons,
    // button 0 starts 80 pixels left of the last button's end.
    return {right + 1 - (n - azione) * kAzione, r.center().y() - kAzione / 2 + 1, kAzione, kAzione};
}

std::pair<int, int> ListaDipinta::azioneIn(const QPoint &pos) const
{
    const int index = rigaIn(pos);
    if (index < 0)
        return {-1, -1};
    for (int a = 0; a < m_righe.at(index).azioni.size(); ++a) {
        if (rettangoloAzione(index, a).contains(pos))
            return {index, a};
    }
    return {-1, -1};
}

bool ListaDipinta::event(QEvent *event)
{
    // Resizing changes the row width and so the arrow slot's x, so the spinner follows.
    if (event->type() == QEvent::Resize)
        posaRotella();
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const auto [index, a] = azioneIn(help->pos());
        if (index >= 0) {
            // The tooltip is tied to the button's rectangle, so it hides once the pointer leaves
            // that button.
            QToolTip::showText(help->globalPos(), m_righe.at(index).azioni.at(a).suggerimento, this, rettangoloAzione(index, a));
        } else {
            QToolTip::hideText();
            // Ignored outside a button, so the event can go on to the parent's tooltip.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void ListaDipinta::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors &c = themeColors(isDarkContext(this));
    // Dense form draws one shared card behind all rows; cards in Schede form are drawn per row.
    if (m_forma == Forma::Dense && !m_righe.isEmpty()) {
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    if (m_righe.isEmpty())
        return;
    // Only the rows the paint asks for.
    const QRect area = event->rect();
    const int offset = m_forma == Forma::Dense ? kBordoDenso : 0;
    // For example, in Schede a repaint of y 100..200 gives rows 1 to 2, since 100/76 = 1 and
    // 200/76 = 2.
    const int first = std::max(0, (area.top() - offset) / passo());
    const int last = std::min(count() - 1, (area.bottom() - offset) / passo());
    for (int i = first; i <= last; ++i)
        paintRiga(p, i, rettangoloRiga(i));
}

void ListaDipinta::paintRiga(QPainter &p, int index, const QRect &r)
{
    const RigaLista &riga = m_righe.at(index);
    const ThemeColors &c = themeColors(isDarkContext(this));
    const bool schede = m_forma == Forma::Schede;
    const QRectF box = schede ? QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(r).adjusted(4, 0, -4, 0);
    const qreal radius = schede ? 14 : 10;

    if (schede) {
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, radius, radius);
    }
    // Hover and press tint only on tappable rows; buttons get their own tint below.
    if (riga.attiva && (index == m_hover || index == m_premuta)) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(box, radius, radius);
    }
    // The row ring shows only when the row itself is the keyboard's place, not one of its buttons.
    if (mostraFuoco(this) && index == m_corrente && m_azione < 0) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }

    int x = r.left() + (schede ? 14 : 16);
    const int right = r.right() - (schede ? 10 : 12);
    // A badge with the initial wins over an icon; each shifts the text right by its own width and
    // gap.
    if (!riga.iniziale.isEmpty()) {
        const QRectF badge(x, r.center().y() - 19.5, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(badge);
        QFont f = font();
        f.setPixelSize(17);
        f.setBold(true);
        p.setFont(f);
        p.setPen(c.onAccent);
        p.drawText(badge, Qt::AlignCenter, riga.iniziale);
        x += 40 + 14;
    } else if (!riga.icona.isEmpty()) {
        // The colour is chosen in this order: the ThemeColors member named by coloreIcona, then
        // the accent if iconaAccento is set, then muted.
        paintMaterialIcon(p, QRectF(x, r.center().y() - 11.5, 24, 24), riga.icona, riga.coloreIcona ? c.*riga.coloreIcona : riga.iconaAccento ? c.accent : c.muted);
        x += 24 + 16;
    }
    int textRight = right;
    for (int a = 0; a < riga.azioni.size(); ++a) {
        const AzioneRiga &azione = riga.azioni.at(a);
        const QRectF hit = rettangoloAzione(index, a);
        const QRectF circle = hit.adjusted(2, 2, -2, -2);
        const std::pair<int, int> here{index, a};
        if (here == m_hoverAzione || here == m_premutaAzione) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawEllipse(circle);
        }
        if (mostraFuoco(this) && index == m_corrente && a == m_azione) {
            p.setPen(QPen(c.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        const QColor tono = azione.tono == AzioneRiga::Tono::Accento ? c.accent
                            : azione.tono == AzioneRiga::Tono::Pericolo ? c.danger
                                                                       : c.muted;
        paintMaterialIcon(p, QRectF(hit.center().x() - 11, hit.center().y() - 11, 22, 22), azione.icona, tono);
    }
    // Text stops 4 pixels before the first button. The arrow slot stays reserved while the spinner
    // covers it, so the text does not shift.
    if (!riga.azioni.isEmpty())
        textRight = rettangoloAzione(index, 0).left() - 4;
    else if (riga.attiva && riga.freccia) {
        if (index != m_rigaOccupata)
            paintMaterialIcon(p, QRectF(right - 24, r.center().y() - 11.5, 24, 24),
                              riga.iconaFinale.isEmpty() ? QStringLiteral("chevron_right") : riga.iconaFinale, c.muted);
        textRight -= 24 + 8;
    }
    const int textWidth = std::max(0, textRight - x);

    QFont titleFont = font();
    titleFont.setPixelSize(schede ? 15 : 14);
    titleFont.setBold(true);
    QFont subFont = font();
    subFont.setPixelSize(schede ? 13 : 12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    const bool sub = !riga.sottotitolo.isEmpty();
    const int blockHeight = tm.height() + (sub ? 2 + sm.height() : 0);
    // The title and optional subtitle are centred as one block, with 2 pixels between the lines.
    int y = r.top() + (r.height() - blockHeight) / 2;
    p.setFont(titleFont);
    p.setPen(c.text);
    p.drawText(QRect(x, y, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(riga.titolo, Qt::ElideRight, textWidth));
    if (sub) {
        y += tm.height() + 2;
        p.setFont(subFont);
        p.setPen(c.muted);
        p.drawText(QRect(x, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(riga.sottotitolo, Qt::ElideRight, textWidth));
    }
}

void ListaDipinta::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const std::pair<int, int> sopra = azioneIn(pos);
    const int at = rigaIn(pos);
    // A row gets hover only when the pointer is not on one of its buttons and the row is tappable.
    const int hover = sopra.first < 0 && at >= 0 && m_righe.at(at).attiva ? at : -1;
    if (hover != m_hover || sopra != m_hoverAzione) {
        // Both the old and the new rows are repainted, each for row hover and button hover.
        update(rettangoloRiga(m_hover));
        update(rettangoloRiga(m_hoverAzione.first));
        m_hover = hover;
        m_hoverAzione = sopra;
        update(rettangoloRiga(m_hover));
        update(rettangoloRiga(m_hoverAzione.first));
        setCursor(m_hover >= 0 || sopra.first >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void ListaDipinta::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const std::pair<int, int> sopra = azioneIn(event->position().toPoint());
        // Buttons are tested before the row, so a press on a button never counts as a press on the
        // row.
        if (sopra.first >= 0) {
            m_premutaAzione = sopra;
            setCorrente(sopra.first);
            setAzione(sopra.second);
            update(rettangoloRiga(sopra.first));
            return;
        }
        const int at = rigaIn(event->position().toPoint());
        if (at >= 0 && m_righe.at(at).attiva) {
            m_premuta = at;
            setCorrente(at);
            update(rettangoloRiga(at));
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void ListaDipinta::mouseReleaseEvent(QMouseEvent *event)
{
    const std::pair<int, int> premutaAzione = m_premutaAzione;
    m_premutaAzione = {-1, -1};
    if (premutaAzione.first >= 0) {
        update(rettangoloRiga(premutaAzione.first));
        // Emits only if the release is over the same button that was pressed. A press on a button
        // never falls through to the row logic.
        if (event->button() == Qt::LeftButton && azioneIn(event->position().toPoint()) == premutaAzione)
            emit azioneScelta(premutaAzione.first, m_righe.at(premutaAzione.first).azioni.at(premutaAzione.second).nome);
        return;
    }
    const int premuta = m_premuta;
    m_premuta = -1;
    if (premuta >= 0) {
        update(rettangoloRiga(premuta));
        // A click is a press and a release on the same row.
        if (event->button() == Qt::LeftButton && rigaIn(event->position().toPoint()) == premuta)
            attiva(premuta);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ListaDipinta::leaveEvent(QEvent *event)
{
    if (m_hover >= 0 || m_hoverAzione.first >= 0) {
        update(rettangoloRiga(m_hover));
        update(rettangoloRiga(m_hoverAzione.first));
        m_hover = -1;
        m_hoverAzione = {-1, -1};
    }
    QWidget::leaveEvent(event);
}

void ListaDipinta::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        if (m_corrente + 1 < count()) {
            setCorrente(m_corrente + 1);
            return;
        }
        break;
    case Qt::Key_Up:
        if (m_corrente > 0) {
            setCorrente(m_corrente - 1);
            return;
        }
        break;
    case Qt::Key_Home:
        // On an empty list, Home and End reach setCorrente with 0 or -1, which ignores both.
        setCorrente(0);
        return;
    case Qt::Key_End:
        setCorrente(count() - 1);
        return;
    case Qt::Key_Right:
        if (m_corrente >= 0 && m_azione + 1 < m_righe.at(m_corrente).azioni.size()) {
            setAzione(m_azione + 1);
            return;
        }
        break;
    case Qt::Key_Left:
        // Left can go down to -1, the row itself, only on a tappable row; otherwise it stops at
        // the first button.
        if (m_corrente >= 0 && m_azione > (m_righe.at(m_corrente).attiva ? -1 : 0)) {
            setAzione(m_azione - 1);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter or Space picks the current button if there is one, else it taps the row, which
        // attiva ignores if the row is not tappable.
        if (m_corrente >= 0 && m_azione >= 0 && m_azione < m_righe.at(m_corrente).azioni.size())
            emit azioneScelta(m_corrente, m_righe.at(m_corrente).azioni.at(m_azione).nome);
        else
            attiva(m_corrente);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ListaDipinta::focusInEvent(QFocusEvent *event)
{
    // The first focus on a list with no current row starts at row 0, at its initial button.
    if (m_corrente < 0 && count() > 0) {
        m_corrente = 0;
        m_azione = azioneIniziale(m_righe.at(0), {});
    }
    // A click brings its own row: scrolling to the keyboard's row here would move the list under
    // the pointer between press and release.
    if (event->reason() != Qt::MouseFocusReason)
        mostraCorrente();
    update(rettangoloRiga(m_corrente));
    QWidget::focusInEvent(event);
}

void ListaDipinta::focusOutEvent(QFocusEvent *event)
{
    update(rettangoloRiga(m_corrente));
    QWidget::focusOutEvent(event);
}

void ListaDipinta::setCorrente(int index)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= count())
        return;
    const QRect old = rettangoloRiga(m_corrente);
    if (index != m_corrente) {
        QString nome;
        if (m_corrente >= 0 && m_azione >= 0 && m_azione < m_righe.at(m_corrente).azioni.size())
            nome = m_righe.at(m_corrente).azioni.at(m_azione).nome;
        // The same-named button is kept when moving between rows, so Down from a row's delete
        // button lands on the next row's delete button if it has one.
        m_azione = azioneIniziale(m_righe.at(index), nome);
    }
    m_corrente = index;
    update(old);
    update(rettangoloRiga(index));
    mostraCorrente();
    descriviCorrente();
}

void ListaDipinta::setAzione(int azione)
{
    m_azione = azione;
    update(rettangoloRiga(m_corrente));
    descriviCorrente();
}

void ListaDipinta::descriviCorrente()
{
    if (m_corrente < 0)
        return;
    const RigaLista &riga = m_righe.at(m_corrente);
    // Gives a description such as "title, subtitle: hint", with the subtitle and hint parts only
    // when present.
    QString text = riga.sottotitolo.isEmpty() ? riga.titolo : riga.titolo + QStringLiteral(", ") + riga.sottotitolo;
    if (m_azione >= 0 && m_azione < riga.azioni.size())
        text += QStringLiteral(": ") + riga.azioni.at(m_azione).suggerimento;
    setAccessibleDescription(text);
}

void mostraNelloScorrimento(QWidget *widget, const QRect &rect)
{
    // The nearest QScrollArea ancestor whose content holds `widget` is used. Its content widget's
    // coordinates are the ones ensureVisible expects.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(w);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(widget))
            continue;
        const QPoint centre = widget->mapTo(scroll->widget(), rect.center());
        // A vertical margin of half the height plus 8 brings the whole row into view with 8 pixels
        // to spare.
        scroll->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
        return;
    }
}

void ListaDipinta::mostraCorrente()
{
    if (m_corrente >= 0)
        mostraNelloScorrimento(this, rettangoloRiga(m_corrente));
}

} // namespace haccp
