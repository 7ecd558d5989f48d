/*
 * Shows the detail page of one lot or one product, built from a server answer, and opens that page
 * from a QR token. openLotCard and openProductCard call openCard, which fetches the record while a
 * blocking spinner covers the window and tags the answer with "_source". mostraDettaglio then
 * pushes a LotDetailScreen and waits until that page is destroyed. The screen rewrites a product
 * answer under the lot's key names into m_lot, finds its StateScope once it has a parent or is
 * shown, and render() rebuilds the header and body from m_lot. The consume, use and remove actions
 * call the API through the scope, notify the shared state, update m_lot and render again, while
 * m_busy keeps a second action from starting.
 */
#include "features/scanner/lot_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/scanner/lot_detail_sections.h"
#include "models/json_read.h"
#include "models/stock.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/flow_layout.h"
#include "widgets/foto_remota.h"
#include "widgets/photo_field.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"
#include "widgets/visore_foto.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace haccp {

namespace {

// The content column is capped at this width and centred by the equal stretches on either side of
// it in the constructor.
constexpr int kMaxWidth = 760;
// Banner colour and the start of its gradient; kRosso fills the remove button and kVerdeConferma
// the confirm button of the consume dialog.
const QColor kBanner(0xFF059669u);
const QColor kRosso(0xFFDC2626u);
const QColor kVerdeConferma(0xFF2E7D32u);

// A small rounded label: outlined (the colour on a border at 60 %) or filled (white on the colour,
// the accent on white).
QFrame *chip(const QString &name, const QString &icon, const QString &text, const QColor &color, bool outlined, QWidget *context)
{
    // The frame is a parentless QFrame; the layout that receives it takes ownership.
    auto *frame = new QFrame;
    frame->setObjectName(name);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(5);
    // Ink choice: an outlined chip draws in the colour itself; a filled white chip draws in the
    // accent; any other filled chip draws white. The type chip passes white outlined, so it shows
    // white text inside a faint white border; a near-expiry chip passes the danger colour filled,
    // so it shows white on danger.
    const QColor ink = outlined ? color : (color == QColor(Qt::white) ? accentOf(context) : QColor(Qt::white));
    auto *glyph = new QLabel(frame);
    // White stands on the banner's own colour in both themes.
    setIconPixmap(glyph, ink == QColor(Qt::white) ? fixedColourIcon(icon, ink, 14) : materialIcon(icon, ink, 14), 14);
    row->addWidget(glyph);
    auto *label = new QLabel(text, frame);
    label->setObjectName(name + QStringLiteral("Testo"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600; background: transparent;").arg(ink.name()));
    row->addWidget(label);
    // The selector names the frame's object name, so the border and background stay on the frame
    // and do not reach the child labels.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 9px; }")
                             .arg(name, outlined ? QStringLiteral("transparent") : color.name(),
                                  outlined ? rgbaCss(color, 0.6) : color.name()));
    return frame;
}

QFrame *cardFrame(const QString &name)
{
    // Only tags the frame with the dynamic "card" property, which a stylesheet selector can match;
    // callers add the layout.
    auto *card = new QFrame;
    card->setObjectName(name);
    card->setProperty("card", true);
    return card;
}

// A card with the icon in the accent colour, the bold title and the content below.
QFrame *sectionCard(const QString &name, const QString &icon, const QString &title, QWidget *content, QWidget *context)
{
    auto *card = cardFrame(name);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *glyph = new QLabel(card);
    setIconPixmap(glyph, icon, accentOf(context), 20);
    head->addWidget(glyph);
    auto *label = new QLabel(title, card);
    label->setObjectName(name + QStringLiteral("Titolo"));
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    head->addWidget(label, 1);
    column->addLayout(head);
    // Reparenting hands ownership of the content to the card, whatever parent it had before.
    content->setParent(card);
    column->addWidget(content);
    return card;
}

QLabel *testoSezione(const QString &name, const QString &text)
{
    // Wrapped, mouse-selectable text for the ingredient and note sections.
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    senzaAllargare(label);
    return label;
}

struct InfoRow {
    QString name;
    QString icon;
    QString label;
    QString value;
    std::optional<QColor> color;
};

// One row per InfoRow, with a one-pixel divider only between rows, so n rows get n − 1 dividers.
QFrame *infoCard(const QList<InfoRow> &rows, QWidget *context)
{
    auto *card = cardFrame(QStringLiteral("dettaglioInfo"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 6, 16, 6);
    column->setSpacing(0);
    const QColor muted = mutedOf(context);
    for (int i = 0; i < rows.size(); ++i) {
        const InfoRow &r = rows.at(i);
        auto *line = new QWidget(card);
        line->setObjectName(r.name);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 9, 0, 9);
        row->setSpacing(10);
        auto *glyph = new QLabel(line);
        // A row's own colour tints both its icon and its value, and makes the value bold; without
        // one the icon is muted and the value keeps the default style.
        setIconPixmap(glyph, r.icon, r.color.value_or(muted), 18);
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto *label = new QLabel(r.label, line);
        // The fixed label width lines up the values of every row in one column.
        label->setFixedWidth(90);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
        row->addWidget(label, 0, Qt::AlignTop);
        auto *value = new QLabel(r.value, line);
        value->setObjectName(r.name + QStringLiteral("Valore"));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        senzaAllargare(value);
        if (r.color)
            value->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(r.color->name()));
        row->addWidget(value, 1);
        column->addWidget(line);
        if (i + 1 < rows.size()) {
            auto *divider = new QFrame(card);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(borderOf(context).name()));
            column->addWidget(divider);
        }
    }
    return card;
}

// The parents or the sub-lots, painted: a tile costs its paint, however many sub-lots a lot has.
class ListaCatena : public QWidget {
public:
    // The height is fixed at one 50-pixel row per record, so the scroll area accounts for the
    // whole list while paintEvent draws only the rows it is asked for.
    ListaCatena(QJsonArray records, bool padri, QWidget *parent = nullptr) : QWidget(parent), m_records(std::move(records)), m_padri(padri)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(altezza());
    }

    [[nodiscard]] static QString codice(const QJsonObject &r)
    {
        // lot_code is used unless it is missing or null, then batch_code; an empty or blank code
        // shows a dash.
        const QJsonValue lot = r.value(QStringLiteral("lot_code"));
        const QJsonValue code = lot.isUndefined() || lot.isNull() ? r.value(QStringLiteral("batch_code")) : lot;
        // A numeric code is turned into text with QString::number; any other non-string JSON value
        // becomes empty and so falls back to the dash.
        QString text = code.isDouble() ? QString::number(code.toDouble()) : code.toString();
        text = text.trimmed();
        return text.isEmpty() ? QStringLiteral("—") : text;
    }

    [[nodiscard]] static QString riga(const QJsonObject &r)
    {
        // Joins name, quantity with unit and "scad." expiry with bullets; a part that is absent is
        // left out, and a record with none of them gives an empty subtitle.
        QStringList parts;
        if (const auto name = testoDi(r, QStringLiteral("product_name")))
            parts.append(*name);
        const QString qty = Formato::quantita(r.value(QStringLiteral("quantity")), testoDi(r, QStringLiteral("unit")).value_or(QString()));
        if (!qty.isEmpty())
            parts.append(qty);
        if (const auto expiry = dataDi(r.value(QStringLiteral("expiry_date"))))
            parts.append(QStringLiteral("scad. ") + expiry->toString(QStringLiteral("dd/MM/yy")));
        return parts.join(QStringLiteral(" • "));
    }

    [[nodiscard]] QSize sizeHint() const override { return {320, altezza()}; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = themeColors(isDarkContext(this));
        // Only the rows that cross the exposed rectangle are painted: a rectangle from y 120 to y
        // 260 gives rows 120/50 = 2 through 260/50 = 5, clamped to the last record.
        const int first = std::max(0, event->rect().top() / kRiga);
        const int last = std::min(int(m_records.size()) - 1, event->rect().bottom() / kRiga);
        for (int i = first; i <= last; ++i) {
            const QJsonObject r = m_records.at(i).toObject();
            const QRect box(0, i * kRiga, width(), kRiga);
            paintMaterialIcon(p, QRectF(box.left(), box.center().y() - 10, 20, 20),
                              m_padri ? QStringLiteral("arrow_upward") : QStringLiteral("subdirectory_arrow_right"), c.muted);
            const int x = box.left() + 32;
            const int right = box.right() - 20;
            const QString sub = riga(r);
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(c.text);
            // Without a subtitle the code is centred in the full 50-pixel row; with one the code
            // takes a 20-pixel band 6 pixels down and the subtitle sits at 26.
            const QRect title(x, sub.isEmpty() ? box.top() : box.top() + 6, right - x, sub.isEmpty() ? kRiga : 20);
            p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(codice(r), Qt::ElideRight, title.width()));
            if (!sub.isEmpty()) {
                QFont small = font();
                small.setPixelSize(12);
                p.setFont(small);
                p.setPen(c.muted);
                const QRect line(x, box.top() + 26, right - x, 18);
                p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(sub, Qt::ElideRight, line.width()));
            }
            // item_status wins; the record's plain status is read only when item_status is missing
            // or null.
            QString status = r.value(QStringLiteral("item_status")).toString();
            if (r.value(QStringLiteral("item_status")).isUndefined() || r.value(QStringLiteral("item_status")).isNull())
                status = r.value(QStringLiteral("status")).toString();
            // Status dot: active in the success colour, removed in danger, consumed in the accent,
            // anything else muted.
            const QColor dot = status == QLatin1String("active")    ? successOf(this)
                               : status == QLatin1String("removed") ? dangerOf(this)
                               : status == QLatin1String("consumed") ? accentOf(this)
                                                                     : mutedOf(this);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(box.right() - 8, box.center().y() - 4, 8, 8));
        }
    }

private:
    static constexpr int kRiga = 50;
    [[nodiscard]] int altezza() const { return int(m_records.size()) * kRiga; }

    QJsonArray m_records;
    bool m_padri;
};

} // namespace

// ---- reading the answer ----

QJsonObject normalizzaRecord(const QJsonObject &answer)
{
    // Non-object values give an empty object, so a missing "item" or "lot" yields an empty record
    // rather than a failure.
    const auto object = [&answer](const QString &key) {
        const QJsonValue v = answer.value(key);
        return v.isObject() ? v.toObject() : QJsonObject();
    };
    // A product answer is rewritten under the lot's key names: its id becomes expiry_item_id,
    // status becomes item_status, batch_code becomes lot_code, so the rest of the page reads both
    // kinds of answer the same way.
    if (answer.value(QStringLiteral("_source")).toString() == QLatin1String("item")) {
        QJsonObject lot = object(QStringLiteral("item"));
        lot.insert(QStringLiteral("expiry_item_id"), lot.value(QStringLiteral("id")));
        lot.insert(QStringLiteral("item_status"), lot.value(QStringLiteral("status")));
        lot.insert(QStringLiteral("lot_code"), lot.value(QStringLiteral("batch_code")));
        // A product keeps its stock under its own names: the detail reads it as a lot's.
        for (const auto &[own, stock] : {std::pair{"quantity", "lot_quantita"}, {"residuo", "lot_residuo"}, {"unit", "lot_unita"}}) {
            // The product's own value wins; the lot_ stock field is copied in only when the own
            // field is missing or null.
            const QJsonValue v = lot.value(QLatin1String(own));
            if (v.isUndefined() || v.isNull())
                lot.insert(QLatin1String(own), lot.value(QLatin1String(stock)));
        }
        return lot;
    }
    // A lot answer is taken as its "lot" object unchanged.
    return object(QStringLiteral("lot"));
}

QJsonArray padriDi(const QJsonObject &answer)
{
    // A product answer keeps the whole chain; a lot answer keeps every entry but the last, so a
    // chain of three gives two parents and an empty or one-entry chain gives none.
    const QJsonArray chain = answer.value(QStringLiteral("chain")).toArray();
    if (answer.value(QStringLiteral("_source")).toString() == QLatin1String("item"))
        return chain;
    QJsonArray out;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        out.append(chain.at(i));
    return out;
}

std::optional<QString> testoDi(const QJsonObject &record, const QString &key)
{
    // Strings are kept, numbers printed with 15 significant digits (3.0 gives "3"), booleans as
    // "true" or "false"; null, arrays, objects and missing keys give nothing.
    const QJsonValue v = record.value(key);
    QString text;
    if (v.isString())
        text = v.toString();
    else if (v.isDouble())
        text = QString::number(v.toDouble(), 'g', 15);
    else if (v.isBool())
        text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    text = text.trimmed();
    // A value that is blank after trimming counts as absent, so callers can use the optional
    // directly as "has text".
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QDate> dataDi(const QJsonValue &value)
{
    // Only strings are read as dates; a number or null gives no date.
    if (!value.isString())
        return std::nullopt;
    // The calendar day is that of the first ten characters: a time and zone after it never move
    // the expiry to another day.
    return json::calendarDateOfText(value.toString().trimmed());
}

std::optional<double> numeroDi(const QJsonValue &value)
{
    // Accepts a JSON number or a string with either decimal mark: "2,5" gives 2.5.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        QString text = value.toString().trimmed();
        text.replace(u',', u'.');
        bool ok = false;
        const double n = text.toDouble(&ok);
        // A parsed value that is not finite counts as no number.
        if (ok && std::isfinite(n))
            return n;
    }
    return std::nullopt;
}

std::optional<qint64> idProdottoAzioni(const QJsonObject &record)
{
    // Only expiry_item_id is read, with no fallback to id, so an action without it reports the
    // missing id.
    const QJsonValue v = record.value(QStringLiteral("expiry_item_id"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Beyond what an id can be: none, rather than a cast that overflows.
        if (!std::isfinite(d) || std::abs(d) > 9.0e18)
            return std::nullopt;
        // A fractional number is truncated toward zero: 42.9 gives 42.
        return qint64(std::trunc(d));
    }
    if (v.isString()) {
        bool ok = false;
        // A string must be a whole integer: "42" gives 42, "42.0" gives none.
        const qint64 id = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

std::optional<qint64> idProdottoSezioni(const QJsonObject &record)
{
    // Falls back to the plain id when expiry_item_id is missing or null; only both missing gives
    // none.
    QJsonValue v = record.value(QStringLiteral("expiry_item_id"));
    if (v.isUndefined() || v.isNull())
        v = record.value(QStringLiteral("id"));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Numbers are printed with 15 significant digits so a whole value like 1e6 reads back as
    // 1000000; a fractional 12.5 does not parse.
    const QString text = v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : v.toString().trimmed();
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // A present value that does not parse gives 0 instead of none, so the constructor still builds
    // the sections widget for it.
    return ok ? id : 0;
}

QList<QPair<QString, QString>> fotoIngredienti(const QJsonValue &value)
{
    QList<QPair<QString, QString>> out;
    // A non-array value iterates nothing and gives an empty list.
    for (const QJsonValue &e : value.toArray()) {
        // An object entry gives its name and its photo address; an object without a usable photo
        // is skipped.
        if (e.isObject()) {
            const QJsonObject o = e.toObject();
            const QJsonValue photo = o.value(QStringLiteral("photo"));
            const QString address = photo.isString() ? photo.toString() : photo.isDouble() ? QString::number(photo.toDouble()) : QString();
            if (!address.isEmpty())
                out.append({o.value(QStringLiteral("name")).toString(), address});
            continue;
        }
        // A bare string or number is taken as the address itself, with an empty name, so no
        // caption is shown for it.
        const QString text = e.isString() ? e.toString() : e.isDouble() ? QString::number(e.toDouble()) : QString();
        if (!text.isEmpty())
            out.append({QString(), text});
    }
    return out;
}

// ---- the page ----

LotDetailScreen::LotDetailScreen(QJsonObject answer, QWidget *parent)
    : QWidget(parent), m_isItem(answer.value(QStringLiteral("_source")).toString() == QLatin1String("item")), m_lot(normalizzaRecord(answer)),
      m_chain(answer.value(QStringLiteral("chain")).toArray()), m_children(answer.value(QStringLiteral("children")).toArray()),
      m_padri(padriDi(answer))
{
    setObjectName(QStringLiteral("LotDetailScreen"));
    // m_contenuto holds the header box, the optional sections, the body box and a final stretch;
    // render() swaps only the widgets inside the two boxes.
    m_contenuto = new QWidget;
    m_contenuto->setObjectName(QStringLiteral("dettaglioContenuto"));
    auto *column = new QVBoxLayout(m_contenuto);
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(12);
    m_testaBox = new QVBoxLayout;
    m_testaBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_testaBox);
    // The sections widget is built once here, only when an id is found, and sits between header
    // and body; render() never rebuilds it.
    if (const auto id = idProdottoSezioni(m_lot)) {
        m_sezioni = new SezioniDettaglio(*id);
        column->addWidget(m_sezioni);
    }
    m_corpoBox = new QVBoxLayout;
    m_corpoBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_corpoBox);
    column->addStretch(1);

    // Stretch 1, content 100, stretch 1: on a wide window the capped content column stays centred.
    auto *centred = new QWidget;
    auto *row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_contenuto->setMaximumWidth(kMaxWidth);
    row->addWidget(m_contenuto, 100);
    row->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dettaglioPagina"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centred);

    ScaffoldArgs args;
    args.title = QStringLiteral("Dettaglio lotto");
    args.voceEScansione = false;
    ContentScaffold::riempi(this, scroll, args);
    // With a parent given the scope can be looked up at once; otherwise event() looks for it when
    // the page gets a parent or is shown.
    if (parent)
        bind();
    // Colours are baked into stylesheets and pixmaps at build time, so a theme change rebuilds
    // header and body.
    onThemeChange(this, [this] { render(); });
}

bool LotDetailScreen::event(QEvent *event)
{
    // Retried only while no scope is bound; the first ParentChange or Show that finds one also
    // triggers the first render.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        bind();
        if (m_scope)
            render();
    }
    return QWidget::event(event);
}

void LotDetailScreen::bind()
{
    // A QPointer, so the scope reads as null again if it is destroyed; every use below checks it.
    m_scope = findAbove<StateScope>(this);
}

QDate LotDetailScreen::oggi() const
{
    // The scope's clock when bound, otherwise the system date, so the page still computes days
    // before it is bound.
    return m_scope ? m_scope->clock().now().date() : QDate::currentDate();
}

QString LotDetailScreen::serverBase() const
{
    return m_scope ? m_scope->authStorage().serverBase() : QString();
}

std::optional<qint64> LotDetailScreen::giorniAllaScadenza() const
{
    const auto expiry = dataDi(m_lot.value(QStringLiteral("expiry_date")));
    if (!expiry)
        return std::nullopt;
    // Negative once the expiry is past: an expiry on the day after today gives 1, on the day
    // before gives -1.
    return oggi().daysTo(*expiry);
}

bool LotDetailScreen::scaduto() const
{
    const auto expiry = dataDi(m_lot.value(QStringLiteral("expiry_date")));
    // Without a bound scope the lot never counts as expired, whatever its date; with one the
    // decision is left to scadutoIl and the scope's clock.
    return expiry && m_scope && scadutoIl(*expiry, m_scope->clock());
}

QString LotDetailScreen::testoStato() const
{
    const auto status = testoDi(m_lot, QStringLiteral("item_status"));
    // A lot counts as split when flagged "diviso" or when the answer lists sub-lots.
    const bool diviso = m_lot.value(QStringLiteral("diviso")).toBool() || !m_children.isEmpty();
    QString text = Formato::stato(status, diviso);
    if (status == QStringLiteral("removed")) {
        // The product's removal reason is preferred over the lot's; with neither, Formato::motivo
        // receives no reason.
        auto reason = testoDi(m_lot, QStringLiteral("item_removal_reason"));
        if (!reason)
            reason = testoDi(m_lot, QStringLiteral("removal_reason"));
        text += QStringLiteral(" — ") + Formato::motivo(reason);
    }
    return text;
}

QColor LotDetailScreen::coloreStato() const
{
    // Consumed, removed and expired each get their own colour; active, absent or unknown statuses
    // fall back to the accent.
    const QString status = testoDi(m_lot, QStringLiteral("item_status")).value_or(QString());
    if (status == QLatin1String("consumed"))
        return successOf(this);
    if (status == QLatin1String("removed"))
        return dangerOf(this);
    if (status == QLatin1String("expired"))
        return warningOf(this);
    return accentOf(this);
}

bool LotDetailScreen::usoAParti() const
{
    return usoAPartiDi(residuo(), testoDi(m_lot, QStringLiteral("unit")));
}

std::optional<double> LotDetailScreen::residuo() const
{
    const QJsonValue residue = m_lot.value(QStringLiteral("residuo"));
    // The residual falls back to the full quantity when "residuo" is missing or null.
    return numeroDi(residue.isUndefined() || residue.isNull() ? m_lot.value(QStringLiteral("quantity")) : residue);
}

void LotDetailScreen::setBusy(bool busy)
{
    // The flag is what markConsumed, markRemoved and usa check before starting, so a second tap
    // during an update does nothing.
    m_busy = busy;
    // While an update runs the page ignores taps.
    m_contenuto->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    // Both buttons may be null: render() clears them and only an active lot gets them back.
    if (m_sinistro)
        m_sinistro->setEnabled(!busy);
    if (m_rimuovi)
        m_rimuovi->setEnabled(!busy);
}

void LotDetailScreen::render()
{
    // Old widgets are hidden and detached before deleteLater, so they leave the layout at once
    // instead of showing beside the new ones until deletion.
    if (m_testa) {
        m_testa->hide();
        m_testa->setParent(nullptr);
        m_testa->deleteLater();
    }
    if (m_corpo) {
        m_corpo->hide();
        m_corpo->setParent(nullptr);
        m_corpo->deleteLater();
    }
    // Cleared first because a lot that is no longer active builds no buttons, and the old pointers
    // would point at widgets being deleted.
    m_sinistro = nullptr;
    m_rimuovi = nullptr;
    m_testa = costruisciTesta();
    m_testaBox->addWidget(m_testa);
    m_corpo = costruisciCorpo();
    m_corpoBox->addWidget(m_corpo);
    // Reapplies the current busy state so buttons rebuilt during an update come up disabled.
    setBusy(m_busy);
}

QWidget *LotDetailScreen::costruisciTesta()
{
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("dettaglioTesta"));
    QColor fade = kBanner;
    fade.setAlphaF(0.75f);
    banner->setStyleSheet(
        QStringLiteral("QFrame#dettaglioTesta { border-radius: 16px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(kBanner.name(), rgbaCss(fade, 0.75)));
    auto *column = new QVBoxLayout(banner);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *qr = new QLabel(banner);
    qr->setPixmap(fixedColourIcon(QStringLiteral("qr_code_2"), Qt::white, 30).pixmap(30, 30));
    top->addWidget(qr, 0, Qt::AlignVCenter);
    // A long name takes up to three lines and is cut after them.
    auto *title = new EtichettaTroncata(testoDi(m_lot, QStringLiteral("product_name")).value_or(QStringLiteral("Lotto")), 3, banner);
    title->setObjectName(QStringLiteral("dettaglioTitolo"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 700; background: transparent;"));
    top->addWidget(title, 1);
    column->addLayout(top);

    auto *chips = new QWidget(banner);
    auto *flow = new FlowLayout(chips, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // The status chip is always shown; the type and expiry chips only when the record has those
    // fields.
    flow->addWidget(chip(QStringLiteral("dettaglioChipStato"), QStringLiteral("sell"), testoStato(), coloreStato(), false, this));
    if (const auto type = testoDi(m_lot, QStringLiteral("product_type"))) {
        // Any product_type other than "lavorato" is shown as "Finito".
        flow->addWidget(chip(QStringLiteral("dettaglioChipTipo"), QStringLiteral("category"),
                             *type == QLatin1String("lavorato") ? QStringLiteral("Lavorato") : QStringLiteral("Finito"), Qt::white, true, this));
    }
    if (const auto days = giorniAllaScadenza()) {
        // Past gives "Scaduto da N gg" with N positive, zero gives "Scade oggi", later gives
        // "Scade tra N gg".
        const QString text = *days < 0    ? QStringLiteral("Scaduto da %1 gg").arg(-*days)
                             : *days == 0 ? QStringLiteral("Scade oggi")
                                          : QStringLiteral("Scade tra %1 gg").arg(*days);
        // Two or more days away the chip is outlined white; today, tomorrow or past it is filled
        // with the danger colour, so one day left already shows as danger.
        const bool lontano = *days >= 2;
        flow->addWidget(chip(QStringLiteral("dettaglioChipScadenza"), QStringLiteral("event"), text,
                             lontano ? QColor(Qt::white) : dangerOf(this), lontano, this));
    }
    column->addWidget(chips);
    return banner;
}

QWidget *LotDetailScreen::costruisciCorpo()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The info card.
    QList<InfoRow> rows;
    const auto lotCode = testoDi(m_lot, QStringLiteral("lot_code"));
    const auto batch = testoDi(m_lot, QStringLiteral("batch_code"));
    if (lotCode)
        rows.append({QStringLiteral("infoLotto"), QStringLiteral("qr_code"), QStringLiteral("Lotto"), *lotCode, std::nullopt});
    // A product's lot_code was copied from its batch_code by normalizzaRecord, so for products the
    // two match and only the "Lotto" row appears.
    if (batch && batch != lotCode)
        rows.append({QStringLiteral("infoBatch"), QStringLiteral("sell"), QStringLiteral("Batch"), *batch, std::nullopt});
    if (const auto expiry = dataDi(m_lot.value(QStringLiteral("expiry_date")))) {
        const QLocale italiano(QLocale::Italian, QLocale::Italy);
        QString value = italiano.toString(*expiry, QStringLiteral("dddd d MMMM yyyy"));
        std::optional<QColor> color;
        // Past expiry colours the row with the danger colour, today or tomorrow with the warning
        // colour, later dates keep no colour.
        if (const auto days = giorniAllaScadenza()) {
            value += QStringLiteral("  •  ") + (*days >= 0 ? QStringLiteral("tra %1 gg").arg(*days) : QStringLiteral("%1 gg fa").arg(-*days));
            if (*days < 0)
                color = dangerOf(this);
            else if (*days <= 1)
                color = warningOf(this);
        }
        rows.append({QStringLiteral("infoScadenza"), QStringLiteral("event"), QStringLiteral("Scadenza"), value, color});
    }
    if (const auto production = dataDi(m_lot.value(QStringLiteral("production_date"))))
        rows.append({QStringLiteral("infoProduzione"), QStringLiteral("factory"), QStringLiteral("Produzione"),
                     production->toString(QStringLiteral("dd/MM/yyyy")), std::nullopt});
    const QJsonValue quantity = m_lot.value(QStringLiteral("quantity"));
    if (!quantity.isUndefined() && !quantity.isNull()) {
        const QString unit = testoDi(m_lot, QStringLiteral("unit")).value_or(QString());
        const auto q = numeroDi(quantity);
        const auto r = residuo();
        QString value;
        // When the residual differs from the total by more than the tolerance the row reads
        // "Restano", the residual, "di" and the total with its unit; otherwise only the total.
        if (q && r && std::abs(*r - *q) > kTolleranzaQuantita)
            value = QStringLiteral("Restano ") + Formato::quantita(*r) + QStringLiteral(" di ") + Formato::quantita(*q, unit);
        else if (q)
            value = Formato::quantita(*q, unit);
        else
            value = QString(testoDi(m_lot, QStringLiteral("quantity")).value_or(QString()) + u' ' + unit).trimmed();
        if (!value.isEmpty())
            rows.append({QStringLiteral("infoQuantita"), QStringLiteral("scale"), QStringLiteral("Quantità"), value, std::nullopt});
    }
    if (const auto type = testoDi(m_lot, QStringLiteral("product_type")))
        rows.append({QStringLiteral("infoTipo"), QStringLiteral("category"), QStringLiteral("Tipo"),
                     *type == QLatin1String("lavorato") ? QStringLiteral("Lavorato") : QStringLiteral("Finito"), std::nullopt});
    if (!rows.isEmpty())
        column->addWidget(infoCard(rows, this));

    if (const auto ingredients = testoDi(m_lot, QStringLiteral("ingredients_text")))
        column->addWidget(sectionCard(QStringLiteral("dettaglioIngredienti"), QStringLiteral("list"), QStringLiteral("Ingredienti"),
                                      testoSezione(QStringLiteral("dettaglioIngredientiTesto"), *ingredients), this));

    // The name doubles as the image viewer's title, with "Lotto" when absent.
    const QString titolo = testoDi(m_lot, QStringLiteral("product_name")).value_or(QStringLiteral("Lotto"));
    if (const auto photo = testoDi(m_lot, QStringLiteral("photo_url"))) {
        const QString address = PhotoIconButton::fullUrl(*photo, serverBase());
        QPointer<LotDetailScreen> self(this);
        auto *picture = new FotoRemota(address, QSize(200, 200));
        picture->setObjectName(QStringLiteral("dettaglioFoto"));
        picture->setLarghezzaPiena(true);
        picture->setRaggio(12);
        // The handler copies the address and title, and checks the page pointer before opening the
        // viewer.
        connect(picture, &FotoRemota::toccata, this, [self, address, titolo] {
            if (self)
                mostraImmagine(self, address, titolo);
        });
        column->addWidget(sectionCard(QStringLiteral("dettaglioFotoProdotto"), QStringLiteral("photo"), QStringLiteral("Foto prodotto"), picture, this));
    }

    const auto photos = fotoIngredienti(m_lot.value(QStringLiteral("ingredient_photos_json")));
    // Each ingredient photo becomes a 90-pixel cell in a flow layout, with its name below when it
    // has one.
    if (!photos.isEmpty()) {
        auto *grid = new QWidget;
        grid->setObjectName(QStringLiteral("dettaglioFotoIngredientiGriglia"));
        auto *flow = new FlowLayout(grid, 10);
        flow->setContentsMargins(0, 0, 0, 0);
        QPointer<LotDetailScreen> self(this);
        for (const auto &[name, url] : photos) {
            const QString address = PhotoIconButton::fullUrl(url, serverBase());
            auto *cell = new QWidget(grid);
            cell->setFixedWidth(90);
            auto *cellColumn = new QVBoxLayout(cell);
            cellColumn->setContentsMargins(0, 0, 0, 0);
            cellColumn->setSpacing(4);
            // A plain copy of the name, because a structured binding cannot be captured by the
            // lambda below.
            const QString nome = name;
            auto *thumb = new FotoRemota(address, QSize(90, 90), cell);
            thumb->setObjectName(QStringLiteral("dettaglioFotoIngrediente"));
            thumb->setRiquadro(true);
            thumb->setRaggio(12);
            connect(thumb, &FotoRemota::toccata, this, [self, address, nome] {
                if (self)
                    mostraImmagine(self, address, nome);
            });
            cellColumn->addWidget(thumb);
            if (!name.isEmpty()) {
                auto *caption = new QLabel(name, cell);
                caption->setWordWrap(true);
                senzaAllargare(caption);
                caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                caption->setStyleSheet(QStringLiteral("font-size: 11px;"));
                // Caps the caption at two lines of text so long names do not stretch the cell.
                caption->setMaximumHeight(caption->fontMetrics().lineSpacing() * 2 + 2);
                cellColumn->addWidget(caption);
            }
            flow->addWidget(cell);
        }
        column->addWidget(sectionCard(QStringLiteral("dettaglioFotoIngredienti"), QStringLiteral("photo_library"),
                                      QStringLiteral("Foto ingredienti"), grid, this));
    }

    if (const auto notes = testoDi(m_lot, QStringLiteral("notes")))
        column->addWidget(sectionCard(QStringLiteral("dettaglioNote"), QStringLiteral("sticky_note_2"), QStringLiteral("Note del lotto"),
                                      testoSezione(QStringLiteral("dettaglioNoteTesto"), *notes), this));

    // Parents and sub-lots each get a painted list; a section appears only when its array is not
    // empty, and the sub-lot title carries the count.
    if (!m_padri.isEmpty()) {
        auto *list = new ListaCatena(m_padri, true);
        list->setObjectName(QStringLiteral("dettaglioPadriLista"));
        column->addWidget(sectionCard(QStringLiteral("dettaglioPadri"), QStringLiteral("account_tree"), QStringLiteral("Catena padre"), list, this));
    }
    if (!m_children.isEmpty()) {
        auto *list = new ListaCatena(m_children, false);
        list->setObjectName(QStringLiteral("dettaglioFigliLista"));
        column->addWidget(sectionCard(QStringLiteral("dettaglioFigli"), QStringLiteral("subdirectory_arrow_right"),
                                      QStringLiteral("Sotto-lotti (%1)").arg(m_children.size()), list, this));
    }

    // The bottom: the actions while active, otherwise what the record is.
    const auto status = testoDi(m_lot, QStringLiteral("item_status"));
    // A record with no status is treated as active and gets the actions.
    if (!status || *status == QLatin1String("active")) {
        auto *actions = new QWidget;
        actions->setObjectName(QStringLiteral("dettaglioAzioni"));
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(12);
        // Decided at build time: with part use the left button opens the quantity dialog,
        // otherwise it marks the whole lot consumed; the lambda captures the same choice.
        const bool parti = usoAParti();
        const QColor success = successOf(this);
        m_sinistro = new QPushButton(parti ? QStringLiteral("Usa…") : QStringLiteral("Consumato"), actions);
        m_sinistro->setObjectName(QStringLiteral("dettaglioUsa"));
        m_sinistro->setMinimumHeight(42);
        m_sinistro->setIcon(materialIcon(QStringLiteral("check_circle"), success, 18));
        m_sinistro->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1.5px solid %1; border-radius: 10px; background: transparent; "
                                                 "font-weight: 600; padding: 0 12px; } QPushButton:focus { border-width: 2.5px; } "
                                                 "QPushButton:disabled { color: %2; border-color: %2; }")
                                      .arg(success.name(), rgbaCss(success, 0.4)));
        m_rimuovi = new QPushButton(QStringLiteral("Rimuovi"), actions);
        m_rimuovi->setObjectName(QStringLiteral("dettaglioRimuovi"));
        m_rimuovi->setMinimumHeight(42);
        m_rimuovi->setIcon(fixedColourIcon(QStringLiteral("delete"), Qt::white, 18));
        m_rimuovi->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 10px; font-weight: 600; "
                                                "padding: 0 12px; } QPushButton:focus { border: 2px solid %2; } "
                                                "QPushButton:disabled { background: %3; }")
                                     .arg(kRosso.name(), themeColors(isDarkContext(this)).focus.name(), rgbaCss(kRosso, 0.45)));
        row->addWidget(m_sinistro, 1);
        row->addWidget(m_rimuovi, 1);
        // spawn starts the task without the click handler waiting for it.
        connect(m_sinistro, &QPushButton::clicked, this, [this, parti] { spawn(parti ? usa() : markConsumed()); });
        connect(m_rimuovi, &QPushButton::clicked, this, [this] { spawn(markRemoved()); });
        column->addWidget(actions);
    } else {
        // For a finished lot the actions give way to a tinted card that names its status in
        // lowercase.
        const QColor color = coloreStato();
        const bool diviso = m_lot.value(QStringLiteral("diviso")).toBool() || !m_children.isEmpty();
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("dettaglioMarcato"));
        card->setStyleSheet(QStringLiteral("QFrame#dettaglioMarcato { background: %1; border-radius: 12px; }").arg(rgbaCss(color, 0.08)));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto *glyph = new QLabel(card);
        setIconPixmap(glyph, QStringLiteral("info"), color, 20);
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto *text = new QLabel(QStringLiteral("Questo lotto è già marcato come ") + Formato::stato(status, diviso).toLower() + u'.', card);
        text->setObjectName(QStringLiteral("dettaglioMarcatoTesto"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(color.name()));
        row->addWidget(text, 1);
        column->addWidget(card);
    }
    return body;
}

void LotDetailScreen::snack(const QString &message, bool error)
{
    SnackOptions options;
    options.error = error;
    // Every message on this page stays for four seconds.
    options.durataMs = 4000;
    showAppSnack(this, message, options);
}

// An expired lot is used only once the user says it was used in time; "togli" removes it instead.
QCoro::Task<bool> LotDetailScreen::usatoPrimaDellaScadenza()
{
    QPointer<LotDetailScreen> self(this);
    const auto expiry = dataDi(m_lot.value(QStringLiteral("expiry_date")));
    // Without an expiry date there is nothing to confirm, and the action does not go on.
    if (!expiry)
        co_return false;
    const std::optional<QString> answer = co_await chiediUsatoPrima(this, *expiry);
    // The page may have closed while the sheet was open; nothing more runs then.
    if (!self)
        co_return false;
    // "togli" switches to the removal flow and stops the original action; only "consumato" lets it
    // go on, and a dismissed sheet stops it.
    if (answer == QStringLiteral("togli")) {
        co_await markRemoved();
        co_return false;
    }
    co_return answer == QStringLiteral("consumato");
}

QCoro::Task<> LotDetailScreen::markConsumed()
{
    // A status change already running makes a new tap do nothing.
    if (m_busy)
        co_return;
    QPointer<LotDetailScreen> self(this);
    const auto id = idProdottoAzioni(m_lot);
    // Without a readable expiry_item_id the server cannot be asked, so the user is told and
    // nothing is sent.
    if (!id) {
        snack(QStringLiteral("Impossibile aggiornare: ID prodotto mancante"), true);
        co_return;
    }
    // An expired lot goes through the used-in-time question; an unexpired one through a plain
    // confirmation dialog.
    if (scaduto()) {
        const bool avanti = co_await usatoPrimaDellaScadenza();
        if (!self || !avanti)
            co_return;
    } else {
        // The dialog is held by a QPointer and the page through self, and both waits check self
        // before going on.
        QPointer<QDialog> dialog = nuovoDialogo(this, QStringLiteral("marcaConsumatoDialog"), QStringLiteral("Marcare come consumato?"));
        dialog->setMinimumWidth(380);
        dialog->setMaximumWidth(520);
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(12);
        auto *title = new QLabel(QStringLiteral("Marcare come consumato?"), dialog);
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        layout->addWidget(title);
        auto *text = new QLabel(QStringLiteral("Il lotto verrà spostato dallo stato \"attivo\" a \"consumato\". Resterà visibile nello storico ma non "
                                               "comparirà più tra i prodotti tracciati."),
                                dialog);
        text->setObjectName(QStringLiteral("marcaConsumatoTesto"));
        text->setWordWrap(true);
        layout->addWidget(text);
        BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("marcaConsumatoAnnulla"),
                                                QStringLiteral("Conferma"), QStringLiteral("marcaConsumatoConferma"));
        buttons.ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 6px 16px; "
                                                 "font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
                                      .arg(kVerdeConferma.name(), themeColors(isDarkContext(this)).focus.name()));
        buttons.ok->setDefault(true);
        const int code = co_await attendiDialogo(dialog);
        // Any result other than Accepted, including closing the dialog, leaves the lot unchanged.
        if (!self || code != QDialog::Accepted)
            co_return;
    }
    co_await segnaConsumato(*id);
}

QCoro::Task<> LotDetailScreen::segnaConsumato(qint64 id)
{
    // The body sends only the new status.
    QJsonObject change{{QStringLiteral("status"), QStringLiteral("consumed")}};
    auto task = cambiaStato(id, std::move(change), QStringLiteral("consumed"), QStringLiteral("Lotto marcato come consumato"));
    co_await std::move(task);
}

// Sends one status change of the lot's product; on success the lot shows its new status.
QCoro::Task<> LotDetailScreen::cambiaStato(qint64 id, QJsonObject change, QString status, QString done)
{
    // The scope is captured before the await, so notifications still go out if the scope outlives
    // a page closed meanwhile.
    QPointer<LotDetailScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    setBusy(true);
    const auto api = scope->haccpApi();
    // The error is kept and handled after the try, so one path reports it, and setBusy(false)
    // still runs on failure.
    std::exception_ptr failure;
    try {
        co_await api->updateExpiryItem(id, std::move(change));
    } catch (...) {
        failure = std::current_exception();
    }
    // Other views are told only after success, and only while the scope still exists, even if this
    // page is gone.
    if (!failure && scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (!self)
        co_return;
    if (failure) {
        snack(QStringLiteral("Errore: ") + ApiClient::errMessage(failure), true);
    } else {
        // Only the local status is changed, not fetched again; re-rendering with "consumed" or
        // "removed" swaps the actions for the read-only card.
        m_lot.insert(QStringLiteral("item_status"), status);
        render();
        snack(done);
    }
    setBusy(false);
}

QCoro::Task<> LotDetailScreen::markRemoved()
{
    if (m_busy)
        co_return;
    QPointer<LotDetailScreen> self(this);
    const auto id = idProdottoAzioni(m_lot);
    if (!id) {
        snack(QStringLiteral("Impossibile aggiornare: ID prodotto mancante"), true);
        co_return;
    }
    // Whether the lot has expired is passed to the removal sheet; its answer becomes the request
    // body through corpoRimozione.
    const bool expired = scaduto();
    const std::optional<QJsonObject> answer = co_await chiediRimozione(this, expired, true);
    if (!self || !answer)
        co_return;
    auto task = cambiaStato(*id, corpoRimozione(*answer), QStringLiteral("removed"), QStringLiteral("Lotto rimosso e registrato"));
    co_await std::move(task);
}

QCoro::Task<> LotDetailScreen::usa()
{
    if (m_busy)
        co_return;
    QPointer<LotDetailScreen> self(this);
    const auto id = idProdottoAzioni(m_lot);
    const auto resto = residuo();
    // Without an id or a residual the action stops without a message.
    if (!id || !resto)
        co_return;
    if (scaduto()) {
        const bool avanti = co_await usatoPrimaDellaScadenza();
        if (!self || !avanti)
            co_return;
    }
    // Defaults for the quantity dialog: "Prodotto" for a missing name and "pz" for a missing unit.
    const QString nome = testoDi(m_lot, QStringLiteral("product_name")).value_or(QStringLiteral("Prodotto"));
    const QString unita = testoDi(m_lot, QStringLiteral("unit")).value_or(QStringLiteral("pz"));
    const std::optional<double> quanto = co_await chiediQuantiUsi(this, nome, unita, *resto);
    if (!self || !quanto)
        co_return;
    // The scope is read again only after the dialogs, so a scope lost meanwhile stops the request
    // before anything is sent.
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    setBusy(true);
    const auto api = scope->haccpApi();
    std::exception_ptr failure;
    HaccpApi::UsoProdotto uso;
    try {
        uso = co_await api->usaProdotto(*id, *quanto);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (!self)
        co_return;
    if (failure) {
        snack(QStringLiteral("Non registrato: ") + ApiClient::errMessage(failure), true);
    } else {
        // The residual comes from the server's answer; when it reports the product finished the
        // status becomes consumed and render() drops the actions.
        m_lot.insert(QStringLiteral("residuo"), uso.residuo);
        if (uso.finito)
            m_lot.insert(QStringLiteral("item_status"), QStringLiteral("consumed"));
        render();
        // The message names either the finished product or what is left, in the same unit the
        // dialog offered.
        snack(uso.finito ? QStringLiteral("Finito: il prodotto risulta usato") : QStringLiteral("Ne restano ") + Formato::quantita(uso.residuo, unita));
    }
    setBusy(false);
}

void LotDetailScreen::mostraImmagine(QWidget *context, const QString &address, const QString &title, qreal maxZoom)
{
    // Opens the shared photo viewer over the given widget, with the title and zoom limit passed
    // through.
    VisoreFoto::apri(context, address, title, maxZoom);
}

// ---- opening a card ----

AttesaBloccante::AttesaBloccante(QWidget *window) : VeloFinestra(window)
{
    // A blocking veil over the window with a centred spinner, shown for the whole fetch of a card.
    setObjectName(QStringLiteral("attesaScheda"));
    // The back action picks the highest level open and asks it to close: this one refuses.
    setProperty("closesOnBack", 100);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new RotellaAttesa(40, Qt::white, this), 0, Qt::AlignCenter);
    // copri() is called from the constructor, so the veil is in place before openCard starts the
    // fetch.
    copri();
}

bool AttesaBloccante::event(QEvent *event)
{
    // Keys are accepted and stopped here; every other event, taps included, goes on to
    // QWidget::event.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Every key stays here: no shortcut, no Tab out, no Escape.
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

namespace {

QCoro::Task<> openCard(QWidget *context, std::optional<QString> token, QString source)
{
    if (!context)
        co_return;
    // A missing or empty token never reaches the server: the user gets a message and no spinner is
    // shown.
    if (!token || token->isEmpty()) {
        showAppSnack(context, QStringLiteral("Scheda non disponibile: manca il QR"));
        co_return;
    }
    QPointer<QWidget> caller(context);
    // The scope and router are looked up before the await, from the calling widget.
    QPointer<StateScope> scope(findAbove<StateScope>(context));
    AppRouter *router = AppRouter::of(context);
    // The veil covers the root navigator's window when the router has one, otherwise the caller's
    // own window.
    QWidget *window = router && router->rootNavigator() ? router->rootNavigator()->window() : context->window();
    // Held by a QPointer because the window, and the veil with it, can go away during the fetch.
    QPointer<AttesaBloccante> spinner(new AttesaBloccante(window));
    // The spinner refuses the back action: Escape gives nothing up here.
    TastiInAttesa tasti(context, TastiInAttesa::Escape::Trattiene);
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        // A missing scope is thrown as an error so it follows the same message path as a failed
        // request.
        if (!scope)
            throw AppError(QStringLiteral("Sessione chiusa."));
        const auto api = scope->haccpApi();
        // "lot" fetches the lot by QR; any other source fetches the product.
        if (source == QLatin1String("lot"))
            answer = co_await api->lotByQr(*token);
        else
            answer = co_await api->expiryItemByQr(*token);
        // The tag is what the page's constructor, normalizzaRecord and padriDi read to tell a
        // product answer from a lot answer.
        answer.insert(QStringLiteral("_source"), source);
    } catch (...) {
        failure = std::current_exception();
    }
    // The veil is removed on success and failure alike, before any message or page appears.
    if (spinner) {
        spinner->hide();
        spinner->deleteLater();
    }
    // If the calling widget has closed meanwhile, neither message nor page is shown.
    if (!caller)
        co_return;
    if (failure) {
        showAppSnack(caller, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // tasti lives in this frame, which stays suspended until the page closes, so the pointer
    // remains valid for the whole of mostraDettaglio.
    co_await mostraDettaglio(caller, std::move(answer), &tasti);
}

} // namespace

QCoro::Task<> mostraDettaglio(QWidget *caller, QJsonObject answer, TastiInAttesa *tasti)
{
    // Without a caller or a router the answer is dropped and nothing opens.
    AppRouter *router = caller ? AppRouter::of(caller) : nullptr;
    if (!router)
        co_return;
    // Built without a parent, so the constructor does not bind; the page finds its scope when
    // pushed or shown.
    auto *detail = new LotDetailScreen(std::move(answer));
    if (tasti)
        tasti->apre(detail);
    // The relay lives in this coroutine frame, and the lambda captures it by reference; the page's
    // destruction emits done and ends the wait.
    detail::ResultRelay closed;
    QObject::connect(detail, &QObject::destroyed, &closed, [&closed] { emit closed.done({}); });
    lasciaPostoAllaPagina(caller);
    // The page is pushed with the caller as the page it comes from.
    router->push(detail, caller);
    // mostraDettaglio completes only when the page is destroyed, so openCard and its callers
    // resume only after the card is closed.
    co_await nextSignal(&closed, &detail::ResultRelay::done);
}

QCoro::Task<> openLotCard(QWidget *context, std::optional<QString> token)
{
    // Lot cards are fetched with lotByQr and read as a lot answer.
    return openCard(context, std::move(token), QStringLiteral("lot"));
}

QCoro::Task<> openProductCard(QWidget *context, std::optional<QString> token)
{
    // Product cards are fetched with expiryItemByQr and rewritten under lot names by
    // normalizzaRecord.
    return openCard(context, std::move(token), QStringLiteral("item"));
}

} // namespace haccp
