/*
 * Builds the column of fields that the voice sheet shows for each command type, and the card
 * widget used to pick among rows. creaCampi picks a builder by TipoComando; each builder makes a
 * CampiVoce, adds widgets to its column, and registers refresh steps through allAggiorna that copy
 * the shared VoceSheetState into those widgets. User input goes the other way: it writes into the
 * state and emits changed, and most taps first call ferma to stop the conversation. Lists of stock
 * items, proposals, cleaning tasks, chilling cycles and recipe ideas are rebuilt only when a text
 * signature of their rows changes, so untouched cards keep their focus across refreshes. Lookups
 * and the date picker run as coroutines that check QPointer guards after each await before they
 * touch the state again.
 */
#include "features/voce/voce_campi.h"

#include "core/platform/clock.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/remove_sheet.h"
#include "features/ricette/idee_ricette.h"
#include "features/voce/voce_sheet_state.h"
#include "models/stock.h"
#include "widgets/app_icons.h"
#include "widgets/flow_layout.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Caps on the cards shown for stock candidates, for the items offered to use, and for recipe
// ideas. Further rows are cut off with mid(0, n) before the signature is computed, so a change
// beyond the cap does not rebuild the cards.
constexpr int kMaxDalMagazzino = 4;
constexpr int kMaxUsa = 5;
constexpr int kMaxIdee = 5;

// Stops the conversation when the user reaches for a control: a tap, or the keyboard focus taken
// by the user (not the focus the sheet hands over itself).
class FermaAlTocco : public QObject {
public:
    // Holds the state by reference, so the state must outlive every control this filter watches.
    // CampiVoce::fermaAlTocco parents each instance to its control, so the filter is deleted
    // together with that control.
    FermaAlTocco(VoceSheetState &stato, QObject *parent) : QObject(parent), m_stato(stato) {}

protected:
    // Always passes the event on to the base class, so the control still gets the click or the
    // focus. Focus set from code (for example OtherFocusReason or PopupFocusReason) does not match
    // any listed reason and leaves the conversation running.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_stato.ferma();
        } else if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                || reason == Qt::ShortcutFocusReason)
                m_stato.ferma();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    VoceSheetState &m_stato;
};

QLabel *testo(const QString &name, const QString &text, const QString &tono, double pt, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("tono", tono);
    // Sizes and colours come from the sheet's style by these two properties.
    l->setProperty("vs", pt == 12 ? QStringLiteral("t12") : pt == 13 ? QStringLiteral("t13") : QStringLiteral("t12_5"));
    return l;
}

QLabel *didascalia(const QString &name, const QString &text, QWidget *parent)
{
    return testo(name, text, QStringLiteral("muted"), 12, parent);
}

// The chosen proposal is kept as a copy, not as an index, so this comparison of four fields is how
// the chips find which one matches it.
bool stessaProposta(const Proposta &a, const Proposta &b)
{
    return a.nome == b.nome && a.tipoProdotto == b.tipoProdotto && a.giorni == b.giorni && a.ricettaId == b.ricettaId;
}

// For example, name "Ragù" with a recipe id and 3 days gives "Ragù · ricetta · 3 gg". Zero or
// negative days are left out, and so is a missing recipe. The joined labels also serve as the
// signature of the proposal chips.
QString etichettaProposta(const Proposta &p)
{
    QStringList parti{p.nome};
    if (p.ricettaId)
        parti.append(QStringLiteral("ricetta"));
    if (p.giorni && *p.giorni > 0)
        parti.append(QString::number(*p.giorni) + QStringLiteral(" gg"));
    return parti.join(QStringLiteral(" · "));
}

// Formats the lot's remaining amount with its unit, using an empty unit when the lot has none.
QString residuo(const ExpiryItem &item)
{
    return Formato::quantita(item.lotResiduo, item.lotUnita.value_or(QString()));
}

// What a list of stock cards shows, to tell when its rows changed.
QString firmaArticoli(const QList<ExpiryItem> &righe)
{
    // Each row contributes id, name, remaining amount and ISO expiry date, joined by ':', and rows
    // are joined by '|'. A change in the remaining amount alone is therefore enough to rebuild the
    // cards.
    QStringList firma;
    for (const ExpiryItem &i : righe)
        firma.append(QString::number(i.id) + u':' + i.productName + u':' + residuo(i) + u':' + i.expiryDate.toString(Qt::ISODate));
    return firma.join(u'|');
}

// A placeholder for a list still loading.
RotellaAttesa *attesa(const QString &name, QWidget *parent)
{
    auto *r = new RotellaAttesa(24, {}, parent);
    r->setObjectName(name);
    return r;
}

// Rebuilds the cards of a list only when the rows change, so a choice keeps the keyboard focus.
struct Schede {
    QWidget *box = nullptr;
    QVBoxLayout *layout = nullptr;
    QList<SchedaScelta *> schede;
    // Starts empty, so a first call with no rows returns false and builds nothing. The first call
    // with at least one row always rebuilds.
    QString firma;

    // Must run before cambia or aggiungi, because both of them use the layout it creates.
    void crea(QWidget *parent, const QString &name, QVBoxLayout *dove)
    {
        box = new QWidget(parent);
        box->setObjectName(name);
        layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        dove->addWidget(box);
    }
    // True when the rows changed and the cards were removed, to be made again.
    bool cambia(const QString &nuova)
    {
        if (nuova == firma)
            return false;
        firma = nuova;
        // Not deleted at once: the tap that led here may still be running in one of them.
        for (SchedaScelta *s : std::as_const(schede)) {
            // Removing and hiding takes the card out of view at once, while the memory is only
            // freed later.
            layout->removeWidget(s);
            s->hide();
            s->deleteLater();
        }
        schede.clear();
        return true;
    }
    // show is needed because the box may already be visible, and a child added to a shown parent
    // stays hidden until it is shown.
    void aggiungi(SchedaScelta *s)
    {
        schede.append(s);
        layout->addWidget(s);
        s->show();
    }
};

// The label counter: "?" until the count is settled, 1 to 50.
void contatoreEtichette(CampiVoce &campi, QWidget *parent, QVBoxLayout *dove)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("ContatoreEtichette"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *parola = new QLabel(QStringLiteral("Etichette"), box);
    parola->setProperty("vs", QStringLiteral("forte"));
    row->addWidget(parola, 1);
    const auto bottone = [&](const QString &name, const QString &icon, const QString &accessibile) {
        auto *b = new QToolButton(box);
        b->setObjectName(name);
        b->setIcon(materialIcon(icon, accentOf(box), 22));
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(40, 40);
        b->setAccessibleName(accessibile);
        b->setToolTip(accessibile);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    QToolButton *meno = bottone(QStringLiteral("contatoreMeno"), QStringLiteral("remove"), QStringLiteral("Una in meno"));
    auto *numero = new QLabel(box);
    numero->setObjectName(QStringLiteral("contatoreNumero"));
    numero->setAlignment(Qt::AlignCenter);
    numero->setMinimumWidth(44);
    numero->setProperty("vs", QStringLiteral("numero"));
    QToolButton *piu = bottone(QStringLiteral("contatorePiu"), QStringLiteral("add"), QStringLiteral("Una in più"));
    row->addWidget(meno);
    row->addWidget(numero);
    row->addWidget(piu);
    dove->addWidget(box);

    VoceSheetState &s = campi.stato();
    // Minus also settles the count, and it steps down even while "?" is shown. At 1 it does
    // nothing.
    QObject::connect(meno, &QToolButton::clicked, box, [&s] {
        s.ferma();
        if (s.copie < 2)
            return;
        s.copie -= 1;
        s.copieDette = true;
        emit s.changed();
    });
    QObject::connect(piu, &QToolButton::clicked, box, [&s] {
        s.ferma();
        if (s.copie >= 50)
            return;
        // The first tap settles the "?" at the count shown.
        if (s.copieDette)
            s.copie += 1;
        s.copieDette = true;
        emit s.changed();
    });
    // Minus and plus are enabled from the stored count even while "?" is shown, so at 1 copy the
    // minus button is disabled before the count is settled.
    campi.allAggiorna([&s, meno, piu, numero] {
        numero->setText(s.copieDette ? QString::number(s.copie) : QStringLiteral("?"));
        meno->setEnabled(s.copie >= 2);
        piu->setEnabled(s.copie < 50);
    });
}

// The expiry field with its help line; `nota` gives the help text, empty for none.
CampoScadenza *campoScadenza(CampiVoce &campi, const QString &etichetta, std::function<QString()> nota, QWidget *parent,
                             QVBoxLayout *dove)
{
    // With no `nota` no help label is made and `aiuto` stays null. Otherwise the label is capped
    // at three lines plus 4 px, and it is hidden whenever `nota` returns an empty text.
    auto *tile = new CampoScadenza(campi, etichetta, parent);
    dove->addWidget(tile);
    QLabel *aiuto = nullptr;
    if (nota) {
        aiuto = didascalia(QStringLiteral("scadenzaNota"), {}, parent);
        aiuto->setMaximumHeight(aiuto->fontMetrics().lineSpacing() * 3 + 4);
        dove->addWidget(aiuto);
    }
    campi.allAggiorna([tile, aiuto, nota] {
        tile->mostra();
        if (aiuto) {
            const QString t = nota();
            aiuto->setText(t);
            aiuto->setVisible(!t.isEmpty());
        }
    });
    return tile;
}

// The product from stock (opening, thawing, blast chilling): the name, searched on Enter, and the
// first stock items found, or only the name.
void prodottoDalMagazzino(CampiVoce &campi, QWidget *parent, QVBoxLayout *dove)
{
    VoceSheetState &s = campi.stato();
    VoceServizi &servizi = campi.servizi();
    QLineEdit *nome = campi.campoTesto(QStringLiteral("nome"), QStringLiteral("Prodotto"), &VoceSheetState::nome, parent, dove);
    nome->addAction(materialIcon(QStringLiteral("search"), mutedOf(parent), 20), QLineEdit::TrailingPosition);
    QPointer<CampiVoce> vivo(&campi);
    // Clears the old candidates and choice and emits changed before the search, so the stale list
    // is hidden while the lookup runs.
    QObject::connect(nome, &QLineEdit::returnPressed, parent, [&s, &servizi, vivo] {
        s.ferma();
        s.candidati.reset();
        s.scelto.reset();
        emit s.changed();
        // The coroutine takes the state and services by reference. After each await it checks
        // `self` and `campi`, so it stops if the state or this column was destroyed meanwhile.
        spawn([](VoceSheetState &stato, VoceServizi &v, QPointer<CampiVoce> campi) -> QCoro::Task<> {
            QPointer<VoceSheetState> self(&stato);
            const QString cercato = stato.nome;
            co_await v.cercaCandidati(stato);
            // The results are dropped, and dopoCandidati is not run, if the sheet has closed or
            // the name was edited during the search. For example, if "latte" was searched and the
            // name now reads "latte intero", the results are ignored.
            if (!self || !campi || !stato.aperto || stato.nome != cercato)
                co_return;
            v.dopoCandidati(stato);
            emit stato.changed();
            // Only opening and thawing fetch catalogue days after the candidates arrive.
            if (stato.tipo == TipoComando::apertura || stato.tipo == TipoComando::scongelamento) {
                co_await v.giorniDalCatalogo(stato);
                if (!self || !campi)
                    co_return;
                emit stato.changed();
            }
        }(s, servizi, vivo));
    });

    auto *caption = didascalia(QStringLiteral("dalMagazzino"), QStringLiteral("Dal magazzino"), parent);
    dove->addWidget(caption);
    auto schede = std::make_shared<Schede>();
    schede->crea(parent, QStringLiteral("ProdottoDalMagazzino"), dove);
    // Choosing the name alone also turns off the stock-removal switch, because usaQuantita is
    // reset.
    auto *nessuno = new SchedaScelta(QStringLiteral("nessuno"), [&s] {
        s.ferma();
        s.scelto.reset();
        s.usaQuantita = false;
        emit s.changed();
    }, parent);
    nessuno->setTesti(QStringLiteral("Nessuno: solo il nome"), {});
    dove->addWidget(nessuno);

    campi.allAggiorna([&s, &servizi, schede, caption, nessuno] {
        // A null `candidati` means no search has finished, and an empty list means nothing was
        // found. In both cases the caption, the cards and the "nessuno" card stay hidden.
        const bool lista = s.candidati && !s.candidati->isEmpty();
        caption->setVisible(lista);
        schede->box->setVisible(lista);
        nessuno->setVisible(lista);
        const QList<ExpiryItem> righe = lista ? s.candidati->mid(0, kMaxDalMagazzino) : QList<ExpiryItem>();
        if (schede->cambia(firmaArticoli(righe))) {
            for (int n = 0; n < righe.size(); ++n) {
                const ExpiryItem item = righe.at(n);
                // Each card captures a copy of its row. On tap it becomes the choice, and
                // dopoCandidati runs again so that it sees the new choice.
                auto *card = new SchedaScelta(QStringLiteral("magazzino%1").arg(n), [&s, &servizi, item] {
                    s.ferma();
                    s.scelto = item;
                    servizi.dopoCandidati(s);
                    emit s.changed();
                }, schede->box);
                QStringList parti;
                if (item.batchCode && !item.batchCode->trimmed().isEmpty())
                    parti.append(QStringLiteral("lotto ") + item.batchCode->trimmed());
                if (item.lotResiduo)
                    parti.append(QStringLiteral("restano ") + residuo(item));
                // Expiry is shown as day and month only. Batch and remaining amount appear only
                // when present, and a batch code that is only blank is skipped.
                parti.append(QStringLiteral("scade il ") + item.expiryDate.toString(QStringLiteral("dd/MM")));
                card->setTesti(item.productName, parti.join(QStringLiteral(" · ")));
                schede->aggiungi(card);
            }
        }
        // Selection is matched by id and runs on every refresh, including when the cards were not
        // rebuilt.
        for (int n = 0; n < schede->schede.size(); ++n)
            schede->schede.at(n)->setScelta(s.scelto && s.scelto->id == righe.value(n).id);
        // "Nessuno" shows as chosen whenever no stock item is chosen.
        nessuno->setScelta(!s.scelto);
    });
}

// The quantity of the chosen stock item, at the foot of the column, with a suffix for the lot's unit.
struct CampoQuanti {
    QWidget *box;
    QLabel *suffisso;
};

// The suffix "-" asks campoTesto for a suffix label with empty text, which is filled in later with
// the lot's unit. The label is found again by the name campoTesto gives it ("quantita" +
// "Suffisso"), and it can be null, so callers check it. The box is appended to the end of the
// column, so it lands below everything added before this call.
CampoQuanti campoQuanti(CampiVoce &campi, const QString &etichetta)
{
    auto *box = new QWidget(&campi);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    campi.campoTesto(QStringLiteral("quantita"), etichetta, &VoceSheetState::quantita, box, col, QStringLiteral("-"))
        ->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    campi.colonna()->addWidget(box);
    return {box, box->findChild<QLabel *>(QStringLiteral("quantitaSuffisso"))};
}

// The line that stands for a list that could not be loaded, in the danger colour.
template<typename T>
void lineaFallita(CampiVoce &campi, const Elenco<T> VoceSheetState::*elenco, QWidget *parent, QVBoxLayout *dove)
{
    auto *fallita = testo(QStringLiteral("elencoFallito"), {}, QStringLiteral("danger"), 13, parent);
    dove->addWidget(fallita);
    VoceSheetState &s = campi.stato();
    campi.allAggiorna([&s, elenco, fallita] {
        const Elenco<T> &e = s.*elenco;
        fallita->setVisible(e.fallito());
        fallita->setText(e.errore.value_or(QString()));
    });
}

// The head of a list looked up on the backend: a wheel while it loads, the line for an empty one
// and the line for a failed one.
template<typename T>
void testaElenco(CampiVoce &campi, const Elenco<T> VoceSheetState::*elenco, const QString &nomeAttesa, const QString &nomeVuoto,
                 const QString &testoVuoto, const QString &tonoVuoto)
{
    QVBoxLayout *col = campi.colonna();
    RotellaAttesa *rotella = attesa(nomeAttesa, &campi);
    col->addWidget(rotella, 0, Qt::AlignHCenter);
    auto *vuoto = testo(nomeVuoto, testoVuoto, tonoVuoto, 13, &campi);
    col->addWidget(vuoto);
    lineaFallita(campi, elenco, &campi, col);
    VoceSheetState &s = campi.stato();
    campi.allAggiorna([&s, elenco, rotella, vuoto] {
        const Elenco<T> &e = s.*elenco;
        // The spinner shows only while the list is neither loaded nor failed, so a failure swaps
        // it for the error line.
        rotella->setVisible(!e.caricato() && !e.fallito());
        vuoto->setVisible(e.vuoto());
    });
}

// Used for both labels and loading stock. `tipo` decides whether the label counter or the
// quantity, unit, pieces and batch fields appear.
CampiVoce *campiNuovo(TipoComando tipo, VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiNuovo"));
    QVBoxLayout *col = campi->colonna();

    auto *propCaption = didascalia(QStringLiteral("giaRegistrati"), QStringLiteral("Già registrati"), campi);
    col->addWidget(propCaption);
    auto *chips = new QWidget(campi);
    chips->setObjectName(QStringLiteral("proposte"));
    auto *flow = new FlowLayout(chips, 8);
    col->addWidget(chips);
    auto chipList = std::make_shared<QList<QPushButton *>>();
    // Starts at "-" so that the first refresh always differs and builds the chips. With no
    // proposals the empty join still differs from "-", so only the "Nuovo" chip is built, inside
    // the hidden chip row.
    auto firma = std::make_shared<QString>(QStringLiteral("-"));

    auto *gia = new QWidget(campi);
    gia->setObjectName(QStringLiteral("giaInMagazzinoRiga"));
    auto *giaRow = new QHBoxLayout(gia);
    giaRow->setContentsMargins(0, 0, 0, 0);
    giaRow->setSpacing(6);
    auto *giaIcona = new QLabel(gia);
    giaIcona->setObjectName(QStringLiteral("giaInMagazzinoIcona"));
    giaRow->addWidget(giaIcona, 0, Qt::AlignTop);
    auto *giaTesto = testo(QStringLiteral("giaInMagazzino"), {}, QStringLiteral("warning"), 12.5, gia);
    giaRow->addWidget(giaTesto, 1);
    col->addWidget(gia);
    onThemeChange(giaIcona, [giaIcona] {
        setIconPixmap(giaIcona, QStringLiteral("inventory_2"), warningOf(giaIcona), 18);
    });

    QLineEdit *nome = campi->campoTesto(QStringLiteral("nome"), QStringLiteral("Prodotto"), &VoceSheetState::nome, campi, col);
    // A name edited away from the chosen proposal drops it.
    QObject::connect(nome, &QLineEdit::textEdited, campi, [&s] {
        if (s.proposta && s.nome.trimmed() != s.proposta->nome) {
            s.proposta.reset();
            emit s.changed();
        }
    });

    // An empty function means this expiry field gets no help line.
    campoScadenza(*campi, QStringLiteral("Scadenza"), {}, campi, col);

    if (tipo == TipoComando::etichette) {
        contatoreEtichette(*campi, campi, col);
    } else {
        auto *riga = new QHBoxLayout;
        riga->setSpacing(10);
        auto *sinistra = new QVBoxLayout;
        campi->campoTesto(QStringLiteral("quantita"), QStringLiteral("Quantità"), &VoceSheetState::quantita, campi, sinistra)
            ->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        riga->addLayout(sinistra, 3);
        auto *destra = new QVBoxLayout;
        destra->setSpacing(6);
        auto *unitaLabel = new QLabel(QStringLiteral("Unità"), campi);
        unitaLabel->setProperty("role", QStringLiteral("muted"));
        unitaLabel->setProperty("fieldLabel", true);
        destra->addWidget(unitaLabel);
        auto *unita = new QComboBox(campi);
        // The combo box is not made by campoTesto, so it gets the stop-on-touch filter here.
        rotellaSoloConFuoco(unita);
        unita->setObjectName(QStringLiteral("unita"));
        unita->setAccessibleName(QStringLiteral("Unità"));
        unita->addItems(unitaVoce());
        unita->setMinimumHeight(44);
        unitaLabel->setBuddy(unita);
        campi->fermaAlTocco(unita);
        destra->addWidget(unita);
        destra->addStretch(1);
        riga->addLayout(destra, 2);
        col->addLayout(riga);
        // activated fires only on a choice by the user, so setting the index from the refresh
        // below does not write back into the state. An index of -1 falls back to "pz".
        QObject::connect(unita, &QComboBox::activated, campi, [&s, unita](int indice) {
            s.unita = indice >= 0 ? unita->itemText(indice) : QStringLiteral("pz");
            emit s.changed();
        });
        auto *pezziBox = new QWidget(campi);
        pezziBox->setObjectName(QStringLiteral("pezziRiga"));
        auto *pezziCol = new QVBoxLayout(pezziBox);
        pezziCol->setContentsMargins(0, 0, 0, 0);
        QLineEdit *pezzi = campi->campoTesto(QStringLiteral("pezzi"), QStringLiteral("Pezzi in ognuno"), &VoceSheetState::pezzi,
                                             pezziBox, pezziCol);
        pezzi->setInputMethodHints(Qt::ImhDigitsOnly);
        pezziCol->addWidget(didascalia(QStringLiteral("pezziAiuto"), QStringLiteral("Facoltativo: così si usano uno alla volta"), pezziBox));
        col->addWidget(pezziBox);
        campi->campoTesto(QStringLiteral("lotto"), QStringLiteral("Lotto (facoltativo)"), &VoceSheetState::lotto, campi, col);
        // The combo box follows s.unita only when that unit is in its list; an unknown unit leaves
        // the current entry shown. The pieces row shows only for the units that unitaConfezione
        // accepts.
        campi->allAggiorna([&s, unita, pezziBox] {
            const int i = unita->findText(s.unita);
            if (i >= 0 && unita->currentIndex() != i)
                unita->setCurrentIndex(i);
            pezziBox->setVisible(unitaConfezione(s.unita));
        });
    }

    // "Lavorato" / "Finito": the one control that leaves the conversation running.
    auto *segmenti = new QWidget(campi);
    segmenti->setObjectName(QStringLiteral("tipoProdotto"));
    auto *segRow = new QHBoxLayout(segmenti);
    segRow->setContentsMargins(0, 0, 0, 0);
    segRow->setSpacing(0);
    const auto segmento = [&](const QString &name, const QString &text, const QString &valore) {
        auto *b = new QPushButton(text, segmenti);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setProperty("segment", true);
        b->setCursor(Qt::PointingHandCursor);
        segRow->addWidget(b, 1);
        QObject::connect(b, &QPushButton::clicked, campi, [&s, valore] {
            s.tipoProdotto = valore;
            emit s.changed();
        });
        return b;
    };
    QPushButton *lavorato = segmento(QStringLiteral("tipoLavorato"), QStringLiteral("Lavorato"), QStringLiteral("lavorato"));
    QPushButton *finito = segmento(QStringLiteral("tipoFinito"), QStringLiteral("Finito"), QStringLiteral("finito"));
    col->addWidget(segmenti);

    // Chips are built as the proposals in order, followed by "Nuovo" last, so chip i stands for
    // proposal i and any index past the proposals is "Nuovo".
    campi->allAggiorna([&s, &servizi, campi, propCaption, chips, flow, chipList, firma, gia, giaTesto, lavorato, finito] {
        const bool conProposte = !s.proposte.isEmpty();
        propCaption->setVisible(conProposte);
        chips->setVisible(conProposte);
        QStringList nuovaFirma;
        for (const Proposta &p : std::as_const(s.proposte))
            nuovaFirma.append(etichettaProposta(p));
        if (nuovaFirma.join(u'\n') != *firma) {
            *firma = nuovaFirma.join(u'\n');
            for (QPushButton *b : std::as_const(*chipList)) {
                flow->removeWidget(b);
                b->hide();
                b->deleteLater();
            }
            chipList->clear();
            for (int i = 0; i < s.proposte.size(); ++i) {
                auto *chip = new QPushButton(etichettaProposta(s.proposte.at(i)), chips);
                chip->setObjectName(QStringLiteral("proposta%1").arg(i));
                // Checkable chips toggle on their own when clicked; the loop further down then
                // resets each one from the state, so the state decides what looks checked.
                chip->setCheckable(true);
                chip->setCursor(Qt::PointingHandCursor);
                // Each chip captures its index. The bounds check covers a list that shrank before
                // the chip was removed.
                QObject::connect(chip, &QPushButton::clicked, campi, [&s, &servizi, i] {
                    s.ferma();
                    if (i < s.proposte.size())
                        servizi.usaProposta(s, i);
                    emit s.changed();
                });
                flow->addWidget(chip);
                chip->show();
                chipList->append(chip);
            }
            auto *nuovo = new QPushButton(QStringLiteral("Nuovo"), chips);
            nuovo->setObjectName(QStringLiteral("propostaNuovo"));
            nuovo->setCheckable(true);
            nuovo->setCursor(Qt::PointingHandCursor);
            // "Nuovo" marks a new product and clears any chosen proposal, so no proposal chip
            // stays checked.
            QObject::connect(nuovo, &QPushButton::clicked, campi, [&s] {
                s.ferma();
                s.nuovo = true;
                s.proposta.reset();
                emit s.changed();
            });
            flow->addWidget(nuovo);
            nuovo->show();
            chipList->append(nuovo);
        }
        for (int i = 0; i < chipList->size(); ++i) {
            // A proposal chip is checked when it matches the chosen proposal field by field; the
            // "Nuovo" chip follows s.nuovo.
            const bool scelta = i < s.proposte.size() ? s.proposta && stessaProposta(*s.proposta, s.proposte.at(i)) : s.nuovo;
            chipList->at(i)->setChecked(scelta);
        }
        // The warning row shows only while the state holds a message; its text is that message.
        gia->setVisible(s.giaInMagazzino.has_value());
        giaTesto->setText(s.giaInMagazzino.value_or(QString()));
        lavorato->setChecked(s.tipoProdotto == QLatin1String("lavorato"));
        finito->setChecked(s.tipoProdotto == QLatin1String("finito"));
    });
    return campi;
}

CampiVoce *campiUsa(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiUsa"));
    QVBoxLayout *col = campi->colonna();
    QLineEdit *nome = campi->campoTesto(QStringLiteral("nome"), QStringLiteral("Prodotto"), &VoceSheetState::nome, campi, col);
    nome->addAction(materialIcon(QStringLiteral("search"), mutedOf(campi), 20), QLineEdit::TrailingPosition);
    // This search only guards against a destroyed state. It does not compare the name or check
    // that the sheet is open, so results arrive even if the name was edited meanwhile.
    QObject::connect(nome, &QLineEdit::returnPressed, campi, [&s, &servizi] {
        s.ferma();
        s.candidati.reset();
        emit s.changed();
        spawn([](VoceSheetState &stato, VoceServizi &v) -> QCoro::Task<> {
            QPointer<VoceSheetState> self(&stato);
            co_await v.cercaCandidati(stato);
            if (self)
                emit stato.changed();
        }(s, servizi));
    });
    RotellaAttesa *rotella = attesa(QStringLiteral("usaAttesa"), campi);
    col->addWidget(rotella, 0, Qt::AlignHCenter);
    auto *nessuno = testo(QStringLiteral("usaNessuno"), QStringLiteral("In magazzino non c'è niente che si chiami così."),
                          QStringLiteral("danger"), 13, campi);
    col->addWidget(nessuno);
    auto schede = std::make_shared<Schede>();
    schede->crea(campi, QStringLiteral("usaArticoli"), col);

    const CampoQuanti quanti = campoQuanti(*campi, QStringLiteral("Quanti ne usi"));

    // A reference captured by the refresh step below, so the clock must outlive this column.
    const Clock &clock = s.scope().clock();
    campi->allAggiorna([&s, &clock, schede, rotella, nessuno, quanti] {
        // Here the spinner shows whenever candidates are null, including before the first search.
        // An empty result shows the "nothing here" line in the danger tone instead.
        rotella->setVisible(!s.candidati);
        nessuno->setVisible(s.candidati && s.candidati->isEmpty());
        const QList<ExpiryItem> righe = s.candidati ? s.candidati->mid(0, kMaxUsa) : QList<ExpiryItem>();
        schede->box->setVisible(!righe.isEmpty());
        if (schede->cambia(firmaArticoli(righe))) {
            for (int n = 0; n < righe.size(); ++n) {
                const ExpiryItem item = righe.at(n);
                // Choosing an item also copies its lot unit into s.unita when the lot has one.
                auto *card = new SchedaScelta(QStringLiteral("usaArticolo%1").arg(n), [&s, item] {
                    s.ferma();
                    s.scelto = item;
                    if (item.lotUnita)
                        s.unita = *item.lotUnita;
                    emit s.changed();
                }, schede->box);
                QStringList parti;
                if (item.lotResiduo)
                    parti.append(QStringLiteral("Restano ") + residuo(item));
                const QString giorno = item.expiryDate.toString(QStringLiteral("dd/MM"));
                // scadutoIl chooses between "scaduto il" and "scade il"; both show the expiry as
                // day and month.
                parti.append(scadutoIl(item.expiryDate, clock) ? QStringLiteral("scaduto il ") + giorno : QStringLiteral("scade il ") + giorno);
                card->setTesti(item.productName, parti.join(QStringLiteral(" · ")));
                schede->aggiungi(card);
            }
        }
        for (int n = 0; n < schede->schede.size(); ++n)
            schede->schede.at(n)->setScelta(s.scelto && s.scelto->id == righe.value(n).id);
        // The quantity field, with the lot's unit or "pz" as suffix, appears only when the chosen
        // item has a known remaining amount.
        const bool conResiduo = s.scelto && s.scelto->lotResiduo.has_value();
        quanti.box->setVisible(conResiduo);
        if (quanti.suffisso)
            quanti.suffisso->setText(conResiduo ? s.scelto->lotUnita.value_or(QStringLiteral("pz")) : QString());
    });
    return campi;
}

// Cleaning tasks with a checkbox for each open item, grouped under each task's title.
CampiVoce *campiPulizia(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiPulizia"));
    QVBoxLayout *col = campi->colonna();
    testaElenco(*campi, &VoceSheetState::pulizie, QStringLiteral("pulizieAttesa"), QStringLiteral("pulizieFatte"),
                QStringLiteral("Oggi le pulizie sono tutte fatte."), QStringLiteral("success"));
    auto *liste = new QWidget(campi);
    liste->setObjectName(QStringLiteral("pulizieListe"));
    auto *listeCol = new QVBoxLayout(liste);
    listeCol->setContentsMargins(0, 0, 0, 0);
    listeCol->setSpacing(4);
    col->addWidget(liste);
    auto caselle = std::make_shared<QList<QCheckBox *>>();
    auto firma = std::make_shared<QString>(QStringLiteral("-"));

    // The list shows only once it is loaded and not empty. Its signature holds each model's id,
    // title and frequency, plus the key of each open item, marked "*" when required, so checking
    // or unchecking a box never rebuilds the list.
    campi->allAggiorna([&s, campi, liste, listeCol, caselle, firma] {
        const Elenco<DaPulire> &e = s.pulizie;
        liste->setVisible(e.caricato() && !e.vuoto());
        QStringList nuova;
        if (e.righe) {
            for (const DaPulire &d : *e.righe) {
                nuova.append(QString::number(d.modello.id) + u'#' + d.modello.title + u'#' + d.modello.frequency);
                for (const ChecklistItem &v : d.aperte())
                    nuova.append(d.chiave(v) + (v.required ? QStringLiteral("*") : QString()));
            }
        }
        if (nuova.join(u'\n') != *firma) {
            *firma = nuova.join(u'\n');
            // A rebuild empties the whole layout, titles included, since titles and boxes share
            // it.
            while (QLayoutItem *item = listeCol->takeAt(0)) {
                if (QWidget *w = item->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete item;
            }
            caselle->clear();
            if (e.righe) {
                for (const DaPulire &d : *e.righe) {
                    QString titolo = d.modello.title;
                    const QString basso = titolo.toLower();
                    // A weekly or monthly task gets its frequency added to the title unless the
                    // title already names it in any case. For example "Pulizia forno settimanale"
                    // stays as it is, while "Forno" weekly becomes "Forno · settimanale".
                    if (d.modello.frequency == QLatin1String("weekly") && !basso.contains(QLatin1String("settimanale")))
                        titolo += QStringLiteral(" · settimanale");
                    else if (d.modello.frequency == QLatin1String("monthly") && !basso.contains(QLatin1String("mensile")))
                        titolo += QStringLiteral(" · mensile");
                    auto *t = new QLabel(titolo, liste);
                    t->setObjectName(QStringLiteral("puliziaTitolo"));
                    t->setTextFormat(Qt::PlainText);
                    t->setProperty("vs", QStringLiteral("lista"));
                    listeCol->addWidget(t);
                    t->show();
                    for (const ChecklistItem &v : d.aperte()) {
                        const QString chiave = d.chiave(v);
                        auto *c = new QCheckBox(v.description + (v.required ? QStringLiteral(" *") : QString()), liste);
                        c->setObjectName(QStringLiteral("puliziaVoce"));
                        c->setProperty("chiave", chiave);
                        c->setCursor(Qt::PointingHandCursor);
                        // The set of checked keys is copied, changed and assigned back as a whole,
                        // then changed is emitted.
                        QObject::connect(c, &QCheckBox::clicked, campi, [&s, chiave](bool spuntata) {
                            s.ferma();
                            QSet<QString> nuove = s.spuntate;
                            if (spuntata)
                                nuove.insert(chiave);
                            else
                                nuove.remove(chiave);
                            s.spuntate = nuove;
                            emit s.changed();
                        });
                        listeCol->addWidget(c);
                        c->show();
                        caselle->append(c);
                    }
                }
            }
        }
        // Runs on every refresh, so the boxes follow the state's checked keys and are all disabled
        // while the state is busy.
        for (QCheckBox *c : std::as_const(*caselle)) {
            c->setChecked(s.spuntate.contains(c->property("chiave").toString()));
            c->setEnabled(!s.occupato);
        }
    });
    return campi;
}

CampiVoce *campiEtichettaRapida(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiEtichettaRapida"));
    QVBoxLayout *col = campi->colonna();
    prodottoDalMagazzino(*campi, campi, col);
    // The help line appears only when both the product expiry and the printed date exist and
    // differ. It then names the printed day and month and says the label does not go past the
    // product's expiry.
    campoScadenza(*campi, QStringLiteral("Scadenza"), [&s]() -> QString {
        const std::optional<QDate> stampata = s.scadenzaStampata();
        if (!s.scadenza || !stampata || *stampata == *s.scadenza)
            return {};
        return QStringLiteral("Sull'etichetta il ") + stampata->toString(QStringLiteral("dd/MM"))
               + QStringLiteral(": non oltre la scadenza del prodotto");
    }, campi, col);
    contatoreEtichette(*campi, campi, col);

    auto *togliBox = new QWidget(campi);
    togliBox->setObjectName(QStringLiteral("togliRiga"));
    auto *togliCol = new QVBoxLayout(togliBox);
    togliCol->setContentsMargins(0, 0, 0, 0);
    togliCol->setSpacing(2);
    auto *togli = new Interruttore(QStringLiteral("Togli dal magazzino"), togliBox);
    togli->setObjectName(QStringLiteral("togliDalMagazzino"));
    togliCol->addWidget(togli);
    auto *restano = didascalia(QStringLiteral("togliRestano"), {}, togliBox);
    togliCol->addWidget(restano);
    col->addWidget(togliBox);
    // Turning the switch on pre-fills "1" only when no quantity is set yet and the chosen lot's
    // unit counts in pieces.
    QObject::connect(togli, &QCheckBox::clicked, campi, [&s](bool acceso) {
        s.ferma();
        s.usaQuantita = acceso;
        if (acceso && !s.q() && s.scelto && unitaAPezzi(s.scelto->lotUnita))
            s.quantita = QStringLiteral("1");
        emit s.changed();
    });
    const CampoQuanti quanti = campoQuanti(*campi, QStringLiteral("Quanti ne togli"));
    campi->allAggiorna([&s, togliBox, togli, restano, quanti] {
        // The switch shows only for a chosen item with a remaining amount above zero. The quantity
        // field below it also needs the switch to be on.
        const bool conResiduo = s.scelto && s.scelto->lotResiduo && *s.scelto->lotResiduo > 0;
        togliBox->setVisible(conResiduo);
        togli->setChecked(s.usaQuantita);
        if (conResiduo)
            restano->setText(QStringLiteral("Ne restano ") + residuo(*s.scelto));
        quanti.box->setVisible(conResiduo && s.usaQuantita);
        // The suffix follows the chosen lot's unit, falling back to "pz", and it is set even while
        // the field is hidden.
        if (quanti.suffisso && s.scelto)
            quanti.suffisso->setText(s.scelto->lotUnita.value_or(QStringLiteral("pz")));
    });
    return campi;
}

// Blast chilling uses the stock product picker followed by a fixed note about when the countdown
// starts.
CampiVoce *campiAbbattimento(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiAbbattimento"));
    QVBoxLayout *col = campi->colonna();
    prodottoDalMagazzino(*campi, campi, col);
    col->addWidget(testo(QStringLiteral("abbattimentoNota"),
                         QStringLiteral("Il conto alla rovescia parte quando confermi. A fine ciclo di' «fine abbattimento»."),
                         QStringLiteral("muted"), 12.5, campi));
    return campi;
}

// To close a chilling cycle: pick one of the running cycles, then enter the core temperature, the
// destination and an optional expiry.
CampiVoce *campiFineAbbattimento(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiFineAbbattimento"));
    QVBoxLayout *col = campi->colonna();
    testaElenco(*campi, &VoceSheetState::inCorso, QStringLiteral("cicliAttesa"), QStringLiteral("cicliNessuno"),
                QStringLiteral("Non ci sono abbattimenti in corso."), QStringLiteral("muted"));

    auto *corpo = new QWidget(campi);
    corpo->setObjectName(QStringLiteral("cicliCorpo"));
    auto *corpoCol = new QVBoxLayout(corpo);
    corpoCol->setContentsMargins(0, 0, 0, 0);
    corpoCol->setSpacing(10);
    col->addWidget(corpo);
    auto schede = std::make_shared<Schede>();
    schede->crea(corpo, QStringLiteral("cicli"), corpoCol);
    QLineEdit *temperatura = campi->campoTesto(QStringLiteral("temperatura"), QStringLiteral("Temperatura al cuore"),
                                               &VoceSheetState::temperatura, corpo, corpoCol, QStringLiteral("°C"));
    temperatura->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Accepts an optional minus, up to three digits, and up to two decimals after '.' or ','. For
    // example "-18,5" and "3." are accepted, while "1234" and "2.345" are refused.
    temperatura->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,3}([.,]\\d{0,2})?")), temperatura));
    QLineEdit *dove = campi->campoTesto(QStringLiteral("destinazione"), QStringLiteral("Dove va"), &VoceSheetState::destinazione, corpo,
                                        corpoCol);
    dove->setPlaceholderText(QStringLiteral("es. cella 2, servizio di stasera"));
    campoScadenza(*campi, QStringLiteral("Scadenza dell'abbattuto"),
                  [] { return QStringLiteral("Per l'etichetta «ABBATTUTO». Senza, il ciclo si chiude senza etichetta."); }, corpo,
                  corpoCol);

    campi->allAggiorna([&s, schede, corpo] {
        const Elenco<QJsonObject> &e = s.inCorso;
        // The cycle cards and the fields below them stay hidden until the list is loaded and holds
        // at least one cycle.
        corpo->setVisible(e.caricato() && !e.vuoto());
        const QList<QJsonObject> righe = e.righe.value_or(QList<QJsonObject>());
        QStringList firma;
        for (const QJsonObject &c : righe)
            firma.append(testoDi(c.value(QStringLiteral("id"))) + u':' + testoDi(c.value(QStringLiteral("prodotto"))) + u':'
                         + testoDi(c.value(QStringLiteral("iniziato_at"))));
        if (schede->cambia(firma.join(u'|'))) {
            for (int n = 0; n < righe.size(); ++n) {
                const QJsonObject ciclo = righe.at(n);
                auto *card = new SchedaScelta(QStringLiteral("ciclo%1").arg(n), [&s, ciclo] {
                    s.ferma();
                    s.ciclo = ciclo;
                    emit s.changed();
                }, schede->box);
                // A start time that does not parse as ISO with milliseconds leaves the subtitle as
                // "iniziato alle" with no time. A valid one is shown in local time as hours and
                // minutes.
                const QDateTime inizio = QDateTime::fromString(testoDi(ciclo.value(QStringLiteral("iniziato_at"))), Qt::ISODateWithMs);
                card->setTesti(testoDi(ciclo.value(QStringLiteral("prodotto"))),
                               inizio.isValid() ? QStringLiteral("iniziato alle ") + inizio.toLocalTime().toString(QStringLiteral("HH:mm"))
                                                : QStringLiteral("iniziato alle"));
                schede->aggiungi(card);
            }
        }
        // Cycles are matched by the text of their "id", so a chosen cycle copied earlier still
        // matches its card after a rebuild.
        const QString scelto = s.ciclo ? testoDi(s.ciclo->value(QStringLiteral("id"))) : QString();
        for (int n = 0; n < schede->schede.size(); ++n)
            schede->schede.at(n)->setScelta(s.ciclo && testoDi(righe.value(n).value(QStringLiteral("id"))) == scelto);
    });
    return campi;
}

CampiVoce *campiRicette(VoceSheetState &s, VoceServizi &servizi, QWidget *parent)
{
    auto *campi = new CampiVoce(s, servizi, parent);
    campi->setObjectName(QStringLiteral("CampiRicette"));
    QVBoxLayout *col = campi->colonna();
    testaElenco(*campi, &VoceSheetState::idee, QStringLiteral("ideeAttesa"), QStringLiteral("ideeNessuna"),
                QStringLiteral("Niente in scadenza nei prossimi giorni."), QStringLiteral("muted"));
    auto schede = std::make_shared<Schede>();
    schede->crea(campi, QStringLiteral("idee"), col);

    campi->allAggiorna([&s, &servizi, schede] {
        const Elenco<IdeaRicetta> &e = s.idee;
        // Ideas beyond the cap are dropped; the signature of each one is its key and its name.
        const QList<IdeaRicetta> righe = e.righe ? e.righe->mid(0, kMaxIdee) : QList<IdeaRicetta>();
        schede->box->setVisible(!righe.isEmpty());
        QStringList firma;
        for (const IdeaRicetta &i : righe)
            firma.append(i.chiave + u':' + i.nome);
        if (schede->cambia(firma.join(u'|'))) {
            for (int n = 0; n < righe.size(); ++n) {
                const IdeaRicetta idea = righe.at(n);
                // Taps are ignored while the state is busy. Otherwise the idea is stored, changed
                // is emitted, and only then is the recipe opened, in a coroutine.
                auto *card = new SchedaScelta(QStringLiteral("idea%1").arg(n), [&s, &servizi, idea] {
                    if (s.occupato)
                        return;
                    s.ferma();
                    s.idea = idea;
                    emit s.changed();
                    spawn(servizi.apriRicettaScelta(s));
                }, schede->box);
                QStringList scadono;
                // The subtitle lists each expiring ingredient that has a source, as its name
                // followed by when it expires. Ingredients with no source are left out.
                for (const IngredienteIdea &ing : idea.cheScadono()) {
                    if (ing.fonte)
                        scadono.append(ing.fonte->nome + u' ' + quandoScade(ing.fonte->giorni));
                }
                card->setTesti(idea.nome, scadono.join(QStringLiteral(" · ")));
                // Cards are numbered from 1 in list order and carry a chevron and a bold title.
                card->setSegno(SchedaScelta::Segno::Numero, n + 1);
                card->setChevron(true);
                card->setTitoloGrassetto(true);
                schede->aggiungi(card);
            }
        }
        // Selection compares the whole idea with its row, and every card is disabled while the
        // state is busy.
        for (int n = 0; n < schede->schede.size(); ++n) {
            schede->schede.at(n)->setScelta(s.idea && *s.idea == righe.value(n));
            schede->schede.at(n)->setEnabled(!s.occupato);
        }
    });
    return campi;
}

} // namespace

// The tap callback goes to the base class. The card stretches in width and keeps the height its
// size hint gives.
SchedaScelta::SchedaScelta(const QString &name, std::function<void()> onTap, QWidget *parent)
    : SchedaCliccabile(std::move(onTap), parent)
{
    setObjectName(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SchedaScelta::setTesti(const QString &titolo, const QString &riga)
{
    // Unchanged texts return early, so repeated refreshes cause no relayout or repaint.
    if (titolo == m_titolo && riga == m_riga)
        return;
    m_titolo = titolo;
    m_riga = riga;
    // Screen readers get "title, line", or just the title when the line is empty.
    setAccessibleName(riga.isEmpty() ? titolo : titolo + QStringLiteral(", ") + riga);
    updateGeometry();
    update();
}

void SchedaScelta::setScelta(bool scelta)
{
    if (scelta == m_scelta)
        return;
    m_scelta = scelta;
    update();
}

void SchedaScelta::setSegno(Segno segno, int numero)
{
    m_segno = segno;
    m_numero = numero;
    update();
}

void SchedaScelta::setChevron(bool chevron)
{
    m_chevron = chevron;
    update();
}

void SchedaScelta::setTitoloGrassetto(bool grassetto)
{
    m_grassetto = grassetto;
    update();
}

// The height is 10 px padding, the 14 px title, and 10 px padding, plus 2 px and the 12 px line
// when there is one, and never less than 44. For example, with font heights 17 and 15 the card is
// 10+17+10+2+15 = 54 px tall.
QSize SchedaScelta::sizeHint() const
{
    QFont titolo = font();
    titolo.setPixelSize(14);
    QFont riga = font();
    riga.setPixelSize(12);
    int h = 10 + QFontMetrics(titolo).height() + 10;
    if (!m_riga.isEmpty())
        h += 2 + QFontMetrics(riga).height();
    return {240, std::max(h, 44)};
}

// Can shrink to 120 px wide but keeps the full height of the size hint.
QSize SchedaScelta::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void SchedaScelta::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accento = accentOf(this);
    const QColor muto = mutedOf(this);
    const QColor testoColore = isEnabled() ? palette().color(QPalette::WindowText) : muto;
    // Inset by half a pixel so the 1 px border falls on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor tinta = accento;
    tinta.setAlphaF(0.12F);
    // A chosen card gets an accent border and a 12% accent fill; other cards get only the plain
    // border.
    p.setPen(QPen(m_scelta ? accento : borderOf(this), 1));
    p.setBrush(m_scelta ? QBrush(tinta) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(box, 10, 10);

    int x = 12;
    const int cy = height() / 2;
    // The left mark moves the text to the right: 32 px for a radio icon and 36 px for a numbered
    // circle. With no mark the text starts 12 px from the edge.
    if (m_segno == Segno::Radio) {
        const QString icona = m_scelta ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked");
        paintMaterialIcon(p, QRectF(x, cy - 11, 22, 22), icona, m_scelta ? accento : muto);
        x += 32;
    } else if (m_segno == Segno::Numero) {
        QColor fondo = accento;
        fondo.setAlphaF(0.16F);
        p.setPen(Qt::NoPen);
        p.setBrush(fondo);
        p.drawEllipse(QRectF(x, cy - 13, 26, 26));
        QFont f = font();
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(accento);
        p.drawText(QRectF(x, cy - 13, 26, 26), Qt::AlignCenter, QString::number(m_numero));
        x += 36;
    }
    // The chevron reserves 28 px on the right, and the width left for text is never below zero.
    int destra = width() - 12;
    if (m_chevron) {
        paintMaterialIcon(p, QRectF(destra - 20, cy - 10, 20, 20), QStringLiteral("chevron_right"), muto);
        destra -= 28;
    }
    QFont titolo = font();
    titolo.setPixelSize(14);
    titolo.setWeight(m_grassetto ? QFont::Bold : QFont::DemiBold);
    QFont riga = font();
    riga.setPixelSize(12);
    const QFontMetrics ft(titolo);
    const QFontMetrics fr(riga);
    const int larghezza = std::max(0, destra - x);
    // With a subtitle, title plus 2 px plus subtitle is centred as one block; without one, the
    // title alone is centred. Both texts are cut with an ellipsis when too long.
    int y = m_riga.isEmpty() ? cy - ft.height() / 2 : (height() - ft.height() - 2 - fr.height()) / 2;
    p.setFont(titolo);
    p.setPen(testoColore);
    p.drawText(QRect(x, y, larghezza, ft.height()), Qt::AlignLeft | Qt::AlignVCenter, ft.elidedText(m_titolo, Qt::ElideRight, larghezza));
    if (!m_riga.isEmpty()) {
        y += ft.height() + 2;
        p.setFont(riga);
        p.setPen(muto);
        p.drawText(QRect(x, y, larghezza, fr.height()), Qt::AlignLeft | Qt::AlignVCenter, fr.elidedText(m_riga, Qt::ElideRight, larghezza));
    }
    // Keyboard focus draws a 2 px accent ring just inside the border.
    if (hasFocus()) {
        p.setPen(QPen(accento, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

// The column has no margins and 10 px between fields; builders fill it through colonna().
CampiVoce::CampiVoce(VoceSheetState &stato, VoceServizi &servizi, QWidget *parent)
    : QWidget(parent), m_stato(stato), m_servizi(servizi), m_colonna(new QVBoxLayout(this))
{
    m_colonna->setContentsMargins(0, 0, 0, 0);
    m_colonna->setSpacing(10);
}

// Steps run in the order they were registered, which is the order in which the builders added
// their widgets.
void CampiVoce::aggiorna()
{
    for (const auto &passo : std::as_const(m_passi))
        passo();
}

void CampiVoce::fermaAlTocco(QWidget *control)
{
    // The filter is parented to the control, so it dies with it. Each call installs one more
    // filter.
    control->installEventFilter(new FermaAlTocco(m_stato, control));
}

// Builds a labelled line edit bound to one string of the state. With a suffix, a muted label sits
// to the right, and "-" gives that label empty text to be filled later.
QLineEdit *CampiVoce::campoTesto(const QString &name, const QString &etichetta, QString VoceSheetState::*valore, QWidget *parent,
                                 QVBoxLayout *dove, const QString &suffisso)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name + QStringLiteral("Box"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *label = new QLabel(etichetta, box);
    label->setObjectName(name + QStringLiteral("Etichetta"));
    label->setProperty("role", QStringLiteral("muted"));
    label->setProperty("fieldLabel", true);
    col->addWidget(label);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setMinimumHeight(44);
    edit->setAccessibleName(etichetta);
    label->setBuddy(edit);
    if (suffisso.isEmpty()) {
        col->addWidget(edit);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(edit, 1);
        auto *suff = new QLabel(suffisso == QLatin1String("-") ? QString() : suffisso, box);
        suff->setObjectName(name + QStringLiteral("Suffisso"));
        suff->setProperty("role", QStringLiteral("muted"));
        row->addWidget(suff);
        col->addLayout(row);
    }
    dove->addWidget(box);
    fermaAlTocco(edit);
    VoceSheetState &s = m_stato;
    // Edits by the user write into the chosen member of the state and emit changed.
    connect(edit, &QLineEdit::textEdited, this, [&s, valore](const QString &text) {
        s.*valore = text;
        emit s.changed();
    });
    // setText runs only when the text differs, so a refresh does not reset the cursor while
    // typing. setText does not emit textEdited, so this step never writes back into the state.
    allAggiorna([&s, valore, edit] {
        if (edit->text() != s.*valore)
            edit->setText(s.*valore);
    });
    return edit;
}

CampoScadenza::CampoScadenza(CampiVoce &campi, const QString &etichetta, QWidget *parent)
    : PickerTile(etichetta, QStringLiteral("calendar_today"), parent), m_campi(campi)
{
    setObjectName(QStringLiteral("CampoScadenza"));
    // A tap stops the conversation and opens the picker in a coroutine.
    connect(this, &PickerTile::tapped, this, [this] {
        m_campi.stato().ferma();
        spawn(scegli());
    });
}

void CampoScadenza::mostra()
{
    const std::optional<QDate> data = m_campi.stato().scadenza;
    // A set date shows in Italian as weekday, day, month name and year. Without a date the tile
    // says "da dire o scegliere".
    setValueText(data ? QLocale(QLocale::Italian, QLocale::Italy).toString(*data, QStringLiteral("dddd d MMMM yyyy"))
                      : QStringLiteral("da dire o scegliere"));
    // "da dire o scegliere" in the warning colour of the sheet's style.
    if (auto *valore = findChild<QLabel *>(QStringLiteral("tileValue")); valore && valore->property("tono").toString().isEmpty() != bool(data)) {
        // Restyling happens only when the tone is out of step with the date, and the
        // unpolish/polish pair makes the style sheet read the changed property again.
        valore->setProperty("tono", data ? QString() : QStringLiteral("warning"));
        valore->style()->unpolish(valore);
        valore->style()->polish(valore);
    }
    setAccessibleName(label() + QStringLiteral(": ") + valueText());
}

QCoro::Task<> CampoScadenza::scegli()
{
    QPointer<CampoScadenza> self(this);
    VoceSheetState &s = m_campi.stato();
    QPointer<VoceSheetState> stato(&s);
    const QDate oggi = s.oggi();
    // The picker opens on the saved expiry, or three days from today when there is none. The
    // allowed range runs from today to 1500 days ahead.
    const QDate iniziale = s.scadenza.value_or(oggi.addDays(3));
    const std::optional<QDate> scelta = co_await scegliData(this, iniziale, oggi, oggi.addDays(1500), label());
    // A cancelled picker, or a tile or state destroyed while the picker was open, leaves the
    // expiry as it was.
    if (!self || !stato || !scelta)
        co_return;
    s.scadenza = *scelta;
    emit s.changed();
}

CampiVoce *creaCampi(TipoComando tipo, VoceSheetState &stato, VoceServizi &servizi, QWidget *parent)
{
    // Labels and loading stock share one builder, and so do opening and thawing. A type not listed
    // falls through to an empty column.
    switch (tipo) {
    case TipoComando::etichette:
    case TipoComando::carica:
        return campiNuovo(tipo, stato, servizi, parent);
    case TipoComando::usa:
        return campiUsa(stato, servizi, parent);
    case TipoComando::pulizia:
        return campiPulizia(stato, servizi, parent);
    case TipoComando::apertura:
    case TipoComando::scongelamento:
        return campiEtichettaRapida(stato, servizi, parent);
    case TipoComando::abbattimento:
        return campiAbbattimento(stato, servizi, parent);
    case TipoComando::fineAbbattimento:
        return campiFineAbbattimento(stato, servizi, parent);
    case TipoComando::ricette:
        return campiRicette(stato, servizi, parent);
    }
    return new CampiVoce(stato, servizi, parent);
}

} // namespace haccp
