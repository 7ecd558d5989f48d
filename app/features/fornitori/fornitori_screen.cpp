/*
 * Gathers everything around suppliers: field rules, one shared supplier list per `StateScope`, the
 * page bar, an add/edit form and a picker shown in bottom sheets, and the list screen.
 * `fornitoriProvider` creates the shared loader as a named child of the scope on first use.
 * Screens and the picker connect to its `changed` signal and call `reload`, and data refreshes
 * reload it only while someone watches. `modificaFornitore` and `scegliFornitore` open a sheet
 * whose widget writes its outcome into a shared optional; they return that value after the sheet
 * closes. The list screen filters the shared list and opens a `FornitoreScreen` through the
 * router.
 */
#include "features/fornitori/fornitori_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/fornitori/fornitore_screen.h"
#include "features/ricevimento/intestazione_bolla.h"
#include "models/json_read.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/bottone_rotella.h"
#include "widgets/campo.h"
#include "widgets/lista_dipinta.h"
#include "widgets/rotella_attesa.h"
#include "widgets/tasto_aggiorna.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace haccp {

// ---- rules ----

QString erroreIva(const QString &testo)
{
    // The number is cleaned first. An empty result means no VAT number was given, which is
    // allowed, so there is no error.
    const QString piva = LettoreIntestazione::pulisciPartitaIva(testo);
    if (piva.isEmpty())
        return {};
    // Any non-digit left after cleaning, as in a number with a country prefix, is accepted without
    // checks.
    for (const QChar c : piva) {
        if (c < u'0' || c > u'9')
            return {}; // a foreign number: not ours to judge
    }
    // Ten digits, for example, give "Undici cifre (ne hai scritte 10)".
    if (piva.size() != 11)
        return QStringLiteral("Undici cifre (ne hai scritte %1)").arg(piva.size());
    // Eleven digits that fail `partitaIvaCoerente` get a generic check message. `salva` lowercases
    // it inside its own sentence.
    if (!LettoreIntestazione::partitaIvaCoerente(piva))
        return QStringLiteral("Non torna: controlla le cifre");
    return {};
}

bool fornitoreCorrisponde(const Fornitore &fornitore, const QString &ricerca)
{
    // An empty normalised query matches every supplier, so a blank search field shows the whole
    // list.
    const QString q = LettoreIntestazione::normalizzaNome(ricerca);
    if (q.isEmpty())
        return true;
    // The name test compares normalised forms on both sides; the VAT test below uses the raw query
    // instead.
    if (LettoreIntestazione::normalizzaNome(fornitore.nome).contains(q))
        return true;
    // The digits are taken from the raw query: "iva 0123" gives "0123". At least three are needed,
    // so a stray digit does not match most suppliers.
    QString cifre;
    for (const QChar c : ricerca) {
        if (c >= u'0' && c <= u'9')
            cifre.append(c);
    }
    return cifre.size() >= 3 && fornitore.partitaIva.contains(cifre);
}

// For example, a supplier with no VAT number and three products in stock reads "3 prodotti in
// magazzino". The last-delivery date is added only when known.
QString sottotitoloFornitore(const Fornitore &fornitore)
{
    QStringList parts;
    if (!fornitore.partitaIva.isEmpty())
        parts << QStringLiteral("P.IVA ") + fornitore.partitaIva;
    parts << (fornitore.prodottiAttivi == 1 ? QStringLiteral("1 prodotto in magazzino")
                                            : QStringLiteral("%1 prodotti in magazzino").arg(fornitore.prodottiAttivi));
    if (fornitore.ultimaBolla)
        parts << QStringLiteral("ultima bolla ") + fornitore.ultimaBolla->toString(QStringLiteral("dd/MM/yyyy"));
    return parts.join(QStringLiteral(" · "));
}

namespace {

// A registry field as text: empty when missing or null.
QString testoDi(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    return json::textFormOf(v).trimmed();
}

} // namespace

// With street S, postcode C, city T and province P, the result is "S - C T (P)". Each missing
// piece is skipped. All missing gives an empty string, and `cercaNelRegistro` then leaves the
// address field untouched.
QString indirizzoDalRegistro(const QJsonObject &risposta)
{
    QStringList luogo;
    for (const QString &part : {testoDi(risposta, QStringLiteral("cap")), testoDi(risposta, QStringLiteral("citta"))}) {
        if (!part.isEmpty())
            luogo << part;
    }
    const QString provincia = testoDi(risposta, QStringLiteral("provincia"));
    if (!provincia.isEmpty())
        luogo << QStringLiteral("(") + provincia + QStringLiteral(")");
    QStringList parts;
    const QString via = testoDi(risposta, QStringLiteral("indirizzo"));
    if (!via.isEmpty())
        parts << via;
    if (!luogo.isEmpty())
        parts << luogo.join(u' ');
    return parts.join(QStringLiteral(" - "));
}

// One default-built supplier lives in a function-local static, so the returned reference stays
// valid. The picker hands it back for "Nessun fornitore".
const Fornitore &nessunFornitore()
{
    static const Fornitore nessuno;
    return nessuno;
}

// ---- the shared list ----

namespace {

// The object name by which `fornitoriProvider` finds the shared list among the scope's direct
// children.
const QString kProvider = QStringLiteral("fornitoriProvider");

class ListaFornitori : public Loader<QList<Fornitore>> {
public:
    // Some screen shows it: only then is a change of data worth a new request.
    [[nodiscard]] bool osservata() const { return receivers(SIGNAL(changed())) > 0; }
};

// A child of the scope, so the shared list goes away with the scope.
class FornitoriCondivisi : public QObject {
public:
    explicit FornitoriCondivisi(StateScope &scope) : QObject(&scope)
    {
        setObjectName(kProvider);
        QPointer<StateScope> s(&scope);
        // The fetch holds only a `QPointer` to the scope. After the scope is gone, it throws
        // instead of calling a destroyed API.
        lista.setFetch([s]() -> QCoro::Task<QList<Fornitore>> {
            if (!s)
                throw AppError(QStringLiteral("Applicazione non pronta"));
            const auto api = s->haccpApi();
            auto fornitori = co_await api->fornitori();
            co_return fornitori;
        });
        connect(&scope.dataRefresh(), &StateHolder::changed, this, [this] {
            // A list with generation 0, or one no screen listens to, is left alone. A refresh
            // therefore starts no request nobody will see.
            if (lista.generation() > 0 && lista.osservata())
                lista.reload();
        });
        // Another user or environment: what was loaded belongs to the old one.
        connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
            if (lista.generation() == 0)
                return;
            // When the scope reads locally and a screen watches, the list is fetched again at
            // once. Otherwise `reset` drops the old account's data.
            if (s && s->leggeLocale() && lista.osservata())
                lista.reload();
            else
                lista.reset();
        });
    }

    ListaFornitori lista;
};

} // namespace

Loader<QList<Fornitore>> &fornitoriProvider(StateScope &scope)
{
    // The first call creates the shared object and later calls find it by name. Every caller on a
    // scope therefore gets the same loader. The `static_cast` relies on that name being used only
    // by this class.
    auto *shared = static_cast<FornitoriCondivisi *>(scope.findChild<QObject *>(kProvider, Qt::FindDirectChildrenOnly));
    if (!shared)
        shared = new FornitoriCondivisi(scope);
    return shared->lista;
}

// ---- page furniture ----

BarraFornitori barraFornitori(QWidget *page, const QString &titolo, const QString &indietroVerso, const QList<QWidget *> &azioni,
                              std::function<void()> indietro)
{
    // A 56 px bar: back button, title that takes the free width, then the given actions. It
    // returns the bar and the title, so a screen can retitle itself later.
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("fornitoriBarra"));
    bar->setFixedHeight(56);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(4);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("fornitoriIndietro"));
    back->setToolTip(QStringLiteral("Indietro"));
    back->setAccessibleName(QStringLiteral("Indietro"));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    QObject::connect(back, &QToolButton::clicked, page, [page, indietroVerso, indietro] {
        // A custom back action wins. Otherwise the router pops when it can, and a page reached
        // without a stack goes to `indietroVerso` instead.
        if (indietro) {
            indietro();
            return;
        }
        AppRouter *router = AppRouter::of(page);
        if (!router)
            return;
        if (router->canPop(page))
            router->pop(page);
        else
            router->go(indietroVerso);
    });
    row->addWidget(back);
    // A supplier's name of any length ends in an ellipsis, never widening the page.
    auto *title = new EtichettaTroncata(titolo, 1, bar);
    title->setObjectName(QStringLiteral("fornitoriTitolo"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    row->addSpacing(6);
    row->addWidget(title, 1);
    // The actions are reparented into the bar, so they live and die with it.
    for (QWidget *action : azioni) {
        action->setParent(bar);
        row->addWidget(action);
    }
    // The background, border and back icon are recomputed on each theme change.
    onThemeChange(bar, [bar, back] {
        const ThemeColors &c = themeColors(isDarkContext(bar));
        bar->setStyleSheet(QStringLiteral("QFrame#fornitoriBarra { background: %1; border-bottom: 1px solid %2; }")
                               .arg(c.background.name(), c.border.name()));
        back->setIcon(materialIcon(QStringLiteral("arrow_back"), c.text));
    });
    return {bar, title};
}

void apriSchedaFornitore(QWidget *context, qint64 id)
{
    // Without a router nothing opens. The screen is built without a parent and binds its scope on
    // the parent change or show that the push brings.
    if (AppRouter *router = AppRouter::of(context))
        router->push(new FornitoreScreen(id), context);
}

namespace {

QLabel *titoloFoglio(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("foglioTitolo"));
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700;"));
    return title;
}

// The search field of the list and the picker.
QLineEdit *campoRicerca(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(QStringLiteral("Cerca per nome o partita IVA"));
    edit->setClearButtonEnabled(true);
    edit->setMinimumHeight(44);
    // The search icon's colour is read once, from the parent, when the field is made.
    edit->addAction(materialIcon(QStringLiteral("search"), mutedOf(parent)), QLineEdit::LeadingPosition);
    return edit;
}

// A word starts with a capital, as the keyboard of a name field would make it.
void maiuscoleIniziali(QLineEdit *edit)
{
    // This reacts only to typing (`textEdited`), so the `setText` below does not set it off again.
    // When the character just before the cursor is lowercase and starts the text or follows a
    // blank, it is capitalised: typing "forno b" gives "Forno B".
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const int at = edit->cursorPosition() - 1;
        if (at < 0 || at >= text.size())
            return;
        const QChar typed = text.at(at);
        if (!typed.isLower() || (at > 0 && !text.at(at - 1).isSpace()))
            return;
        QString changed = text;
        changed[at] = typed.toUpper();
        // `setText` moves the cursor to the end; putting it back keeps typing in the middle of the
        // text where it was.
        const int cursor = edit->cursorPosition();
        edit->setText(changed);
        edit->setCursorPosition(cursor);
    });
}

// ---- the form ----

class ModuloFornitore : public QWidget {
public:
    // `esito` is shared with `modificaFornitore`. It stays empty unless a save succeeds.
    ModuloFornitore(StateScope *scope, std::optional<Fornitore> esistente, std::shared_ptr<std::optional<Fornitore>> esito)
        : m_scope(scope), m_esistente(std::move(esistente)), m_esito(std::move(esito))
    {
        setObjectName(QStringLiteral("moduloFornitore"));
        setStyleSheet(campoStyleSheet());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 20);
        column->setSpacing(12);
        column->addWidget(titoloFoglio(m_esistente ? QStringLiteral("Modifica fornitore") : QStringLiteral("Nuovo fornitore"), this));

        m_nome = campo(QStringLiteral("fornitoreNome"), QStringLiteral("Nome (ragione sociale)"), {}, this);
        maiuscoleIniziali(m_nome.edit);
        column->addWidget(m_nome.box);

        m_piva = campo(QStringLiteral("fornitorePiva"), QStringLiteral("Partita IVA"), {}, this, QStringLiteral(" "));
        m_piva.help->setWordWrap(true);
        m_piva.help->setTextFormat(Qt::PlainText);
        // The registry button sits beside the field.
        auto *pivaColumn = qobject_cast<QVBoxLayout *>(m_piva.box->layout());
        const int at = pivaColumn->indexOf(m_piva.edit);
        pivaColumn->removeWidget(m_piva.edit);
        auto *pivaRow = new QHBoxLayout;
        pivaRow->setSpacing(6);
        pivaRow->addWidget(m_piva.edit, 1);
        m_registro = new QToolButton(m_piva.box);
        m_registro->setObjectName(QStringLiteral("fornitoreRegistro"));
        m_registro->setToolTip(QStringLiteral("Cerca nel registro europeo"));
        m_registro->setAccessibleName(QStringLiteral("Cerca nel registro europeo"));
        m_registro->setIcon(materialIcon(QStringLiteral("public"), accentOf(this)));
        m_registro->setIconSize(QSize(24, 24));
        m_registro->setFixedSize(44, 44);
        m_registro->setCursor(Qt::PointingHandCursor);
        pivaRow->addWidget(m_registro);
        // The spinner lives inside the button through its own layout. `renderIva` swaps it with
        // the icon while a lookup runs.
        m_registroAttesa = new RotellaAttesa(18, {}, m_piva.box);
        m_registroAttesa->setObjectName(QStringLiteral("fornitoreRegistroAttesa"));
        m_registroAttesa->hide();
        m_registro->setLayout(new QHBoxLayout);
        m_registro->layout()->setContentsMargins(0, 0, 0, 0);
        m_registro->layout()->addWidget(m_registroAttesa);
        pivaColumn->insertLayout(at, pivaRow);
        connect(m_registro, &QToolButton::clicked, this, [this] { spawn(cercaNelRegistro()); });
        // Any change to the VAT text drops the last registry message and checks the number again.
        connect(m_piva.edit, &QLineEdit::textChanged, this, [this] {
            m_suggerimento.clear();
            renderIva();
        });
        column->addWidget(m_piva.box);

        m_indirizzo = campo(QStringLiteral("fornitoreIndirizzo"), QStringLiteral("Indirizzo"), {}, this);
        column->addWidget(m_indirizzo.box);

        auto *contatti = new QHBoxLayout;
        contatti->setSpacing(12);
        m_telefono = campo(QStringLiteral("fornitoreTelefono"), QStringLiteral("Telefono"), {}, this);
        m_telefono.edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        m_email = campo(QStringLiteral("fornitoreEmail"), QStringLiteral("Email"), {}, this);
        m_email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        contatti->addWidget(m_telefono.box, 1);
        contatti->addWidget(m_email.box, 1);
        column->addLayout(contatti);

        auto *noteBox = new QVBoxLayout;
        noteBox->setSpacing(6);
        auto *noteLabel = new QLabel(QStringLiteral("Note (facoltative)"), this);
        noteLabel->setObjectName(QStringLiteral("fornitoreNoteEtichetta"));
        noteLabel->setProperty("role", QStringLiteral("muted"));
        noteLabel->setProperty("fieldLabel", true);
        noteBox->addWidget(noteLabel);
        m_note = new QPlainTextEdit(this);
        m_note->setObjectName(QStringLiteral("fornitoreNote"));
        m_note->setTabChangesFocus(true);
        const int line = m_note->fontMetrics().lineSpacing();
        m_note->setFixedHeight(2 * line + 26);
        noteBox->addWidget(m_note);
        column->addLayout(noteBox);

        // Only the VAT number has a message of its own (the rest goes to the form's error line): the
        // other fields keep no room for one, so the gaps under the fields are even.
        for (Campo *c : {&m_nome, &m_indirizzo, &m_telefono, &m_email}) {
            delete c->error;
            c->error = nullptr;
        }

        m_errore = new RigaErrore({}, this);
        m_errore->setObjectName(QStringLiteral("fornitoreErrore"));
        column->addWidget(m_errore);

        m_conferma = new BottoneRotella(QStringLiteral("fornitoreConferma"), this);
        connect(m_conferma, &QPushButton::clicked, this, [this] { spawn(salva()); });
        column->addWidget(m_conferma);

        // Enter in any single-line field saves. The notes are left out because Enter there is a
        // new line.
        for (QLineEdit *edit : {m_nome.edit, m_piva.edit, m_indirizzo.edit, m_telefono.edit, m_email.edit})
            connect(edit, &QLineEdit::returnPressed, this, [this] { spawn(salva()); });

        // Editing prefills every field from the supplier; a new supplier starts blank.
        if (m_esistente) {
            m_nome.edit->setText(m_esistente->nome);
            m_piva.edit->setText(m_esistente->partitaIva);
            m_indirizzo.edit->setText(m_esistente->indirizzo);
            m_telefono.edit->setText(m_esistente->telefono);
            m_email.edit->setText(m_esistente->email);
            m_note->setPlainText(m_esistente->note);
        }
        renderIva();
        renderBottone();
        setFocusProxy(m_nome.edit);
        // Escape or a click outside asks before what was typed is thrown away.
        m_iniziale = campiScritti();
        // Closing asks only when any of the six texts differ from the snapshot taken after
        // prefilling. An edit opened and closed untouched therefore closes without a question.
        chiediPrimaDiChiudere(this, [this] { return campiScritti() != m_iniziale; });
    }

private:
    [[nodiscard]] QStringList campiScritti() const
    {
        // The texts in a fixed order, compared element by element with `m_iniziale`.
        return {m_nome.edit->text(), m_piva.edit->text(), m_indirizzo.edit->text(), m_telefono.edit->text(), m_email.edit->text(),
                m_note->toPlainText()};
    }

    // The error goes under the field. The registry message shows only when there is no error and a
    // message exists. The registry button shows only for a number that passes the check, and it is
    // disabled with a spinner while a lookup runs.
    void renderIva()
    {
        const QString errore = erroreIva(m_piva.edit->text());
        setFieldError(m_piva, errore);
        m_piva.help->setText(m_suggerimento);
        m_piva.help->setVisible(errore.isEmpty() && !m_suggerimento.isEmpty());
        m_registro->setVisible(LettoreIntestazione::partitaIvaCoerente(m_piva.edit->text()));
        m_registro->setEnabled(!m_cercando);
        m_registro->setIcon(m_cercando ? QIcon() : materialIcon(QStringLiteral("public"), accentOf(this)));
        m_registroAttesa->setVisible(m_cercando);
    }

    void renderBottone()
    {
        // While saving, the button is disabled and its text and icon emptied, so only its spinner
        // shows.
        m_conferma->setEnabled(!m_salvando);
        m_conferma->setText(m_salvando ? QString() : m_esistente ? QStringLiteral("Salva") : QStringLiteral("Aggiungi"));
        m_conferma->setIcon(m_salvando ? QIcon() : materialIcon(QStringLiteral("check"), themeColors(isDarkContext(this)).onAccent, 20));
        m_conferma->rotella()->setVisible(m_salvando);
    }

    QCoro::Task<> salva()
    {
        // `m_salvando` stops a second save from a click or an Enter while one is in flight.
        if (m_salvando || !m_scope)
            co_return;
        const QString nome = m_nome.edit->text().trimmed();
        // A name under two characters after trimming, such as "A ", is refused before any request.
        if (nome.size() < 2) {
            m_errore->setMessage(QStringLiteral("Serve il nome del fornitore."));
            co_return;
        }
        const QString errore = erroreIva(m_piva.edit->text());
        if (!errore.isEmpty()) {
            m_errore->setMessage(QStringLiteral("La partita IVA non va: ") + errore.toLower() + QStringLiteral("."));
            co_return;
        }
        CampiFornitore campi;
        campi.nome = nome;
        // The VAT number is saved in its cleaned form, not as typed.
        campi.partitaIva = LettoreIntestazione::pulisciPartitaIva(m_piva.edit->text());
        campi.indirizzo = m_indirizzo.edit->text().trimmed();
        campi.telefono = m_telefono.edit->text().trimmed();
        campi.email = m_email.edit->text().trimmed();
        campi.note = m_note->toPlainText().trimmed();
        m_errore->setMessage({});
        m_salvando = true;
        renderBottone();

        // The sheet can close during the await, taking this form with it; `self` and `scope` tell
        // what still exists.
        QPointer<ModuloFornitore> self(this);
        QPointer<StateScope> scope(m_scope);
        const auto api = scope->haccpApi();
        std::optional<Fornitore> salvato;
        bool esisteva = false;
        QString fallito;
        try {
            if (m_esistente) {
                Fornitore modificato = co_await api->modificaFornitore(m_esistente->id, campi);
                salvato = modificato;
            } else {
                HaccpApi::FornitoreCreato creato = co_await api->creaFornitore(campi);
                salvato = creato.fornitore;
                esisteva = creato.esisteva;
            }
        } catch (...) {
            fallito = ApiClient::errMessage(std::current_exception());
        }
        // The change is announced even if the form was closed, so the shared list and open cards
        // still refresh.
        if (salvato && scope)
            notifyDataChanged(*scope);
        if (!self)
            co_return;
        // On failure the button comes back and the server's message goes to the form's error line;
        // the sheet stays open.
        if (!salvato) {
            m_salvando = false;
            m_errore->setMessage(fallito);
            renderBottone();
            co_return;
        }
        // Creating a supplier that already exists returns the existing one. It still becomes the
        // result, with a snack saying so.
        if (esisteva)
            showAppSnack(this, QStringLiteral("Era già fra i fornitori: ") + salvato->nome);
        *m_esito = salvato;
        // The result is written before the sheet closes, so `modificaFornitore` finds it after its
        // await.
        BottomSheet::closeWith(this, true);
    }

    QCoro::Task<> cercaNelRegistro()
    {
        if (m_cercando || !m_scope)
            co_return;
        // The lookup uses the cleaned number. The button is visible only when the raw text passes
        // the check.
        const QString piva = LettoreIntestazione::pulisciPartitaIva(m_piva.edit->text());
        m_cercando = true;
        m_suggerimento.clear();
        renderIva();

        QPointer<ModuloFornitore> self(this);
        const auto api = m_scope->haccpApi();
        std::optional<QJsonObject> risposta;
        QString suggerimento;
        try {
            QJsonObject trovata = co_await api->cercaPartitaIva(piva);
            risposta = trovata;
        } catch (...) {
            suggerimento = QStringLiteral("Registro non raggiunto: ") + ApiClient::errMessage(std::current_exception());
        }
        if (!self)
            co_return;
        // Only an explicit true "trovata" fills the fields. A name or address is written only when
        // non-empty, so a partial answer keeps what the user typed.
        if (risposta && json::trueOnly(*risposta, QStringLiteral("trovata"))) {
            const QString nome = testoDi(*risposta, QStringLiteral("ragione_sociale"));
            const QString indirizzo = indirizzoDalRegistro(*risposta);
            if (!nome.isEmpty())
                m_nome.edit->setText(nome);
            if (!indirizzo.isEmpty())
                m_indirizzo.edit->setText(indirizzo);
            suggerimento = QStringLiteral("Trovata nel registro europeo: nome e indirizzo sono quelli ufficiali.");
        } else if (risposta) {
            const QString messaggio = testoDi(*risposta, QStringLiteral("messaggio"));
            suggerimento = messaggio.isEmpty() ? QStringLiteral("Non trovata nel registro europeo.") : messaggio;
        }
        // This is set after the name and address are rewritten. Those edits do not touch the VAT
        // field, so its `textChanged` does not clear the message.
        m_suggerimento = suggerimento;
        m_cercando = false;
        renderIva();
    }

    QPointer<StateScope> m_scope;
    std::optional<Fornitore> m_esistente;
    std::shared_ptr<std::optional<Fornitore>> m_esito;
    Campo m_nome{};
    Campo m_piva{};
    Campo m_indirizzo{};
    Campo m_telefono{};
    Campo m_email{};
    QPlainTextEdit *m_note;
    QToolButton *m_registro;
    RotellaAttesa *m_registroAttesa;
    RigaErrore *m_errore;
    BottoneRotella *m_conferma;
    QString m_suggerimento;
    QStringList m_iniziale;
    bool m_salvando = false;
    bool m_cercando = false;
};

// ---- the picker ----

class SceltaFornitore : public QWidget {
public:
    // `window` only bounds the sheet's height in `sizeHint`; `nessuno` adds the "Nessun fornitore"
    // choice.
    SceltaFornitore(StateScope *scope, bool nessuno, std::shared_ptr<std::optional<Fornitore>> esito, QWidget *window)
        : m_scope(scope), m_esito(std::move(esito)), m_window(window)
    {
        setObjectName(QStringLiteral("sceltaFornitore"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 16);
        column->setSpacing(10);
        column->addWidget(titoloFoglio(QStringLiteral("Di quale fornitore?"), this));
        m_cerca = campoRicerca(QStringLiteral("sceltaFornitoreCerca"), this);
        connect(m_cerca, &QLineEdit::textChanged, this, [this] { render(); });
        column->addWidget(m_cerca);

        // "Aggiungi" opens the form on top of the picker. A supplier saved there is chosen at
        // once.
        auto *aggiungi = voce(QStringLiteral("sceltaFornitoreAggiungi"), QStringLiteral("add_business"), QStringLiteral("Aggiungi un fornitore"), true);
        connect(aggiungi, &QPushButton::clicked, this, [this] { spawn(aggiungiNuovo()); });
        column->addWidget(aggiungi);
        if (nessuno) {
            auto *senza = voce(QStringLiteral("sceltaFornitoreNessuno"), QStringLiteral("link_off"), QStringLiteral("Nessun fornitore"), false);
            connect(senza, &QPushButton::clicked, this, [this] { scegli(nessunFornitore()); });
            column->addWidget(senza);
        }
        auto *divider = new QFrame(this);
        divider->setProperty("divider", true);
        column->addWidget(divider);

        m_attesa = new RotellaAttesa(28, {}, this);
        m_attesa->setObjectName(QStringLiteral("sceltaFornitoreAttesa"));
        column->addWidget(m_attesa, 0, Qt::AlignHCenter);
        m_messaggio = new QLabel(this);
        m_messaggio->setObjectName(QStringLiteral("sceltaFornitoreMessaggio"));
        m_messaggio->setWordWrap(true);
        m_messaggio->setTextFormat(Qt::PlainText);
        column->addWidget(m_messaggio);

        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("sceltaFornitoreScorri"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The list takes the focus itself: the area around it would be a Tab stop with no mark.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        // The list has no parent at first; the holder's layout adopts it, and the holder goes into
        // the scroll area.
        m_lista = new ListaDipinta(ListaDipinta::Forma::Dense);
        m_lista->setObjectName(QStringLiteral("sceltaFornitoreLista"));
        m_lista->setAccessibleName(QStringLiteral("Fornitori"));
        auto *holder = new QWidget;
        auto *holderColumn = new QVBoxLayout(holder);
        holderColumn->setContentsMargins(0, 0, 0, 0);
        holderColumn->addWidget(m_lista);
        holderColumn->addStretch(1);
        m_scroll->setWidget(holder);
        column->addWidget(m_scroll, 1);
        // The index refers to the filtered rows in `m_mostrati`, not to the whole loaded list.
        connect(m_lista, &ListaDipinta::attivata, this, [this](int index) {
            if (index >= 0 && index < m_mostrati.size())
                scegli(m_mostrati.at(index));
        });

        // Without a scope there is no loader, so `render` keeps the spinner up.
        if (m_scope) {
            m_fornitori = &fornitoriProvider(*m_scope);
            connect(m_fornitori, &StateHolder::changed, this, [this] { render(); });
            // Reloads every time the picker opens, so a supplier added elsewhere shows up.
            m_fornitori->reload();
        }
        render();
        setFocusProxy(m_cerca);
    }

    QSize sizeHint() const override
    {
        const QSize natural = QWidget::sizeHint();
        // The list adds what the scroll area hides; at most three quarters of the window.
        const int wanted = natural.height() + std::max(0, m_lista->height() - m_scroll->sizeHint().height());
        const int limit = m_window ? m_window->height() * 3 / 4 - 30 : wanted;
        return {natural.width(), std::max(160, std::min(wanted, limit))};
    }

private:
    QPushButton *voce(const QString &name, const QString &icon, const QString &text, bool bold)
    {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setIcon(materialIcon(icon, accentOf(this), 22));
        button->setIconSize(QSize(22, 22));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 8px; color: palette(window-text); font-weight: %1; }")
                                  .arg(bold ? 700 : 500));
        return button;
    }

    void render()
    {
        // Same error and data rules as the list screen: an error counts only when no load is
        // running.
        const Loader<QList<Fornitore>> *loader = m_fornitori;
        const bool errore = loader && loader->hasError() && !loader->isLoading();
        const bool dati = loader && loader->hasData() && !errore;
        m_attesa->setVisible(!errore && !dati);
        m_mostrati.clear();
        QString messaggio;
        if (errore) {
            messaggio = QStringLiteral("Fornitori non caricati: ") + ApiClient::errMessage(loader->error());
            m_messaggio->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
        } else if (dati) {
            for (const Fornitore &f : *loader->data()) {
                if (fornitoreCorrisponde(f, m_cerca->text()))
                    m_mostrati.append(f);
            }
            // An empty loaded list and a search with no hits get different messages.
            if (m_mostrati.isEmpty())
                messaggio = loader->data()->isEmpty() ? QStringLiteral("Ancora nessun fornitore: aggiungilo qui sopra.")
                                                      : QStringLiteral("Nessuno con questo nome.");
            m_messaggio->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        }
        m_messaggio->setText(messaggio);
        m_messaggio->setVisible(!messaggio.isEmpty());
        QList<RigaLista> righe;
        for (const Fornitore &f : std::as_const(m_mostrati)) {
            RigaLista riga;
            riga.titolo = f.nome;
            if (!f.partitaIva.isEmpty())
                riga.sottotitolo = QStringLiteral("P.IVA ") + f.partitaIva;
            riga.attiva = true;
            riga.freccia = false;
            righe.append(riga);
        }
        m_lista->setRighe(righe);
        m_scroll->setVisible(!m_mostrati.isEmpty());
        // The sheet follows the list's height.
        updateGeometry();
        // The posted layout request runs on a later event-loop turn, after the list has taken its
        // new height.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    // Writes the choice before closing, so `scegliFornitore` returns it.
    void scegli(const Fornitore &fornitore)
    {
        *m_esito = fornitore;
        BottomSheet::closeWith(this, true);
    }

    QCoro::Task<> aggiungiNuovo()
    {
        // The picker may be gone when the form returns; `self` tells.
        QPointer<SceltaFornitore> self(this);
        std::optional<Fornitore> nuovo = co_await modificaFornitore(this);
        if (!self || !nuovo)
            co_return;
        scegli(*nuovo);
    }

    QPointer<StateScope> m_scope;
    std::shared_ptr<std::optional<Fornitore>> m_esito;
    QPointer<QWidget> m_window;
    Loader<QList<Fornitore>> *m_fornitori = nullptr;
    QList<Fornitore> m_mostrati;
    QLineEdit *m_cerca;
    RotellaAttesa *m_attesa;
    QLabel *m_messaggio;
    QScrollArea *m_scroll;
    ListaDipinta *m_lista;
};

} // namespace

QCoro::Task<std::optional<Fornitore>> modificaFornitore(QWidget *context, std::optional<Fornitore> esistente)
{
    // The shared optional outlives the form widget. The sheet's own return value is ignored, so
    // closing without saving yields an empty result.
    auto esito = std::make_shared<std::optional<Fornitore>>();
    auto *modulo = new ModuloFornitore(findAbove<StateScope>(context), std::move(esistente), esito);
    // Typing starts in the first field once the sheet is up.
    QTimer::singleShot(0, modulo, [modulo] { modulo->setFocus(); });
    BottomSheetOptions options;
    options.scrollControlled = true;
    QVariant chiuso = co_await BottomSheet::open(context, modulo, options);
    Q_UNUSED(chiuso);
    co_return *esito;
}

QCoro::Task<std::optional<Fornitore>> scegliFornitore(QWidget *context, bool nessuno)
{
    auto esito = std::make_shared<std::optional<Fornitore>>();
    // A missing context gives no window, so `sizeHint` applies no window-based limit.
    auto *scelta = new SceltaFornitore(findAbove<StateScope>(context), nessuno, esito, context ? context->window() : nullptr);
    QTimer::singleShot(0, scelta, [scelta] { scelta->setFocus(); });
    BottomSheetOptions options;
    options.scrollControlled = true;
    QVariant chiuso = co_await BottomSheet::open(context, scelta, options);
    Q_UNUSED(chiuso);
    co_return *esito;
}

// ---- the list screen ----

FornitoriScreen::FornitoriScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FornitoriScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The back button goes to "/merce" when nothing can be popped.
    outer->addWidget(barraFornitori(this, QStringLiteral("Fornitori"), QStringLiteral("/merce"), {}).barra);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("fornitoriScorri"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    // The 96 px bottom margin keeps the last card clear of the 56 px add button, which sits 16 px
    // above the bottom (56 + 16 = 72).
    centre->setContentsMargins(16, 16, 16, 96);
    m_corpo = new QWidget(page);
    m_corpo->setMaximumWidth(760);
    centre->addWidget(m_corpo, 1);
    auto *column = new QVBoxLayout(m_corpo);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The spinner's room above it goes with it: the first card starts right under the bar.
    m_attesaBox = new QWidget(m_corpo);
    auto *attesaColumn = new QVBoxLayout(m_attesaBox);
    attesaColumn->setContentsMargins(0, 40, 0, 0);
    m_attesa = new RotellaAttesa(32, {}, m_attesaBox);
    m_attesa->setObjectName(QStringLiteral("fornitoriAttesa"));
    attesaColumn->addWidget(m_attesa, 0, Qt::AlignHCenter);
    column->addWidget(m_attesaBox);
    m_errore = new QLabel(m_corpo);
    m_errore->setObjectName(QStringLiteral("fornitoriErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    column->addWidget(m_errore);
    m_cerca = campoRicerca(QStringLiteral("fornitoriCerca"), m_corpo);
    connect(m_cerca, &QLineEdit::textChanged, this, &FornitoriScreen::aggiorna);
    column->addWidget(m_cerca);
    m_lista = new ListaDipinta(ListaDipinta::Forma::Schede, m_corpo);
    m_lista->setObjectName(QStringLiteral("fornitoriLista"));
    m_lista->setAccessibleName(QStringLiteral("Fornitori"));
    // Opens the card of the row's supplier, taken from the filtered `m_mostrati`.
    connect(m_lista, &ListaDipinta::attivata, this, [this](int index) {
        if (index >= 0 && index < m_mostrati.size())
            apriSchedaFornitore(this, m_mostrati.at(index).id);
    });
    column->addWidget(m_lista);

    m_vuoto = new QWidget(m_corpo);
    m_vuoto->setObjectName(QStringLiteral("fornitoriVuoto"));
    auto *empty = new QVBoxLayout(m_vuoto);
    empty->setContentsMargins(24, 40, 24, 24);
    empty->setSpacing(10);
    auto *truck = new QLabel(m_vuoto);
    truck->setAlignment(Qt::AlignCenter);
    empty->addWidget(truck);
    auto *emptyTitle = new QLabel(QStringLiteral("Ancora nessun fornitore"), m_vuoto);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    empty->addWidget(emptyTitle);
    auto *emptyText = new QLabel(QStringLiteral("Nascono da soli dal ricevimento merce: fotografi la bolla, l'app legge chi la manda e tu "
                                                "confermi. Oppure aggiungine uno a mano col «+»."),
                                 m_vuoto);
    emptyText->setObjectName(QStringLiteral("fornitoriVuotoTesto"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setProperty("role", QStringLiteral("muted"));
    empty->addWidget(emptyText);
    column->addWidget(m_vuoto);
    column->addStretch(1);
    m_scroll->setWidget(page);
    outer->addWidget(m_scroll, 1);

    // The add button is a child of the screen, outside the layout; `placeFab` positions it over
    // the scroll area.
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("fornitoriAggiungi"));
    m_fab->setToolTip(QStringLiteral("Aggiungi un fornitore"));
    m_fab->setAccessibleName(QStringLiteral("Aggiungi un fornitore"));
    m_fab->setFixedSize(56, 56);
    m_fab->setIconSize(QSize(26, 26));
    m_fab->setCursor(Qt::PointingHandCursor);
    connect(m_fab, &QPushButton::clicked, this, [this] { spawn(aggiungi()); });
    // The add button, the error colour and the empty-state truck are recoloured on every theme
    // change.
    onThemeChange(this, [this, truck] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        m_fab->setIcon(materialIcon(QStringLiteral("add"), c.onAccent, 26));
        m_fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: none; }"
                                            "QPushButton:focus { border: 3px solid %2; }")
                                 .arg(c.accent.name(), c.text.name()));
        m_errore->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
        setIconPixmap(truck, QStringLiteral("local_shipping"), c.muted, 56);
    });

    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] {
        if (m_fornitori)
            m_fornitori->reload();
    });
    tiraPerAggiornare(m_scroll, [this] {
        if (m_fornitori)
            m_fornitori->reload();
    });
    // With no parent, binding waits for `event`; the first `render` shows the spinner.
    if (parent)
        bind();
    render();
}

bool FornitoriScreen::event(QEvent *event)
{
    // The state is found once the screen sits in the application's window.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

// This runs only while `m_scope` is null, so the list is connected once per bound scope.
void FornitoriScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    m_fornitori = &fornitoriProvider(*m_scope);
    connect(m_fornitori, &StateHolder::changed, this, &FornitoriScreen::render);
    m_fornitori->reload();
    render();
}

void FornitoriScreen::render()
{
    const Loader<QList<Fornitore>> *loader = m_fornitori;
    const bool errore = loader && loader->hasError() && !loader->isLoading();
    const bool dati = loader && loader->hasData() && !errore;
    m_attesaBox->setVisible(!errore && !dati);
    m_errore->setVisible(errore);
    if (errore)
        m_errore->setText(QStringLiteral("Fornitori non caricati: ") + ApiClient::errMessage(loader->error()));
    // The search field shows only with more than five suppliers; a short list needs no search.
    m_cerca->setVisible(dati && loader->data()->size() > 5);
    aggiorna();
}

void FornitoriScreen::aggiorna()
{
    const Loader<QList<Fornitore>> *loader = m_fornitori;
    // Data counts as shown even during a reload after an error, as in `render`.
    const bool dati = loader && loader->hasData() && !(loader->hasError() && !loader->isLoading());
    m_mostrati.clear();
    if (dati) {
        // A hidden search field's text is ignored. A query typed when the list was longer cannot
        // hide rows once the field disappears.
        const QString ricerca = m_cerca->isVisibleTo(m_corpo) ? m_cerca->text() : QString();
        for (const Fornitore &f : *loader->data()) {
            if (fornitoreCorrisponde(f, ricerca))
                m_mostrati.append(f);
        }
    }
    QList<RigaLista> righe;
    for (const Fornitore &f : std::as_const(m_mostrati)) {
        RigaLista riga;
        // The first letter of the name, uppercased, is used as the avatar; an empty name gets "?".
        riga.iniziale = f.nome.isEmpty() ? QStringLiteral("?") : f.nome.left(1).toUpper();
        riga.titolo = f.nome;
        riga.sottotitolo = sottotitoloFornitore(f);
        riga.attiva = true;
        righe.append(riga);
    }
    m_lista->setRighe(righe);
    m_lista->setVisible(!righe.isEmpty());
    // The empty state is only for a loaded, empty list. A search with no hits shows neither the
    // list nor this block.
    m_vuoto->setVisible(dati && loader->data()->isEmpty());
}

QCoro::Task<> FornitoriScreen::aggiungi()
{
    QPointer<FornitoriScreen> self(this);
    // The screen may have closed while the form was open; the new supplier's card opens only if it
    // still exists and something was saved.
    std::optional<Fornitore> nuovo = co_await modificaFornitore(this);
    if (!self || !nuovo)
        co_return;
    apriSchedaFornitore(this, nuovo->id);
}

void FornitoriScreen::placeFab()
{
    // With the scroll area's right edge at 399 and bottom at 799, a 56 px button goes to
    // (399-56-16, 799-56-16) = (327, 727).
    m_fab->move(m_scroll->geometry().right() - m_fab->width() - 16, m_scroll->geometry().bottom() - m_fab->height() - 16);
    // Raised so the scroll area, created earlier, never covers it.
    m_fab->raise();
}

void FornitoriScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The position depends on the scroll area's geometry, so it is recomputed after every resize.
    placeFab();
}

} // namespace haccp
