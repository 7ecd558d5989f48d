/*
 * Shows the site's non-conformities as cards, switched between open and closed by a two-button
 * selector, and lets the user close an open one through a bottom sheet. The list comes from a
 * Loader whose fetch, set in bind(), asks the scope's HaccpApi for all non-conformities and keeps
 * those whose status matches the current filter. render() rebuilds the whole list every time the
 * loader changes. A card tap or its "Chiudi" button runs chiudi(), which awaits FoglioChiusura;
 * the sheet validates the chosen corrective action, sends it, and returns true only after the
 * server accepted it. bind() needs a StateScope above the widget, so it runs at construction when
 * a parent is given, else on the first ParentChange or Show that finds one.
 */
#include "features/non_conformita/non_conformita_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/theme/gravita.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Cap on the free text of the closing sheet: limitaTesto() cuts anything longer, and the counter
// shows the length against it, e.g. "120/450".
constexpr int kMaxTesto = 450;

// Action lists offered by azioniPer(). Each ends with kAltro, which makes the free text mandatory
// (at least 3 characters after trimming) and turns it into the whole action text.
const QStringList kTemperatura{QStringLiteral("Prodotti controllati: ancora buoni"),
                               QStringLiteral("Prodotti eliminati"),
                               QStringLiteral("Prodotti spostati in un altro frigo"),
                               QStringLiteral("Frigo regolato: temperatura tornata nei limiti"),
                               QStringLiteral("Porta chiusa bene"),
                               QStringLiteral("Tecnico chiamato"),
                               NonConformitaScreen::kAltro};
const QStringList kProdotto{QStringLiteral("Prodotto eliminato"), QStringLiteral("Reso al fornitore"),
                            QStringLiteral("Lotto controllato: nessun altro prodotto coinvolto"), QStringLiteral("Etichetta corretta"),
                            NonConformitaScreen::kAltro};
const QStringList kProcesso{QStringLiteral("Prodotto eliminato"), QStringLiteral("Processo rifatto"),
                            QStringLiteral("Prodotto consumato subito"), QStringLiteral("Attrezzatura controllata"),
                            NonConformitaScreen::kAltro};
const QStringList kGenerale{QStringLiteral("Prodotto eliminato"), QStringLiteral("Pulizia rifatta"),   QStringLiteral("Fornitore avvisato"),
                            QStringLiteral("Personale avvisato"), QStringLiteral("Tecnico chiamato"), QStringLiteral("Guasto riparato"),
                            NonConformitaScreen::kAltro};

// A missing description becomes an empty string; callers skip the description label when the
// trimmed, date-formatted result is empty.
QString descrizioneDi(const NonConformita &nc)
{
    return Formato::dateNelTesto(nc.description.value_or(QString()).trimmed());
}

// The pill's colour follows the severity and is recomputed by the theme style-sheet callback, so a
// theme switch repaints it; the background is the same colour at 12% opacity.
QLabel *pillola(const QString &text, const QString &severity, QWidget *parent)
{
    auto *pill = new QLabel(text, parent);
    setThemeStyleSheet(pill, [pill, severity](const ThemeColors &) {
        const QColor color = coloreGravita(pill, severity);
        return QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; %3; font-weight: 700;")
            .arg(rgbaCss(color, 0.12), color.name(), fontSizeCss(11.5));
    });
    return pill;
}

// The sheet that closes one non-conformity with its corrective action.
class FoglioChiusura : public QWidget {
public:
    // The scope is held as a QPointer because the sheet may outlive it while a save is awaited;
    // the non-conformity is taken by value and kept whole for the title, severity line, action
    // list and server id.
    FoglioChiusura(StateScope &scope, NonConformita nc) : m_scope(&scope), m_nc(std::move(nc))
    {
        setObjectName(QStringLiteral("foglioChiusuraNc"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 20);
        column->setSpacing(10);
        auto *title = new QLabel(m_nc.title, this);
        title->setObjectName(QStringLiteral("ncFoglioTitolo"));
        title->setProperty("role", QStringLiteral("titleMedium"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto *severity = new QLabel(etichettaGravita(m_nc.severity) + QStringLiteral(" • aperta il ")
                                        + Formato::istante(std::optional<QDateTime>(m_nc.createdAt)),
                                    this);
        setThemeStyleSheet(severity, [severity, gravita = m_nc.severity](const ThemeColors &) {
            return QStringLiteral("color: %1; %2; font-weight: 600;").arg(coloreGravita(severity, gravita).name(), fontSizeCss(12.5));
        });
        column->addWidget(severity);
        const QString description = descrizioneDi(m_nc);
        if (!description.isEmpty()) {
            auto *text = new QLabel(description, this);
            text->setWordWrap(true);
            text->setTextFormat(Qt::PlainText);
            column->addWidget(text);
        }

        auto *actionLabel = new QLabel(QStringLiteral("Cosa è stato fatto"), this);
        actionLabel->setProperty("role", QStringLiteral("titleSmall"));
        column->addSpacing(4);
        column->addWidget(actionLabel);
        m_azione = new QComboBox(this);
        rotellaSoloConFuoco(m_azione);
        m_azione->setObjectName(QStringLiteral("ncAzione"));
        m_azione->addItems(NonConformitaScreen::azioniPer(m_nc));
        // After addItems() the combo selects its first item; resetting to -1 shows the
        // placeholder, so nothing counts as chosen until the user picks, and salva() refuses until
        // then.
        m_azione->setCurrentIndex(-1);
        m_azione->setPlaceholderText(QStringLiteral("Scegli…"));
        m_azione->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_azione->setMinimumContentsLength(12);
        // Connected only after the reset to -1, so that change does not reach this lambda while
        // m_errore is not yet created. A new choice clears the error and re-renders, switching the
        // text prompt between mandatory and optional.
        connect(m_azione, &QComboBox::currentIndexChanged, this, [this] {
            m_errore->setMessage({});
            render();
        });
        column->addWidget(m_azione);

        m_etichettaTesto = new QLabel(this);
        m_etichettaTesto->setProperty("role", QStringLiteral("titleSmall"));
        column->addWidget(m_etichettaTesto);
        m_testo = new QPlainTextEdit(this);
        m_testo->setObjectName(QStringLiteral("ncTesto"));
        m_testo->setTabChangesFocus(true);
        // Three lines of the widget's font plus 26 px for frame and margins.
        m_testo->setFixedHeight(QFontMetrics(m_testo->font()).lineSpacing() * 3 + 26);
        connect(m_testo, &QPlainTextEdit::textChanged, this, [this] { limitaTesto(); });
        column->addWidget(m_testo);
        m_contatore = new QLabel(this);
        m_contatore->setObjectName(QStringLiteral("ncContatore"));
        m_contatore->setProperty("role", QStringLiteral("muted"));
        column->addWidget(m_contatore, 0, Qt::AlignRight);

        // Created after the combo's connection refers to it; it is only reached on later user
        // changes.
        m_errore = new RigaErrore({}, this);
        m_errore->setObjectName(QStringLiteral("ncErrore"));
        column->addWidget(m_errore);

        m_bottone = new BottoneRotella(QStringLiteral("ncChiudiConferma"), this);
        // Each click starts a new salva() coroutine; repeated clicks during a save return at once
        // through the m_saving check.
        connect(m_bottone, &QPushButton::clicked, this, [this] { spawn(salva()); });
        column->addWidget(m_bottone);
        // First pass sets the prompt, the "0/450" counter and the button's text and icon.
        render();
        // A chosen action or a written line is not dropped by a stray Escape or tap outside.
        // While the closing is on its way nothing is lost by leaving: its outcome still reaches the list.
        chiediPrimaDiChiudere(this, [this] {
            return !m_saving && (m_azione->currentIndex() >= 0 || !m_testo->toPlainText().trimmed().isEmpty());
        });
    }

private:
    // Empty when nothing is chosen, which salva() treats as a missing action; otherwise the
    // visible item text, compared against kAltro.
    [[nodiscard]] QString azione() const { return m_azione->currentIndex() < 0 ? QString() : m_azione->currentText(); }

    // The signal blocker stops setPlainText() from emitting textChanged again and re-entering this
    // method; the cursor is moved to the end because replacing the text resets it. Pasting 500
    // characters keeps the first 450.
    void limitaTesto()
    {
        const QString text = m_testo->toPlainText();
        if (text.size() > kMaxTesto) {
            const QSignalBlocker quiet(m_testo);
            m_testo->setPlainText(text.left(kMaxTesto));
            m_testo->moveCursor(QTextCursor::End);
        }
        render();
    }

    // Derives every changeable part of the sheet from three inputs: m_saving, the chosen action
    // and the text length. While saving, the combo and button are disabled and the button shows
    // only its spinner, with no text or icon.
    void render()
    {
        m_etichettaTesto->setText(azione() == NonConformitaScreen::kAltro ? QStringLiteral("Scrivi cosa è stato fatto")
                                                                          : QStringLiteral("Vuoi aggiungere qualcosa? (facoltativo)"));
        m_contatore->setText(QStringLiteral("%1/%2").arg(m_testo->toPlainText().size()).arg(kMaxTesto));
        m_azione->setEnabled(!m_saving);
        m_bottone->setEnabled(!m_saving);
        m_bottone->setText(m_saving ? QString() : QStringLiteral("Chiudi la non conformità"));
        m_bottone->setIcon(m_saving ? QIcon() : materialIcon(QStringLiteral("task_alt"), themeColors(isDarkContext(this)).onAccent, 20));
        m_bottone->rotella()->setVisible(m_saving);
    }

    // Checks run in order: no action, then kAltro with a short text, then a lost scope. Example:
    // kAltro with "ok" (2 characters) stops at the second check with "Scrivi cosa è stato fatto.".
    QCoro::Task<> salva()
    {
        if (m_saving)
            co_return;
        const QString libero = m_testo->toPlainText().trimmed();
        const QString scelta = azione();
        if (scelta.isEmpty()) {
            m_errore->setMessage(QStringLiteral("Scegli cosa è stato fatto: senza, non si chiude."));
            co_return;
        }
        if (scelta == NonConformitaScreen::kAltro && libero.size() < 3) {
            m_errore->setMessage(QStringLiteral("Scrivi cosa è stato fatto."));
            co_return;
        }
        if (!m_scope)
            co_return;
        const QString text = NonConformitaScreen::testoAzione(scelta, libero);
        // Guards taken before the await: the sheet or the scope may be destroyed while the request
        // runs. The API is held as a shared_ptr so the call keeps its client.
        QPointer<FoglioChiusura> self(this);
        QPointer<StateScope> scope(m_scope);
        const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
        // Set before the await so render() locks the controls, and so the ask-before-close
        // predicate stops asking while the request is out.
        m_saving = true;
        m_errore->setMessage({});
        render();
        try {
            co_await api->chiudiNonConformita(m_nc.id, text);
        } catch (...) {
            // On failure only a still-living sheet is touched: saving ends, the server's message
            // is shown and the controls are enabled again for a retry.
            if (self) {
                self->m_saving = false;
                self->m_errore->setMessage(ApiClient::errMessage(std::current_exception()));
                self->render();
            }
            co_return;
        }
        if (self && self->isVisible()) {
            // Returns true to chiudi(), which then notifies and shows the snack itself.
            BottomSheet::closeWith(self, true);
            co_return;
        }
        // Dismissed while the closing ran: the server closed it all the same, and the lists
        // must stop offering it.
        if (scope)
            notifyAttivitaChanged(*scope);
    }

    QPointer<StateScope> m_scope;
    NonConformita m_nc;
    bool m_saving = false;
    QComboBox *m_azione;
    QLabel *m_etichettaTesto;
    QPlainTextEdit *m_testo;
    QLabel *m_contatore;
    RigaErrore *m_errore;
    BottoneRotella *m_bottone;
};

} // namespace

// Matches the lowercased title in a fixed order and returns the first list that fits. "Temperatura
// frigo alta" gives kTemperatura; "Latte scaduto" contains "scad" and gives kProdotto;
// "Abbattimento lungo" gives kProcesso; "Temperatura scongelamento" still gives kTemperatura,
// since that check comes first; anything unmatched gets kGenerale.
QStringList NonConformitaScreen::azioniPer(const NonConformita &nc)
{
    const QString t = nc.title.toLower();
    if (t.startsWith(QLatin1String("temperatura")))
        return kTemperatura;
    if (t.startsWith(QLatin1String("prodotto rimosso")) || t.contains(QLatin1String("scad")))
        return kProdotto;
    if (t.contains(QLatin1String("abbatt")) || t.contains(QLatin1String("scongel")) || t.contains(QLatin1String("apertura"))
        || t.contains(QLatin1String("profilo")))
        return kProcesso;
    return kGenerale;
}

// Builds the text sent to the server. ("Porta chiusa bene", "") gives "Porta chiusa bene";
// ("Tecnico chiamato", "torna lunedì") gives "Tecnico chiamato. torna lunedì"; with kAltro only
// the free text is sent.
QString NonConformitaScreen::testoAzione(const QString &azione, const QString &testoLibero)
{
    if (azione == kAltro)
        return testoLibero;
    return testoLibero.isEmpty() ? azione : azione + QStringLiteral(". ") + testoLibero;
}

// The preselected id only moves that card to the top and highlights it; it is not cleared after
// use. Without a parent the screen cannot find its scope yet, so binding waits for event().
NonConformitaScreen::NonConformitaScreen(std::optional<qint64> preselezionata, QWidget *parent)
    : QWidget(parent), m_preselezionata(preselezionata), m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("NonConformitaScreen"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);

    auto *selector = new QWidget(body);
    selector->setObjectName(QStringLiteral("ncSelettore"));
    auto *segments = new QHBoxLayout(selector);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Two Tab stops, each chosen with Space or Return as with a click: the pair is not an exclusive
    // group, whose unchosen button Tab skips and whose chosen one ignores Space.
    const auto segment = [&](const QString &name, const QString &text, const QString &icon, const QString &value) {
        auto *b = new QPushButton(text, selector);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(materialIcon(icon, accentOf(this), 18));
        b->setProperty("segment", true);
        segments->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, value] { setFiltro(value); });
        return b;
    };
    // Filter values are "aperte" and "chiuse"; every comparison tests against "chiuse", so any
    // other value counts as open.
    m_aperte = segment(QStringLiteral("ncAperte"), QStringLiteral("Aperte"), QStringLiteral("assignment_late"), QStringLiteral("aperte"));
    m_chiuse = segment(QStringLiteral("ncChiuse"), QStringLiteral("Chiuse"), QStringLiteral("task_alt"), QStringLiteral("chiuse"));
    m_aperte->setChecked(true);
    // The ring of the keyboard's segment: this sheet's border would hide the application's one.
    setThemeStyleSheet(selector, [](const ThemeColors &c) {
        return QStringLiteral("QPushButton[segment=\"true\"] { border: 1px solid %1; border-radius: 0; padding: 8px 12px; color: %2; }"
                              "QPushButton#ncAperte { border-top-left-radius: 16px; border-bottom-left-radius: 16px; }"
                              "QPushButton#ncChiuse { border-top-right-radius: 16px; border-bottom-right-radius: 16px;"
                              " border-left: none; }"
                              "QPushButton[segment=\"true\"]:checked { background: %3; color: %4; }"
                              "QPushButton[segment=\"true\"][focusTastiera=\"true\"],"
                              " QPushButton#ncChiuse[focusTastiera=\"true\"] { border: 2px solid %4; }")
            .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.16), c.accent.name());
    });
    selector->setMaximumWidth(420);
    column->addWidget(selector, 0, Qt::AlignHCenter);

    m_scroll->setObjectName(QStringLiteral("ncLista"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    ScaffoldArgs args;
    args.title = QStringLiteral("Non conformità");
    ContentScaffold::riempi(this, body, args);

    // Refresh shortcut reloads only once bound, since the loader has no fetch before bind().
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] {
        if (m_scope)
            m_nc.reload();
    });
    // Any loader change (loading started, data, error, reset) rebuilds the list.
    connect(&m_nc, &StateHolder::changed, this, &NonConformitaScreen::render);
    if (parent)
        bind();
    render();
}

// Retries binding on each parent change or show until a StateScope is found; once bound, the check
// is skipped.
bool NonConformitaScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void NonConformitaScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    QPointer<NonConformitaScreen> self(this);
    // The fetch reads m_filtro when it runs, not when it is set, so a reload after setFiltro()
    // loads the new filter. It throws if the screen or scope is gone, which the loader will hold
    // as its error.
    m_nc.setFetch([scope, self]() -> QCoro::Task<QList<NonConformita>> {
        if (!scope || !self)
            throw AppError(QStringLiteral("sessione chiusa"));
        const bool chiuse = self->m_filtro == QLatin1String("chiuse");
        const auto api = scope->haccpApi();
        const QList<NonConformita> all = co_await api->listNonConformita();
        QList<NonConformita> kept;
        for (const NonConformita &nc : all) {
            // A status of exactly "chiusa" goes to the closed list; every other status, including
            // unknown ones, goes to the open list.
            if ((nc.status == QLatin1String("chiusa")) == chiuse)
                kept.append(nc);
        }
        co_return kept;
    });
    // Both the activity and the data refresh holders of the scope, plus a new session for the
    // site, reload the list.
    for (StateHolder *trigger : {static_cast<StateHolder *>(&m_scope->attivitaRefresh()), static_cast<StateHolder *>(&m_scope->dataRefresh())})
        connect(trigger, &StateHolder::changed, this, [this] { m_nc.reload(); });
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_nc.reload(); });
    m_nc.reload();
}

// The check states are set again even when the filter is unchanged: clicking an already checked
// checkable button unchecks it, and this puts it back, keeping exactly one segment checked.
void NonConformitaScreen::setFiltro(const QString &filtro)
{
    m_aperte->setChecked(filtro != QLatin1String("chiuse"));
    m_chiuse->setChecked(filtro == QLatin1String("chiuse"));
    if (filtro == m_filtro)
        return;
    m_filtro = filtro;
    // The other filter's list is not shown while this one loads.
    m_nc.reset();
    if (m_scope)
        m_nc.reload();
}

void NonConformitaScreen::render()
{
    // Built anew at every reload: the card that held the focus gets it back, the one now in its
    // place when it left the list (closed), else the page's first control.
    const FuocoPrima prima = ricordaFuocoIn(m_scroll->widget());
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ncContenuto"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 24);
    column->setSpacing(10);
    const auto centred = [&](QWidget *w) {
        column->addStretch(1);
        column->addWidget(w, 0, Qt::AlignHCenter);
        column->addStretch(2);
    };

    // The error replaces the list only when no retry is loading; during a retry the later branches
    // decide what is shown.
    if (m_nc.hasError() && !m_nc.isLoading()) {
        auto *text = new QLabel(QStringLiteral("Non riesco a caricarle: ") + ApiClient::errMessage(m_nc.error()), content);
        text->setObjectName(QStringLiteral("ncErroreCaricamento"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        centred(text);
    } else if (!m_nc.hasData()) {
        centred(new RotellaAttesa(32, {}, content));
    } else if (m_nc.data()->isEmpty()) {
        const bool aperte = m_filtro != QLatin1String("chiuse");
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("ncVuoto"));
        auto *l = new QVBoxLayout(empty);
        auto *icon = new QLabel(empty);
        setIconPixmap(icon, aperte ? QStringLiteral("check_circle") : QStringLiteral("inbox"), aperte ? successOf(this) : mutedOf(this),
                      48);
        icon->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel(aperte ? QStringLiteral("Nessuna non conformità aperta") : QStringLiteral("Nessuna non conformità chiusa"), empty);
        text->setObjectName(QStringLiteral("ncVuotoTesto"));
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(icon);
        l->addWidget(text);
        centred(empty);
    } else {
        // The preselected card goes first; the others keep the server's order.
        QList<NonConformita> first;
        QList<NonConformita> others;
        for (const NonConformita &nc : *m_nc.data())
            (m_preselezionata && nc.id == *m_preselezionata ? first : others).append(nc);
        for (const NonConformita &nc : std::as_const(first))
            column->addWidget(scheda(nc, true));
        for (const NonConformita &nc : std::as_const(others))
            column->addWidget(scheda(nc, false));
        column->addStretch(1);
    }
    // The old content is taken out of the scroll area first, hidden so it does not linger on
    // screen, and deleted later from the event loop.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    // Focus is restored only after the new content is installed, so the remembered card can be
    // found in it.
    restituisciFuoco(prima);
}

// Open cards respond to a tap and carry a "Chiudi" button; closed ones get an empty tap handler
// and show the closing date and the action taken. The style rule is tied to the id-based object
// name so it styles the card frame and not its child labels.
QWidget *NonConformitaScreen::scheda(const NonConformita &nc, bool preselezionata)
{
    const bool aperta = nc.status != QLatin1String("chiusa");
    std::function<void()> onTap;
    if (aperta)
        onTap = [this, nc] { spawn(chiudi(nc)); };
    auto *card = new SchedaCliccabile(onTap, nullptr);
    card->setObjectName(QStringLiteral("ncScheda_%1").arg(nc.id));
    card->setProperty("preselezionata", preselezionata);
    card->setStyleSheet(QStringLiteral("QFrame#ncScheda_%1 { background: palette(base); border: %2; border-radius: 14px; }")
                            .arg(nc.id)
                            .arg(preselezionata ? QStringLiteral("2px solid palette(highlight)") : QStringLiteral("1px solid palette(mid)")));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *pill = pillola(etichettaGravita(nc.severity), nc.severity, card);
    pill->setObjectName(QStringLiteral("ncGravita"));
    top->addWidget(pill, 0, Qt::AlignTop);
    auto *title = new QLabel(nc.title, card);
    title->setObjectName(QStringLiteral("ncTitolo"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 700; %1;").arg(fontSizeCss(14.5)));
    top->addWidget(title, 1);
    column->addLayout(top);

    QString opened = QStringLiteral("Aperta il ") + Formato::istante(std::optional<QDateTime>(nc.createdAt));
    const QString who = nc.operatorName.value_or(QString()).trimmed();
    if (!who.isEmpty())
        opened += QStringLiteral(" • ") + who;
    auto *meta = new QLabel(opened, card);
    meta->setObjectName(QStringLiteral("ncAperta"));
    meta->setProperty("role", QStringLiteral("muted"));
    column->addWidget(meta);

    const QString description = descrizioneDi(nc);
    if (!description.isEmpty()) {
        // Open cards show up to four lines of description, closed ones two.
        auto *text = new EtichettaTroncata(description, aperta ? 4 : 2, card);
        text->setObjectName(QStringLiteral("ncDescrizione"));
        column->addWidget(text);
    }

    if (aperta) {
        auto *close = new QPushButton(QStringLiteral("Chiudi"), card);
        close->setObjectName(QStringLiteral("ncChiudi"));
        close->setIcon(materialIcon(QStringLiteral("task_alt"), accentOf(this), 18));
        close->setCursor(Qt::PointingHandCursor);
        setThemeStyleSheet(close, [](const ThemeColors &c) {
            return QStringLiteral("QPushButton { background: %1; padding: 8px 14px; }").arg(rgbaCss(c.accent, 0.14));
        });
        connect(close, &QPushButton::clicked, this, [this, nc] { spawn(chiudi(nc)); });
        column->addWidget(close, 0, Qt::AlignRight);
    } else {
        QString closed = QStringLiteral("Chiusa");
        if (nc.resolvedAt)
            closed += QStringLiteral(" il ") + Formato::istante(nc.resolvedAt);
        auto *label = new QLabel(closed, card);
        label->setObjectName(QStringLiteral("ncChiusa"));
        setThemeStyleSheet(label, [](const ThemeColors &c) {
            return QStringLiteral("color: %1; font-weight: 600; %2;").arg(c.success.name(), fontSizeCss(12.5));
        });
        column->addWidget(label);
        const QString action = nc.azioneCorrettiva.value_or(QString()).trimmed();
        if (!action.isEmpty()) {
            auto *a = new QLabel(QStringLiteral("Azione: ") + action, card);
            a->setObjectName(QStringLiteral("ncAzioneFatta"));
            a->setWordWrap(true);
            column->addWidget(a);
        }
    }
    return card;
}

// Takes the non-conformity by value because the coroutine outlives the card that started it. Only
// a true result with both the screen and the scope still alive notifies the change and shows the
// snack; a dismissed sheet or failed save does nothing here.
QCoro::Task<> NonConformitaScreen::chiudi(NonConformita nc)
{
    if (!m_scope)
        co_return;
    QPointer<NonConformitaScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    BottomSheetOptions options;
    const QVariant result = co_await BottomSheet::open(this, new FoglioChiusura(*m_scope, std::move(nc)), options);
    if (!result.toBool() || !self || !scope)
        co_return;
    notifyAttivitaChanged(*scope);
    showAppSnack(self, QStringLiteral("Non conformità chiusa"));
}

} // namespace haccp
