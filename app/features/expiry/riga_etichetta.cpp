/*
 * Draws one saved process label as a single painted card and runs the actions it offers. layoutFor
 * derives every rectangle from the width alone, and painting, hit testing (sotto, rettangolo) and
 * the size hints all recompute it, so no geometry is cached. Mouse and keyboard choose an action
 * through m_hover, m_press and m_focus. esegui then either emits apriOrigine or starts the
 * ristampa, consumata or togli coroutine. The two writes take a turn keyed by the label id in the
 * shared ScrittureEtichette, so a row rebuilt mid-write still keeps those buttons off. Success
 * notifies the state scope, and failure goes through avvisaFallita.
 */
#include "features/expiry/riga_etichetta.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/remove_sheet.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/scanner/lot_detail_screen.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/occupato.h"
#include "widgets/stile.h"
#include "widgets/abitudini.h"

#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

namespace {

// kPad is the inner margin on each side, and text starts 8 pixels further in to clear the 4-pixel
// status bar. Three buttons of kBottone with two kBottoneGap take 3*44 + 2*2 = 136 pixels.
constexpr int kPad = 14;
constexpr int kBottone = 44;
constexpr int kBottoneGap = 2;

// Tooltip word for each action. Origine reaches the last return, but event() never shows a tooltip
// for it.
QString testoBottone(RigaEtichetta::Azione a)
{
    switch (a) {
    case RigaEtichetta::Azione::Ristampa:
        return QStringLiteral("Ristampa");
    case RigaEtichetta::Azione::Consumato:
        return QStringLiteral("Consumato");
    case RigaEtichetta::Azione::Togli:
        return QStringLiteral("Togli");
    case RigaEtichetta::Azione::Origine:
        break;
    }
    return QStringLiteral("Apri il prodotto di origine");
}

// Icon name drawn inside each button. Origine falls through to the final return.
QString iconaBottone(RigaEtichetta::Azione a)
{
    switch (a) {
    case RigaEtichetta::Azione::Ristampa:
        return QStringLiteral("print");
    case RigaEtichetta::Azione::Consumato:
        return QStringLiteral("check_circle_outline");
    case RigaEtichetta::Azione::Togli:
        return QStringLiteral("delete_outline");
    case RigaEtichetta::Azione::Origine:
        break;
    }
    return QStringLiteral("subdirectory_arrow_right");
}

// Day and month zero-padded with a four-digit year, used for the expiry both on the card and in
// the reprint dialog.
QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// A write that failed is said where the row is, or where its list is when a rebuild replaced the
// row meanwhile; the list then learns that what it shows may be wrong.
void avvisaFallita(QWidget *riga, ScrittureEtichette *scritture, const QString &testo)
{
    QWidget *dove = riga ? riga : scritture ? qobject_cast<QWidget *>(scritture->parent()) : nullptr;
    if (dove)
        showAppSnack(dove, testo, SnackOptions::errore());
    if (scritture)
        emit scritture->fallita();
}

} // namespace

// Without a list's ScrittureEtichette the row creates one as its own child, so the write guards
// still hold for a lone row. The fixed vertical policy relies on heightForWidth for the actual
// height.
RigaEtichetta::RigaEtichetta(QuickLabel etichetta, bool mostraOrigine, QWidget *parent, ScrittureEtichette *scritture)
    : QWidget(parent), m_etichetta(std::move(etichetta)), m_mostraOrigine(mostraOrigine),
      m_scritture(scritture ? scritture : new ScrittureEtichette(this))
{
    setObjectName(QStringLiteral("rigaEtichetta"));
    setMouseTracking(true);
    // A row with no action (not active and no origin link) never takes keyboard focus.
    setFocusPolicy(azioni().isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const InfoTipo &info = infoTipo(m_etichetta.type);
    setAccessibleName(info.timbro + u' ' + m_etichetta.name);
    setAccessibleDescription(testoStato());
    // The origin's card is a page: a sheet holding the row closes for it to be seen.
    connect(this, &RigaEtichetta::apriOrigine, this, [this](const QString &qrToken) { spawn(openProductCard(this, qrToken)); });
    // "Consumato" and "Togli" are off while either writes the label.
    connect(m_scritture, &ScrittureInCorso::changed, this, qOverload<>(&QWidget::update));
}

// The label id is the write key, so a row rebuilt for the same label sees a write that its
// predecessor began.
QString RigaEtichetta::chiaveScrittura() const
{
    return QString::number(m_etichetta.id);
}

// Nearest StateScope among the ancestors. It is null while the row sits under none, and every
// caller checks for that.
StateScope *RigaEtichetta::scope() const
{
    return findAbove<StateScope>(this);
}

// Today by the scope's clock, falling back to the system date when no scope is above. The status
// text depends on it.
QDate RigaEtichetta::oggi() const
{
    StateScope *s = scope();
    return s ? s->clock().now().date() : QDate::currentDate();
}

QString RigaEtichetta::testoStato() const
{
    return testoStatoEtichetta(m_etichetta, oggi());
}

// Same fallback as oggi: with no scope, a SystemClock is built on the spot.
QColor RigaEtichetta::coloreStato() const
{
    StateScope *s = scope();
    if (s)
        return coloreStatoEtichetta(m_etichetta, s->clock());
    const SystemClock clock;
    return coloreStatoEtichetta(m_etichetta, clock);
}

// Empty unless origin display was asked for and the origin name is non-empty. For example, origin
// name equal to the label's own name with lot "L7" gives "dal magazzino · lotto L7", while origin
// "Passata" with a blank lot gives "da Passata".
QString RigaEtichetta::testoOrigine() const
{
    if (!m_mostraOrigine || !m_etichetta.origineNome || m_etichetta.origineNome->isEmpty())
        return {};
    QString t = *m_etichetta.origineNome == m_etichetta.name ? QStringLiteral("dal magazzino") : QStringLiteral("da ") + *m_etichetta.origineNome;
    if (m_etichetta.origineLotto && !m_etichetta.origineLotto->trimmed().isEmpty())
        t += QStringLiteral(" · lotto ") + *m_etichetta.origineLotto;
    return t;
}

// Origine comes first, so keyboard focus starts on the link. The three buttons need status
// "active", the same test layoutFor uses to place them, so the two lists agree.
QList<RigaEtichetta::Azione> RigaEtichetta::azioni() const
{
    QList<Azione> out;
    if (!testoOrigine().isEmpty() && m_etichetta.origineQr && !m_etichetta.origineQr->isEmpty())
        out.append(Azione::Origine);
    if (m_etichetta.status == QLatin1String("active"))
        out << Azione::Ristampa << Azione::Consumato << Azione::Togli;
    return out;
}

// Consumato and Togli are off while any write holds this label's key, even one begun by a row
// since replaced. Ristampa is off only while this row prints, and Origine is always on.
bool RigaEtichetta::abilitata(Azione azione) const
{
    if (azione == Azione::Consumato || azione == Azione::Togli)
        return !m_scritture || !m_scritture->inCorso(chiaveScrittura());
    return !(azione == Azione::Ristampa && m_stampando);
}

RigaEtichetta::Layout RigaEtichetta::layoutFor(int width) const
{
    Layout l;
    const bool attiva = m_etichetta.status == QLatin1String("active");
    const QFont base = font();
    const QFontMetrics badgeFm(fontOf(base, 12, QFont::DemiBold));
    // The card is never narrower than 200 pixels, so a narrower widget clips it rather than
    // squeezing it.
    l.card = QRect(0, 0, std::max(200, width), 0);
    const int left = kPad + 8;
    const int right = l.card.right() - kPad;
    int y = 10;

    // The badge is its text width plus 30 for the dot and padding. The +1 puts its last pixel
    // exactly on `right`.
    const int badgeW = badgeFm.horizontalAdvance(testoStato()) + 30;
    l.badge = QRect(right - badgeW + 1, y, badgeW, 22);
    // At width 420, right is 419 - 14 = 405. With a 90-pixel badge and 136 pixels of buttons,
    // textRight = 405 - 136 - 10 = 259.
    const int bottoniW = attiva ? 3 * kBottone + 2 * kBottoneGap : 0;
    // Texts stop before the badge on the first line and before the buttons below it.
    const int textRight = right - std::max(badgeW, bottoniW) - 10;
    l.timbro = QRect(left, y, std::max(0, textRight - left), 18);
    y += 18 + 2;
    l.nome = QRect(left, y, std::max(0, textRight - left), 22);
    y += 22;
    l.date = QRect(left, y, std::max(0, textRight - left), 18);
    y += 18;
    // The origin line adds 24 pixels: 4 of gap and 20 of text.
    if (!testoOrigine().isEmpty()) {
        y += 4;
        l.origine = QRect(left, y, std::max(0, textRight - left), 20);
        y += 20;
    }
    y += 10;
    // Buttons sit under the badge, right-aligned to the same edge. Without origin, y = 10 + 20 +
    // 22 + 18 + 10 = 80. Buttons start at top 31 + 4 = 35 and need 35 + 44 + 8 = 87, so an active
    // card is 87 tall. With origin it is 104 tall, and an inactive card without origin is 80.
    if (attiva) {
        const int top = l.badge.bottom() + 4;
        int x = right - bottoniW + 1;
        for (Azione a : {Azione::Ristampa, Azione::Consumato, Azione::Togli}) {
            l.bottoni.append({a, QRect(x, top, kBottone, kBottone)});
            x += kBottone + kBottoneGap;
        }
        y = std::max(y, top + kBottone + 8);
    }
    l.card.setHeight(y);
    // The 4-pixel status bar runs the full card height on the left. paintEvent clips it to the
    // rounded corners.
    l.bar = QRect(l.card.left(), l.card.top(), 4, l.card.height());
    l.height = y;
    return l;
}

int RigaEtichetta::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize RigaEtichetta::sizeHint() const
{
    // Preferred width is at least 420; the height follows from heightForWidth.
    const int w = std::max(width(), 420);
    return {w, heightForWidth(w)};
}

QSize RigaEtichetta::minimumSizeHint() const
{
    return {260, heightForWidth(std::max(width(), 260))};
}

// Origine's area is the whole origin line, and only when the link is offered. An action not laid
// out gives an empty rect, which contains no point.
QRect RigaEtichetta::rettangolo(Azione azione) const
{
    const Layout l = layoutFor(width());
    if (azione == Azione::Origine)
        return azioni().contains(Azione::Origine) ? l.origine : QRect();
    for (const auto &[a, r] : l.bottoni) {
        if (a == azione)
            return r;
    }
    return {};
}

// First offered action whose area holds the point. The origin line ends at least 10 pixels left of
// the buttons, so at most one can match.
std::optional<RigaEtichetta::Azione> RigaEtichetta::sotto(const QPoint &pos) const
{
    for (Azione a : azioni()) {
        if (rettangolo(a).contains(pos))
            return a;
    }
    return std::nullopt;
}

void RigaEtichetta::paintEvent(QPaintEvent *)
{
    const Layout l = layoutFor(width());
    const ThemeColors &c = themeColors(isDarkContext(this));
    const InfoTipo &info = infoTipo(m_etichetta.type);
    const QColor stato = coloreStato();
    const QFont base = font();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    // The half-pixel inset puts the 1-pixel border on pixel centres so antialiasing keeps it
    // sharp.
    card.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(card, c.surface);
    p.setPen(QPen(hasFocus() ? c.accent : c.border, hasFocus() ? 1.5 : 1));
    p.drawPath(card);
    // The clip is saved and restored so only the status bar is cut to the rounded shape.
    p.save();
    p.setClipPath(card);
    p.fillRect(l.bar, stato);
    p.restore();

    // Stamp: the type's icon and word.
    paintMaterialIcon(p, QRectF(l.timbro.left(), l.timbro.top() + 1, 16, 16), info.icona, info.colore);
    QFont timbro = fontOf(base, 11, QFont::Bold);
    timbro.setCapitalization(QFont::AllUppercase);
    timbro.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(timbro);
    p.setPen(info.colore);
    p.drawText(l.timbro.adjusted(21, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, info.timbro);

    const QFont nome = fontOf(base, 14.5, QFont::DemiBold);
    p.setFont(nome);
    p.setPen(c.text);
    p.drawText(l.nome, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(nome).elidedText(m_etichetta.name, Qt::ElideRight, l.nome.width()));

    const QFont piccolo = fontOf(base, 12, QFont::Normal);
    p.setFont(piccolo);
    p.setPen(c.muted);
    // The start is converted to local time and shown with the hour; the expiry is shown as a day
    // only.
    const QString date = m_etichetta.startDate.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" → ")
                         + giorno(m_etichetta.expiryDate);
    p.drawText(l.date, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(piccolo).elidedText(date, Qt::ElideRight, l.date.width()));

    // The status badge with its dot.
    QColor fill = stato;
    // The badge fill is the status colour at 12 % opacity, outlined and texted in the full colour.
    fill.setAlphaF(0.12f);
    p.setPen(QPen(stato, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(l.badge).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(stato);
    p.drawEllipse(QPointF(l.badge.left() + 12, l.badge.center().y() + 0.5), 3.5, 3.5);
    p.setPen(stato);
    p.setFont(fontOf(base, 12, QFont::DemiBold));
    p.drawText(l.badge.adjusted(20, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, testoStato());

    const QString origine = testoOrigine();
    if (!origine.isEmpty()) {
        // The origin text is drawn even without a QR link. It is underlined on hover or focus, and
        // gets a focus ring, only when the link is offered.
        const bool link = azioni().contains(Azione::Origine);
        paintMaterialIcon(p, QRectF(l.origine.left(), l.origine.top() + 2, 16, 16), QStringLiteral("subdirectory_arrow_right"), c.muted);
        QFont f = fontOf(base, 12.5, QFont::DemiBold);
        f.setUnderline(link && (m_hover == Azione::Origine || (hasFocus() && m_focus == Azione::Origine)));
        p.setFont(f);
        p.setPen(c.accent);
        const QRect text = l.origine.adjusted(21, 0, 0, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(origine, Qt::ElideRight, text.width()));
        if (link && mostraFuoco(this) && m_focus == Azione::Origine) {
            p.setPen(QPen(c.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(l.origine).adjusted(-3, -1, 3, 1), 4, 4);
        }
    }

    for (const auto &[a, r] : l.bottoni) {
        const bool enabled = abilitata(a);
        // Togli is red, Consumato green and Ristampa accent. A disabled button turns muted and
        // gets no hover or press highlight.
        QColor color = a == Azione::Togli ? c.danger : a == Azione::Consumato ? c.success : c.accent;
        if (!enabled)
            color = c.muted;
        if (enabled && (m_hover == a || m_press == a)) {
            QColor h = color;
            // The highlight disc is 20 % opaque while pressed and 12 % while only hovered.
            h.setAlphaF(m_press == a ? 0.20f : 0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(h);
            p.drawEllipse(QRectF(r).adjusted(4, 4, -4, -4));
        }
        // The focus ring is drawn even on a disabled button, so keyboard position stays visible.
        if (mostraFuoco(this) && m_focus == a) {
            p.setPen(QPen(c.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(r).adjusted(4, 4, -4, -4));
        }
        paintMaterialIcon(p, QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), iconaBottone(a), color);
    }
}

// The cursor and repaint change only when the hovered action changes, not on every move. The hand
// cursor appears only over enabled actions.
void RigaEtichetta::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<Azione> a = sotto(event->position().toPoint());
    if (a != m_hover) {
        m_hover = a;
        setCursor(a && abilitata(*a) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void RigaEtichetta::leaveEvent(QEvent *event)
{
    m_hover.reset();
    update();
    QWidget::leaveEvent(event);
}

// Only remembers which action was under the press; the release decides whether anything runs.
void RigaEtichetta::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_press = sotto(event->position().toPoint());
        update();
    }
    QWidget::mousePressEvent(event);
}

// An action runs only when the release lands on the same action as the press and it is still
// enabled, so dragging off cancels. Keyboard focus follows a clicked action. Left-button releases
// are not passed on to QWidget.
void RigaEtichetta::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const std::optional<Azione> pressed = m_press;
    m_press.reset();
    update();
    if (pressed && pressed == sotto(event->position().toPoint()) && abilitata(*pressed)) {
        m_focus = pressed;
        esegui(*pressed);
    }
}

// Moves without wrapping, clamped at both ends. With no focus, any step picks the first action.
// Example: with actions Origine, Ristampa, Consumato, Togli and focus on Togli, a step of +1 stays
// on Togli.
void RigaEtichetta::muoviFocus(int step)
{
    const QList<Azione> all = azioni();
    if (all.isEmpty())
        return;
    qsizetype at = m_focus ? all.indexOf(*m_focus) : -1;
    at = at < 0 ? 0 : std::clamp<qsizetype>(at + step, 0, all.size() - 1);
    m_focus = all.at(at);
    update();
}

// Left and Right move focus, and Return, Enter and Space run the focused action if enabled. These
// keys are consumed even when nothing runs; all other keys go to QWidget.
void RigaEtichetta::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        muoviFocus(-1);
        return;
    case Qt::Key_Right:
        muoviFocus(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focus && abilitata(*m_focus))
            esegui(*m_focus);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// A focus kept from before survives only while its action is still offered, for example while the
// label is still active. Otherwise focus goes to the first action.
void RigaEtichetta::focusInEvent(QFocusEvent *event)
{
    if (!m_focus || !azioni().contains(*m_focus)) {
        m_focus.reset();
        muoviFocus(0);
    }
    update();
    QWidget::focusInEvent(event);
}

// Repaints so the focus border and ring disappear.
void RigaEtichetta::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

// Tooltips are handled entirely here. A button shows its word, or "Stampa in corso" for Ristampa
// while printing, and the tip is tied to that button's rectangle. The origin line and empty space
// hide any tip. Returning true keeps Qt from showing its own.
bool RigaEtichetta::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const auto a = sotto(help->pos()); a && *a != Azione::Origine) {
            const QString tip = *a == Azione::Ristampa && !abilitata(*a) ? QStringLiteral("Stampa in corso") : testoBottone(*a);
            QToolTip::showText(help->globalPos(), tip, this, rettangolo(*a));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // Colours are read at paint time, so a repaint is enough to follow a theme change.
    if (isThemeChange(event))
        update();
    return QWidget::event(event);
}

// Origine only emits apriOrigine, which the constructor connects to opening the product card. The
// other three start coroutines through spawn and return at once.
void RigaEtichetta::esegui(Azione azione)
{
    switch (azione) {
    case Azione::Origine:
        if (m_etichetta.origineQr)
            emit apriOrigine(*m_etichetta.origineQr);
        break;
    case Azione::Ristampa:
        spawn(ristampa());
        break;
    case Azione::Consumato:
        spawn(consumata());
        break;
    case Azione::Togli:
        spawn(togli());
        break;
    }
}

QCoro::Task<> RigaEtichetta::ristampa()
{
    // Checked again after the dialog, because another reprint may have started while it was open.
    if (m_stampando)
        co_return;
    // self detects the row's deletion across awaits. The label is copied so the dialog and the
    // print use the values at the moment of the press.
    QPointer<RigaEtichetta> self(this);
    const QuickLabel etichetta = m_etichetta;
    const InfoTipo &info = infoTipo(etichetta.type);
    QPointer<QDialog> dialog = nuovoDialogo(this, QStringLiteral("ristampaDialog"), QStringLiteral("Ristampa etichetta"));
    dialog->setMinimumWidth(340);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Ristampa etichetta"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto *text = new QLabel(info.timbro + u' ' + etichetta.name + u'\n' + QStringLiteral("Scadenza: ") + giorno(etichetta.expiryDate), dialog);
    text->setObjectName(QStringLiteral("ristampaTesto"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("ristampaAnnulla"),
                                            QStringLiteral("Ristampa"), QStringLiteral("ristampaConferma"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setIcon(materialIcon(QStringLiteral("print"), themeColors(isDarkContext(this)).onAccent, 18));
    buttons.ok->setDefault(true);
    const int code = co_await attendiDialogo(dialog);
    if (!self || code != QDialog::Accepted || m_stampando)
        co_return;
    QPointer<StateScope> s(scope());
    if (!s)
        co_return;
    // The flag is set only after confirmation. Until the print ends it disables Ristampa and
    // changes its tooltip.
    m_stampando = true;
    update();
    std::exception_ptr failure;
    try {
        co_await stampaEtichettaRapida(*s, etichetta, 1);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the row was deleted during printing, there is nothing left to reset or to report on.
    if (!self)
        co_return;
    m_stampando = false;
    update();
    if (failure) {
        const ErroreStampaOptions defaults;
        co_await mostraErroreStampa(self, failure, defaults);
        co_return;
    }
    showAppSnack(self, QStringLiteral("Etichetta inviata in stampa"));
}

// Marks the label consumed after an optional expiry question, then offers an undo in the snack.
QCoro::Task<> RigaEtichetta::consumata()
{
    QPointer<RigaEtichetta> self(this);
    QPointer<StateScope> s(scope());
    if (!s || !m_scritture)
        co_return;
    QPointer<ScrittureEtichette> scritture(m_scritture);
    // The turn is taken before any question, so Consumato and Togli stay off for this label while
    // the question is open too. A turn that tests false means a write on this key is already
    // running, and the press is dropped.
    auto turno = m_scritture->inizia(chiaveScrittura());
    if (!turno)
        co_return;
    const QuickLabel etichetta = m_etichetta;
    // Asked only when the expiry day is before today. "togli" switches to the removal sheet under
    // the same turn, and a closed question ends with nothing sent.
    if (scadutoIl(etichetta.expiryDate, s->clock())) {
        const std::optional<QString> risposta = co_await chiediUsatoPrima(this, etichetta.expiryDate);
        if (!self)
            co_return;
        if (risposta == QStringLiteral("togli")) {
            co_await rimuovi();
            co_return;
        }
        if (risposta != QStringLiteral("consumato"))
            co_return;
    }
    // The scope may have closed while the question was open.
    if (!s)
        co_return;
    const auto api = s->haccpApi();
    std::exception_ptr failure;
    try {
        QJsonObject change{{QStringLiteral("status"), QStringLiteral("consumed")}};
        const QuickLabel aggiornata = co_await api->updateQuickLabel(etichetta.id, std::move(change));
        Q_UNUSED(aggiornata);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // self may be null here if a rebuild replaced the row; avvisaFallita then reports through
        // the list that owns scritture.
        avvisaFallita(self, scritture, QStringLiteral("Non salvato: ") + ApiClient::errMessage(failure));
        co_return;
    }
    // The server change has happened whether or not the row survives, so the scope is notified
    // first.
    if (s) {
        notifyDataChanged(*s);
        notifyAttivitaChanged(*s);
    }
    // With the row gone there is no snack to attach, so no undo is offered.
    if (!self)
        co_return;
    // The undo outlives this card, which the reload replaces: it holds only what it needs.
    QPointer<QWidget> finestra(window());
    const qint64 id = etichetta.id;
    SnackOptions options;
    options.azione = QStringLiteral("Annulla");
    options.onAzione = [s, finestra, id] {
        // The values reach the coroutine as parameters, which live in its frame. Captures would
        // live in the temporary lambda object, which ends with the full expression while the
        // coroutine may still be suspended. The undo sets "active" back without taking a write
        // turn.
        spawn([](QPointer<StateScope> scope, QPointer<QWidget> w, qint64 labelId) -> QCoro::Task<> {
            if (!scope)
                co_return;
            const auto api = scope->haccpApi();
            std::exception_ptr failure;
            try {
                QJsonObject change{{QStringLiteral("status"), QStringLiteral("active")}};
                const QuickLabel tornata = co_await api->updateQuickLabel(labelId, std::move(change));
                Q_UNUSED(tornata);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The failure is shown on the window, if it is still open.
                if (w)
                    showAppSnack(w, QStringLiteral("Non annullato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
                co_return;
            }
            if (scope) {
                notifyDataChanged(*scope);
                notifyAttivitaChanged(*scope);
            }
        }(s, finestra, id));
    };
    showAppSnack(self, QStringLiteral("Segnata come consumata"), options);
}

QCoro::Task<> RigaEtichetta::togli()
{
    if (!m_scritture)
        co_return;
    // turno stays alive until rimuovi returns, covering both the sheet and the request.
    auto turno = m_scritture->inizia(chiaveScrittura());
    if (!turno)
        co_return;
    co_await rimuovi();
}

QCoro::Task<> RigaEtichetta::rimuovi()
{
    QPointer<RigaEtichetta> self(this);
    QPointer<StateScope> s(scope());
    if (!s)
        co_return;
    QPointer<ScrittureEtichette> scritture(m_scritture);
    const QuickLabel etichetta = m_etichetta;
    // The sheet is told whether the label is past its expiry. A label never has children, so
    // hasChildren is false.
    const bool scaduto = scadutoIl(etichetta.expiryDate, s->clock());
    const std::optional<QJsonObject> risposta = co_await chiediRimozione(this, scaduto, false, QStringLiteral("Togli etichetta"));
    // A cancelled sheet or a closed scope sends nothing.
    if (!risposta || !s)
        co_return;
    const auto api = s->haccpApi();
    std::exception_ptr failure;
    try {
        // The request body is built from the sheet's answer by corpoRimozioneEtichetta.
        QJsonObject body = corpoRimozioneEtichetta(*risposta);
        const QuickLabel tolta = co_await api->updateQuickLabel(etichetta.id, std::move(body));
        Q_UNUSED(tolta);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        avvisaFallita(self, scritture, QStringLiteral("Non tolta: ") + ApiClient::errMessage(failure));
        co_return;
    }
    if (s) {
        notifyDataChanged(*s);
        notifyAttivitaChanged(*s);
    }
    // The snack appears only if the row still exists; the reload may already have replaced it.
    if (self)
        showAppSnack(self, QStringLiteral("Etichetta tolta"));
}

} // namespace haccp
