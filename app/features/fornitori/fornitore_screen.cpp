/*
 * Shows one supplier's card: its details, its products in stock and its delivery notes, with
 * buttons to edit and archive it. The constructor builds a bar and an empty scroll area.
 * `m_scheda` is bound to the `StateScope` found above the widget, either at construction when
 * there is a parent or at the first parent change or show. Each change of that loader reruns
 * `render`, which rebuilds the whole page as an error, a spinner or the data. A data refresh of
 * the scope, or a new session of the local, reloads the card; archiving also goes through that
 * refresh before popping the screen.
 */
#include "features/fornitori/fornitore_screen.h"

#include "core/api/api_client.h"
#include "core/auth/auth_controller.h"
#include "core/platform/platform.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/fornitori/fornitori_screen.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/occupato.h"
#include "widgets/lista_dipinta.h"
#include "widgets/ricostruzione.h"
#include "widgets/rotella_attesa.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

// Keeps only ASCII digits and "+" in their order, dropping blanks, dashes and brackets. For
// example "+39 (02) 123-45" becomes "tel:+390212345".
QUrl indirizzoTelefono(const QString &telefono)
{
    QString numero;
    for (const QChar c : telefono) {
        if ((c >= u'0' && c <= u'9') || c == u'+')
            numero.append(c);
    }
    // A number with no digit or plus, such as "n/d", yields an empty URL, so `link` in `dati`
    // shows the phone as plain selectable text instead of a button.
    if (numero.isEmpty())
        return {};
    return QUrl(QStringLiteral("tel:") + numero, QUrl::StrictMode);
}

QUrl indirizzoEmail(const QString &email)
{
    // Anything beyond a plain address could add headers, a body or other recipients to the mail.
    if (email.count(u'@') != 1 || email.startsWith(u'@') || email.endsWith(u'@'))
        return {};
    // Blanks and control characters are refused as well, so the address cannot be split into
    // something other than one recipient.
    for (const QChar c : email) {
        if (c == u'?' || c == u'&' || c == u'#' || c.isSpace() || c.category() == QChar::Other_Control)
            return {};
    }
    // `toPercentEncoding` leaves "@" and the unreserved characters as they are and encodes the
    // rest. For example a "+" in the local part becomes "%2B", so it stays part of the address.
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(email, "@")), QUrl::StrictMode);
}

// A missing or null count reads as "0 prodotti". Any other value goes through `json::textFormOf`,
// and only the text "1" gets the singular; for example 3 gives "3 prodotti".
QString righeBolla(const QJsonValue &righe)
{
    const QString n = righe.isUndefined() || righe.isNull() ? QStringLiteral("0") : json::textFormOf(righe);
    return n == QLatin1String("1") ? QStringLiteral("1 prodotto") : n + QStringLiteral(" prodotti");
}

namespace {

// Text of a product or note field. It is empty for a missing or null key, and unlike `testoDi` in
// the list screen it is not trimmed.
QString testo(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? QString() : json::textFormOf(v);
}

// A section heading with its count in brackets, e.g. "Bolle (3)". It is plain text, so a value is
// never read as markup.
QLabel *titoloSezione(const QString &name, const QString &text, int count, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("%1 (%2)").arg(text).arg(count), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; margin-top: 8px;"));
    return label;
}

// The muted, wrapped line that stands in for an empty section.
QLabel *nota(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

} // namespace

// Both action buttons start hidden; only `render` shows them, once data is there.
FornitoreScreen::FornitoreScreen(qint64 fornitoreId, QWidget *parent) : QWidget(parent), m_id(fornitoreId)
{
    setObjectName(QStringLiteral("FornitoreScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The icon is repainted on every theme change through `onThemeChange`, so it follows the dark
    // or light text colour.
    const auto azione = [this](const QString &name, const QString &icon, const QString &tooltip) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(tooltip);
        button->setAccessibleName(tooltip);
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(40, 40);
        button->setCursor(Qt::PointingHandCursor);
        onThemeChange(button, [button, icon] { button->setIcon(materialIcon(icon, themeColors(isDarkContext(button)).text)); });
        button->hide();
        return button;
    };
    m_modifica = azione(QStringLiteral("fornitoreModifica"), QStringLiteral("edit"), QStringLiteral("Modifica"));
    m_archivia = azione(QStringLiteral("fornitoreArchivia"), QStringLiteral("archive"), QStringLiteral("Archivia"));
    // The clicks start coroutines; each one checks on its own whether data is loaded.
    connect(m_modifica, &QToolButton::clicked, this, [this] { spawn(modifica()); });
    connect(m_archivia, &QToolButton::clicked, this, [this] { spawn(archivia()); });
    // The bar adopts both buttons into its row. Its back button goes to "/fornitori" when the
    // router has nothing to pop.
    const BarraFornitori bar = barraFornitori(this, QStringLiteral("Fornitore"), QStringLiteral("/fornitori"), {m_modifica, m_archivia});
    m_titolo = bar.titolo;
    outer->addWidget(bar.barra);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("fornitoreScorri"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll, 1);

    // Every change of the loader rebuilds the page from scratch.
    connect(&m_scheda, &StateHolder::changed, this, &FornitoreScreen::render);
    // The refresh shortcut and pull-to-refresh both only reload. Before a scope is bound, the
    // loader has no fetch set.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] { m_scheda.reload(); });
    tiraPerAggiornare(m_scroll, [this] { m_scheda.reload(); });
    // With a parent the scope may already be reachable. Without one, `event` binds later.
    // Rendering before any data shows the spinner branch.
    if (parent)
        bind();
    render();
}

bool FornitoreScreen::event(QEvent *event)
{
    // This keeps trying at each parent change or show while no scope has been found, and stops
    // once `m_scope` is set.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void FornitoreScreen::bind()
{
    // With no `StateScope` above the widget, nothing is set up; the next parent change or show
    // tries again.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    const qint64 id = m_id;
    // The fetch captures a `QPointer` and a copy of the id, not `this`. A fetch that runs after
    // the scope is gone throws `AppError` instead of touching a destroyed scope.
    m_scheda.setFetch([scope, id]() -> QCoro::Task<HaccpApi::SchedaFornitore> {
        if (!scope)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = scope->haccpApi();
        auto scheda = co_await api->schedaFornitore(id);
        co_return scheda;
    });
    connect(&m_scope->dataRefresh(), &StateHolder::changed, this, [this] { m_scheda.reload(); });
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_scheda.reload(); });
    // The first load starts as soon as the scope is known.
    m_scheda.reload();
}

void FornitoreScreen::render()
{
    // A brand-new page on every call. `sostituisciContenuto` puts it into `m_scroll` in place of
    // the previous one.
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *body = new QWidget(page);
    body->setObjectName(QStringLiteral("fornitoreContenuto"));
    // The content is capped at 760 px wide and centred by the surrounding row, so wide windows do
    // not stretch it.
    body->setMaximumWidth(760);
    centre->addWidget(body, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // An error counts only while no load is running. During a reload after a failure, the page
    // shows the spinner, or the old data if there is any, rather than the old error.
    const bool errore = m_scheda.hasError() && !m_scheda.isLoading();
    const bool caricata = m_scheda.hasData() && !errore;
    m_modifica->setVisible(caricata);
    // Archive is hidden by default. Only the data branch shows it, and only for a user who can
    // manage and an active supplier.
    m_archivia->setVisible(false);
    if (errore) {
        m_titolo->setFullText(QStringLiteral("Fornitore"));
        auto *label = new QLabel(QStringLiteral("Fornitore non caricato: ") + ApiClient::errMessage(m_scheda.error()), body);
        label->setObjectName(QStringLiteral("fornitoreErrore"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
        column->addWidget(label);
    } else if (!caricata) {
        m_titolo->setFullText(QStringLiteral("Fornitore"));
        auto *spinner = new RotellaAttesa(32, {}, body);
        spinner->setObjectName(QStringLiteral("fornitoreAttesa"));
        column->addSpacing(40);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
        const HaccpApi::SchedaFornitore &scheda = *m_scheda.data();
        const Fornitore &f = scheda.fornitore;
        m_titolo->setFullText(f.nome);
        // Without a scope there is no user, so the archive button stays hidden.
        const auto user = m_scope ? m_scope->authController().state().user : std::nullopt;
        m_archivia->setVisible(user && user->canManage() && f.attivo);
        // An archived supplier is still shown in full, with a warning line in the theme's warning
        // colour on top.
        if (!f.attivo) {
            auto *archived = new QLabel(QStringLiteral("Archiviato: non viene più proposto al ricevimento."), body);
            archived->setObjectName(QStringLiteral("fornitoreArchiviato"));
            archived->setWordWrap(true);
            setThemeStyleSheet(archived, [](const ThemeColors &c) { return QStringLiteral("color: %1; font-weight: 700;").arg(c.warning.name()); });
            column->addWidget(archived);
        }
        column->addWidget(dati(f, body));

        column->addWidget(titoloSezione(QStringLiteral("fornitoreTitoloProdotti"), QStringLiteral("Prodotti suoi in magazzino"),
                                        int(scheda.prodotti.size()), body));
        if (scheda.prodotti.isEmpty()) {
            column->addWidget(nota(QStringLiteral("fornitoreNessunProdotto"), QStringLiteral("Niente in magazzino, adesso."), body));
        } else {
            QList<RigaLista> righe;
            // One dense row per product: the name as title, then "lotto …" when a batch code
            // exists, and always "scade il …", joined by " · ".
            for (const QJsonObject &p : scheda.prodotti) {
                RigaLista riga;
                riga.titolo = testo(p, QStringLiteral("product_name"));
                QStringList parts;
                const QString lotto = testo(p, QStringLiteral("batch_code"));
                if (!lotto.isEmpty())
                    parts << QStringLiteral("lotto ") + lotto;
                parts << QStringLiteral("scade il ") + Formato::giorno(p.value(QStringLiteral("expiry_date")));
                riga.sottotitolo = parts.join(QStringLiteral(" · "));
                righe.append(riga);
            }
            auto *lista = new ListaDipinta(ListaDipinta::Forma::Dense, body);
            lista->setObjectName(QStringLiteral("fornitoreProdotti"));
            lista->setAccessibleName(QStringLiteral("Prodotti suoi in magazzino"));
            lista->setRighe(righe);
            column->addWidget(lista);
        }

        column->addWidget(titoloSezione(QStringLiteral("fornitoreTitoloBolle"), QStringLiteral("Bolle"), int(scheda.bolle.size()), body));
        if (scheda.bolle.isEmpty()) {
            column->addWidget(nota(QStringLiteral("fornitoreNessunaBolla"), QStringLiteral("Nessuna bolla registrata con questo fornitore."), body));
        } else {
            QList<RigaLista> righe;
            // The title falls back to "Bolla senza numero" when the number is empty, missing or
            // null.
            for (const QJsonObject &b : scheda.bolle) {
                RigaLista riga;
                riga.icona = QStringLiteral("receipt_long");
                const QString numero = testo(b, QStringLiteral("numero_bolla"));
                riga.titolo = numero.isEmpty() ? QStringLiteral("Bolla senza numero") : QStringLiteral("Bolla n. ") + numero;
                QStringList parts;
                const QJsonValue data = b.value(QStringLiteral("data_bolla"));
                // The date of the note is added only when present. The receipt instant and the
                // line count are always added.
                if (!data.isUndefined() && !data.isNull())
                    parts << QStringLiteral("del ") + Formato::giorno(data);
                parts << QStringLiteral("ricevuta il ") + Formato::istante(b.value(QStringLiteral("created_at")));
                parts << righeBolla(b.value(QStringLiteral("righe")));
                riga.sottotitolo = parts.join(QStringLiteral(" · "));
                righe.append(riga);
            }
            auto *lista = new ListaDipinta(ListaDipinta::Forma::Dense, body);
            lista->setObjectName(QStringLiteral("fornitoreBolle"));
            lista->setAccessibleName(QStringLiteral("Bolle"));
            lista->setRighe(righe);
            column->addWidget(lista);
        }
    }
    // The stretch keeps short content at the top of the scroll area.
    column->addStretch(1);

    sostituisciContenuto(m_scroll, page);
}

// The supplier's fields as a card. The VAT row is always there, with a fallback text; address,
// phone, e-mail and notes get a row only when non-empty.
QWidget *FornitoreScreen::dati(const Fornitore &f, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("fornitoreDati"));
    box->setProperty("card", true);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    // The muted colour is read once, when the card is built. The card is rebuilt on every
    // `render`, not on theme changes.
    const QColor muted = mutedOf(this);

    // Each row is an icon glyph aligned to the top plus content that takes the remaining width, so
    // wrapped text keeps its icon on the first line.
    const auto riga = [&](const QString &icon, QWidget *content) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *glyph = new QLabel(box);
        setIconPixmap(glyph, icon, muted, 20);
        glyph->setFixedWidth(22);
        row->addWidget(glyph, 0, Qt::AlignTop);
        row->addWidget(content, 1);
        column->addLayout(row);
    };
    const auto testoRiga = [&](const QString &name, const QString &text) {
        auto *label = new QLabel(text, box);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    // A clickable button only when the address could be built. Otherwise the value stays as
    // selectable text, so a malformed phone or e-mail is still readable.
    const auto link = [&](const QString &name, const QString &text, const QUrl &url) -> QWidget * {
        if (url.isEmpty())
            return testoRiga(name, text);
        auto *button = new QPushButton(text, box);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: palette(highlight); text-align: left; padding: 0px; font-size: 13px;"
                                             " font-weight: 500; } QPushButton:focus { border: 2px solid palette(highlight); }"));
        // The URL is captured by value; opening goes through `apri`, not straight to the system.
        connect(button, &QPushButton::clicked, this, [this, url] { apri(url); });
        return button;
    };

    riga(QStringLiteral("badge"), testoRiga(QStringLiteral("fornitorePiva"), f.partitaIva.isEmpty() ? QStringLiteral("Partita IVA non indicata")
                                                                                                   : QStringLiteral("P.IVA ") + f.partitaIva));
    if (!f.indirizzo.isEmpty())
        riga(QStringLiteral("place"), testoRiga(QStringLiteral("fornitoreIndirizzo"), f.indirizzo));
    if (!f.telefono.isEmpty())
        riga(QStringLiteral("phone"), link(QStringLiteral("fornitoreTelefono"), f.telefono, indirizzoTelefono(f.telefono)));
    if (!f.email.isEmpty())
        riga(QStringLiteral("mail"), link(QStringLiteral("fornitoreEmail"), f.email, indirizzoEmail(f.email)));
    if (!f.note.isEmpty())
        riga(QStringLiteral("notes"), testoRiga(QStringLiteral("fornitoreNote"), f.note));
    return box;
}

// This does nothing without a scope or a platform URL opener. Any exception from the opener
// becomes an error snack instead of leaving the slot.
void FornitoreScreen::apri(const QUrl &url)
{
    if (!m_scope || !m_scope->platform().urlOpener)
        return;
    try {
        m_scope->platform().urlOpener->openUrl(url);
    } catch (...) {
        showAppSnack(this, QStringLiteral("Non riuscito: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
}

QCoro::Task<> FornitoreScreen::modifica()
{
    // Before the card has loaded there is nothing to edit.
    if (!m_scheda.hasData())
        co_return;
    // A save bumps the data counter, which reloads this card.
    std::optional<Fornitore> salvato = co_await modificaFornitore(this, m_scheda.data()->fornitore);
    Q_UNUSED(salvato);
}

QCoro::Task<> FornitoreScreen::archivia()
{
    // The busy check on the button stops a second press from starting a second dialog while one is
    // open.
    if (!m_scheda.hasData() || !m_scope || occupato(m_archivia))
        co_return;
    // Off from the question to the answer: one archive request per press.
    Occupato busy(m_archivia);
    // The supplier is copied, because a reload during the awaits below may replace `m_scheda`'s
    // data.
    const Fornitore f = m_scheda.data()->fornitore;
    // The screen can be closed while the question or the request is pending; `self` tells whether
    // it still exists.
    QPointer<FornitoreScreen> self(this);
    ConfermaOptions domanda;
    domanda.titolo = QStringLiteral("Archiviare ") + f.nome + QStringLiteral("?");
    domanda.testo = QStringLiteral("Non verrà più proposto al ricevimento. Le bolle e i prodotti di prima restano collegati a lui, e se "
                                   "una sua bolla torna il fornitore si riattiva.");
    domanda.conferma = QStringLiteral("Archivia");
    domanda.annulla = QStringLiteral("Annulla");
    // Cancel is the default answer, so pressing Enter by reflex does not archive.
    domanda.annullaPredefinito = true;
    const bool si = co_await chiediConferma(this, domanda);
    // A "no", a closed screen or a lost scope ends here, before any request is made.
    if (!si || !self || !m_scope)
        co_return;
    // The scope gets its own guard because the request may outlive this screen.
    QPointer<StateScope> scope(m_scope);
    const auto api = scope->haccpApi();
    QString fallito;
    bool fatto = false;
    try {
        co_await api->archiviaFornitore(f.id);
        fatto = true;
    } catch (...) {
        fallito = ApiClient::errMessage(std::current_exception());
    }
    // The change is announced even if the screen was closed meanwhile, so other lists still
    // refresh. While the screen lives, this also reloads the card through the connection made in
    // `bind`.
    if (fatto && scope)
        notifyDataChanged(*scope);
    if (!self)
        co_return;
    if (!fatto) {
        showAppSnack(this, QStringLiteral("Non riuscito: ") + fallito, SnackOptions::errore());
        co_return;
    }
    showAppSnack(this, f.nome + QStringLiteral(" archiviato"));
    // After success the screen pops when it can. Otherwise it stays, and after the reload shows
    // the archived label.
    if (AppRouter *router = AppRouter::of(this); router && router->canPop(this))
        router->pop(this);
}

} // namespace haccp
