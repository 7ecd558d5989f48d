/*
 * Runs a screen for a round of fridge readings: one card per temperature point with a signed entry
 * field, all saved with one button. The constructor builds the widgets and renders them once. The
 * first Show or ParentChange that finds a StateScope above the page sets the date label and loads
 * today's logs in the background, so each card can show its latest reading. `salva` checks the
 * filled fields, asks for confirmation of out-of-limit values, then saves them one at a time,
 * recording each success in `m_salvati` so a retry skips it. The outcome lives in a shared
 * `Esito`, which `chiudi` or the destructor settles once, so `risultato()` can still be awaited
 * after the widget is gone.
 */
#include "features/temperature/giro_frigo_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/temperature/temperature_logic.h"
#include "features/temperature/temperature_widgets.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/campo_segno.h"
#include "widgets/conferma.h"
#include "widgets/rotella.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

using namespace temperatura;

// Shared between the widget and every `risultato()` coroutine through a shared_ptr, so a waiter
// outlives the page; `done` makes the relay fire at most once, and `result` stays empty unless
// `chiudi` got a value.
struct GiroFrigoScreen::Esito {
    detail::ResultRelay relay;
    bool done = false;
    std::optional<bool> result;
};

namespace {

// The question asked before leaving while unsaved readings are in the fields; the constructor
// registers it through `chiediPrimaDiChiudere`.
ConfermaOptions domandaUscitaGiro()
{
    return domandaUscitaSenzaSalvare(QStringLiteral("Le temperature scritte non sono ancora salvate: uscendo si perdono."));
}

// Asks for one day's logs only, by setting just `date` on the range.
QCoro::Task<QList<TemperatureLog>> fetchToday(std::shared_ptr<HaccpApi> api, QDate day)
{
    HaccpApi::TemperatureLogRange range;
    range.date = day;
    co_return co_await api->listTemperatureLogs(range);
}

} // namespace

// `m_esito` exists before `build()` runs, so every later path can settle it.
GiroFrigoScreen::GiroFrigoScreen(QList<TemperaturePoint> points, QWidget *parent)
    : QWidget(parent), m_points(std::move(points)), m_esito(std::make_shared<Esito>())
{
    setObjectName(QStringLiteral("GiroFrigoScreen"));
    build();
    // Before any scope is bound, `m_oggi` and `m_salvati` are empty, so every card shows its entry
    // field.
    render();
    // Readings being saved are on their way: only those still to send are worth a question.
    chiediPrimaDiChiudere(this, [this] { return !m_closed && !m_saving && !daSalvare().isEmpty(); }, domandaUscitaGiro());
}

// A page destroyed without `chiudi` (for example by its parent) still wakes its waiters, with no
// result; after `chiudi`, `done` is already set and nothing is emitted twice.
GiroFrigoScreen::~GiroFrigoScreen()
{
    if (!m_esito->done) {
        m_esito->done = true;
        emit m_esito->relay.done({});
    }
}

// The pointer is copied before the await, so the wait survives the widget's deletion. When the
// outcome is already settled it returns at once, e.g. after `chiudi(true)` it yields true without
// waiting for a signal.
QCoro::Task<std::optional<bool>> GiroFrigoScreen::risultato()
{
    const std::shared_ptr<Esito> esito = m_esito;
    if (!esito->done)
        co_await nextSignal(&esito->relay, &detail::ResultRelay::done);
    co_return esito->result;
}

void GiroFrigoScreen::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("giroBarra"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("giroIndietro"));
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText), 24));
    back->setToolTip(QStringLiteral("Indietro"));
    barLayout->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Giro dei frigo"), bar);
    title->setObjectName(QStringLiteral("giroTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    barLayout->addWidget(title, 1);
    m_data = new QLabel(bar);
    m_data->setObjectName(QStringLiteral("giroData"));
    m_data->setProperty("role", QStringLiteral("muted"));
    barLayout->addWidget(m_data);
    layout->addWidget(bar);
    // `trattieniIndietro` returns true when a leave question takes over; otherwise the page closes
    // with no result.
    connect(back, &QToolButton::clicked, this, [this] {
        if (!trattieniIndietro())
            chiudi(std::nullopt);
    });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("giroLista"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(10);
    auto *istruzioni = new QLabel(QStringLiteral("Scrivi la temperatura di ogni frigo e salva tutto insieme. Lascia vuoto quello che "
                                                 "non hai misurato: resta da fare."),
                                  content);
    istruzioni->setObjectName(QStringLiteral("giroIstruzioni"));
    istruzioni->setProperty("role", QStringLiteral("muted"));
    istruzioni->setWordWrap(true);
    column->addWidget(istruzioni);

    // Return in each field moves focus to the next point's field, in `m_points` order; the last
    // field's Return is not connected here.
    QLineEdit *previous = nullptr;
    for (const TemperaturePoint &p : std::as_const(m_points)) {
        Riga riga;
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("giroCard_%1").arg(p.id));
        card->setProperty("card", true);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *left = new QVBoxLayout;
        left->setSpacing(2);
        auto *name = new QLabel(p.name, card);
        name->setObjectName(QStringLiteral("giroNome"));
        name->setWordWrap(true);
        name->setStyleSheet(QStringLiteral("font-weight: 700; %1;").arg(fontSizeCss(14.5)));
        left->addWidget(name);
        auto *limiti = new QLabel(QStringLiteral("da ") + Formato::gradi(p.minThreshold) + QStringLiteral(" a ")
                                      + Formato::gradi(p.maxThreshold) + QStringLiteral(" °C"),
                                  card);
        limiti->setObjectName(QStringLiteral("giroLimiti"));
        limiti->setProperty("role", QStringLiteral("muted"));
        left->addWidget(limiti);
        riga.oggi = new QLabel(card);
        riga.oggi->setObjectName(QStringLiteral("giroOggi"));
        riga.oggi->hide();
        left->addWidget(riga.oggi);
        left->addStretch(1);
        row->addLayout(left, 5);

        auto *right = new QWidget(card);
        auto *rightLayout = new QVBoxLayout(right);
        rightLayout->setContentsMargins(0, 0, 0, 0);
        riga.inserimento = new QWidget(right);
        // The field's messages stand under the field itself, not under the sign button.
        auto *insert = new QGridLayout(riga.inserimento);
        insert->setContentsMargins(0, 0, 0, 0);
        insert->setHorizontalSpacing(6);
        insert->setVerticalSpacing(4);
        insert->setColumnStretch(1, 1);
        riga.segno = new QToolButton(riga.inserimento);
        riga.segno->setObjectName(QStringLiteral("giroSegno"));
        riga.segno->setText(QStringLiteral("±"));
        riga.segno->setToolTip(QStringLiteral("Cambia segno (+/−)"));
        riga.segno->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; font-weight: 700; min-width: 32px; }"));
        insert->addWidget(riga.segno, 0, 0);
        riga.campo = new CampoSegno(riga.inserimento);
        riga.campo->setObjectName(QStringLiteral("giroCampo"));
        riga.campo->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        riga.campo->setText(congelatore(p) ? QStringLiteral("-") : QString());
        insert->addWidget(riga.campo, 0, 1);
        auto *suffix = new QLabel(QStringLiteral("°C"), riga.inserimento);
        suffix->setProperty("role", QStringLiteral("muted"));
        insert->addWidget(suffix, 0, 2);
        riga.errore = new QLabel(riga.inserimento);
        riga.errore->setObjectName(QStringLiteral("giroErrorePunto"));
        riga.errore->setWordWrap(true);
        riga.errore->setTextFormat(Qt::PlainText);
        riga.errore->setStyleSheet(QStringLiteral("color: palette(link-visited); font-size: 12px;"));
        riga.errore->hide();
        insert->addWidget(riga.errore, 1, 1, 1, 2);
        riga.fuori = new QLabel(QStringLiteral("Fuori limite"), riga.inserimento);
        riga.fuori->setObjectName(QStringLiteral("giroFuori"));
        riga.fuori->setStyleSheet(QStringLiteral("color: palette(link-visited); font-size: 12px; font-weight: 600;"));
        riga.fuori->hide();
        insert->addWidget(riga.fuori, 2, 1, 1, 2);
        rightLayout->addWidget(riga.inserimento);

        riga.salvata = new QWidget(right);
        riga.salvata->setObjectName(QStringLiteral("giroSalvata"));
        auto *saved = new QHBoxLayout(riga.salvata);
        saved->setContentsMargins(0, 0, 0, 0);
        saved->addStretch(1);
        auto *check = new QLabel(riga.salvata);
        setIconPixmap(check, QStringLiteral("check_circle"), successOf(this), 20);
        saved->addWidget(check);
        auto *savedText = new QLabel(QStringLiteral("Salvata"), riga.salvata);
        setThemeStyleSheet(savedText, [](const ThemeColors &c) { return QStringLiteral("color: %1; font-weight: 600;").arg(c.success.name()); });
        saved->addWidget(savedText);
        riga.salvata->hide();
        rightLayout->addWidget(riga.salvata);
        rightLayout->addStretch(1);
        row->addWidget(right, 4);
        riga.card = card;
        column->addWidget(card);

        const qint64 id = p.id;
        // A user edit clears only this row's error; other rows keep theirs until the next save
        // attempt.
        connect(riga.campo, &QLineEdit::textEdited, this, [this, id] {
            m_errori.remove(id);
            render();
        });
        // Flips the sign through `cambiaSegno`, puts the cursor at the end so typing continues
        // after the number, and clears this row's error.
        connect(riga.segno, &QToolButton::clicked, this, [this, id] {
            QLineEdit *campo = m_righe.value(id).campo;
            campo->setText(cambiaSegno(campo->text()));
            campo->setCursorPosition(int(campo->text().size()));
            campo->setFocus();
            m_errori.remove(id);
            render();
        });
        if (previous) {
            QLineEdit *next = riga.campo;
            connect(previous, &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        }
        previous = riga.campo;
        m_righe.insert(id, riga);
    }

    m_errore = new QLabel(content);
    m_errore->setObjectName(QStringLiteral("giroErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
    m_errore->hide();
    column->addWidget(m_errore);

    m_salva = new QPushButton(content);
    m_salva->setObjectName(QStringLiteral("giroSalva"));
    m_salva->setProperty("variant", QStringLiteral("filled"));
    m_salva->setMinimumHeight(46);
    m_rotella = new Rotella(18, Qt::white, m_salva, 2);
    column->addWidget(m_salva);
    column->addStretch(1);
    // The save runs as a detached coroutine; `salva` itself ignores clicks while `m_saving` is
    // set.
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(salva()); });
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

// The scope is looked up on ParentChange or Show because at construction the page may not yet be
// placed under a StateScope; once one is found, binding is not repeated.
bool GiroFrigoScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    const bool handled = QWidget::event(event);
    // Digits typed as soon as the page shows go to its first field, as on the registration sheet
    // (a freezer's field keeps its "-"), not to the back arrow the page change would focus.
    if (event->type() == QEvent::Show && !event->spontaneous() && !m_fuocoDato) {
        m_fuocoDato = true;
        focusPrimoCampo(this);
    }
    return handled;
}

// The date label comes from the scope's clock and is shown in Italian as `ddd d MMM`.
void GiroFrigoScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    const QDate today = m_scope->clock().now().date();
    m_data->setText(QLocale(QLocale::Italian, QLocale::Italy).toString(today, QStringLiteral("ddd d MMM")));
    spawn(caricaOggi());
}

// The page is guarded by a QPointer because it can be deleted during the request; the day comes
// from the scope's `currentDay()`.
QCoro::Task<> GiroFrigoScreen::caricaOggi()
{
    QPointer<GiroFrigoScreen> self(this);
    const auto api = m_scope->haccpApi();
    const QDate today = QDate::fromString(m_scope->currentDay().value(), Qt::ISODate);
    try {
        QList<TemperatureLog> logs = co_await fetchToday(api, today);
        if (!self)
            co_return;
        m_oggi = std::move(logs);
        render();
    } catch (...) {
        // Without today's readings the tour works as usual.
    }
}

// Returns nothing for an empty field; otherwise it returns whatever `leggiValore` gives, and
// `salva` treats an empty result from a non-empty field as not a number.
std::optional<double> GiroFrigoScreen::valore(const TemperaturePoint &point) const
{
    const QString text = m_righe.value(point.id).campo->text();
    if (campoVuoto(text))
        return std::nullopt;
    return leggiValore(text);
}

bool GiroFrigoScreen::vuoto(const TemperaturePoint &point) const
{
    return campoVuoto(m_righe.value(point.id).campo->text());
}

// Points in `m_points` order that are neither saved nor empty; this count drives the button text
// and the leave question. Example: three points, one saved, one empty, one holding "4" gives one
// point.
QList<TemperaturePoint> GiroFrigoScreen::daSalvare() const
{
    QList<TemperaturePoint> out;
    for (const TemperaturePoint &p : m_points) {
        if (!m_salvati.contains(p.id) && !vuoto(p))
            out.append(p);
    }
    return out;
}

// The first matching entry in `m_oggi` wins, so which reading counts as today's latest depends on
// the order the API returned the logs in.
std::optional<TemperatureLog> GiroFrigoScreen::ultimaDiOggi(const TemperaturePoint &point) const
{
    for (const TemperatureLog &log : m_oggi) {
        if (log.pointId == point.id)
            return log;
    }
    return std::nullopt;
}

// Example: a time of day "08:30:00" adds " alle 08:30"; a time shorter than five characters is
// left out, and an out-of-range log gets " — fuori limite".
QString GiroFrigoScreen::descriviUltima(const TemperatureLog &log)
{
    QString text = QStringLiteral("oggi: ") + Formato::gradi(log.temperature) + QStringLiteral(" °C");
    const QString time = log.timeOfDay().value_or(QString());
    if (time.size() >= 5)
        text += QStringLiteral(" alle ") + time.left(5);
    if (!log.inRange)
        text += QStringLiteral(" — fuori limite");
    return text;
}

// Recomputes every row from state alone (`m_salvati`, `m_saving`, `m_errori`, `m_oggi`,
// `m_generale`), so it can be called after any change.
void GiroFrigoScreen::render()
{
    for (const TemperaturePoint &p : std::as_const(m_points)) {
        const Riga &riga = m_righe[p.id];
        const bool saved = m_salvati.contains(p.id);
        riga.salvata->setVisible(saved);
        riga.inserimento->setVisible(!saved);
        riga.campo->setEnabled(!m_saving);
        riga.segno->setEnabled(!m_saving);
        const QString err = m_errori.value(p.id);
        riga.errore->setVisible(!err.isEmpty());
        riga.errore->setText(err);
        const auto v = valore(p);
        // The out-of-limit hint appears only for a field that parses to a number.
        riga.fuori->setVisible(v && fuoriLimite(p, *v));
        const auto last = ultimaDiOggi(p);
        riga.oggi->setVisible(bool(last));
        if (last) {
            riga.oggi->setText(descriviUltima(*last));
            const bool inRange = last->inRange;
            // The style is passed as a function of the theme colours, so the green or red follows
            // a theme change.
            setThemeStyleSheet(riga.oggi, [inRange](const ThemeColors &c) {
                return QStringLiteral("color: %1; font-size: 12px;").arg((inRange ? c.success : c.danger).name());
            });
        }
    }
    m_errore->setVisible(m_generale.has_value());
    m_errore->setText(m_generale.value_or(QString()));
    const qsizetype n = daSalvare().size();
    m_salva->setEnabled(!m_saving);
    // Example: three readings to save gives "Salva 3 temperature"; zero or one gives just "Salva".
    m_salva->setText(m_saving ? QStringLiteral("Salvataggio…")
                              : (n > 1 ? QStringLiteral("Salva %1 temperature").arg(n) : QStringLiteral("Salva")));
    m_salva->setIcon(m_saving ? QIcon() : materialIcon(QStringLiteral("check"), themeColors(isDarkContext(this)).onAccent, 20));
    // The spinner sits 18 px from the button's left edge, centred vertically, where the icon is
    // hidden while saving.
    m_rotella->move(18, (m_salva->height() - m_rotella->height()) / 2);
    m_rotella->setRunning(m_saving);
}

// Validates, asks for confirmation, saves in order, then closes or stays open to show errors;
// `m_saving` blocks a second run and disables the fields meanwhile.
QCoro::Task<> GiroFrigoScreen::salva()
{
    if (m_saving || !m_scope)
        co_return;
    // A single unreadable field blocks the whole save; with nothing to save, only the general
    // message is shown.
    const QList<TemperaturePoint> points = daSalvare();
    m_generale.reset();
    m_errori.clear();
    QList<QPair<TemperaturePoint, double>> values;
    for (const TemperaturePoint &p : points) {
        const auto v = valore(p);
        if (!v)
            m_errori.insert(p.id, QStringLiteral("Scrivi un numero, per esempio 4 o -18"));
        else
            values.append({p, *v});
    }
    if (points.isEmpty())
        m_generale = QStringLiteral("Scrivi almeno una temperatura");
    render();
    if (points.isEmpty() || !m_errori.isEmpty())
        co_return;

    // The page can be deleted while the confirmation dialog is awaited; `self` is checked
    // afterwards.
    QPointer<GiroFrigoScreen> self(this);
    QStringList fuori;
    for (const auto &[p, v] : std::as_const(values)) {
        if (fuoriLimite(p, v))
            fuori << QStringLiteral("• ") + p.name + QStringLiteral(": ") + Formato::gradi(v) + QStringLiteral(" °C (deve stare fra ")
                    + Formato::gradi(p.minThreshold) + QStringLiteral(" e ") + Formato::gradi(p.maxThreshold) + u')';
    }
    if (!fuori.isEmpty()) {
        const QString titolo = fuori.size() == 1 ? QStringLiteral("Un valore è fuori limite")
                                                 : QStringLiteral("%1 valori fuori limite").arg(fuori.size());
        const QString testo = fuori.join(u'\n')
            + QStringLiteral("\n\nPer ciascuno si apre un allarme con la sua non conformità. Controlla di averli scritti giusti.");
        const QString conferma = QStringLiteral("Sono giusti, salva");
        const bool ok = co_await chiediFuoriLimite(this, titolo, testo, conferma);
        // On refusal nothing is saved, and only the first out-of-limit field, in save order, is
        // prepared for retyping.
        if (!ok) {
            // To correct: the first value out of limits, ready to be typed again.
            if (self) {
                for (const auto &[p, v] : std::as_const(values)) {
                    if (fuoriLimite(p, v)) {
                        m_righe.value(p.id).campo->daRiscrivere(congelatore(p));
                        break;
                    }
                }
            }
            co_return;
        }
    }
    // The page or its scope may be gone once the dialog closes.
    if (!self || !m_scope)
        co_return;

    m_saving = true;
    render();
    // Guarded copies are kept because the page can be deleted while the requests run; the data
    // refresh then still reaches the scope.
    QPointer<StateScope> scope(m_scope);
    // Where a failure is told if the page is left meanwhile (it may be, while it saves).
    QPointer<QWidget> below(parentWidget());
    const auto api = m_scope->haccpApi();
    int salvate = 0;
    int allarmi = 0;
    QStringList nonSalvate;
    QString primoErrore;
    // Saves go one after another. Each success is added to `m_salvati` right away, so a retry
    // after a later failure does not send it again, and each saved log that is out of range counts
    // as one opened alarm.
    for (const auto &[p, v] : std::as_const(values)) {
        try {
            const TemperatureLog log = co_await api->saveTemperatureLog(p.id, v);
            ++salvate;
            if (!log.inRange)
                ++allarmi;
            if (self) {
                m_salvati.insert(p.id);
                render();
            }
        } catch (...) {
            const QString errore = ApiClient::errMessage(std::current_exception());
            nonSalvate << p.name;
            if (primoErrore.isEmpty())
                primoErrore = errore;
            if (self)
                m_errori.insert(p.id, QStringLiteral("Non salvata: ") + errore);
        }
    }
    // Both refresh counters are bumped once, after the loop, and only if something was saved.
    if (salvate > 0 && scope) {
        scope->attivitaRefresh().bump();
        scope->dataRefresh().bump();
    }
    // Left while saving: the page below must say which readings are not in the register.
    if ((!self || !self->isVisible()) && !nonSalvate.isEmpty() && below) {
        const QString chi = (nonSalvate.size() == 1 ? QStringLiteral("Temperatura non registrata (")
                                                    : QStringLiteral("Temperature non registrate ("))
            + nonSalvate.join(QStringLiteral(", ")) + QStringLiteral("): ");
        showAppSnack(below, chi + primoErrore, SnackOptions::errore());
    }
    if (!self)
        co_return;
    m_saving = false;
    // Everything saved: close with true. Example: three saved with one alarm gives "3 registrate •
    // un allarme aperto" in the error style.
    if (m_errori.isEmpty()) {
        render();
        QString message;
        SnackOptions options;
        if (allarmi > 0) {
            message = QStringLiteral("%1 registrate • ").arg(salvate)
                + (allarmi == 1 ? QStringLiteral("un allarme aperto") : QStringLiteral("%1 allarmi aperti").arg(allarmi));
            options = SnackOptions::errore();
        } else {
            message = salvate == 1 ? QStringLiteral("Temperatura registrata") : QStringLiteral("%1 temperature registrate").arg(salvate);
        }
        // The page goes: the message shows on the page below.
        QWidget *below = parentWidget() ? parentWidget() : this;
        showAppSnack(below, message, options);
        chiudi(true);
        co_return;
    }
    // Some saves failed: the page stays open, and failed rows keep their "Non salvata: " text.
    // `daSalvare` now holds only those rows, so a new press sends only them.
    m_generale = QStringLiteral("Alcune misure non sono state salvate: riprova, quelle già salvate non si ripetono.");
    render();
}

// Returns false when no question is needed, so the caller closes the page directly; `m_asking`
// stops a second dialog when back is pressed again while one is open.
bool GiroFrigoScreen::trattieniIndietro()
{
    if (!vaChiestoPrimaDiChiudere(this))
        return false;
    if (!m_asking)
        spawn(esciSeConfermato());
    return true;
}

// On confirmation it closes with true if anything was saved this session, otherwise false, which
// differs from the empty result of a plain back.
QCoro::Task<> GiroFrigoScreen::esciSeConfermato()
{
    QPointer<GiroFrigoScreen> self(this);
    m_asking = true;
    const bool esci = co_await chiediUscitaDi(this);
    if (!self)
        co_return;
    m_asking = false;
    if (esci)
        chiudi(!m_salvati.isEmpty());
}

// `m_closed` makes repeated calls do nothing. The page is popped through the router when it can
// be; otherwise it deletes itself later.
void GiroFrigoScreen::chiudi(std::optional<bool> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_esito->result = result;
    m_esito->done = true;
    // Waiters read `esito->result` rather than the signal's argument, so the QVariant only wakes
    // them.
    emit m_esito->relay.done(result ? QVariant(*result) : QVariant());
    if (AppRouter *router = AppRouter::of(this); router && router->canPop(this))
        router->pop(this);
    else
        deleteLater();
}

} // namespace haccp
