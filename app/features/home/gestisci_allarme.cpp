/*
 * Shows the dialog for one temperature alarm and carries it through taking charge, recording a
 * fresh reading and, for a manager, writing the resolution. gestisciAllarme builds the dialog
 * around a PannelloAllarme inside a scroll area, waits for it to end, and then reloads the
 * activity lists, shows a confirmation or moves to the configuration screen. The panel sends each
 * request to the HACCP API from a coroutine; on success it closes the dialog with Accepted. An
 * Esito shared between the two outlives the panel, so a write that lands after the dialog has gone
 * still triggers a reload. render() is the single place that turns the panel's state fields into
 * visibility, texts and enabled flags, and every action calls it after changing state.
 */
#include "features/home/gestisci_allarme.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/valori.h"
#include "features/home/home_parts.h"
#include "features/home/selettore_prodotti.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottone_rotella.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/flow_layout.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace haccp {

namespace {

// Quick actions offered as chips; each click appends one to the action field through
// aggiungiAzione.
const QStringList kAzioni{QStringLiteral("Porta chiusa bene"), QStringLiteral("Sbrinamento"), QStringLiteral("Termostato regolato"),
                          QStringLiteral("Prodotti spostati in un altro frigo"), QStringLiteral("Tecnico chiamato")};

// Reads an id from the text testoId gives for the value, trimmed; for example " 12 " gives 12,
// while text that is not a whole number gives no id.
std::optional<qint64> idOf(const QJsonValue &value)
{
    bool ok = false;
    const qint64 id = testoId(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A limit as sent (number or text), none when it does not read.
std::optional<double> limite(const QJsonValue &value)
{
    return leggiValore(value.isDouble() ? testoId(value) : value.toString());
}

// A field counts as present only when it is neither null nor missing, so an explicit null and an
// absent key are treated alike.
bool presente(const QJsonValue &v)
{
    return !v.isNull() && !v.isUndefined();
}

// What the dialog leaves behind when it closes.
struct Esito {
    // Set when a write succeeded while the dialog was still open; gestisciAllarme reloads once for
    // it when the dialog ends.
    bool cambiato = false;
    // Set by "Correggi i limiti": after the dialog ends, gestisciAllarme routes to the
    // configuration screen.
    bool vaiConfig = false;
    // Set once the dialog has ended and its reload was decided.
    bool finito = false;
    // Guarded pointer: a write that ends after the scope is destroyed notifies nobody instead of
    // touching a dead object.
    QPointer<StateScope> scope;

    // A write the backend accepted: the lists reload when the dialog ends, or at once when a
    // dismissed dialog's request ends after it.
    void scritto()
    {
        // Before the dialog ends, only mark the change, so many writes produce one reload;
        // afterwards nobody will read the flag, so notify directly.
        if (!finito)
            cambiato = true;
        else if (scope)
            notifyAttivitaChanged(*scope);
    }
};

// The content of the alarm dialog: it carries one alarm through taking in charge, a new reading
// and the resolution, and closes its dialog with true once one of them made the alarm change.
class PannelloAllarme : public QWidget {
public:
    // The panel is parented to the dialog here, but the scroll area reparents it; m_dialog keeps
    // the dialog itself for done() and size limits. The esito is shared with gestisciAllarme and
    // with every request the panel starts.
    PannelloAllarme(QDialog *dialog, StateScope &scope, QJsonObject allarme, qint64 id, std::shared_ptr<Esito> esito)
        : QWidget(dialog), m_dialog(dialog), m_scope(&scope), m_allarme(std::move(allarme)), m_id(id), m_esito(std::move(esito))
    {
        setObjectName(QStringLiteral("allarmePannello"));
        const auto &user = scope.authController().state().user;
        // With no signed-in user the panel behaves as for a non-manager: no resolution block and
        // no limit correction.
        m_puoRisolvere = user && user->canManage();
        // An alarm that already has a return reading opens straight on its resolved state,
        // skipping the reading block.
        m_rientrato = presente(m_allarme.value(QStringLiteral("rientro_log_id")));
        // Limits parsed once; an absent or unreadable one leaves that side unchecked in segna().
        m_min = limite(m_allarme.value(QStringLiteral("point_min")));
        m_max = limite(m_allarme.value(QStringLiteral("point_max")));
        build();
        // restyle() ends in render(), so a theme change also refreshes the status icon colours.
        onThemeChange(this, [this] { restyle(); });
        // render() must run after build(): it shows and hides the widgets build() created.
        render();
        // A reading not yet recorded, or what the resolution says and the products it names: an
        // Escape out of habit would drop them. "Indietro" leaves without asking.
        chiediPrimaDiChiudere(dialog, [self = QPointer<PannelloAllarme>(this)] {
            // The check holds the panel through a QPointer so it answers false once the panel is
            // gone, and answers false while a request runs. A typed reading counts only while it
            // differs from the last recorded one in m_segnata.
            return self && !self->m_busy
                   && ((!self->m_rientrato && self->m_temperatura->text().trimmed() != self->m_segnata)
                       || !self->m_azione->toPlainText().trimmed().isEmpty() || !self->m_prodotti.isEmpty());
        });
    }

private:
    // m_allarme is never rewritten after construction, so status() keeps the value the dialog
    // opened with.
    [[nodiscard]] QString status() const { return m_allarme.value(QStringLiteral("status")).toString(); }

    // Creates every widget once; what is visible is decided afterwards by render().
    void build()
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(22, 20, 22, 16);
        column->setSpacing(10);

        auto *title = new QLabel(m_allarme.value(QStringLiteral("point_name")).toString() + QStringLiteral(" — ")
                                     + Formato::temperatura(m_allarme.value(QStringLiteral("temperature"))),
                                 this);
        title->setObjectName(QStringLiteral("allarmeTitolo"));
        title->setProperty("role", QStringLiteral("titleMedium"));
        title->setWordWrap(true);
        column->addWidget(title);

        auto *stateRow = new QHBoxLayout;
        stateRow->setSpacing(8);
        m_statoIcona = new QLabel(this);
        stateRow->addWidget(m_statoIcona, 0, Qt::AlignTop);
        m_stato = new QLabel(this);
        m_stato->setObjectName(QStringLiteral("allarmeStato"));
        m_stato->setWordWrap(true);
        stateRow->addWidget(m_stato, 1);
        column->addLayout(stateRow);

        m_comeSiChiude = comeSiChiude();
        column->addWidget(m_comeSiChiude);

        // Hidden by render() unless the alarm's status is "preso_in_carico".
        m_presaDa = new QLabel(QStringLiteral("Presa in carico da ") + m_allarme.value(QStringLiteral("taken_by_name")).toString(), this);
        m_presaDa->setObjectName(QStringLiteral("allarmePresaDa"));
        m_presaDa->setProperty("role", QStringLiteral("muted"));
        column->addWidget(m_presaDa);

        m_titolare = new QLabel(this);
        m_titolare->setObjectName(QStringLiteral("allarmeChiudeTitolare"));
        m_titolare->setProperty("role", QStringLiteral("muted"));
        m_titolare->setWordWrap(true);
        column->addWidget(m_titolare);
        // General error line, used for messages while not resolving; render() moves the same
        // message under the action field while resolving.
        m_errore = new RigaErrore({}, this);
        m_errore->setObjectName(QStringLiteral("allarmeErrore"));
        column->addWidget(m_errore);

        // The reading block.
        m_lettura = new QWidget(this);
        m_lettura->setObjectName(QStringLiteral("allarmeLettura"));
        auto *reading = new QVBoxLayout(m_lettura);
        reading->setContentsMargins(0, 4, 0, 0);
        reading->setSpacing(6);
        auto *heading = new QLabel(QStringLiteral("La temperatura adesso"), m_lettura);
        heading->setProperty("role", QStringLiteral("titleSmall"));
        reading->addWidget(heading);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_segno = new QToolButton(m_lettura);
        m_segno->setObjectName(QStringLiteral("allarmeSegno"));
        m_segno->setText(QStringLiteral("±"));
        m_segno->setToolTip(QStringLiteral("Cambia il segno"));
        m_segno->setAccessibleName(QStringLiteral("Cambia il segno"));
        m_segno->setMinimumSize(40, 40);
        row->addWidget(m_segno);
        m_temperatura = new QLineEdit(m_lettura);
        m_temperatura->setObjectName(QStringLiteral("allarmeTemperatura"));
        m_temperatura->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Placeholder is two degrees under the upper limit, or under 6 when there is none: a
        // maximum of 8 gives "es. 6".
        m_temperatura->setPlaceholderText(QStringLiteral("es. ") + Formato::gradi(m_max.value_or(6) - 2));
        m_temperatura->setAccessibleName(QStringLiteral("La temperatura adesso, in gradi"));
        row->addWidget(m_temperatura, 1);
        auto *unit = new QLabel(QStringLiteral("°C"), m_lettura);
        row->addWidget(unit);
        m_segna = new QPushButton(QStringLiteral("Segna"), m_lettura);
        m_segna->setObjectName(QStringLiteral("allarmeSegna"));
        row->addWidget(m_segna);
        reading->addLayout(row);
        // Holds the reading's validation and request errors; render() hides it while its text is
        // empty.
        m_erroreTemperatura = new EtichettaTroncata({}, 3, m_lettura);
        m_erroreTemperatura->setObjectName(QStringLiteral("allarmeErroreTemperatura"));
        reading->addWidget(m_erroreTemperatura);
        column->addWidget(m_lettura);

        // The resolution block, for a manager once the temperature is back.
        m_risoluzione = new QWidget(this);
        m_risoluzione->setObjectName(QStringLiteral("allarmeRisoluzione"));
        auto *res = new QVBoxLayout(m_risoluzione);
        res->setContentsMargins(0, 4, 0, 0);
        res->setSpacing(8);
        auto *chips = new QWidget(m_risoluzione);
        auto *flow = new FlowLayout(chips, 6);
        for (const QString &azione : kAzioni) {
            auto *chip = new QPushButton(azione, chips);
            chip->setObjectName(QStringLiteral("allarmeChip"));
            chip->setProperty("chip", true);
            chip->setCursor(Qt::PointingHandCursor);
            // The chip's text is captured by value, so each chip appends its own action.
            connect(chip, &QPushButton::clicked, this, [this, azione] { aggiungiAzione(azione); });
            flow->addWidget(chip);
            m_chips.append(chip);
        }
        res->addWidget(chips);
        auto *actionLabel = new QLabel(QStringLiteral("Azione immediata"), m_risoluzione);
        actionLabel->setProperty("role", QStringLiteral("titleSmall"));
        res->addWidget(actionLabel);
        m_azione = new QPlainTextEdit(m_risoluzione);
        m_azione->setObjectName(QStringLiteral("allarmeAzione"));
        m_azione->setPlaceholderText(QStringLiteral("es. guarnizione sostituita, prodotti spostati"));
        m_azione->setAccessibleName(QStringLiteral("Azione immediata"));
        m_azione->setTabChangesFocus(true);
        // Two lines of the current font plus 22 pixels of margin, so the field stays compact yet
        // shows a second line.
        m_azione->setFixedHeight(QFontMetrics(m_azione->font()).lineSpacing() * 2 + 22);
        actionLabel->setBuddy(m_azione);
        res->addWidget(m_azione);
        m_erroreAzione = new RigaErrore({}, m_risoluzione);
        m_erroreAzione->setObjectName(QStringLiteral("allarmeErroreAzione"));
        res->addWidget(m_erroreAzione);
        m_boxProdotti = new QFrame(m_risoluzione);
        m_boxProdotti->setObjectName(QStringLiteral("allarmeBoxProdotti"));
        auto *box = new QHBoxLayout(m_boxProdotti);
        box->setContentsMargins(12, 8, 8, 8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *boxLabel = new QLabel(QStringLiteral("Prodotti coinvolti (facoltativo)"), m_boxProdotti);
        boxLabel->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(boxLabel);
        m_prodottiTesto = new EtichettaTroncata({}, 2, m_boxProdotti);
        m_prodottiTesto->setObjectName(QStringLiteral("allarmeProdotti"));
        texts->addWidget(m_prodottiTesto);
        box->addLayout(texts, 1);
        m_scegli = new QPushButton(m_boxProdotti);
        m_scegli->setObjectName(QStringLiteral("allarmeScegli"));
        box->addWidget(m_scegli, 0, Qt::AlignVCenter);
        res->addWidget(m_boxProdotti);
        auto *notice = new QLabel(QStringLiteral("Ulma non dichiara i prodotti sicuri o non sicuri: la valutazione resta di chi conosce la merce."),
                                  m_risoluzione);
        notice->setWordWrap(true);
        notice->setStyleSheet(fontSizeCss(11.5));
        notice->setProperty("role", QStringLiteral("muted"));
        res->addWidget(notice);
        column->addWidget(m_risoluzione);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_indietro = new QPushButton(QStringLiteral("Indietro"), this);
        m_indietro->setObjectName(QStringLiteral("allarmeIndietro"));
        buttons->addWidget(m_indietro);
        m_prendi = new QPushButton(QStringLiteral("Prendi in carico"), this);
        m_prendi->setObjectName(QStringLiteral("allarmePrendi"));
        m_prendi->setProperty("variant", QStringLiteral("outlined"));
        buttons->addWidget(m_prendi);
        // The button hosts its own spinner, which render() shows in place of the text while a
        // resolution is being sent.
        m_risolvi = new BottoneRotella(QStringLiteral("allarmeRisolvi"), this);
        m_risolvi->setText(QStringLiteral("Risolvi"));
        m_risolvi->setMinimumWidth(110);
        buttons->addWidget(m_risolvi);
        column->addLayout(buttons);

        // Enter in the temperature field records it: no button of the dialog is its default.
        for (QPushButton *b : findChildren<QPushButton *>())
            b->setAutoDefault(false);

        connect(m_segno, &QToolButton::clicked, this, [this] {
            // The cursor goes to the end and focus comes back so the user can keep typing the
            // number after flipping the sign.
            m_temperatura->setText(cambiaSegno(m_temperatura->text()));
            m_temperatura->setCursorPosition(int(m_temperatura->text().size()));
            m_temperatura->setFocus();
        });
        // Each action runs as a detached coroutine; each one checks m_busy on entry, so a second
        // click or Enter while a request runs sends nothing.
        connect(m_temperatura, &QLineEdit::returnPressed, this, [this] { spawn(segna()); });
        connect(m_segna, &QPushButton::clicked, this, [this] { spawn(segna()); });
        connect(m_scegli, &QPushButton::clicked, this, [this] { spawn(scegliProdotti()); });
        // Rejected without a write, so gestisciAllarme neither reloads nor shows a confirmation
        // unless an earlier request succeeded.
        connect(m_indietro, &QPushButton::clicked, this, [this] { m_dialog->done(QDialog::Rejected); });
        connect(m_prendi, &QPushButton::clicked, this, [this] { spawn(prendi()); });
        connect(m_risolvi, &QPushButton::clicked, this, [this] { spawn(risolvi()); });
    }

    // How an alarm is closed, by whom, and the way out when the limits are wrong.
    QFrame *comeSiChiude()
    {
        // Called from build() after m_puoRisolvere is set in the constructor; the texts depend on
        // it and on whether the point has a probe.
        const bool manager = m_puoRisolvere;
        const bool sonda = m_allarme.value(QStringLiteral("ha_sonda")).toBool(false);
        // The range shows the limits as sent, through Formato::gradi, whether or not they parsed
        // in limite().
        const QString range = QStringLiteral("fra %1 e %2 °C")
                                  .arg(Formato::gradi(m_allarme.value(QStringLiteral("point_min"))),
                                       Formato::gradi(m_allarme.value(QStringLiteral("point_max"))));
        const QString second = manager ? QStringLiteral("2. Poi lo risolvi qui, scrivendo cosa hai fatto.")
                                       : QStringLiteral("2. Poi il titolare lo risolve qui, scrivendo cosa è stato fatto.");
        // With a probe the text says the alarm can return by itself; without one it asks the user
        // to record the reading below.
        const QString body = sonda ? QStringLiteral("1. Sistema il frigo. La sonda misura da sola: appena la temperatura torna ") + range
                                         + QStringLiteral(", l'allarme diventa verde (o la segni tu qui sotto).\n") + second
                                   : QStringLiteral("1. Sistema il frigo e, quando la temperatura è tornata ") + range
                                         + QStringLiteral(", segnala qui sotto: l'allarme diventa verde.\n") + second;
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("allarmeComeSiChiude"));
        frame->setAttribute(Qt::WA_StyledBackground, true);
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(4);
        auto *heading = new QLabel(QStringLiteral("Come si chiude"), frame);
        heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
        column->addWidget(heading);
        auto *text = new QLabel(body, frame);
        text->setObjectName(QStringLiteral("allarmeComeSiChiudeTesto"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        column->addWidget(text);
        auto *limits = new QLabel(QStringLiteral("Il frigo sta bene ma i limiti sono sbagliati? ")
                                      + (manager ? QStringLiteral("Correggili: la prossima misura nei limiti giusti lo fa rientrare.")
                                                 : QStringLiteral("Chiedi al titolare di correggerli.")),
                                  frame);
        limits->setObjectName(QStringLiteral("allarmeLimitiSbagliati"));
        limits->setWordWrap(true);
        limits->setProperty("role", QStringLiteral("muted"));
        column->addWidget(limits);
        if (manager) {
            // Only managers get the button; m_correggi stays null otherwise, which restyle()
            // checks.
            m_correggi = new QPushButton(QStringLiteral("Correggi i limiti"), frame);
            m_correggi->setObjectName(QStringLiteral("allarmeCorreggiLimiti"));
            m_correggi->setFlat(true);
            m_correggi->setCursor(Qt::PointingHandCursor);
            connect(m_correggi, &QPushButton::clicked, this, [this] {
                // The flag is read only after the dialog ends, so the route change happens once
                // the modal dialog is gone.
                m_esito->vaiConfig = true;
                m_dialog->done(QDialog::Rejected);
            });
            column->addWidget(m_correggi, 0, Qt::AlignLeft);
        }
        return frame;
    }

    // Runs its work only on the first show, guarded by m_mostrato.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (m_mostrato)
            return;
        m_mostrato = true;
        // Shown from the start, the resolution's buttons were sized before their style sheet took
        // effect, which cut their text: size them again with it.
        for (QPushButton *b : m_risoluzione->findChildren<QPushButton *>()) {
            b->style()->unpolish(b);
            b->style()->polish(b);
            b->updateGeometry();
        }
        // The dialog takes the height they now need.
        render();
    }

    // Colours come from the current theme, dark or light, judged from this widget's context; it is
    // called at start and on every theme change.
    void restyle()
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        m_comeSiChiude->setStyleSheet(QStringLiteral("QFrame#allarmeComeSiChiude { background: %1; border-radius: 10px; }")
                                          .arg(rgbaCss(c.accent, 0.07)));
        if (m_correggi) {
            m_correggi->setIcon(materialIcon(QStringLiteral("tune"), c.accent, 18));
            m_correggi->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 4px 6px; }").arg(c.accent.name()));
        }
        m_erroreTemperatura->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.danger.name()));
        m_boxProdotti->setStyleSheet(QStringLiteral("QFrame#allarmeBoxProdotti { border: 1px solid %1; border-radius: 10px; }").arg(c.border.name()));
        m_scegli->setIcon(materialIcon(QStringLiteral("qr_code_scanner"), c.accent, 18));
        // One sheet on the block styles every chip through the chip property set in build().
        m_risoluzione->setStyleSheet(QStringLiteral("QPushButton[chip=\"true\"] { border: 1px solid %1; border-radius: 14px; padding: 5px 12px;"
                                                    " color: %2; background: transparent; font-weight: 500; }"
                                                    "QPushButton[chip=\"true\"]:hover, QPushButton[chip=\"true\"]:focus { background: %3; }")
                                         .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.12)));
        render();
    }

    // Derives everything visible from m_rientrato, m_puoRisolvere, m_busy, the two messages and
    // the chosen products; it changes no state, so calling it more than once is harmless.
    void render()
    {
        const ThemeColors &c = themeColors(isDarkContext(this));
        // Green check once the temperature is back, red error while it is still out of range.
        setIconPixmap(m_statoIcona, m_rientrato ? QStringLiteral("check_circle") : QStringLiteral("error"), m_rientrato ? c.success : c.danger, 20);
        // Someone who cannot resolve is not asked to: the line below says the manager closes it.
        const QString rientrata = m_puoRisolvere
                                      ? QStringLiteral("La temperatura è rientrata nei limiti: scrivi cosa è stato fatto e chiudi l'allarme.")
                                      : QStringLiteral("La temperatura è rientrata nei limiti.");
        m_stato->setText(m_rientrato ? rientrata : QStringLiteral("La temperatura è ancora fuori limite."));
        // The "how it closes" guide is only useful while the alarm is still out of range.
        m_comeSiChiude->setVisible(!m_rientrato);
        m_presaDa->setVisible(status() == QLatin1String("preso_in_carico"));
        // Non-managers always see who closes the alarm, with a text that depends on whether the
        // temperature is back.
        m_titolare->setVisible(!m_puoRisolvere);
        m_titolare->setText(m_rientrato ? QStringLiteral("Lo chiude il titolare, scrivendo cosa è stato fatto.")
                                        : QStringLiteral("Quando la temperatura è rientrata, lo chiude il titolare."));
        // Resolving needs both: a manager on an alarm still out of range sees the reading block,
        // and anyone else on a returned alarm sees no action field.
        const bool risolve = m_puoRisolvere && m_rientrato;
        // The error sits under the action field while resolving, else in the state's place.
        m_errore->setMessage(risolve ? QString() : m_messaggio);
        m_erroreAzione->setMessage(risolve ? m_messaggio : QString());
        m_lettura->setVisible(!m_rientrato);
        m_erroreTemperatura->setFullText(m_messaggioTemperatura);
        m_erroreTemperatura->setVisible(!m_messaggioTemperatura.isEmpty());
        m_risoluzione->setVisible(risolve);
        QStringList nomi;
        for (const QJsonObject &p : std::as_const(m_prodotti))
            nomi.append(p.value(QStringLiteral("product_name")).toString());
        // Only product names are listed here; lots appear in m_testoProdotti, the text sent with
        // the resolution.
        m_prodottiTesto->setFullText(nomi.isEmpty() ? QStringLiteral("nessuno indicato") : nomi.join(QStringLiteral(", ")));
        m_prodottiTesto->setStyleSheet(nomi.isEmpty() ? QStringLiteral("color: %1;").arg(c.muted.name()) : QString());
        m_scegli->setText(nomi.isEmpty() ? QStringLiteral("Scegli") : QStringLiteral("Modifica"));
        // Taking charge is offered only on an alarm whose status is "aperto".
        m_prendi->setVisible(status() == QLatin1String("aperto"));
        m_risolvi->setVisible(risolve);
        // While busy the text empties and the spinner shows, but only when the button is itself
        // visible.
        m_risolvi->setText(m_busy ? QString() : QStringLiteral("Risolvi"));
        m_risolvi->rotella()->setVisible(m_busy && risolve);
        // Disabled while a request runs so no second request or edit can start mid-flight.
        for (QWidget *w : std::initializer_list<QWidget *>{m_temperatura, m_segno, m_segna, m_indietro, m_prendi, m_risolvi, m_azione, m_scegli})
            w->setEnabled(!m_busy);
        for (QPushButton *chip : std::as_const(m_chips))
            chip->setEnabled(!m_busy);
        // The visible blocks changed, so the dialog height is recomputed each time.
        adattaAltezza();
    }

    // As tall as the content, up to the dialog's limit; beyond it the content scrolls. Wrapped
    // lines are measured at the width they get (less a scroll bar's): the size hint guesses a
    // narrower one and left the content short of room, behind a scroll bar.
    void adattaAltezza()
    {
        // Does nothing until the panel sits in a scroll area and the dialog still exists.
        if (auto *scroll = enclosing<QScrollArea>(this); scroll && m_dialog) {
            // Example: with the dialog's 420 pixels and a scroll bar hint of 12, text is wrapped
            // at 408.
            const int width = m_dialog->width() - scroll->verticalScrollBar()->sizeHint().width();
            // Activating the layout first makes the height-for-width answer reflect the widgets
            // render() just showed or hid.
            layout()->activate();
            const int wanted = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
            // The scroll area's minimum height is what makes the dialog grow; capped at the
            // dialog's maximum so taller content scrolls instead.
            scroll->setMinimumHeight(std::min(wanted, m_dialog->maximumHeight()));
        }
    }

    // The base class handles the event first; only then is the height measured again.
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        // Texts take their style sheet's font only when first polished, after render() measured
        // them: measure again whenever the content's layout changes.
        if (event->type() == QEvent::LayoutRequest)
            adattaAltezza();
        return handled;
    }

    // Example: empty field plus "Sbrinamento" gives "Sbrinamento"; a further "Tecnico chiamato"
    // gives "Sbrinamento, tecnico chiamato".
    void aggiungiAzione(const QString &azione)
    {
        const QString current = m_azione->toPlainText().trimmed();
        m_azione->setPlainText(current.isEmpty() ? azione : current + QStringLiteral(", ") + azione.toLower());
        // A new action clears a previous "Serve dire cosa è stato fatto" message.
        m_messaggio.clear();
        render();
    }

    // The current choice is passed in so the picker starts from it.
    QCoro::Task<> scegliProdotti()
    {
        QPointer<PannelloAllarme> self(this);
        const std::optional<QList<QJsonObject>> scelti = co_await scegliProdottiCoinvolti(this, m_prodotti);
        // An empty optional keeps the current choice; a panel destroyed during the picker is left
        // untouched.
        if (!self || !scelti)
            co_return;
        m_prodotti = *scelti;
        QStringList parts;
        for (const QJsonObject &p : std::as_const(m_prodotti))
            parts.append(QStringLiteral("%1 (lotto %2)").arg(p.value(QStringLiteral("product_name")).toString(),
                                                            p.value(QStringLiteral("batch_code")).toString()));
        // Example: two products become "Name (lotto code); Name (lotto code)", the text sent as
        // the products of the resolution.
        m_testoProdotti = parts.join(QStringLiteral("; "));
        render();
    }

    // Records the typed reading for the alarm's point, then asks the backend whether the alarm is
    // still open and has returned.
    QCoro::Task<> segna()
    {
        // Nothing to record once the temperature is back.
        if (m_busy || m_rientrato)
            co_return;
        const QString scritta = m_temperatura->text().trimmed();
        const std::optional<double> valore = leggiValore(scritta);
        // Without a readable point id the reading cannot be sent, and the user gets the same
        // message as for an unreadable number.
        const std::optional<qint64> punto = idOf(m_allarme.value(QStringLiteral("point_id")));
        if (!valore || !punto) {
            m_messaggioTemperatura = QStringLiteral("Scrivi la temperatura, per esempio 4 o -18");
            render();
            co_return;
        }
        // Checked locally before sending: with limits 0 and 4, a reading of 5 is refused with the
        // range in the message and no request is made.
        if ((m_min && *valore < *m_min) || (m_max && *valore > *m_max)) {
            m_messaggioTemperatura = QStringLiteral("%1 °C è ancora fuori limite (fra %2 e %3 °C): sistema il frigo e misura di nuovo.")
                                         .arg(Formato::gradi(*valore), Formato::gradi(m_min), Formato::gradi(m_max));
            render();
            co_return;
        }
        // Everything needed after the waits is copied into locals, since the panel may be
        // destroyed while they run.
        QPointer<PannelloAllarme> self(this);
        const auto api = m_scope->haccpApi();
        std::shared_ptr<Esito> esito = m_esito;
        // Read before the waits: the dialog may be gone when they end.
        const QString id = QString::number(m_id);
        m_messaggioTemperatura.clear();
        m_busy = true;
        render();
        // Filled only when the alarm is found among the open ones.
        std::optional<QJsonObject> stesso;
        bool aperto = false;
        try {
            co_await api->saveTemperatureLog(*punto, *valore);
            // Recorded: the dashboard reloads, whatever follows.
            esito->scritto();
            if (self)
                m_segnata = scritta;
            // Reloads the open alarms to learn what the reading did to this one; ids are compared
            // as text, the same way as in idOf.
            const QList<QJsonObject> aperti = co_await api->allarmi();
            for (const QJsonObject &a : aperti) {
                if (testoId(a.value(QStringLiteral("id"))) == id) {
                    stesso = a;
                    aperto = true;
                    break;
                }
            }
        } catch (...) {
            // The error is shown only if the panel is still alive; m_busy is released so the user
            // can retry.
            if (self) {
                m_busy = false;
                m_messaggioTemperatura = QStringLiteral("Non segnata: ") + ApiClient::errMessage(std::current_exception());
                render();
            }
            co_return;
        }
        if (!self)
            co_return;
        // No longer among the open alarms: it was closed by this reading, so the dialog ends as a
        // change.
        if (!aperto) {
            m_dialog->done(QDialog::Accepted);
            co_return;
        }
        m_busy = false;
        // Still open without a return reading: the panel stays on the reading block with a hint.
        // With one, it switches to the resolution view.
        if (!presente(stesso->value(QStringLiteral("rientro_log_id"))))
            m_messaggioTemperatura = QStringLiteral("Segnata, ma l'allarme non risulta rientrato: riprova fra poco.");
        else
            m_rientrato = true;
        render();
    }

    // Available only while the status is "aperto"; success closes the dialog as a change.
    QCoro::Task<> prendi()
    {
        if (m_busy)
            co_return;
        QPointer<PannelloAllarme> self(this);
        const auto api = m_scope->haccpApi();
        std::shared_ptr<Esito> esito = m_esito;
        m_busy = true;
        m_messaggio.clear();
        render();
        try {
            co_await api->prendiInCaricoAllarme(m_id);
        } catch (...) {
            if (self) {
                m_busy = false;
                // The message shows in the state's place, since this alarm is not being resolved.
                m_messaggio = QStringLiteral("Non riuscito: ") + ApiClient::errMessage(std::current_exception());
                render();
            }
            co_return;
        }
        // Taken even when the dialog went meanwhile: the lists must show it.
        esito->scritto();
        if (self)
            m_dialog->done(QDialog::Accepted);
    }

    // Needs a non-empty action; the products text is optional and is sent trimmed.
    QCoro::Task<> risolvi()
    {
        if (m_busy)
            co_return;
        const QString azione = m_azione->toPlainText().trimmed();
        if (azione.isEmpty()) {
            // Nothing is sent; the message appears under the action field because resolving is
            // what is visible.
            m_messaggio = QStringLiteral("Serve dire cosa è stato fatto");
            render();
            co_return;
        }
        QPointer<PannelloAllarme> self(this);
        const auto api = m_scope->haccpApi();
        std::shared_ptr<Esito> esito = m_esito;
        m_messaggio.clear();
        m_busy = true;
        render();
        try {
            co_await api->chiudiAllarme(m_id, azione, m_testoProdotti.trimmed());
        } catch (...) {
            if (self) {
                m_busy = false;
                m_messaggio = QStringLiteral("Chiusura non riuscita: ") + ApiClient::errMessage(std::current_exception());
                render();
            }
            co_return;
        }
        // Counted even if the panel is gone, so the lists still drop the closed alarm.
        esito->scritto();
        if (self)
            m_dialog->done(QDialog::Accepted);
    }

    QPointer<QDialog> m_dialog;
    // Guarded: each request reads the API from the scope before its first wait.
    QPointer<StateScope> m_scope;
    QJsonObject m_allarme;
    // Parsed once by gestisciAllarme; every request for this alarm uses it.
    qint64 m_id;
    std::shared_ptr<Esito> m_esito;
    // Makes showEvent's re-polish and resize happen on the first show only.
    bool m_mostrato = false;
    bool m_puoRisolvere = false;
    bool m_rientrato = false;
    std::optional<double> m_min;
    std::optional<double> m_max;
    // The products picked for the resolution; a non-empty list also triggers the question before
    // closing.
    QList<QJsonObject> m_prodotti;
    // Built from m_prodotti only when the picker returns a choice; this is what risolvi() sends.
    QString m_testoProdotti;
    // The reading last recorded, as typed: still in its field, it is no longer to be lost.
    QString m_segnata;
    // True while a request runs: it disables the inputs and makes every action return at once.
    bool m_busy = false;
    // Error of taking charge or resolving; render() places it by whether the resolution block is
    // visible.
    QString m_messaggio;
    // Error of the reading block, either validation or request failure; cleared when a new request
    // starts.
    QString m_messaggioTemperatura;

    QLabel *m_statoIcona;
    QLabel *m_stato;
    QFrame *m_comeSiChiude;
    QPushButton *m_correggi = nullptr;
    QLabel *m_presaDa;
    QLabel *m_titolare;
    RigaErrore *m_errore;
    QWidget *m_lettura;
    QToolButton *m_segno;
    QLineEdit *m_temperatura;
    QPushButton *m_segna;
    EtichettaTroncata *m_erroreTemperatura;
    QWidget *m_risoluzione;
    QList<QPushButton *> m_chips;
    QPlainTextEdit *m_azione;
    RigaErrore *m_erroreAzione;
    QFrame *m_boxProdotti;
    EtichettaTroncata *m_prodottiTesto;
    QPushButton *m_scegli;
    QPushButton *m_indietro;
    QPushButton *m_prendi;
    BottoneRotella *m_risolvi;
};

} // namespace

// Opens the dialog for one alarm, waits until it ends, then applies what its Esito recorded.
QCoro::Task<> gestisciAllarme(QWidget *context, StateScope &scope, QJsonObject allarme)
{
    // An alarm without a readable id opens no dialog.
    const auto id = idOf(allarme.value(QStringLiteral("id")));
    if (!id)
        co_return;
    QPointer<QWidget> caller(context);
    // The screen may rebuild the widget that opened the dialog once the counter moves, so the
    // confirmation goes to the window that still shows the screen.
    QPointer<QWidget> where(context ? context->window() : nullptr);
    // The scope may be destroyed while the dialog waits; the guard keeps the final reload from
    // touching it.
    QPointer<StateScope> scopeGuard(&scope);
    // Shared with the panel and its coroutines, so a write ending after the dialog closes can
    // still find the scope.
    auto esito = std::make_shared<Esito>();
    esito->scope = &scope;
    QDialog *dialog = nuovoDialogo(context, QStringLiteral("allarmeDialog"), QStringLiteral("Allarme temperatura"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable so the panel takes the viewport's width, the one adattaAltezza measures against.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new PannelloAllarme(dialog, scope, std::move(allarme), *id, esito));
    layout->addWidget(scroll);
    // The width the panel wraps its texts at; the height is left to adattaAltezza.
    dialog->setFixedWidth(420);
    if (QWidget *window = dialog->parentWidget())
        dialog->setMaximumHeight(std::max(320, window->height() - 40));
    const int code = co_await attendiDialogo(dialog);
    // Set before the reload so any write still running from now on notifies by itself instead of
    // being lost.
    esito->finito = true;
    // Every write that succeeded counts once, however the dialog ended.
    if (esito->cambiato && scopeGuard)
        notifyAttivitaChanged(*scopeGuard);
    // Only on Accepted, that is after a write, and only if the window that opened the dialog is
    // still shown.
    if (code == QDialog::Accepted && where && where->isVisible())
        showAppSnack(where, QStringLiteral("Allarme aggiornato"));
    // A limit correction was asked for; the router is looked up from the same window, and nothing
    // happens if there is none.
    if (esito->vaiConfig && where) {
        if (AppRouter *router = AppRouter::of(where))
            router->go(QStringLiteral("/config"));
    }
}

} // namespace haccp
