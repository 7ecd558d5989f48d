/*
 * Shows the venue's fryers, the waste-oil drum and the oil register, and opens the sheets of
 * olio_fogli for each write. The screen finds its StateScope once it sits in the window, gives
 * m_stato a fetch that calls statoOlio, and rebuilds its whole content in render whenever the
 * state, the user or the theme changes. Reload requests from the scope wait while the screen is
 * hidden and run on its next show. A sheet gets a context whose callback reloads the state;
 * cancelling a register entry is done here, through a dialog that asks for a reason. The free
 * functions at the top format litres and days and choose a fryer's link to a cleaning; they keep
 * no state.
 */
#include "features/olio/olio_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/olio/olio_fogli.h"
#include "features/olio/registro_olio.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"
#include "widgets/photo_field.h"
#include "widgets/ricostruzione.h"
#include "widgets/rotella_attesa.h"
#include "widgets/visore_foto.h"
#include "widgets/tasto_aggiorna.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

// ---- pure functions ----

QString litri(std::optional<double> value)
{
    // A missing, infinite or NaN amount prints as an empty string.
    if (!value || !std::isfinite(*value))
        return {};
    // Whole amounts print without decimals, so 12.0 gives "12 L"; the 1e15 bound keeps the qint64
    // cast in range.
    if (*value == std::floor(*value) && std::abs(*value) < 1e15)
        return QString::number(qint64(*value)) + QStringLiteral(" L");
    // Others get one decimal with a comma: 2.5 gives "2,5 L", 2.46 gives "2,5 L".
    return QString::number(*value, 'f', 1).replace(u'.', u',') + QStringLiteral(" L");
}

QString litriNelCampo(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return {};
    // The shortest digits that round-trip, with a comma, so numero reads back the same value: 2.5
    // gives "2,5", 12 gives "12".
    return QLocale::c().toString(*value, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

QString quantiGiorniFa(const QDateTime &when, const QDateTime &now)
{
    // Counts calendar days in local time, not 24-hour spans: 23:00 yesterday to 01:00 today is
    // "ieri". A date in the future also reads "oggi".
    const qint64 days = when.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days <= 0)
        return QStringLiteral("oggi");
    if (days == 1)
        return QStringLiteral("ieri");
    return QString::number(days) + QStringLiteral(" giorni fa");
}

std::optional<double> numero(const QString &text)
{
    // Both decimal marks are accepted and spaces around are ignored: " 2,5 " and "2.5" both give
    // 2.5.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // "inf", "nan" and overflows would travel as null.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// A case-insensitive substring test: "Cambio OLIO" counts.
bool nominaOlio(const QString &text)
{
    return text.toLower().contains(QStringLiteral("olio"));
}

// The pointer is into `pulizie` and is valid only while that list lives unchanged.
const PuliziaOlio *puliziaDi(const QList<PuliziaOlio> &pulizie, std::optional<qint64> id)
{
    if (!id)
        return nullptr;
    for (const PuliziaOlio &p : pulizie) {
        if (p.id == *id)
            return &p;
    }
    return nullptr;
}

} // namespace

// No cleaning, no fryers. On the same cleaning a fryer counts when the items match or either is
// empty: one on the whole cleaning shares every item of it.
QStringList friggitriciCollegate(const QList<Friggitrice> &altre, std::optional<qint64> id, const QString &voce)
{
    QStringList out;
    if (!id)
        return out;
    for (const Friggitrice &f : altre) {
        // The whole cleaning is done by ticking its items: it shares each of them.
        if (f.templateId == id && (f.voce == voce || f.voce.isEmpty() || voce.isEmpty()))
            out.append(f.nome);
    }
    return out;
}

// Items naming oil are tried first, across all cleanings, then titles naming oil as a
// whole-cleaning link. A title counts as free only when no other fryer uses that cleaning at all,
// since an empty item matches every item.
std::pair<std::optional<qint64>, QString> collegamentoDellOlio(const QList<PuliziaOlio> &pulizie, const QList<Friggitrice> &altre)
{
    const auto libero = [&altre](qint64 id, const QString &voce) { return friggitriciCollegate(altre, id, voce).isEmpty(); };
    for (const PuliziaOlio &p : pulizie) {
        for (const QString &v : p.voci) {
            if (nominaOlio(v) && libero(p.id, v))
                return {p.id, v};
        }
    }
    // Reached only when no item naming oil is free.
    for (const PuliziaOlio &p : pulizie) {
        if (nominaOlio(p.titolo) && libero(p.id, QString()))
            return {p.id, QString()};
    }
    return {std::nullopt, QString()};
}

// An unknown or missing id gives an empty list.
QStringList vociDellaPulizia(const QList<PuliziaOlio> &pulizie, std::optional<qint64> id)
{
    const PuliziaOlio *p = puliziaDi(pulizie, id);
    return p ? p->voci : QStringList();
}

// Empty when no item names oil, which stands for the whole cleaning.
QString voceDellOlio(const QList<PuliziaOlio> &pulizie, std::optional<qint64> id)
{
    for (const QString &v : vociDellaPulizia(pulizie, id)) {
        if (nominaOlio(v))
            return v;
    }
    return {};
}

// Takes the first match in list order, skipping cancelled pick-ups and those without a firm.
QString dittaDellUltimoRitiro(const QList<MovimentoOlio> &movimenti)
{
    for (const MovimentoOlio &m : movimenti) {
        if (m.ritiro() && !m.annullato() && !m.ditta.isEmpty())
            return m.ditta;
    }
    return {};
}

// ---- the screen ----

namespace {

// The "card" property lets the theme's style sheet draw the frame.
QFrame *scheda(const QString &name, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("card", true);
    return card;
}

// A label styled by a role of the theme's style sheet ("muted", "titleMedium", ...): no style
// sheet of its own, which would cost every card its own styling pass.
QLabel *testo(const QString &name, const QString &text, QWidget *parent, const QString &role = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

// The fixed size keeps the icon from being stretched by its layout.
QLabel *icona(const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setIconPixmap(label, name, color, size);
    label->setFixedSize(size, size);
    return label;
}

QPushButton *bottone(const QString &name, const QString &text, const QString &icon, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!variant.isEmpty())
        button->setProperty("variant", variant);
    // A filled button gets an icon in the colour drawn on the accent; other variants get the
    // accent colour.
    const QColor color = variant == QLatin1String("filled") ? themeColors(isDarkContext(parent)).onAccent : accentOf(parent);
    button->setIcon(materialIcon(icon, color, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The scroll area is made in the initialiser list, before any child reaches event().
OlioScreen::OlioScreen(QWidget *parent) : QWidget(parent), m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("OlioScreen"));
    // Made here, not before the members: a child added reaches event(), which reads them.
    m_annulli = new ScrittureInCorso(this);
    m_scroll->setObjectName(QStringLiteral("olioLista"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScaffoldArgs args;
    args.title = QStringLiteral("Olio di frittura");
    args.backgroundIcon = QStringLiteral("oil_barrel_outlined");
    ContentScaffold::riempi(this, m_scroll, args);

    // The refresh shortcut and pull-to-refresh both reload the state; neither does anything useful
    // before bind has set the fetch.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] { m_stato.reload(); });
    tiraPerAggiornare(m_scroll, [this] { m_stato.reload(); });

    // Every change of the state, a new load, an error or new data, rebuilds the content.
    connect(&m_stato, &StateHolder::changed, this, &OlioScreen::render);
    // The cards take their colours when built: built again after a change of theme.
    ricostruisciDopoTema(this, [this] { render(); });
    // With a parent at construction the scope may already be reachable; otherwise event() binds
    // later.
    if (parent)
        bind();
    render();
}

bool OlioScreen::event(QEvent *event)
{
    // The state is found once the screen sits in the application's window.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void OlioScreen::bind()
{
    // Without a scope nothing is wired, and the next parent change or show tries again.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    // The fetch holds only a QPointer: a scope gone by the time of a reload becomes an error, not
    // a call through a dangling pointer.
    m_stato.setFetch([scope]() -> QCoro::Task<StatoOlio> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->statoOlio();
    });
    // Data refreshes, activity refreshes and a new session of the venue all ask for a reload,
    // deferred while hidden.
    for (StateHolder *trigger : {static_cast<StateHolder *>(&m_scope->dataRefresh()), static_cast<StateHolder *>(&m_scope->attivitaRefresh())})
        connect(trigger, &StateHolder::changed, this, &OlioScreen::ricaricaQuandoMostrato);
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, &OlioScreen::ricaricaQuandoMostrato);
    // A change of user rebuilds the content, since the edit and add controls depend on canManage.
    connect(&m_scope->authController(), &StateHolder::changed, this, &OlioScreen::render);
    m_stato.reload();
}

// A hidden screen only notes that a reload is due; showEvent runs it once on the next show.
void OlioScreen::ricaricaQuandoMostrato()
{
    if (isVisible()) {
        m_daRicaricare = false;
        m_stato.reload();
    } else {
        m_daRicaricare = true;
    }
}

void OlioScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_daRicaricare) {
        m_daRicaricare = false;
        m_stato.reload();
    }
}

// No scope or no user means no managing.
bool OlioScreen::canManage() const
{
    if (!m_scope)
        return false;
    const auto &user = m_scope->authController().state().user;
    return user && user->canManage();
}

// Before binding, the system time stands in for the scope's clock.
QDateTime OlioScreen::now() const
{
    return m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
}

QString OlioScreen::baseFoto() const
{
    return m_scope ? m_scope->authStorage().serverBase() : QString();
}

// Builds a new content widget on each call and hands it to sostituisciContenuto.
void OlioScreen::render()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("olioContenuto"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(10);
    // Cleared first so it never refers to the register of the content being replaced, and stays
    // null when no register is built.
    m_registro = nullptr;

    // An error shows only once loading has stopped; during a reload the spinner or the previous
    // data show instead.
    if (m_stato.hasError() && !m_stato.isLoading()) {
        column->addWidget(testo(QStringLiteral("olioErrore"), QStringLiteral("Olio non caricato: ") + ApiClient::errMessage(m_stato.error()), content,
                                QStringLiteral("danger")));
        column->addStretch(1);
    } else if (!m_stato.hasData()) {
        column->addStretch(1);
        auto *spinner = new RotellaAttesa(32, {}, content);
        spinner->setObjectName(QStringLiteral("olioCaricamento"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addStretch(2);
    } else {
        const StatoOlio &stato = *m_stato.data();
        const bool manager = canManage();
        // The empty card carries its own add button, so the separate one below appears only when
        // there are fryers.
        if (stato.friggitrici.isEmpty())
            column->addWidget(vuoto(manager, content));
        for (const Friggitrice &f : stato.friggitrici)
            column->addWidget(schedaFriggitrice(f, manager, content));
        if (manager && !stato.friggitrici.isEmpty()) {
            auto *add = bottone(QStringLiteral("olioAggiungi"), QStringLiteral("Aggiungi una friggitrice"), QStringLiteral("add"), {}, content);
            connect(add, &QPushButton::clicked, this, [this] { apriFriggitrice(std::nullopt); });
            column->addWidget(add, 0, Qt::AlignLeft);
        }
        column->addWidget(fusto(stato, content));
        auto *heading = testo(QStringLiteral("olioRegistroTitolo"), QStringLiteral("Registro"), content, QStringLiteral("titleMedium"));
        column->addSpacing(8);
        column->addWidget(heading);
        if (stato.movimenti.isEmpty()) {
            column->addWidget(testo(QStringLiteral("olioRegistroVuoto"),
                                    QStringLiteral("Ancora niente: il primo cambio o il primo ritiro compariranno qui."), content,
                                    QStringLiteral("muted")));
        } else {
            m_registro = new RegistroOlio(content);
            m_registro->setVoci(stato.movimenti, manager);
            // The index is checked against the current register before its entry is read and the
            // cancellation starts.
            connect(m_registro, &RegistroOlio::toccata, this, [this](int index) {
                if (m_registro && index < m_registro->count())
                    spawn(annulla(m_registro->voci().at(index)));
            });
            connect(m_registro, &RegistroOlio::foto, this, &OlioScreen::apriFoto);
            column->addWidget(m_registro);
        }
        column->addStretch(1);
    }

    sostituisciContenuto(m_scroll, content);
}

QWidget *OlioScreen::vuoto(bool manager, QWidget *parent)
{
    auto *card = scheda(QStringLiteral("olioVuoto"), parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(icona(QStringLiteral("oil_barrel_outlined"), mutedOf(this), 48, card), 0, Qt::AlignHCenter);
    auto *title = testo(QStringLiteral("olioVuotoTitolo"), QStringLiteral("Aggiungi la tua friggitrice"), card, QStringLiteral("titleMedium"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = testo(QStringLiteral("olioVuotoTesto"),
                       QStringLiteral("Ricordo che olio usi, quanti litri e quando l'hai cambiato. Se la colleghi alla pulizia dell'olio, quando la "
                                      "segni fatta il cambio si registra da solo e l'olio vecchio finisce nel fusto."),
                       card, QStringLiteral("muted"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    if (manager) {
        auto *add = bottone(QStringLiteral("olioAggiungi"), QStringLiteral("Aggiungi una friggitrice"), QStringLiteral("add"),
                            QStringLiteral("filled"), card);
        connect(add, &QPushButton::clicked, this, [this] { apriFriggitrice(std::nullopt); });
        column->addWidget(add, 0, Qt::AlignHCenter);
    } else {
        auto *who = testo(QStringLiteral("olioVuotoTitolare"), QStringLiteral("Le friggitrici le aggiunge il titolare."), card, QStringLiteral("muted"));
        who->setAlignment(Qt::AlignHCenter);
        column->addWidget(who);
    }
    return card;
}

QWidget *OlioScreen::schedaFriggitrice(const Friggitrice &f, bool manager, QWidget *parent)
{
    // The object name carries the fryer's id, e.g. "olioFriggitrice_7".
    auto *card = scheda(QStringLiteral("olioFriggitrice_%1").arg(f.id), parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 12, 14);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(icona(QStringLiteral("local_fire_department"), accentOf(this), 24, card));
    header->addWidget(testo(QStringLiteral("olioFriggitriceNome"), f.nome, card, QStringLiteral("titleMedium")), 1);
    if (manager) {
        auto *edit = new QToolButton(card);
        edit->setObjectName(QStringLiteral("olioModifica"));
        edit->setIcon(materialIcon(QStringLiteral("edit"), mutedOf(this), 20));
        edit->setIconSize(QSize(20, 20));
        edit->setToolTip(QStringLiteral("Modifica"));
        edit->setAccessibleName(QStringLiteral("Modifica"));
        edit->setCursor(Qt::PointingHandCursor);
        connect(edit, &QToolButton::clicked, this, [this, f] { apriFriggitrice(f); });
        header->addWidget(edit);
    }
    column->addLayout(header);

    // The date part of Formato::istante, the text before the first space, followed by days ago,
    // e.g. "Ultimo cambio: <date> · ieri".
    const QString ultimo = f.ultimoCambioAt
        ? QStringLiteral("Ultimo cambio: ") + Formato::istante(f.ultimoCambioAt).section(u' ', 0, 0) + QStringLiteral(" · ")
            + quantiGiorniFa(*f.ultimoCambioAt, now())
        : QStringLiteral("Nessun cambio registrato");
    column->addWidget(testo(QStringLiteral("olioUltimoCambio"), ultimo, card, QStringLiteral("titleSmall")));
    QStringList olio;
    if (!f.tipoOlio.isEmpty())
        olio.append(f.tipoOlio);
    if (f.litri)
        olio.append(litri(f.litri));
    if (!olio.isEmpty())
        column->addWidget(testo(QStringLiteral("olioTipo"), QStringLiteral("Olio: ") + olio.join(QStringLiteral(" · ")), card, QStringLiteral("muted")));
    // Three wordings: no cleaning, one item of a cleaning, or the whole cleaning when the item is
    // empty.
    QString link;
    if (!f.pulizia)
        link = QStringLiteral("Non collegata a una pulizia");
    else if (!f.voce.isEmpty())
        link = QStringLiteral("Collegata alla voce «") + f.voce + QStringLiteral("» di «") + *f.pulizia
            + QStringLiteral("»: quando la spunti, il cambio si registra da solo");
    else
        link = QStringLiteral("Collegata a «") + *f.pulizia + QStringLiteral("»: quando la completi, il cambio si registra da solo");
    column->addWidget(testo(QStringLiteral("olioCollegamento"), link, card, QStringLiteral("muted")));
    auto *cambio = bottone(QStringLiteral("olioCambio"), QStringLiteral("Ho cambiato l'olio"), QStringLiteral("autorenew"), QStringLiteral("filled"), card);
    connect(cambio, &QPushButton::clicked, this, [this, f] { apriCambio(f); });
    column->addWidget(cambio, 0, Qt::AlignLeft);
    return card;
}

QWidget *OlioScreen::fusto(const StatoOlio &stato, QWidget *parent)
{
    auto *card = scheda(QStringLiteral("olioFusto"), parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(icona(QStringLiteral("oil_barrel_outlined"), warningOf(this), 40, card), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(testo(QStringLiteral("olioFustoLitri"), litri(stato.fustoLitri), card, QStringLiteral("headline")));
    texts->addWidget(testo(QStringLiteral("olioFustoTesto"), QStringLiteral("di olio esausto nel fusto"), card, QStringLiteral("muted")));
    row->addLayout(texts, 1);
    auto *ritiro = bottone(QStringLiteral("olioRitiro"), QStringLiteral("Ritiro della ditta"), QStringLiteral("local_shipping"),
                           QStringLiteral("outlined"), card);
    connect(ritiro, &QPushButton::clicked, this, &OlioScreen::apriRitiro);
    row->addWidget(ritiro, 0, Qt::AlignVCenter);
    return card;
}

// ---- sheets ----

namespace {

// The callback holds the screen through a QPointer, so a sheet outliving the screen reloads
// nothing.
ContestoFoglio contesto(OlioScreen *screen, StateScope *scope)
{
    QPointer<OlioScreen> self(screen);
    return {scope, [self] {
                if (self)
                    self->stato().reload();
            },
            screen};
}

} // namespace

// The sheet scrolls its own content and shows a drag handle; the coroutine ends when the sheet
// does.
QCoro::Task<> OlioScreen::foglio(QWidget *body)
{
    BottomSheetOptions options;
    options.scrollControlled = true;
    options.dragHandle = true;
    co_await BottomSheet::open(this, body, options);
}

// Needs loaded data, since the sheet reads the fryers and cleanings from the state, and a scope
// for the write.
void OlioScreen::apriFriggitrice(std::optional<Friggitrice> friggitrice)
{
    if (!m_stato.hasData() || !m_scope)
        return;
    spawn(foglio(new FoglioFriggitrice(*m_stato.data(), std::move(friggitrice), contesto(this, m_scope))));
}

// Needs only the scope: the change sheet works from the fryer alone.
void OlioScreen::apriCambio(const Friggitrice &friggitrice)
{
    if (!m_scope)
        return;
    spawn(foglio(new FoglioCambio(friggitrice, contesto(this, m_scope))));
}

// Needs data for the drum's litres and the past movements.
void OlioScreen::apriRitiro()
{
    if (!m_stato.hasData() || !m_scope)
        return;
    spawn(foglio(new FoglioRitiro(*m_stato.data(), contesto(this, m_scope))));
}

// Out-of-range indices and entries without a photo open nothing; the URL is completed with the
// server base.
void OlioScreen::apriFoto(int index)
{
    if (!m_registro || index < 0 || index >= m_registro->count())
        return;
    const QString url = m_registro->voci().at(index).fotoUrl;
    if (!url.isEmpty())
        VisoreFoto::apri(this, PhotoIconButton::fullUrl(url, baseFoto()));
}

// ---- cancelling an entry ----

QCoro::Task<> OlioScreen::annulla(MovimentoOlio movimento)
{
    // Held from the question to the answer: a second tap meanwhile opens nothing and sends nothing.
    auto turno = m_annulli->inizia(QString::number(movimento.id));
    // A falsy turn means a cancellation of this movement is already under way, from the dialog to
    // the answer.
    if (!turno)
        co_return;
    // The screen may be deleted while the dialog is open or the call runs.
    QPointer<OlioScreen> self(this);
    QDialog *dialog = nuovoDialogo(this, QStringLiteral("olioAnnullaDialogo"), QStringLiteral("Annullare questa registrazione?"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Annullare questa registrazione?"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Resta nel registro, barrata e col motivo, ed esce dal conto del fusto."), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *label = new QLabel(QStringLiteral("Perché la annulli"), dialog);
    label->setStyleSheet(QStringLiteral("%1; font-weight: 600;").arg(fontSizeCss(12.5)));
    layout->addWidget(label);
    auto *reason = new QLineEdit(dialog);
    reason->setObjectName(QStringLiteral("olioAnnullaMotivo"));
    reason->setAccessibleName(QStringLiteral("Perché la annulli"));
    label->setBuddy(reason);
    layout->addWidget(reason);
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("No"), QStringLiteral("olioAnnullaNo"),
                                                  QStringLiteral("Annulla la riga"), QStringLiteral("olioAnnullaSi"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setDefault(true);
    dialog->setMinimumWidth(420);
    // The dialog goes as soon as it closes: the reason is read on the way out.
    auto motivo = std::make_shared<QString>();
    connect(dialog, &QDialog::finished, dialog, [reason, motivo] { *motivo = reason->text().trimmed(); });
    // A reason typed is not dropped by an Escape out of habit; "No" drops it without asking.
    chiediSeCampiCambiati(dialog);
    reason->setFocus();
    // Suspends until the dialog closes with its result code.
    const int answer = co_await attendiDialogo(dialog);
    // A dismissal or "No" ends here with nothing sent.
    if (!self || answer != QDialog::Accepted)
        co_return;
    // An accepted dialog with an empty reason cancels nothing and says so with an error snack.
    if (motivo->isEmpty()) {
        showAppSnack(this, QStringLiteral("Serve il motivo: niente annullato"), SnackOptions::errore());
        co_return;
    }
    // The scope may have gone while the dialog was open.
    if (!m_scope)
        co_return;
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    std::exception_ptr failure;
    try {
        co_await api->annullaMovimentoOlio(movimento.id, *motivo);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showAppSnack(this, QStringLiteral("Non annullata: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // On success the drum count and the register are reloaded, and the snack confirms it.
    m_stato.reload();
    showAppSnack(this, QStringLiteral("Registrazione annullata"));
}

} // namespace haccp
