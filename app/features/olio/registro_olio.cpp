/*
 * Paints the oil register as one widget, with no child widget per row, listing changes and
 * pick-ups. setVoci stores the entries and builds m_top, a running table of row tops; hit-testing,
 * row rectangles and partial painting all read from it. Mouse and keyboard share one model: a
 * current row with its part (the row or its photo button), a hovered row and a pressed row. A
 * click or Enter on a photo emits foto, and on a row emits toccata only for a manager and an entry
 * not cancelled. titolo, sottotitolo and rigaAnnullo give each row's text and also its accessible
 * description.
 */
#include "features/olio/registro_olio.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "features/olio/olio_screen.h"
#include "widgets/app_icons.h"
#include "widgets/lista_dipinta.h"
#include "widgets/abitudini.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace haccp {

namespace {

// A live entry gets 62 px for its two lines, and a cancelled one 82 px to fit the third line.
// kBordo pads above the first row and below the last.
constexpr int kAltezza = 62;
constexpr int kAltezzaAnnullata = 82;
constexpr int kBordo = 4;
constexpr int kFoto = 40;
const QString kSep = QStringLiteral(" · ");
const QString kTooltipFoto = QStringLiteral("Il documento del ritiro");

// Empty pieces are dropped before joining, so a missing firm or operator leaves no doubled
// separator: {"Ritiro", "", "X"} gives "Ritiro · X".
QString unite(const QStringList &pieces)
{
    QStringList kept;
    for (const QString &p : pieces) {
        if (!p.isEmpty())
            kept.append(p);
    }
    return kept.join(kSep);
}

} // namespace

RegistroOlio::RegistroOlio(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("olioRegistro"));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Registro"));
    onThemeChange(this, [this] { update(); });
}

// A pick-up reads "Ritiro · litres · firm" and a change reads "Cambio · fryer · litres". A missing
// fryer or litre value just drops out.
QString RegistroOlio::titolo(const MovimentoOlio &m)
{
    if (m.ritiro())
        return unite({QStringLiteral("Ritiro"), litri(m.litri), m.ditta});
    return unite({QStringLiteral("Cambio"), m.friggitrice.value_or(QString()), litri(m.litri)});
}

QString RegistroOlio::sottotitolo(const MovimentoOlio &m)
{
    // The oil type shows only for changes, and the document number only for pick-ups that carry
    // one.
    return unite({Formato::istante(std::optional<QDateTime>(m.createdAt)), m.operatorName, m.ritiro() ? QString() : m.tipoOlio,
                  m.ritiro() && !m.documento.isEmpty() ? QStringLiteral("documento ") + m.documento : QString(),
                  m.daPulizia ? QStringLiteral("dalla pulizia") : QString()});
}

QString RegistroOlio::rigaAnnullo(const MovimentoOlio &m)
{
    // Empty for live entries. It is painted and described only when the entry is cancelled.
    return m.annullato() ? QStringLiteral("Annullato da ") + m.annullatoDa + QStringLiteral(": ") + m.motivoAnnullamento : QString();
}

void RegistroOlio::setVoci(QList<MovimentoOlio> voci, bool manager)
{
    m_voci = std::move(voci);
    m_manager = manager;
    // m_top has count+1 values: m_top[i] is the top of row i and the last value is the bottom of
    // the last row. For a live entry then a cancelled one it is {4, 66, 148}, so the total height
    // is 152.
    m_top.assign(size_t(m_voci.size()) + 1, kBordo);
    for (qsizetype i = 0; i < m_voci.size(); ++i)
        m_top[size_t(i) + 1] = m_top[size_t(i)] + (m_voci.at(i).annullato() ? kAltezzaAnnullata : kAltezza);
    m_hover = m_premuta = -1;
    // The register takes keyboard focus only when something in it can act, namely a manager's live
    // entry or any entry with a photo.
    const bool focusable = std::any_of(m_voci.cbegin(), m_voci.cend(), [manager](const MovimentoOlio &m) {
        return (manager && !m.annullato()) || !m.fotoUrl.isEmpty();
    });
    setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
    // The current row survives a reload but is clamped into the new range, and it becomes -1 when
    // the list is empty.
    m_corrente = m_voci.isEmpty() ? -1 : std::clamp(m_corrente, 0, count() - 1);
    m_parte = Parte::Riga;
    // The height is fixed to the sum of the rows, so an enclosing scroll area does the scrolling.
    setFixedHeight(altezzaTotale());
    updateGeometry();
    update();
}

bool RegistroOlio::tappable(int index) const
{
    return m_manager && index >= 0 && index < count() && !m_voci.at(index).annullato();
}

int RegistroOlio::altezzaTotale() const
{
    // An empty register is 0 px tall, matching paintEvent drawing nothing for it.
    return m_voci.isEmpty() ? 0 : m_top.back() + kBordo;
}

QSize RegistroOlio::sizeHint() const
{
    return {320, altezzaTotale()};
}

QSize RegistroOlio::minimumSizeHint() const
{
    return {160, altezzaTotale()};
}

QRect RegistroOlio::rettangoloRiga(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return {0, m_top[size_t(index)], width(), m_top[size_t(index) + 1] - m_top[size_t(index)]};
}

QRect RegistroOlio::rettangoloFoto(int index) const
{
    if (index < 0 || index >= count() || m_voci.at(index).fotoUrl.isEmpty())
        return {};
    const QRect r = rettangoloRiga(index);
    // The photo button is a 40 px square, 12 px from the row's right edge and centred vertically.
    return {r.right() - 12 - kFoto, r.center().y() - kFoto / 2, kFoto, kFoto};
}

int RegistroOlio::rigaIn(const QPoint &pos) const
{
    // Points outside the band of rows give -1. The y bounds also keep upper_bound below from
    // landing on either end of m_top.
    if (m_voci.isEmpty() || pos.x() < 0 || pos.x() >= width() || pos.y() < m_top.front() || pos.y() >= m_top.back())
        return -1;
    // upper_bound finds the first top greater than y, and the row is the one before it. With {4,
    // 66, 148}, y=66 gives row 1 and y=65 gives row 0.
    const auto it = std::upper_bound(m_top.begin(), m_top.end(), pos.y());
    return int(it - m_top.begin()) - 1;
}

RegistroOlio::Parte RegistroOlio::parteIn(int index, const QPoint &pos) const
{
    return rettangoloFoto(index).contains(pos) ? Parte::Foto : Parte::Riga;
}

void RegistroOlio::paintEvent(QPaintEvent *event)
{
    if (m_voci.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors &c = themeColors(isDarkContext(this));
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // Only the rows the paint asks for.
    const QRect area = event->rect();
    // Only the rows touched by the dirty rectangle are painted, with its edges clamped into the
    // band. When the bottom finds no row, painting runs to the last row.
    const int first = std::max(0, rigaIn(QPoint(0, std::max(area.top(), m_top.front()))));
    const int lastAt = rigaIn(QPoint(0, std::min(area.bottom(), m_top.back() - 1)));
    const int last = lastAt < 0 ? count() - 1 : lastAt;
    for (int i = first; i <= last; ++i)
        paintRiga(p, i);
}

void RegistroOlio::paintRiga(QPainter &p, int index)
{
    const MovimentoOlio &m = m_voci.at(index);
    const ThemeColors &c = themeColors(isDarkContext(this));
    const QRect r = rettangoloRiga(index);
    const QRectF box = QRectF(r).adjusted(4, 0, -4, 0);
    const bool off = m.annullato();

    if (index > 0) {
        p.setPen(QPen(c.border, 1));
        p.drawLine(QPointF(r.left() + 16, r.top() + 0.5), QPointF(r.right() - 16, r.top() + 0.5));
    }
    // The hover tint is drawn only on rows a tap acts on, and only while the pointer is on the row
    // rather than its photo.
    if (tappable(index) && (index == m_hover || index == m_premuta) && m_hoverParte == Parte::Riga) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(box, 10, 10);
    }
    // The accent ring marks the keyboard's current row when the row itself, not its photo, is
    // current.
    if (mostraFuoco(this) && index == m_corrente && m_parte == Parte::Riga) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
    }

    const int x = r.left() + 16;
    paintMaterialIcon(p, QRectF(x, r.top() + 16, 24, 24), m.ritiro() ? QStringLiteral("local_shipping") : QStringLiteral("autorenew"),
                      off ? c.muted : c.accent);
    const int textX = x + 24 + 16;
    int textRight = r.right() - 12;
    const QRect foto = rettangoloFoto(index);
    // With a photo, the text stops 8 px left of the button, so elided text never runs under it.
    if (!foto.isEmpty()) {
        const bool focused = mostraFuoco(this) && index == m_corrente && m_parte == Parte::Foto;
        const bool hovered = index == m_hover && m_hoverParte == Parte::Foto;
        if (hovered || focused) {
            p.setPen(focused ? QPen(c.accent, 2) : Qt::NoPen);
            p.setBrush(c.hover);
            p.drawEllipse(QRectF(foto).adjusted(1, 1, -1, -1));
        }
        paintMaterialIcon(p, QRectF(foto.center().x() - 11.5, foto.center().y() - 11.5, 24, 24), QStringLiteral("image"), c.accent);
        textRight = foto.left() - 8;
    }
    // Clamped at 0 so a very narrow widget elides everything instead of passing a negative width.
    const int w = std::max(0, textRight - textX);

    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setStrikeOut(off);
    QFont subFont = font();
    subFont.setPixelSize(12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    // The title starts 11 px below the row top and the subtitle 3 px under it. The italic
    // cancellation line is the third line, which only the 82 px row has room for.
    int y = r.top() + 11;
    p.setFont(titleFont);
    p.setPen(off ? c.muted : c.text);
    p.drawText(QRect(textX, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(titolo(m), Qt::ElideRight, w));
    y += tm.height() + 3;
    p.setFont(subFont);
    p.setPen(c.muted);
    p.drawText(QRect(textX, y, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(sottotitolo(m), Qt::ElideRight, w));
    if (off) {
        y += sm.height() + 3;
        QFont italic = subFont;
        italic.setItalic(true);
        p.setFont(italic);
        const QFontMetrics im(italic);
        p.drawText(QRect(textX, y, w, im.height()), Qt::AlignLeft | Qt::AlignVCenter, im.elidedText(rigaAnnullo(m), Qt::ElideRight, w));
    }
}

bool RegistroOlio::event(QEvent *event)
{
    // Tooltips are shown only over a photo button, tied to its rectangle, and are hidden anywhere
    // else. Returning true keeps the default tooltip from showing.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int at = rigaIn(help->pos());
        if (at >= 0 && parteIn(at, help->pos()) == Parte::Foto)
            QToolTip::showText(help->globalPos(), kTooltipFoto, this, rettangoloFoto(at));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void RegistroOlio::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int at = rigaIn(pos);
    // Only targets that react count as hovered: a photo always, a row only when tappable. Anything
    // else resets the hover to -1 and the arrow cursor.
    const Parte parte = at >= 0 ? parteIn(at, pos) : Parte::Riga;
    const bool live = at >= 0 && (parte == Parte::Foto || tappable(at));
    const int hover = live ? at : -1;
    // Repaints just the old and new rows, and only on a change. A row of -1 yields an empty
    // rectangle, so its update paints nothing.
    if (hover != m_hover || parte != m_hoverParte) {
        update(rettangoloRiga(m_hover));
        m_hover = hover;
        m_hoverParte = parte;
        update(rettangoloRiga(m_hover));
        setCursor(m_hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void RegistroOlio::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const int at = rigaIn(pos);
        const Parte parte = at >= 0 ? parteIn(at, pos) : Parte::Riga;
        // A press on a live target records its row and part and makes it current. Any other press
        // goes to QWidget.
        if (at >= 0 && (parte == Parte::Foto || tappable(at))) {
            m_premuta = at;
            m_premutaParte = parte;
            setCorrente(at, parte);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void RegistroOlio::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is cleared before anything else, so any release ends it, even one away from the
    // row.
    const int premuta = m_premuta;
    m_premuta = -1;
    if (premuta >= 0) {
        update(rettangoloRiga(premuta));
        const QPoint pos = event->position().toPoint();
        // A click is a press and a release on the same part of the same row.
        if (event->button() == Qt::LeftButton && rigaIn(pos) == premuta && parteIn(premuta, pos) == m_premutaParte) {
            if (m_premutaParte == Parte::Foto)
                emit foto(premuta);
            else if (tappable(premuta))
                emit toccata(premuta);
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Leaving clears the hover, so no tint stays behind once the pointer is gone.
void RegistroOlio::leaveEvent(QEvent *event)
{
    if (m_hover >= 0) {
        update(rettangoloRiga(m_hover));
        m_hover = -1;
    }
    QWidget::leaveEvent(event);
}

void RegistroOlio::keyPressEvent(QKeyEvent *event)
{
    // False when there is no current row, so Right and photo activation do nothing then.
    const bool hasPhoto = m_corrente >= 0 && !m_voci.at(m_corrente).fotoUrl.isEmpty();
    switch (event->key()) {
    case Qt::Key_Down:
        if (m_corrente + 1 < count()) {
            setCorrente(m_corrente + 1, Parte::Riga);
            return;
        }
        break;
    case Qt::Key_Up:
        if (m_corrente > 0) {
            setCorrente(m_corrente - 1, Parte::Riga);
            return;
        }
        break;
    // setCorrente ignores out-of-range rows, so on an empty register Home and End (count()-1 = -1)
    // move nothing.
    case Qt::Key_Home:
        setCorrente(0, Parte::Riga);
        return;
    case Qt::Key_End:
        setCorrente(count() - 1, Parte::Riga);
        return;
    case Qt::Key_Right:
        if (hasPhoto) {
            setCorrente(m_corrente, Parte::Foto);
            return;
        }
        break;
    case Qt::Key_Left:
        setCorrente(m_corrente, Parte::Riga);
        return;
    // The photo opens when the photo part is current, and otherwise the row emits only if
    // tappable. The key is consumed either way.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_corrente >= 0 && m_parte == Parte::Foto && hasPhoto)
            emit foto(m_corrente);
        else if (tappable(m_corrente))
            emit toccata(m_corrente);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void RegistroOlio::focusInEvent(QFocusEvent *event)
{
    // The first focus lands on the first row.
    if (m_corrente < 0 && count() > 0)
        m_corrente = 0;
    // A click brings its own row: scrolling to the keyboard's row here would move the register
    // under the pointer between press and release.
    if (event->reason() != Qt::MouseFocusReason)
        mostraCorrente();
    update(rettangoloRiga(m_corrente));
    QWidget::focusInEvent(event);
}

void RegistroOlio::focusOutEvent(QFocusEvent *event)
{
    update(rettangoloRiga(m_corrente));
    QWidget::focusOutEvent(event);
}

void RegistroOlio::setCorrente(int index, Parte parte)
{
    // Out-of-range rows are ignored. Otherwise the old and new rows are repainted, the new one is
    // scrolled into view and the accessible description is rebuilt, using the tooltip text for the
    // photo part.
    if (index < 0 || index >= count())
        return;
    update(rettangoloRiga(m_corrente));
    m_corrente = index;
    m_parte = parte;
    update(rettangoloRiga(index));
    mostraCorrente();
    const MovimentoOlio &m = m_voci.at(index);
    QString description = titolo(m) + QStringLiteral(", ") + sottotitolo(m);
    if (m.annullato())
        description += QStringLiteral(", ") + rigaAnnullo(m);
    if (parte == Parte::Foto)
        description = kTooltipFoto;
    setAccessibleDescription(description);
}

QVariant RegistroOlio::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The row the focus lands on: the first one until the keyboard moves.
    if (query == Qt::ImCursorRectangle && count() > 0)
        return rettangoloRiga(std::max(m_corrente, 0));
    return QWidget::inputMethodQuery(query);
}

void RegistroOlio::mostraCorrente()
{
    // Nothing to scroll to when there is no current row.
    if (m_corrente >= 0)
        mostraNelloScorrimento(this, rettangoloRiga(m_corrente));
}

} // namespace haccp
