/*
 * Builds the home dashboard. Riepilogo::da reads the summary JSON, and tessere turns it into four
 * summary tiles. Cruscotto owns three state holders (summary, agenda, open alarms), whose fetches
 * and reload triggers are wired by bind once a StateScope is found above the widget. A summary
 * change drives render, which throws away the whole content widget and builds it again. The
 * DaFareOggi and ProblemiAperti cards are the exception: they are made once, then reparented and
 * placed again on each render. Width picks the layout. Above 900 pixels the tiles sit four to a
 * row and the cards go in two columns, and a resize rebuilds only when it crosses that line. The
 * progress card listens to the agenda on its own to count today's late tasks.
 */
#include "features/home/dashboard.h"

#include "core/api/api_client.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/current_day.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/focus.h"
#include "features/home/grafici_home.h"
#include "features/home/home_parts.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace haccp {

namespace cruscotto {

namespace {

qint64 conteggio(const QJsonValue &v)
{
    // Every summary count goes through this one reader, so any change in how a count is read from
    // JSON belongs here.
    return grafici::intero(v);
}

// A count of the tiles: not above 0 counts as 0.
qint64 positivo(qint64 n)
{
    return std::max<qint64>(0, n);
}

} // namespace

// The task counts sit under the nested "attivita" object, while alarms, deadlines and open
// non-conformities sit at the top level.
Riepilogo Riepilogo::da(const QJsonObject &answer)
{
    Riepilogo r;
    const QJsonObject attivita = answer.value(QStringLiteral("attivita")).toObject();
    r.totali = conteggio(attivita.value(QStringLiteral("totali")));
    r.fatte = conteggio(attivita.value(QStringLiteral("fatte")));
    r.ritardi = conteggio(attivita.value(QStringLiteral("ritardi")));
    r.allarmi = conteggio(answer.value(QStringLiteral("allarmi_aperti")));
    r.scadenze = conteggio(answer.value(QStringLiteral("scadenze_vicine")));
    const QJsonValue nc = answer.value(QStringLiteral("nc_aperte"));
    // ncAperte is filled only when grafici::decimale accepts the value; otherwise it stays as in a
    // default-built Riepilogo, the case problemiAperti reports as unknown.
    if (grafici::decimale(nc))
        r.ncAperte = conteggio(nc);
    r.settimana = answer.value(QStringLiteral("settimana")).toArray();
    r.problemi = answer.value(QStringLiteral("problemi")).toObject();
    r.frigo = answer.value(QStringLiteral("frigo")).toArray();
    return r;
}

// An unknown ncAperte counts as zero here. With allarmi 0 and no nc figure, the result is false;
// with allarmi 0 and ncAperte 2, it is true.
bool Riepilogo::ciSonoProblemi() const
{
    return allarmi > 0 || ncAperte.value_or(0) > 0;
}

// Unknown as soon as the nc figure is unknown, even when alarms are open. Allarmi 3 with no nc
// gives nullopt, not 3; allarmi 3 with ncAperte 2 gives 5.
std::optional<qint64> Riepilogo::problemiAperti() const
{
    if (!ncAperte)
        return std::nullopt;
    return allarmi + *ncAperte;
}

// Always yields the same four tiles in a fixed order, which griglia lays out by index. Negative
// counts are shown as 0.
QList<Tessera> tessere(const Riepilogo &r)
{
    const qint64 totali = positivo(r.totali);
    const qint64 fatte = positivo(r.fatte);
    const qint64 ritardi = positivo(r.ritardi);
    const qint64 allarmi = positivo(r.allarmi);
    const qint64 scadenze = positivo(r.scadenze);
    QList<Tessera> out;
    Tessera oggi;
    oggi.nome = QStringLiteral("tesseraOggi");
    oggi.icona = QStringLiteral("checklist");
    oggi.tinta = Tinta::Accento;
    // Totali 8 and fatte 5 show "5/8". With nothing planned, a dash is shown instead of "0/0".
    oggi.valore = totali == 0 ? QStringLiteral("—") : QStringLiteral("%1/%2").arg(fatte).arg(totali);
    oggi.etichetta = QStringLiteral("Attività di oggi");
    // Stale figures may count more done than planned: nothing is left to do then.
    oggi.sottotitolo = totali == 0 ? QStringLiteral("nessuna in programma") : QStringLiteral("%1 da fare").arg(positivo(totali - fatte));
    oggi.tocco = Tocco::DaFareOggi;
    out.append(oggi);

    Tessera nonFatte;
    nonFatte.nome = QStringLiteral("tesseraNonFatte");
    nonFatte.icona = QStringLiteral("schedule");
    nonFatte.tinta = ritardi == 0 ? Tinta::Successo : Tinta::Pericolo;
    nonFatte.valore = QString::number(ritardi);
    nonFatte.etichetta = QStringLiteral("Non fatte");
    nonFatte.sottotitolo = ritardi == 0 ? QStringLiteral("niente arretrato") : QStringLiteral("nei giorni scorsi");
    nonFatte.tocco = Tocco::Arretrati;
    out.append(nonFatte);

    Tessera allarmiAperti;
    allarmiAperti.nome = QStringLiteral("tesseraAllarmi");
    allarmiAperti.icona = QStringLiteral("notifications_active");
    allarmiAperti.tinta = allarmi == 0 ? Tinta::Successo : Tinta::Pericolo;
    allarmiAperti.valore = QString::number(allarmi);
    allarmiAperti.etichetta = QStringLiteral("Allarmi aperti");
    allarmiAperti.sottotitolo = allarmi == 0 ? QStringLiteral("nessuno") : QStringLiteral("temperature fuori limite");
    // With no open alarm the tile leads to the temperature page; otherwise it scrolls down to the
    // problems card on this same page.
    allarmiAperti.tocco = allarmi == 0 ? Tocco::Temperature : Tocco::ScorriAiProblemi;
    out.append(allarmiAperti);

    Tessera vicine;
    vicine.nome = QStringLiteral("tesseraScadenze");
    vicine.icona = QStringLiteral("event");
    vicine.tinta = scadenze == 0 ? Tinta::Successo : Tinta::Avviso;
    vicine.valore = QString::number(scadenze);
    vicine.etichetta = QStringLiteral("Scadenze vicine");
    vicine.sottotitolo = QStringLiteral("nei prossimi 7 giorni");
    vicine.tocco = Tocco::Scadenze;
    out.append(vicine);
    return out;
}

// The one width threshold behind the tile count, the card arrangement and the re-render in
// resizeEvent. A width of exactly 900 counts as narrow.
bool largo(int larghezza)
{
    return larghezza > 900;
}

int tesserePerRiga(int larghezza)
{
    return largo(larghezza) ? 4 : 2;
}

// The progress card's own threshold, tested against its own width rather than the dashboard's. At
// 520 or less the ring and the week chart stack.
bool avanzamentoAffiancato(int larghezza)
{
    return larghezza > 520;
}

// An item counts as late when its status is not "completata" and oraPassata reports its due time
// as past. A numeric due_time is first turned into text; any other type is passed on as an empty
// string.
int ritardiOggi(const QList<QJsonObject> &oggi, const QDateTime &adesso)
{
    int n = 0;
    for (const QJsonObject &item : oggi) {
        if (item.value(QStringLiteral("status")).toString() == QLatin1String("completata"))
            continue;
        const QJsonValue due = item.value(QStringLiteral("due_time"));
        const QString text = due.isString() ? due.toString() : (due.isDouble() ? json::textFormOf(due) : QString());
        if (oraPassata(text, adesso))
            ++n;
    }
    return n;
}

Conteggi conteggi(qint64 fatte, qint64 totali, qint64 ritardo)
{
    Conteggi c;
    c.fatte = fatte;
    c.ritardo = ritardo;
    // Whatever is neither done nor late is still to do, and this is never negative. For example,
    // totali 10, fatte 6, ritardo 3 give daFare 1.
    c.daFare = std::clamp<qint64>(totali - fatte - ritardo, 0, std::max<qint64>(0, totali));
    // Totali 0 gives 0% rather than dividing by zero. With fatte 6 of 10 the result is 60.
    c.percento = totali == 0 ? 0 : std::llround(double(fatte) * 100.0 / double(totali));
    return c;
}

// The angles are in radians, starting at the top (-π/2), with one arc per non-zero count in the
// order done, to do, late.
QList<Arco> archi(qint64 fatte, qint64 daFare, qint64 ritardo)
{
    QList<Arco> out;
    const qint64 somma = fatte + daFare + ritardo;
    // With nothing to split, no arcs are returned and only the background ring is drawn.
    if (somma <= 0)
        return out;
    constexpr double kGiro = 6.2831853;
    double inizio = -1.5707963;
    const std::pair<qint64, Tinta> segmenti[] = {{fatte, Tinta::Successo}, {daFare, Tinta::Accento}, {ritardo, Tinta::Pericolo}};
    for (const auto &[n, tinta] : segmenti) {
        if (n <= 0)
            continue;
        const double ampiezza = double(n) / double(somma) * kGiro;
        // Each arc but a full-circle one is cut 0.03 rad short to leave a gap before the next.
        // With 3 done and 1 to do: the first spans 4.712 and is drawn 4.682; the second starts at
        // 3.141 and is drawn 1.541.
        out.append({inizio, n == somma ? ampiezza : ampiezza - 0.03, tinta});
        inizio += ampiezza;
    }
    return out;
}

} // namespace cruscotto

namespace {

using cruscotto::Tinta;

// Accento, like any value the switch does not list, falls through to the accent colour.
QColor tinta(Tinta t, const ThemeColors &c)
{
    switch (t) {
    case Tinta::Successo:
        return c.success;
    case Tinta::Pericolo:
        return c.danger;
    case Tinta::Avviso:
        return c.warning;
    case Tinta::Accento:
        break;
    }
    return c.accent;
}

// The ring and its legend, drawn as one widget; it repaints only when a count changes.
class Ciambella : public QWidget {
public:
    // The side of the square holding the ring; it is also the widget's height.
    static constexpr int kLato = 86;

    Ciambella(qint64 fatte, qint64 totali, QWidget *parent) : QWidget(parent), m_fatte(fatte), m_totali(totali)
    {
        setObjectName(QStringLiteral("ciambella"));
        setMinimumHeight(kLato);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The first call always stores its figures because m_disegnato is still false, so the
        // accessible name is set from construction on.
        aggiorna(0);
    }

    [[nodiscard]] const cruscotto::Conteggi &conteggi() const { return m_conteggi; }

    void aggiorna(qint64 ritardo)
    {
        const cruscotto::Conteggi nuovi = cruscotto::conteggi(m_fatte, m_totali, ritardo);
        // After the first draw, an agenda change that leaves all four figures equal causes neither
        // a repaint nor a new accessible name.
        if (m_disegnato && nuovi.fatte == m_conteggi.fatte && nuovi.daFare == m_conteggi.daFare && nuovi.ritardo == m_conteggi.ritardo
            && nuovi.percento == m_conteggi.percento)
            return;
        m_conteggi = nuovi;
        m_disegnato = true;
        // Screen readers get the same figures that the ring and legend show.
        setAccessibleName(QStringLiteral("%1% fatto: Completate %2, Da fare %3, In ritardo %4")
                              .arg(m_conteggi.percento)
                              .arg(m_conteggi.fatte)
                              .arg(m_conteggi.daFare)
                              .arg(m_conteggi.ritardo));
        update();
    }

    // Ring side, plus a 16-pixel gap, plus room for the legend: 150 pixels preferred and 110 at
    // minimum.
    [[nodiscard]] QSize sizeHint() const override { return {kLato + 16 + 150, kLato}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {kLato + 16 + 110, kLato}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = themeColors(isDarkContext(this));
        // The ring's square is centred vertically when the widget is taller than kLato.
        const QRectF quadrato(0, (height() - kLato) / 2.0, kLato, kLato);
        const QPointF centro = quadrato.center();
        // A radius of 37 plus half the 11-pixel pen comes to 42.5, so the stroke stays inside the
        // 86-pixel square.
        const qreal raggio = kLato / 2.0 - 6;
        const QRectF cerchio(centro.x() - raggio, centro.y() - raggio, 2 * raggio, 2 * raggio);
        // A full circle in the hover colour sits under the coloured arcs, so the gaps and any
        // empty share show as track.
        QPen pen(c.hover, 11);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawEllipse(cerchio);
        // Clockwise from the top; Qt counts angles the other way, in sixteenths of a degree.
        for (const cruscotto::Arco &a : cruscotto::archi(m_conteggi.fatte, m_conteggi.daFare, m_conteggi.ritardo)) {
            pen.setColor(tinta(a.tinta, c));
            p.setPen(pen);
            p.drawArc(cerchio, int(std::lround(-a.inizio * 180 / std::numbers::pi * 16)),
                      int(std::lround(-a.ampiezza * 180 / std::numbers::pi * 16)));
        }
        QFont big = font();
        big.setPixelSize(20);
        big.setWeight(QFont::Black);
        QFont small = font();
        small.setPixelSize(11);
        p.setPen(c.accent);
        p.setFont(big);
        p.drawText(QRectF(quadrato.left(), centro.y() - 18, kLato, 22), Qt::AlignCenter, QStringLiteral("%1%").arg(m_conteggi.percento));
        p.setPen(c.muted);
        p.setFont(small);
        p.drawText(QRectF(quadrato.left(), centro.y() + 4, kLato, 14), Qt::AlignCenter, QStringLiteral("fatto"));

        // The legend rows beside it.
        const struct {
            QString label;
            qint64 count;
            QColor colour;
        } voci[] = {{QStringLiteral("Completate"), m_conteggi.fatte, c.success},
                    {QStringLiteral("Da fare"), m_conteggi.daFare, c.accent},
                    {QStringLiteral("In ritardo"), m_conteggi.ritardo, c.danger}};
        QFont label = font();
        label.setPixelSize(12);
        QFont bold = label;
        bold.setWeight(QFont::Bold);
        const qreal x = kLato + 16;
        const qreal riga = 22;
        // Three 22-pixel rows centred on the ring: the first starts 33 pixels above its centre.
        qreal y = centro.y() - riga * 1.5;
        const QFontMetricsF fm(label);
        for (const auto &v : voci) {
            p.setPen(Qt::NoPen);
            p.setBrush(v.colour);
            p.drawRoundedRect(QRectF(x, y + (riga - 9) / 2, 9, 9), 2, 2);
            p.setPen(c.text);
            p.setFont(label);
            p.drawText(QRectF(x + 15, y, width() - x - 15, riga), Qt::AlignLeft | Qt::AlignVCenter, v.label);
            p.setFont(bold);
            // Each count is placed just after its label's measured width plus 8 pixels, so it
            // follows the text whatever the label's length.
            p.drawText(QRectF(x + 15 + fm.horizontalAdvance(v.label) + 8, y, 60, riga), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(v.count));
            y += riga;
        }
    }

private:
    qint64 m_fatte;
    qint64 m_totali;
    cruscotto::Conteggi m_conteggi;
    bool m_disegnato = false;
};

// The progress card: the donut (or "nothing today") beside or above the week's chart.
class Avanzamento : public QFrame {
public:
    // With nothing planned a text label replaces the ring, and the agenda is not watched.
    // Otherwise the ring is made, subscribed to agenda changes and given its late count at once.
    Avanzamento(Cruscotto &cruscotto, qint64 fatte, qint64 totali, const QJsonArray &settimana, QWidget *parent)
        : QFrame(parent), m_cruscotto(cruscotto)
    {
        const ThemeColors &c = themeColors(isDarkContext(parent));
        QVBoxLayout *column = home::comeScheda(this, QStringLiteral("avanzamento"));
        home::intestazione(column, this, QStringLiteral("donut_large"), c.accent, QStringLiteral("Come va oggi"));
        m_box = new QBoxLayout(QBoxLayout::LeftToRight);
        m_box->setSpacing(18);
        column->addLayout(m_box);
        QWidget *corpo;
        if (totali <= 0) {
            QLabel *nothing = home::testo(QStringLiteral("Oggi niente in programma"), this, 13, 400, c.muted);
            nothing->setObjectName(QStringLiteral("avanzamentoNiente"));
            corpo = nothing;
        } else {
            m_ciambella = new Ciambella(fatte, totali, this);
            corpo = m_ciambella;
            connect(&cruscotto.agenda(), &StateHolder::changed, this, [this] { ritardi(); });
            ritardi();
        }
        // The stretch factors 5 and 6 split the space when the ring and the week chart sit side by
        // side.
        m_box->addWidget(corpo, 5);
        // The divider and the week chart exist only when the week array has entries, so m_divisore
        // may stay null.
        if (!settimana.isEmpty()) {
            m_divisore = new QFrame(this);
            m_divisore->setObjectName(QStringLiteral("avanzamentoDivisore"));
            m_divisore->setFixedHeight(1);
            m_divisore->setStyleSheet(QStringLiteral("background: %1;").arg(c.border.name()));
            m_box->addWidget(m_divisore);
            m_box->addWidget(new GraficoSettimana(settimana, this), 6);
        }
        disponi();
    }

    // Reads back the direction that disponi last chose.
    [[nodiscard]] bool affiancato() const { return m_box->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        disponi();
    }

private:
    void disponi()
    {
        const bool side = cruscotto::avanzamentoAffiancato(width());
        m_box->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // The divider is seen only when the parts are stacked, separating the ring from the chart
        // below it.
        if (m_divisore)
            m_divisore->setVisible(!side);
        // The side-by-side choice is also exposed as a dynamic property on the frame.
        setProperty("affiancato", side);
    }

    // Only reached when the ring exists, since the agenda connection is made in that branch alone.
    void ritardi()
    {
        const auto &agenda = m_cruscotto.agenda();
        // Late tasks are counted only from a loaded agenda.
        const qint64 late = agenda.hasData() && !agenda.hasError() ? cruscotto::ritardiOggi(agenda.data()->oggi, m_cruscotto.adesso()) : 0;
        // While the agenda loads or fails the late count is 0, so those tasks show as still to do.
        m_ciambella->aggiorna(late);
    }

    Cruscotto &m_cruscotto;
    QBoxLayout *m_box;
    Ciambella *m_ciambella = nullptr;
    QFrame *m_divisore = nullptr;
};

// A summary tile.
class TesseraWidget : public SchedaCliccabile {
public:
    // Each tile's colour, label and tap action come from its Tessera; the tap is handled by
    // SchedaCliccabile.
    TesseraWidget(const cruscotto::Tessera &t, std::function<void()> onTap, QWidget *parent) : SchedaCliccabile(std::move(onTap), parent)
    {
        const ThemeColors &c = themeColors(isDarkContext(parent));
        const QColor colore = tinta(t.tinta, c);
        // The object name doubles as the stylesheet selector, so the rules below reach this tile
        // alone and not its child frames.
        setObjectName(t.nome);
        setProperty("tinta", int(t.tinta));
        setAccessibleName(QStringLiteral("%1: %2, %3").arg(t.etichetta, t.valore, t.sottotitolo));
        // Both uses of %1 receive the tile's name, so the hover rule targets the same frame.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"
                                     "QFrame#%1:hover { background: %4; }")
                          .arg(t.nome, c.surface.name(), c.border.name(), c.hover.name()));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto *icon = new QLabel(this);
        icon->setFixedSize(36, 36);
        icon->setAlignment(Qt::AlignCenter);
        setIconPixmap(icon, t.icona, colore, 20);
        // The icon sits on a 12%-opacity wash of the tile's colour.
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(rgbaCss(colore, 0.12)));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        QLabel *value = home::testo(t.valore, this, 22, 800, colore);
        value->setObjectName(QStringLiteral("tesseraValore"));
        column->addWidget(value);
        auto *label = new EtichettaTroncata(t.etichetta, 2, this);
        label->setObjectName(QStringLiteral("tesseraEtichetta"));
        label->setStyleSheet(QStringLiteral("color: %1; %2; font-weight: 600;").arg(c.muted.name(), fontSizeCss(12.5)));
        column->addWidget(label);
        auto *subtitle = new EtichettaTroncata(t.sottotitolo, 2, this);
        subtitle->setObjectName(QStringLiteral("tesseraSottotitolo"));
        subtitle->setStyleSheet(QStringLiteral("color: %1; %2;").arg(c.muted.name(), fontSizeCss(11.5)));
        column->addWidget(subtitle);
        column->addStretch(1);
        row->addLayout(column, 1);
    }
};

} // namespace

// ---- Cruscotto ----

Cruscotto::Cruscotto(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Cruscotto"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The two cards are made once and live as long as the dashboard. They stay hidden until
    // riquadri places them in a layout.
    m_daFare = new DaFareOggi(*this, this);
    m_problemi = new ProblemiAperti(*this, this);
    m_daFare->hide();
    m_problemi->hide();
    connect(&m_riepilogo, &StateHolder::changed, this, &Cruscotto::onRiepilogo);
    // A theme change rebuilds only once content exists, so its colours are read again.
    onThemeChange(this, [this] {
        if (m_contenuto)
            render();
    });
    // Without a parent no scope can be found yet; event retries on a parent change or on show.
    if (parent)
        bind();
    render();
}

Cruscotto::~Cruscotto() = default;

bool Cruscotto::event(QEvent *event)
{
    // Retries stop once a scope is stored, so the fetches and connections are set up by the first
    // call that finds one.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void Cruscotto::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // The fetches hold a guarded pointer. Once the scope is gone they fail with "sessione chiusa"
    // instead of reaching it.
    QPointer<StateScope> scope(m_scope);
    m_riepilogo.setFetch([scope]() -> QCoro::Task<QJsonObject> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        QJsonObject answer = co_await api->cruscotto();
        co_return answer;
    });
    m_agenda.setFetch([scope]() -> QCoro::Task<HaccpApi::AgendaAttivita> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        HaccpApi::AgendaAttivita answer = co_await api->agendaAttivita();
        co_return answer;
    });
    m_allarmi.setFetch([scope]() -> QCoro::Task<QList<QJsonObject>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        QList<QJsonObject> answer = co_await api->allarmi();
        co_return answer;
    });
    // A change of what they watch empties their place until the new answer comes.
    const auto rileggiTutti = [this] {
        m_riepilogo.reset();
        m_agenda.reset();
        m_allarmi.reset();
        m_riepilogo.reload();
        m_agenda.reload();
        m_allarmi.reload();
    };
    // Either refresh signal from the scope, and a new session, reload all three holders from
    // empty.
    for (StateHolder *trigger : {static_cast<StateHolder *>(&m_scope->attivitaRefresh()), static_cast<StateHolder *>(&m_scope->dataRefresh())})
        connect(trigger, &StateHolder::changed, this, rileggiTutti);
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, rileggiTutti);
    // The open alarms do not depend on the day.
    connect(&m_scope->currentDay(), &StateHolder::changed, this, [this] {
        m_riepilogo.reset();
        m_agenda.reset();
        m_riepilogo.reload();
        m_agenda.reload();
    });
    // The first load starts as soon as a scope is bound.
    m_riepilogo.reload();
    m_agenda.reload();
    m_allarmi.reload();
}

QDateTime Cruscotto::adesso() const
{
    // Time follows the scope's clock once bound, and the system clock before that.
    return m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
}

StateScope *Cruscotto::scope() const
{
    return m_scope;
}

bool Cruscotto::idle() const
{
    // True only when none of the three holders is loading.
    return !m_riepilogo.isLoading() && !m_agenda.isLoading() && !m_allarmi.isLoading();
}

// Reloads without reset, so the data or error on screen stays until the answer arrives (see
// onRiepilogo and render).
void Cruscotto::ricarica()
{
    m_riepilogo.reload();
    m_agenda.reload();
    m_allarmi.reload();
}

void Cruscotto::vaiA(const QString &route)
{
    // Nothing happens when no router is found for this widget.
    if (AppRouter *router = AppRouter::of(this))
        router->go(route);
}

void Cruscotto::scorriA(QWidget *scheda)
{
    // A hidden card, or a dashboard outside any scroll area, makes this a no-op.
    if (!scheda || !scheda->isVisible())
        return;
    auto *scroll = enclosing<QScrollArea>(this);
    if (!scroll || !scroll->widget())
        return;
    QScrollBar *bar = scroll->verticalScrollBar();
    // The card's top, in the scrolled widget's coordinates, is clamped to the bar's range. A card
    // at y 1400 with a maximum of 900 scrolls to 900, so it lands as near the top as the content
    // allows.
    const int target = std::clamp(scheda->mapTo(scroll->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    // The animation is a child of the bar and deletes itself when it stops, so repeated taps leave
    // nothing behind.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setObjectName(QStringLiteral("cruscottoScorri"));
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Cruscotto::vaiAlDaFare(bool giorniScorsi)
{
    // The card is switched to today or to past days before the scroll.
    m_daFare->mostra(giorniScorsi);
    scorriA(m_daFare);
}

void Cruscotto::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing the 900 line rebuilds. Going from 880 to 950 renders; going from 950 to 1200
    // does not, because the tiles and cards keep their layout.
    if (m_largo && *m_largo != cruscotto::largo(width()))
        render();
}

void Cruscotto::onRiepilogo()
{
    if (m_riepilogo.isLoading()) {
        // "Riprova" and the refresh button keep what is shown until the answer comes; a reload
        // that emptied the answer shows the empty place.
        if (m_mostrato == Mostrato::Niente || m_riepilogo.hasData() || m_riepilogo.hasError())
            return;
    }
    // Once loading has ended, every change of the summary renders.
    render();
}

void Cruscotto::render()
{
    // The tiles are built anew: the one that held the focus gets it back.
    const FuocoPrima prima = ricordaFuocoIn(this);
    m_ordine.clear();
    if (m_contenuto) {
        // The two cards keep their state across renders.
        for (QWidget *card : {static_cast<QWidget *>(m_daFare), static_cast<QWidget *>(m_problemi)}) {
            card->hide();
            card->setParent(this);
        }
        // It is hidden at once because deleteLater frees it only later, and the old and new
        // content must not show together.
        m_contenuto->hide();
        m_contenuto->deleteLater();
        m_contenuto = nullptr;
    }
    // The width class is stored for resizeEvent to compare against.
    m_largo = cruscotto::largo(width());
    m_contenuto = new QWidget(this);
    m_contenuto->setObjectName(QStringLiteral("cruscottoContenuto"));
    auto *column = new QVBoxLayout(m_contenuto);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A retry after a failure keeps the error card until the answer comes.
    const bool errore = m_riepilogo.hasError()
                        && (!m_riepilogo.isLoading() || !m_riepilogo.hasData() || m_mostrato == Mostrato::Errore);
    if (errore) {
        m_mostrato = Mostrato::Errore;
        column->addWidget(erroreCruscotto(m_contenuto));
        column->addSpacing(14);
        // In the error case the tiles are left out, and the cards below are built from a default
        // Riepilogo.
        column->addWidget(riquadri(cruscotto::Riepilogo{}, m_contenuto));
        column->addSpacing(18);
    } else if (m_riepilogo.hasData()) {
        m_mostrato = Mostrato::Dati;
        const cruscotto::Riepilogo r = cruscotto::Riepilogo::da(*m_riepilogo.data());
        column->addWidget(griglia(r, m_contenuto));
        column->addSpacing(14);
        column->addWidget(riquadri(r, m_contenuto));
        column->addSpacing(18);
    } else {
        // Nothing to show: the content stays empty and both cards stay hidden.
        m_mostrato = Mostrato::Niente;
    }
    m_column->addWidget(m_contenuto);
    m_contenuto->show();
    // The Tab order is set after the new content joins the layout, and the remembered focus is
    // restored after that.
    ordinaTab();
    restituisciFuoco(prima);
}

void Cruscotto::ordinaTab()
{
    if (!m_contenuto)
        return;
    // New widgets join the end of the Tab chain, and the two cards outlive the tiles built after
    // them: without this Tab would reach "Da fare oggi" before the tiles drawn above it.
    QList<QWidget *> blocchi;
    // The error card and the tile grid, when present, come first, matching their place at the top.
    for (const char *nome : {"erroreCruscotto", "cruscottoTessere"}) {
        if (auto *w = m_contenuto->findChild<QWidget *>(QLatin1String(nome)))
            blocchi.append(w);
    }
    // Optional cards that were not made went into m_ordine as null, and deleted ones read as null;
    // both are skipped.
    for (const QPointer<QWidget> &w : std::as_const(m_ordine)) {
        if (w)
            blocchi.append(w);
    }
    // Inside each, the chain's order, which each card keeps as it draws.
    tabInOrdine(blocchi);
}

QWidget *Cruscotto::griglia(const cruscotto::Riepilogo &r, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("cruscottoTessere"));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // The tile count per row follows the dashboard's width as it is at the time of the render.
    const int perRiga = cruscotto::tesserePerRiga(width());
    const QList<cruscotto::Tessera> tiles = cruscotto::tessere(r);
    for (int i = 0; i < tiles.size(); ++i) {
        const cruscotto::Tocco tocco = tiles[i].tocco;
        // The tap action is copied into the lambda, so it does not refer back to the temporary
        // tile list.
        auto *tile = new TesseraWidget(tiles[i], [this, tocco] {
            switch (tocco) {
            case cruscotto::Tocco::DaFareOggi:
                vaiAlDaFare(false);
                break;
            case cruscotto::Tocco::Arretrati:
                vaiAlDaFare(true);
                break;
            case cruscotto::Tocco::Temperature:
                vaiA(QStringLiteral("/temperature"));
                break;
            case cruscotto::Tocco::ScorriAiProblemi:
                scorriA(m_problemi);
                break;
            case cruscotto::Tocco::Scadenze:
                vaiA(QStringLiteral("/expiry"));
                break;
            }
        }, box);
        // Tiles fill row by row. With two per row, index 2 lands at row 1, column 0.
        grid->addWidget(tile, i / perRiga, i % perRiga);
    }
    // A short last row keeps the columns' width: empty cells fill it.
    for (int col = 0; col < perRiga; ++col)
        grid->setColumnStretch(col, 1);
    return box;
}

QWidget *Cruscotto::riquadri(const cruscotto::Riepilogo &r, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("cruscottoRiquadri"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget *avanzamento = nullptr;
    // The progress card appears when tasks are planned or the week has entries; the other two
    // appear only when their JSON is non-empty.
    if (r.totali > 0 || !r.settimana.isEmpty())
        avanzamento = new Avanzamento(*this, r.fatte, r.totali, r.settimana, box);
    QWidget *problemi = nullptr;
    if (!r.problemi.isEmpty())
        problemi = new GraficoProblemi(r.problemi, r.problemiAperti(), box);
    QWidget *frigo = nullptr;
    if (!r.frigo.isEmpty())
        frigo = new FrigoAdesso(r.frigo, adesso(), box);
    // The persistent problems card receives the nc figure on each render, an unknown one included.
    m_problemi->setNcAperte(r.ncAperte);

    if (cruscotto::largo(width())) {
        // In the wide layout the Tab order runs across the cards' row, then the left column, then
        // the right column.
        for (QWidget *w : {static_cast<QWidget *>(m_daFare), static_cast<QWidget *>(m_problemi), avanzamento, problemi, frigo})
            m_ordine.append(w);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(m_daFare, 1, Qt::AlignTop);
        row->addWidget(m_problemi, 1, Qt::AlignTop);
        column->addLayout(row);
        if (avanzamento || problemi || frigo) {
            column->addSpacing(12);
            auto *second = new QHBoxLayout;
            second->setSpacing(12);
            auto *left = new QVBoxLayout;
            left->setSpacing(0);
            if (avanzamento)
                left->addWidget(avanzamento);
            left->addStretch(1);
            auto *right = new QVBoxLayout;
            right->setSpacing(12);
            if (problemi)
                right->addWidget(problemi);
            if (frigo)
                right->addWidget(frigo);
            right->addStretch(1);
            second->addLayout(left, 1);
            second->addLayout(right, 1);
            column->addLayout(second);
        }
    } else {
        // In the narrow layout the problems card goes first whenever alarms or non-conformities
        // are open.
        QWidget *first = r.ciSonoProblemi() ? static_cast<QWidget *>(m_problemi) : m_daFare;
        QWidget *then = r.ciSonoProblemi() ? static_cast<QWidget *>(m_daFare) : m_problemi;
        column->addWidget(first);
        column->addSpacing(12);
        column->addWidget(then);
        for (QWidget *w : {first, then, avanzamento, problemi, frigo})
            m_ordine.append(w);
        for (QWidget *w : {avanzamento, problemi, frigo}) {
            if (!w)
                continue;
            column->addSpacing(12);
            column->addWidget(w);
        }
    }
    // Both cards were hidden by render, so every layout that places them shows them again here.
    m_daFare->show();
    m_problemi->show();
    return box;
}

QWidget *Cruscotto::erroreCruscotto(QWidget *parent)
{
    const ThemeColors &c = themeColors(isDarkContext(parent));
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("erroreCruscotto"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QFrame#erroreCruscotto { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(rgbaCss(c.danger, 0.06), rgbaCss(c.danger, 0.25)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    setIconPixmap(icon, QStringLiteral("cloud_off"), c.danger, 24);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(home::testo(QStringLiteral("Il riepilogo non è arrivato"), card, 14, 700));
    // The sentence is the holder's current error, as worded by ApiClient::errMessage.
    QLabel *sentence = home::testo(ApiClient::errMessage(m_riepilogo.error()), card, 12, 400, c.muted);
    sentence->setObjectName(QStringLiteral("erroreCruscottoTesto"));
    sentence->setWordWrap(true);
    texts->addWidget(sentence);
    row->addLayout(texts, 1);
    auto *retry = new QToolButton(card);
    retry->setObjectName(QStringLiteral("erroreCruscottoRiprova"));
    retry->setText(QStringLiteral("Riprova"));
    retry->setIcon(materialIcon(QStringLiteral("refresh"), c.accent, 18));
    retry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: 600; border: none; padding: 6px 10px; border-radius: 8px; }"
                                        "QToolButton:hover, QToolButton:focus { background: %2; }")
                             .arg(c.accent.name(), rgbaCss(c.accent, 0.12)));
    // Riprova reloads all three holders without reset. Render keeps this card up until the new
    // answer arrives.
    connect(retry, &QToolButton::clicked, this, [this] { ricarica(); });
    row->addWidget(retry, 0, Qt::AlignVCenter);
    return card;
}

} // namespace haccp
