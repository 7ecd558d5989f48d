/*
 * Turns the dashboard's JSON into chart data and draws three home cards from it. The grafici
 * functions read loosely typed JSON values (numbers or numeric texts) as doubles and counts. From
 * those they build the DatiBarre for the weekly completion bars and the 14-day problems bars, word
 * the average closing time, and work out each fridge's StatoFrigo with the scale its limits band
 * sits on. GraficoSettimana and GraficoProblemi hand that data to BarreGiorni and Legenda.
 * FrigoAdesso adds one RigaFrigo per fridge, which paints itself from its StatoFrigo alone. The
 * cards read the theme colours when built; a fridge row reads them at each paint.
 */
#include "features/home/grafici_home.h"

#include "core/router/app_router.h"
#include "core/utils/formato.h"
#include "features/home/home_parts.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

namespace grafici {

// Plain int arguments get no padding, so day 5 of month 3 gives "5/3". A date that is missing or
// not valid gives an empty text.
QString breve(const std::optional<QDate> &giorno)
{
    if (!giorno || !giorno->isValid())
        return {};
    return QStringLiteral("%1/%2").arg(giorno->day()).arg(giorno->month());
}

// Infinite or NaN values give none, whether they come as a number or as text. The comma is swapped
// for a point before parsing, so "3,5" reads as 3.5. A text with a thousands point and a decimal
// comma, such as "1.234,5", turns into "1.234.5", fails, and gives none.
std::optional<double> decimale(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The cast truncates toward zero: "2.9" gives 2 and -1.5 gives -1. Anything decimale rejects
// counts as 0.
qint64 intero(const QJsonValue &value)
{
    if (const auto v = decimale(value))
        return qint64(*v);
    return 0;
}

// For example, 3 done of 4 gives 75.0. Zero tasks gives 0 instead of a division by zero. More done
// than planned gives more than 100.
double percentuale(qint64 totali, qint64 fatte)
{
    return totali != 0 ? double(fatte) * 100.0 / double(totali) : 0.0;
}

namespace {

// Only a "giorno" text that json::calendarDateOfText reads as a valid date counts. Any other value
// leaves the bar without a date, so it gets no weekday label and an empty date in its tooltip.
std::optional<QDate> giornoDi(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("giorno"));
    if (!v.isString())
        return std::nullopt;
    const auto d = json::calendarDateOfText(v.toString());
    if (!d || !d->isValid())
        return std::nullopt;
    return d;
}

// Indexed by QDate::dayOfWeek() minus one: Monday (1) is "lun" and Sunday (7) is "dom".
const QStringList kGiorniSettimana{QStringLiteral("lun"), QStringLiteral("mar"), QStringLiteral("mer"), QStringLiteral("gio"),
                                   QStringLiteral("ven"), QStringLiteral("sab"), QStringLiteral("dom")};

} // namespace

// Each array element becomes one bar, in array order. An element that is not an object reads as an
// empty object: no date and zero counts. Each bar has a single segment whose height is the rounded
// percentage, against a maximum of 100.
DatiBarre barreSettimana(const QJsonArray &settimana, const ThemeColors &colori)
{
    struct Giorno {
        std::optional<QDate> data;
        qint64 totali;
        qint64 fatte;
        double percento;
    };
    QList<Giorno> giorni;
    for (const QJsonValue &v : settimana) {
        const QJsonObject o = v.toObject();
        Giorno g{giornoDi(o), intero(o.value(QStringLiteral("totali"))), intero(o.value(QStringLiteral("fatte"))), 0};
        g.percento = percentuale(g.totali, g.fatte);
        giorni.append(g);
    }
    DatiBarre dati;
    dati.altezza = 78;
    dati.massimo = 100;
    for (const Giorno &g : std::as_const(giorni)) {
        dati.giorni.append(g.data);
        // The 99.5 threshold matches the rounding. For example, 199 of 200 is 99.5%, which
        // std::round makes 100, so a bar drawn full is also the one coloured success.
        dati.segmenti.append({SegmentoBarra{std::round(g.percento), g.percento >= 99.5 ? colori.success : colori.accent}});
    }
    // The last element is labelled "oggi" whatever its date. For an empty array `ultimo` is -1 and
    // matches no index. Both lambdas capture their own copy of `giorni`, so they stay usable after
    // this function returns.
    const int ultimo = int(giorni.size()) - 1;
    dati.etichetta = [giorni, ultimo](int i) -> std::optional<QString> {
        if (i == ultimo)
            return QStringLiteral("oggi");
        const auto &d = giorni[i].data;
        return d ? kGiorniSettimana[d->dayOfWeek() - 1] : QString();
    };
    dati.tooltip = [giorni](int i) -> QString {
        const Giorno &g = giorni[i];
        if (g.totali == 0)
            return breve(g.data) + QStringLiteral(": niente in programma");
        // The percentage is rounded the same way as the bar height, so the two agree. For example,
        // 3 of 7 is 42.86%, which shows as 43.
        return QStringLiteral("%1: %2 fatte su %3 (%4%)").arg(breve(g.data)).arg(g.fatte).arg(g.totali).arg(qint64(std::round(g.percento)));
    };
    return dati;
}

// With no closed problems the result is "—", whatever the hours. If hours are missing while some
// are closed, hours count as 0 and give "< 1 ora". Examples: 1.4 gives "1 ora", 47.6 gives "48
// ore" (the 48 test comes before rounding), and 60 gives 60/24 = 2.5, rounded to "3 giorni".
QString mediaChiusura(const QJsonValue &chiusi, const QJsonValue &oreMedie)
{
    if (intero(chiusi) == 0)
        return QStringLiteral("—");
    const double ore = decimale(oreMedie).value_or(0);
    if (ore < 1)
        return QStringLiteral("< 1 ora");
    if (ore >= 48)
        return QStringLiteral("%1 giorni").arg(qint64(std::round(ore / 24)));
    const qint64 intere = qint64(std::round(ore));
    return QStringLiteral("%1 %2").arg(intere).arg(intere == 1 ? QStringLiteral("ora") : QStringLiteral("ore"));
}

// Non-numeric fields count as 0. GraficoProblemi uses this total both as its first number and to
// choose between the legend and the no-problems line.
qint64 totaleProblemi(const QJsonArray &perGiorno)
{
    qint64 totale = 0;
    for (const QJsonValue &v : perGiorno) {
        const QJsonObject o = v.toObject();
        totale += intero(o.value(QStringLiteral("allarmi"))) + intero(o.value(QStringLiteral("nc")));
    }
    return totale;
}

// Each day stacks two segments: alarms in the danger colour first, then non-conformities in the
// warning colour. Days without a valid date still get their bar.
DatiBarre barreProblemi(const QJsonArray &perGiorno, const ThemeColors &colori)
{
    struct Giorno {
        std::optional<QDate> data;
        qint64 allarmi;
        qint64 nc;
    };
    QList<Giorno> giorni;
    for (const QJsonValue &v : perGiorno) {
        const QJsonObject o = v.toObject();
        giorni.append({giornoDi(o), intero(o.value(QStringLiteral("allarmi"))), intero(o.value(QStringLiteral("nc")))});
    }
    DatiBarre dati;
    dati.altezza = 84;
    for (const Giorno &g : std::as_const(giorni)) {
        dati.giorni.append(g.data);
        dati.segmenti.append({SegmentoBarra{double(g.allarmi), colori.danger}, SegmentoBarra{double(g.nc), colori.warning}});
    }
    dati.tooltip = [giorni](int i) -> QString {
        const Giorno &g = giorni[i];
        return QStringLiteral("%1: %2 allarmi, %3 non conformità").arg(breve(g.data)).arg(g.allarmi).arg(g.nc);
    };
    return dati;
}

// Example with limits 0 and 4: span 4, margin 2.4, scale -2.4 to 6.4. With only a max of 4 the
// band becomes -6 to 4; with only a min of 2 it becomes 2 to 12; with neither it is 0 to 10. Equal
// limits of 3 get span 2, so the scale is 1.8 to 4.2.
Banda banda(std::optional<double> min, std::optional<double> max)
{
    Banda b;
    b.lo = min ? *min : (max ? *max - 10 : 0);
    b.hi = max ? *max : (min ? *min + 10 : 10);
    double span = b.hi - b.lo;
    if (std::abs(span) < 0.1)
        span = 2;
    const double margin = 0.6 * span;
    b.da = b.lo - margin;
    b.a = b.hi + margin;
    return b;
}

double posizione(const Banda &banda, double valore)
{
    const double ampiezza = banda.a - banda.da;
    if (ampiezza == 0)
        return 0;
    return std::clamp((valore - banda.da) / ampiezza, 0.0, 1.0);
}

// The name goes through json::textFormOf, but a null or missing name is then cleared to empty.
// `fuori` needs a reading strictly beyond a limit that exists, so a reading equal to a limit
// counts as inside. For the time line, out of range wins over everything else. After that comes a
// missing or unparsable time, then a reading on the same calendar day as `adesso`, which shows its
// hour.
StatoFrigo statoFrigo(const QJsonObject &frigo, const QDateTime &adesso)
{
    StatoFrigo s;
    s.nome = json::textFormOf(frigo.value(QStringLiteral("name")));
    if (frigo.value(QStringLiteral("name")).isNull() || frigo.value(QStringLiteral("name")).isUndefined())
        s.nome.clear();
    s.min = decimale(frigo.value(QStringLiteral("min_threshold")));
    s.max = decimale(frigo.value(QStringLiteral("max_threshold")));
    s.lettura = decimale(frigo.value(QStringLiteral("temperature")));
    s.fuori = s.lettura && ((s.min && *s.lettura < *s.min) || (s.max && *s.lettura > *s.max));
    s.colore = !s.lettura ? StatoFrigo::Colore::Muted : (s.fuori ? StatoFrigo::Colore::Danger : StatoFrigo::Colore::Success);
    s.limiti = !s.min && !s.max ? QStringLiteral("senza limiti")
                                : QStringLiteral("da %1 a %2 °C").arg(Formato::gradi(s.min), Formato::gradi(s.max));
    s.valore = s.lettura ? Formato::temperatura(s.lettura) : QStringLiteral("—");
    std::optional<QDateTime> quando;
    const QJsonValue q = frigo.value(QStringLiteral("quando"));
    if (q.isString()) {
        // Read in local time, as the readings are everywhere else: a backend sending UTC would
        // otherwise show another hour, and a reading of late last night under the wrong day.
        if (const auto parsed = json::parseIso(q.toString()))
            quando = parsed->toLocalTime();
    }
    if (s.fuori)
        s.quando = QStringLiteral("fuori limite");
    else if (!quando)
        s.quando = QStringLiteral("non misurato");
    else if (quando->date() == adesso.date())
        s.quando = QStringLiteral("alle ") + quando->time().toString(QStringLiteral("HH:mm"));
    else
        s.quando = QStringLiteral("il %1/%2").arg(quando->date().day()).arg(quando->date().month());
    return s;
}

} // namespace grafici

namespace {

// Muted leaves the switch and falls to the final return, so every case yields a colour.
QColor coloreDi(grafici::StatoFrigo::Colore colore, const ThemeColors &c)
{
    switch (colore) {
    case grafici::StatoFrigo::Colore::Danger:
        return c.danger;
    case grafici::StatoFrigo::Colore::Success:
        return c.success;
    case grafici::StatoFrigo::Colore::Muted:
        break;
    }
    return c.muted;
}

// One fridge, drawn: name and limits, the band with the reading, the reading and when.
class RigaFrigo : public QWidget {
public:
    // kDestra is the fixed right column for the reading and its time. kSpazio is the gap on each
    // side of the band.
    static constexpr int kAltezza = 40;
    static constexpr int kDestra = 76;
    static constexpr int kSpazio = 10;

    RigaFrigo(grafici::StatoFrigo stato, QWidget *parent) : QWidget(parent), m_stato(std::move(stato))
    {
        setObjectName(QStringLiteral("rigaFrigo"));
        setFixedHeight(kAltezza);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The row paints its texts rather than holding labels, so this accessible name is where
        // assistive tools find them.
        setAccessibleName(QStringLiteral("%1, %2: %3, %4").arg(m_stato.nome, m_stato.limiti, m_stato.valore, m_stato.quando));
    }

    [[nodiscard]] const grafici::StatoFrigo &stato() const { return m_stato; }
    [[nodiscard]] QSize sizeHint() const override { return {320, kAltezza}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {200, kAltezza}; }

protected:
    // The width splits into the fixed right column, two gaps, and the rest: 4/9 for name and
    // limits, 5/9 for the band. For example, width 320 leaves 320 - 76 - 20 = 224, so 99.6 for the
    // name and 124.4 for the band. Below 96 px the rest clamps to 0.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = themeColors(isDarkContext(this));
        const QColor stato = coloreDi(m_stato.colore, c);
        const qreal w = width();
        const qreal h = height();
        const qreal resto = std::max<qreal>(0, w - kDestra - 2 * kSpazio);
        const qreal sinistra = resto * 4 / 9;
        const qreal mezzo = resto * 5 / 9;

        QFont bold = font();
        bold.setPixelSize(13);
        bold.setWeight(QFont::Bold);
        QFont small = font();
        small.setPixelSize(11);
        // Each text line takes half the 40 px height. The upper line is bottom-aligned and the
        // lower line top-aligned, so the two meet at the middle.
        const qreal riga = h / 2;

        p.setFont(bold);
        p.setPen(c.text);
        p.drawText(QRectF(0, 0, sinistra, riga), Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetricsF(bold).elidedText(m_stato.nome, Qt::ElideRight, sinistra));
        p.setFont(small);
        p.setPen(c.muted);
        p.drawText(QRectF(0, riga + 1, sinistra, riga), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetricsF(small).elidedText(m_stato.limiti, Qt::ElideRight, sinistra));

        // The band.
        const qreal x0 = sinistra + kSpazio;
        const qreal cy = h / 2;
        // The track spans the whole band area in the border colour. The tinted limits stretch goes
        // over it, from the position of lo to the position of hi; min and abs keep its width
        // positive whichever end comes first.
        const grafici::Banda b = grafici::banda(m_stato.min, m_stato.max);
        p.setPen(Qt::NoPen);
        p.setBrush(c.border);
        p.drawRoundedRect(QRectF(x0, cy - 3, mezzo, 6), 3, 3);
        QColor fascia = c.accent;
        fascia.setAlphaF(0.35f);
        const qreal da = grafici::posizione(b, b.lo) * mezzo;
        const qreal a = grafici::posizione(b, b.hi) * mezzo;
        p.setBrush(fascia);
        p.drawRect(QRectF(x0 + std::min(da, a), cy - 3, std::abs(a - da), 6));
        if (m_stato.lettura) {
            // The reading's dot is a 9 px surface-coloured ring around a 7 px dot in the state
            // colour, so it stands out from the track and the tint.
            const qreal x = x0 + grafici::posizione(b, *m_stato.lettura) * mezzo;
            p.setBrush(c.surface);
            p.drawEllipse(QPointF(x, cy), 9, 9);
            p.setBrush(stato);
            p.drawEllipse(QPointF(x, cy), 7, 7);
        }

        // The reading and when.
        const QRectF destra(w - kDestra, 0, kDestra, h);
        p.setFont(bold);
        p.setPen(m_stato.lettura ? c.text : c.muted);
        p.drawText(QRectF(destra.left(), 0, kDestra, riga), Qt::AlignRight | Qt::AlignBottom, m_stato.valore);
        p.setFont(small);
        p.setPen(m_stato.fuori ? c.danger : c.muted);
        // The time line's box reaches 20 px left of the right column, so a longer text such as
        // "non misurato" gets more room while staying right-aligned.
        p.drawText(QRectF(destra.left() - 20, riga + 1, kDestra + 20, riga), Qt::AlignRight | Qt::AlignTop, m_stato.quando);
    }

private:
    grafici::StatoFrigo m_stato;
};

} // namespace

// The colours are taken once, here. They come from the parent's context, or from the widget itself
// when there is no parent.
GraficoSettimana::GraficoSettimana(const QJsonArray &settimana, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("graficoSettimana"));
    const ThemeColors &c = themeColors(isDarkContext(parent ? parent : this));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(home::testo(QStringLiteral("Ultimi 7 giorni"), this, 12, 600, c.muted));
    column->addWidget(new BarreGiorni(grafici::barreSettimana(settimana, c), this));
}

// The three numbers each get a column with stretch 1, so they share the width equally. "nati"
// shows warning when any problem was born and success when none was. A missing `apertiAdesso`
// shows "—" in success. The bars appear only for a non-empty per_giorno. The legend appears only
// for a non-zero total, so days that are all zero show bars above the "Nessun problema" line.
GraficoProblemi::GraficoProblemi(const QJsonObject &problemi, std::optional<qint64> apertiAdesso, QWidget *parent) : QFrame(parent)
{
    const ThemeColors &c = themeColors(isDarkContext(parent ? parent : this));
    QVBoxLayout *column = home::comeScheda(this, QStringLiteral("graficoProblemi"));
    home::intestazione(column, this, QStringLiteral("insights"), c.accent, QStringLiteral("Problemi, ultimi 14 giorni"));

    const QJsonArray perGiorno = problemi.value(QStringLiteral("per_giorno")).toArray();
    const qint64 totale = grafici::totaleProblemi(perGiorno);
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(8);
    const auto numero = [&](const QString &name, const QString &value, const QString &caption, const QColor &colore) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        QLabel *big = home::testo(value, this, 22, 800, colore);
        big->setObjectName(name);
        big->setAlignment(Qt::AlignCenter);
        box->addWidget(big);
        QLabel *small = home::testo(caption, this, 11, 400, c.muted);
        small->setAlignment(Qt::AlignCenter);
        small->setWordWrap(true);
        box->addWidget(small);
        box->addStretch(1);
        numbers->addLayout(box, 1);
    };
    numero(QStringLiteral("graficoNati"), QString::number(totale), QStringLiteral("nati in 14 giorni"), totale != 0 ? c.warning : c.success);
    numero(QStringLiteral("graficoApertiAdesso"), apertiAdesso ? QString::number(*apertiAdesso) : QStringLiteral("—"),
           QStringLiteral("aperti adesso"), apertiAdesso && *apertiAdesso != 0 ? c.danger : c.success);
    numero(QStringLiteral("graficoMedia"),
           grafici::mediaChiusura(problemi.value(QStringLiteral("chiusi")), problemi.value(QStringLiteral("ore_medie"))),
           QStringLiteral("per chiuderne uno\n(media, 30 giorni)"), c.accent);
    column->addLayout(numbers);

    if (!perGiorno.isEmpty())
        column->addWidget(new BarreGiorni(grafici::barreProblemi(perGiorno, c), this));
    if (totale != 0) {
        column->addWidget(new Legenda({{c.danger, QStringLiteral("Allarmi di temperatura")}, {c.warning, QStringLiteral("Non conformità")}}, this));
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(this);
        setIconPixmap(icon, QStringLiteral("verified"), c.success, 18);
        row->addWidget(icon);
        QLabel *text = home::testo(QStringLiteral("Nessun problema in due settimane"), this, 12, 400, c.muted);
        text->setObjectName(QStringLiteral("graficoNessunProblema"));
        row->addWidget(text, 1);
        column->addLayout(row);
    }
}

// The click callback looks for the router only when clicked, and does nothing without one. An
// empty array still builds the card and then hides it. The legend's first colour uses the same
// 0.35 alpha as the limits tint in RigaFrigo.
FrigoAdesso::FrigoAdesso(const QJsonArray &frigo, const QDateTime &adesso, QWidget *parent)
    : SchedaCliccabile([this] {
          if (AppRouter *router = AppRouter::of(this))
              router->go(QStringLiteral("/temperature"));
      }, parent)
{
    const ThemeColors &c = themeColors(isDarkContext(parent ? parent : this));
    QVBoxLayout *column = home::comeScheda(this, QStringLiteral("frigoAdesso"));
    setAccessibleName(QStringLiteral("Frigoriferi adesso"));
    if (frigo.isEmpty()) {
        hide();
        return;
    }
    QHBoxLayout *header = home::intestazione(column, this, QStringLiteral("kitchen"), c.accent, QStringLiteral("Frigoriferi adesso"));
    auto *chevron = new QLabel(this);
    setIconPixmap(chevron, QStringLiteral("chevron_right"), c.muted, 20);
    header->addWidget(chevron);
    column->addWidget(home::testo(QStringLiteral("L'ultima misura di ognuno, dentro i suoi limiti."), this, 12, 400, c.muted));
    for (const QJsonValue &v : frigo)
        column->addWidget(new RigaFrigo(grafici::statoFrigo(v.toObject(), adesso), this));
    QColor limiti = c.accent;
    limiti.setAlphaF(0.35f);
    column->addWidget(new Legenda({{limiti, QStringLiteral("limiti")}, {c.success, QStringLiteral("nei limiti")}, {c.danger, QStringLiteral("fuori limite")}}, this));
}

} // namespace haccp
