#include "widgets/lista_dipinta.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace haccp {

namespace {

constexpr int kAltezzaScheda = 68;
constexpr int kSpazioSchede = 8;
constexpr int kAltezzaDensa = 56;
constexpr int kAltezzaDensaSemplice = 44;
// The dense rows' card keeps this much room above the first row and below the last.
constexpr int kBordoDenso = 4;

} // namespace

ListaDipinta::ListaDipinta(Forma forma, QWidget *parent) : QWidget(parent), m_forma(forma)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    onThemeChange(this, [this] { update(); });
}

void ListaDipinta::setRighe(QList<RigaLista> righe)
{
    m_righe = std::move(righe);
    m_hover = -1;
    m_premuta = -1;
    const bool attive = std::any_of(m_righe.cbegin(), m_righe.cend(), [](const RigaLista &r) { return r.attiva; });
    setFocusPolicy(attive ? Qt::StrongFocus : Qt::NoFocus);
    m_corrente = m_righe.isEmpty() ? -1 : std::clamp(m_corrente, 0, int(m_righe.size()) - 1);
    setFixedHeight(altezzaTotale());
    updateGeometry();
    update();
}

int ListaDipinta::altezzaRiga() const
{
    if (m_forma == Forma::Schede)
        return kAltezzaScheda;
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

QRect ListaDipinta::rettangoloRiga(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const int top = (m_forma == Forma::Dense ? kBordoDenso : 0) + index * passo();
    return {0, top, width(), altezzaRiga()};
}

int ListaDipinta::rigaIn(const QPoint &pos) const
{
    const int y = pos.y() - (m_forma == Forma::Dense ? kBordoDenso : 0);
    if (y < 0 || pos.x() < 0 || pos.x() >= width())
        return -1;
    const int index = y / passo();
    if (index >= count() || y - index * passo() >= altezzaRiga())
        return -1;
    return index;
}

void ListaDipinta::attiva(int index)
{
    if (index >= 0 && index < count() && m_righe.at(index).attiva)
        emit attivata(index);
}

void ListaDipinta::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors &c = themeColors(isDarkContext(this));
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
    if (riga.attiva && (index == m_hover || index == m_premuta)) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus() && index == m_corrente) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }

    int x = r.left() + (schede ? 14 : 16);
    const int right = r.right() - (schede ? 10 : 12);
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
        paintMaterialIcon(p, QRectF(x, r.center().y() - 11.5, 24, 24), riga.icona, riga.iconaAccento ? c.accent : c.muted);
        x += 24 + 16;
    }
    int textRight = right;
    if (riga.attiva && riga.freccia) {
        paintMaterialIcon(p, QRectF(right - 24, r.center().y() - 11.5, 24, 24), QStringLiteral("chevron_right"), c.muted);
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
    const int at = rigaIn(event->position().toPoint());
    const int hover = at >= 0 && m_righe.at(at).attiva ? at : -1;
    if (hover != m_hover) {
        const QRect old = rettangoloRiga(m_hover);
        m_hover = hover;
        update(old);
        update(rettangoloRiga(m_hover));
        setCursor(m_hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void ListaDipinta::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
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
    if (m_hover >= 0) {
        const QRect old = rettangoloRiga(m_hover);
        m_hover = -1;
        update(old);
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
        setCorrente(0);
        return;
    case Qt::Key_End:
        setCorrente(count() - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        attiva(m_corrente);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ListaDipinta::focusInEvent(QFocusEvent *event)
{
    if (m_corrente < 0 && count() > 0)
        m_corrente = 0;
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
    if (index < 0 || index >= count())
        return;
    const QRect old = rettangoloRiga(m_corrente);
    m_corrente = index;
    update(old);
    update(rettangoloRiga(index));
    mostraCorrente();
    const RigaLista &riga = m_righe.at(index);
    setAccessibleDescription(riga.sottotitolo.isEmpty() ? riga.titolo : riga.titolo + QStringLiteral(", ") + riga.sottotitolo);
}

// Scrolls the nearest scroll area so that the keyboard's row is in sight.
void ListaDipinta::mostraCorrente()
{
    if (m_corrente < 0)
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(w);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(this))
            continue;
        const QRect r = rettangoloRiga(m_corrente);
        const QPoint centre = mapTo(scroll->widget(), r.center());
        scroll->ensureVisible(centre.x(), centre.y(), 0, r.height() / 2 + 8);
        return;
    }
}

} // namespace haccp
