/*
 * Creates quick labels for opening, thawing and blast-chilling a product: the form sheet, its
 * expiry arithmetic, the suggestions under the name field, and the printing and status helpers.
 * NuovaEtichettaSheet keeps the form state in members, and render pushes that state into the
 * widgets; each handler changes members and then calls it. Name changes drive giorniDalCatalogo
 * and aggiornaOpzioni from two StateHolders that are loaded at construction. salva validates the
 * form, saves through the API, adds a new name to the catalogue, notifies the data lists and
 * optionally prints before closing the sheet. nuovaEtichetta opens the sheet, while
 * scegliAbbattimento first asks whether to start a chilling cycle or only write a label.
 */
#include "features/expiry/etichette_processo.h"

#include "features/expiry/bottoni_salva.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/photo_service.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/processi_in_corso.h"
#include "features/expiry/remove_sheet.h"
#include "features/printer/label_printer.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/printer/niimbot/niimbot_driver.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/interruttore.h"
#include "widgets/photo_field.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace haccp {

namespace {

// Type key checked in several places: blast-chilling never takes stock and is never capped by the
// origin's expiry.
const QString kAbbattitura = QStringLiteral("abbattitura");
// Upper bound for printed copies. It is shared by the plus button and by the piece count that
// presets the copies.
constexpr int kMaxCopie = 20;

QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Data roles for the suggestion model, placed after Qt::UserRole so they don't clash with Qt's own
// roles. RuoloSotto holds the secondary line, and RuoloMagazzino says whether the option comes
// from stock.
enum RuoloOpzione { RuoloSotto = Qt::UserRole + 1, RuoloMagazzino };

// A suggestion: its icon, its name and, below it, the lot and expiry or the catalogue days.
class OpzioneDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Drawn by hand rather than through the base class. Hover or selection fills the row. A
    // 20-pixel icon is centred vertically inside the row, which is inset by 12 and 6, and the text
    // starts 32 pixels to the icon's right.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ThemeColors &c = themeColors(isDarkContext(option.widget));
        painter->save();
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(option.rect, c.hover);
        const bool magazzino = index.data(RuoloMagazzino).toBool();
        const QRect r = option.rect.adjusted(12, 6, -12, -6);
        paintMaterialIcon(*painter, QRectF(r.left(), r.top() + (r.height() - 20) / 2.0, 20, 20),
                          magazzino ? QStringLiteral("inventory_2") : QStringLiteral("history"), magazzino ? c.accent : c.muted);
        const QRect text = r.adjusted(32, 0, 0, 0);
        const QString sotto = index.data(RuoloSotto).toString();
        QFont f = option.font;
        f.setPixelSize(14);
        painter->setFont(f);
        painter->setPen(c.text);
        // With a secondary line, the name takes half the height plus 2 and the muted line takes
        // the rest. For example, a 48-high row inset by 6 leaves 36, so the name gets 20 and the
        // line below gets 16.
        const QRect top = sotto.isEmpty() ? text : QRect(text.left(), text.top(), text.width(), text.height() / 2 + 2);
        painter->drawText(top, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(f).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, top.width()));
        if (!sotto.isEmpty()) {
            f.setPixelSize(12);
            painter->setFont(f);
            painter->setPen(c.muted);
            const QRect bottom(text.left(), top.bottom(), text.width(), text.bottom() - top.bottom());
            painter->drawText(bottom, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(sotto, Qt::ElideRight, bottom.width()));
        }
        painter->restore();
    }

    // Two-line rows are 48 high and one-line rows 36; aggiornaOpzioni adds these hints up to size
    // the list.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {300, index.data(RuoloSotto).toString().isEmpty() ? 36 : 48};
    }
};

// Enter or space on a focused card acts as its click.
class TastoScheda : public QObject {
public:
    // Parented to the card, so it is deleted with the card, and it filters only that card's
    // events.
    TastoScheda(QWidget *card, std::function<void()> onTap) : QObject(card), m_onTap(std::move(onTap)) { card->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only Return, Enter and Space are consumed; every other event goes on to the card.
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return false;
        m_onTap();
        return true;
    }

private:
    std::function<void()> m_onTap;
};

// Round 40×40 icon button for the copy counter. Its icon and border are set inside the
// onThemeChange callback, so they follow the accent and border colours of the current theme.
QToolButton *bottoneTondo(QWidget *parent, const QString &name, const QString &icon, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setFocusPolicy(Qt::StrongFocus);
    onThemeChange(b, [b, icon] {
        b->setIcon(materialIcon(icon, accentOf(b), 22));
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 20px; }"
                                        " QToolButton:focus { border: 2px solid %2; }")
                             .arg(borderOf(b).name(), accentOf(b).name()));
    });
    return b;
}

// Error line placed under a field; it stays hidden until mostraErrore gives it a message.
QLabel *erroreSotto(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setVisible(false);
    onThemeChange(label, [label] { label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dangerOf(label).name())); });
    return label;
}

// Both nullopt and an empty string clear and hide the label; only a non-empty message shows it.
void mostraErrore(QLabel *label, const std::optional<QString> &message)
{
    label->setText(message.value_or(QString()));
    label->setVisible(message && !message->isEmpty());
}

// Small title above a field, set as the field's buddy.
QLabel *etichettaCampo(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("titleSmall"));
    label->setBuddy(buddy);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

} // namespace

// ---- types, origin, expiry ----

const QStringList &tipiEtichetta()
{
    // Order of the three label types; reusing kAbbattitura keeps the constant and this list in
    // step.
    static const QStringList tipi{QStringLiteral("apertura"), QStringLiteral("scongelamento"), kAbbattitura};
    return tipi;
}

const InfoTipo &infoTipo(const QString &tipo)
{
    static const InfoTipo apertura{QStringLiteral("Apertura confezione"), QStringLiteral("Aperture"), QStringLiteral("Apri confezione"),
                                   QStringLiteral("APERTO"), QColor::fromRgba(0xFFEA580C), QStringLiteral("kitchen")};
    static const InfoTipo scongelamento{QStringLiteral("Scongelamento"), QStringLiteral("Scongelamenti"), QStringLiteral("Scongela"),
                                        QStringLiteral("SCONGELATO"), QColor::fromRgba(0xFF0891B2), QStringLiteral("water_drop")};
    static const InfoTipo abbattitura{QStringLiteral("Abbattimento"), QStringLiteral("Abbattimenti"), QStringLiteral("Abbatti"),
                                      QStringLiteral("ABBATTUTO"), QColor::fromRgba(0xFF6366F1), QStringLiteral("ac_unit")};
    if (tipo == QLatin1String("apertura"))
        return apertura;
    if (tipo == kAbbattitura)
        return abbattitura;
    // Every type other than apertura and kAbbattitura, unknown strings included, gets the
    // scongelamento data.
    return scongelamento;
}

// Copies a stock item into an origin. Blank lot codes and invalid dates become absent, and the
// remaining stock is kept only for active items, so only those can offer taking stock in prendi
// and render.
Origine Origine::da(const ExpiryItem &item)
{
    Origine o;
    o.id = item.id;
    o.nome = item.productName;
    const QString lotto = item.batchCode.value_or(QString()).trimmed();
    if (!lotto.isEmpty())
        o.lotto = lotto;
    if (item.expiryDate.isValid())
        o.scadenza = item.expiryDate;
    if (item.status == QLatin1String("active"))
        o.residuo = item.lotResiduo;
    o.unita = item.lotUnita;
    return o;
}

QString Origine::descrizione() const
{
    // Joins name, lot and expiry with a middle dot, e.g. "Latte · lotto A1 · scade il dd/MM/yyyy";
    // aggiornaOpzioni relies on the name coming first.
    QStringList parts{nome};
    if (lotto)
        parts.append(QStringLiteral("lotto ") + *lotto);
    if (scadenza)
        parts.append(QStringLiteral("scade il ") + giorno(*scadenza));
    return parts.join(QStringLiteral(" · "));
}

ScadenzaEtichetta scadenzaEtichetta(const QString &tipo, const QDateTime &inizio, int giorni, const std::optional<Origine> &origine)
{
    // Works in whole calendar days in local time: the label ends giorni days after the start day.
    // For every type except blast-chilling, an origin that expires earlier caps the date, sets
    // limitata and recounts giorni to the days left, never below zero.
    const QDate giornoInizio = inizio.toLocalTime().date();
    const QDate data = giornoInizio.addDays(giorni);
    // Example: a start on day 10 with 5 days gives day 15. An origin expiring on day 12 gives day
    // 12 with 2 days. One that expired on day 8 gives day 8, 0 days and an error that stops salva.
    if (tipo != kAbbattitura && origine && origine->scadenza && origine->scadenza->isValid() && *origine->scadenza < data) {
        const QDate fine = *origine->scadenza;
        ScadenzaEtichetta s{fine, true, int(std::max<qint64>(0, giornoInizio.daysTo(fine))), std::nullopt};
        if (fine < giornoInizio)
            s.errore = QStringLiteral("Il prodotto è scaduto il ") + giorno(fine);
        return s;
    }
    return {data, false, giorni, std::nullopt};
}

// ---- printing ----

TestoEtichetta testoEtichettaRapida(const QuickLabel &etichetta)
{
    TestoEtichetta t;
    // The title is the type's stamp word followed by the product name. The body lists the start
    // time and the expiry, then the lot and notes when present, one per line.
    t.titolo = infoTipo(etichetta.type).timbro + u' ' + etichetta.name;
    QStringList righe{QStringLiteral("Data: ") + etichetta.startDate.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                      QStringLiteral("Scadenza: ") + giorno(etichetta.expiryDate)};
    if (etichetta.origineLotto && !etichetta.origineLotto->trimmed().isEmpty())
        righe.append(QStringLiteral("Lotto: ") + *etichetta.origineLotto);
    const QString note = etichetta.notes.value_or(QString()).trimmed();
    if (!note.isEmpty())
        righe.append(QStringLiteral("Note: ") + note);
    t.corpo = righe.join(u'\n');
    return t;
}

QCoro::Task<> stampaEtichettaRapida(StateScope &scope, QuickLabel etichetta, int copie)
{
    // etichetta is a by-value parameter, so the coroutine frame holds its own copy across the
    // await.
    const TestoEtichetta testo = testoEtichettaRapida(etichetta);
    // Named locals: g++ 12 mishandles temporaries in a co_await expression.
    LabelPrinter printer(scope);
    co_await printer.printCustom(testo.titolo, testo.corpo, copie);
}

// ---- status and removal ----

QString testoStatoEtichetta(const QuickLabel &etichetta, const QDate &oggi)
{
    // Consumed and removed come before any date check. Otherwise the days left choose the text:
    // expiry tomorrow gives 1 and "Scade oggi/domani", and five days away gives "Valido (5 gg)".
    if (etichetta.status == QLatin1String("consumed"))
        return QStringLiteral("Consumato");
    if (etichetta.status == QLatin1String("removed"))
        return QStringLiteral("Rimosso");
    const qint64 giorni = oggi.daysTo(etichetta.expiryDate);
    if (giorni < 0)
        return QStringLiteral("Scaduto");
    if (giorni <= 1)
        return QStringLiteral("Scade oggi/domani");
    return QStringLiteral("Valido (%1 gg)").arg(giorni);
}

QColor coloreStatoEtichetta(const QuickLabel &etichetta, const Clock &clock)
{
    // Takes today from the clock in local time and passes it to the QDate overload.
    return coloreStatoEtichetta(etichetta, clock.now().toLocalTime().date());
}

QColor coloreStatoEtichetta(const QuickLabel &etichetta, const QDate &oggi)
{
    if (etichetta.status == QLatin1String("consumed"))
        return QColor::fromRgba(0xFF22C55E);
    if (etichetta.status == QLatin1String("removed"))
        return QColor::fromRgba(0xFF475569);
    // An invalid expiry never counts as expired; such labels fall through to the last colour.
    if (etichetta.expiryDate.isValid() && etichetta.expiryDate < oggi)
        return QColor::fromRgba(0xFFDC2626);
    return QColor::fromRgba(0xFF0F766E);
}

// Turns the removal sheet's answer into the update body. A missing reason or missing notes are
// sent as explicit null, and create_nc is true unless the answer gives a non-null value.
QJsonObject corpoRimozioneEtichetta(const QJsonObject &risposta)
{
    const auto valore = [&risposta](const QString &key) {
        const QJsonValue v = risposta.value(key);
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    const QJsonValue createNc = risposta.value(QStringLiteral("create_nc"));
    return {
        {QStringLiteral("status"), QStringLiteral("removed")},
        {QStringLiteral("removal_reason"), valore(QStringLiteral("reason"))},
        {QStringLiteral("notes"), valore(QStringLiteral("notes"))},
        {QStringLiteral("create_nc"), createNc.isUndefined() || createNc.isNull() ? QJsonValue(true) : createNc},
    };
}

// ---- blast-chilling chooser ----

QCoro::Task<> scegliAbbattimento(QWidget *context, std::optional<Origine> origine)
{
    // Guards the context across the await: the follow-up runs only if the widget still exists and
    // is visible.
    QPointer<QWidget> ctx(context);
    const InfoTipo &info = infoTipo(kAbbattitura);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sceltaAbbattimento"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);
    // A name of any length takes at most two lines, never the window's width.
    auto *title = new EtichettaTroncata(origine ? QStringLiteral("Abbattimento: ") + origine->nome : QStringLiteral("Abbattimento"), 2, content);
    title->setObjectName(QStringLiteral("sceltaAbbattimentoTitolo"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(info.colore.name()));
    column->addWidget(title);
    // Builds one choice card. Both its click and its keys close the sheet with the choice string,
    // which BottomSheet::open returns below.
    const auto scheda = [&](const QString &name, const QString &icon, const QString &titolo, const QString &testo, const QString &scelta) {
        auto *card = new SchedaCliccabile([content, scelta] { BottomSheet::closeWith(content, scelta); }, content);
        card->setObjectName(name);
        card->setProperty("card", true);
        card->setFocusPolicy(Qt::StrongFocus);
        card->setAccessibleName(titolo);
        // Focus ring in the type's colour. The selector names the card, so the border doesn't
        // reach its child frames.
        card->setStyleSheet(QStringLiteral("QFrame#%1:focus { border: 2px solid %2; }").arg(name, info.colore.name()));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *iconLabel = new QLabel(card);
        setIconPixmap(iconLabel, icon, info.colore, 28);
        row->addWidget(iconLabel, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *t = new QLabel(titolo, card);
        t->setStyleSheet(QStringLiteral("font-weight: 700; %1;").arg(fontSizeCss(14.5)));
        texts->addWidget(t);
        auto *d = new QLabel(testo, card);
        d->setWordWrap(true);
        d->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(d);
        row->addLayout(texts, 1);
        column->addWidget(card);
        // Enter or space on the focused card chooses it.
        new TastoScheda(card, [content, scelta] { BottomSheet::closeWith(content, scelta); });
    };
    scheda(QStringLiteral("sceltaCiclo"), QStringLiteral("timer"), QStringLiteral("Avvia il ciclo"),
           QStringLiteral("Il conto alla rovescia parte adesso; a fine ciclo temperatura al cuore, destinazione ed etichetta."),
           QStringLiteral("ciclo"));
    scheda(QStringLiteral("sceltaEtichetta"), QStringLiteral("label"), QStringLiteral("Solo l'etichetta"),
           QStringLiteral("Per un prodotto già abbattuto."), QStringLiteral("etichetta"));
    BottomSheetOptions options;
    options.scrollControlled = true;
    const QVariant scelta = co_await BottomSheet::open(context, content, options);
    if (!ctx || !ctx->isVisible())
        co_return;
    // Any other result, such as a dismissal, matches neither branch and nothing follows.
    if (scelta.toString() == QLatin1String("ciclo")) {
        co_await avviaAbbattimento(ctx, origine);
    } else if (scelta.toString() == QLatin1String("etichetta")) {
        // No preset name is passed, so the sheet's name field takes the origin's name.
        const bool salvata = co_await nuovaEtichetta(ctx, kAbbattitura, std::nullopt, origine);
        Q_UNUSED(salvata);
    }
}

// ---- suggestions ----

QList<OpzioneNome> suggerimentiNome(const QString &testo, const QList<ExpiryItem> &magazzino, const QList<QuickLabelDefault> &catalogo)
{
    // Matching is a case-insensitive substring test on the trimmed text; an empty query matches
    // everything.
    const QString q = testo.trimmed().toLower();
    // The cap applies only to stock entries: 5 with an empty query and 8 while typing. Every
    // matching catalogue name follows, uncapped. Typing "lat" with 10 matching stock items and 3
    // catalogue names gives 8 + 3 options.
    const int limite = q.isEmpty() ? 5 : 8;
    QList<OpzioneNome> out;
    int presi = 0;
    for (const ExpiryItem &item : magazzino) {
        if (presi >= limite)
            break;
        if (!q.isEmpty() && !item.productName.toLower().contains(q))
            continue;
        out.append({item.productName, std::nullopt, item});
        ++presi;
    }
    for (const QuickLabelDefault &d : catalogo) {
        if (!q.isEmpty() && !d.name.toLower().contains(q))
            continue;
        out.append({d.name, d.days, std::nullopt});
    }
    return out;
}

// ---- the sheet ----

NuovaEtichettaSheet::NuovaEtichettaSheet(StateScope &scope, QString tipo, std::optional<Origine> origine, std::optional<QString> nome,
                                         QWidget *parent)
    : QWidget(parent), m_tipo(std::move(tipo)), m_info(infoTipo(m_tipo)), m_nomeIniziale(std::move(nome)), m_scope(&scope),
      m_inizio(scope.clock().now())
{
    // Every widget is built here in one column. Their values and most of their visibility are set
    // later by render, which ends the constructor.
    setObjectName(QStringLiteral("NuovaEtichettaSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(6);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel(this);
    setIconPixmap(icon, m_info.icona, m_info.colore, 26);
    header->addWidget(icon);
    auto *title = new QLabel(m_tipo == kAbbattitura ? QStringLiteral("Etichetta di abbattimento") : m_info.titolo, this);
    title->setObjectName(QStringLiteral("etichettaTitolo"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(m_info.colore.name()));
    header->addWidget(title, 1);
    column->addLayout(header);

    // The origin card.
    m_cartaOrigine = new QFrame(this);
    m_cartaOrigine->setObjectName(QStringLiteral("etichettaOrigine"));
    m_cartaOrigine->setProperty("card", true);
    auto *originRow = new QHBoxLayout(m_cartaOrigine);
    originRow->setContentsMargins(12, 8, 6, 8);
    originRow->setSpacing(10);
    auto *originIcon = new QLabel(m_cartaOrigine);
    originRow->addWidget(originIcon);
    auto *originTexts = new QVBoxLayout;
    originTexts->setSpacing(0);
    auto *caption = new QLabel(QStringLiteral("Dal magazzino"), m_cartaOrigine);
    caption->setProperty("role", QStringLiteral("muted"));
    caption->setStyleSheet(fontSizeCss(11.5));
    originTexts->addWidget(caption);
    // The origin text is cut to three lines, so a long name can't stretch the card.
    m_origineTesto = new EtichettaTroncata({}, 3, m_cartaOrigine);
    m_origineTesto->setObjectName(QStringLiteral("etichettaOrigineTesto"));
    m_origineTesto->setStyleSheet(QStringLiteral("font-weight: 600;"));
    originTexts->addWidget(m_origineTesto);
    originRow->addLayout(originTexts, 1);
    auto *slega = new QToolButton(m_cartaOrigine);
    slega->setObjectName(QStringLiteral("etichettaSlega"));
    slega->setToolTip(QStringLiteral("Non da questo prodotto"));
    slega->setAccessibleName(QStringLiteral("Non da questo prodotto"));
    slega->setAutoRaise(true);
    connect(slega, &QToolButton::clicked, this, [this] { this->slega(); });
    originRow->addWidget(slega);
    onThemeChange(m_cartaOrigine, [originIcon, slega] {
        setIconPixmap(originIcon, QStringLiteral("inventory_2"), accentOf(originIcon), 22);
        slega->setIcon(materialIcon(QStringLiteral("close"), mutedOf(slega), 20));
    });
    column->addWidget(m_cartaOrigine);
    m_origineErrore = erroreSotto(this, QStringLiteral("etichettaOrigineErrore"));
    column->addWidget(m_origineErrore);

    // Product name and photo.
    m_nome = new QLineEdit(this);
    m_nome->setObjectName(QStringLiteral("etichettaNome"));
    m_nome->setPlaceholderText(QStringLiteral("Cerca in magazzino o scrivi il nome"));
    m_nome->setAccessibleName(QStringLiteral("Prodotto"));
    // The sheet filters the name field's events to show suggestions on focus and to drive the list
    // from the keyboard; see eventFilter.
    m_nome->installEventFilter(this);
    auto *nomeIcon = m_nome->addAction(materialIcon(QStringLiteral("kitchen"), mutedOf(this), 20), QLineEdit::LeadingPosition);
    Q_UNUSED(nomeIcon);
    column->addWidget(etichettaCampo(QStringLiteral("Prodotto"), m_nome, this));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->addWidget(m_nome, 1);
    // Picking starts the foto coroutine; clearing drops the URL and redraws.
    m_foto = new PhotoIconButton(std::nullopt, false, scope.authStorage().serverBase(), [this] { spawn(foto()); },
                                 [this] {
                                     m_fotoUrl.reset();
                                     render();
                                 },
                                 this);
    m_foto->setObjectName(QStringLiteral("etichettaFoto"));
    nameRow->addWidget(m_foto, 0, Qt::AlignVCenter);
    column->addLayout(nameRow);
    m_nomeErrore = erroreSotto(this, QStringLiteral("etichettaNomeErrore"));
    column->addWidget(m_nomeErrore);
    m_listaModel = new QStandardItemModel(this);
    m_lista = new QListView(this);
    m_lista->setObjectName(QStringLiteral("etichettaSuggerimenti"));
    m_lista->setModel(m_listaModel);
    m_lista->setItemDelegate(new OpzioneDelegate(m_lista));
    // The field keeps the focus while a suggestion is clicked.
    m_lista->setFocusPolicy(Qt::NoFocus);
    m_lista->setMouseTracking(true);
    m_lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lista->setMaximumWidth(420);
    // Stays hidden until aggiornaOpzioni finds options while the name field has focus.
    m_lista->setVisible(false);
    onThemeChange(m_lista, [this] {
        m_lista->setStyleSheet(QStringLiteral("QListView { border: 1px solid %1; border-radius: 8px; background: %2; }")
                                   .arg(borderOf(this).name(), themeColors(isDarkContext(this)).surface.name()));
    });
    connect(m_lista, &QListView::clicked, this, [this](const QModelIndex &index) { scegli(index.row()); });
    column->addWidget(m_lista);

    // Start date and time.
    const QDate oggi = m_inizio.date();
    // Each picker rebuilds m_inizio from the other part's hour and minute, so after any edit the
    // seconds are dropped.
    m_data = new DateFieldTile(QStringLiteral("Data inizio"), m_inizio.date(),
                               [this](QDate d) { setInizio(QDateTime(d, QTime(m_inizio.time().hour(), m_inizio.time().minute()))); },
                               oggi.addDays(-30), oggi.addDays(365), this);
    m_data->setObjectName(QStringLiteral("etichettaData"));
    m_ora = new TimeFieldTile(QStringLiteral("Ora"), m_inizio.time(),
                              [this](QTime t) { setInizio(QDateTime(m_inizio.date(), QTime(t.hour(), t.minute()))); }, this);
    m_ora->setObjectName(QStringLiteral("etichettaOra"));
    auto *when = new QHBoxLayout;
    when->setSpacing(10);
    when->addWidget(m_data, 3);
    when->addWidget(m_ora, 2);
    column->addLayout(when);

    // Days and the expiry preview.
    m_giorni = new QLineEdit(QStringLiteral("3"), this);
    m_giorni->setObjectName(QStringLiteral("etichettaGiorni"));
    m_giorni->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(etichettaCampo(QStringLiteral("Giorni di validità"), m_giorni, this));
    column->addWidget(m_giorni);
    m_giorniErrore = erroreSotto(this, QStringLiteral("etichettaGiorniErrore"));
    column->addWidget(m_giorniErrore);
    // textEdited fires only on user edits, so a hand edit pins the days and later catalogue
    // lookups leave them alone.
    connect(m_giorni, &QLineEdit::textEdited, this, [this] {
        m_giorniFissati = true;
        render();
    });
    m_anteprima = new QFrame(this);
    m_anteprima->setObjectName(QStringLiteral("etichettaAnteprima"));
    // Faint tint of the type's colour at 8% opacity behind the expiry preview.
    m_anteprima->setStyleSheet(QStringLiteral("QFrame#etichettaAnteprima { background: %1; border-radius: 10px; }").arg(rgbaCss(m_info.colore, 0.08)));
    auto *previewRow = new QHBoxLayout(m_anteprima);
    previewRow->setContentsMargins(12, 8, 12, 8);
    previewRow->setSpacing(8);
    auto *previewIcon = new QLabel(m_anteprima);
    setIconPixmap(previewIcon, QStringLiteral("event_available"), m_info.colore, 20);
    previewRow->addWidget(previewIcon);
    m_anteprimaTesto = new QLabel(m_anteprima);
    m_anteprimaTesto->setObjectName(QStringLiteral("etichettaScadenza"));
    m_anteprimaTesto->setWordWrap(true);
    m_anteprimaTesto->setStyleSheet(QStringLiteral("font-weight: 700;"));
    previewRow->addWidget(m_anteprimaTesto, 1);
    column->addWidget(m_anteprima);

    // Taking it from stock.
    m_usoBox = new QWidget(this);
    m_usoBox->setObjectName(QStringLiteral("etichettaUso"));
    auto *useColumn = new QVBoxLayout(m_usoBox);
    useColumn->setContentsMargins(0, 0, 0, 0);
    useColumn->setSpacing(4);
    // The stock controls appear only for an origin with stock left, and never for blast-chilling;
    // the quantity part appears only while the switch is on.
    m_usaSwitch = new Interruttore(QStringLiteral("Togli dal magazzino"), m_usoBox);
    m_usaSwitch->setObjectName(QStringLiteral("etichettaUsa"));
    useColumn->addWidget(m_usaSwitch);
    m_restano = new QLabel(m_usoBox);
    m_restano->setObjectName(QStringLiteral("etichettaRestano"));
    m_restano->setProperty("role", QStringLiteral("muted"));
        useColumn->addWidget(m_restano);
    m_quantiBox = new QWidget(m_usoBox);
    auto *qtyColumn = new QVBoxLayout(m_quantiBox);
    qtyColumn->setContentsMargins(0, 4, 0, 0);
    qtyColumn->setSpacing(4);
    m_quanti = new QLineEdit(m_quantiBox);
    m_quanti->setObjectName(QStringLiteral("etichettaQuanti"));
    m_quanti->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    qtyColumn->addWidget(etichettaCampo(QStringLiteral("Quanti ne togli"), m_quanti, m_quantiBox));
    auto *qtyRow = new QHBoxLayout;
    qtyRow->setSpacing(8);
    qtyRow->addWidget(m_quanti, 1);
    m_quantiUnita = new QLabel(m_quantiBox);
    m_quantiUnita->setObjectName(QStringLiteral("etichettaQuantiUnita"));
    qtyRow->addWidget(m_quantiUnita);
    qtyColumn->addLayout(qtyRow);
    m_quantiErrore = erroreSotto(m_quantiBox, QStringLiteral("etichettaQuantiErrore"));
    qtyColumn->addWidget(m_quantiErrore);
    useColumn->addWidget(m_quantiBox);
    column->addWidget(m_usoBox);
    // Uses clicked, not toggled, so render's setChecked calls don't feed back into m_usa.
    connect(m_usaSwitch, &QCheckBox::clicked, this, [this](bool on) {
        m_usa = on;
        mostraErrore(m_quantiErrore, std::nullopt);
        // Turning the switch on for a product counted in pieces fills in one piece when the field
        // is empty.
        if (on && m_quanti->text().isEmpty() && m_origine && unitaAPezzi(m_origine->unita))
            m_quanti->setText(QStringLiteral("1"));
        render();
    });
    connect(m_quanti, &QLineEdit::textEdited, this, [this](const QString &text) {
        mostraErrore(m_quantiErrore, std::nullopt);
        // Until the copies are set by hand, a whole piece count from 1 to kMaxCopie also sets
        // them: taking 4 pieces prints 4 labels, while 2.5 or 30 leave the count unchanged.
        if (!m_copieToccate && m_origine && unitaAPezzi(m_origine->unita)) {
            const std::optional<double> n = quantitaScritta(text);
            if (n && *n == std::floor(*n) && *n >= 1 && *n <= kMaxCopie)
                m_copie = int(*n);
        }
        render();
    });

    // Copies.
    auto *copies = new QHBoxLayout;
    copies->setSpacing(10);
    auto *copiesLabel = new QLabel(QStringLiteral("Etichette da stampare"), this);
    copies->addWidget(copiesLabel);
    copies->addStretch(1);
    m_meno = bottoneTondo(this, QStringLiteral("etichettaMeno"), QStringLiteral("remove"), QStringLiteral("Una in meno"));
    m_copieTesto = new QLabel(this);
    m_copieTesto->setObjectName(QStringLiteral("etichettaCopie"));
    m_copieTesto->setAlignment(Qt::AlignCenter);
    m_copieTesto->setMinimumWidth(36);
    m_copieTesto->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    m_piu = bottoneTondo(this, QStringLiteral("etichettaPiu"), QStringLiteral("add"), QStringLiteral("Una in più"));
    copies->addWidget(m_meno);
    copies->addWidget(m_copieTesto);
    copies->addWidget(m_piu);
    column->addLayout(copies);
    connect(m_meno, &QToolButton::clicked, this, [this] {
        // The buttons stop at 1 and at kMaxCopie, and they mark the count as chosen, which ends
        // its link to the quantity.
        if (m_copie > 1) {
            --m_copie;
            m_copieToccate = true;
            render();
        }
    });
    connect(m_piu, &QToolButton::clicked, this, [this] {
        if (m_copie < kMaxCopie) {
            ++m_copie;
            m_copieToccate = true;
            render();
        }
    });

    // Notes, the general error and the two saves.
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("etichettaNote"));
    column->addWidget(etichettaCampo(QStringLiteral("Note (facoltative)"), m_note, this));
    column->addWidget(m_note);
    m_errore = new RigaErrore({}, this);
    m_errore->setObjectName(QStringLiteral("etichettaErrore"));
    column->addWidget(m_errore);
    m_bottoni = bottoniSalva(QStringLiteral("etichetta"), this);
    m_bottoni.salvaStampa->setDefault(true);
    column->addSpacing(4);
    column->addLayout(m_bottoni.riga);
    // A theme change repaints the save icons for the current saving state.
    onThemeChange(this, [this] { m_bottoni.mostra(m_salvando, this); });
    connect(m_bottoni.salva, &QPushButton::clicked, this, [this] { spawn(salva(false)); });
    connect(m_bottoni.salvaStampa, &QPushButton::clicked, this, [this] { spawn(salva(true)); });
    // Return in the notes field saves and prints.
    connect(m_note, &QLineEdit::returnPressed, m_bottoni.salvaStampa, &QPushButton::click);

    // The name, and what the catalogue and the stock suggest for it.
    connect(m_nome, &QLineEdit::textChanged, this, [this] {
        // Fires on setText as well as typing. Each change re-reads the catalogue days and rebuilds
        // the suggestions.
        if (!m_nome->text().trimmed().isEmpty())
            mostraErrore(m_nomeErrore, std::nullopt);
        giorniDalCatalogo();
        aggiornaOpzioni();
    });
    // The fetches hold the scope weakly and copy the type, so a fetch after the scope is gone
    // throws AppError instead of using it.
    QPointer<StateScope> s(&scope);
    const QString t = m_tipo;
    m_catalogo.setFetch([s, t]() -> QCoro::Task<QList<QuickLabelDefault>> {
        if (!s)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = s->haccpApi();
        co_return co_await api->quickLabelDefaults(t);
    });
    m_magazzino.setFetch([s]() -> QCoro::Task<QList<ExpiryItem>> {
        if (!s)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = s->haccpApi();
        co_return co_await api->listExpiryItems(QStringLiteral("active"));
    });
    connect(&m_catalogo, &StateHolder::changed, this, [this] {
        // The first finished catalogue load fills in the days for the name already present, and
        // only once; later changes only refresh the suggestions.
        if (!m_catalogoLetto && m_catalogo.hasData() && !m_catalogo.isLoading()) {
            m_catalogoLetto = true;
            giorniDalCatalogo();
        }
        aggiornaOpzioni();
    });
    connect(&m_magazzino, &StateHolder::changed, this, &NuovaEtichettaSheet::aggiornaOpzioni);

    if (origine)
        prendi(*origine);
    // The origin is taken first, then the name: an explicit name wins, otherwise the origin's name
    // is used.
    m_nome->setText(m_nomeIniziale.value_or(origine ? origine->nome : QString()));
    // Both lists load in the background; their changed signals fill in days and suggestions when
    // they arrive.
    m_catalogo.reload();
    m_magazzino.reload();
    // Focusing the sheet focuses the name field.
    setFocusProxy(m_nome);
    // What was typed is asked about before a dismissal drops it.
    chiediPrimaDiChiudere(this, [this] {
        // No prompt while saving. Otherwise a prompt appears only if something changed since
        // opening: the name, notes, hand-set days or copies, or a photo.
        if (m_salvando)
            return false;
        return m_nome->text().trimmed() != m_nomeIniziale.value_or(QString()).trimmed() || !m_note->text().trimmed().isEmpty()
               || m_giorniFissati || m_copieToccate || m_fotoUrl.has_value();
    });
    render();
}

NuovaEtichettaSheet::~NuovaEtichettaSheet() = default;

void NuovaEtichettaSheet::setInizio(const QDateTime &inizio)
{
    m_inizio = inizio;
    // A new start day may clear a past-expiry error, so that message is hidden before redrawing.
    mostraErrore(m_origineErrore, std::nullopt);
    render();
}

void NuovaEtichettaSheet::prendi(const Origine &origine)
{
    m_origine = origine;
    mostraErrore(m_origineErrore, std::nullopt);
    // Choosing an origin resets the stock state. With stock left, and not blast-chilling, the
    // switch starts on only for units counted in pieces, with one piece; otherwise it is off and
    // the quantity is cleared.
    if (origine.residuo && *origine.residuo > 0 && m_tipo != kAbbattitura) {
        m_usa = unitaAPezzi(origine.unita);
        m_quanti->setText(m_usa ? QStringLiteral("1") : QString());
    } else {
        m_usa = false;
        m_quanti->clear();
    }
    render();
}

void NuovaEtichettaSheet::slega()
{
    m_origine.reset();
    // Detaching also drops any stock use, since there is nothing left to take from.
    mostraErrore(m_origineErrore, std::nullopt);
    m_usa = false;
    m_quanti->clear();
    render();
}

void NuovaEtichettaSheet::giorniDalCatalogo()
{
    // Does nothing once the days are pinned or before the catalogue has data.
    if (m_giorniFissati || !m_catalogo.data())
        return;
    const QString nome = m_nome->text().trimmed().toLower();
    // The first catalogue name that matches exactly, ignoring case and outer spaces, sets the
    // days. setText doesn't fire textEdited, so the days stay unpinned and can change again with
    // the name.
    for (const QuickLabelDefault &d : *m_catalogo.data()) {
        if (d.name.trimmed().toLower() == nome) {
            m_giorni->setText(QString::number(d.days));
            render();
            return;
        }
    }
}

void NuovaEtichettaSheet::aggiornaOpzioni()
{
    // Suggestions exist only while the name field has focus; losing focus clears them.
    if (!m_nome->hasFocus()) {
        m_opzioni.clear();
    } else {
        // A list still loading or that failed counts as empty.
        const QList<ExpiryItem> magazzino = m_magazzino.hasData() && !m_magazzino.hasError() ? *m_magazzino.data() : QList<ExpiryItem>();
        const QList<QuickLabelDefault> catalogo =
            m_catalogo.hasData() && !m_catalogo.hasError() ? *m_catalogo.data() : QList<QuickLabelDefault>();
        m_opzioni = suggerimentiNome(m_nome->text(), magazzino, catalogo);
    }
    m_listaModel->clear();
    for (const OpzioneNome &o : std::as_const(m_opzioni)) {
        auto *item = new QStandardItem(o.nome);
        QString sotto;
        if (o.prodotto) {
            sotto = Origine::da(*o.prodotto).descrizione();
            // Stock rows already show the name on top, so the name's prefix is cut from the
            // description; "Latte · lotto A1" becomes "lotto A1". A description that is only the
            // name becomes empty.
            const QString davanti = o.prodotto->productName + QStringLiteral(" · ");
            const qsizetype at = sotto.indexOf(davanti);
            if (at >= 0)
                sotto.remove(at, davanti.size());
            else if (sotto == o.prodotto->productName)
                sotto.clear();
        } else if (o.giorni) {
            sotto = QString::number(*o.giorni) + QStringLiteral(" gg");
        }
        item->setData(sotto, RuoloSotto);
        item->setData(o.prodotto.has_value(), RuoloMagazzino);
        // Screen readers get the name and the secondary line as one string.
        item->setData(sotto.isEmpty() ? o.nome : o.nome + QStringLiteral(", ") + sotto, Qt::AccessibleTextRole);
        m_listaModel->appendRow(item);
    }
    // The height is the sum of the row hints plus 2, capped at 280. Five two-line rows give 242;
    // eight would give 386 and are capped to 280.
    int altezza = 2;
    for (int i = 0; i < m_listaModel->rowCount(); ++i)
        altezza += m_lista->sizeHintForRow(i);
    m_lista->setFixedHeight(std::min(280, altezza));
    m_lista->setVisible(!m_opzioni.isEmpty());
}

void NuovaEtichettaSheet::scegli(int row)
{
    // Rows outside the current options are ignored.
    if (row < 0 || row >= m_opzioni.size())
        return;
    const OpzioneNome o = m_opzioni.at(row);
    // setText fires textChanged, which rebuilds the options; they are cleared again below.
    m_nome->setText(o.nome);
    // A stock choice becomes the origin and looks up catalogue days for its name. A catalogue
    // choice sets and pins its own days.
    if (o.prodotto) {
        prendi(Origine::da(*o.prodotto));
        giorniDalCatalogo();
    } else if (o.giorni) {
        m_giorni->setText(QString::number(*o.giorni));
        m_giorniFissati = true;
    }
    // Chosen: the list closes until the name is typed again.
    m_opzioni.clear();
    m_listaModel->clear();
    m_lista->setVisible(false);
    render();
}

bool NuovaEtichettaSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_nome) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Focus in shows suggestions for the current text; focus out hides them.
            aggiornaOpzioni();
        } else if (event->type() == QEvent::ShortcutOverride && m_lista->isVisible()
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Claimed from the window's Escape, which would close the sheet and what was typed.
            event->accept();
            return true;
        } else if (event->type() == QEvent::KeyPress && m_lista->isVisible()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const int rows = m_listaModel->rowCount();
            const int current = m_lista->currentIndex().row();
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                // The arrows move the highlight, clamped to the ends of the list; with no current
                // row, either arrow selects the first.
                const int next = key->key() == Qt::Key_Down ? std::min(rows - 1, current + 1) : std::max(0, current - 1);
                m_lista->setCurrentIndex(m_listaModel->index(next, 0));
                return true;
            }
            // Enter picks a row only when one is highlighted; otherwise the key goes on to the
            // field.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current >= 0) {
                scegli(current);
                return true;
            }
            // Escape closes only the list; the ShortcutOverride branch above keeps the window from
            // seeing it.
            if (key->key() == Qt::Key_Escape) {
                m_opzioni.clear();
                m_listaModel->clear();
                m_lista->setVisible(false);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<double> NuovaEtichettaSheet::quantiN() const
{
    return quantitaScritta(m_quanti->text());
}

std::optional<int> NuovaEtichettaSheet::giorniN() const
{
    // Any text that isn't a whole number after trimming gives nullopt, which hides the preview;
    // only salva checks the 0–365 range.
    bool ok = false;
    const int n = m_giorni->text().trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

void NuovaEtichettaSheet::render()
{
    // Pushes the whole member state into the widgets; handlers change members first and then call
    // this.
    m_cartaOrigine->setVisible(m_origine.has_value());
    if (m_origine)
        m_origineTesto->setFullText(m_origine->descrizione());
    // Today is read from the clock on each redraw; without a scope the start date stands in.
    const QDate oggi = m_scope ? m_scope->clock().now().date() : m_inizio.date();
    m_data->setRange(oggi.addDays(-30), oggi.addDays(365));
    m_data->setValue(m_inizio.date());
    m_ora->setValue(m_inizio.time());

    const std::optional<int> giorni = giorniN();
    m_anteprima->setVisible(giorni.has_value());
    if (giorni) {
        const ScadenzaEtichetta s = scadenzaEtichetta(m_tipo, m_inizio, *giorni, m_origine);
        m_anteprimaTesto->setText(QStringLiteral("Scadenza: ") + giorno(s.data)
                                  + (s.limitata ? QStringLiteral(" — non oltre la scadenza del prodotto") : QString()));
    }

    // Same condition as in prendi: an origin with stock left, and not blast-chilling.
    const bool uso = m_origine && m_origine->residuo && *m_origine->residuo > 0 && m_tipo != kAbbattitura;
    m_usoBox->setVisible(uso);
    if (uso) {
        m_usaSwitch->setChecked(m_usa);
        m_restano->setText(QStringLiteral("Ne restano ") + Formato::quantita(*m_origine->residuo, m_origine->unita.value_or(QString())));
        m_quantiBox->setVisible(m_usa);
        m_quantiUnita->setText(m_origine->unita.value_or(QString()));
    }

    m_copieTesto->setText(QString::number(m_copie));
    m_meno->setEnabled(m_copie > 1);
    m_piu->setEnabled(m_copie < kMaxCopie);

    m_foto->setPhotoUrl(m_fotoUrl);
    m_foto->setBusy(m_fotoInCorso);
    m_bottoni.mostra(m_salvando, this);
}

QCoro::Task<> NuovaEtichettaSheet::foto()
{
    // Only one capture runs at a time, and the photo button shows busy while it runs.
    if (m_fotoInCorso || !m_scope)
        co_return;
    // Weak pointers, because the sheet or the scope may be destroyed while awaiting; after the
    // await, self is checked before any member is used.
    QPointer<NuovaEtichettaSheet> self(this);
    QPointer<StateScope> scope(m_scope);
    m_fotoInCorso = true;
    m_errore->setMessage({});
    render();
    const auto api = scope->haccpApi();
    PhotoService service(*scope->platform().imagePicker, scope->clock(), this);
    // Named, not a temporary of the awaited call: g++ 12 may destroy such temporaries twice.
    PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
    std::optional<PhotoCaptureResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.captureAndUpload(std::move(upload));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure shows on the general error line; an empty result keeps the current photo.
    if (failure)
        m_errore->setMessage(QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(failure));
    else if (result)
        m_fotoUrl = result->url;
    m_fotoInCorso = false;
    render();
}

QCoro::Task<> NuovaEtichettaSheet::salva(bool stampa)
{
    // A second call is ignored while a save runs; render also disables both buttons.
    if (m_salvando || !m_scope)
        co_return;
    QPointer<NuovaEtichettaSheet> self(this);
    QPointer<StateScope> scope(m_scope);
    // The inputs are read before the first await, so later edits don't change what is saved.
    const QString nome = m_nome->text().trimmed();
    const std::optional<int> giorni = giorniN();
    const std::optional<Origine> origine = m_origine;
    // The quantity counts only while the switch is on; otherwise no stock is taken.
    const std::optional<double> quanti = m_usa ? quantiN() : std::nullopt;

    std::optional<QString> nomeErr;
    std::optional<QString> giorniErr;
    std::optional<QString> quantiErr;
    if (nome.isEmpty())
        nomeErr = QStringLiteral("Serve il nome del prodotto");
    // Days must be from 0 to 365; blank, 400 or -1 show the range error.
    if (!giorni || *giorni < 0 || *giorni > 365)
        giorniErr = QStringLiteral("Da 0 a 365 giorni");
    if (m_usa) {
        // The quantity must be positive and may exceed the stock left by no more than
        // kTolleranzaQuantita.
        if (!quanti || *quanti <= 0)
            quantiErr = QStringLiteral("Quanti ne togli?");
        else if (origine && origine->residuo && *quanti > *origine->residuo + kTolleranzaQuantita)
            quantiErr = QStringLiteral("Ne restano solo ") + Formato::quantita(*origine->residuo, origine->unita.value_or(QString()));
    }
    // The label expires on the day the preview shows, which the origin's expiry may hold back.
    std::optional<ScadenzaEtichetta> scadenza;
    if (!giorniErr)
        scadenza = scadenzaEtichetta(m_tipo, m_inizio, *giorni, origine);
    // All errors are refreshed together, so fields that were fixed lose their message on the same
    // attempt.
    mostraErrore(m_nomeErrore, nomeErr);
    mostraErrore(m_giorniErrore, giorniErr);
    mostraErrore(m_quantiErrore, quantiErr);
    // The expired-origin error shows under the origin card.
    mostraErrore(m_origineErrore, scadenza ? scadenza->errore : std::nullopt);
    m_errore->setMessage({});
    if (nomeErr || giorniErr || quantiErr || (scadenza && scadenza->errore))
        co_return;

    m_salvando = true;
    render();
    const QString tipo = m_tipo;
    const int copie = m_copie;
    HaccpApi::QuickLabelOptions options;
    options.startDate = m_inizio;
    const QString note = m_note->text().trimmed();
    if (!note.isEmpty())
        options.notes = note;
    if (m_fotoUrl && !m_fotoUrl->isEmpty())
        options.photoUrl = m_fotoUrl;
    if (origine)
        options.expiryItemId = origine->id;
    options.usaQuantita = quanti;

    const auto api = scope->haccpApi();
    std::optional<HaccpApi::SavedQuickLabel> salvata;
    std::exception_ptr failure;
    try {
        // Reaching here means giorniErr was empty, so scadenza is set; its giorni is the count
        // after any cap.
        salvata = co_await api->saveQuickLabel(scadenza->giorni, nome, tipo, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // On failure the sheet stays open with the message, and the buttons come back so the save can
    // be retried.
    if (failure) {
        if (self) {
            m_errore->setMessage(QStringLiteral("Non salvata: ") + ApiClient::errMessage(failure));
            m_salvando = false;
            render();
        }
        co_return;
    }

    // The name joins the type's catalogue the first time it is used.
    try {
        // Checks a freshly fetched catalogue, not m_catalogo, comparing case-insensitively against
        // the already trimmed name.
        const QList<QuickLabelDefault> catalogo = co_await api->quickLabelDefaults(tipo);
        bool noto = false;
        for (const QuickLabelDefault &d : catalogo)
            noto = noto || d.name.trimmed().toLower() == nome.toLower();
        if (!noto) {
            // The days chosen, not those the product's expiry held back this time.
            const QuickLabelDefault appreso = co_await api->upsertQuickLabelDefault(tipo, nome, *giorni);
            Q_UNUSED(appreso);
        }
    } catch (...) {
        // Learning the name is a courtesy: the label is saved either way.
    }

    // Saved: the lists learn of it even when the sheet went away meanwhile.
    if (scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (!self)
        co_return;

    QString suffisso;
    // The success message adds what the stock holds now: the product finished, or the remainder in
    // its unit.
    if (salvata->uso) {
        if (salvata->uso->finito)
            suffisso = QStringLiteral(" · ") + (origine ? origine->nome : QString()) + QStringLiteral(" finito");
        else
            suffisso = QStringLiteral(" · ne restano ") + Formato::quantita(salvata->uso->residuo, salvata->uso->unita);
    }

    if (stampa && scope) {
        std::exception_ptr printFailure;
        try {
            co_await stampaEtichettaRapida(*scope, salvata->etichetta, copie);
        } catch (...) {
            printFailure = std::current_exception();
        }
        if (!self)
            co_return;
        // A print failure still ends the sheet, because the label is already saved.
        if (printFailure) {
            bool bluetoothOff = false;
            try {
                // Rethrown only to tell a Bluetooth-off failure apart from any other.
                std::rethrow_exception(printFailure);
            } catch (const NiimbotBluetoothOffException &) {
                bluetoothOff = true;
            } catch (...) {
            }
            // The sheet goes first: the error, and its way to the printer page, show on the page beneath.
            QPointer<QWidget> sotto(paginaSotto(this));
            BottomSheet::closeWith(this, true);
            if (!sotto)
                co_return;
            // Bluetooth off gets the default error and then a separate snack saying the label is
            // saved. Other failures carry that note as the error's prefix.
            if (bluetoothOff) {
                const ErroreStampaOptions defaults;
                co_await mostraErroreStampa(sotto, printFailure, defaults);
                if (sotto)
                    showAppSnack(sotto, QStringLiteral("Etichetta salvata: ristampala dal calendario") + suffisso);
            } else {
                ErroreStampaOptions opzioni;
                opzioni.prefisso = QStringLiteral("Etichetta salvata, ma non stampata (ristampala dal calendario)");
                co_await mostraErroreStampa(sotto, printFailure, opzioni);
            }
            co_return;
        }
    }
    // The success path shows the snack on the window, then closes with true, which nuovaEtichetta
    // returns.
    showAppSnack(window(), (stampa ? QStringLiteral("Etichetta stampata") : QStringLiteral("Etichetta salvata")) + suffisso);
    m_salvando = false;
    BottomSheet::closeWith(this, true);
}

QCoro::Task<bool> nuovaEtichetta(QWidget *context, QString tipo, std::optional<QString> nome, std::optional<Origine> origine)
{
    // Without a StateScope above the context, no sheet opens and the result is false.
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        co_return false;
    auto *sheet = new NuovaEtichettaSheet(*scope, std::move(tipo), std::move(origine), std::move(nome));
    BottomSheetOptions options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    // True only when the sheet closed with true after a save; a dismissal's empty result converts
    // to false.
    co_return result.toBool();
}

} // namespace haccp
