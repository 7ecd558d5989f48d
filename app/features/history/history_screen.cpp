/*
 * Builds the history screen: a query card picks a date range and a record type, the server's
 * report is split by sezioniStorico into up to three sections of rows, and tapping a row opens a
 * bottom sheet with that record or, for expiry rows, fetches the lot and pushes its page. Managers
 * can correct a temperature or checklist record through a dialog whose state lives in a shared
 * Rettifica; a save coroutine validates the fields, calls the API, and either closes the dialog or
 * shows the failure inside it, after which the screen notifies the scope and queries again.
 * Corrected records offer their version history in another sheet. The screen stays inert until it
 * finds a StateScope above it; from then on the clock, the report fetch, the CSV export and the
 * photo addresses all go through that scope.
 */
#include "features/history/history_screen.h"

#include "features/scanner/lot_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/file_saver_io.h"
#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/valori.h"
#include "core/utils/tasti_in_attesa.h"
#include "models/errors.h"
#include "models/json_read.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/dialogo.h"
#include "widgets/flow_layout.h"
#include "widgets/photo_field.h"
#include "widgets/foto_remota.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"
#include "widgets/fuoco.h"
#include "widgets/occupato.h"
#include "widgets/visore_foto.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

namespace {

// Seven days in seconds; bind starts the default range this far before the scope's current time.
constexpr qint64 kSettimana = 604800;
// Three years of 365 days in seconds; renderForm lets the start date go back no further than this
// from now.
constexpr qint64 kTreAnni = 94608000;

// A key's text, or an empty string when the key is missing or holds a non-string, so a number or
// null never reaches a label as text.
QString testo(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A key that is there and not null.
bool presente(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // False, 0 and an empty string all count as present; only a missing key or a JSON null does
    // not.
    return !v.isUndefined() && !v.isNull();
}

// The first non-empty value in order, else the fallback: {"", "Banco"} with "—" gives "Banco", and
// {"", ""} gives "—".
QString primoNonVuoto(std::initializer_list<QString> valori, const QString &altrimenti)
{
    for (const QString &v : valori) {
        if (!v.isEmpty())
            return v;
    }
    return altrimenti;
}

// A list of the report: an array, or the same array written as JSON text, as some records keep
// it; anything else reads as empty.
QJsonArray elenco(const QJsonObject &o, const QString &key)
{
    // A ParseError from a malformed value is caught here, so a broken list shows as an empty one
    // instead of leaving the caller with an exception.
    try {
        return json::list(o, key, true);
    } catch (const ParseError &) {
        return {};
    }
}

// The checklist items of a record, read from "items_json" with the same tolerance as elenco.
QJsonArray voci(const QJsonObject &o)
{
    return elenco(o, QStringLiteral("items_json"));
}

// An item counts as done only when "checked" is JSON true; a missing key, a number or a non-object
// item all read as not done.
bool spuntata(const QJsonValue &item)
{
    return item.toObject().value(QStringLiteral("checked")).toBool();
}

// Plain text, so record text containing markup characters shows exactly as stored; word wrap keeps
// long names inside the column. The role property and object name are set only when given.
QLabel *etichetta(const QString &text, QWidget *parent, const QString &role = {}, const QString &name = {})
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!role.isEmpty())
        l->setProperty("role", role);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QFrame *divisore(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    return line;
}

QFrame *scheda(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("card", true);
    return card;
}

// The icon takes the accent colour of parent at the moment of creation.
QPushButton *bottoneContornato(const QString &text, const QString &icon, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("variant", QStringLiteral("outlined"));
    b->setIcon(materialIcon(icon, accentOf(parent), 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// What a correction dialog keeps while it is open.
struct Rettifica {
    // Guarded, because the dialog can be closed and deleted while a save coroutine still holds
    // this struct; each method checks it before touching the widgets.
    QPointer<QDialog> dialog;
    // True from inizia until concludi; it disables both actions and the checkboxes, and makes the
    // save coroutines and the close guard ignore further requests.
    bool saving = false;
    QLineEdit *valore = nullptr;
    QLabel *erroreValore = nullptr;
    QPlainTextEdit *motivo = nullptr;
    QLabel *erroreMotivo = nullptr;
    RigaErrore *errore = nullptr;
    QPushButton *annulla = nullptr;
    QPushButton *ok = nullptr;
    RotellaAttesa *rotella = nullptr;
    // Filled only by the checklist dialog; toggling a box writes into copia at the same index.
    QList<QCheckBox *> caselle;
    // The checklist items as they will be sent: a copy of the record's items, edited in place by
    // the checkboxes.
    QList<QJsonObject> copia;
    QScrollArea *scorri = nullptr;
    // The tallest the scroll area may grow; finisci replaces it with the parent window's height
    // less 160.
    int spazio = 560;

    // Called after every change of state; the confirm text goes empty while saving so the spinner
    // laid inside the button shows alone.
    void render()
    {
        if (!dialog)
            return;
        annulla->setEnabled(!saving);
        ok->setEnabled(!saving);
        ok->setText(saving ? QString() : QStringLiteral("Rettifica"));
        rotella->setVisible(saving);
        for (QCheckBox *c : std::as_const(caselle))
            c->setEnabled(!saving);
        adatta();
    }
    // The content shows whole while the window has room for it, error lines included; beyond,
    // it scrolls.
    void adatta()
    {
        if (!dialog || !scorri)
            return;
        // The layout is activated first so the body's size hints reflect the widgets just shown or
        // hidden.
        QWidget *body = scorri->widget();
        body->layout()->activate();
        // Before the dialog shows, the viewport has no width of its own yet.
        const int width = scorri->viewport()->width();
        const bool shown = scorri->isVisible() && body->hasHeightForWidth() && width > 0;
        const int wanted = shown ? body->heightForWidth(width) : body->sizeHint().height();
        // 40 is added to the content height and the result is held between 120 and spazio. With
        // spazio 560 and content 300 high the area gets 340; with a window 240 high spazio is 80,
        // the upper bound is lifted to 120, and the height is 120, which also keeps clamp's bounds
        // in order.
        scorri->setMinimumHeight(std::clamp(wanted + 40, 120, std::max(120, spazio)));
    }
    // An empty message also hides the label, so it takes no space in the column.
    static void mostra(QLabel *label, const QString &message)
    {
        label->setText(message);
        label->setVisible(!message.isEmpty());
    }
    // A reason typed, even one too short to send.
    [[nodiscard]] bool scritto() const { return !motivo->toPlainText().trimmed().isEmpty(); }
    // The reason typed, once it is long enough; else its message shows under the field.
    std::optional<QString> motivoValido()
    {
        const QString reason = motivo->toPlainText().trimmed();
        // At least three characters after trimming: "ok " trims to "ok", two long, so the error
        // shows and nothing is returned.
        const bool ok = reason.size() >= 3;
        mostra(erroreMotivo, ok ? QString() : QStringLiteral("Il motivo è obbligatorio"));
        return ok ? std::optional<QString>(reason) : std::nullopt;
    }
    // Clears any failure left from an earlier attempt before the spinner shows.
    void inizia()
    {
        saving = true;
        errore->setMessage({});
        render();
    }
    // Saved, the dialog closes; failed, it stays open with the reason on its error row.
    void concludi(const std::exception_ptr &failure)
    {
        // saving drops first, even when the dialog is already gone, so the struct never stays
        // locked.
        saving = false;
        if (!dialog)
            return;
        // Success accepts the dialog, which is what makes attendiDialogo report Accepted to the
        // caller.
        if (!failure) {
            dialog->accept();
            return;
        }
        // The failure text comes from ApiClient::errMessage, and render re-enables the actions so
        // the user can try again or cancel.
        errore->setMessage(QStringLiteral("Rettifica non riuscita: ") + ApiClient::errMessage(failure));
        render();
    }
};

// The dialog's frame: title, body column, error row and the two actions.
QVBoxLayout *cornice(Rettifica &r, QWidget *context, const QString &name, const QString &title)
{
    // Fixed at 420 pixels wide; adatta then measures the body's wrapped height against the
    // viewport width inside it.
    r.dialog = nuovoDialogo(context, name, title);
    r.dialog->setFixedWidth(420);
    auto *outer = new QVBoxLayout(r.dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(10);
    auto *heading = etichetta(title, r.dialog, QStringLiteral("title"));
    outer->addWidget(heading);
    auto *scroll = new QScrollArea(r.dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This object name is how finisci finds the scroll area again.
    scroll->setObjectName(QStringLiteral("rettificaScorri"));
    // Both the area and the widget shown in its viewport are transparent, so the dialog's own
    // background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);
    scroll->setWidget(body);
    // Stretch 1 gives the scroll area the spare height; the title stays above it and finisci puts
    // the buttons below, outside the scrolling part.
    outer->addWidget(scroll, 1);
    return column;
}

// Completes a frame made by cornice: it must run after the fields are added to column, since the
// error row and the stretch go after them, and before render, which needs annulla, ok and rotella.
void finisci(Rettifica &r, QVBoxLayout *column, const QString &prefix)
{
    r.errore = new RigaErrore({}, r.dialog);
    r.errore->setObjectName(prefix + QStringLiteral("Errore"));
    column->addWidget(r.errore);
    column->addStretch(1);
    r.scorri = r.dialog->findChild<QScrollArea *>(QStringLiteral("rettificaScorri"));
    const QWidget *window = r.dialog->parentWidget() ? r.dialog->parentWidget()->window() : nullptr;
    // Without a parent window the default 560 stays.
    r.spazio = window ? window->height() - 160 : 560;
    auto *outer = qobject_cast<QVBoxLayout *>(r.dialog->layout());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    r.annulla = new QPushButton(QStringLiteral("Annulla"), r.dialog);
    r.annulla->setObjectName(prefix + QStringLiteral("Annulla"));
    r.ok = new QPushButton(QStringLiteral("Rettifica"), r.dialog);
    r.ok->setObjectName(prefix + QStringLiteral("Conferma"));
    r.ok->setProperty("variant", QStringLiteral("filled"));
    r.ok->setMinimumWidth(120);
    // The spinner is laid inside the confirm button, centred, so the button keeps its size while
    // saving.
    auto *inside = new QHBoxLayout(r.ok);
    inside->setContentsMargins(0, 0, 0, 0);
    r.rotella = new RotellaAttesa(18, {}, r.ok);
    // Recoloured at every theme change to the on-accent colour, since it sits on the filled
    // button.
    onThemeChange(r.rotella, [rotella = r.rotella] { rotella->setColor(themeColors(isDarkContext(rotella)).onAccent); });
    r.rotella->hide();
    inside->addWidget(r.rotella, 0, Qt::AlignCenter);
    buttons->addWidget(r.annulla);
    buttons->addWidget(r.ok);
    outer->addLayout(buttons);
    // Cancel only rejects; whether closing needs a confirmation is left to the guard each dialog
    // sets with chiediPrimaDiChiudere.
    QObject::connect(r.annulla, &QPushButton::clicked, r.dialog, &QDialog::reject);
}

QPlainTextEdit *campoMotivo(QWidget *parent, const QString &hint, const QString &name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setPlaceholderText(hint);
    m->setTabChangesFocus(true);
    // Tall enough for two lines of text plus 26 pixels of padding.
    m->setFixedHeight(QFontMetrics(m->font()).lineSpacing() * 2 + 26);
    return m;
}

// Starts hidden; Rettifica::mostra shows it only when there is a message.
QLabel *erroreCampo(QWidget *parent, const QString &name)
{
    auto *l = etichetta({}, parent, QStringLiteral("danger"), name);
    l->setStyleSheet(QStringLiteral("font-size: 12px;"));
    l->hide();
    return l;
}

// Shared ownership keeps the Rettifica alive for the whole save, even if the dialog is closed
// meanwhile.
QCoro::Task<> salvaTemperatura(std::shared_ptr<Rettifica> r, std::shared_ptr<HaccpApi> api, qint64 id)
{
    // A second click while a save runs, or a click after the dialog is gone, does nothing.
    if (r->saving || !r->dialog)
        co_return;
    const std::optional<double> value = leggiValore(r->valore->text());
    // The value is checked and its error shown before the reason is checked, so both error lines
    // appear at once rather than one after the other.
    Rettifica::mostra(r->erroreValore, value ? QString() : QStringLiteral("Inserisci un numero"));
    const std::optional<QString> reason = r->motivoValido();
    if (!value || !reason) {
        // Error lines have appeared or vanished, so the scroll area is resized to fit them before
        // returning.
        r->adatta();
        co_return;
    }
    r->inizia();
    std::exception_ptr failure;
    {
        // Busy, the dialog refuses its title-bar button and Escape: the outcome always shows.
        Occupato busy(r->ok);
        try {
            co_await api->rettificaTemperatura(id, *value, *reason);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The Occupato block has ended by now, so the busy state is released before concludi closes
    // the dialog or shows the failure.
    r->concludi(failure);
}

QCoro::Task<> salvaChecklist(std::shared_ptr<Rettifica> r, std::shared_ptr<HaccpApi> api, qint64 id)
{
    if (r->saving || !r->dialog)
        co_return;
    // Only the reason is validated here; any checkbox state is accepted, even one equal to the
    // original.
    const std::optional<QString> reason = r->motivoValido();
    if (!reason) {
        r->adatta();
        co_return;
    }
    r->inizia();
    std::exception_ptr failure;
    {
        // Busy, the dialog refuses its title-bar button and Escape: the outcome always shows.
        Occupato busy(r->ok);
        try {
            // The whole edited item list is sent, not only the entries that changed.
            co_await api->rettificaChecklist(id, r->copia, *reason);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    r->concludi(failure);
}

// The head of a version: icon and text, in force or replaced.
QWidget *testaVersione(QWidget *parent, bool vigente, const QString &vigenteText, const QString &superataText, QWidget *extra = nullptr)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *icon = new QLabel(row);
    // In force gets a check icon in the success colour; replaced gets a history icon in the muted
    // colour.
    setIconPixmap(icon, vigente ? QStringLiteral("check_circle") : QStringLiteral("history"), vigente ? successOf(parent) : mutedOf(parent), 22);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *text = etichetta(vigente ? vigenteText : superataText, row);
    text->setStyleSheet(vigente ? QStringLiteral("font-weight: 700;") : QStringLiteral("font-weight: 700; color: palette(midlight);"));
    h->addWidget(text, 1);
    // An extra widget, when given, sits at the right, aligned to the top of the row.
    if (extra)
        h->addWidget(extra, 0, Qt::AlignTop);
    return row;
}

// Keeps the bottom of a sheet's content clear of an on-screen keyboard (none on the desktop).
constexpr int kFondoFoglio = 20;

// A record sheet's column under its title.
QVBoxLayout *colonnaFoglio(QWidget *content, const QString &name, const QString &title, const QString &titleName, int spacing)
{
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    // The bottom margin is kFondoFoglio, larger than the top margin of 4.
    column->setContentsMargins(20, 4, 20, kFondoFoglio);
    column->setSpacing(spacing);
    column->addWidget(etichetta(title, content, QStringLiteral("title"), titleName));
    return column;
}

} // namespace

// ---- rules ----

QString chiStorico(const QJsonObject &row)
{
    const QJsonValue v = row.value(QStringLiteral("operator_name"));
    // The operator may arrive as text or as a number; a numeric value 42 gives " • 42", while
    // blank or missing gives an empty string so no separator is left dangling.
    const QString who = (v.isString() ? v.toString() : v.isDouble() ? v.toVariant().toString() : QString()).trimmed();
    return who.isEmpty() ? QString() : QStringLiteral(" • ") + who;
}

QString limiteStorico(const QJsonValue &value)
{
    std::optional<double> n;
    // Limits may arrive as JSON numbers or as numeric text.
    if (value.isDouble()) {
        n = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok)
            n = d;
    }
    // Unparsable, non-finite values and any of magnitude 999 or more show as a dash: "-18.5" goes
    // to Formato::temperatura(-18.5), while 999 or "abc" gives "—".
    if (!n || !std::isfinite(*n) || std::abs(*n) >= 999)
        return QStringLiteral("—");
    return Formato::temperatura(*n);
}

std::optional<qint64> idStorico(const QJsonValue &value)
{
    // A JSON number counts only when finite, whole and below 9e15 in magnitude, where a double
    // still holds every integer exactly: 12 gives 12, while 12.5 or NaN gives nothing.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15)
            return qint64(d);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // Text is parsed as an integer, so "12" gives 12 while "12.0" gives nothing.
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

QString nomeCsvStorico(const QString &type, const QDate &from, const QDate &to)
{
    // Type "temperatures" gives "haccp_temperatures_" followed by both dates as yyyyMMdd and
    // ".csv".
    return QStringLiteral("haccp_") + type + u'_' + from.toString(QStringLiteral("yyyyMMdd")) + u'_'
           + to.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

// Items are compared by position up to the shorter list; entries past its end, in either version,
// are ignored. With prima [done, not done] and dopo [done, done], where the second has no
// description, the result is one line: "• Voce 2: non fatta → fatta".
QStringList differenzeChecklist(const QJsonArray &prima, const QJsonArray &dopo)
{
    QStringList lines;
    const qsizetype n = std::min(prima.size(), dopo.size());
    for (qsizetype p = 0; p < n; ++p) {
        const bool ora = spuntata(dopo.at(p));
        if (ora == spuntata(prima.at(p)))
            continue;
        const QJsonValue d = dopo.at(p).toObject().value(QStringLiteral("description"));
        const QString label = d.isString() ? d.toString() : QStringLiteral("Voce %1").arg(p + 1);
        lines.append(QStringLiteral("• ") + label + (ora ? QStringLiteral(": non fatta → fatta") : QStringLiteral(": fatta → non fatta")));
    }
    return lines;
}

// Turns the report into sections in a fixed order (checklists, temperatures, expiry), each with
// its title, its display rows and the raw records behind them.
QList<SezioneStorico> sezioniStorico(const QJsonObject &answer)
{
    QList<SezioneStorico> out;
    // Each call appends at most one section; a key that is missing, not an array or empty adds
    // nothing.
    const auto sezione = [&](const char *key, SezioneStorico::Tipo tipo, const QString &nome) {
        const QJsonArray all = answer.value(QLatin1String(key)).toArray();
        if (all.isEmpty())
            return;
        // The title carries the full count: three checklists give "Pulizie (3)".
        SezioneStorico s{tipo, nome + QStringLiteral(" (%1)").arg(all.size()), {}, {}};
        // Past kRigheStorico rows the title says only the first ones are shown, and only those are
        // built.
        if (all.size() > kRigheStorico)
            s.titolo += QStringLiteral(" — mostrate le prime %1").arg(kRigheStorico);
        const qsizetype n = std::min<qsizetype>(all.size(), kRigheStorico);
        s.record.reserve(n);
        s.righe.reserve(n);
        // record and righe grow together, so a row's index is also its record's index, which
        // attivata relies on.
        for (qsizetype i = 0; i < n; ++i) {
            const QJsonObject o = all.at(i).toObject();
            RigaLista riga;
            riga.attiva = true;
            switch (tipo) {
            case SezioneStorico::Tipo::Pulizie: {
                // Only status "complete" gets the success icon; any other status, a missing one
                // included, shows as pending.
                const bool complete = testo(o, "status") == QLatin1String("complete");
                riga.icona = complete ? QStringLiteral("check_circle") : QStringLiteral("pending");
                riga.coloreIcona = complete ? &ThemeColors::success : &ThemeColors::warning;
                riga.titolo = primoNonVuoto({testo(o, "template_title"), testo(o, "title")}, QStringLiteral("—"));
                riga.sottotitolo = Formato::giorno(o.value(QStringLiteral("log_date"))) + chiStorico(o) + QStringLiteral(" • ")
                                   + Formato::esito(testo(o, "status"), voci(o));
                break;
            }
            case SezioneStorico::Tipo::Temperature: {
                const bool inRange = o.value(QStringLiteral("in_range")).toBool();
                riga.icona = QStringLiteral("thermostat");
                riga.coloreIcona = inRange ? &ThemeColors::success : &ThemeColors::danger;
                const QString point = testo(o, "point_name");
                riga.titolo = Formato::temperatura(o.value(QStringLiteral("temperature"))) + QStringLiteral(" — ")
                              + (point.isEmpty() ? QStringLiteral("?") : point);
                riga.sottotitolo = Formato::giorno(o.value(QStringLiteral("log_date"))) + u' ' + Formato::ora(o.value(QStringLiteral("log_time")))
                                   + chiStorico(o) + (inRange ? QString() : QStringLiteral(" • Fuori limiti"));
                // A trailing photo icon marks readings that carry a photo; the photo itself shows
                // only in the record sheet.
                if (!testo(o, "photo_url").isEmpty())
                    riga.iconaFinale = QStringLiteral("photo");
                break;
            }
            case SezioneStorico::Tipo::Scadenze: {
                riga.icona = QStringLiteral("inventory_2");
                riga.titolo = primoNonVuoto({testo(o, "product_name")}, QStringLiteral("—"));
                const QJsonValue status = o.value(QStringLiteral("status"));
                riga.sottotitolo = QStringLiteral("Scad. ") + Formato::giorno(o.value(QStringLiteral("expiry_date"))) + QStringLiteral(" • ")
                                   + Formato::stato(status.isString() ? std::optional<QString>(status.toString()) : std::nullopt,
                                                    o.value(QStringLiteral("diviso")).toBool());
                // Expiry rows without a qr_token are made inactive, since opening the lot needs
                // the token.
                riga.attiva = !testo(o, "qr_token").isEmpty();
                break;
            }
            }
            s.record.append(o);
            s.righe.append(std::move(riga));
        }
        out.append(std::move(s));
    };
    // The sections follow these calls, whatever the order of keys in the JSON answer.
    sezione("checklists", SezioneStorico::Tipo::Pulizie, QStringLiteral("Pulizie"));
    sezione("temperatures", SezioneStorico::Tipo::Temperature, QStringLiteral("Temperature"));
    sezione("expiry", SezioneStorico::Tipo::Scadenze, QStringLiteral("Scadenze"));
    return out;
}

// ---- screen ----

HistoryScreen::HistoryScreen(QWidget *parent) : QWidget(parent), m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("HistoryScreen"));
    // openProduct builds the lot page through this maker; it can be replaced, as the comment in
    // openProduct says.
    m_paginaLotto = [](const QJsonObject &risposta) -> QWidget * { return new LotDetailScreen(risposta); };
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("storicoContenuto"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);

    // The query card.
    auto *card = scheda(content, QStringLiteral("storicoFiltri"));
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(14, 14, 14, 14);
    form->setSpacing(12);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    // Both tiles start at today; renderForm overwrites them with the real range once a scope is
    // found. Their callbacks only update state and redraw the form.
    m_da = new DateFieldTile(QStringLiteral("Da"), QDate::currentDate(), [this](QDate d) { setFrom(d); }, QDate(), QDate(), card);
    m_da->setObjectName(QStringLiteral("storicoDa"));
    m_a = new DateFieldTile(QStringLiteral("A"), QDate::currentDate(), [this](QDate d) { setTo(d); }, QDate(), QDate(), card);
    m_a->setObjectName(QStringLiteral("storicoA"));
    dates->addWidget(m_da, 1);
    dates->addWidget(m_a, 1);
    form->addLayout(dates);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(12);
    auto *typeLabel = etichetta(QStringLiteral("Tipo"), card, QStringLiteral("titleSmall"));
    typeLabel->setWordWrap(false);
    typeRow->addWidget(typeLabel);
    m_tipo = new QComboBox(card);
    rotellaSoloConFuoco(m_tipo);
    m_tipo->setObjectName(QStringLiteral("storicoTipo"));
    m_tipo->setAccessibleName(QStringLiteral("Tipo"));
    // Each entry pairs the shown label with the type key sent to the server.
    for (const auto &[label, value] : {std::pair{QStringLiteral("Tutto"), QStringLiteral("all")},
                                       std::pair{QStringLiteral("Pulizie"), QStringLiteral("checklists")},
                                       std::pair{QStringLiteral("Temperature"), QStringLiteral("temperatures")},
                                       std::pair{QStringLiteral("Scadenze"), QStringLiteral("expiry")}})
        m_tipo->addItem(label, value);
    // activated fires only on a user's choice, not on renderForm's setCurrentIndex, so the form's
    // own updates do not loop back here.
    connect(m_tipo, &QComboBox::activated, this, [this](int index) {
        const QString value = m_tipo->itemData(index).toString();
        // An item with empty data falls back to "all".
        setType(value.isEmpty() ? QStringLiteral("all") : value);
    });
    typeRow->addWidget(m_tipo, 1);
    form->addLayout(typeRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cerca = new QPushButton(QStringLiteral("Cerca"), card);
    m_cerca->setObjectName(QStringLiteral("storicoCerca"));
    m_cerca->setProperty("variant", QStringLiteral("filled"));
    m_cerca->setIcon(materialIcon(QStringLiteral("search"), themeColors(isDarkContext(this)).onAccent, 18));
    m_cerca->setCursor(Qt::PointingHandCursor);
    // As the default button, Enter in the form starts a search.
    m_cerca->setDefault(true);
    connect(m_cerca, &QPushButton::clicked, this, [this] { query(); });
    m_csv = bottoneContornato(QStringLiteral("Scarica CSV"), QStringLiteral("download"), QStringLiteral("storicoCsv"), card);
    // A layout inside the CSV button holds the spinner at its left, where the icon sits;
    // renderForm swaps them while exporting.
    auto *csvInside = new QHBoxLayout(m_csv);
    csvInside->setContentsMargins(16, 0, 0, 0);
    m_csvRotella = new RotellaAttesa(16, {}, m_csv);
    m_csvRotella->setObjectName(QStringLiteral("storicoCsvRotella"));
    m_csvRotella->hide();
    csvInside->addWidget(m_csvRotella, 0, Qt::AlignLeft | Qt::AlignVCenter);
    csvInside->addStretch();
    // The export runs detached; esporta itself refuses a second start while one is running.
    connect(m_csv, &QPushButton::clicked, this, [this] { spawn(esporta()); });
    buttons->addWidget(m_cerca, 1);
    buttons->addWidget(m_csv, 1);
    form->addLayout(buttons);
    column->addWidget(card);

    m_risultato = new QWidget(content);
    m_risultato->setObjectName(QStringLiteral("storicoRisultato"));
    m_risultatoLayout = new QVBoxLayout(m_risultato);
    m_risultatoLayout->setContentsMargins(0, 0, 0, 0);
    m_risultatoLayout->setSpacing(8);
    column->addWidget(m_risultato);
    column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("storicoScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);

    ScaffoldArgs args;
    args.title = QStringLiteral("Storico");
    args.backgroundIcon = QStringLiteral("history");
    ContentScaffold::riempi(this, m_scroll, args);

    // Every change of the report redraws both parts; an error seen once loading has ended is kept
    // in m_errore until the next query clears it.
    connect(&m_report, &StateHolder::changed, this, [this] {
        if (!m_report.isLoading() && m_report.hasError())
            m_errore = ApiClient::errMessage(m_report.error());
        renderResult();
        renderForm();
    });
    // With a parent the scope may already be reachable; otherwise event() tries again later.
    if (parent)
        bind();
    render();
}

bool HistoryScreen::event(QEvent *event)
{
    // Binding is retried at each reparent or show until a StateScope is found; once bound, this no
    // longer runs.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void HistoryScreen::bind()
{
    // Without a scope above, the screen stays unbound and keeps showing the hint card.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // The default start is one week before the scope's clock.
    m_from = adesso().addSecs(-kSettimana);
    QPointer<HistoryScreen> self(this);
    // The first search runs once the hint has been drawn.
    QTimer::singleShot(0, this, [this] {
        // m_primaRicerca makes the automatic search run once even if bind runs again, and the
        // scope check skips it if the scope went away before the timer fired.
        if (!m_primaRicerca && m_scope) {
            m_primaRicerca = true;
            query();
        }
    });
    render();
}

QDateTime HistoryScreen::adesso() const
{
    // The scope's clock once bound, the system clock before that.
    return m_scope ? m_scope->clock().now() : QDateTime::currentDateTime();
}

QDate HistoryScreen::fineEffettiva() const
{
    // With no end chosen, the range ends today by adesso.
    return (m_to ? *m_to : adesso()).date();
}

bool HistoryScreen::manager() const
{
    // False when there are no services or no signed-in user.
    const ShellServices *services = ShellServices::of(this);
    const auto user = services ? services->user() : std::nullopt;
    return user && user->canManage();
}

QString HistoryScreen::fotoUrl(const QString &url) const
{
    // Photo addresses are completed against the server base; before binding that base is empty.
    return PhotoIconButton::fullUrl(url, m_scope ? m_scope->authStorage().serverBase() : QString());
}

void HistoryScreen::setType(const QString &type)
{
    m_type = type;
    renderForm();
}

void HistoryScreen::setFrom(const QDate &day)
{
    // Only the date matters downstream: query, export and renderForm all read .date().
    m_from = day.startOfDay();
    renderForm();
}

void HistoryScreen::setTo(const QDate &day)
{
    m_to = day.startOfDay();
    renderForm();
}

void HistoryScreen::render()
{
    renderForm();
    renderResult();
}

// A focused button that is disabled would hand the focus to the next widget in the chain, a
// list far down the page, which then scrolls into sight: the focus waits on the page instead and
// comes back when the button does.
void HistoryScreen::abilita(QPushButton *button, bool enabled)
{
    // Unchanged state is a no-op, so m_fuocoDa is left alone.
    if (button->isEnabled() == enabled)
        return;
    if (!enabled && button->hasFocus()) {
        m_scroll->setFocus(Qt::OtherFocusReason);
        m_fuocoDa = button;
    }
    button->setEnabled(enabled);
    if (enabled && m_fuocoDa == button) {
        m_fuocoDa = nullptr;
        if (m_scroll->hasFocus())
            button->setFocus(Qt::OtherFocusReason);
    }
}

void HistoryScreen::renderForm()
{
    // The start falls back to seven days before today when none is set.
    const QDate today = adesso().date();
    const QDate from = m_from.isValid() ? m_from.date() : today.addDays(-7);
    const QDate to = fineEffettiva();
    m_da->setValue(from);
    // The start may go from three years back up to the end date, and the end from the start date
    // up to today, so neither tile can cross the other or pass today.
    m_da->setRange(adesso().addSecs(-kTreAnni).date(), to);
    m_a->setValue(to);
    m_a->setRange(from, today);
    // A type the combo does not know leaves its current choice in place.
    const int index = m_tipo->findData(m_type);
    if (index >= 0)
        m_tipo->setCurrentIndex(index);
    // Search is disabled while the report loads, CSV while an export runs.
    abilita(m_cerca, !m_report.isLoading());
    abilita(m_csv, !m_exporting);
    m_csv->setIcon(m_exporting ? QIcon() : materialIcon(QStringLiteral("download"), accentOf(this), 18));
    m_csvRotella->setVisible(m_exporting);
}

void HistoryScreen::renderResult()
{
    // Cleared first; the lists' activation lambdas check their index against the current
    // m_sezioni.
    m_sezioni.clear();
    // Every item is taken out, spacers included; widgets are hidden at once so the old content
    // vanishes now, and deleted through the event loop.
    while (QLayoutItem *item = m_risultatoLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto cardWith = [this](const QString &name, const QString &text, bool errore = false) {
        auto *card = scheda(m_risultato, name);
        if (errore)
            setThemeStyleSheet(card, [](const ThemeColors &c) {
                return QStringLiteral("QFrame#storicoErrore { background: %1; border: none; border-radius: 14px; }").arg(rgbaCss(c.danger, 0.08));
            });
        auto *l = new QVBoxLayout(card);
        l->setContentsMargins(16, 14, 16, 14);
        auto *label = etichetta(text, card, {}, name + QStringLiteral("Testo"));
        if (errore)
            label->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
        l->addWidget(label);
        m_risultatoLayout->addWidget(card);
    };
    // Precedence: error, then loading, then no data yet, then an empty report, then the sections.
    if (m_errore) {
        cardWith(QStringLiteral("storicoErrore"), *m_errore, true);
        return;
    }
    if (m_report.isLoading()) {
        auto *spinner = new RotellaAttesa(32, {}, m_risultato);
        spinner->setObjectName(QStringLiteral("storicoAttesa"));
        m_risultatoLayout->addSpacing(24);
        m_risultatoLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    // Before the first query finishes there is no data, and the hint card shows.
    if (!m_report.hasData()) {
        cardWith(QStringLiteral("storicoSuggerimento"), QStringLiteral("Scegli un intervallo e premi Cerca per vedere i dati."));
        return;
    }
    m_sezioni = sezioniStorico(*m_report.data());
    if (m_sezioni.isEmpty()) {
        cardWith(QStringLiteral("storicoVuoto"), QStringLiteral("Nessun risultato per il filtro."));
        return;
    }
    for (int s = 0; s < m_sezioni.size(); ++s) {
        const SezioneStorico &sezione = m_sezioni.at(s);
        static const QString nomi[] = {QStringLiteral("Pulizie"), QStringLiteral("Temperature"), QStringLiteral("Scadenze")};
        // Indexed by the section's type, so the enum's values must stay Pulizie, Temperature,
        // Scadenze as 0, 1, 2.
        const QString nome = nomi[int(sezione.tipo)];
        auto *header = etichetta(sezione.titolo, m_risultato, {}, QStringLiteral("storicoSezione") + nome);
        header->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
        // No space above the first header, 8 pixels above each later one.
        m_risultatoLayout->addSpacing(s == 0 ? 0 : 8);
        m_risultatoLayout->addWidget(header);
        auto *lista = new ListaDipinta(ListaDipinta::Forma::Schede, m_risultato);
        lista->setObjectName(QStringLiteral("storicoLista") + nome);
        lista->setRighe(sezione.righe);
        // The lambda keeps the section's index, not a reference; since m_sezioni is rebuilt on
        // each render, the index is checked against the current list before use.
        connect(lista, &ListaDipinta::attivata, this, [this, s, lista](int index) {
            if (s < m_sezioni.size())
                attivata(m_sezioni.at(s), lista, index);
        });
        m_risultatoLayout->addWidget(lista);
    }
}

void HistoryScreen::attivata(const SezioneStorico &sezione, ListaDipinta *lista, int index)
{
    // An index outside the section's records is ignored.
    if (index < 0 || index >= sezione.record.size())
        return;
    const QJsonObject record = sezione.record.at(index);
    switch (sezione.tipo) {
    case SezioneStorico::Tipo::Pulizie:
        openChecklist(record);
        break;
    case SezioneStorico::Tipo::Temperature:
        openTemperature(record);
        break;
    case SezioneStorico::Tipo::Scadenze: {
        // Expiry rows without a token do nothing, as their row was drawn inactive.
        const QString token = testo(record, "qr_token");
        if (!token.isEmpty())
            spawn(openProduct(token, lista, index));
        break;
    }
    }
}

// Sets a fetch on m_report for the current range and type and starts it; an unbound screen does
// nothing.
void HistoryScreen::query()
{
    if (!m_scope)
        return;
    // Clearing the old error first lets the spinner show in its place.
    m_errore.reset();
    // Values are copied now, so later edits of the form do not change a fetch already running.
    const QDate from = m_from.date();
    const QDate to = fineEffettiva();
    const QString type = m_type;
    // The fetch holds only a guarded scope; if the scope is gone when it runs, it fails with
    // "sessione chiusa" and that shows in the error card.
    QPointer<StateScope> scope(m_scope);
    m_report.setFetch([scope, from, to, type]() -> QCoro::Task<QJsonObject> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const std::shared_ptr<HaccpApi> api = scope->haccpApi();
        if (!api)
            throw AppError(QStringLiteral("sessione chiusa"));
        QJsonObject answer = co_await api->report(from, to, type);
        co_return answer;
    });
    // reload starts the fetch; m_report's changed signal then drives every redraw.
    m_report.reload();
}

QCoro::Task<> HistoryScreen::esporta()
{
    // One export at a time, and none while unbound.
    if (m_exporting || !m_scope)
        co_return;
    // Checked after the awaits, since the screen may be deleted while waiting.
    QPointer<HistoryScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // The process's, not the session's: the file can be opened after the session is gone.
    Platform &platform = m_scope->platform();
    // Range and type are fixed here, before the first await.
    const QDate from = m_from.date();
    const QDate to = fineEffettiva();
    const QString type = m_type;
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    // Set before the first await, so a second click is refused and renderForm shows the spinner.
    m_exporting = true;
    renderForm();
    std::optional<QString> path;
    std::exception_ptr failure;
    try {
        if (!api)
            throw AppError(QStringLiteral("sessione chiusa"));
        const QByteArray bytes = co_await api->exportCsvBytes(from, to, type);
        // An empty answer is no export: nothing is written and nothing announced as saved.
        if (bytes.isEmpty())
            throw AppError(QStringLiteral("il server non ha mandato dati"));
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        // The bytes are handed to the platform under the name from nomeCsvStorico; the returned
        // path is what the snack shows.
        const QString saved = co_await deliverFile(platform, bytes, nomeCsvStorico(type, from, to));
        path = saved;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the screen gone there is nothing to reset or announce.
    if (!self)
        co_return;
    // Reset on both outcomes, before any message shows.
    m_exporting = false;
    renderForm();
    if (failure) {
        showAppSnack(this, QStringLiteral("Errore export: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // Shows the saved path through showSnackApriFile, given the platform and that path.
    showSnackApriFile(this, platform, QStringLiteral("CSV salvato: ") + *path, *path);
}

// The list is guarded and the token taken by value, since the coroutine outlives the call that
// started it.
QCoro::Task<> HistoryScreen::openProduct(QString token, QPointer<ListaDipinta> lista, int riga)
{
    if (!m_scope)
        co_return;
    QPointer<HistoryScreen> self(this);
    TastiInAttesa tasti(this);
    if (lista) {
        // The tapped row is marked busy; the callback handed to mostraOccupato clears the mark,
        // checking first that the list still exists.
        lista->setRigaOccupata(riga);
        tasti.mostraOccupato([lista] {
            if (lista)
                lista->setRigaOccupata(-1);
        });
    }
    // The API is taken from the scope before the first await.
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    QJsonObject reply;
    try {
        reply = co_await api->expiryItemByQr(token);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Given up with Escape: its failure is no news.
        if (self && !tasti.annullata())
            showAppSnack(self, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // A reply that arrives after the screen is gone or after Escape is dropped.
    if (!self || tasti.annullata())
        co_return;
    // The reply is tagged with "_source": "item" before it reaches the page maker.
    reply.insert(QStringLiteral("_source"), QStringLiteral("item"));
    // The lot detail by default; tests hand in their own page maker.
    QWidget *page = m_paginaLotto ? m_paginaLotto(reply) : nullptr;
    if (!page)
        co_return;
    // The page is handed to tasti before it is pushed.
    tasti.apre(page);
    // With no router to push onto, the page is deleted.
    if (AppRouter *router = AppRouter::of(this))
        router->push(page, this);
    else
        page->deleteLater();
}

// ---- record sheets ----

QWidget *HistoryScreen::riquadroRettifica(const QJsonObject &record, const QString &titolo, const QString &bottone, bool checklist)
{
    // Created without a parent; the sheet's column adopts it when it is added.
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("storicoRiquadroRettifica"));
    const QColor accent = accentOf(this);
    setThemeStyleSheet(box, [](const ThemeColors &c) {
        return QStringLiteral("QFrame#storicoRiquadroRettifica { background: %1; border-radius: 12px; }").arg(rgbaCss(c.accent, 0.08));
    });
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel(box);
    setIconPixmap(icon, QStringLiteral("history_edu"), accent, 18);
    head->addWidget(icon);
    auto *heading = etichetta(titolo, box, QStringLiteral("titleSmall"), QStringLiteral("storicoRettificaTitolo"));
    head->addWidget(heading, 1);
    column->addLayout(head);
    column->addWidget(etichetta(testo(record, "rectification_reason"), box, {}, QStringLiteral("storicoRettificaMotivo")));
    // "da" and the corrector's name, or "—" when empty; the time is added only when rectified_at
    // is present.
    QString by = QStringLiteral("da ") + primoNonVuoto({testo(record, "rectified_by_name")}, QStringLiteral("—"));
    if (presente(record, "rectified_at"))
        by += QStringLiteral(" il ") + Formato::istante(record.value(QStringLiteral("rectified_at")));
    column->addWidget(etichetta(by, box, QStringLiteral("muted"), QStringLiteral("storicoRettificaDa")));
    const std::optional<qint64> id = idStorico(record.value(QStringLiteral("id")));
    // The see-before button appears only when the record's id parses; the checklist flag picks
    // which history opens.
    if (id) {
        auto *storia = new QPushButton(bottone, box);
        storia->setObjectName(QStringLiteral("storicoVediPrima"));
        storia->setIcon(materialIcon(QStringLiteral("visibility"), accent, 18));
        storia->setCursor(Qt::PointingHandCursor);
        // The button is passed along so the history coroutine can mark it busy and ignore a second
        // click.
        connect(storia, &QPushButton::clicked, this, [this, id = *id, checklist, storia] {
            spawn(checklist ? mostraStoriaChecklist(id, storia) : mostraStoria(id, storia));
        });
        column->addWidget(storia, 0, Qt::AlignLeft);
    }
    return box;
}

// Builds the sheet for one temperature reading and opens it.
void HistoryScreen::openTemperature(const QJsonObject &r)
{
    auto *content = new QWidget;
    const QString point = testo(r, "point_name");
    // The sheet's title is the point name, or "Punto" when empty.
    QVBoxLayout *column = colonnaFoglio(content, QStringLiteral("foglioTemperatura"), primoNonVuoto({point}, QStringLiteral("Punto")),
                                        QStringLiteral("foglioTitolo"), 10);
    column->addWidget(etichetta(Formato::giorno(r.value(QStringLiteral("log_date"))) + u' ' + Formato::ora(r.value(QStringLiteral("log_time")))
                                    + chiStorico(r),
                                content, QStringLiteral("muted"), QStringLiteral("foglioQuando")));
    column->addWidget(divisore(content));
    const bool inRange = r.value(QStringLiteral("in_range")).toBool();
    auto *valueRow = new QHBoxLayout;
    valueRow->setSpacing(10);
    auto *icon = new QLabel(content);
    setIconPixmap(icon, QStringLiteral("thermostat"), inRange ? successOf(this) : dangerOf(this), 28);
    valueRow->addWidget(icon);
    auto *value = etichetta(Formato::temperatura(r.value(QStringLiteral("temperature"))), content, {}, QStringLiteral("foglioValore"));
    value->setWordWrap(false);
    value->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800;"));
    valueRow->addWidget(value);
    auto *esito = etichetta(inRange ? QStringLiteral("Nei limiti") : QStringLiteral("Fuori limiti"), content, {}, QStringLiteral("foglioEsito"));
    setThemeStyleSheet(esito, [inRange](const ThemeColors &c) {
        return QStringLiteral("color: %1; font-weight: 600;").arg((inRange ? c.success : c.danger).name());
    });
    valueRow->addWidget(esito, 1);
    column->addLayout(valueRow);
    // The limits row shows when at least one threshold is present; a missing one reads as "—"
    // through limiteStorico.
    if (presente(r, "min_threshold") || presente(r, "max_threshold"))
        column->addWidget(etichetta(QStringLiteral("Limiti: min ") + limiteStorico(r.value(QStringLiteral("min_threshold"))) + QStringLiteral(" • max ")
                                        + limiteStorico(r.value(QStringLiteral("max_threshold"))),
                                    content, QStringLiteral("muted"), QStringLiteral("foglioLimiti")));
    const QString notes = testo(r, "notes");
    if (!notes.isEmpty()) {
        column->addWidget(etichetta(QStringLiteral("Note"), content, QStringLiteral("titleSmall")));
        column->addWidget(etichetta(notes, content, {}, QStringLiteral("foglioNote")));
    }
    // Records that replaced an earlier version carry supersedes_id and get the correction box.
    if (presente(r, "supersedes_id"))
        column->addWidget(riquadroRettifica(r, QStringLiteral("Registrazione rettificata"), QStringLiteral("Vedi cosa c'era prima"), false));
    // Offered only to managers and only for records whose id parses, the same check
    // rettificaTemperatura makes again.
    if (manager() && idStorico(r.value(QStringLiteral("id")))) {
        auto *rettifica = bottoneContornato(QStringLiteral("Rettifica"), QStringLiteral("edit_note"), QStringLiteral("foglioRettifica"), content);
        // The record is copied into the lambda; the sheet closes first and the dialog opens
        // afterwards.
        connect(rettifica, &QPushButton::clicked, this, [this, content, r] {
            BottomSheet::closeWith(content);
            spawn(rettificaTemperatura(r));
        });
        column->addWidget(rettifica);
        column->addWidget(etichetta(QStringLiteral("La registrazione originale non viene cancellata: resta consultabile."), content,
                                    QStringLiteral("muted")));
    }
    const QString photo = testo(r, "photo_url");
    if (!photo.isEmpty()) {
        // The reading's photo fills the sheet's width; tapping opens the viewer titled with the
        // point name.
        auto *foto = new FotoRemota(fotoUrl(photo), QSize(200, 200), content);
        foto->setObjectName(QStringLiteral("foglioFoto"));
        foto->setLarghezzaPiena(true);
        foto->setRaggio(12);
        const QString title = primoNonVuoto({point}, QStringLiteral("Foto"));
        connect(foto, &FotoRemota::toccata, this, [this, foto, title] { showFullImage(foto->address(), title); });
        column->addWidget(foto);
    }
    column->addStretch(1);
    // A captureless lambda coroutine takes its arguments as parameters, which are copied into the
    // coroutine frame; captures would live in the lambda temporary, gone when this statement ends.
    spawn([](QPointer<HistoryScreen> self, QWidget *content) -> QCoro::Task<> {
        if (self)
            co_await BottomSheet::open(self, content);
    }(this, content));
}

// Builds the sheet for one checklist record and opens it.
void HistoryScreen::openChecklist(const QJsonObject &r)
{
    auto *content = new QWidget;
    const QString title = primoNonVuoto({testo(r, "template_title"), testo(r, "title")}, QStringLiteral("Pulizia"));
    const QJsonArray items = voci(r);
    // Only status "complete" colours the outcome line in the success colour; anything else uses
    // warning.
    const bool complete = testo(r, "status") == QLatin1String("complete");
    QVBoxLayout *column = colonnaFoglio(content, QStringLiteral("foglioChecklist"), title, QStringLiteral("foglioTitolo"), 10);
    auto *esito = etichetta(Formato::giorno(r.value(QStringLiteral("log_date"))) + chiStorico(r) + QStringLiteral("  •  ")
                                + Formato::esito(testo(r, "status"), items),
                            content, {}, QStringLiteral("foglioEsito"));
    setThemeStyleSheet(esito, [complete](const ThemeColors &c) {
        return QStringLiteral("color: %1; font-weight: 600;").arg((complete ? c.success : c.warning).name());
    });
    column->addWidget(esito);
    if (presente(r, "supersedes_id"))
        column->addWidget(
            riquadroRettifica(r, QStringLiteral("Compilazione rettificata"), QStringLiteral("Vedi cosa era stato spuntato prima"), true));
    if (manager() && idStorico(r.value(QStringLiteral("id")))) {
        auto *rettifica = bottoneContornato(QStringLiteral("Rettifica"), QStringLiteral("edit_note"), QStringLiteral("foglioRettifica"), content);
        connect(rettifica, &QPushButton::clicked, this, [this, content, r] {
            BottomSheet::closeWith(content);
            spawn(rettificaChecklist(r));
        });
        column->addWidget(rettifica);
    }
    column->addWidget(divisore(content));
    // One row per item: a check box icon, its description, and either its photo or a required
    // mark.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("foglioVoce"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(10);
        const bool checked = item.value(QStringLiteral("checked")).toBool();
        auto *box = new QLabel(row);
        setIconPixmap(box, checked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                      checked ? successOf(this) : mutedOf(this), 22);
        h->addWidget(box);
        h->addWidget(etichetta(testo(item, "description"), row), 1);
        const QString photo = testo(item, "photo_url");
        // An item with a photo shows the thumbnail; the "obbligatorio" mark appears only when
        // there is no photo.
        if (!photo.isEmpty()) {
            auto *thumb = new FotoRemota(fotoUrl(photo), QSize(38, 38), row);
            thumb->setObjectName(QStringLiteral("foglioVoceFoto"));
            const QString label = testo(item, "description");
            connect(thumb, &FotoRemota::toccata, this, [this, thumb, label] { showFullImage(thumb->address(), label); });
            h->addWidget(thumb);
        } else if (item.value(QStringLiteral("required")).toBool()) {
            auto *required = etichetta(QStringLiteral("obbligatorio"), row, QStringLiteral("muted"), QStringLiteral("foglioObbligatorio"));
            required->setWordWrap(false);
            required->setStyleSheet(fontSizeCss(11.5));
            h->addWidget(required);
        }
        column->addWidget(row);
    }
    const QString notes = testo(r, "notes");
    if (!notes.isEmpty()) {
        column->addWidget(etichetta(QStringLiteral("Note"), content, QStringLiteral("titleSmall")));
        column->addWidget(etichetta(notes, content, {}, QStringLiteral("foglioNote")));
    }
    QStringList photos;
    // The record's photos, from "photo_urls_json", keeping only non-empty strings.
    for (const QJsonValue &v : elenco(r, QStringLiteral("photo_urls_json"))) {
        if (v.isString() && !v.toString().isEmpty())
            photos.append(v.toString());
    }
    if (!photos.isEmpty()) {
        column->addWidget(etichetta(QStringLiteral("Foto"), content, QStringLiteral("titleSmall")));
        auto *wrap = new QWidget(content);
        wrap->setObjectName(QStringLiteral("foglioFotoGruppo"));
        auto *flow = new FlowLayout(wrap, 8);
        for (const QString &photo : std::as_const(photos)) {
            auto *thumb = new FotoRemota(fotoUrl(photo), QSize(90, 90), wrap);
            thumb->setObjectName(QStringLiteral("foglioFoto"));
            thumb->setRiquadro(true);
            // Tapping a photo opens the viewer titled with the checklist's title.
            connect(thumb, &FotoRemota::toccata, this, [this, thumb, title] { showFullImage(thumb->address(), title); });
            flow->addWidget(thumb);
        }
        column->addWidget(wrap);
    }
    column->addStretch(1);
    spawn([](QPointer<HistoryScreen> self, QWidget *content) -> QCoro::Task<> {
        if (self)
            co_await BottomSheet::open(self, content);
    }(this, content));
}

void HistoryScreen::showFullImage(const QString &address, const QString &title)
{
    // The record sheets zoom a photo up to five times.
    VisoreFoto::apri(this, address, title, 5.0);
}

// ---- corrections ----

QCoro::Task<> HistoryScreen::rettificaTemperatura(QJsonObject reading)
{
    // Needs a bound screen and a record whose id parses.
    const std::optional<qint64> id = idStorico(reading.value(QStringLiteral("id")));
    if (!m_scope || !id)
        co_return;
    QPointer<HistoryScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // One state shared by the dialog's lambdas, the close guard and the save coroutine.
    auto r = std::make_shared<Rettifica>();
    QVBoxLayout *column = cornice(*r, this, QStringLiteral("rettificaTemperaturaDialog"), QStringLiteral("Rettifica registrazione"));
    // The column's parent widget is the scroll body that cornice created.
    QWidget *body = column->parentWidget();
    column->addWidget(etichetta(primoNonVuoto({testo(reading, "point_name")}, QStringLiteral("Punto")) + QStringLiteral(" — ")
                                    + Formato::giorno(reading.value(QStringLiteral("log_date"))) + u' '
                                    + Formato::ora(reading.value(QStringLiteral("log_time"))),
                                body, QStringLiteral("muted")));
    auto *note = etichetta(QStringLiteral("La data e l'ora della misurazione non cambiano: cambia il valore."), body, QStringLiteral("muted"));
    note->setStyleSheet(fontSizeCss(11.5));
    column->addWidget(note);
    column->addWidget(etichetta(QStringLiteral("Temperatura corretta (°C)"), body, QStringLiteral("titleSmall")));
    r->valore = new QLineEdit(body);
    r->valore->setObjectName(QStringLiteral("rettificaValore"));
    r->valore->setAccessibleName(QStringLiteral("Temperatura corretta (°C)"));
    r->valore->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    const QJsonValue t = reading.value(QStringLiteral("temperature"));
    // A number gives up to 15 significant digits, text is kept as is, and the decimal point
    // becomes a comma: 4.5 shows as "4,5".
    const QString start = t.isDouble() ? QString::number(t.toDouble(), 'g', 15) : t.isString() ? t.toString() : QString();
    const QString valoreIniziale = QString(start).replace(u'.', u',');
    r->valore->setText(valoreIniziale);
    column->addWidget(r->valore);
    r->erroreValore = erroreCampo(body, QStringLiteral("rettificaValoreErrore"));
    column->addWidget(r->erroreValore);
    column->addWidget(etichetta(QStringLiteral("Motivo della rettifica"), body, QStringLiteral("titleSmall")));
    r->motivo = campoMotivo(body, QStringLiteral("es. errore di digitazione: la sonda segnava -18,5"), QStringLiteral("rettificaMotivo"));
    r->motivo->setAccessibleName(QStringLiteral("Motivo della rettifica"));
    column->addWidget(r->motivo);
    r->erroreMotivo = erroreCampo(body, QStringLiteral("rettificaMotivoErrore"));
    column->addWidget(r->erroreMotivo);
    finisci(*r, column, QStringLiteral("rettifica"));
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    // The connection lives as long as the dialog and holds r, so the state stays alive while the
    // dialog exists.
    QObject::connect(r->ok, &QPushButton::clicked, r->dialog, [r, api, id = *id] { spawn(salvaTemperatura(r, api, id)); });
    // The value starts filled in: only a changed value or a reason is worth a question.
    chiediPrimaDiChiudere(r->dialog, [rw = std::weak_ptr<Rettifica>(r), valoreIniziale] {
        const auto r = rw.lock();
        // The guard holds only a weak pointer, so it does not keep the state alive on its own; no
        // question is asked while saving.
        return r && !r->saving && (r->valore->text() != valoreIniziale || r->scritto());
    });
    // Rendered once before showing, so the buttons and the scroll height start right.
    r->render();
    r->valore->setFocus();
    // Accepted only comes from concludi after a successful save.
    const int code = co_await attendiDialogo(r->dialog);
    if (code != QDialog::Accepted || !self || !scope)
        co_return;
    // The scope is told activity and data changed, the user is told the original stays available,
    // and the current search runs again to show the correction.
    notifyAttivitaChanged(*scope);
    notifyDataChanged(*scope);
    showAppSnack(self, QStringLiteral("Registrazione rettificata. L'originale resta consultabile."));
    self->query();
}

QCoro::Task<> HistoryScreen::rettificaChecklist(QJsonObject checklist)
{
    const std::optional<qint64> id = idStorico(checklist.value(QStringLiteral("id")));
    if (!m_scope || !id)
        co_return;
    QPointer<HistoryScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    auto r = std::make_shared<Rettifica>();
    // The dialog edits a copy of the record's items, never the record itself.
    for (const QJsonValue &v : voci(checklist))
        r->copia.append(v.toObject());
    QVBoxLayout *column = cornice(*r, this, QStringLiteral("rettificaChecklistDialog"), QStringLiteral("Rettifica compilazione"));
    QWidget *body = column->parentWidget();
    column->addWidget(etichetta(primoNonVuoto({testo(checklist, "template_title"), testo(checklist, "title")}, QStringLiteral("Pulizia"))
                                    + QStringLiteral(" — ") + Formato::giorno(checklist.value(QStringLiteral("log_date"))),
                                body, QStringLiteral("muted")));
    auto *note = etichetta(QStringLiteral("La data della registrazione non cambia: cambia cosa risulta fatto."), body, QStringLiteral("muted"));
    note->setStyleSheet(fontSizeCss(11.5));
    column->addWidget(note);
    for (qsizetype i = 0; i < r->copia.size(); ++i) {
        const QJsonValue d = r->copia.at(i).value(QStringLiteral("description"));
        // Items without a description are labelled by position from 1: the first is "Voce 1".
        auto *box = new QCheckBox(d.isString() ? d.toString() : QStringLiteral("Voce %1").arg(i + 1), body);
        box->setObjectName(QStringLiteral("rettificaVoce%1").arg(i));
        box->setChecked(r->copia.at(i).value(QStringLiteral("checked")).toBool());
        // The lambda writes the new state into copia at the box's own index; it holds a weak
        // pointer and does nothing once the state is gone.
        QObject::connect(box, &QCheckBox::toggled, body, [rw = std::weak_ptr<Rettifica>(r), i](bool on) {
            if (auto r = rw.lock())
                r->copia[i].insert(QStringLiteral("checked"), on);
        });
        r->caselle.append(box);
        column->addWidget(box);
    }
    column->addWidget(etichetta(QStringLiteral("Motivo della rettifica"), body, QStringLiteral("titleSmall")));
    r->motivo = campoMotivo(body, QStringLiteral("es. la seconda voce non era stata eseguita"), QStringLiteral("rettificaMotivo"));
    r->motivo->setAccessibleName(QStringLiteral("Motivo della rettifica"));
    column->addWidget(r->motivo);
    r->erroreMotivo = erroreCampo(body, QStringLiteral("rettificaMotivoErrore"));
    column->addWidget(r->erroreMotivo);
    finisci(*r, column, QStringLiteral("rettifica"));
    // The dialog is capped at the window's height less 40, but never below 320.
    r->dialog->setMaximumHeight(std::max(320, window()->height() - 40));
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    QObject::connect(r->ok, &QPushButton::clicked, r->dialog, [r, api, id = *id] { spawn(salvaChecklist(r, api, id)); });
    // The snapshot is taken before any box is toggled, so the question is asked when any checkbox
    // differs from it or a reason has been typed.
    chiediPrimaDiChiudere(r->dialog, [rw = std::weak_ptr<Rettifica>(r), copiaIniziale = r->copia] {
        const auto r = rw.lock();
        return r && !r->saving && (r->copia != copiaIniziale || r->scritto());
    });
    r->render();
    const int code = co_await attendiDialogo(r->dialog);
    if (code != QDialog::Accepted || !self || !scope)
        co_return;
    notifyAttivitaChanged(*scope);
    notifyDataChanged(*scope);
    showAppSnack(self, QStringLiteral("Compilazione rettificata. La precedente resta consultabile."));
    self->query();
}

// ---- version histories ----

// A record's versions; nothing when they could not be had (the snack says why) or the screen is gone.
QCoro::Task<std::optional<QList<QJsonObject>>> HistoryScreen::versioniDi(qint64 id, bool checklist, const TastiInAttesa &tasti)
{
    // Nothing when unbound, on failure, when the screen is gone or after Escape.
    if (!m_scope)
        co_return std::nullopt;
    QPointer<HistoryScreen> self(this);
    const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
    QList<QJsonObject> versions;
    try {
        // The checklist flag picks which history endpoint is asked.
        if (checklist)
            versions = co_await api->storiaChecklist(id);
        else
            versions = co_await api->storiaTemperatura(id);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Given up with Escape: its failure is no news.
        if (self && !tasti.annullata())
            showAppSnack(self, QStringLiteral("Storia non disponibile: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return std::nullopt;
    }
    // An answer arriving after the screen is gone or after Escape is dropped.
    if (!self || tasti.annullata())
        co_return std::nullopt;
    co_return versions;
}

QCoro::Task<> HistoryScreen::mostraStoria(qint64 id, QPointer<QWidget> bottone)
{
    QPointer<HistoryScreen> self(this);
    // A busy button means its history is already loading; a second click is ignored.
    if (bottone && occupato(bottone))
        co_return;
    TastiInAttesa tasti(this);
    // The Occupato is handed to tasti, which decides when the busy mark ends.
    if (bottone)
        tasti.mostraOccupato(std::make_shared<Occupato>(bottone));
    const std::optional<QList<QJsonObject>> versions = co_await versioniDi(id, false, tasti);
    if (!versions || !self)
        co_return;
    auto *content = new QWidget;
    QVBoxLayout *column = colonnaFoglio(content, QStringLiteral("storiaTemperatura"), QStringLiteral("Storia della registrazione"),
                                          QStringLiteral("storiaTitolo"), 12);
    // Versions are listed in the order the server sent them.
    for (const QJsonObject &v : *versions) {
        // The version in force is the one with no superseded_by_id.
        const bool vigente = !presente(v, "superseded_by_id");
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("storiaVersione"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto *icon = new QLabel(row);
        setIconPixmap(icon, vigente ? QStringLiteral("check_circle") : QStringLiteral("history"), vigente ? successOf(this) : mutedOf(this),
                      24);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *value = etichetta(Formato::temperatura(v.value(QStringLiteral("temperature"))), row, {}, QStringLiteral("storiaValore"));
        // A replaced value is struck through and drawn in a muted colour.
        value->setStyleSheet(vigente ? QStringLiteral("font-weight: 700; font-size: 15px;")
                                     : QStringLiteral("font-weight: 700; font-size: 15px; color: palette(midlight); text-decoration: line-through;"));
        texts->addWidget(value);
        texts->addWidget(etichetta(vigente ? QStringLiteral("Valore vigente") : QStringLiteral("Sostituita da una rettifica"), row,
                                   QStringLiteral("muted"), QStringLiteral("storiaStato")));
        // Why this version replaced the one before, as the checklist versions say it.
        const QString reason = testo(v, "rectification_reason");
        if (!reason.isEmpty())
            texts->addWidget(etichetta(QStringLiteral("Motivo: ") + reason, row, QStringLiteral("muted"), QStringLiteral("storiaMotivo")));
        h->addLayout(texts, 1);
        // The time shows only when rectified_at is present.
        if (presente(v, "rectified_at")) {
            auto *when = etichetta(Formato::istante(v.value(QStringLiteral("rectified_at"))), row, QStringLiteral("muted"),
                                   QStringLiteral("storiaQuando"));
            when->setWordWrap(false);
            when->setStyleSheet(fontSizeCss(11.5));
            h->addWidget(when);
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    BottomSheetOptions options;
    options.scrollControlled = false;
    // The content is handed to tasti before the sheet opens.
    tasti.apre(content);
    co_await BottomSheet::open(self, content, options);
}

QCoro::Task<> HistoryScreen::mostraStoriaChecklist(qint64 id, QPointer<QWidget> bottone)
{
    QPointer<HistoryScreen> self(this);
    if (bottone && occupato(bottone))
        co_return;
    TastiInAttesa tasti(this);
    if (bottone)
        tasti.mostraOccupato(std::make_shared<Occupato>(bottone));
    const std::optional<QList<QJsonObject>> loaded = co_await versioniDi(id, true, tasti);
    if (!loaded || !self)
        co_return;
    const QList<QJsonObject> &versions = *loaded;
    auto *content = new QWidget;
    QVBoxLayout *column = colonnaFoglio(content, QStringLiteral("storiaChecklist"), QStringLiteral("Storia della compilazione"),
                                          QStringLiteral("storiaTitolo"), 8);
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const QJsonObject &v = versions.at(i);
        const QJsonArray items = voci(v);
        auto *block = new QWidget(content);
        block->setObjectName(QStringLiteral("storiaVersione"));
        auto *b = new QVBoxLayout(block);
        b->setContentsMargins(0, 6, 0, 6);
        b->setSpacing(4);
        b->addWidget(testaVersione(block, !presente(v, "superseded_by_id"), QStringLiteral("Versione vigente"),
                                   QStringLiteral("Superata da una rettifica")));
        // The done items of this version, counted with spuntata.
        const auto ticked = std::count_if(items.begin(), items.end(), [](const QJsonValue &x) { return spuntata(x); });
        // Three items with two done give "2 di 3 voci fatte • " followed by the lower-cased
        // outcome for the status.
        b->addWidget(etichetta(QStringLiteral("%1 di %2 voci fatte • ").arg(qint64(ticked)).arg(items.size())
                                   + Formato::esito(testo(v, "status"), QJsonArray()).toLower(),
                               block, {}, QStringLiteral("storiaConto")));
        const QString reason = testo(v, "rectification_reason");
        if (!reason.isEmpty())
            b->addWidget(etichetta(QStringLiteral("Motivo: ") + reason, block, QStringLiteral("muted"), QStringLiteral("storiaMotivo")));
        // Each version after the first lists what changed since the one above it in the list; the
        // first has nothing to compare with.
        if (i > 0) {
            for (const QString &line : differenzeChecklist(voci(versions.at(i - 1)), items)) {
                auto *l = etichetta(line, block, {}, QStringLiteral("storiaDifferenza"));
                l->setStyleSheet(QStringLiteral("font-weight: 600;"));
                b->addWidget(l);
            }
        }
        // A divider goes between blocks, none above the first.
        if (i > 0)
            column->addWidget(divisore(content));
        column->addWidget(block);
    }
    column->addStretch(1);
    tasti.apre(content);
    co_await BottomSheet::open(self, content);
}

} // namespace haccp
