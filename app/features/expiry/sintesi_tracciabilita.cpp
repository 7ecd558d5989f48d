/*
 * Builds the stock summary panel from one JSON answer shared per session, and holds the helpers
 * that size its bars. SintesiProvider is found or created as a named child of the StateScope,
 * fetches the summary through the session's API, and reloads it when the stock data or the venue
 * session changes; it counts its watchers and resets its loader when the last one is destroyed.
 * SintesiTracciabilita attaches to the provider through collega, then rebuilds its whole content
 * in render on each provider change, on each theme change, and when its width crosses 560 px. Two
 * private painted widgets draw the next days' expiries as columns and each removal reason's share
 * as a bar.
 */
#include "features/expiry/sintesi_tracciabilita.h"

#include "core/api/haccp_api.h"
#include "core/errors.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/barre_giorni.h"
#include "widgets/scheda_cliccabile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

namespace {

// Fixed height of both the expiry histogram and the movement bars (dati.altezza below).
constexpr int kAltezzaGrafico = 92;
// Tallest histogram column in px: with the baseline at 92 - 16 = 76, a full column tops at 14,
// leaving exactly the 14 px band above it for its count.
constexpr double kBarraMassima = 62;
// Width at and above which every movement day is shown; render records the width and resizeEvent
// compares both sides against this.
constexpr int kLarghezzaTutti = 560;
// Colour of the "used" segments and of their legend entry.
const QColor kVerde = QColor::fromRgba(0xFF22C55E);

// A count of the summary; 0 when missing or unreadable.
qint64 intero(const QJsonValue &value)
{
    return json::asInt(value).value_or(0);
}

// A missing key or a non-array value gives an empty list; elements that are not objects become
// empty objects, whose counts then read as 0 through intero.
QList<QJsonObject> oggetti(const QJsonObject &json, const char *key)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : json.value(QLatin1String(key)).toArray())
        out.append(v.toObject());
    return out;
}

// Only the first 10 characters are parsed, so a timestamp with a time part still reads as its day;
// nullopt when unreadable.
std::optional<QDate> dataGiorno(const QJsonObject &o)
{
    const QString text = o.value(QStringLiteral("giorno")).toString();
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// The parent is optional because adding the label to a layout reparents it.
QLabel *testo(const QString &text, const QString &style, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Both cards get this object name; the reasons card overrides it afterwards.
QFrame *scheda(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("sintesiScheda"));
    card->setProperty("card", true);
    return card;
}

// Parentless until added to a layout, which reparents it.
QFrame *divisore(const ThemeColors &c)
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(c.border.name()));
    return line;
}

// Expiries of the next days as columns on a common baseline.
class Istogramma : public QWidget {
public:
    Istogramma(QList<QJsonObject> giorni, QWidget *parent) : QWidget(parent), m_giorni(std::move(giorni))
    {
        setObjectName(QStringLiteral("sintesiIstogramma"));
        setFixedHeight(kAltezzaGrafico);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Nothing to draw; returning here also keeps width() / size() below from dividing by zero.
        if (m_giorni.isEmpty())
            return;
        const ThemeColors &c = themeColors(isDarkContext(this));
        // The largest count scales every column; when all are 0 it stays 0 and each column gets
        // the 3 px stub.
        qint64 massimo = 0;
        for (const auto &g : m_giorni)
            massimo = std::max(massimo, intero(g.value(QStringLiteral("quanti"))));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = qreal(width()) / m_giorni.size();
        QFont piccolo = font();
        piccolo.setPixelSize(10);
        // The baseline sits 16 px above the bottom, leaving the row for day labels drawn at base +
        // 2, 14 high.
        const qreal base = height() - 16;
        for (int i = 0; i < m_giorni.size(); ++i) {
            const qint64 quanti = intero(m_giorni[i].value(QStringLiteral("quanti")));
            // Empty days are drawn in the border colour, the first two days (today and the next)
            // in warning, the rest in accent.
            const QColor colore = quanti == 0 ? c.border : (i < 2 ? c.warning : c.accent);
            const double h = altezzaIstogramma(quanti, massimo);
            // Bar width is 60% of the slot, capped at 28 and centred: at 350 px over 7 days, w =
            // 50, bw = min(30, 28) = 28, x = i*50 + 11.
            const qreal bw = std::min<qreal>(w * 0.6, 28);
            const QRectF bar(i * w + (w - bw) / 2, base - h, bw, h);
            QPainterPath path;
            path.addRoundedRect(bar, 3, 3);
            p.fillPath(path, colore);
            if (quanti != 0) {
                QFont bold = piccolo;
                bold.setBold(true);
                p.setFont(bold);
                p.setPen(colore);
                p.drawText(QRectF(i * w, bar.top() - 14, w, 14), Qt::AlignCenter, QString::number(quanti));
            }
            p.setFont(piccolo);
            p.setPen(c.muted);
            // The first column always reads "oggi" whatever its date; the others show a weekday,
            // blank when the date is unreadable.
            const QString sotto = i == 0 ? QStringLiteral("oggi") : giornoBreve(m_giorni[i].value(QStringLiteral("giorno")).toString());
            p.drawText(QRectF(i * w, base + 2, w, 14), Qt::AlignCenter, sotto);
        }
    }

private:
    QList<QJsonObject> m_giorni;
};

// One reason with its share of the removals.
class BarraMotivo : public QWidget {
public:
    BarraMotivo(QString motivo, qint64 quanti, qint64 totale, QWidget *parent)
        : QWidget(parent), m_motivo(std::move(motivo)), m_quanti(quanti), m_totale(totale)
    {
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(palette().color(QPalette::WindowText));
        // Layout of the row: the name in the left 92 px (elided at 88), the track from x = 100 to
        // 34 px before the right edge, the count in the last 26 px; at width 300 the track spans
        // 100..266.
        const QRect nome(0, 0, 92, height());
        p.drawText(nome, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_motivo, Qt::ElideRight, 88));
        const QRectF pista(100, (height() - 9) / 2.0, std::max(0, width() - 100 - 34), 9);
        QColor fondo = c.warning;
        fondo.setAlphaF(0.15f);
        QPainterPath track;
        track.addRoundedRect(pista, 4.5, 4.5);
        p.fillPath(track, fondo);
        // The fill is the track width times the share: 5 of 20 removals on a 166 px track gives
        // 0.25 × 166 = 41.5 px.
        const QRectF pieno(pista.left(), pista.top(), pista.width() * quotaMotivo(m_quanti, m_totale), pista.height());
        // A zero share draws no fill at all, only the faint track.
        if (pieno.width() > 0) {
            QPainterPath fill;
            fill.addRoundedRect(pieno, 4.5, 4.5);
            p.fillPath(fill, c.warning);
        }
        p.drawText(QRect(width() - 26, 0, 26, height()), Qt::AlignVCenter | Qt::AlignRight, QString::number(m_quanti));
    }

private:
    QString m_motivo;
    qint64 m_quanti;
    qint64 m_totale;
};

// Singular only for exactly 1, so 0 reads "0 volte".
QString volte(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" volta") : QStringLiteral(" volte"));
}

} // namespace

// Worked values: 3 of a max of 12 gives 0.25 × 62 = 15.5; 1 of 100 gives 0.62, raised to 6; a
// nonzero count with massimo 0 gives 0, also raised to 6.
double altezzaIstogramma(qint64 quanti, qint64 massimo)
{
    if (quanti == 0)
        return 3;
    const double h = massimo != 0 ? double(quanti) / double(massimo) * kBarraMassima : 0;
    return std::max(h, 6.0);
}

// At 400 px with 14 days this gives 7; at 600 px, or with 5 days at any width, all of them.
qsizetype giorniMostrati(qsizetype totale, int larghezza)
{
    return larghezza >= kLarghezzaTutti || totale <= 7 ? totale : 7;
}

QString giornoBreve(const QString &giorno)
{
    const QDate d = QDate::fromString(giorno.left(10), Qt::ISODate);
    if (!d.isValid())
        return {};
    static const char *nomi[] = {"lun", "mar", "mer", "gio", "ven", "sab", "dom"};
    // dayOfWeek runs 1 (Monday) to 7 (Sunday), hence the -1 into a Monday-first table.
    return QString::fromLatin1(nomi[d.dayOfWeek() - 1]);
}

double quotaMotivo(qint64 quanti, qint64 rimossi30gg)
{
    // A zero total counts as 1 to avoid dividing by zero: 3 against 0 gives 3, clamped to 1;
    // negative counts clamp to 0.
    const qint64 totale = rimossi30gg == 0 ? 1 : rimossi30gg;
    return std::clamp(double(quanti) / double(totale), 0.0, 1.0);
}

// The scope is the QObject parent and owns the provider; the object name is what of() searches
// for.
SintesiProvider::SintesiProvider(StateScope &scope) : StateHolder(&scope), m_scope(scope)
{
    setObjectName(QStringLiteral("sintesiTracciabilita"));
    QPointer<StateScope> s(&scope);
    // The fetch holds a QPointer, so a scope destroyed before a fetch runs yields an AppError
    // instead of a dangling call.
    m_loader.setFetch([s]() -> QCoro::Task<QJsonObject> {
        if (!s)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = s->haccpApi();
        co_return co_await api->sintesiTracciabilita();
    });
    // Loader changes are re-emitted as the provider's own, which is the signal panels connect
    // render to.
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    connect(&scope.dataRefresh(), &StateHolder::changed, this, &SintesiProvider::ricarica);
    connect(&scope, &StateScope::nuovaSessioneDelLocale, this, &SintesiProvider::ricarica);
}

// Searching direct children by name keeps one provider per scope; a new one is owned by the scope
// through its parent.
SintesiProvider &SintesiProvider::of(StateScope &scope)
{
    if (auto *found = scope.findChild<SintesiProvider *>(QStringLiteral("sintesiTracciabilita"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new SintesiProvider(scope);
}

void SintesiProvider::osserva(QObject *watcher)
{
    // The first watcher finds nothing held; a later one retries a load that failed.
    if (m_osservatori++ == 0 && !m_loader.isLoading()) {
        // A fresh load after an unwatched spell hides old figures until the answer.
        m_tieniDati = false;
        m_loader.reload();
    } else {
        // Also reached by the first watcher when a load is already running: that load is left to
        // finish and fetched again only if it fails.
        riprovaSeFallisce(m_loader, this, m_scope);
    }
    // Each watcher's destruction releases its hold; when the count reaches 0 the loader is reset,
    // so the next osserva starts a fresh load.
    connect(watcher, &QObject::destroyed, this, [this] {
        if (--m_osservatori == 0)
            m_loader.reset();
    });
}

// Unwatched, the loader is only reset so nothing stale is held; the next watcher loads anew.
void SintesiProvider::ricarica()
{
    m_tieniDati = false;
    if (m_osservatori > 0)
        m_loader.reload();
    else
        m_loader.reset();
}

void SintesiProvider::invalida()
{
    if (m_osservatori == 0)
        return;
    // Keeping the data lets panels show the previous figures while this load runs.
    m_tieniDati = true;
    m_loader.reload();
}

void SintesiProvider::riprovaSeFallito()
{
    if (m_osservatori > 0)
        riprovaSeFallisce(m_loader, this, m_scope);
}

// With no onScaduti the expired banner is a plain frame and its caption points to removal instead
// of a tap.
SintesiTracciabilita::SintesiTracciabilita(std::function<void()> onScaduti, QWidget *parent)
    : QWidget(parent), m_onScaduti(std::move(onScaduti)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("SintesiTracciabilita"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    onThemeChange(this, [this] { render(); });
    // Before collega there is no provider, sintesi() is empty, and this render just hides the
    // panel.
    render();
}

SintesiTracciabilita::~SintesiTracciabilita()
{
    // The provider notifies when its last watcher goes: not this half-destroyed panel.
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
}

const Loader<QJsonObject> &SintesiTracciabilita::sintesi() const
{
    // A static empty loader, so callers always get a valid reference even before collega.
    static const Loader<QJsonObject> nessuna;
    return m_provider ? m_provider->valore() : nessuna;
}

void SintesiTracciabilita::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The movements block shows more days past 560 px: rebuild only when that flips.
    if (m_larghezzaMovimenti >= 0 && (m_larghezzaMovimenti >= kLarghezzaTutti) != (width() >= kLarghezzaTutti))
        render();
}

void SintesiTracciabilita::collega(StateScope &scope)
{
    // A second call is ignored, even with another scope.
    if (m_provider)
        return;
    m_provider = &SintesiProvider::of(scope);
    // Connected before osserva so the changes from the load it may start reach render.
    connect(m_provider, &StateHolder::changed, this, &SintesiTracciabilita::render);
    m_provider->osserva(this);
    render();
}

void SintesiTracciabilita::render()
{
    if (m_contenuto) {
        // Hidden at once so the old content does not show beside the new one until deleteLater
        // removes it.
        m_contenuto->hide();
        m_contenuto->deleteLater();
        m_contenuto = nullptr;
    }
    const Loader<QJsonObject> &sintesi = this->sintesi();
    // No old figures while new ones load after a change of stock: they may say what is no longer
    // so. A plain refresh keeps them until the answer.
    const bool tieni = m_provider && m_provider->tieneDatiMentreCarica();
    // Any of these hides the whole panel: no answer yet, an error (even with older data held), or
    // a reload not in keep mode.
    if (!sintesi.hasData() || sintesi.hasError() || (sintesi.isLoading() && !tieni)) {
        // Tells resizeEvent there is nothing whose day count depends on width.
        m_larghezzaMovimenti = -1;
        hide();
        return;
    }
    const QJsonObject s = *sintesi.data();
    const ThemeColors &c = themeColors(isDarkContext(this));
    // Top-level counts; a missing key reads 0.
    const auto num = [&s](const char *k) { return intero(s.value(QLatin1String(k))); };
    const QString muted = QStringLiteral("color: %1; font-size: 11px;").arg(c.muted.name());

    m_contenuto = new QWidget(this);
    auto *col = new QVBoxLayout(m_contenuto);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    // Expired banner.
    const qint64 scaduti = num("scaduti");
    if (scaduti > 0) {
        // Only a banner with a callback is clickable; SchedaCliccabile calls it.
        QFrame *banner = m_onScaduti ? new SchedaCliccabile(m_onScaduti, m_contenuto) : new QFrame(m_contenuto);
        banner->setObjectName(QStringLiteral("sintesiScaduti"));
        QColor fondo = c.danger;
        fondo.setAlphaF(0.08f);
        // Danger colour at 8% opacity; HexArgb keeps the alpha in the stylesheet colour.
        banner->setStyleSheet(QStringLiteral("#sintesiScaduti { background: %1; border-radius: 12px; }").arg(fondo.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        auto *icon = new QLabel;
        setIconPixmap(icon, QStringLiteral("warning_amber"), c.danger, 24);
        row->addWidget(icon);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto *titolo = testo(QString::number(scaduti) + QLatin1Char(' ')
                                 + (scaduti == 1 ? QStringLiteral("prodotto scaduto") : QStringLiteral("prodotti scaduti"))
                                 + QStringLiteral(" ancora in magazzino"),
                             QStringLiteral("color: %1; font-weight: bold;").arg(c.danger.name()));
        titolo->setObjectName(QStringLiteral("sintesiScadutiTitolo"));
        lines->addWidget(titolo);
        auto *sotto = testo(m_onScaduti ? QStringLiteral("tocca per vederli e toglierli")
                                        : QStringLiteral("da togliere o registrare come rimossi"),
                            muted);
        sotto->setObjectName(QStringLiteral("sintesiScadutiSotto"));
        lines->addWidget(sotto);
        row->addLayout(lines, 1);
        if (m_onScaduti) {
            auto *chevron = new QLabel;
            setIconPixmap(chevron, QStringLiteral("chevron_right"), c.danger, 22);
            row->addWidget(chevron);
        }
        col->addWidget(banner);
    }

    // Main card: the counters, the next days, the movements.
    auto *main = scheda(m_contenuto);
    auto *mainCol = new QVBoxLayout(main);
    mainCol->setContentsMargins(14, 12, 14, 12);
    mainCol->setSpacing(10);
    auto *contatori = new QHBoxLayout;
    // Each counter column is added with stretch 1, so the four share the row's width equally.
    const auto numero = [&](const char *nome, qint64 valore, const QString &didascalia, const QColor &colore) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        auto *n = testo(QString::number(valore), QStringLiteral("color: %1; font-size: 22px; font-weight: bold;").arg(colore.name()));
        n->setObjectName(QLatin1String(nome));
        n->setAlignment(Qt::AlignCenter);
        box->addWidget(n);
        auto *cap = testo(didascalia, muted);
        cap->setAlignment(Qt::AlignCenter);
        cap->setWordWrap(true);
        box->addWidget(cap);
        contatori->addLayout(box, 1);
    };
    const auto separa = [&] {
        auto *line = new QFrame;
        line->setFixedSize(1, 32);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(c.border.name()));
        contatori->addWidget(line, 0, Qt::AlignVCenter);
    };
    numero("sintesiAttivi", num("attivi"), QStringLiteral("in magazzino"), c.accent);
    separa();
    // Today and the three-day counter turn warning from 1 up, muted at 0; removals are danger from
    // 1 up, success at 0.
    numero("sintesiOggi", num("oggi"), QStringLiteral("scadono oggi"), num("oggi") >= 1 ? c.warning : c.muted);
    separa();
    numero("sintesiTreGiorni", num("tre_giorni"), QStringLiteral("entro 3 giorni"), num("tre_giorni") >= 1 ? c.warning : c.muted);
    separa();
    numero("sintesiRimossi", num("rimossi_30gg"), QStringLiteral("buttati (30gg)"), num("rimossi_30gg") >= 1 ? c.danger : c.success);
    mainCol->addLayout(contatori);

    // The histogram and its title appear only when per_giorno has entries.
    const QList<QJsonObject> perGiorno = oggetti(s, "per_giorno");
    if (!perGiorno.isEmpty()) {
        mainCol->addWidget(divisore(c));
        mainCol->addWidget(testo(QStringLiteral("Scadenze dei prossimi 7 giorni"), muted));
        mainCol->addWidget(new Istogramma(perGiorno, main));
    }

    const QList<QJsonObject> movimenti = oggetti(s, "movimenti");
    // Recorded even when there are no movements, so resizeEvent still sees the current side of 560
    // px.
    m_larghezzaMovimenti = width();
    if (!movimenti.isEmpty()) {
        mainCol->addWidget(divisore(c));
        const qsizetype n = giorniMostrati(movimenti.size(), width());
        // The last n days are kept: with 14 days and n = 7, mid(7) keeps days 7..13.
        const QList<QJsonObject> giorni = movimenti.mid(movimenti.size() - n);
        auto *titolo = testo(n < 14 ? QStringLiteral("Entrati e usciti, ultima settimana")
                                    : QStringLiteral("Entrati e usciti, ultime 2 settimane"),
                             QStringLiteral("font-weight: bold;"));
        titolo->setObjectName(QStringLiteral("sintesiMovimentiTitolo"));
        mainCol->addWidget(titolo);
        // The totals line sums only the days shown, not the whole array.
        qint64 entrati = 0, usati = 0, buttati = 0;
        DatiBarre dati;
        dati.altezza = kAltezzaGrafico;
        dati.affiancate = true;
        for (const QJsonObject &g : giorni) {
            const qint64 e = intero(g.value(QStringLiteral("entrati")));
            const qint64 u = intero(g.value(QStringLiteral("usati")));
            const qint64 b = intero(g.value(QStringLiteral("buttati")));
            entrati += e;
            usati += u;
            buttati += b;
            dati.giorni.append(dataGiorno(g));
            // Three segments per day, drawn side by side because affiancate is set.
            dati.segmenti.append({{double(e), c.accent}, {double(u), kVerde}, {double(b), c.warning}});
        }
        mainCol->addWidget(testo(QStringLiteral("entrati %1 · usati %2 · buttati %3").arg(entrati).arg(usati).arg(buttati), muted));
        // The tooltip captures the shown days by value, so it stays valid after render returns;
        // dates read as day/month without leading zeros.
        dati.tooltip = [giorni](int i) -> QString {
            const QJsonObject &g = giorni.at(i);
            const std::optional<QDate> d = dataGiorno(g);
            return (d ? QStringLiteral("%1/%2").arg(d->day()).arg(d->month()) : QString())
                   + QStringLiteral(": entrati %1, usati %2, buttati %3")
                         .arg(intero(g.value(QStringLiteral("entrati"))))
                         .arg(intero(g.value(QStringLiteral("usati"))))
                         .arg(intero(g.value(QStringLiteral("buttati"))));
        };
        // Weekday labels only under 14 columns, the last one reading "oggi"; wider charts get
        // none.
        if (n < 14) {
            dati.etichetta = [giorni](int i) -> std::optional<QString> {
                if (i == giorni.size() - 1)
                    return QStringLiteral("oggi");
                return giornoBreve(giorni.at(i).value(QStringLiteral("giorno")).toString());
            };
        }
        auto *barre = new BarreGiorni(std::move(dati), main);
        barre->setObjectName(QStringLiteral("sintesiMovimenti"));
        mainCol->addWidget(barre);
        mainCol->addWidget(new Legenda({{c.accent, QStringLiteral("Entrati")}, {kVerde, QStringLiteral("Usati")},
                                        {c.warning, QStringLiteral("Buttati")}},
                                       main));
    }
    col->addWidget(main);

    // Reasons card.
    const QList<QJsonObject> perMotivo = oggetti(s, "per_motivo");
    // The reasons card, and with it the most-removed list, appears only when per_motivo has
    // entries.
    if (!perMotivo.isEmpty()) {
        auto *motivi = scheda(m_contenuto);
        motivi->setObjectName(QStringLiteral("sintesiMotivi"));
        auto *mc = new QVBoxLayout(motivi);
        mc->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel;
        setIconPixmap(icon, QStringLiteral("delete_outline"), c.danger, 20);
        head->addWidget(icon);
        head->addWidget(testo(QStringLiteral("Perché si butta"), QStringLiteral("font-weight: bold;")), 1);
        head->addWidget(testo(QStringLiteral("ultimi 30 giorni"), muted));
        mc->addLayout(head);
        // Each reason bar is scaled against the 30-day removal total, not the sum of the reasons
        // listed.
        const qint64 rimossi = num("rimossi_30gg");
        for (const QJsonObject &m : perMotivo) {
            const QJsonValue code = m.value(QStringLiteral("motivo"));
            // A missing or non-string reason is passed as nullopt to Formato::motivo.
            const std::optional<QString> motivo = code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
            mc->addWidget(new BarraMotivo(Formato::motivo(motivo), intero(m.value(QStringLiteral("quanti"))), rimossi, motivi));
        }
        const QList<QJsonObject> piuButtati = oggetti(s, "piu_buttati");
        if (!piuButtati.isEmpty()) {
            mc->addWidget(divisore(c));
            mc->addWidget(testo(QStringLiteral("Quelli che si buttano più spesso"), muted));
            // At most the first four entries are listed.
            for (const QJsonObject &p : piuButtati.mid(0, 4)) {
                auto *row = new QHBoxLayout;
                row->addWidget(testo(QStringLiteral("• "), muted));
                auto *nome = new QLabel;
                const QString text = p.value(QStringLiteral("product_name")).toString();
                // Elided to 220 px with the full name in the tooltip; plain text format keeps a
                // name from being read as rich text.
                nome->setText(nome->fontMetrics().elidedText(text, Qt::ElideRight, 220));
                nome->setTextFormat(Qt::PlainText);
                nome->setToolTip(text);
                row->addWidget(nome, 1);
                auto *quante = testo(volte(intero(p.value(QStringLiteral("quanti")))),
                                     QStringLiteral("color: %1; font-weight: bold;").arg(c.danger.name()));
                quante->setObjectName(QStringLiteral("sintesiVolte"));
                row->addWidget(quante);
                mc->addLayout(row);
            }
        }
        col->addWidget(motivi);
    }
    m_layout->addWidget(m_contenuto);
    // Shown again here because the early return above hides the panel.
    show();
}

} // namespace haccp
