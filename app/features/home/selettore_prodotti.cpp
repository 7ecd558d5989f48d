/*
 * A product picker shown in a bottom sheet. Free helpers give each product a key, a search test
 * and a subtitle. `ModelloProdotti` keeps every loaded product, the indexes that pass the current
 * query, and a selection kept by key in the order the ticks were made. `DelegatoProdotto` paints
 * each row as a checkbox and toggles it through the model on a click release or on Space.
 * `SelettoreProdotti` lays out the search field, list, status and buttons, loads the products once
 * in a coroutine and closes its sheet with the choice. `scegliProdottiCoinvolti` finds the state
 * scope, opens the sheet (stepping a dialog aside if needed) and turns the sheet's result into an
 * optional list.
 */
#include "features/home/selettore_prodotti.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "core/utils/valori.h"
#include "features/home/home_parts.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/rotella_attesa.h"
#include "widgets/abitudini.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace haccp {

namespace selettore {

// The selection and the check state are both looked up by this key, so two objects with the same
// id count as one product even when they are different objects.
QString chiave(const QJsonObject &prodotto)
{
    return testoId(prodotto.value(QStringLiteral("id")));
}

namespace {

// Strings are returned as they are and numbers go through `testoId`, so a numeric lot still shows
// and can be searched. Null, missing, arrays and objects give an empty string.
QString testo(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return testoId(v);
    return {};
}

} // namespace

// Example: query " Latte L1 " becomes "latte l1". A product named "Latte" with lot "L1" gives the
// haystack "latte l1", so it passes. Because of the joining blank, a query can span both name and
// lot.
bool passa(const QJsonObject &prodotto, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    const QString hay = testo(prodotto.value(QStringLiteral("product_name"))) + u' ' + testo(prodotto.value(QStringLiteral("batch_code")));
    return hay.toLower().contains(q);
}

// Example: lot "L1" expiring in 3 days gives "lotto L1 • scade fra 3 gg" with `avviso` false. With
// no lot and an expiry of today, it gives "scade oggi" with `avviso` true. With no usable expiry
// date, only the lot part appears and `avviso` stays false.
Sottotitolo sottotitolo(const QJsonObject &prodotto, const QDate &oggi)
{
    Sottotitolo s;
    QStringList parts;
    const QString lotto = testo(prodotto.value(QStringLiteral("batch_code")));
    if (!lotto.isEmpty())
        parts.append(QStringLiteral("lotto ") + lotto);
    if (const auto giorni = Formato::giorniA(prodotto.value(QStringLiteral("expiry_date")), oggi)) {
        if (*giorni <= 0)
            parts.append(QStringLiteral("scade oggi"));
        else if (*giorni == 1)
            parts.append(QStringLiteral("scade domani"));
        else
            parts.append(QStringLiteral("scade fra %1 gg").arg(*giorni));
        // Past dates (negative days) also count as a warning, since any value of 1 or less passes.
        s.avviso = *giorni <= 1;
    }
    s.testo = parts.join(QStringLiteral(" • "));
    return s;
}

ModelloProdotti::ModelloProdotti(QDate oggi, QObject *parent) : QAbstractListModel(parent), m_oggi(oggi) {}

// Only the product list changes. The selection is kept, so ticks made before a reload survive,
// including those for products the new list no longer has.
void ModelloProdotti::setProdotti(QList<QJsonObject> prodotti)
{
    m_prodotti = std::move(prodotti);
    filtra();
}

// The filter runs again on each call, so typing refilters on every keystroke.
void ModelloProdotti::setQuery(const QString &text)
{
    m_query = text;
    filtra();
}

// `m_visibili` holds positions into `m_prodotti`, and every row index the view uses goes through
// it. A full reset is used because rows can both appear and disappear in one pass.
void ModelloProdotti::filtra()
{
    beginResetModel();
    m_visibili.clear();
    for (int i = 0; i < m_prodotti.size(); ++i) {
        if (passa(m_prodotti[i], m_query))
            m_visibili.append(i);
    }
    endResetModel();
}

// A repeated key keeps its first position but stores the last object seen. Example: [A(id 7), B(id
// 9), A2(id "7")] gives the order 7, 9, with A2 stored under 7.
void ModelloProdotti::setSelezione(const QList<QJsonObject> &scelti)
{
    m_ordine.clear();
    m_scelti.clear();
    for (const QJsonObject &p : scelti) {
        const QString key = chiave(p);
        if (!m_scelti.contains(key))
            m_ordine.append(key);
        m_scelti.insert(key, p);
    }
    // With no visible rows, `index(-1)` would not be a valid index, so the check-state refresh is
    // skipped. The change signal is still sent so the count updates.
    if (!m_visibili.isEmpty())
        emit dataChanged(index(0), index(int(m_visibili.size()) - 1), {Qt::CheckStateRole});
    emit selezioneCambiata();
}

// The objects come back in the order they were ticked, as they were when ticked or seeded, not as
// they are in the latest load.
QList<QJsonObject> ModelloProdotti::selezione() const
{
    QList<QJsonObject> out;
    for (const QString &key : m_ordine)
        out.append(m_scelti.value(key));
    return out;
}

// The row is read as a position in the filtered list, then mapped to the product. A non-zero
// result from `remove` means the product was ticked, so it is unticked. Otherwise it is added at
// the end of the order.
void ModelloProdotti::alterna(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QJsonObject &p = m_prodotti[m_visibili[index.row()]];
    const QString key = chiave(p);
    if (m_scelti.remove(key))
        m_ordine.removeOne(key);
    else {
        m_scelti.insert(key, p);
        m_ordine.append(key);
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit selezioneCambiata();
}

// A flat list: no index has children.
int ModelloProdotti::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visibili.size());
}

// The subtitle is rebuilt on each call, once per role asked, from the date fixed at construction.
QVariant ModelloProdotti::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_visibili.size())
        return {};
    const QJsonObject &p = m_prodotti[m_visibili[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
        return testo(p.value(QStringLiteral("product_name")));
    case Qt::CheckStateRole:
        return m_scelti.contains(chiave(p)) ? Qt::Checked : Qt::Unchecked;
    case SottotitoloRole:
        return sottotitolo(p, m_oggi).testo;
    case AvvisoRole:
        return sottotitolo(p, m_oggi).avviso;
    case ChiaveRole:
        return chiave(p);
    // Example: "Latte, lotto L1 • scade oggi". It gives the name alone when there is no subtitle.
    case Qt::AccessibleTextRole: {
        const Sottotitolo s = sottotitolo(p, m_oggi);
        return s.testo.isEmpty() ? testo(p.value(QStringLiteral("product_name")))
                                 : testo(p.value(QStringLiteral("product_name"))) + QStringLiteral(", ") + s.testo;
    }
    default:
        return {};
    }
}

Qt::ItemFlags ModelloProdotti::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}

// The model toggles only when the requested state differs from the current one. Asking for the
// state a row already has still returns true, with no signal.
bool ModelloProdotti::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    const bool ticked = value.toInt() == Qt::Checked;
    if (ticked != (data(index, Qt::CheckStateRole).toInt() == Qt::Checked))
        alterna(index);
    return true;
}

} // namespace selettore

namespace {

// The row height in pixels. The delegate's size hint and the sheet's height in `render` both use
// it.
constexpr int kRiga = 48;

// A checkbox row: the name over the lot and expiry, the latter in the warning colour when due.
class DelegatoProdotto : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override { return {option.rect.width(), kRiga}; }

    // The delegate's parent is the list view, which supplies the theme and decides whether a focus
    // ring is shown. The hover fill and the focus ring are inset so neighbouring rows stay apart.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QWidget *>(parent());
        const ThemeColors &c = themeColors(isDarkContext(view));
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = option.rect;
        if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.hover);
            p->drawRoundedRect(r.adjusted(2, 1, -2, -1), 8, 8);
        }
        if ((option.state & QStyle::State_HasFocus) && mostraFuoco(view)) {
            p->setPen(QPen(c.accent, 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(r.adjusted(2, 2, -2, -2), 8, 8);
        }
        // The checkbox, drawn as the theme's square with a tick.
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // An 18 px box, 12 px from the row's left edge and centred vertically. The text column
        // starts 14 px after it and stops 8 px short of the right edge.
        const QRectF box(r.left() + 12, r.center().y() - 9, 18, 18);
        p->setPen(QPen(ticked ? c.accent : c.muted, 2));
        p->setBrush(ticked ? c.accent : QColor(Qt::transparent));
        p->drawRoundedRect(box, 3, 3);
        if (ticked)
            paintMaterialIcon(*p, box.adjusted(1, 1, -1, -1), QStringLiteral("check"), c.onAccent);
        const qreal x = box.right() + 14;
        const qreal w = r.right() - x - 8;
        QFont title = option.font;
        title.setPixelSize(14);
        title.setWeight(QFont::Medium);
        p->setFont(title);
        p->setPen(c.text);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString sub = index.data(selettore::ModelloProdotti::SottotitoloRole).toString();
        // Example, with the 48 px row: if there is a subtitle, the name gets a box 5 px below the
        // top and 21 px high, aligned to its bottom, and the subtitle starts 2 px below the
        // centre. Without one, the name is centred over the full height.
        const QRectF top(x, r.top() + (sub.isEmpty() ? 0 : 5), w, sub.isEmpty() ? r.height() : r.height() / 2 - 3);
        p->drawText(top, Qt::AlignLeft | (sub.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                    QFontMetricsF(title).elidedText(name, Qt::ElideRight, w));
        if (!sub.isEmpty()) {
            QFont small = option.font;
            small.setPixelSize(12);
            p->setFont(small);
            p->setPen(index.data(selettore::ModelloProdotti::AvvisoRole).toBool() ? c.warning : c.muted);
            p->drawText(QRectF(x, r.center().y() + 2, w, r.height() / 2 - 4), Qt::AlignLeft | Qt::AlignTop,
                        QFontMetricsF(small).elidedText(sub, Qt::ElideRight, w));
        }
        p->restore();
    }

    // Toggles go straight to `alterna`, not through `setData`. Any other event returns false and
    // is left to the view, so arrow keys still move the current row.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        auto *m = qobject_cast<selettore::ModelloProdotti *>(model);
        if (!m)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *e = static_cast<QMouseEvent *>(event);
            // The release must fall inside this row, so a press that slides onto another row
            // before release does not toggle.
            if (e->button() == Qt::LeftButton && option.rect.contains(e->position().toPoint())) {
                m->alterna(index);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            return true; // a quick second tap still counts as one tap, on release
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Select) {
                m->alterna(index);
                return true;
            }
        }
        return false;
    }
};

} // namespace

// `m_iniziali` keeps the choice passed in, to be returned when loading fails. The products are
// loaded last, after every widget exists, because the load ends by calling `render`, which uses
// them all.
SelettoreProdotti::SelettoreProdotti(Carica carica, QDate oggi, QList<QJsonObject> scelti, const QString &titolo, QWidget *parent)
    : QWidget(parent), m_iniziali(scelti), m_modello(new selettore::ModelloProdotti(oggi, this))
{
    setObjectName(QStringLiteral("selettoreProdotti"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(8);
    auto *title = new QLabel(titolo, this);
    title->setObjectName(QStringLiteral("selettoreTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    auto *note = new QLabel(QStringLiteral("Solo prodotti ancora in magazzino e non scaduti"), this);
    note->setProperty("role", QStringLiteral("muted"));
    column->addWidget(note);
    m_cerca = new QLineEdit(this);
    m_cerca->setObjectName(QStringLiteral("selettoreCerca"));
    m_cerca->setPlaceholderText(QStringLiteral("Cerca per nome o lotto"));
    m_cerca->setAccessibleName(QStringLiteral("Cerca per nome o lotto"));
    m_cerca->setClearButtonEnabled(true);
    QAction *lente = m_cerca->addAction(QIcon(), QLineEdit::LeadingPosition);
    lente->setObjectName(QStringLiteral("selettoreCercaIcona"));
    // The search icon is redrawn on each theme change so it follows the muted colour.
    onThemeChange(m_cerca, [this, lente] { lente->setIcon(materialIcon(QStringLiteral("search"), mutedOf(this), 20)); });
    column->addWidget(m_cerca);

    m_lista = new QListView(this);
    m_lista->setObjectName(QStringLiteral("selettoreLista"));
    m_lista->setModel(m_modello);
    m_lista->setItemDelegate(new DelegatoProdotto(m_lista));
    m_lista->setMouseTracking(true);
    // All rows have the same size, matching the delegate's fixed height.
    m_lista->setUniformItemSizes(true);
    m_lista->setFrameShape(QFrame::NoFrame);
    // Ticks live in the check state, not in the view's selection.
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setAccessibleName(titolo);
    column->addWidget(m_lista);
    m_stato = new QLabel(this);
    m_stato->setObjectName(QStringLiteral("selettoreStato"));
    m_stato->setWordWrap(true);
    m_stato->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_stato);
    m_rotella = new RotellaAttesa(24, {}, this);
    column->addWidget(m_rotella, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    m_conteggio = new QLabel(this);
    m_conteggio->setObjectName(QStringLiteral("selettoreConteggio"));
    m_conteggio->setProperty("role", QStringLiteral("muted"));
    buttons->addWidget(m_conteggio, 1);
    auto *annulla = new QPushButton(QStringLiteral("Annulla"), this);
    annulla->setObjectName(QStringLiteral("selettoreAnnulla"));
    buttons->addWidget(annulla);
    auto *conferma = new QPushButton(QStringLiteral("Conferma"), this);
    conferma->setObjectName(QStringLiteral("selettoreConferma"));
    conferma->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(conferma);
    column->addLayout(buttons);

    // The product list is still empty here, so the ticks are held only by key. They appear once
    // loaded products with the same keys arrive, and the count already includes them.
    m_modello->setSelezione(scelti);
    connect(m_cerca, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_modello->setQuery(text);
        render();
    });
    connect(m_modello, &selettore::ModelloProdotti::selezioneCambiata, this, [this] { render(); });
    // An invalid `QVariant` is what `scegliProdottiCoinvolti` reads as a cancel.
    connect(annulla, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this, QVariant()); });
    connect(conferma, &QPushButton::clicked, this, [this] {
        // A failed load keeps the choice passed in.
        const QList<QJsonObject> chosen = m_caricati ? m_modello->selezione() : m_iniziali;
        BottomSheet::closeWith(this, QVariant::fromValue(chosen));
    });
    render();
    spawn(this->carica(std::move(carica)));
}

// The guard makes the coroutine stop without touching members if the sheet and this widget are
// gone when the load resumes. On failure, the message is kept and `m_caricati` stays false.
QCoro::Task<> SelettoreProdotti::carica(Carica carica)
{
    QPointer<SelettoreProdotti> self(this);
    try {
        QList<QJsonObject> prodotti = co_await carica();
        if (!self)
            co_return;
        m_caricati = true;
        m_modello->setProdotti(std::move(prodotti));
    } catch (...) {
        if (!self)
            co_return;
        m_errore = ApiClient::errMessage(std::current_exception());
    }
    render();
}

// The spinner shows only while neither products nor an error have arrived. The list shows only
// when the search leaves at least one row.
void SelettoreProdotti::render()
{
    m_conteggio->setText(QStringLiteral("%1 selezionati").arg(m_modello->selezionati()));
    const bool loading = !m_caricati && m_errore.isEmpty();
    m_rotella->setVisible(loading);
    const bool lista = m_caricati && m_modello->rowCount() > 0;
    m_lista->setVisible(lista);
    // At most 45% of the window high, scrolling inside the sheet. Sized on every product loaded,
    // not on those the search lets through: a sheet that shrank while typing put the backdrop
    // under the next click, which dismissed the sheet and its ticks.
    const int most = std::max(kRiga * 2, int((window() ? window()->height() : 600) * 0.45));
    // Example: with an 800 px window, `most` is 360. Five products give 5×48+4 = 244, and twenty
    // give 964, capped to 360. With no window, 600 is assumed, so the cap is 270.
    const int alta = m_caricati && m_modello->totali() > 0 ? std::min(most, m_modello->totali() * kRiga + 4) : 0;
    if (lista)
        m_lista->setFixedHeight(alta);
    // When the list is hidden, the status label takes the list's height, so a search with no
    // matches leaves the sheet the same height.
    m_stato->setMinimumHeight(lista ? 0 : alta);
    // An error wins over everything else. The "none in stock" text also covers a search that
    // matches nothing, since `lista` is false then too.
    if (!m_errore.isEmpty()) {
        m_stato->setText(QStringLiteral("Non riesco a caricare i prodotti: ") + m_errore);
        m_stato->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
        m_stato->show();
    } else if (m_caricati && !lista) {
        m_stato->setText(QStringLiteral("Nessun prodotto in magazzino"));
        m_stato->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        m_stato->show();
    } else {
        m_stato->hide();
    }
}

// Without a state scope above `context`, no sheet opens and the result is "none". The loader holds
// only a guarded pointer to the scope and throws if the scope is gone, and the sheet shows that
// error.
QCoro::Task<std::optional<QList<QJsonObject>>> scegliProdottiCoinvolti(QWidget *context, QList<QJsonObject> scelti, QString titolo)
{
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        co_return std::nullopt;
    BottomSheetOptions options;
    options.scrollControlled = true;
    QPointer<StateScope> source(scope);
    auto carica = [source]() -> QCoro::Task<QList<QJsonObject>> {
        if (!source)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = source->haccpApi();
        QList<QJsonObject> prodotti = co_await api->prodottiDisponibili();
        co_return prodotti;
    };
    auto *content = new SelettoreProdotti(carica, scope->clock().now().date(), std::move(scelti), titolo);
    // Asked from a dialog (the alarm's), the sheet still rises over the application's window,
    // where it has the room it needs: the dialog steps aside meanwhile and comes back after.
    QWidget *over = context;
    // The dialog path is taken only when `context`'s window is a `QDialog` with a parent widget.
    // Otherwise the sheet opens over `context` and no dialog is hidden or shown again.
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(context ? context->window() : nullptr);
    if (dialog && dialog->parentWidget())
        over = dialog->parentWidget()->window();
    else
        dialog = nullptr;
    // The session is read before the sheet opens so it can be compared after the sheet closes.
    const Sessione sessione = scope->sessione().value();
    if (dialog)
        dialog->hide();
    const QVariant result = co_await BottomSheet::open(over, content, options);
    if (dialog) {
        // A session that ended meanwhile closed the sheet: its dialog goes too.
        if (!source || source->sessione().value() != sessione) {
            dialog->done(QDialog::Rejected);
            co_return std::nullopt;
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    // An invalid result is a cancel or a dismissal. A valid one may hold an empty list when every
    // tick was removed.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.value<QList<QJsonObject>>();
}

} // namespace haccp
