/*
 * The voice-command bottom sheet and the coroutine that opens it. VoceSheet builds its widgets
 * once: a header with the microphone disc, the grid of command cards, a typed-command field, a
 * slot for the per-type editor, a line for what is missing, and the buttons. Every changed signal
 * from VoceSheetState runs render, which rebuilds the whole view from that state. Cards, typed
 * text, the microphone and the confirm button start coroutines on the state or on the services.
 * The services are made first and the state is built over them. On destruction the state is
 * closed, the editor is deleted and then the state is freed. apriComandoVocale pauses wake-word
 * listening while the sheet is open and resumes it however the opening ends.
 */
#include "features/voce/voce_sheet.h"

#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/voce/ehi_ulma.h"
#include "features/voce/voce_campi.h"
#include "features/voce/voce_servizi.h"
#include "features/voce/voce_sheet_state.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/campo.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace haccp {

namespace {

// One command card: the type it starts, the suffix of its object name, the icon name, the bold
// title and the example phrase, which is shown in guillemets.
struct SchedaComando {
    TipoComando tipo;
    const char *nome;
    const char *icona;
    const char *titolo;
    const char *esempio;
};

// The command cards, two per row.
const SchedaComando kComandi[] = {
    {TipoComando::etichette, "Etichette", "label", "Etichette", "crea le etichette per il tonnato"},
    {TipoComando::carica, "Carica", "move_to_inbox", "Carica", "carica una cassa di birra"},
    {TipoComando::usa, "Usa", "check_circle", "Usa", "usa 3 birre"},
    {TipoComando::pulizia, "Pulizia", "cleaning_services", "Pulizie", "ho pulito il frigo"},
    {TipoComando::apertura, "Apertura", "kitchen", "Apri", "apro una confezione di piselli"},
    {TipoComando::scongelamento, "Scongelamento", "water_drop", "Scongela", "scongelo i gamberi"},
    {TipoComando::abbattimento, "Abbattimento", "ac_unit", "Abbatti", "abbatto il ragù"},
    {TipoComando::fineAbbattimento, "FineAbbattimento", "timer_off", "Fine abbattimento", "il ragù è abbattuto, 3 gradi"},
    {TipoComando::ricette, "Ricette", "restaurant_menu", "Cosa cucino", "cosa cucino col latte?"},
};

// Set as the warning when typed text yields no command type; the sheet stays on the command cards.
const QString kNonCapito = QStringLiteral("Non ho capito: scegli qui sotto cosa fare.");

} // namespace

// The square behind the microphone: a disc in the accent colour that follows the sound level
// while the microphone is open.
class DiscoMicrofono : public QWidget {
public:
    // The fixed 96×96 size puts the disc's centre at (48, 48), so a scale of 1.0 fills the square.
    // Each change of size animates over 120 ms.
    explicit DiscoMicrofono(QWidget *parent) : QWidget(parent), m_animazione(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("discoMicrofono"));
        setFixedSize(96, 96);
        m_animazione->setDuration(120);
        // Every animation step stores the drawn scale and repaints.
        connect(m_animazione, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_scala = v.toDouble();
            update();
        });
    }
    // Between 0.68 and 1.0 while listening, by the level (0..10); nothing otherwise.
    void mostra(bool ascoltando, double livello)
    {
        // The level is clamped to 0..10 and mapped linearly onto 0.68..1.0. For example, level 5
        // gives 5 × 0.032 + 0.68 = 0.84, and level 10 gives 1.0. When not listening the target is
        // 0, so the disc is hidden.
        const double meta = ascoltando ? std::clamp(livello, 0.0, 10.0) * 0.032 + 0.68 : 0.0;
        // Adding 1 to both sides keeps qFuzzyCompare usable when a value is 0. An unchanged target
        // returns here and does not restart the animation.
        if (qFuzzyCompare(meta + 1, m_meta + 1))
            return;
        m_meta = meta;
        setProperty("scala", meta);
        m_animazione->stop();
        // When listening stops, or starts while nothing is drawn, the scale jumps at once: the
        // disc vanishes immediately, or appears at its first size instead of growing from zero.
        if (!ascoltando || m_scala == 0) {
            m_scala = meta;
            update();
            return;
        }
        // The animation starts from the scale drawn right now, which may be part way through the
        // previous animation, because stop() leaves m_scala where it was.
        m_animazione->setStartValue(m_scala);
        m_animazione->setEndValue(meta);
        m_animazione->start();
    }
    // Returns the target scale, not the one currently being drawn.
    [[nodiscard]] double scala() const { return m_meta; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_scala <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = accentOf(this);
        c.setAlphaF(0.14F);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The radius grows with the drawn scale. For example, 0.84 gives a radius of about 40 px
        // around the centre.
        const double r = 48 * m_scala;
        p.drawEllipse(QPointF(48, 48), r, r);
    }

private:
    // Animates m_scala towards m_meta.
    QVariantAnimation *m_animazione;
    // The scale being drawn; 0 draws nothing.
    double m_scala = 0;
    // The target scale last set by mostra.
    double m_meta = 0;
};

// A line of at most two lines, cut with an ellipsis at the width it is given.
class DueRighe : public QLabel {
public:
    explicit DueRighe(QWidget *parent) : QLabel(parent)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
    }
    // Keeps the full text; the label shows a copy that taglia derives from it.
    void setPieno(const QString &testo)
    {
        m_pieno = testo;
        taglia();
    }
    [[nodiscard]] QString pieno() const { return m_pieno; }

protected:
    // Where the text is cut depends on the width, so it is recomputed after every resize.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        taglia();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            taglia();
    }

private:
    // Lays the full text out at the label's width and counts the lines. With more than two lines,
    // the first line is kept whole and everything after it is elided into a single line of that
    // width. For example, text that wraps to four lines shows line one plus "…" closing line two.
    void taglia()
    {
        // The floor of 40 px keeps the layout meaningful before the label has a real width.
        const int larghezza = std::max(40, contentsRect().width());
        QTextLayout layout(m_pieno, font());
        layout.beginLayout();
        int righe = 0;
        int finePrima = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(larghezza);
            // Only the end of the first line matters: it is where the elided remainder begins.
            if (++righe == 1)
                finePrima = line.textStart() + line.textLength();
        }
        layout.endLayout();
        QString t = m_pieno;
        if (righe > 2) {
            const QFontMetrics fm(font());
            t = m_pieno.left(finePrima) + fm.elidedText(m_pieno.mid(finePrima), Qt::ElideRight, larghezza);
        }
        // The label is only touched when the cut text differs from what it already shows.
        if (t != text())
            setText(t);
    }
    QString m_pieno;
};

// A command card drawn in one piece: its icon, its title and its example phrase, which wraps.
class CartaComando : public SchedaCliccabile {
public:
    // The icon name is read as Latin-1. The title and example are read as UTF-8 because they
    // contain accented letters. The example is wrapped in guillemets and also serves as the
    // accessible description.
    CartaComando(const SchedaComando &c, std::function<void()> onTap, QWidget *parent)
        : SchedaCliccabile(std::move(onTap), parent), m_icona(QString::fromLatin1(c.icona)), m_titolo(QString::fromUtf8(c.titolo)),
          m_esempio(QStringLiteral("«") + QString::fromUtf8(c.esempio) + QStringLiteral("»"))
    {
        setObjectName(QStringLiteral("schedaComando") + QLatin1String(c.nome));
        setProperty("card", true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setAccessibleName(m_titolo);
        setAccessibleDescription(m_esempio);
    }
    // The card's height depends on how its example wraps, so the layout must ask for the height at
    // the real width.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override
    {
        // Adds the same pieces paintEvent draws: a 10 px margin, the 22 px icon, a 4 px gap, one
        // title line, a 2 px gap, the wrapped example at the width minus 24 px of side margins,
        // and a 10 px margin.
        return kMargine + 22 + 4 + QFontMetrics(fontTitolo()).height() + 2 + altezzaEsempio(w - 2 * kMargineX) + kMargine;
    }
    // Preferred width 220, which wraps the example at 196 px.
    [[nodiscard]] QSize sizeHint() const override { return {220, heightForWidth(220)}; }
    // The height of one line of example: the layout asks heightForWidth for the real one.
    [[nodiscard]] QSize minimumSizeHint() const override { return {120, heightForWidth(1000)}; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base card draws its background first, and the content is painted over it.
        SchedaCliccabile::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Cards are disabled while the sheet is busy, and a disabled card is drawn entirely in the
        // muted colour.
        const bool attiva = isEnabled();
        const QColor muto = mutedOf(this);
        int y = kMargine;
        paintMaterialIcon(p, QRectF(kMargineX, y, 22, 22), m_icona, attiva ? accentOf(this) : muto);
        y += 22 + 4;
        const QFont titolo = fontTitolo();
        p.setFont(titolo);
        p.setPen(attiva ? palette().color(QPalette::WindowText) : muto);
        const int larghezza = width() - 2 * kMargineX;
        const int hTitolo = QFontMetrics(titolo).height();
        p.drawText(QRect(kMargineX, y, larghezza, hTitolo), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titolo).elidedText(m_titolo, Qt::ElideRight, larghezza));
        y += hTitolo + 2;
        p.setFont(fontEsempio());
        p.setPen(muto);
        // The example is drawn in the same wrapped height that altezzaEsempio gives
        // heightForWidth, so it fits the card.
        p.drawText(QRect(kMargineX, y, larghezza, altezzaEsempio(larghezza)), Qt::AlignLeft | Qt::TextWordWrap, m_esempio);
    }

private:
    static constexpr int kMargine = 10;
    static constexpr int kMargineX = 12;
    [[nodiscard]] QFont fontTitolo() const
    {
        QFont f = font();
        f.setPixelSize(14);
        f.setBold(true);
        return f;
    }
    [[nodiscard]] QFont fontEsempio() const
    {
        QFont f = font();
        f.setPixelSize(12);
        f.setItalic(true);
        return f;
    }
    [[nodiscard]] int altezzaEsempio(int larghezza) const
    {
        // The 1000 px height is only an upper bound for the measurement. The width floor of 20 px
        // avoids measuring against a zero or negative width.
        return QFontMetrics(fontEsempio()).boundingRect(QRect(0, 0, std::max(20, larghezza), 1000), Qt::TextWordWrap, m_esempio).height();
    }

    QString m_icona;
    QString m_titolo;
    QString m_esempio;
};

// The header title when no question is pending and dictation is off. With no type chosen it asks
// what to do.
QString titoloComando(std::optional<TipoComando> tipo)
{
    if (!tipo)
        return QStringLiteral("Cosa vuoi fare?");
    switch (*tipo) {
    case TipoComando::etichette:
        return QStringLiteral("Crea etichette");
    case TipoComando::carica:
        return QStringLiteral("Carica in magazzino");
    case TipoComando::usa:
        return QStringLiteral("Usa dal magazzino");
    case TipoComando::pulizia:
        return QStringLiteral("Pulizie");
    case TipoComando::apertura:
        return QStringLiteral("Apri confezione");
    case TipoComando::scongelamento:
        return QStringLiteral("Scongela");
    case TipoComando::abbattimento:
        return QStringLiteral("Avvia abbattimento");
    case TipoComando::fineAbbattimento:
        return QStringLiteral("Fine abbattimento");
    case TipoComando::ricette:
        return QStringLiteral("Cosa cucino");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("Cosa vuoi fare?");
}

// The header text for the pending question. Some questions are worded by command type. For the
// product question, a missing type is treated as etichette and falls to "Che prodotto?".
QString testoDomanda(std::optional<Domanda> domanda, std::optional<TipoComando> tipo)
{
    if (!domanda)
        return QStringLiteral("Cosa faccio?");
    switch (*domanda) {
    case Domanda::cosa:
        return QStringLiteral("Cosa faccio?");
    case Domanda::prodotto:
        switch (tipo.value_or(TipoComando::etichette)) {
        case TipoComando::usa:
            return QStringLiteral("Quale prodotto?");
        case TipoComando::pulizia:
            return QStringLiteral("Quale pulizia?");
        case TipoComando::apertura:
            return QStringLiteral("Cosa apri?");
        case TipoComando::scongelamento:
            return QStringLiteral("Cosa scongeli?");
        case TipoComando::abbattimento:
            return QStringLiteral("Cosa abbatti?");
        default:
            return QStringLiteral("Che prodotto?");
        }
    case Domanda::quale:
        return QStringLiteral("Quale di questi?");
    case Domanda::scadenza:
        return tipo == TipoComando::fineAbbattimento ? QStringLiteral("Scadenza dell'abbattuto?") : QStringLiteral("Scadenza?");
    case Domanda::etichette:
        return QStringLiteral("Quante etichette?");
    case Domanda::quanti:
        return tipo == TipoComando::usa ? QStringLiteral("Quanti ne usi?") : QStringLiteral("Quanti?");
    case Domanda::ciclo:
        return QStringLiteral("Quale abbattimento?");
    case Domanda::ricetta:
        return QStringLiteral("Quale ricetta?");
    case Domanda::temperatura:
        return QStringLiteral("Temperatura al cuore?");
    case Domanda::destinazione:
        return QStringLiteral("Dove va?");
    case Domanda::conferma:
        return QStringLiteral("Confermo? Di' «sì»");
    }
    return QStringLiteral("Cosa faccio?");
}

// The confirm button's label, built from the type and the state. For example, etichette with
// copies said as 3 gives "Crea e stampa 3 etichette", and pulizia with one item ticked gives
// "Spunta 1 voce".
QString testoBottone(const VoceSheetState &s)
{
    if (!s.tipo)
        return QStringLiteral("Conferma");
    switch (*s.tipo) {
    case TipoComando::etichette:
        // Until a number of copies has been said, the count is left out of the label.
        if (!s.copieDette)
            return QStringLiteral("Crea e stampa");
        return QStringLiteral("Crea e stampa ")
               + (s.copie == 1 ? QStringLiteral("1 etichetta") : QString::number(s.copie) + QStringLiteral(" etichette"));
    case TipoComando::carica:
        return QStringLiteral("Carica");
    case TipoComando::pulizia: {
        const qsizetype n = s.spuntate.size();
        return QStringLiteral("Spunta ") + (n == 1 ? QStringLiteral("1 voce") : QString::number(n) + QStringLiteral(" voci"));
    }
    case TipoComando::usa:
        // The quantity is only shown once an item with a lot residue is chosen. It uses the lot's
        // unit, or an empty unit, and the result is trimmed.
        if (!s.scelto || !s.scelto->lotResiduo)
            return QStringLiteral("Segna usato");
        return QString(QStringLiteral("Usa ") + Formato::quantita(s.q(), s.scelto->lotUnita.value_or(QString()))).trimmed();
    case TipoComando::apertura:
    case TipoComando::scongelamento:
        if (s.copie == 1)
            return QStringLiteral("Salva e stampa");
        return QStringLiteral("Salva e stampa ") + QString::number(s.copie) + QStringLiteral(" etichette");
    case TipoComando::abbattimento:
        return QStringLiteral("Avvia il ciclo");
    case TipoComando::fineAbbattimento:
        // Printing is only mentioned when an expiry date is set.
        return s.scadenza ? QStringLiteral("Concludi e stampa") : QStringLiteral("Concludi");
    case TipoComando::ricette:
        return QStringLiteral("Apri la ricetta");
    }
    return QStringLiteral("Conferma");
}

// The services are created before the state, because the state is built over them. A supplied
// factory replaces creaServiziVoce. In both cases the sheet itself is the services' context.
VoceSheet::VoceSheet(StateScope &scope, const CreaServiziVoce &crea, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoceSheet"));
    m_servizi = crea ? crea(scope, this) : creaServiziVoce(scope, this);
    m_stato = std::make_unique<VoceSheetState>(scope, *m_servizi);
    costruisci();
    // Every state change re-renders the whole sheet; render runs directly within the emit.
    connect(m_stato.get(), &StateHolder::changed, this, &VoceSheet::render);
    // A theme change rebuilds the style sheet with the new colours.
    onThemeChange(this, [this] { applicaColori(); });
    render();
}

VoceSheet::~VoceSheet()
{
    // Disconnecting first stops the changes made while closing from calling render on a sheet
    // being destroyed.
    m_stato->disconnect(this);
    m_stato->chiudi();
    // The editor reads the state to its end: it goes first.
    delete m_editor;
    // Reset here, so the state, which refers to *m_servizi, is gone before any member is
    // destroyed, the services included.
    m_stato.reset();
}

// Lays the sheet out top to bottom: header, warning, command cards, typed field, divider, editor
// slot, missing line, buttons.
void VoceSheet::costruisci()
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(12);

    col->addWidget(costruisciTestata());

    m_avviso = new QLabel(this);
    m_avviso->setObjectName(QStringLiteral("avviso"));
    m_avviso->setWordWrap(true);
    m_avviso->setTextFormat(Qt::PlainText);
    // The tono and vs properties are matched by selectors in the style sheet that applicaColori
    // sets.
    m_avviso->setProperty("tono", QStringLiteral("warning"));
    m_avviso->setProperty("vs", QStringLiteral("t13"));
    col->addWidget(m_avviso);

    col->addWidget(costruisciComandi());

    m_scritto = new QLineEdit(this);
    m_scritto->setObjectName(QStringLiteral("campoScritto"));
    m_scritto->setPlaceholderText(QStringLiteral("es. crea 5 etichette per il tonnato, scadenza 10 novembre"));
    m_scritto->setAccessibleName(QStringLiteral("Scrivi cosa vuoi fare"));
    m_scritto->setMinimumHeight(44);
    QAction *invio = m_scritto->addAction(materialIcon(QStringLiteral("keyboard_return"), mutedOf(this), 20), QLineEdit::TrailingPosition);
    invio->setObjectName(QStringLiteral("campoScrittoInvio"));
    // textEdited fires only on user edits, not on setText, so render writing the field back does
    // not loop into the state.
    connect(m_scritto, &QLineEdit::textEdited, this, [this](const QString &t) { m_stato->scritto = t; });
    // Both Enter and the trailing arrow send the typed command.
    connect(m_scritto, &QLineEdit::returnPressed, this, [this] { spawn(inviaScritto()); });
    connect(invio, &QAction::triggered, this, [this] { spawn(inviaScritto()); });
    col->addWidget(m_scritto);

    auto *divisore = new QFrame(this);
    divisore->setProperty("divider", true);
    divisore->setObjectName(QStringLiteral("divisore"));
    m_divisore = divisore;
    col->addWidget(m_divisore);
    // An empty slot that aggiornaEditor fills with the editor for the chosen type.
    m_postoEditor = new QVBoxLayout;
    m_postoEditor->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_postoEditor);

    m_manca = new QLabel(this);
    m_manca->setObjectName(QStringLiteral("manca"));
    m_manca->setAlignment(Qt::AlignCenter);
    m_manca->setWordWrap(true);
    m_manca->setTextFormat(Qt::PlainText);
    m_manca->setProperty("tono", QStringLiteral("danger"));
    m_manca->setProperty("vs", QStringLiteral("t13"));
    col->addWidget(m_manca);

    auto *bottoni = new QHBoxLayout;
    bottoni->setSpacing(10);
    m_annulla = new QPushButton(QStringLiteral("Annulla"), this);
    m_annulla->setObjectName(QStringLiteral("annulla"));
    m_annulla->setProperty("variant", QStringLiteral("outlined"));
    m_annulla->setMinimumHeight(46);
    m_annulla->setCursor(Qt::PointingHandCursor);
    connect(m_annulla, &QPushButton::clicked, this, [this] {
        // Dictation is stopped before the sheet closes.
        m_stato->ferma();
        BottomSheet::closeWith(this);
    });
    m_conferma = new BottoneRotella(QStringLiteral("bottone"), this);
    m_conferma->rotella()->setObjectName(QStringLiteral("bottoneRotella"));
    connect(m_conferma, &QPushButton::clicked, this, [this] {
        // Mirrors the enabled state that render sets: nothing happens while busy or while a field
        // is missing. Dictation is stopped before the action starts.
        if (m_stato->occupato || m_stato->manca())
            return;
        m_stato->ferma();
        spawn(m_servizi->conferma(*m_stato));
    });
    bottoni->addWidget(m_annulla, 1);
    bottoni->addWidget(m_conferma, 2);
    col->addLayout(bottoni);
}

QWidget *VoceSheet::costruisciTestata()
{
    auto *testata = new QWidget(this);
    testata->setObjectName(QStringLiteral("testata"));
    auto *row = new QHBoxLayout(testata);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // The microphone button is a child of the disc, so the disc is drawn behind it.
    m_disco = new DiscoMicrofono(testata);
    m_microfono = new QToolButton(m_disco);
    m_microfono->setObjectName(QStringLiteral("microfono"));
    m_microfono->setFixedSize(56, 56);
    m_microfono->setIconSize(QSize(28, 28));
    // Offsets of 20 px centre the 56 px button in the 96 px disc: 20 + 28 = 48.
    m_microfono->move(20, 20);
    m_microfono->setCursor(Qt::PointingHandCursor);
    m_microfono->setFocusPolicy(Qt::StrongFocus);
    connect(m_microfono, &QToolButton::clicked, this, [this] {
        // Toggles dictation: it stops if active; otherwise listening resumes in a coroutine.
        if (m_stato->attivo)
            m_stato->ferma();
        else
            spawn(m_stato->riprendi());
    });
    row->addWidget(m_disco, 0, Qt::AlignVCenter);

    auto *testi = new QVBoxLayout;
    testi->setSpacing(4);
    m_titolo = new QLabel(testata);
    m_titolo->setObjectName(QStringLiteral("titolo"));
    m_titolo->setProperty("role", QStringLiteral("title"));
    m_titolo->setWordWrap(true);
    m_titolo->setTextFormat(Qt::PlainText);
    testi->addWidget(m_titolo);
    m_sottotitolo = new DueRighe(testata);
    m_sottotitolo->setObjectName(QStringLiteral("sottotitolo"));
    testi->addWidget(m_sottotitolo);
    row->addLayout(testi, 1);
    return testata;
}

// Lays the cards out in two equal columns. Card i goes to row i/2, column i%2, so the ninth card
// sits alone at row 4, column 0.
QWidget *VoceSheet::costruisciComandi()
{
    m_comandi = new QWidget(this);
    m_comandi->setObjectName(QStringLiteral("comandi"));
    auto *grid = new QGridLayout(m_comandi);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int i = 0;
    for (const SchedaComando &c : kComandi) {
        const TipoComando tipo = c.tipo;
        // The type is captured by value, so each card starts its own command.
        auto *card = new CartaComando(c, [this, tipo] { spawn(scegliTipo(tipo)); }, m_comandi);
        grid->addWidget(card, i / 2, i % 2);
        m_schede.append(card);
        ++i;
    }
    return m_comandi;
}

// Rebuilds the style sheet from the theme. The placeholders map, in order, to the warning, danger,
// success, muted and accent colours, the muted colour at 35%, the text colour, the border colour
// and the accent at 16%. The fractional font-size rule and the field styles are appended after the
// arguments are filled in.
void VoceSheet::applicaColori()
{
    const QColor accento = accentOf(this);
    const QColor muto = mutedOf(this);
    QColor spento = muto;
    spento.setAlphaF(0.35F);
    setStyleSheet(QStringLiteral("QLabel[tono=\"warning\"] { color: %1; }"
                                 "QLabel[tono=\"danger\"] { color: %2; }"
                                 "QLabel[tono=\"success\"] { color: %3; }"
                                 "QLabel[tono=\"muted\"] { color: %4; }"
                                 "QLabel[vs=\"t12\"] { font-size: 12px; }"
                                 "QLabel[vs=\"t13\"] { font-size: 13px; }"
                                 "QLabel[vs=\"parole\"] { font-size: 15px; font-weight: 600; }"
                                 "QLabel[vs=\"numero\"] { font-size: 20px; font-weight: 700; }"
                                 "QLabel[vs=\"forte\"] { font-size: 14px; font-weight: 600; }"
                                 "QLabel[vs=\"lista\"] { font-size: 14px; font-weight: 700; padding-top: 6px; }"
                                 "QToolButton#microfono { border-radius: 28px; background: %5; }"
                                 "QToolButton#microfono[acceso=\"false\"] { background: %6; }"
                                 "QToolButton#microfono:focus { border: 2px solid %7; }"
                                 "QPushButton[segment=\"true\"] { border: 1px solid %8; border-radius: 0; padding: 8px 12px; color: %7; }"
                                 "QPushButton[segment=\"true\"]:checked { background: %9; color: %5; }"
                                 "QWidget#proposte QPushButton { border: 1px solid %8; border-radius: 8px; padding: 6px 12px; color: %7; }"
                                 "QWidget#proposte QPushButton:checked { background: %9; border-color: %5; font-weight: 600; }"
                                 "QWidget#proposte QPushButton:focus, QPushButton[segment=\"true\"]:focus { border: 2px solid %5; }")
                      .arg(warningOf(this).name(), dangerOf(this).name(), successOf(this).name(), muto.name(), accento.name(),
                           rgbaCss(muto, 0.35), palette().color(QPalette::WindowText).name(), borderOf(this).name(),
                           rgbaCss(accento, 0.16))
                  + QStringLiteral("QLabel[vs=\"t12_5\"] { %1; }").arg(fontSizeCss(12.5)) + campoStyleSheet());
    // The microphone icon is redrawn in white for the current dictation state.
    m_microfono->setIcon(fixedColourIcon(m_stato->attivo ? QStringLiteral("mic") : QStringLiteral("mic_none"), Qt::white, 28));
}

void VoceSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A sheet can be shown more than once; the hook-up and the start happen only the first time.
    if (m_avviato)
        return;
    m_avviato = true;
    // Closing the sheet ends whatever the conversation is waiting on, before the sheet is gone.
    if (BottomSheet *foglio = BottomSheet::of(this))
        connect(foglio, &BottomSheet::finished, this, [this] { m_stato->chiudi(); });
    // After the sheet that holds it has taken the focus for itself.
    QMetaObject::invokeMethod(this, [this] {
        // The field is hidden once a type is chosen or dictation is active; focus goes to it only
        // if it is still visible.
        if (m_scritto->isVisible())
            m_scritto->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
    // Starts the conversation once the sheet is on screen.
    spawn(m_stato->avvia());
}

QCoro::Task<> VoceSheet::scegliTipo(TipoComando tipo)
{
    // The coroutine can outlive the sheet; self tells whether the sheet still exists after a wait.
    QPointer<VoceSheet> self(this);
    VoceSheetState &s = *m_stato;
    // A busy sheet ignores card taps.
    if (s.occupato)
        co_return;
    s.ferma();
    s.tipo = tipo;
    s.pulizia.reset();
    s.spuntate = {};
    // The product kind is "lavorato" for labels and "finito" for every other type.
    s.tipoProdotto = tipo == TipoComando::etichette ? QStringLiteral("lavorato") : QStringLiteral("finito");
    // Opening and thawing count their copies as already said, so their button shows the count at
    // once.
    s.copieDette = tipo == TipoComando::apertura || tipo == TipoComando::scongelamento;
    s.avviso.reset();
    // Because render runs within this emit, the editor for the new type exists when the focus loop
    // below runs.
    emit s.changed();
    // The card chosen is gone: the keyboard goes on in the editor that took its place.
    if (m_editor) {
        const QList<QWidget *> campi = m_editor->findChildren<QWidget *>();
        for (QWidget *w : campi) {
            // Focus goes to the first child, in findChildren order, that takes tab focus and is
            // visible and enabled.
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // A command with nothing but its type: the form is filled with it and what the type needs is
    // looked up (stock items, today's cleaning, cycles in progress, recipe ideas).
    ComandoVocale comando;
    comando.tipo = tipo;
    // Fills the form and runs the lookups the type needs; this can take a while.
    co_await m_servizi->comincia(s, comando);
    // self is checked first: if the sheet is gone, the state s refers to is gone as well. A closed
    // conversation stops here too.
    if (!self || !s.aperto)
        co_return;
    emit s.changed();
    // Listening starts again only when dictation is available.
    if (s.dettaturaPronta)
        co_await s.riprendi();
}

// Parses the typed text into a command, with dates taken relative to the state's today. Typed text
// is ignored while busy.
QCoro::Task<> VoceSheet::inviaScritto()
{
    QPointer<VoceSheet> self(this);
    VoceSheetState &s = *m_stato;
    if (s.occupato)
        co_return;
    s.ferma();
    // The field is read directly, so what is parsed is what is on screen.
    s.scritto = m_scritto->text();
    const ComandoVocale comando = capisciComando(s.scritto, s.oggi());
    if (!comando.tipo) {
        s.avviso = kNonCapito;
        emit s.changed();
        co_return;
    }
    co_await m_servizi->comincia(s, comando);
    if (!self)
        co_return;
    emit s.changed();
}

// Updates every widget from the state, in layout order.
void VoceSheet::render()
{
    const VoceSheetState &s = *m_stato;
    renderTestata();

    // A list that could not be loaded says so once, in the editor's place for it.
    std::optional<QString> fallita;
    // Only these three types load a list whose error the editor shows itself.
    if (s.tipo == TipoComando::pulizia)
        fallita = s.pulizie.errore;
    else if (s.tipo == TipoComando::fineAbbattimento)
        fallita = s.inCorso.errore;
    else if (s.tipo == TipoComando::ricette)
        fallita = s.idee.errore;
    // A warning equal to that list's error is hidden, so the same text does not appear twice.
    m_avviso->setVisible(s.avviso.has_value() && s.avviso != fallita);
    m_avviso->setText(s.avviso.value_or(QString()));

    // The cards show only until a type is chosen.
    m_comandi->setVisible(!s.tipo);
    for (SchedaCliccabile *card : std::as_const(m_schede))
        card->setEnabled(!s.occupato);

    // The typed field shows only with no type and no dictation. Focus moves to it only when it
    // reappears, so a later render does not take focus away from other widgets.
    const bool scritto = !s.tipo && !s.attivo;
    if (scritto != m_scritto->isVisibleTo(this)) {
        m_scritto->setVisible(scritto);
        if (scritto && isVisible())
            m_scritto->setFocus(Qt::OtherFocusReason);
    }
    // The text is written back only when it differs, so typing is not disturbed by a render.
    if (m_scritto->text() != s.scritto)
        m_scritto->setText(s.scritto);

    aggiornaEditor();

    const std::optional<QString> manca = s.manca();
    // The missing line appears only for a chosen type while dictation is off, and not when it
    // repeats the list error.
    m_manca->setVisible(s.tipo && manca && !s.attivo && manca != fallita);
    m_manca->setText(manca.value_or(QString()));

    m_annulla->setEnabled(!s.occupato);
    // While busy, the button loses its text and shows its spinner instead.
    m_conferma->setText(s.occupato ? QString() : testoBottone(s));
    m_conferma->rotella()->setVisible(s.occupato);
    m_conferma->setEnabled(!s.occupato && !manca);
}

void VoceSheet::renderTestata()
{
    const VoceSheetState &s = *m_stato;
    m_disco->mostra(s.ascoltando, s.livello);
    // The microphone works only when dictation is ready and the sheet is not busy.
    m_microfono->setEnabled(s.dettaturaPronta && !s.occupato);
    m_microfono->setToolTip(s.attivo ? QStringLiteral("Ferma") : QStringLiteral("Parla"));
    m_microfono->setAccessibleName(m_microfono->toolTip());
    const bool acceso = s.attivo;
    // The property is also set when it was never set. Unpolish and polish are needed because
    // changing a dynamic property does not reapply the [acceso="false"] selector on its own.
    if (m_microfono->property("acceso").toBool() != acceso || !m_microfono->property("acceso").isValid()) {
        m_microfono->setProperty("acceso", acceso);
        m_microfono->setIcon(fixedColourIcon(acceso ? QStringLiteral("mic") : QStringLiteral("mic_none"), Qt::white, 28));
        m_microfono->style()->unpolish(m_microfono);
        m_microfono->style()->polish(m_microfono);
    }

    // When idle with no pending question, the title names the command. Otherwise it asks the
    // question.
    m_titolo->setText(!s.attivo && !s.domanda ? titoloComando(s.tipo) : testoDomanda(s.domanda, s.tipo));

    QString riga;
    const bool parole = s.ascoltando && !s.sentito.trimmed().isEmpty();
    // While listening, the words heard are shown in guillemets, or a prompt if nothing has been
    // heard yet. Active but not listening shows a wait line. Otherwise a hint appears, but only if
    // dictation is ready.
    if (s.ascoltando)
        riga = parole ? QStringLiteral("«") + s.sentito + QStringLiteral("»") : QStringLiteral("Ti ascolto…");
    else if (s.attivo)
        riga = QStringLiteral("Un attimo…");
    else if (s.dettaturaPronta)
        riga = QStringLiteral("Tocca il microfono per parlare");
    m_sottotitolo->setPieno(riga);
    m_sottotitolo->setVisible(!riga.isEmpty());
    // No style-sheet rule matches "testo", so heard words keep the default text colour.
    m_sottotitolo->setProperty("tono", parole ? QStringLiteral("testo") : QStringLiteral("muted"));
    const QString vs = parole ? QStringLiteral("parole") : QStringLiteral("t13");
    // The label is repolished only when its size class changes.
    if (m_sottotitolo->property("vs").toString() != vs) {
        m_sottotitolo->setProperty("vs", vs);
        m_sottotitolo->style()->unpolish(m_sottotitolo);
        m_sottotitolo->style()->polish(m_sottotitolo);
    }
}

void VoceSheet::aggiornaEditor()
{
    const VoceSheetState &s = *m_stato;
    // The editor is rebuilt only when the command type changes; other renders just refresh it.
    if (s.tipo != m_tipoEditor) {
        if (m_editor) {
            m_editor->hide();
            // Hidden now and deleted from the event loop, so code still on the stack that uses the
            // old editor can finish first.
            m_editor->deleteLater();
        }
        m_editor = nullptr;
        m_tipoEditor = s.tipo;
        if (s.tipo) {
            // Each type has its own editor, which reads the state and calls the services.
            m_editor = creaCampi(*s.tipo, *m_stato, *m_servizi, this);
            m_postoEditor->addWidget(m_editor);
            m_editor->show();
        }
    }
    m_divisore->setVisible(s.tipo.has_value());
    // The current editor refreshes from the state on every render.
    if (m_editor)
        m_editor->aggiorna();
}

namespace {

// Pauses wake-word listening while the sheet is up. It resumes on both the normal path and the
// exception path, so a failure never leaves listening paused.
QCoro::Task<> apri(QWidget *context, CreaServiziVoce crea)
{
    // Guards against the context widget being deleted before this runs.
    QPointer<QWidget> where(context);
    EhiUlma &ascolto = EhiUlma::istanza();
    ascolto.pausa();
    try {
        StateScope *scope = where ? findAbove<StateScope>(where) : nullptr;
        // The sheet opens only over a visible context that has a StateScope above it. Otherwise
        // only the pause and resume happen.
        if (where && where->isVisible() && scope) {
            auto *sheet = new VoceSheet(*scope, crea);
            BottomSheetOptions opzioni;
            opzioni.dragHandle = true;
            opzioni.scrollControlled = true;
            // Listening resumes only after this wait on the open sheet ends.
            co_await BottomSheet::open(where, sheet, opzioni);
        }
    } catch (...) {
        ascolto.riprendi();
        throw;
    }
    ascolto.riprendi();
}

} // namespace

// An empty factory makes the sheet fall back to creaServiziVoce.
QCoro::Task<> apriComandoVocale(QWidget *context)
{
    return apri(context, {});
}

// Lets the caller supply the services the sheet runs on.
QCoro::Task<> apriComandoVocale(QWidget *context, CreaServiziVoce crea)
{
    return apri(context, std::move(crea));
}

} // namespace haccp
