/*
 * Shows the expiry dates of tracked products and process labels on a calendar with filter chips, a
 * summary and a floating add button. Three state holders, bound to the StateScope found above the
 * screen, load whole products, their active portions and the quick labels. Each change in them
 * runs render(). render() picks the waiting, error or list page, derives the calendar lists again
 * only when a new answer has arrived, and emits datiCambiati so any open day sheet rebuilds from
 * the same lists. The chosen filter is stored as a property on the scope. Tapping a day opens a
 * GiornoSheet, and the add button leads to a new product, a label sheet or blast chilling.
 */
#include "features/expiry/expiry_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/expiry/add_expiry_sheet.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/processi_in_corso.h"
#include "features/expiry/scaduti_sheet.h"
#include "features/expiry/sintesi_tracciabilita.h"
#include "features/expiry/vista_schede.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "features/ricette/idee_ricette.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"
#include "widgets/flow_layout.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/tasto_aggiorna.h"

#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp {

// Builds an unpadded day key, so 5 March 2026 gives "2026-3-5". It is only ever compared with
// other keys built here, so the missing padding does no harm.
QString giornoDi(const QDate &date)
{
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

// Drops every portion whose parent is in `interi` and expires on the same day, since the parent's
// card already stands for it. The rest are grouped by parent and day, in the order each group is
// first met. Example: if parent 7 expires on 2026-3-5, two of its portions expiring on 2026-3-8
// form one group keyed "7|2026-3-8", and a third portion expiring on 2026-3-5 is skipped.
PorzioniSciolte porzioniSciolte(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni)
{
    // The pointers point into `interi` and are only read during this call.
    QHash<qint64, const ExpiryItem *> perId;
    perId.reserve(interi.size());
    for (const ExpiryItem &intero : interi)
        perId.insert(intero.id, &intero);
    PorzioniSciolte gruppi;
    // Maps each key to its index in `gruppi`, so a lookup is a single hash probe and the groups
    // keep their first-seen order.
    QHash<QString, qsizetype> posizione;
    for (const ExpiryItem &porzione : porzioni) {
        const QString giorno = giornoDi(porzione.expiryDate);
        // A portion whose parent is not in `interi` is never skipped here and always gets a group.
        if (porzione.parentItemId) {
            const ExpiryItem *padre = perId.value(*porzione.parentItemId);
            if (padre && giornoDi(padre->expiryDate) == giorno)
                continue;
        }
        // A portion with no parent is keyed by its own id with a "p" prefix. Portion 7 thus gets
        // "p7|…", which cannot merge with the portions of parent 7 under "7|…", and two parentless
        // portions never share a group.
        const QString chiave = (porzione.parentItemId ? QString::number(*porzione.parentItemId)
                                                      : QStringLiteral("p") + QString::number(porzione.id))
                               + QLatin1Char('|') + giorno;
        const auto found = posizione.constFind(chiave);
        if (found == posizione.cend()) {
            posizione.insert(chiave, gruppi.size());
            gruppi.append({chiave, {porzione}});
        } else {
            gruppi[*found].second.append(porzione);
        }
    }
    return gruppi;
}

// Every whole product, plus each loose portion that sits alone in its group, sorted by expiry
// date. Groups of two or more portions go to gruppiPorzioni instead. Being stable, the sort keeps
// whole products ahead of single portions that expire on the same day.
QList<ExpiryItem> vociCalendario(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni)
{
    const PorzioniSciolte sciolte = porzioniSciolte(interi, porzioni);
    // Sorted by reference: moving whole items around costs more than copying each once.
    QList<const ExpiryItem *> ordine;
    ordine.reserve(interi.size() + sciolte.size());
    for (const ExpiryItem &intero : interi)
        ordine.append(&intero);
    // `lista` lives inside `sciolte`, which outlives the pointers taken here until the copy below.
    for (const auto &[chiave, lista] : sciolte) {
        if (lista.size() == 1)
            ordine.append(&lista.first());
    }
    std::stable_sort(ordine.begin(), ordine.end(),
                     [](const ExpiryItem *a, const ExpiryItem *b) { return a->expiryDate < b->expiryDate; });
    QList<ExpiryItem> voci;
    voci.reserve(ordine.size());
    for (const ExpiryItem *voce : std::as_const(ordine))
        voci.append(*voce);
    return voci;
}

// Turns each group of at least two loose portions into one card. The card is named after the
// parent found in `interi`, otherwise after the portion's parentProductName, otherwise after the
// portion's own name. Cards are ordered by scadenza().
QList<GruppoPorzioni> gruppiPorzioni(const QList<ExpiryItem> &interi, const QList<ExpiryItem> &porzioni)
{
    QHash<qint64, QString> nomi;
    for (const ExpiryItem &intero : interi)
        nomi.insert(intero.id, intero.productName);
    QList<GruppoPorzioni> gruppi;
    for (const auto &[chiave, lista] : porzioniSciolte(interi, porzioni)) {
        if (lista.size() < 2)
            continue;
        const ExpiryItem &prima = lista.first();
        QString nome;
        if (prima.parentItemId && nomi.contains(*prima.parentItemId))
            nome = nomi.value(*prima.parentItemId);
        else if (prima.parentProductName)
            nome = *prima.parentProductName;
        else
            nome = prima.productName;
        gruppi.append({nome, lista});
    }
    std::stable_sort(gruppi.begin(), gruppi.end(),
                     [](const GruppoPorzioni &a, const GruppoPorzioni &b) { return a.scadenza() < b.scadenza(); });
    return gruppi;
}

// Gives "parentId|day" for every active portion that has a parent, whatever its day.
// coloreNelCalendario uses these keys so that a consumed product which still has portions expiring
// on its own day is not painted as consumed.
QSet<QString> divisiAperti(const QList<ExpiryItem> &porzioni)
{
    QSet<QString> chiavi;
    for (const ExpiryItem &porzione : porzioni) {
        if (porzione.parentItemId)
            chiavi.insert(QString::number(*porzione.parentItemId) + QLatin1Char('|') + giornoDi(porzione.expiryDate));
    }
    return chiavi;
}

// A consumed product whose key is in `aperti` skips the consumed colour. It then falls through to
// the expired or expiring test like an active one, because its status is not "removed".
QColor coloreNelCalendario(const ExpiryItem &item, const QSet<QString> &aperti, const QDate &today)
{
    if (item.status == QLatin1String("consumed")
        && !aperti.contains(QString::number(item.id) + QLatin1Char('|') + giornoDi(item.expiryDate)))
        return QColor::fromRgba(expiry_colors::kConsumate);
    if (item.status == QLatin1String("removed"))
        return QColor::fromRgba(expiry_colors::kRimosse);
    if (item.daysToExpiry(today) < 0)
        return QColor::fromRgba(expiry_colors::kScadute);
    return QColor::fromRgba(expiry_colors::kInScadenza);
}

// "tutto" keeps everything, "prodotti" keeps products and portion groups only, and any other value
// keeps only the labels of that type. The reserve covers the case where all three lists are taken.
QList<ExpiryCalendarEntry<VoceCalendario>> vociDelFiltro(const QString &filtro, const QList<ExpiryItem> &voci,
                                                        const QList<GruppoPorzioni> &gruppi, const QList<QuickLabel> &etichette)
{
    QList<ExpiryCalendarEntry<VoceCalendario>> out;
    const bool tutto = filtro == QLatin1String("tutto");
    if (tutto || filtro == QLatin1String("prodotti")) {
        out.reserve(voci.size() + gruppi.size() + etichette.size());
        for (const ExpiryItem &v : voci)
            out.append({v.expiryDate, v});
        for (const GruppoPorzioni &g : gruppi)
            out.append({g.scadenza(), g});
    }
    for (const QuickLabel &l : etichette) {
        if (tutto || l.type == filtro)
            out.append({l.expiryDate, l});
    }
    return out;
}

// Gives the chips in the same order the constructor creates the buttons (all, products, then each
// label type), and renderChip pairs them by index. A count is shown only when it is not zero, so
// three active products read "Prodotti 3" and none reads "Prodotti".
QList<ChipFiltro> chipFiltri(const QList<ExpiryItem> &voci, const QList<QuickLabel> &etichette)
{
    const auto testo = [](const QString &t, qsizetype n) -> QString { return n == 0 ? t : t + QLatin1Char(' ') + QString::number(n); };
    // Counts active entries in the calendar list, which holds whole products and single loose
    // portions.
    const auto attivi = std::count_if(voci.begin(), voci.end(), [](const ExpiryItem &v) { return v.status == QLatin1String("active"); });
    QList<ChipFiltro> out{{QStringLiteral("tutto"), QStringLiteral("Tutto")}, {QStringLiteral("prodotti"), testo(QStringLiteral("Prodotti"), attivi)}};
    for (const QString &tipo : tipiEtichetta()) {
        const auto n = std::count_if(etichette.begin(), etichette.end(), [&tipo](const QuickLabel &l) {
            return l.type == tipo && l.status == QLatin1String("active");
        });
        out.append({tipo, testo(infoTipo(tipo).plurale, n)});
    }
    return out;
}

// With (1, 3) this gives "1 prodotto · 3 etichette", with (2, 0) "2 prodotti", and with (0, 0) an
// empty string.
QString rigaGiorno(qsizetype prodotti, qsizetype etichette)
{
    QStringList parti;
    if (prodotti > 0)
        parti.append(QString::number(prodotti) + (prodotti == 1 ? QStringLiteral(" prodotto") : QStringLiteral(" prodotti")));
    if (etichette > 0)
        parti.append(QString::number(etichette) + (etichette == 1 ? QStringLiteral(" etichetta") : QStringLiteral(" etichette")));
    return parti.join(QStringLiteral(" · "));
}

namespace {

// The same green as the add button's style sheet.
constexpr QRgb kVerde = 0xFF059669;

// The clock's day, and the local day the labels' expiry is judged by.
QPair<QDate, QDate> giorniDi(const QDateTime &adesso)
{
    // The first date is in the clock's own time spec, and the second is converted to local time.
    return {adesso.date(), adesso.toLocalTime().date()};
}
// The name of the property on the StateScope that holds the chosen filter.
const char *const kFiltroProprieta = "expiryScreenFiltro";

// The cards of one calendar day, rebuilt from the screen's lists whenever they change.
class GiornoSheet : public QWidget {
public:
    // Builds the header, a count line, the card list and an empty notice. It then stays subscribed
    // to the screen, so the cards follow every reload while the sheet is open.
    GiornoSheet(ExpiryScreen *screen, StateScope &scope, QDate giorno)
        : m_screen(screen), m_scope(&scope), m_giorno(giorno), m_model(new ItemCardModel(this)),
          m_immagini(new ImmaginiSchede(this)), m_azioni(new ItemCardActions(this, &scope))
    {
        setObjectName(QStringLiteral("giornoSheet"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 4, 16, 12);
        auto *header = new QHBoxLayout;
        auto *icona = new QLabel(this);
        setIconPixmap(icona, QStringLiteral("event"), QColor::fromRgba(kVerde), 24);
        header->addWidget(icona);
        auto *titolo = new QLabel(QStringLiteral("Scadono il ") + QLocale(QLocale::Italian).toString(giorno, QStringLiteral("dddd d MMMM yyyy")), this);
        titolo->setObjectName(QStringLiteral("giornoTitolo"));
        titolo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
        header->addWidget(titolo, 1);
        layout->addLayout(header);
        m_riga = new QLabel(this);
        m_riga->setObjectName(QStringLiteral("giornoRiga"));
        m_riga->setProperty("role", QStringLiteral("muted"));
        layout->addWidget(m_riga);
        m_view = new QListView(this);
        m_view->setObjectName(QStringLiteral("giornoLista"));
        preparaVistaSchede(m_view, m_model, titolo->text());
        m_delegate = new ItemCardDelegate(m_view, m_model, m_immagini, scope.clock());
        m_view->setItemDelegate(m_delegate);
        m_azioni->collega(m_delegate);
        layout->addWidget(m_view, 1);
        m_niente = new QLabel(QStringLiteral("Niente da mostrare per questo giorno."), this);
        m_niente->setObjectName(QStringLiteral("giornoNiente"));
        m_niente->setAlignment(Qt::AlignCenter);
        m_niente->setProperty("role", QStringLiteral("muted"));
        layout->addWidget(m_niente, 1);
        QObject::connect(screen, &ExpiryScreen::datiCambiati, this, [this] { render(); });
        render();
    }
    // Detaches the delegate in the destructor body, which runs while the view and model it was
    // given still exist, before Qt deletes the children.
    ~GiornoSheet() override { m_delegate->detach(); }

    // Applies the same rules as vociDelFiltro, limited to this day. A portion group counts as one
    // product. Only the labels are shown when a label type is the chosen filter.
    void render()
    {
        // If the screen has gone, the cards are left as they were.
        if (!m_screen)
            return;
        const QString filtro = m_screen->filtro();
        const bool prodotti = filtro == QLatin1String("tutto") || filtro == QLatin1String("prodotti");
        QList<VoceStock> voci;
        qsizetype nProdotti = 0;
        qsizetype nEtichette = 0;
        if (prodotti) {
            for (const ExpiryItem &item : m_screen->voci()) {
                if (item.expiryDate != m_giorno)
                    continue;
                ItemCard card;
                card.item = item;
                card.frazioni = int(item.fractionsCount);
                // Only a product split into fractions gets an action that opens its lots.
                if (item.fractionsCount != 0)
                    card.onApri = [this, item] { apri(item); };
                voci.append(card);
                ++nProdotti;
            }
            for (const GruppoPorzioni &g : m_screen->gruppi()) {
                if (g.scadenza() == m_giorno) {
                    voci.append(g);
                    ++nProdotti;
                }
            }
        }
        for (const QuickLabel &l : m_screen->etichette()) {
            if (l.expiryDate == m_giorno && (filtro == QLatin1String("tutto") || l.type == filtro)) {
                voci.append(l);
                ++nEtichette;
            }
        }
        m_riga->setText(rigaGiorno(nProdotti, nEtichette));
        mostraVociStock(m_view, m_model, std::move(voci), m_scope);
        // The model's row count after filling decides between the list and the empty notice.
        const bool vuoto = m_model->rowCount() == 0;
        m_view->setVisible(!vuoto);
        m_niente->setVisible(vuoto);
    }

private:
    void apri(const ExpiryItem &item)
    {
        // Closing the sheet may destroy it, so the screen is kept in a local guarded pointer and
        // no member is read after the close.
        QPointer<ExpiryScreen> screen(m_screen);
        BottomSheet::closeWith(this);
        if (!screen)
            return;
        LotsScreen *lotti = apriLotti(screen, item, false);
        if (!lotti)
            return;
        // When the lots screen goes away the products are loaded again, so the calendar shows
        // whatever was done there.
        QObject::connect(lotti, &QObject::destroyed, screen, [screen] {
            if (screen)
                screen->ricaricaProdotti();
        });
    }

    QPointer<ExpiryScreen> m_screen;
    QPointer<StateScope> m_scope;
    QDate m_giorno;
    ItemCardModel *m_model;
    ImmaginiSchede *m_immagini;
    ItemCardActions *m_azioni;
    ItemCardDelegate *m_delegate;
    QListView *m_view;
    QLabel *m_riga;
    QLabel *m_niente;
};

// One row of the "Cosa registri?" sheet. `chiave` is the value the sheet returns when the row is
// tapped.
struct Scelta {
    QString chiave;
    QString icona;
    QColor colore;
    QString titolo;
    QString sottotitolo;
};

// Offers "prodotto" first, then one row per label type in tipiEtichetta() order. Tapping a row
// closes the sheet with its key, which scegliCosa reads.
QWidget *contenutoScelta()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("scegliCosa"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 4, 16, 16);
    layout->setSpacing(8);
    auto *titolo = new QLabel(QStringLiteral("Cosa registri?"), content);
    titolo->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    layout->addWidget(titolo);
    QList<Scelta> scelte{{QStringLiteral("prodotto"), QStringLiteral("inventory_2"), QColor::fromRgba(kVerde), QStringLiteral("Prodotto"),
                          QStringLiteral("Un prodotto nuovo, con lotto, QR ed etichetta")}};
    // A label type missing from this map gets an empty subtitle.
    const QHash<QString, QString> sottotitoli{
        {QStringLiteral("apertura"), QStringLiteral("La data di apertura e fino a quando si usa")},
        {QStringLiteral("scongelamento"), QStringLiteral("Dal congelatore al frigo, con la nuova scadenza")},
        {QStringLiteral("abbattitura"), QStringLiteral("Il ciclo col conto alla rovescia, o l'etichetta")}};
    for (const QString &tipo : tipiEtichetta()) {
        const InfoTipo &info = infoTipo(tipo);
        scelte.append({tipo, info.icona, info.colore, info.titolo, sottotitoli.value(tipo)});
    }
    for (const Scelta &s : scelte) {
        auto *card = new SchedaCliccabile([content, chiave = s.chiave] { BottomSheet::closeWith(content, chiave); }, content);
        card->setObjectName(QStringLiteral("scelta_") + s.chiave);
        card->setAccessibleName(s.titolo);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        auto *avatar = new QLabel(card);
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        QColor tinta = s.colore;
        // The avatar's background is the row's colour at 14% opacity.
        tinta.setAlphaF(0.14f);
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(tinta.name(QColor::HexArgb)));
        setIconPixmap(avatar, s.icona, s.colore, 22);
        row->addWidget(avatar);
        auto *testi = new QVBoxLayout;
        testi->setSpacing(2);
        auto *t = new QLabel(s.titolo, card);
        t->setStyleSheet(QStringLiteral("font-weight: 700;"));
        testi->addWidget(t);
        auto *st = new QLabel(s.sottotitolo, card);
        st->setProperty("role", QStringLiteral("muted"));
        st->setWordWrap(true);
        testi->addWidget(st);
        row->addLayout(testi, 1);
        auto *chevron = new QLabel(card);
        setIconPixmap(chevron, QStringLiteral("chevron_right"), mutedOf(content), 22);
        row->addWidget(chevron);
        layout->addWidget(card);
    }
    auto *nota = new QLabel(QStringLiteral("Per aprire, scongelare o abbattere un prodotto che è già qui, usa il menu ••• della sua scheda."), content);
    nota->setWordWrap(true);
    nota->setProperty("role", QStringLiteral("muted"));
    nota->setStyleSheet(QStringLiteral("font-size: 11px;"));
    layout->addWidget(nota);
    return content;
}

} // namespace

// Stacks three pages: waiting, error and list. The scope binding is left to bind(), which runs now
// only if a parent is already set.
ExpiryScreen::ExpiryScreen(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget), m_chipGroup(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("ExpiryScreen"));

    // The stack starts on this page until both product lists have data.
    m_attesa = paginaAttesa(32, 2);
    m_stack->addWidget(m_attesa);

    // The error view: the summary (its banner not tappable) and the message.
    m_errore = new QWidget;
    m_errore->setObjectName(QStringLiteral("expiryErrore"));
    auto *errLayout = new QVBoxLayout(m_errore);
    errLayout->setContentsMargins(16, 12, 16, 12);
    errLayout->addWidget(new SintesiTracciabilita({}, m_errore));
    auto *errCard = new QFrame(m_errore);
    errCard->setObjectName(QStringLiteral("expiryErroreScheda"));
    auto *errCardLayout = new QVBoxLayout(errCard);
    m_erroreTesto = new QLabel(errCard);
    m_erroreTesto->setObjectName(QStringLiteral("expiryErroreTesto"));
    m_erroreTesto->setWordWrap(true);
    m_erroreTesto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errCardLayout->addWidget(m_erroreTesto);
    errLayout->addWidget(errCard);
    errLayout->addStretch(1);
    m_stack->addWidget(m_errore);

    // The main list.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("expiryLista"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept as a plain widget. disponi casts it back to the scroll area to read the viewport width.
    m_lista = scroll;
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("expiryInterno"));
    m_interno = new QVBoxLayout(inner);
    m_interno->setContentsMargins(16, 12, 16, 88);
    m_interno->setSpacing(12);
    m_interno->addWidget(new ProcessiInCorso(QStringLiteral("abbattimento"), inner));
    m_testa = new QWidget(inner);
    // Starts stacked vertically, and disponi turns it sideways once the viewport is wide enough.
    m_riga = new QBoxLayout(QBoxLayout::TopToBottom, m_testa);
    m_riga->setContentsMargins(0, 0, 0, 0);
    m_riga->setSpacing(16);
    // The summary's tap can come after the screen is gone, so it is guarded.
    QPointer<ExpiryScreen> self(this);
    auto *sintesi = new SintesiTracciabilita([self] {
        if (self)
            spawn(mostraScaduti(self));
    }, m_testa);
    m_riga->addWidget(sintesi, 5, Qt::AlignTop);
    m_colonna = new QWidget(m_testa);
    auto *colonna = new QVBoxLayout(m_colonna);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(8);
    // The chips wrap onto a second line where the column is too narrow for them all: a row that
    // scrolled sideways cut the last ones off at common desktop widths.
    auto *chipRow = new QWidget(m_colonna);
    chipRow->setObjectName(QStringLiteral("expiryFiltri"));
    auto *chipLayout = new FlowLayout(chipRow, 8);
    chipLayout->setContentsMargins(0, 4, 0, 4);
    QStringList chiavi{QStringLiteral("tutto"), QStringLiteral("prodotti")};
    chiavi.append(tipiEtichetta());
    // The keys follow the order of chipFiltri, which renderChip relies on when it pairs buttons
    // with chips by index.
    for (const QString &chiave : chiavi) {
        auto *chip = new QPushButton(chipRow);
        chip->setObjectName(QStringLiteral("filtro_") + chiave);
        chip->setCheckable(true);
        chip->setProperty("chiave", chiave);
        chip->setCursor(Qt::PointingHandCursor);
        m_chipGroup->addButton(chip);
        chipLayout->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, chiave] { setFiltro(chiave); });
    }
    // Only one chip can be checked at a time. renderChip sets which one from the stored filter.
    m_chipGroup->setExclusive(true);
    colonna->addWidget(chipRow);
    m_riga->addWidget(m_colonna, 6);
    m_interno->addWidget(m_testa);

    m_vuoto = new QFrame(inner);
    m_vuoto->setObjectName(QStringLiteral("expiryNessunProdotto"));
    auto *vuotoLayout = new QVBoxLayout(m_vuoto);
    vuotoLayout->setContentsMargins(24, 24, 24, 24);
    auto *vuotoIcona = new QLabel(m_vuoto);
    vuotoIcona->setAlignment(Qt::AlignCenter);
    vuotoLayout->addWidget(vuotoIcona);
    auto *vuotoTitolo = new QLabel(QStringLiteral("Nessun prodotto tracciato"), m_vuoto);
    vuotoTitolo->setAlignment(Qt::AlignCenter);
    vuotoTitolo->setStyleSheet(QStringLiteral("font-weight: 700;"));
    vuotoLayout->addWidget(vuotoTitolo);
    auto *vuotoSotto = new QLabel(QStringLiteral("Usa il + in basso a destra per aggiungere un prodotto"), m_vuoto);
    vuotoSotto->setAlignment(Qt::AlignCenter);
    vuotoSotto->setProperty("role", QStringLiteral("muted"));
    vuotoLayout->addWidget(vuotoSotto);
    m_vuoto->hide();
    m_interno->addWidget(m_vuoto);
    m_interno->addStretch(1);
    scroll->setWidget(inner);
    // Resizes of the viewport reach eventFilter, which switches the header between stacked and
    // side by side.
    scroll->viewport()->installEventFilter(this);
    m_stack->addWidget(m_lista);

    auto *piu = new QToolButton;
    piu->setObjectName(QStringLiteral("expiryAggiungi"));
    piu->setToolTip(QStringLiteral("Aggiungi"));
    piu->setAccessibleName(QStringLiteral("Aggiungi"));
    piu->setCursor(Qt::PointingHandCursor);
    piu->setFixedSize(56, 56);
    piu->setIcon(fixedColourIcon(QStringLiteral("add"), Qt::white, 28));
    piu->setIconSize(QSize(28, 28));
    piu->setStyleSheet(QStringLiteral("QToolButton { background: #059669; border: none; border-radius: 16px; }"
                                      " QToolButton:focus { border: 3px solid #064E3B; }"));
    connect(piu, &QToolButton::clicked, this, [this] { spawn(scegliCosa()); });

    // Recolours the empty icon, the error card and the chips whenever the theme changes.
    onThemeChange(this, [this, vuotoIcona, errCard] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        setIconPixmap(vuotoIcona, QStringLiteral("inventory_2"), c.muted, 40);
        QColor fondo = c.danger;
        fondo.setAlphaF(0.08f);
        errCard->setStyleSheet(QStringLiteral("#expiryErroreScheda { background: %1; border-radius: 12px; }").arg(fondo.name(QColor::HexArgb)));
        m_erroreTesto->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
        renderChip();
    });

    ScaffoldArgs args;
    args.title = QStringLiteral("Tracciabilità");
    args.backgroundIcon = QStringLiteral("inventory_2");
    args.floatingButton = piu;
    ContentScaffold::riempi(this, m_stack, args);

    connect(tastoAggiorna(this), &QShortcut::activated, this, &ExpiryScreen::ricarica);
    // Any answer, error or reload start in any of the three lists re-renders the screen.
    connect(&m_interi, &StateHolder::changed, this, &ExpiryScreen::render);
    connect(&m_porzioni, &StateHolder::changed, this, &ExpiryScreen::render);
    connect(&m_etichette, &StateHolder::changed, this, &ExpiryScreen::render);
    // Without a parent there is no scope to find yet. event() tries bind() again on a parent
    // change or a show.
    if (parent)
        bind();
    // With no data yet, this shows the waiting page.
    render();
}

ExpiryScreen::~ExpiryScreen() = default;

// Until a scope is found, binding is tried again at each reparent or show. Once bound, every show
// retries what had failed.
bool ExpiryScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    else if (m_scope && event->type() == QEvent::Show)
        riprovaFalliti();
    return QWidget::event(event);
}

void ExpiryScreen::riprovaFalliti()
{
    if (!m_scope || !m_scope->leggeLocale())
        return;
    // What failed is fetched again, and so is what is still loading if it fails; what loaded
    // stays as it is.
    riprovaSeFallisce(m_interi, this, *m_scope);
    riprovaSeFallisce(m_porzioni, this, *m_scope);
    riprovaSeFallisce(m_etichette, this, *m_scope);
    SintesiProvider::of(*m_scope).riprovaSeFallito();
    ProcessiProvider &processi = ProcessiProvider::of(*m_scope, QStringLiteral("abbattimento"));
    // The processes are refetched only after a finished failure, so a request already in flight is
    // not restarted.
    if (processi.valore().hasError() && !processi.valore().isLoading())
        processi.invalida();
}

bool ExpiryScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        disponi();
    return QWidget::eventFilter(watched, event);
}

// Changes the layout direction only when the width crosses kAffiancati. Repeated resizes on the
// same side return early.
void ExpiryScreen::disponi()
{
    auto *scroll = static_cast<QScrollArea *>(m_lista);
    const bool affiancati = scroll->viewport()->width() >= kAffiancati;
    if (affiancati == m_affiancati)
        return;
    m_affiancati = affiancati;
    m_riga->setDirection(affiancati ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ExpiryScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    // Shared by both product fetches. A fetch started after the scope is gone fails with "sessione
    // chiusa" instead of touching it.
    const auto elenco = [scope](QString status, ExpiryListOptions options) -> QCoro::Task<QList<ExpiryItem>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->listExpiryItems(std::move(status), std::move(options));
    };
    // Whole products of every status, so consumed and removed ones stay on the calendar.
    m_interi.setFetch([elenco] {
        ExpiryListOptions options;
        options.onlyParents = true;
        return elenco(QStringLiteral("active,consumed,removed"), options);
    });
    // Only active portions, which divisiAperti and the portion groups rely on.
    m_porzioni.setFetch([elenco] {
        ExpiryListOptions options;
        options.soloPorzioni = true;
        return elenco(QStringLiteral("active"), options);
    });
    m_etichette.setFetch([scope]() -> QCoro::Task<QList<QuickLabel>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->listQuickLabels();
    });

    // Placed at index 0, above the processes panel.
    auto *banner = new NiimbotBluetoothBanner(m_scope->authStorage(), NiimbotService::forScope(*m_scope), QMargins(0, 0, 0, 0));
    m_interno->insertWidget(0, banner);

    // Both panels (the list's and the error view's) share one summary request.
    for (SintesiTracciabilita *sintesi : findChildren<SintesiTracciabilita *>())
        sintesi->collega(*m_scope);

    Clock &clock = m_scope->clock();
    QPointer<ExpiryScreen> self(this);
    // The day callback opens that day's sheet. The colour callback picks the label, group or
    // product rule for each entry.
    m_calendario = new ExpiryCalendar<VoceCalendario>(
        clock, {}, QColor::fromRgba(kVerde), QStringLiteral("Scadenze"),
        [self](const QDate &giorno, const QList<VoceCalendario> &) {
            if (self)
                spawn(self->showDay(giorno));
        },
        [self, &clock](const VoceCalendario &voce) -> QColor {
            // Today as render() read it: reading the clock for each of thousands of entries costs more than the rest.
            const auto [oggi, oggiLocale] = self && self->m_oggi.first.isValid() ? self->m_oggi : giorniDi(clock.now());
            if (const auto *l = std::get_if<QuickLabel>(&voce))
                return coloreStatoEtichetta(*l, oggiLocale);
            if (const auto *g = std::get_if<GruppoPorzioni>(&voce))
                return QColor::fromRgba(g->scaduto(oggi) ? expiry_colors::kScadute : expiry_colors::kInScadenza);
            // If the screen is gone, an empty set stands in for the open divisions.
            return coloreNelCalendario(std::get<ExpiryItem>(voce), self ? self->m_aperti : QSet<QString>(), oggi);
        },
        m_colonna);
    m_calendario->setObjectName(QStringLiteral("expiryCalendario"));
    auto *colonna = static_cast<QVBoxLayout *>(m_colonna->layout());
    colonna->addWidget(m_calendario);
    // Beside a taller summary the column's extra height goes below the calendar, not between it
    // and the chips.
    colonna->addStretch(1);

    // Reloads all three lists on a data refresh, on a new local session and once right now.
    const auto ricaricaTutto = [this] {
        m_interi.reload();
        m_porzioni.reload();
        m_etichette.reload();
    };
    connect(&m_scope->dataRefresh(), &StateHolder::changed, this, ricaricaTutto);
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, ricaricaTutto);
    ricaricaTutto();
}

// An empty or missing stored value, or no scope at all, reads as "tutto".
QString ExpiryScreen::filtro() const
{
    const QString f = m_scope ? m_scope->property(kFiltroProprieta).toString() : QString();
    return f.isEmpty() ? QStringLiteral("tutto") : f;
}

void ExpiryScreen::setFiltro(const QString &filtro)
{
    // Kept on the session's scope: it outlives the screen.
    if (m_scope)
        m_scope->setProperty(kFiltroProprieta, filtro);
    render();
}

QList<ExpiryItem> ExpiryScreen::voci() const
{
    // Returns the lists derived by render(), not the raw answers.
    return m_voci;
}

QList<GruppoPorzioni> ExpiryScreen::gruppi() const
{
    return m_gruppi;
}

QList<QuickLabel> ExpiryScreen::etichette() const
{
    // A failed label load reads as no labels, so it never holds back the products. render() shows
    // the error page only for the two product lists.
    return m_etichette.hasError() ? QList<QuickLabel>() : m_etichette.data().value_or(QList<QuickLabel>());
}

QList<QAbstractButton *> ExpiryScreen::chip() const
{
    return m_chipGroup->buttons();
}

// Also invalidates the blast-chilling processes and the recipe ideas, which hold their own data.
void ExpiryScreen::ricarica()
{
    if (!m_scope)
        return;
    m_interi.reload();
    m_porzioni.reload();
    m_etichette.reload();
    ProcessiProvider::of(*m_scope, QStringLiteral("abbattimento")).invalida();
    IdeeRicetteProvider::invalida(this);
    // The summary is not reloaded by the pull, but one that failed is retried.
    SintesiProvider::of(*m_scope).riprovaSeFallito();
}

// Reloads only the two product lists. The labels are kept as they are.
void ExpiryScreen::ricaricaProdotti()
{
    m_interi.reload();
    m_porzioni.reload();
}

// Sets each chip's text, checked state, icon and style. The loop stops at the shorter of the two
// lists.
void ExpiryScreen::renderChip()
{
    const QString filtro = this->filtro();
    const ThemeColors &c = themeColors(isDarkContext(this));
    const QList<ChipFiltro> chips = chipFiltri(m_voci, etichette());
    const QList<QAbstractButton *> buttons = m_chipGroup->buttons();
    // The checked chip's background is the accent colour at 16% opacity.
    QColor tinta = c.accent;
    tinta.setAlphaF(0.16f);
    const QString stile = QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 5px 12px; min-height: 18px; background: transparent; }"
                                         " QPushButton:checked { background: %2; border-color: %3; font-weight: 600; }"
                                         " QPushButton:focus { border: 2px solid %3; }")
                              .arg(c.border.name(), tinta.name(QColor::HexArgb), c.accent.name());
    for (qsizetype i = 0; i < chips.size() && i < buttons.size(); ++i) {
        QAbstractButton *b = buttons[i];
        b->setText(chips[i].testo);
        const bool scelto = chips[i].chiave == filtro;
        const bool cambiato = b->isChecked() != scelto;
        b->setChecked(scelto);
        // The "tutto" chip never gets an icon.
        if (chips[i].chiave == QLatin1String("prodotti")) {
            b->setIcon(materialIcon(QStringLiteral("inventory_2"), c.accent, 18));
        } else if (chips[i].chiave != QLatin1String("tutto")) {
            const InfoTipo &info = infoTipo(chips[i].chiave);
            b->setIcon(materialIcon(info.icona, info.colore, 18));
        }
        // Setting the style sheet repolishes the chip: needed when its colours change, and when it
        // is checked or unchecked (the checked text is bold, and only a new polish resizes the chip
        // for it); skipped otherwise, as the same sheet costs as much as a new one.
        if (cambiato || b->styleSheet() != stile)
            b->setStyleSheet(stile);
    }
}

void ExpiryScreen::render()
{
    // A failure counts only once its retry is no longer loading. During a retry the last data, or
    // the waiting page, stays on screen.
    const bool fallito = (m_interi.hasError() && !m_interi.isLoading()) || (m_porzioni.hasError() && !m_porzioni.isLoading());
    if (fallito) {
        // When both lists failed, the whole-products error is the one shown.
        m_erroreTesto->setText(ApiClient::errMessage(m_interi.hasError() ? m_interi.error() : m_porzioni.error()));
        m_stack->setCurrentWidget(m_errore);
        // Open day sheets rebuild from the lists they still hold.
        emit datiCambiati();
        return;
    }
    // The screen waits for both product lists but never for the labels.
    if (!m_interi.hasData() || !m_porzioni.hasData()) {
        m_stack->setCurrentWidget(m_attesa);
        return;
    }
    const QList<ExpiryItem> &interi = *m_interi.data();
    const QList<ExpiryItem> &porzioni = *m_porzioni.data();
    // Derived once per answer: a label answer, a filter or a reload still in flight reuses them.
    const bool nuoveVoci = !interi.isSharedWith(m_fonteInteri) || !porzioni.isSharedWith(m_fontePorzioni);
    if (nuoveVoci) {
        m_fonteInteri = interi;
        m_fontePorzioni = porzioni;
        m_voci = vociCalendario(interi, porzioni);
        m_gruppi = gruppiPorzioni(interi, porzioni);
        m_aperti = divisiAperti(porzioni);
    }
    const QList<QuickLabel> labels = etichette();
    renderChip();
    if (m_calendario) {
        const QString filtro = this->filtro();
        // Today is read once per render, and the colour callback reuses it through m_oggi.
        const QPair<QDate, QDate> oggi = giorniDi(m_scope ? m_scope->clock().now() : QDateTime::currentDateTime());
        // The calendar gets new entries only when the products, labels, filter or day changed. A
        // new day also repaints colours such as the expired one.
        if (nuoveVoci || !labels.isSharedWith(m_fonteEtichette) || filtro != m_filtroMostrato || oggi != m_oggi) {
            m_fonteEtichette = labels;
            m_filtroMostrato = filtro;
            m_oggi = oggi;
            m_calendario->setEntries(vociDelFiltro(filtro, m_voci, m_gruppi, labels));
        }
    }
    // The empty notice shows only when there are no whole products, no single portions and no
    // labels.
    m_vuoto->setVisible(m_voci.isEmpty() && labels.isEmpty());
    m_stack->setCurrentWidget(m_lista);
    // Applies the stacked or side-by-side layout for the viewport's current width.
    disponi();
    emit datiCambiati();
}

QCoro::Task<> ExpiryScreen::showDay(QDate giorno)
{
    if (!m_scope)
        co_return;
    // The sheet keeps a guarded pointer to the screen, so it stays usable if the screen goes
    // first.
    auto *sheet = new GiornoSheet(this, *m_scope, giorno);
    auto *content = new AvvisiNelFoglio(sheet, m_scope->clock());
    // Asks for a sheet with scroll control, a height share of 0.6, and bounds of 0.3 and 0.92.
    BottomSheetOptions options;
    options.scrollControlled = true;
    options.heightShare = 0.6;
    options.minShare = 0.3;
    options.maxShare = 0.92;
    co_await BottomSheet::open(this, content, options);
}

QCoro::Task<> ExpiryScreen::scegliCosa()
{
    QPointer<ExpiryScreen> self(this);
    BottomSheetOptions options;
    options.scrollControlled = false;
    const QVariant scelta = co_await BottomSheet::open(this, contenutoScelta(), options);
    // An invalid result means the sheet was dismissed without a choice. `self` is checked because
    // the screen may have been destroyed while the sheet was open.
    if (!self || !scelta.isValid())
        co_return;
    const QString chiave = scelta.toString();
    if (chiave == QLatin1String("prodotto")) {
        co_await addProduct();
    } else if (chiave == QLatin1String("abbattitura")) {
        co_await scegliAbbattimento(this);
    } else if (!chiave.isEmpty()) {
        co_await nuovaEtichetta(this, chiave);
    }
}

QCoro::Task<> ExpiryScreen::addProduct()
{
    QPointer<ExpiryScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    const std::optional<ExpiryItem> item = co_await AddExpirySheet::open(this);
    if (!item)
        co_return;
    // Other views are notified of the new product even if this screen is gone. The dialog that
    // follows needs the screen.
    if (scope)
        notifyDataChanged(*scope);
    if (!self)
        co_return;
    co_await afterCreate(*item);
}

QCoro::Task<> ExpiryScreen::afterCreate(ExpiryItem item)
{
    QPointer<ExpiryScreen> self(this);
    QDialog *dialog = nuovoDialogo(this, QStringLiteral("prodottoRegistrato"), QStringLiteral("Prodotto registrato"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    // The window has no frame of its own to carry the title: it is drawn inside.
    auto *titolo = new QLabel(QStringLiteral("Prodotto registrato"), dialog);
    titolo->setObjectName(QStringLiteral("prodottoRegistratoTitolo"));
    titolo->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(titolo);
    auto *testo = new QLabel(dialog);
    // A name too long for the dialog is cut: a word with no spaces would not wrap and would widen it.
    const QString nome = testo->fontMetrics().elidedText(item.productName, Qt::ElideRight, 600);
    testo->setText(QStringLiteral("\u201C") + nome + QStringLiteral("\u201D è stato salvato.\n\n"
                                                                 "Vuoi frazionarlo subito in porzioni? Ogni frazione avrà il suo codice lotto, QR ed etichetta."));
    testo->setObjectName(QStringLiteral("prodottoRegistratoTesto"));
    testo->setWordWrap(true);
    testo->setMinimumWidth(360);
    layout->addWidget(testo);
    auto *bottoni = new QHBoxLayout;
    bottoni->addStretch(1);
    // Builds a button that closes the dialog with `code`. Only the filled button is the default,
    // so Enter picks "Fraziona ora".
    const auto bottone = [&](const QString &text, const char *name, int code, bool pieno) {
        auto *b = new QPushButton(text, dialog);
        b->setObjectName(QLatin1String(name));
        if (pieno)
            b->setProperty("variant", QStringLiteral("filled"));
        else
            b->setFlat(true);
        b->setDefault(pieno);
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
        bottoni->addWidget(b);
    };
    bottone(QStringLiteral("Non ora"), "nonOra", 0, false);
    bottone(QStringLiteral("Apri scheda"), "apriScheda", 2, false);
    bottone(QStringLiteral("Fraziona ora"), "frazionaOra", 3, true);
    layout->addLayout(bottoni);
    const int risposta = co_await attendiDialogo(dialog);
    // 0 is "Non ora", 2 opens the product's lots, and 3 opens them to fraction. Any result below 2
    // does nothing.
    if (risposta < 2 || !self)
        co_return;
    // Passes true only when "Fraziona ora" was chosen.
    apriLottiEAggiorna(this, item, risposta == 3);
}

} // namespace haccp
