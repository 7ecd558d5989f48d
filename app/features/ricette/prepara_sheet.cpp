/*
 * A bottom sheet records a preparation made from a recipe idea. It holds the name, an expiry that
 * starts at today plus the idea's days, an optional amount with its unit, and a card for each
 * ingredient that has a stock source. On a card the ingredient can be included or left out, its
 * source chosen among the proposed one and its alternatives, and either the amount used typed or a
 * labelled package marked finished. Rows are copied from the idea in buildRighe before the widgets
 * are built. Each card's detail area is rebuilt by a lambda kept in m_ricostruisci. salva
 * validates the fields, sends the used ingredients to preparaRicetta, notifies the data lists, may
 * print a label, and closes the sheet; render keeps the expiry text and the buttons in step with
 * m_salvando.
 */
#include "features/ricette/prepara_sheet.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/ricette/idee_ricette.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/fuoco.h"
#include "widgets/rotella_attesa.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

const QStringList &unitaPreparazione()
{
    // The order is the order of the drop-down, and the first entry is where it starts.
    static const QStringList unita{QStringLiteral("porzioni"), QStringLiteral("pz"),     QStringLiteral("kg"),     QStringLiteral("g"),
                                   QStringLiteral("l"),        QStringLiteral("ml"),     QStringLiteral("teglie"), QStringLiteral("vaschette")};
    return unita;
}

// The expiry, written out in full.
class CampoScadenza : public PickerTile {
public:
    explicit CampoScadenza(QWidget *parent) : PickerTile(QStringLiteral("Scadenza"), QStringLiteral("calendar_today"), parent)
    {
        setObjectName(QStringLiteral("preparaScadenza"));
    }
    void mostra(const QDate &date)
    {
        // The locale is fixed to Italian, so the weekday and month names are Italian whatever the
        // system locale is.
        setValueText(QLocale(QLocale::Italian, QLocale::Italy).toString(date, QStringLiteral("dddd d MMMM yyyy")));
    }
};

// A number above zero, with a decimal comma allowed; none otherwise (also "inf", "nan", "1e999").
std::optional<double> positivo(const QString &text)
{
    const std::optional<double> v = quantitaScritta(text);
    // The test is written as !(v > 0) so that NaN, for which every comparison is false, is
    // rejected along with zero and negatives.
    if (!v || !(*v > 0))
        return std::nullopt;
    return v;
}

// A source's description is longer than a narrow sheet: the box shows the choice cut with an
// ellipsis, not clipped mid-word; the whole text is in the list and in the tooltip.
class SceltaFonte : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        // The label is elided to the edit field's width less 4 pixels, never below zero.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        const QString full = opt.currentText;
        opt.currentText = fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, field.width() - 4));
        // The tooltip is set only when the text was actually cut; otherwise it is cleared, so a
        // choice that fits shows no tooltip.
        setToolTip(opt.currentText == full ? QString() : full);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

QLabel *titoletto(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setProperty("role", QStringLiteral("titleSmall"));
    return l;
}

} // namespace

QList<FonteIngrediente> PreparaSheet::Riga::scelte() const
{
    // The row's proposed source comes first and its alternatives follow, so a size of 1 means
    // there is nothing to choose between.
    QList<FonteIngrediente> out;
    if (ingrediente.fonte)
        out.append(*ingrediente.fonte);
    out.append(ingrediente.alternative);
    return out;
}

void PreparaSheet::Riga::cambia(const FonteIngrediente &nuova)
{
    fonte = nuova;
    // Changing the source discards any typed amount and proposes a fresh one for the new lot.
    proponi();
}

void PreparaSheet::Riga::proponi()
{
    quanto.clear();
    // No proposal is made without a source, for a labelled source, or when the remaining quantity
    // is unknown.
    if (!fonte || fonte->etichetta() || !fonte->residuo)
        return;
    const std::optional<double> dose = doseNelLotto(ingrediente.dose, fonte->unita);
    if (dose)
        quanto = Formato::quantita(std::min(*dose, *fonte->residuo));
}

PreparaSheet::PreparaSheet(IdeaRicetta idea, QDate oggi, StateScope *scope, QWidget *parent)
    : QWidget(parent), m_idea(std::move(idea)), m_oggi(oggi), m_scope(scope), m_scadenza(oggi.addDays(m_idea.giorni))
{
    setObjectName(QStringLiteral("PreparaSheet"));
    // Rows must exist before the layout below, because the card loop reads m_righe.
    buildRighe();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);
    const QColor accent = accentOf(this);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new QLabel(this);
    setIconPixmap(icon, QStringLiteral("soup_kitchen"), accent, 24);
    titleRow->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Prepara"), this);
    title->setObjectName(QStringLiteral("preparaTitolo"));
    title->setStyleSheet(QStringLiteral("color: palette(highlight); font-weight: 700; font-size: 18px;"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto *nomeLabel = titoletto(QStringLiteral("Cosa prepari"), this);
    column->addWidget(nomeLabel);
    m_nome = new QLineEdit(m_idea.nome, this);
    m_nome->setObjectName(QStringLiteral("preparaNome"));
    nomeLabel->setBuddy(m_nome);
    column->addWidget(m_nome);

    auto *tile = new CampoScadenza(this);
    m_scadenzaTile = tile;
    connect(tile, &PickerTile::tapped, this, [this] { spawn(scegliScadenza()); });
    column->addWidget(tile);

    auto *qtyRow = new QHBoxLayout;
    qtyRow->setSpacing(10);
    auto *qtyColumn = new QVBoxLayout;
    qtyColumn->setSpacing(4);
    auto *qtyLabel = titoletto(QStringLiteral("Quanto ne fai"), this);
    qtyColumn->addWidget(qtyLabel);
    // The amount is prefilled only when the idea carries a number of portions.
    m_quanto = new QLineEdit(m_idea.porzioni ? QString::number(*m_idea.porzioni) : QString(), this);
    m_quanto->setObjectName(QStringLiteral("preparaQuanto"));
    m_quanto->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    qtyLabel->setBuddy(m_quanto);
    qtyColumn->addWidget(m_quanto);
    auto *facoltativo = new QLabel(QStringLiteral("Facoltativo"), this);
    facoltativo->setProperty("role", QStringLiteral("muted"));
    facoltativo->setStyleSheet(QStringLiteral("font-size: 12px;"));
    qtyColumn->addWidget(facoltativo);
    // Height the sheet has to spare goes below both columns, not into one label: the two fields
    // stay on one line.
    qtyColumn->addStretch(1);
    qtyRow->addLayout(qtyColumn, 2);
    auto *unitColumn = new QVBoxLayout;
    unitColumn->setSpacing(4);
    auto *unitLabel = titoletto(QStringLiteral("Unità"), this);
    unitColumn->addWidget(unitLabel);
    m_unitaCombo = new QComboBox(this);
    rotellaSoloConFuoco(m_unitaCombo);
    m_unitaCombo->setObjectName(QStringLiteral("preparaUnita"));
    m_unitaCombo->setAccessibleName(QStringLiteral("Unità"));
    m_unitaCombo->addItems(unitaPreparazione());
    unitLabel->setBuddy(m_unitaCombo);
    // m_unita follows the drop-down's text; salva sends it only when an amount is given.
    connect(m_unitaCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_unita = text; });
    unitColumn->addWidget(m_unitaCombo);
    unitColumn->addStretch(1);
    qtyRow->addLayout(unitColumn, 1);
    column->addLayout(qtyRow);

    column->addSpacing(4);
    auto *ingredienti = new QLabel(QStringLiteral("Ingredienti dal magazzino"), this);
    ingredienti->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    column->addWidget(ingredienti);
    auto *nota = new QLabel(QStringLiteral("Quanto ne usi: se non l'hai pesato lascialo vuoto, il lotto resta collegato e il magazzino non scende."),
                            this);
    nota->setWordWrap(true);
    nota->setProperty("role", QStringLiteral("muted"));
    nota->setStyleSheet(fontSizeCss(12.5));
    column->addWidget(nota);

    bool qualcuna = false;
    QStringList mancanti;
    m_carte = new QVBoxLayout;
    m_carte->setSpacing(8);
    // Only rows with a source get a card. Rows without a source are listed in one line if their
    // stato is "manca"; any other row without a source appears nowhere.
    for (int i = 0; i < m_righe.size(); ++i) {
        const Riga &r = m_righe.at(i);
        if (r.fonte) {
            qualcuna = true;
            m_carte->addWidget(cartaRiga(i));
        } else if (r.ingrediente.stato == QLatin1String("manca")) {
            mancanti.append(r.ingrediente.nome);
        }
    }
    if (!qualcuna) {
        auto *nessuno = new QLabel(QStringLiteral("Nessun ingrediente in magazzino."), this);
        nessuno->setObjectName(QStringLiteral("preparaNessuno"));
        nessuno->setProperty("role", QStringLiteral("muted"));
        column->addWidget(nessuno);
    }
    column->addLayout(m_carte);
    if (!mancanti.isEmpty()) {
        auto *non = new QLabel(QStringLiteral("Non in magazzino: ") + mancanti.join(QStringLiteral(", ")), this);
        non->setObjectName(QStringLiteral("preparaNonInMagazzino"));
        non->setWordWrap(true);
        non->setProperty("role", QStringLiteral("muted"));
        non->setStyleSheet(fontSizeCss(12.5));
        column->addWidget(non);
    }

    m_errore = new RigaErrore({}, this);
    m_errore->setObjectName(QStringLiteral("preparaErrore"));
    column->addWidget(m_errore);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    const auto bottone = [this](const QString &name, const QString &icon, const QString &tip, bool filled) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setFixedSize(48, 48);
        b->setIconSize(QSize(24, 24));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setCursor(Qt::PointingHandCursor);
        const ThemeColors &c = themeColors(isDarkContext(this));
        b->setIcon(materialIcon(icon, filled ? c.onAccent : c.accent, 24));
        setThemeStyleSheet(b, [filled](const ThemeColors &c) {
            return filled ? QStringLiteral("QToolButton { background: %1; border: none; border-radius: 24px; }"
                                           " QToolButton:disabled { background: %2; }"
                                           " QToolButton:focus { border: 3px solid %3; }")
                                .arg(c.accent.name(), c.border.name(), c.focus.name())
                          : QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 24px; }"
                                           " QToolButton:focus { border: 2px solid %2; }")
                                .arg(c.strongBorder.name(), c.accent.name());
        });
        return b;
    };
    m_salva = bottone(QStringLiteral("preparaSalva"), QStringLiteral("save"), QStringLiteral("Salva"), false);
    // The spinner is a child of the save button, placed at 13,13, which centres 22 pixels inside
    // the 48-pixel button: (48 - 22) / 2 = 13.
    auto *rotella = new RotellaAttesa(22, {}, m_salva);
    rotella->setObjectName(QStringLiteral("preparaSalvaAttesa"));
    rotella->setGeometry(13, 13, 22, 22);
    rotella->hide();
    m_salvaStampa = bottone(QStringLiteral("preparaSalvaStampa"), QStringLiteral("print"), QStringLiteral("Salva e stampa etichetta"), true);
    connect(m_salva, &QToolButton::clicked, this, [this] { spawn(salva(false)); });
    connect(m_salvaStampa, &QToolButton::clicked, this, [this] { spawn(salva(true)); });
    buttons->addWidget(m_salva);
    buttons->addWidget(m_salvaStampa);
    column->addLayout(buttons);
    setFocusProxy(m_nome);
    // What the person changed is asked about before a dismissal drops it.
    connect(m_nome, &QLineEdit::textEdited, this, [this] { m_toccato = true; });
    connect(m_quanto, &QLineEdit::textEdited, this, [this] { m_toccato = true; });
    connect(m_unitaCombo, &QComboBox::activated, this, [this] { m_toccato = true; });
    // Closing asks for confirmation only after an edit, and not while a save is running.
    chiediPrimaDiChiudere(this, [this] { return m_toccato && !m_salvando; });
    render();
}

void PreparaSheet::buildRighe()
{
    for (const IngredienteIdea &i : m_idea.ingredienti) {
        Riga r;
        r.ingrediente = i;
        r.fonte = i.fonte;
        // A row without a source starts excluded and never gets a card, so it is never sent.
        r.inclusa = i.fonte.has_value();
        r.proponi();
        m_righe.append(r);
    }
}

QString PreparaSheet::descrivi(const FonteIngrediente &fonte) const
{
    // The result looks like "Pomodori (simile) · lotto L1 · scade domani"; the lot part is left
    // out when the lot is empty.
    QStringList parti{fonte.nome + (fonte.simile ? QStringLiteral(" (simile)") : QString())};
    if (!fonte.lotto.isEmpty())
        parti.append(QStringLiteral("lotto ") + fonte.lotto);
    parti.append(QStringLiteral("scade ") + quandoScade(fonte.giorni));
    return parti.join(QStringLiteral(" · "));
}

QWidget *PreparaSheet::cartaRiga(int index)
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("preparaRiga_%1").arg(index));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this frame's own object name, so the border applies to the card only and
    // not to the widgets inside it.
    card->setStyleSheet(QStringLiteral("QFrame#preparaRiga_%1 { border: 1px solid palette(mid); border-radius: 12px; }").arg(index));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 12, 10);
    column->setSpacing(4);
    const Riga &r = m_righe.at(index);
    const QList<FonteIngrediente> scelte = r.scelte();

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("preparaInclusa"));
    box->setChecked(r.inclusa);
    box->setAccessibleName(r.ingrediente.nome);
    head->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nome = new QLabel(card);
    nome->setTextFormat(Qt::RichText);
    // The dose's colour is written into the markup: written again at a change of theme.
    followTheme(nome, "testo", [nome, ingrediente = r.ingrediente.nome, dose = r.ingrediente.dose] {
        QString titolo = QStringLiteral("<b>") + ingrediente.toHtmlEscaped() + QStringLiteral("</b>");
        if (!dose.isEmpty())
            titolo += QStringLiteral("&nbsp;&nbsp;<span style=\"color:%1\">%2</span>").arg(mutedOf(nome).name(), dose.toHtmlEscaped());
        nome->setText(titolo);
    });
    nome->setWordWrap(true);
    nome->setBuddy(box);
    texts->addWidget(nome);
    // With only the proposed source there is no drop-down, so the source is shown as fixed text,
    // coloured by how soon it expires. Here r.fonte is set, because cards are built only for rows
    // that have one.
    if (scelte.size() == 1) {
        // One line, as in the drop-down: a long lot is cut with an ellipsis, whole in the tooltip.
        auto *sotto = new EtichettaTroncata(descrivi(*r.fonte), 1, card);
        sotto->setObjectName(QStringLiteral("preparaFonte"));
        setThemeStyleSheet(sotto, [sotto, giorni = r.fonte->giorni](const ThemeColors &) {
            return QStringLiteral("color: %1; %2;").arg(coloreUrgenza(sotto, giorni).name(), fontSizeCss(12.5));
        });
        texts->addWidget(sotto);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);

    auto *dettagli = new QWidget(card);
    auto *inner = new QVBoxLayout(dettagli);
    inner->setContentsMargins(28, 0, 0, 0);
    inner->setSpacing(4);
    column->addWidget(dettagli);

    // The parts below the box depend on the source chosen: rebuilt at each change.
    const auto costruisci = [this, index, dettagli, inner, scelte] {
        // Widgets from the previous build are removed with deleteLater, while their layout items
        // are deleted at once.
        while (QLayoutItem *item = inner->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        Riga &r = m_righe[index];
        // A rebuild keeps an unticked row collapsed.
        dettagli->setVisible(r.inclusa);
        if (scelte.size() >= 2) {
            auto *combo = new SceltaFonte(dettagli);
            rotellaSoloConFuoco(combo);
            combo->setObjectName(QStringLiteral("preparaScelta"));
            combo->setAccessibleName(QStringLiteral("Da dove lo prendi"));
            // A long lot description is cut in the box: it never widens the sheet past its edge.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(12);
            combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            int corrente = 0;
            for (int s = 0; s < scelte.size(); ++s) {
                combo->addItem(descrivi(scelte.at(s)));
                // The drop-down starts on the entry equal to the row's current source, or on the
                // first entry if none matches.
                if (r.fonte && scelte.at(s) == *r.fonte)
                    corrente = s;
            }
            combo->setCurrentIndex(corrente);
            inner->addWidget(combo);
            connect(combo, &QComboBox::activated, this, [this, index, scelte](int s) {
                // Indexes out of range are ignored, and so is picking the source already chosen,
                // so reselecting it keeps the amount typed.
                if (s < 0 || s >= scelte.size() || (m_righe[index].fonte && *m_righe[index].fonte == scelte.at(s)))
                    return;
                m_righe[index].cambia(scelte.at(s));
                m_toccato = true;
                // Rebuilt once the drop-down is done with its own signal.
                QTimer::singleShot(0, this, [this, index] {
                    // The rebuild is looked up by index rather than captured, because this code
                    // runs inside the very lambda that would need to capture itself.
                    if (const auto it = m_ricostruisci.constFind(index); it != m_ricostruisci.constEnd())
                        (*it)();
                });
            });
        }
        // This is the same condition that proponi uses: an amount is asked for only for an
        // unlabelled source with a known remaining quantity.
        if (r.fonte && !r.fonte->etichetta() && r.fonte->residuo) {
            const QString unita = r.fonte->unita.value_or(QString());
            auto *label = new QLabel(QStringLiteral("Quanto ne usi (facoltativo)"), dettagli);
            label->setStyleSheet(fontSizeCss(12.5));
            inner->addWidget(label);
            auto *edit = new QLineEdit(r.quanto, dettagli);
            edit->setObjectName(QStringLiteral("preparaQuantoUsato"));
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            edit->setMaximumWidth(160);
            label->setBuddy(edit);
            connect(edit, &QLineEdit::textEdited, this, [this, index](const QString &t) {
                // The raw text is kept as typed; it is parsed only in valida and salva.
                m_righe[index].quanto = t;
                m_toccato = true;
            });
            auto *suffisso = new QLabel(unita, dettagli);
            auto *riga = new QWidget(dettagli);
            auto *rl = new QHBoxLayout(riga);
            rl->setContentsMargins(0, 0, 0, 0);
            rl->addWidget(edit);
            rl->addWidget(suffisso);
            rl->addStretch(1);
            inner->addWidget(riga);
            auto *resta = new QLabel(QStringLiteral("Ne restano ") + Formato::quantita(*r.fonte->residuo, unita), dettagli);
            resta->setObjectName(QStringLiteral("preparaRestano"));
            resta->setProperty("role", QStringLiteral("muted"));
            resta->setStyleSheet(QStringLiteral("font-size: 12px;"));
            inner->addWidget(resta);
        }
        // A labelled source gets a "package finished" toggle instead of an amount, and that toggle
        // is sent as consumata.
        if (r.fonte && r.fonte->etichetta()) {
            auto *finita = new QCheckBox(QStringLiteral("Confezione finita"), dettagli);
            finita->setObjectName(QStringLiteral("preparaConfezioneFinita"));
            finita->setChecked(r.finita);
            connect(finita, &QCheckBox::toggled, this, [this, index](bool on) {
                m_righe[index].finita = on;
                m_toccato = true;
            });
            inner->addWidget(finita);
        }
    };
    costruisci();
    connect(box, &QCheckBox::toggled, this, [this, index, dettagli](bool on) {
        // Unticking only hides the details. The row's amount and source stay, so ticking it again
        // restores them, but salva skips the row while it is excluded.
        m_righe[index].inclusa = on;
        m_toccato = true;
        dettagli->setVisible(on);
    });
    // The lambda is stored under the card's index so that the deferred rebuild in the drop-down
    // handler can find it.
    m_ricostruisci.insert(index, costruisci);
    return card;
}

void PreparaSheet::render()
{
    // The cast holds because the constructor always stores a CampoScadenza in m_scadenzaTile.
    static_cast<CampoScadenza *>(m_scadenzaTile)->mostra(m_scadenza);
    m_salva->setEnabled(!m_salvando);
    m_salvaStampa->setEnabled(!m_salvando);
    if (auto *rotella = m_salva->findChild<RotellaAttesa *>(QStringLiteral("preparaSalvaAttesa"))) {
        rotella->setVisible(m_salvando);
        // While saving, the save icon is cleared so that only the spinner shows in the button.
        m_salva->setIcon(m_salvando ? QIcon() : materialIcon(QStringLiteral("save"), accentOf(this), 24));
    }
}

QString PreparaSheet::valida() const
{
    // Every failing check replaces the message of the one before: the last one is shown.
    QString messaggio;
    if (m_nome->text().trimmed().isEmpty())
        messaggio = QStringLiteral("Serve il nome di quello che prepari");
    const QString quanto = m_quanto->text().trimmed();
    // An empty amount is allowed; text that is not empty must parse as a positive number.
    if (!quanto.isEmpty() && !positivo(quanto))
        messaggio = QStringLiteral("Quanto ne fai: un numero, o lascia vuoto");
    for (const Riga &r : m_righe) {
        // Rows left out and rows without a source are not checked, whatever their amount field
        // holds.
        if (!r.inclusa || !r.fonte)
            continue;
        const QString usato = r.quanto.trimmed();
        if (usato.isEmpty())
            continue;
        const std::optional<double> v = positivo(usato);
        if (!v) {
            messaggio = r.ingrediente.nome + QStringLiteral(": la quantità è un numero, o vuota");
        } else if (r.fonte->residuo && *v - *r.fonte->residuo > kTolleranzaQuantita) {
            messaggio = r.fonte->nome + QStringLiteral(": ne restano solo ")
                        + Formato::quantita(*r.fonte->residuo, r.fonte->unita.value_or(QString()));
        }
    }
    return messaggio;
}

QCoro::Task<> PreparaSheet::salva(bool stampa)
{
    QPointer<PreparaSheet> self(this);
    // A second click while a save is running does nothing.
    if (m_salvando)
        co_return;
    const QString messaggio = valida();
    m_errore->setMessage(messaggio);
    // Without a scope nothing is sent, and no message is shown either.
    if (!messaggio.isEmpty() || !m_scope)
        co_return;
    // The scope and the window are held as QPointers, because either can go away during the awaits
    // below.
    QPointer<StateScope> scope = m_scope;
    QPointer<QWidget> finestra(window());
    const QString nome = m_nome->text().trimmed();
    const QString quantoTesto = m_quanto->text().trimmed();
    const std::optional<double> quantita = quantoTesto.isEmpty() ? std::nullopt : positivo(quantoTesto);
    QList<HaccpApi::IngredientePreparato> usati;
    // The payload is built from the fields before the await, so edits made while saving are not
    // sent.
    for (const Riga &r : std::as_const(m_righe)) {
        if (!r.inclusa || !r.fonte)
            continue;
        HaccpApi::IngredientePreparato u;
        u.tipo = r.fonte->tipo;
        u.id = r.fonte->id;
        u.nome = r.ingrediente.nome;
        if (!r.quanto.trimmed().isEmpty())
            u.quantita = positivo(r.quanto);
        u.consumata = r.finita;
        usati.append(u);
    }
    m_salvando = true;
    render();

    std::exception_ptr failure;
    ExpiryItem item;
    try {
        const std::shared_ptr<HaccpApi> api = scope->haccpApi();
        // The unit goes out only together with an amount.
        const std::optional<QString> unita = quantita ? std::optional<QString>(m_unita) : std::nullopt;
        item = co_await api->preparaRicetta(usati, nome, quantita, m_idea.chiave, m_scadenza, unita);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error is shown and the buttons are re-enabled only if the sheet still exists.
        if (self) {
            m_errore->setMessage(QStringLiteral("Non registrato: ") + ApiClient::errMessage(failure));
            m_salvando = false;
            render();
        }
        co_return;
    }
    // Registered: every list it feeds hears of it, even when the sheet was dismissed meanwhile.
    if (scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (!self)
        co_return;
    // Printing comes after the record is registered, so a failed print leaves the preparation
    // saved.
    if (stampa && scope) {
        std::exception_ptr errore;
        try {
            co_await stampaEtichettaProdotto(*scope, item);
        } catch (...) {
            errore = std::current_exception();
        }
        if (!self)
            co_return;
        if (errore) {
            // The sheet goes first: the error, and its way to the printer page, show on the page beneath.
            QPointer<QWidget> sotto(paginaSotto(this));
            m_salvando = false;
            BottomSheet::closeWith(this, true);
            if (!sotto)
                co_return;
            ErroreStampaOptions opzioni;
            opzioni.prefisso = nome + QStringLiteral(" è registrato, ma la stampa non è partita");
            co_await mostraErroreStampa(sotto, errore, opzioni);
            co_return;
        }
    }
    // The snack goes on the window if it still exists, else on the sheet itself. The lot part is
    // empty when the server returned no batch code.
    showAppSnack(finestra ? finestra.data() : self.data(),
                 QStringLiteral("Preparato: ") + nome + QStringLiteral(" · lotto ") + item.batchCode.value_or(QString()));
    m_salvando = false;
    BottomSheet::closeWith(self, true);
}

QCoro::Task<> PreparaSheet::scegliScadenza()
{
    QPointer<PreparaSheet> self(this);
    // Choices are bounded from today to two years ahead, starting at the current expiry.
    const std::optional<QDate> scelta = co_await scegliData(this, m_scadenza, m_oggi, m_oggi.addYears(2), QStringLiteral("Scadenza"));
    // Cancelling, an invalid date, or a sheet destroyed while picking leaves the expiry unchanged.
    if (!self || !scelta || !scelta->isValid())
        co_return;
    m_scadenza = *scelta;
    m_toccato = true;
    render();
}

QCoro::Task<> apriPrepara(QWidget *context, IdeaRicetta idea)
{
    if (!context)
        co_return;
    StateScope *scope = findAbove<StateScope>(context);
    // Today comes from the scope's clock when there is a scope, and from the system date
    // otherwise.
    const QDate oggi = scope ? scope->clock().now().date() : QDate::currentDate();
    auto *sheet = new PreparaSheet(std::move(idea), oggi, scope);
    BottomSheetOptions options;
    options.scrollControlled = true;
    co_await BottomSheet::open(context, sheet, options);
}

} // namespace haccp
