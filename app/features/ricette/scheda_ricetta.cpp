/*
 * Shows a recipe idea in a scrollable card: its ingredients, each coloured by stock state, its
 * method, and a bar with close, read-aloud and prepare buttons. Reading aloud fetches speech audio
 * from the backend for each chunk of text, plays it, and waits until it ends, fails, times out or
 * is interrupted. The counter m_turno lets ferma, the destructor or a newer reading cancel an
 * older one. The voice listener is paused while reading and resumed when reading stops.
 * apriRicetta opens the card in a bottom sheet and, when it closes with true, opens the
 * preparation sheet for the same idea.
 */
#include "features/ricette/scheda_ricetta.h"

#include "core/api/haccp_api.h"
#include "core/platform/platform.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/ricette/idee_ricette.h"
#include "features/voce/ehi_ulma.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// How one playback went.
class AttesaAudio : public QObject {
    Q_OBJECT
public:
    enum class Esito { Finita, Errore, Scaduta, Interrotta };
    // Only the first outcome counts: later calls return at once. So whichever of end, failure,
    // timeout or interruption arrives first decides the result, and fatto is emitted once.
    void chiudi(Esito e)
    {
        if (finita)
            return;
        finita = true;
        esito = e;
        emit fatto();
    }
    bool finita = false;
    // Stays Scaduta until chiudi sets it.
    Esito esito = Esito::Scaduta;

signals:
    void fatto();
};

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// One ingredient: an icon, its name and dose, and where it comes from in the state's colour.
QWidget *rigaIngrediente(const IngredienteIdea &i, QWidget *context, QWidget *parent)
{
    QString icona;
    QColor colore;
    QString stato;
    // The marker is added only when the ingredient has a source and that source is flagged as
    // similar.
    const QString simile = i.fonte && i.fonte->simile ? QStringLiteral(" (simile)") : QString();
    if (i.stato == QLatin1String("scade")) {
        // With no source the days count is 0, so colour and wording are those of something
        // expiring today.
        const qint64 giorni = i.fonte ? i.fonte->giorni : 0;
        icona = QStringLiteral("schedule");
        colore = coloreUrgenza(context, giorni);
        // Without its source the ingredient stands for itself.
        stato = (i.fonte ? i.fonte->nome : i.nome) + simile + QStringLiteral(" · scade ") + quandoScade(giorni);
    } else if (i.stato == QLatin1String("magazzino")) {
        icona = QStringLiteral("inventory");
        colore = successOf(context);
        stato = (i.fonte ? i.fonte->nome : i.nome) + simile + QStringLiteral(" · in magazzino");
    } else if (i.stato == QLatin1String("dispensa")) {
        icona = QStringLiteral("kitchen");
        colore = mutedOf(context);
        stato = QStringLiteral("di dispensa");
    } else {
        icona = QStringLiteral("remove_shopping_cart");
        colore = dangerOf(context);
        stato = QStringLiteral("manca");
    }
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ricettaIngrediente"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto *icon = new QLabel(row);
    setIconPixmap(icon, icona, colore, 22);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nome = new QLabel(row);
    nome->setObjectName(QStringLiteral("ricettaIngredienteNome"));
    nome->setTextFormat(Qt::RichText);
    // The dose's colour is written into the markup: written again at a change of theme.
    followTheme(nome, "testo", [nome, ingrediente = i.nome, dose = i.dose] {
        QString titolo = QStringLiteral("<b>") + escaped(ingrediente) + QStringLiteral("</b>");
        if (!dose.isEmpty())
            titolo += QStringLiteral("&nbsp;&nbsp;<span style=\"color:%1\">%2</span>").arg(mutedOf(nome).name(), escaped(dose));
        nome->setText(titolo);
    });
    nome->setWordWrap(true);
    texts->addWidget(nome);
    auto *sotto = new QLabel(stato, row);
    sotto->setObjectName(QStringLiteral("ricettaIngredienteStato"));
    sotto->setTextFormat(Qt::PlainText);
    sotto->setWordWrap(true);
    // The state colour is captured once as a tint and resolved against the current theme colours
    // each time the sheet is rebuilt.
    setThemeStyleSheet(sotto, [tinta = ThemeTint(colore)](const ThemeColors &c) {
        return QStringLiteral("color: %1; %2;").arg(tinta.in(c).name(), fontSizeCss(12.5));
    });
    texts->addWidget(sotto);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

SchedaRicetta::SchedaRicetta(IdeaRicetta idea, bool leggiSubito, StateScope *scope, QWidget *parent)
    : QWidget(parent), m_idea(std::move(idea)), m_leggiSubito(leggiSubito), m_scope(scope)
{
    setObjectName(QStringLiteral("SchedaRicetta"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    m_scorri = scroll;
    scroll->setObjectName(QStringLiteral("ricettaScorri"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(8);

    auto *nome = new QLabel(m_idea.nome, list);
    nome->setObjectName(QStringLiteral("ricettaNome"));
    nome->setWordWrap(true);
    nome->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800;"));
    column->addWidget(nome);
    QStringList meta{m_idea.categoria};
    if (m_idea.porzioni)
        meta.append(QStringLiteral("%1 porzioni").arg(*m_idea.porzioni));
    // Singular only for exactly one day: 1 gives "1 giorno", 3 gives "3 giorni".
    meta.append(QStringLiteral("si conserva ") + (m_idea.giorni == 1 ? QStringLiteral("1 giorno") : QStringLiteral("%1 giorni").arg(m_idea.giorni))
                + QStringLiteral(" in frigo"));
    auto *sotto = new QLabel(meta.join(QStringLiteral(" · ")), list);
    sotto->setObjectName(QStringLiteral("ricettaDettagli"));
    sotto->setProperty("role", QStringLiteral("muted"));
    sotto->setWordWrap(true);
    column->addWidget(sotto);

    column->addSpacing(8);
    auto *ingredienti = new QLabel(QStringLiteral("Ingredienti"), list);
    ingredienti->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    column->addWidget(ingredienti);
    auto *nota = new QLabel(QStringLiteral("Dosi indicative: si correggono a occhio."), list);
    nota->setProperty("role", QStringLiteral("muted"));
    nota->setStyleSheet(fontSizeCss(12.5));
    column->addWidget(nota);
    for (const IngredienteIdea &i : m_idea.ingredienti)
        column->addWidget(rigaIngrediente(i, this, list));

    // A blank or whitespace-only method leaves out the whole section, title included.
    if (!m_idea.procedimento.trimmed().isEmpty()) {
        column->addSpacing(8);
        auto *titolo = new QLabel(QStringLiteral("Procedimento"), list);
        titolo->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
        column->addWidget(titolo);
        auto *metodo = new QLabel(list);
        metodo->setObjectName(QStringLiteral("ricettaProcedimento"));
        metodo->setTextFormat(Qt::RichText);
        metodo->setWordWrap(true);
        metodo->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Line height 1.4; the method as it comes, its line breaks kept.
        metodo->setText(QStringLiteral("<p style=\"line-height:140%\">") + escaped(m_idea.procedimento).replace(u'\n', QStringLiteral("<br>"))
                        + QStringLiteral("</p>"));
        column->addWidget(metodo);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ricettaBarra"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 16);
    row->setSpacing(10);
    auto *chiudi = new QPushButton(QStringLiteral("Chiudi"), bar);
    chiudi->setObjectName(QStringLiteral("ricettaChiudi"));
    chiudi->setProperty("variant", QStringLiteral("outlined"));
    // An empty QVariant is false for toBool, so apriRicetta does not go on to preparation.
    connect(chiudi, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this, QVariant()); });
    row->addWidget(chiudi, 1);
    m_lettura = new QToolButton(bar);
    m_lettura->setObjectName(QStringLiteral("ricettaLettura"));
    m_lettura->setIconSize(QSize(22, 22));
    m_lettura->setFixedSize(44, 40);
    m_lettura->setFocusPolicy(Qt::StrongFocus);
    m_lettura->setCursor(Qt::PointingHandCursor);
    // One button both starts and stops, chosen by the current reading state.
    connect(m_lettura, &QToolButton::clicked, this, [this] { spawn(m_leggendo ? ferma() : leggi()); });
    row->addWidget(m_lettura);
    auto *prepara = new QPushButton(QStringLiteral("Prepara"), bar);
    prepara->setObjectName(QStringLiteral("ricettaPrepara"));
    prepara->setProperty("variant", QStringLiteral("filled"));
    prepara->setIcon(materialIcon(QStringLiteral("soup_kitchen"), themeColors(isDarkContext(this)).onAccent, 20));
    // Closing with true tells apriRicetta to open the preparation sheet.
    connect(prepara, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this, true); });
    row->addWidget(prepara, 2);
    outer->addWidget(bar);
    // Focus given to the card lands on Prepara.
    setFocusProxy(prepara);
    // Sets the read button's icon and tooltip for the idle state before the card is first shown.
    render();
}

SchedaRicetta::~SchedaRicetta()
{
    // The turn is bumped and interrotta emitted so that a suspended leggi stops waiting and does
    // not count as the current reading.
    ++m_turno;
    emit interrotta();
    // The pause and stop are undone only if a reading was running, so the listener is resumed once
    // for each pause.
    if (m_leggendo) {
        EhiUlma::istanza().riprendi();
        if (m_scope && m_scope->platform().audio)
            m_scope->platform().audio->stop();
    }
}

void SchedaRicetta::keyPressEvent(QKeyEvent *event)
{
    // The buttons leave these keys to the card: they scroll a recipe longer than the sheet.
    if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp) {
        QScrollBar *bar = m_scorri->verticalScrollBar();
        bar->triggerAction(event->key() == Qt::Key_PageDown ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
        return;
    }
    // Every other key goes to the default handling.
    QWidget::keyPressEvent(event);
}

void SchedaRicetta::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show counts, so a card hidden and shown again does not start reading again.
    if (m_mostrata)
        return;
    m_mostrata = true;
    if (m_leggiSubito) {
        QPointer<SchedaRicetta> self(this);
        // Deferred by one event-loop turn so the reading starts after the show has finished; the
        // guard covers a card already gone or a reading already started by the button.
        QTimer::singleShot(0, this, [self] {
            if (self && !self->m_leggendo)
                spawn(self->leggi());
        });
    }
}

void SchedaRicetta::render()
{
    const QColor accent = accentOf(this);
    // Icon, tooltip and accessible name follow m_leggendo, so render must be called after every
    // change to it.
    m_lettura->setIcon(materialIcon(m_leggendo ? QStringLiteral("stop") : QStringLiteral("volume_up"), accent, 22));
    const QString tip = m_leggendo ? QStringLiteral("Ferma la lettura") : QStringLiteral("Leggimela ad alta voce");
    m_lettura->setToolTip(tip);
    m_lettura->setAccessibleName(tip);
    m_lettura->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 20px; }"
                                            " QToolButton[focusTastiera=\"true\"] { border: 2px solid palette(highlight); }"));
}

QCoro::Task<> SchedaRicetta::leggi()
{
    QPointer<SchedaRicetta> self(this);
    // This reading's turn: any later increment by ferma, the destructor or another leggi makes the
    // checks below fail, and this loop stops.
    const int turno = ++m_turno;
    m_leggendo = true;
    render();
    EhiUlma::istanza().pausa();
    // Held as QPointers because each co_await may resume after the card or scope is gone.
    QPointer<StateScope> scope = m_scope;
    bool fallita = false;
    try {
        const QStringList testi = frasiDellaRicetta(m_idea);
        for (const QString &testo : testi) {
            if (!self || turno != self->m_turno || !scope)
                break;
            const std::shared_ptr<HaccpApi> api = scope->haccpApi();
            // No backend client counts as a failure, which shows the snack at the end.
            if (!api) {
                fallita = true;
                break;
            }
            std::optional<QByteArray> audio;
            try {
                audio = co_await api->voce(testo);
            } catch (...) {
                audio.reset();
            }
            if (!self || turno != self->m_turno || !scope)
                break;
            if (!audio) {
                fallita = true;
                break;
            }
            // Empty audio ends the reading without a snack.
            if (audio->isEmpty())
                break;
            AudioPlayer *player = scope->platform().audio;
            if (!player)
                break;
            // The shared pointer owns the waiter for this chunk only; when it is destroyed at the
            // end of the iteration, the connections and the timer made with it as context go too.
            auto attesa = std::make_shared<AttesaAudio>();
            AttesaAudio *a = attesa.get();
            connect(player, &AudioPlayer::ended, a, [a] { a->chiudi(AttesaAudio::Esito::Finita); });
            connect(player, &AudioPlayer::failed, a, [a] { a->chiudi(AttesaAudio::Esito::Errore); });
            connect(this, &SchedaRicetta::interrotta, a, [a] { a->chiudi(AttesaAudio::Esito::Interrotta); });
            // The limit covers the start too: a player that never starts must not hold the reading.
            AppTimer *limite = scope->clock().createTimer(a);
            limite->setSingleShot(true);
            connect(limite, &AppTimer::timeout, a, [a] { a->chiudi(AttesaAudio::Esito::Scaduta); });
            limite->start(kLimiteLetturaMs);
            player->playBytes(*audio, QStringLiteral("audio/mpeg"));
            // playBytes may end or fail before returning; then fatto has already been emitted and
            // awaiting it would hang, so the flag is checked first.
            if (!a->finita)
                co_await nextSignal(a, &AttesaAudio::fatto);
            limite->stop();
            // After a timeout the player is stopped and the loop goes on to the next chunk; only
            // an error or an interruption ends the reading.
            if (a->esito == AttesaAudio::Esito::Scaduta && scope && scope->platform().audio)
                scope->platform().audio->stop();
            // A player that cannot play ends the reading, quietly.
            if (a->esito == AttesaAudio::Esito::Errore || a->esito == AttesaAudio::Esito::Interrotta)
                break;
        }
    } catch (...) {
    }
    // A reading that has been superseded leaves m_leggendo and the listener to whoever superseded
    // it, so it returns without touching them.
    if (!self || turno != self->m_turno)
        co_return;
    if (fallita)
        showAppSnack(this, QStringLiteral("Ulma non riesce a leggerla adesso: la trovi scritta qui."), SnackOptions::errore());
    m_leggendo = false;
    render();
    EhiUlma::istanza().riprendi();
}

QCoro::Task<> SchedaRicetta::ferma()
{
    // The turn is bumped and interrotta emitted even when idle, so that any pending playback wait
    // is released.
    ++m_turno;
    emit interrotta();
    if (m_scope && m_scope->platform().audio)
        m_scope->platform().audio->stop();
    // State and listener are reset only if reading, so the listener is resumed once for each
    // pause.
    if (!m_leggendo)
        co_return;
    m_leggendo = false;
    render();
    EhiUlma::istanza().riprendi();
}

QCoro::Task<> apriRicetta(QWidget *context, IdeaRicetta idea, bool leggi)
{
    if (!context)
        co_return;
    // Tracked with a QPointer because the caller may be destroyed while the sheet is open.
    QPointer<QWidget> chiamante(context);
    auto *scheda = new SchedaRicetta(idea, leggi, findAbove<StateScope>(context));
    BottomSheetOptions options;
    // Sheet size as a share, 0.85 at first and kept between 0.4 and 0.95.
    options.heightShare = 0.85;
    options.minShare = 0.4;
    options.maxShare = 0.95;
    const QVariant esito = co_await BottomSheet::open(context, scheda, options);
    // Preparation opens only if the caller still exists and is visible and the card closed with
    // true.
    if (!chiamante || !chiamante->isVisible() || !esito.toBool())
        co_return;
    co_await apriPrepara(chiamante, std::move(idea));
}

} // namespace haccp

#include "scheda_ricetta.moc"
