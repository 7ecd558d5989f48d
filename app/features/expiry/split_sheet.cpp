/*
 * Builds a bottom-sheet form that asks how to split a product into equal parts (count, quantity of
 * each part, unit and expiry) and answers with a RisultatoDivisione. The constructor first works
 * out from the remaining amount and the input unit whether cutting one piece is offered and which
 * mode starts selected. It then builds the widgets and calls impostaModo, which resets count,
 * quantity and unit for the mode, rebuilds the unit drop-down and calls render. Every handler
 * changes a member field and then calls render, which recomputes all texts, checked states and
 * enabled states from those fields. conferma checks the quantity and builds the answer, which
 * chiediFrazioni awaits from BottomSheet::open.
 */
#include "features/expiry/split_sheet.h"

#include "core/router/window_lookup.h"
#include "core/platform/clock.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "core/utils/tasti_in_attesa.h"
#include "models/stock.h"
#include "widgets/abitudini.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/flow_layout.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"
#include "widgets/stile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Units offered when the unit is free; buildUnita falls back to index 0 when the current unit is
// not in this list.
const QStringList kUnita{QStringLiteral("pz"), QStringLiteral("g"), QStringLiteral("kg"), QStringLiteral("ml"), QStringLiteral("l")};

// The expiry of the parts, written out in full.
class CampoScadenza : public PickerTile {
public:
    explicit CampoScadenza(QWidget *parent) : PickerTile(QStringLiteral("Scadenza delle parti"), QStringLiteral("event"), parent)
    {
        setObjectName(QStringLiteral("divisioneScadenza"));
    }
    // Writes the date in Italian long form, with the weekday and month names spelled out.
    void mostra(const QDate &date)
    {
        setValueText(QLocale(QLocale::Italian, QLocale::Italy).toString(date, QStringLiteral("dddd d MMMM yyyy")));
    }
};

// Formats a bare number with no unit, the form written into the quantity field by the chips and by
// impostaModo.
QString scritto(double value)
{
    return Formato::quantita(value);
}

} // namespace

// A missing or empty `unita` becomes "pz" in m_unitaIngresso, and the expiry starts at the
// default.
SplitSheet::SplitSheet(QString nome, QDate scadenzaDefault, QDate oggi, std::optional<double> residuo, std::optional<QString> unita,
                       QWidget *parent)
    : QWidget(parent), m_nome(std::move(nome)), m_default(scadenzaDefault), m_oggi(oggi), m_residuo(residuo),
      m_unitaIngresso(unita && !unita->isEmpty() ? *unita : QStringLiteral("pz")), m_scadenza(scadenzaDefault)
{
    setObjectName(QStringLiteral("SplitSheet"));
    // Cutting needs a known remaining amount in a piece unit with at least one piece left, within
    // kTolleranzaQuantita; otherwise m_taglio stays false for good, because setTaglio refuses
    // changes.
    m_puoTagliare = m_residuo && unitaAPezzi(m_unitaIngresso) && *m_residuo >= 1 - kTolleranzaQuantita;
    // Cut mode starts selected only when about one piece remains: a remaining amount of 1 pz
    // starts in cut mode, while 3 pz starts with whole pieces.
    m_taglio = m_puoTagliare && *m_residuo <= 1 + kTolleranzaQuantita;
    // Equal-split proposals exist only with a known remaining amount; with none, m_proposte stays
    // empty and no chips are built.
    if (m_residuo)
        m_proposte = partiUguali(m_unitaIngresso, *m_residuo);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("Dividi ") + m_nome, this);
    title->setObjectName(QStringLiteral("divisioneTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    title->setWordWrap(true);
    senzaAllargare(title);
    column->addWidget(title);
    m_spiegazione = new QLabel(this);
    m_spiegazione->setObjectName(QStringLiteral("divisioneSpiegazione"));
    m_spiegazione->setProperty("role", QStringLiteral("muted"));
    m_spiegazione->setWordWrap(true);
    column->addWidget(m_spiegazione);

    const QColor accent = accentOf(this);
    // The two mode segments exist only when cutting is possible; otherwise m_modi and both segment
    // pointers stay null and render skips them.
    if (m_puoTagliare) {
        m_modi = new QWidget(this);
        m_modi->setObjectName(QStringLiteral("divisioneModo"));
        auto *segments = new QHBoxLayout(m_modi);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        // The group makes the two checkable segments exclusive, yet render still sets both checked
        // states from m_taglio so the buttons follow the field.
        auto *group = new QButtonGroup(m_modi);
        const auto segment = [&](const QString &name, const QString &text, const QString &icon, bool taglio) {
            auto *b = new QPushButton(text, m_modi);
            b->setObjectName(name);
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setIcon(materialIcon(icon, accent, 18));
            b->setProperty("segment", true);
            group->addButton(b);
            segments->addWidget(b, 1);
            // Each segment passes its own mode to setTaglio, which reruns impostaModo and so
            // resets count and quantity.
            connect(b, &QPushButton::clicked, this, [this, taglio] { setTaglio(taglio); });
            return b;
        };
        m_modoTaglio = segment(QStringLiteral("divisioneTaglio"), QStringLiteral("Taglio un pezzo"), QStringLiteral("content_cut"), true);
        m_modoInteri = segment(QStringLiteral("divisioneInteri"), QStringLiteral("Prendo pezzi interi"), QStringLiteral("inventory_2"), false);
        // Only the outer corners are rounded, and the right segment drops its left border so the
        // shared edge is drawn once.
        setThemeStyleSheet(m_modi, [](const ThemeColors &c) {
            return QStringLiteral("QPushButton[segment=\"true\"] { border: 1px solid %1; border-radius: 0; padding: 8px 12px; color: %2; }"
                                  "QPushButton#divisioneTaglio { border-top-left-radius: 16px; border-bottom-left-radius: 16px; }"
                                  "QPushButton#divisioneInteri { border-top-right-radius: 16px; border-bottom-right-radius: 16px;"
                                  " border-left: none; }"
                                  "QPushButton[segment=\"true\"]:checked { background: %3; color: %4; }"
                                  "QPushButton[segment=\"true\"]:focus { border: 2px solid %4; }")
                .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.16), c.accent.name());
        });
        column->addWidget(m_modi);
    }

    if (!m_proposte.isEmpty()) {
        m_chipBox = new QWidget(this);
        m_chipBox->setObjectName(QStringLiteral("divisioneProposte"));
        auto *chipColumn = new QVBoxLayout(m_chipBox);
        chipColumn->setContentsMargins(0, 0, 0, 0);
        chipColumn->setSpacing(6);
        auto *label = new QLabel(QStringLiteral("Parti uguali"), m_chipBox);
        label->setProperty("role", QStringLiteral("muted"));
        chipColumn->addWidget(label);
        auto *flow = new QWidget(m_chipBox);
        auto *chips = new FlowLayout(flow, 8);
        chips->setContentsMargins(0, 0, 0, 0);
        for (qsizetype i = 0; i < m_proposte.size(); ++i) {
            auto *chip = new QPushButton(flow);
            chip->setObjectName(QStringLiteral("divisioneProposta_%1").arg(i));
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            setThemeStyleSheet(chip, [](const ThemeColors &c) {
                return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 5px 12px; min-height: 18px; color: %2; }"
                                      " QPushButton:checked { background: %3; border-color: %4; color: %4; }"
                                      " QPushButton:focus { border: 2px solid %4; }")
                    .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.16), c.accent.name());
            });
            // The proposal is copied into the handler, so a click uses the values it was built
            // with and not an index into m_proposte.
            const PropostaParti p = m_proposte.at(i);
            // A chip sets count and quantity together; render then decides its checked state, so
            // it stays checked only while both still match.
            connect(chip, &QPushButton::clicked, this, [this, p] {
                m_parti = p.parti;
                // m_qty and m_errore are created further down; the handler can only run after the
                // constructor has finished, when both are set.
                m_qty->setText(scritto(p.ciascuna));
                m_errore->setMessage({});
                render();
            });
            chips->addWidget(chip);
            m_chips.append(chip);
        }
        chipColumn->addWidget(flow);
        column->addWidget(m_chipBox);
    }

    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(10);
    auto *countLabel = new QLabel(QStringLiteral("Numero di parti:"), this);
    countLabel->setProperty("role", QStringLiteral("titleSmall"));
    const auto roundButton = [this](const QString &name, const QString &icon, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setIcon(materialIcon(icon, accentOf(this), 22));
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(40, 40);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 20px; }"
                                        " QToolButton:focus { border: 2px solid palette(highlight); }"));
        return b;
    };
    m_meno = roundButton(QStringLiteral("divisioneMeno"), QStringLiteral("remove"), QStringLiteral("Una parte in meno"));
    m_piu = roundButton(QStringLiteral("divisionePiu"), QStringLiteral("add"), QStringLiteral("Una parte in più"));
    m_numero = new QLabel(this);
    m_numero->setObjectName(QStringLiteral("divisioneNumero"));
    m_numero->setAlignment(Qt::AlignCenter);
    m_numero->setMinimumWidth(44);
    m_numero->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    countRow->addWidget(countLabel);
    countRow->addStretch(1);
    countRow->addWidget(m_meno);
    countRow->addWidget(m_numero);
    countRow->addWidget(m_piu);
    column->addLayout(countRow);
    // The count never goes below minimoParti: 2 without a remaining amount or in cut mode,
    // otherwise 1.
    connect(m_meno, &QToolButton::clicked, this, [this] {
        if (m_parti > minimoParti()) {
            --m_parti;
            render();
        }
    });
    // The count is capped at 50, the same bound render uses to disable the plus button.
    connect(m_piu, &QToolButton::clicked, this, [this] {
        if (m_parti < 50) {
            ++m_parti;
            render();
        }
    });

    auto *qtyRow = new QHBoxLayout;
    qtyRow->setSpacing(10);
    auto *qtyColumn = new QVBoxLayout;
    qtyColumn->setSpacing(4);
    auto *qtyLabel = new QLabel(QStringLiteral("Quantità di ogni parte"), this);
    qtyLabel->setProperty("role", QStringLiteral("titleSmall"));
    m_qty = new QLineEdit(this);
    m_qty->setObjectName(QStringLiteral("divisioneQuantita"));
    m_qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    qtyLabel->setBuddy(m_qty);
    // textEdited fires only on user edits, so typing clears an error left by conferma and
    // refreshes chips and totals.
    connect(m_qty, &QLineEdit::textEdited, this, [this] {
        m_errore->setMessage({});
        render();
    });
    qtyColumn->addWidget(qtyLabel);
    qtyColumn->addWidget(m_qty);
    qtyRow->addLayout(qtyColumn, 2);

    // The unit box holds the read-only unit field, and buildUnita adds or removes the drop-down
    // here when the unit is free.
    m_unitaBox = new QWidget(this);
    auto *unitColumn = new QVBoxLayout(m_unitaBox);
    unitColumn->setContentsMargins(0, 0, 0, 0);
    unitColumn->setSpacing(4);
    auto *unitLabel = new QLabel(QStringLiteral("Unità"), m_unitaBox);
    unitLabel->setProperty("role", QStringLiteral("titleSmall"));
    unitColumn->addWidget(unitLabel);
    m_unitaFissa = new QLineEdit(m_unitaBox);
    m_unitaFissa->setObjectName(QStringLiteral("divisioneUnitaFissa"));
    m_unitaFissa->setReadOnly(true);
    m_unitaFissa->setFocusPolicy(Qt::NoFocus);
    unitColumn->addWidget(m_unitaFissa);
    qtyRow->addWidget(m_unitaBox, 1, Qt::AlignBottom);
    column->addLayout(qtyRow);

    m_errore = new RigaErrore({}, this);
    m_errore->setObjectName(QStringLiteral("divisioneErrore"));
    column->addWidget(m_errore);

    m_riepilogo = new QLabel(this);
    m_riepilogo->setObjectName(QStringLiteral("divisioneRiepilogo"));
    m_riepilogo->setWordWrap(true);
    column->addWidget(m_riepilogo);

    auto *tile = new CampoScadenza(this);
    m_scadenzaTile = tile;
    // spawn starts the picker coroutine without awaiting it, so the tap handler returns at once.
    connect(tile, &PickerTile::tapped, this, [this] { spawn(scegliScadenza()); });
    column->addWidget(tile);
    m_scadenzaUguale = new QLabel(QStringLiteral("La stessa del prodotto di partenza"), this);
    m_scadenzaUguale->setObjectName(QStringLiteral("divisioneScadenzaUguale"));
    m_scadenzaUguale->setProperty("role", QStringLiteral("muted"));
    column->addWidget(m_scadenzaUguale);

    // With no remaining amount, a toggle asks whether a whole part of the source remains; conferma
    // turns it into `tutto`, and scelte includes it.
    if (!m_residuo) {
        m_restaIntera = new Interruttore(QStringLiteral("Ne resta ancora una parte intera"), this);
        m_restaIntera->setObjectName(QStringLiteral("divisioneRestaIntera"));
        m_restaIntera->setChecked(false);
        connect(m_restaIntera, &QCheckBox::toggled, this, &SplitSheet::render);
        column->addWidget(m_restaIntera);
        m_restaInteraSotto = new QLabel(this);
        m_restaInteraSotto->setObjectName(QStringLiteral("divisioneRestaInteraSotto"));
        m_restaInteraSotto->setProperty("role", QStringLiteral("muted"));
        m_restaInteraSotto->setWordWrap(true);
                column->addWidget(m_restaInteraSotto);
    }

    m_crea = new QPushButton(this);
    m_crea->setObjectName(QStringLiteral("divisioneCrea"));
    m_crea->setProperty("variant", QStringLiteral("filled"));
    m_crea->setIcon(materialIcon(QStringLiteral("call_split"), themeColors(isDarkContext(this)).onAccent, 20));
    // When conferma returns none, the sheet stays open with the error or the over-limit summary
    // showing; otherwise it closes with the answer wrapped in a QVariant for chiediFrazioni.
    connect(m_crea, &QPushButton::clicked, this, [this] {
        if (auto risultato = conferma())
            BottomSheet::closeWith(this, QVariant::fromValue(*risultato));
    });
    // Enter in the quantity field acts as the create button; QAbstractButton::click does nothing
    // while the button is disabled by troppo.
    connect(m_qty, &QLineEdit::returnPressed, m_crea, &QPushButton::click);
    column->addSpacing(4);
    column->addWidget(m_crea);

    // The field is set to 1 before impostaModo because, without a remaining amount and outside cut
    // mode, impostaModo leaves the fields as they are: 2 parts of 1 pz.
    m_qty->setText(QStringLiteral("1"));
    impostaModo();
    setFocusProxy(m_qty);
    // Opened with its proposal filled in: only a choice changed is worth a question.
    m_scelteIniziali = scelte();
    // The predicate reports unsaved work whenever any choice differs from the snapshot just taken.
    chiediPrimaDiChiudere(this, [this] { return scelte() != m_scelteIniziali; });
}

QStringList SplitSheet::scelte() const
{
    // Each choice is turned into a string so the whole state compares as one list; the quantity is
    // compared as raw text, so retyping the same value differently counts as a change.
    return {QString::number(int(m_taglio)), QString::number(m_parti), m_unita, m_qty->text(), m_scadenza.toString(Qt::ISODate),
            QString::number(int(m_restaIntera && m_restaIntera->isChecked()))};
}

bool SplitSheet::unitaLibera() const
{
    // The unit is fixed to the input unit only in whole-piece mode with a known remaining amount,
    // where totals must be compared with that amount.
    return !m_residuo || m_taglio;
}

int SplitSheet::minimoParti() const
{
    // Cutting or splitting a source of unknown size needs at least two parts, while taking whole
    // pieces may take just one.
    return !m_residuo || m_taglio ? 2 : 1;
}

std::optional<double> SplitSheet::qtyValore() const
{
    return quantitaScritta(m_qty->text());
}

bool SplitSheet::troppo() const
{
    const auto q = qtyValore();
    // Checked only in fixed-unit mode. With 5 kg left, 3 parts of 2 give 6 > 5 and so true. An
    // unreadable quantity gives false, leaving conferma to report it.
    return !unitaLibera() && q && m_residuo && *q * m_parti > *m_residuo + kTolleranzaQuantita;
}

void SplitSheet::setTaglio(bool taglio)
{
    // Without the cut option every call is ignored, including one asking for whole pieces.
    if (!m_puoTagliare)
        return;
    // Selecting the mode already active still reruns impostaModo and resets count and quantity.
    m_taglio = taglio;
    impostaModo();
}

void SplitSheet::setScadenza(QDate date)
{
    // An invalid date leaves the expiry unchanged.
    if (!date.isValid())
        return;
    m_scadenza = date;
    render();
}

void SplitSheet::impostaModo()
{
    // A mode change clears any earlier error, since count, quantity and unit may all be rewritten
    // below.
    m_errore->setMessage({});
    // Cut mode is always 2 parts of 1 pz. Whole pieces take the first proposal, or else one part
    // holding all of the remaining amount (3 kg left gives 1 part of 3). With no remaining amount
    // the fields are left alone.
    if (m_taglio) {
        m_unita = QStringLiteral("pz");
        m_parti = 2;
        m_qty->setText(QStringLiteral("1"));
    } else if (m_residuo) {
        m_unita = m_unitaIngresso;
        if (!m_proposte.isEmpty()) {
            m_parti = m_proposte.first().parti;
            m_qty->setText(scritto(m_proposte.first().ciascuna));
        } else {
            m_parti = 1;
            m_qty->setText(scritto(*m_residuo));
        }
    }
    buildUnita();
    render();
}

void SplitSheet::buildUnita()
{
    // A fresh drop-down at every change of mode, starting at the mode's unit.
    delete m_unitaCombo;
    m_unitaCombo = nullptr;
    // In fixed-unit mode no drop-down exists, and render shows the read-only field instead.
    if (!unitaLibera())
        return;
    m_unitaCombo = new QComboBox(m_unitaBox);
    rotellaSoloConFuoco(m_unitaCombo);
    m_unitaCombo->setObjectName(QStringLiteral("divisioneUnita"));
    m_unitaCombo->setAccessibleName(QStringLiteral("Unità"));
    m_unitaCombo->addItems(kUnita);
    // indexOf gives -1 for a unit not in the list, which is clamped to the first entry.
    m_unitaCombo->setCurrentIndex(std::max<qsizetype>(0, kUnita.indexOf(m_unita)));
    // Connected after the initial selection, so filling the drop-down does not fire the handler;
    // an empty text falls back to "pz".
    connect(m_unitaCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        m_unita = text.isEmpty() ? QStringLiteral("pz") : text;
        render();
    });
    m_unitaBox->layout()->addWidget(m_unitaCombo);
    // The new drop-down is put right after the quantity field in tab order, since each rebuild
    // creates a new widget.
    setTabOrder(m_qty, m_unitaCombo);
}

void SplitSheet::render()
{
    QString spiegazione;
    if (!m_residuo) {
        spiegazione = QStringLiteral("Ogni parte avrà il suo lotto, QR ed etichetta, collegati al prodotto di partenza.");
    } else {
        // Singular wording for about one unit left, plural otherwise; the amount is shown in the
        // input unit.
        spiegazione = (std::abs(*m_residuo - 1) < kTolleranzaQuantita ? QStringLiteral("Ne resta") : QStringLiteral("Ne restano"))
                      + u' ' + Formato::quantita(*m_residuo, m_unitaIngresso);
        spiegazione += m_taglio ? QStringLiteral(". Tagli un pezzo intero: ogni parte avrà il suo lotto, QR ed etichetta, con la misura che scegli.")
                                : QStringLiteral(". Ogni parte avrà il suo lotto, QR ed etichetta; il prodotto di partenza scende, e diviso tutto risulta usato.");
    }
    m_spiegazione->setText(spiegazione);
    if (m_modi) {
        m_modoTaglio->setChecked(m_taglio);
        m_modoInteri->setChecked(!m_taglio);
    }

    const auto q = qtyValore();
    if (m_chipBox) {
        // Proposals are for whole pieces, so the chips hide in cut mode.
        m_chipBox->setVisible(!m_taglio);
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            const PropostaParti &p = m_proposte.at(i);
            // Chip labels use the current unit, which in whole-piece mode is the input unit.
            m_chips.at(i)->setText(QStringLiteral("%1 da ").arg(p.parti) + Formato::quantita(p.ciascuna, m_unita));
            // A chip is checked only when the count is equal and the typed quantity is within
            // tolerance of the proposal.
            m_chips.at(i)->setChecked(p.parti == m_parti && q && std::abs(*q - p.ciascuna) < kTolleranzaQuantita);
        }
    }

    m_numero->setText(QString::number(m_parti));
    m_meno->setEnabled(m_parti > minimoParti());
    m_piu->setEnabled(m_parti < 50);

    const bool libera = unitaLibera();
    // Exactly one of the fixed field and the drop-down is shown, as unitaLibera decides.
    m_unitaFissa->setVisible(!libera);
    m_unitaFissa->setText(m_unita);
    if (m_unitaCombo)
        m_unitaCombo->setVisible(libera);

    // A plain value beside its flag: g++ -O2 misreads an optional built in ?: as uninitialised.
    const bool conTotale = q.has_value();
    const double totale = conTotale ? *q * m_parti : 0.0;
    const bool eccesso = troppo();
    QString riepilogo;
    bool riepilogoPericolo = false;
    // In cut mode one piece leaves the source whatever the parts measure: 3 pz left gives "ne
    // resteranno 2 pz", and 1 pz gives the divided message.
    if (m_taglio && m_residuo) {
        const double resto = *m_residuo - 1;
        riepilogo = QStringLiteral("Dal prodotto scende 1 ") + m_unitaIngresso + QStringLiteral(" · ")
                    + (resto > kTolleranzaQuantita ? QStringLiteral("ne resteranno ") + Formato::quantita(resto, m_unitaIngresso)
                                                   : QStringLiteral("il prodotto risulterà diviso"));
    } else if (m_residuo && conTotale) {
        if (eccesso) {
            riepilogo = QStringLiteral("In tutto ") + Formato::quantita(totale, m_unita) + QStringLiteral(": più di quello che resta.");
            riepilogoPericolo = true;
        } else {
            const double resto = *m_residuo - totale;
            riepilogo = QStringLiteral("In tutto ") + Formato::quantita(totale, m_unita) + QStringLiteral(" · ")
                        + (resto > kTolleranzaQuantita ? QStringLiteral("ne resteranno ") + Formato::quantita(resto, m_unita)
                                                       : QStringLiteral("il prodotto risulterà diviso tutto"));
        }
    }
    m_riepilogo->setText(riepilogo);
    // With no remaining amount the summary is empty and hidden.
    m_riepilogo->setVisible(!riepilogo.isEmpty());
    m_riepilogo->setProperty("pericolo", riepilogoPericolo);
    m_riepilogo->setStyleSheet(riepilogoPericolo ? QStringLiteral("color: palette(link-visited); font-weight: 600;")
                                                 : QStringLiteral("color: palette(midlight);"));

    // The cast relies on m_scadenzaTile being set only to the CampoScadenza built in the
    // constructor.
    static_cast<CampoScadenza *>(m_scadenzaTile)->mostra(m_scadenza);
    // The "same as the source" hint shows only while the expiry equals the default.
    m_scadenzaUguale->setVisible(m_scadenza == m_default);

    if (m_restaIntera) {
        m_restaInteraSotto->setText(m_restaIntera->isChecked()
                                        ? QStringLiteral("Il prodotto di partenza resta in magazzino accanto alle parti.")
                                        : QStringLiteral("Il prodotto di partenza risulterà diviso: in magazzino restano solo le parti."));
    }

    m_crea->setText(m_parti == 1 ? QStringLiteral("Crea 1 parte") : QStringLiteral("Crea %1 parti").arg(m_parti));
    // Only an over-limit total disables creation; an unreadable or zero quantity is reported by
    // conferma on click.
    m_crea->setEnabled(!eccesso);
}

std::optional<RisultatoDivisione> SplitSheet::conferma()
{
    const auto q = qtyValore();
    // An unreadable, zero or negative quantity stops here with an example of the expected form.
    if (!q || *q <= 0) {
        m_errore->setMessage(QStringLiteral("Scrivi una quantità maggiore di zero, es. 0,5"));
        return std::nullopt;
    }
    // Over the limit, no message is set because the summary already shows it in the danger style.
    if (troppo())
        return std::nullopt;
    RisultatoDivisione r;
    // Every part gets the same quantity and unit, m_parti times.
    for (int i = 0; i < m_parti; ++i)
        r.parti.append({*q, m_unita});
    // `tutto` can be true only for a source of unknown size whose toggle is off; with a remaining
    // amount it stays false.
    r.tutto = !m_residuo && !(m_restaIntera && m_restaIntera->isChecked());
    r.taglio = m_taglio;
    // The expiry is sent only when changed, so an untouched default leaves `scadenza` empty.
    if (m_scadenza != m_default)
        r.scadenza = m_scadenza;
    return r;
}

QCoro::Task<> SplitSheet::scegliScadenza()
{
    // The sheet can be destroyed while the date picker is awaited, so the guarded pointer is
    // checked before use.
    QPointer<SplitSheet> self(this);
    const QDate first = m_oggi;
    // Dates can be picked from today up to three years ahead, and a past expiry opens the picker
    // at today.
    const QDate last = m_oggi.addYears(3);
    const QDate initial = m_scadenza < m_oggi ? m_oggi : m_scadenza;
    releaseFocus();
    const QString heading = QStringLiteral("Scadenza delle parti");
    const std::optional<QDate> picked = co_await scegliData(this, initial, first, last, heading);
    releaseFocus();
    if (!self || !picked)
        co_return;
    self->setScadenza(*picked);
}

QCoro::Task<std::optional<RisultatoDivisione>> chiediFrazioni(QWidget *context, QString nome, QDate scadenzaDefault,
                                                              std::optional<double> residuo, std::optional<QString> unita,
                                                              TastiInAttesa *tasti)
{
    // Today comes from the clock of the nearest StateScope above `context`, or from the system
    // date when there is none.
    StateScope *scope = findAbove<StateScope>(context);
    const QDate oggi = scope ? scope->clock().now().date() : QDate::currentDate();
    auto *sheet = new SplitSheet(std::move(nome), scadenzaDefault, oggi, residuo, std::move(unita));
    // Keys held while the opener waited are handed to the new sheet before it opens.
    if (tasti)
        tasti->apre(sheet);
    BottomSheetOptions options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    // A dismissed sheet yields a value that does not convert to RisultatoDivisione, which becomes
    // none.
    if (!result.canConvert<RisultatoDivisione>())
        co_return std::nullopt;
    co_return result.value<RisultatoDivisione>();
}

} // namespace haccp
