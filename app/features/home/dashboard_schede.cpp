// The dashboard's to-do and open-problems cards, their rows and the opening of a task.

#include "features/home/dashboard.h"

#include "core/api/api_client.h"
#include "core/router/app_router.h"
#include "core/state/current_day.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/theme/gravita.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/checklist/checklist_detail_screen.h"
#include "features/checklist/checklist_screen.h"
#include "features/home/gestisci_allarme.h"
#include "features/home/home_parts.h"
#include "features/temperature/giro_frigo_screen.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/arretrati.h"
#include "widgets/occupato.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"
#include "widgets/abitudini.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

namespace cruscotto {

namespace {

// Reads a JSON field as text for comparison: a string as it is, null or a missing key as an empty
// string, and any other kind through json::textFormOf, so a field sent as a number can still be
// compared and shown.
QString testoDi(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isNull() || v.isUndefined())
        return {};
    return json::textFormOf(v);
}

} // namespace

// Builds a task row's view from the agenda item. For example, status "in_corso" with due_time
// "09:30:00" already passed gives parziale and ritardo, stato "Parziale, in ritardo" and orario
// "09:30"; the same item with status "completata" gives "Fatta" whatever the time.
Attivita attivita(const QJsonObject &item, const QDateTime &adesso)
{
    // Compiled once and shared across calls. Anchored and case-insensitive, and it needs at least
    // one space after the word, so "Controllo Frigo 1" becomes "Frigo 1" while "Controllofrigo"
    // stays as it is.
    static const QRegularExpression controllo(QStringLiteral("^controllo\\s+"), QRegularExpression::CaseInsensitiveOption);
    Attivita a;
    const QString status = testoDi(item.value(QStringLiteral("status")));
    const QString due = testoDi(item.value(QStringLiteral("due_time")));
    a.temperatura = testoDi(item.value(QStringLiteral("source_type"))) == QLatin1String("temperature");
    a.fatta = status == QLatin1String("completata");
    a.parziale = status == QLatin1String("in_corso");
    // A completed task is never late, even when its due time has passed; for the rest, lateness is
    // whatever oraPassata reports for due_time against adesso.
    a.ritardo = !a.fatta && oraPassata(due, adesso);
    a.titolo = testoDi(item.value(QStringLiteral("title_snapshot")));
    // Only temperature tasks lose the leading word; a cleaning title keeps it.
    if (a.temperatura)
        a.titolo.remove(controllo);
    // "14:30:00" gives "14:30". An empty or missing due_time gives an empty orario, which the row
    // draws as "in giornata".
    a.orario = due.left(5);
    // Fatta wins over parziale, so a completed item is never labelled partial; the other two cases
    // each split on ritardo.
    if (a.fatta)
        a.stato = QStringLiteral("Fatta");
    else if (a.parziale)
        a.stato = a.ritardo ? QStringLiteral("Parziale, in ritardo") : QStringLiteral("Parziale");
    else
        a.stato = a.ritardo ? QStringLiteral("In ritardo") : QStringLiteral("Da fare");
    return a;
}

std::optional<QDate> giornoCivile(const QJsonValue &value)
{
    // The calendar day as written: a time and a zone after it never move the task to another day.
    static const QRegularExpression data(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
    // The pattern only checks the first ten characters' shape; the conversion below still rejects
    // an impossible day, so a text whose month is 13 matches here but yields none.
    const QString text = testoDi(value);
    if (!data.match(text).hasMatch())
        return std::nullopt;
    // Only the leading yyyy-MM-dd is parsed, so whatever follows it, a time or a zone, has no
    // effect on the result.
    const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Builds an alarm row's view. The situation line is picked in a fixed order: a return to range
// first, then "taken in charge", then the out-of-limit case with its elapsed time.
Allarme allarme(const QJsonObject &alarm, const QDateTime &adesso)
{
    Allarme a;
    // Only a string severity is kept: a number, null or a missing key all become "media".
    a.gravita = alarm.value(QStringLiteral("severity")).isString() ? alarm.value(QStringLiteral("severity")).toString() : QStringLiteral("media");
    a.titolo = testoDi(alarm.value(QStringLiteral("point_name"))) + QStringLiteral(" — ")
               + Formato::temperatura(alarm.value(QStringLiteral("temperature")));
    const QJsonValue rientro = alarm.value(QStringLiteral("rientro_log_id"));
    // Any value other than null or missing counts, including 0 or an empty string.
    a.rientrata = !rientro.isNull() && !rientro.isUndefined();
    if (a.rientrata)
        a.situazione = QStringLiteral("temperatura rientrata • da chiudere");
    else if (testoDi(alarm.value(QStringLiteral("status"))) == QLatin1String("preso_in_carico"))
        a.situazione = QStringLiteral("presa in carico da ") + testoDi(alarm.value(QStringLiteral("taken_by_name")));
    else
        a.situazione = QStringLiteral("fuori limite • ") + Formato::daQuanto(alarm.value(QStringLiteral("created_at")), adesso);
    return a;
}

// None gives "Non conformità"; 1 gives "1 non conformità aperta"; 0 or 3 give "0 non conformità
// aperte" and "3 non conformità aperte".
QString testoNonConformita(std::optional<qint64> aperte)
{
    if (!aperte)
        return QStringLiteral("Non conformità");
    return QStringLiteral("%1 non conformità %2").arg(*aperte).arg(*aperte == 1 ? QStringLiteral("aperta") : QStringLiteral("aperte"));
}

} // namespace cruscotto

namespace {

// A row drawn as one widget that reacts to a click, Enter or Space.
class RigaDipinta : public QWidget {
public:
    // The row has a fixed height and takes all the width it gets. TabFocus alone means a click
    // does not take the focus, only Tab does; WA_Hover makes entering and leaving repaint it,
    // which paintFondo needs to draw the hover fill.
    RigaDipinta(std::function<void()> onTap, int altezza, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setFixedHeight(altezza);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    // Both hints keep the fixed height and only suggest a width; the layout may stretch the row
    // wider.
    [[nodiscard]] QSize sizeHint() const override { return {320, height()}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {160, height()}; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap needs the left button released inside the row, so pressing and dragging out
        // cancels it; anything else goes on to QWidget.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            event->accept();
            m_onTap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        // Auto-repeat is ignored, so holding Enter or Space fires the tap once instead of opening
        // the task again and again.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat() && m_onTap) {
            event->accept();
            m_onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Hover and focus: the row's background and ring.
    void paintFondo(QPainter &p, const ThemeColors &c)
    {
        // The hover fill is drawn first and the focus ring over it; the ring is inset by one pixel
        // so its 2-pixel pen is not clipped at the edges.
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        if (mostraFuoco(this)) {
            p.setPen(QPen(c.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }

private:
    std::function<void()> m_onTap;
};

// Returns a copy of the widget's font at an exact pixel size, so the painted text does not depend
// on the screen's point scaling.
QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// One task of today.
class RigaAttivita : public RigaDipinta {
public:
    RigaAttivita(cruscotto::Attivita a, std::function<void()> onTap, QWidget *parent)
        : RigaDipinta(std::move(onTap), 44, parent), m_a(std::move(a))
    {
        // The object name is what the busy-state handler in the DaFareOggi constructor looks rows
        // up by, and the properties carry the row's texts, which are otherwise only painted.
        setObjectName(QStringLiteral("rigaAttivita"));
        setProperty("stato", m_a.stato);
        setProperty("titolo", m_a.titolo);
        setProperty("orario", m_a.orario.isEmpty() ? QStringLiteral("in giornata") : m_a.orario);
        // For example "In ritardo: Frigo 1".
        setAccessibleName(m_a.stato + QStringLiteral(": ") + m_a.titolo);
    }

    // While its task opens (its records fetched first) the row turns a spinner where its chevron is.
    void setOccupata(bool occupata)
    {
        // The spinner is created only the first time the row turns busy; after that it is just
        // shown or hidden. update() repaints so the chevron hides or comes back with it.
        if (occupata && !m_rotella) {
            m_rotella = new RotellaAttesa(20, {}, this);
            m_rotella->setObjectName(QStringLiteral("rigaAttivitaInApertura"));
            posaRotella();
        }
        if (m_rotella)
            m_rotella->setVisible(occupata);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The spinner is a child widget, not painted, so it has to be moved by hand whenever the
        // row changes size.
        RigaDipinta::resizeEvent(event);
        posaRotella();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = themeColors(isDarkContext(this));
        paintFondo(p, c);
        // Left to right: a 6-pixel margin, the 52-pixel time column, 4 pixels, an 18-pixel icon,
        // 10 pixels, then the title up to whatever the trailing items leave.
        const qreal h = height();
        qreal x = 6;
        // Time column, 52 pixels.
        const QRectF ora(x, 0, 52, h);
        if (!m_a.orario.isEmpty()) {
            p.setFont(pixelFont(font(), 13, QFont::Bold));
            // A late task's time is drawn in the danger colour, any other in the accent.
            p.setPen(m_a.ritardo ? c.danger : c.accent);
            p.drawText(ora, Qt::AlignLeft | Qt::AlignVCenter, m_a.orario);
        } else {
            // Scaled down to fit its column.
            QFont f = pixelFont(font(), 12);
            // For example, if "in giornata" measures 60 pixels at 12, the size becomes max(8,
            // int(12 * 50 / 60)) = 10; 8 is the floor however wide the text measures.
            const qreal w = QFontMetricsF(f).horizontalAdvance(QStringLiteral("in giornata"));
            if (w > 50)
                f.setPixelSize(std::max(8, int(12 * 50 / w)));
            p.setFont(f);
            p.setPen(c.muted);
            p.drawText(ora, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("in giornata"));
        }
        x += 52 + 4;
        paintMaterialIcon(p, QRectF(x, (h - 18) / 2, 18, 18), m_a.temperatura ? QStringLiteral("thermostat") : QStringLiteral("cleaning_services"),
                          c.muted);
        x += 18 + 10;
        // Trailing: state, then the chevron.
        qreal right = width() - 6;
        // The chevron is left out while the spinner stands in its place, but its 26 pixels are
        // taken from the right either way, so the title does not move when the row turns busy.
        if (!m_rotella || m_rotella->isHidden())
            paintMaterialIcon(p, QRectF(right - 20, (h - 20) / 2, 20, 20), QStringLiteral("chevron_right"), c.muted);
        right -= 20 + 6;
        // Only one trailing mark is drawn: the check icon for a done task, the word "Parziale" for
        // a partial one (in danger colour when late, warning otherwise), nothing for the rest.
        if (m_a.fatta) {
            paintMaterialIcon(p, QRectF(right - 20, (h - 20) / 2, 20, 20), QStringLiteral("check_circle"), c.success);
            right -= 20 + 8;
        } else if (m_a.parziale) {
            const QFont f = pixelFont(font(), 12, QFont::DemiBold);
            const qreal w = QFontMetricsF(f).horizontalAdvance(QStringLiteral("Parziale"));
            p.setFont(f);
            p.setPen(m_a.ritardo ? c.danger : c.warning);
            p.drawText(QRectF(right - w, 0, w, h), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Parziale"));
            right -= w + 8;
        }
        const QFont titleFont = pixelFont(font(), 14, QFont::Medium);
        p.setFont(titleFont);
        p.setPen(m_a.fatta ? c.muted : c.text);
        // Clamped at zero so that a very narrow row gives an empty title rather than a negative
        // width.
        const qreal room = std::max<qreal>(0, right - x);
        p.drawText(QRectF(x, 0, room, h), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(titleFont).elidedText(m_a.titolo, Qt::ElideRight, room));
    }

private:
    // The same 20-pixel square, 6 pixels from the right edge and centred in height, that the
    // chevron is painted in.
    void posaRotella()
    {
        if (m_rotella)
            m_rotella->move(width() - 6 - 20, (height() - 20) / 2);
    }

    cruscotto::Attivita m_a;
    QPointer<RotellaAttesa> m_rotella;
};

// The key of a task among the openings running: its id, else the task as sent.
QString chiaveAttivita(const QJsonObject &item)
{
    // An id, string or number, is turned into text so both forms give one key. Without an id, the
    // whole item in compact JSON is the key, so two identical items without an id share one.
    const QJsonValue id = item.value(QStringLiteral("id"));
    return id.isUndefined() || id.isNull() ? QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact)) : json::textFormOf(id);
}

// One open alarm.
class RigaAllarme : public RigaDipinta {
public:
    RigaAllarme(cruscotto::Allarme a, std::function<void()> onTap, QWidget *parent)
        : RigaDipinta(std::move(onTap), 50, parent), m_a(std::move(a))
    {
        // As in RigaAttivita, the name and properties carry the painted texts; the severity is
        // stored as its label, not as sent.
        setObjectName(QStringLiteral("rigaAllarme"));
        setProperty("titolo", m_a.titolo);
        setProperty("situazione", m_a.situazione);
        setProperty("gravita", etichettaGravita(m_a.gravita));
        setAccessibleName(QStringLiteral("%1, %2, %3").arg(m_a.titolo, etichettaGravita(m_a.gravita), m_a.situazione));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = themeColors(isDarkContext(this));
        paintFondo(p, c);
        // The severity colour is used by both the icon and the pill, so the two always agree.
        const QColor gravita = coloreGravita(this, m_a.gravita);
        const qreal h = height();
        qreal x = 6;
        paintMaterialIcon(p, QRectF(x, (h - 22) / 2, 22, 22), QStringLiteral("thermostat"), gravita);
        x += 22 + 10;
        qreal right = width() - 6;
        paintMaterialIcon(p, QRectF(right - 20, (h - 20) / 2, 20, 20), QStringLiteral("chevron_right"), c.muted);
        right -= 20 + 6;
        // The severity pill.
        const QString label = etichettaGravita(m_a.gravita);
        const QFont pillFont = pixelFont(font(), 11, QFont::Bold);
        // The pill is as wide as its text plus 8 pixels each side; 20 high with a 10-pixel radius,
        // it is a full capsule.
        const qreal pw = QFontMetricsF(pillFont).horizontalAdvance(label) + 16;
        const QRectF pill(right - pw, (h - 20) / 2, pw, 20);
        QColor tint = gravita;
        // The pill's background is the severity colour at 12% opacity, with the text in the full
        // colour.
        tint.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(pillFont);
        p.setPen(gravita);
        p.drawText(pill, Qt::AlignCenter, label);
        // The title and situation stop 8 pixels short of the pill, however long the severity label
        // is.
        right = pill.left() - 8;
        const qreal room = std::max<qreal>(0, right - x);
        const QFont title = pixelFont(font(), 13, QFont::Bold);
        p.setFont(title);
        p.setPen(c.text);
        // The two lines meet near the middle: with a height of 50, the title sits at the bottom of
        // 4 to 25 and the situation at the top of 26 to 47, each elided to the same width.
        p.drawText(QRectF(x, 4, room, h / 2 - 4), Qt::AlignLeft | Qt::AlignBottom, QFontMetricsF(title).elidedText(m_a.titolo, Qt::ElideRight, room));
        // A temperature that came back is drawn in the success colour and heavier, so it stands
        // apart from the still-open ones.
        const QFont small = pixelFont(font(), 12, m_a.rientrata ? QFont::DemiBold : QFont::Normal);
        p.setFont(small);
        p.setPen(m_a.rientrata ? c.success : c.muted);
        p.drawText(QRectF(x, h / 2 + 1, room, h / 2 - 4), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetricsF(small).elidedText(m_a.situazione, Qt::ElideRight, room));
    }

private:
    cruscotto::Allarme m_a;
};

// A small round dot in the danger colour, for the segment with tasks not done.
QIcon puntino(const QColor &colore)
{
    // A 16-pixel transparent icon with an 8-pixel dot at its centre, so it takes the same room as
    // a normal button icon.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colore);
    p.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

// Shows the rows just added to a shown card now rather than at the next turn of the event loop,
// so that the focus can go back to one of them at once.
void mostraRighe(QLayout *corpo)
{
    // A widget already shown or hidden on purpose carries WA_WState_ExplicitShowHide and is left
    // alone; only rows that have never been shown or hidden are shown here.
    for (int i = 0; i < corpo->count(); ++i) {
        if (QWidget *w = corpo->itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
    }
}

} // namespace

// ---- DaFareOggi ----

DaFareOggi::DaFareOggi(Cruscotto &cruscotto, QWidget *parent)
    : QFrame(parent), m_cruscotto(cruscotto), m_aperture(new ScrittureInCorso(this))
{
    // After any change in the openings, every task row asks again by its "chiave" property, so
    // rows built while an opening runs also show it busy. The cast holds as long as only
    // RigaAttivita carries that object name in this card.
    connect(m_aperture, &ScrittureInCorso::changed, this, [this] {
        for (QWidget *w : findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
            static_cast<RigaAttivita *>(w)->setOccupata(m_aperture->inCorso(w->property("chiave").toString()));
    });
    // The header row holds the title, which takes the spare width, and the refresh button on its
    // right.
    QVBoxLayout *column = home::comeScheda(this, QStringLiteral("daFareOggi"));
    auto *header = new QHBoxLayout;
    auto *title = new QWidget(this);
    // Keeps the header's height the same when the title is rebuilt on a theme change.
    title->setMinimumHeight(32);
    auto *row = new QVBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title, 1);
    column->addLayout(header);

    // The two segments: today and the past days not done. Two Tab stops, each chosen with Space or
    // Return as with a click: the pair is not an exclusive group, whose unchosen button Tab skips
    // and whose chosen one ignores Space.
    m_segmenti = new QWidget(this);
    m_segmenti->setObjectName(QStringLiteral("daFareSegmenti"));
    auto *segments = new QHBoxLayout(m_segmenti);
    segments->setContentsMargins(0, 0, 0, 4);
    segments->setSpacing(0);
    // The buttons are checkable but not exclusive: a click on the segment already chosen unchecks
    // it, and mostra then sets both check states again, so exactly one stays checked.
    const auto segment = [&](const QString &name, const QString &text, bool value) {
        auto *b = new QPushButton(text, m_segmenti);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("segment", true);
        segments->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, value] { mostra(value); });
        return b;
    };
    m_oggi = segment(QStringLiteral("daFareOggiSegmento"), QStringLiteral("Oggi"), false);
    m_passati = segment(QStringLiteral("daFareGiorniScorsi"), QStringLiteral("Giorni scorsi"), true);
    // Matches the initial m_giorniScorsi of false.
    m_oggi->setChecked(true);
    column->addWidget(m_segmenti);

    // Holds only the rows riempi builds, so emptying it leaves the header and the segments alone.
    m_corpo = new QVBoxLayout;
    m_corpo->setSpacing(2);
    column->addLayout(m_corpo);
    m_aggiorna = new QToolButton(this);
    auto *refresh = m_aggiorna;
    header->addWidget(refresh);
    refresh->setObjectName(QStringLiteral("daFareAggiorna"));
    refresh->setToolTip(QStringLiteral("Aggiorna"));
    refresh->setAccessibleName(QStringLiteral("Aggiorna"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    // The refresh button reloads all three answers through the dashboard, not only the agenda.
    connect(refresh, &QToolButton::clicked, this, [this] { m_cruscotto.ricarica(); });
    // Each change in the agenda's state, whether it starts loading, gets data or fails, rebuilds
    // the rows.
    connect(&m_cruscotto.agenda(), &StateHolder::changed, this, &DaFareOggi::render);
    // The header's colours follow the theme; the refresh button stays (and keeps the focus).
    onThemeChange(this, [this, row, refresh] {
        // The header is emptied and rebuilt with the theme's colours.
        home::svuota(row);
        const ThemeColors &c = themeColors(isDarkContext(this));
        home::intestazione(row, this, QStringLiteral("assignment"), c.accent, QStringLiteral("Da fare oggi"));
        refresh->setIcon(materialIcon(QStringLiteral("refresh"), c.muted, 20));
        // Only the outer corners are rounded, and the second segment has no left border, so the
        // pair reads as one control with a single line between them; the chosen one takes the
        // accent at 16% opacity.
        m_segmenti->setStyleSheet(QStringLiteral("QPushButton[segment=\"true\"] { border: 1px solid %1; border-radius: 0; padding: 6px 10px;"
                                                 " color: %2; }"
                                                 "QPushButton#daFareOggiSegmento { border-top-left-radius: 14px; border-bottom-left-radius: 14px; }"
                                                 "QPushButton#daFareGiorniScorsi { border-top-right-radius: 14px;"
                                                 " border-bottom-right-radius: 14px; border-left: none; }"
                                                 "QPushButton[segment=\"true\"]:checked { background: %3; color: %4; }"
                                                 // The keyboard's ring, which this sheet's border would hide.
                                                 "QPushButton[segment=\"true\"][focusTastiera=\"true\"],"
                                                 " QPushButton#daFareGiorniScorsi[focusTastiera=\"true\"] { border: 2px solid %4; }")
                                      .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.16), c.accent.name()));
        // Rebuilding the rows lets the widgets that took a colour when they were built, such as
        // the dot icon and the faint rows, pick up the new theme.
        render();
    });
}

void DaFareOggi::mostra(bool giorniScorsi)
{
    // Sets both buttons from the one value, then rebuilds the rows for the chosen segment.
    m_giorniScorsi = giorniScorsi;
    m_oggi->setChecked(!giorniScorsi);
    m_passati->setChecked(giorniScorsi);
    render();
}

void DaFareOggi::render()
{
    // The rows are built anew: the row that held the focus hands it to the one now in its place.
    const FuocoPrima prima = ricordaFuocoIn(this);
    riempi();
    mostraRighe(m_corpo);
    // New rows join the end of the Tab chain: the card's controls go in the order they are drawn,
    // and the dashboard puts the card back among the others.
    QWidget *previous = m_aggiorna;
    // Chains each Tab-focusable descendant after the refresh button in the order findChildren
    // gives them; the button stays first, ahead of the segments and the rows.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (w != m_aggiorna && (w->focusPolicy() & Qt::TabFocus)) {
            setTabOrder(previous, w);
            previous = w;
        }
    }
    // The card's chain just built is then placed among the other cards' controls.
    m_cruscotto.ordinaTab();
    restituisciFuoco(prima);
}

void DaFareOggi::riempi()
{
    // The cases are tried in order: a failure not being retried, then no data yet, then an empty
    // agenda, then the chosen segment. During a retry with an earlier error, the old data or the
    // spinner shows instead of "Non disponibile".
    home::svuota(m_corpo);
    const auto &agenda = m_cruscotto.agenda();
    // The segments are hidden by default and shown only when there is at least one task, today or
    // earlier.
    m_segmenti->hide();
    if (agenda.hasError() && !agenda.isLoading()) {
        m_corpo->addWidget(home::rigaTenue(QStringLiteral("Non disponibile"), QStringLiteral("daFareNonDisponibile"), this));
        return;
    }
    if (!agenda.hasData()) {
        auto *spinner = new RotellaAttesa(20, {}, this);
        m_corpo->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    const HaccpApi::AgendaAttivita &a = *agenda.data();
    if (a.oggi.isEmpty() && a.ritardi.isEmpty()) {
        m_corpo->addWidget(home::rigaTenue(QStringLiteral("Nessuna attività in programma per oggi"), QStringLiteral("daFareNiente"), this));
        return;
    }
    m_segmenti->show();
    const bool arretrati = !a.ritardi.isEmpty();
    // The dot is set whichever segment is shown, so "Giorni scorsi" signals tasks not done even
    // while "Oggi" is chosen.
    m_passati->setIcon(arretrati ? puntino(dangerOf(this)) : QIcon());
    m_passati->setProperty("puntino", arretrati);
    m_passati->setAccessibleDescription(arretrati ? QStringLiteral("ci sono attività non fatte") : QString());
    if (m_giorniScorsi) {
        if (!arretrati) {
            m_corpo->addWidget(home::rigaTenue(QStringLiteral("Niente in sospeso dai giorni scorsi"), QStringLiteral("daFareNienteInSospeso"), this));
        } else {
            // The past days' tasks are handed whole to RiquadroArretrati, which builds its own
            // rows.
            auto *box = new RiquadroArretrati(this);
            box->setItems(a.ritardi);
            m_corpo->addWidget(box);
        }
        return;
    }
    // Today empty but past tasks present: the message is shown and the loop below adds nothing.
    if (a.oggi.isEmpty())
        m_corpo->addWidget(home::rigaTenue(QStringLiteral("Per oggi non c'è altro in programma"), QStringLiteral("daFareNienteOggi"), this));
    const QDateTime adesso = m_cruscotto.adesso();
    for (const QJsonObject &item : a.oggi) {
        // Each row keeps its own copy of the item, so a tap opens that task even after the agenda
        // has changed.
        auto *riga = new RigaAttivita(cruscotto::attivita(item, adesso), [this, item] { spawn(apri(item)); }, this);
        const QString chiave = chiaveAttivita(item);
        riga->setProperty("chiave", chiave);
        // A row rebuilt while its task is opening starts out busy.
        riga->setOccupata(m_aperture->inCorso(chiave));
        m_corpo->addWidget(riga);
    }
}

QCoro::Task<> DaFareOggi::apri(QJsonObject item)
{
    StateScope *scope = m_cruscotto.scope();
    // One task opens at a time: the push waits for a fetch, so a second tap would push it twice.
    if (!scope || !m_aperture->vuoto())
        co_return;
    // inizia can still refuse the key, giving no turn; then nothing opens.
    std::optional<ScrittureInCorso::Turno> turno = m_aperture->inizia(chiaveAttivita(item));
    if (!turno)
        co_return;
    // The row is busy until its form shows or the opening is given up, also when the card was
    // built again meanwhile.
    co_await apriAttivita(this, *scope, std::move(item), std::make_shared<ScrittureInCorso::Turno>(std::move(*turno)));
}

// ---- ProblemiAperti ----

ProblemiAperti::ProblemiAperti(Cruscotto &cruscotto, QWidget *parent) : QFrame(parent), m_cruscotto(cruscotto)
{
    QVBoxLayout *column = home::comeScheda(this, QStringLiteral("problemiAperti"));
    // As high as the to-do card's header with its button, so that the two read as a pair.
    auto *header = new QWidget(this);
    header->setMinimumHeight(32);
    auto *row = new QVBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    m_corpo = new QVBoxLayout;
    m_corpo->setSpacing(2);
    column->addLayout(m_corpo);
    // Rebuilds on every change in the alarms' state; the non-conformities count comes only through
    // setNcAperte.
    connect(&m_cruscotto.allarmi(), &StateHolder::changed, this, &ProblemiAperti::render);
    onThemeChange(this, [this, row] {
        home::svuota(row);
        // The header uses the warning colour and is rebuilt with the rows on each theme change.
        home::intestazione(row, this, QStringLiteral("warning_amber"), warningOf(this), QStringLiteral("Problemi aperti"));
        render();
    });
}

void ProblemiAperti::setNcAperte(std::optional<qint64> ncAperte)
{
    // The count is kept so that each later rebuild, such as one after the alarms change, reuses
    // it.
    m_ncAperte = ncAperte;
    render();
}

void ProblemiAperti::render()
{
    // Like DaFareOggi::render but with no chain of its own: ordinaTab alone places the rows.
    const FuocoPrima prima = ricordaFuocoIn(this);
    riempi();
    mostraRighe(m_corpo);
    m_cruscotto.ordinaTab();
    restituisciFuoco(prima);
}

void ProblemiAperti::riempi()
{
    // Error, then no data, then the lists: the same order as the to-do card, but a fixed 40-pixel
    // blank stands in while loading rather than a spinner.
    home::svuota(m_corpo);
    const auto &allarmi = m_cruscotto.allarmi();
    if (allarmi.hasError() && !allarmi.isLoading()) {
        m_corpo->addWidget(home::rigaTenue(QStringLiteral("Non disponibile"), QStringLiteral("problemiNonDisponibile"), this));
        return;
    }
    if (!allarmi.hasData()) {
        auto *space = new QWidget(this);
        space->setFixedHeight(40);
        m_corpo->addWidget(space);
        return;
    }
    const QList<QJsonObject> &list = *allarmi.data();
    // An unknown count never equals 0, so "Nessun problema aperto" needs both no alarms and a
    // count known to be zero.
    if (list.isEmpty() && m_ncAperte == 0) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("problemiNessunoAperto"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto *icon = new QLabel(row);
        setIconPixmap(icon, QStringLiteral("check_circle"), successOf(this), 20);
        h->addWidget(icon);
        h->addWidget(home::testo(QStringLiteral("Nessun problema aperto"), row, 13), 1);
        m_corpo->addWidget(row);
        return;
    }
    const QDateTime adesso = m_cruscotto.adesso();
    for (const QJsonObject &alarm : list) {
        // Each row keeps a copy of its alarm; the scope is looked up at tap time, and a tap after
        // the scope has gone does nothing.
        m_corpo->addWidget(new RigaAllarme(cruscotto::allarme(alarm, adesso), [this, alarm] {
            if (StateScope *scope = m_cruscotto.scope())
                spawn(gestisciAllarme(this, *scope, alarm));
        }, this));
    }
    // With no alarms and an unknown count, this line is followed by the non-conformities row
    // without a number.
    if (list.isEmpty() && !m_ncAperte)
        m_corpo->addWidget(home::rigaTenue(QStringLiteral("Nessun allarme di temperatura aperto"), QStringLiteral("problemiNessunAllarme"), this));
    // The non-conformities row is left out only when the count is known to be zero; a count of 3
    // gives "3 non conformità aperte", an unknown one "Non conformità".
    if (!m_ncAperte || *m_ncAperte > 0) {
        // The router is looked up from the card at tap time; without one the tap does nothing.
        auto *nc = new SchedaCliccabile([this] {
            if (AppRouter *router = AppRouter::of(this))
                router->go(QStringLiteral("/home/non-conformita"));
        }, this);
        nc->setObjectName(QStringLiteral("problemiNonConformita"));
        const QString text = cruscotto::testoNonConformita(m_ncAperte);
        nc->setAccessibleName(text);
        // Transparent at rest and the hover colour under the mouse, so the row looks like the
        // painted alarm rows above it.
        nc->setStyleSheet(QStringLiteral("QFrame#problemiNonConformita { border-radius: 8px; background: transparent; }"
                                         "QFrame#problemiNonConformita:hover { background: %1; }")
                              .arg(bgHoverOf(this).name()));
        auto *h = new QHBoxLayout(nc);
        h->setContentsMargins(6, 8, 6, 8);
        h->setSpacing(10);
        auto *icon = new QLabel(nc);
        setIconPixmap(icon, QStringLiteral("assignment_late"), warningOf(this), 22);
        h->addWidget(icon);
        QLabel *label = home::testo(text, nc, 13, 600);
        label->setObjectName(QStringLiteral("problemiNonConformitaTesto"));
        h->addWidget(label, 1);
        auto *chevron = new QLabel(nc);
        setIconPixmap(chevron, QStringLiteral("chevron_right"), mutedOf(this), 20);
        h->addWidget(chevron);
        m_corpo->addWidget(nc);
    }
}

// ---- apriAttivita ----

namespace {

// Whether a page left open over the temperature page may go without losing anything: not a form
// that guards its back (what was typed in it, or its save running), nor a page with a write running.
bool senzaNullaDaTenere(QWidget *page)
{
    // False for no page, for a page whose meta-object declares trattieniIndietro(), for one
    // vaChiestoPrimaDiChiudere flags, and for any page with a busy descendant.
    if (!page || page->metaObject()->indexOfMethod("trattieniIndietro()") >= 0 || vaChiestoPrimaDiChiudere(page))
        return false;
    const auto controls = page->findChildren<QWidget *>();
    return std::none_of(controls.begin(), controls.end(), [](const QWidget *w) { return occupato(w); });
}

// The temperature page stands in for a round that cannot open: the page itself is shown, with its
// own state (its error when the points cannot be read), not a page left open over it earlier on its
// branch (the lot scanner), unless that page holds something of the person's.
void mostraPaginaTemperature(AppRouter &router)
{
    // The branch is found by its root's position in the shell's branch roots.
    const QString dove = QStringLiteral("/temperature");
    if (Navigator *nav = router.branchNavigator(int(AppRouter::branchRoots().indexOf(dove)))) {
        // Pops from the top while there is more than the root, the top entry has an empty location
        // and the page holds nothing; the first page that fails either test stops it, and
        // everything below that one stays.
        while (nav->depth() > 1 && nav->entries().constLast().location.isEmpty() && senzaNullaDaTenere(nav->top()))
            router.pop(nav->top());
    }
    router.go(dove);
}

} // namespace

QCoro::Task<> apriAttivita(QWidget *context, StateScope &scopeRef, QJsonObject item, std::shared_ptr<void> occupato)
{
    // What is typed while the records load goes to the form that opens, not to the page behind;
    // Escape gives the opening up.
    TastiInAttesa tasti(context);
    // The busy marker goes to the key catcher, which shows the task's control busy for the
    // opening.
    tasti.mostraOccupato(std::move(occupato));
    // Both are guarded because each co_await may outlive the widget or the scope; they are checked
    // after each wait before anything is shown.
    QPointer<QWidget> ctx(context);
    QPointer<StateScope> scope(&scopeRef);
    // Accepts a string or a number and parses the trimmed text as a whole integer: "12" and " 7 "
    // give ids, "abc", a bool or null give none.
    const auto idOf = [](const QJsonValue &v) -> std::optional<qint64> {
        bool ok = false;
        const QString text = v.isString() ? v.toString() : (v.isDouble() ? json::textFormOf(v) : QString());
        const qint64 n = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    };
    // Temperature tasks open the round of their point; cleaning tasks, below, open their
    // checklist.
    if (item.value(QStringLiteral("source_type")).toString() == QLatin1String("temperature")) {
        const auto pointId = idOf(item.value(QStringLiteral("point_id")));
        const bool fatta = item.value(QStringLiteral("status")).toString() == QLatin1String("completata");
        if (pointId && !fatta) {
            std::optional<TemperaturePoint> point;
            // Any failure while listing the points leaves point empty, which leads to the
            // temperature page below.
            try {
                const auto api = scope->haccpApi();
                const QList<TemperaturePoint> points = co_await api->listTemperaturePoints();
                for (const TemperaturePoint &p : points) {
                    if (p.id == *pointId) {
                        point = p;
                        break;
                    }
                }
            } catch (...) {
                // The temperature branch stands in for the round.
            }
            // Escape during the fetch, or the context gone, ends the opening with nothing shown.
            if (!ctx || tasti.annullata())
                co_return;
            if (point) {
                AppRouter *router = AppRouter::of(ctx);
                if (!router)
                    co_return;
                // A round of just this one point. Keys typed while waiting go to it, and awaiting
                // its result keeps this coroutine, with its TastiInAttesa, alive until the round
                // gives it.
                auto *giro = new GiroFrigoScreen({*point});
                tasti.apre(giro);
                router->push(giro, ctx);
                co_await giro->risultato();
                co_return;
            }
        }
        // Reached for a done task, one without a usable point id, a point no longer listed, or a
        // failed fetch.
        if (ctx) {
            if (AppRouter *router = AppRouter::of(ctx))
                mostraPaginaTemperature(*router);
        }
        co_return;
    }

    // A cleaning task without a usable template id, or with the scope gone, opens nothing.
    const auto templateId = idOf(item.value(QStringLiteral("template_id")));
    if (!templateId || !scope)
        co_return;
    try {
        const auto api = scope->haccpApi();
        const QList<ChecklistTemplate> templates = co_await api->listChecklistTemplates();
        // Checked again after the wait, before the template is used.
        if (!ctx || !scope || tasti.annullata())
            co_return;
        std::optional<ChecklistTemplate> tmpl;
        for (const ChecklistTemplate &t : templates) {
            if (t.id == *templateId) {
                tmpl = t;
                break;
            }
        }
        // A template no longer listed gets a message rather than a checklist.
        if (!tmpl) {
            showAppSnack(ctx, QStringLiteral("Questa pulizia non è più attiva: è stata tolta in Configurazione."), SnackOptions::errore());
            co_return;
        }
        // adesso picks today's record and is handed to the screen; momento, noon of the task's own
        // day when due_date has one, picks the period, so a task from an earlier day opens that
        // day's period rather than today's.
        const QDateTime adesso = scope->clock().now();
        const std::optional<QDate> giorno = cruscotto::giornoCivile(item.value(QStringLiteral("due_date")));
        const QDateTime momento = giorno ? QDateTime(*giorno, QTime(12, 0)) : adesso;
        // The period comes as (last day, first day).
        const auto [ultimo, primo] = periodoPulizia(*tmpl, momento);
        // Only the records of that period are fetched.
        const QList<ChecklistLog> logs = co_await api->listChecklistLogs(primo, ultimo);
        if (!ctx || tasti.annullata())
            co_return;
        // A record of today wins; otherwise one belonging to the task's period, if any.
        std::optional<ChecklistLog> log = logDelGiorno(logs, tmpl->id, adesso);
        if (!log)
            log = logDelPeriodo(logs, *tmpl, momento);
        AppRouter *router = AppRouter::of(ctx);
        if (!router)
            co_return;
        // Nothing is reloaded here: the checklist bumps the counters after its writes.
        auto *checklist = new ChecklistDetailScreen(*tmpl, log, adesso);
        tasti.apre(checklist);
        // Unlike the round, the checklist is not awaited: the coroutine ends once the screen is
        // pushed.
        router->push(checklist, ctx);
    } catch (...) {
        // Given up with Escape: the failure of what was given up is no news.
        if (ctx && !tasti.annullata())
            showAppSnack(ctx, QStringLiteral("Non riesco ad aprire: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
}

} // namespace haccp
