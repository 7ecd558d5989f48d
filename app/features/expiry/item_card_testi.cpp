/*
 * Turns one stock item, or its card, into what the card shows: the badge text and colour, the
 * fractions chip, the type line, the quantity line, the parent of a portion, the card's controls
 * and the entries of its "Altro" menu. Each is a free function that returns a fresh value and
 * keeps nothing between calls; only the badge depends on a day, which the caller passes in.
 * coloreStato turns the badge's abstract colour into a theme colour, so one badge works on light
 * and dark themes.
 */
#include "features/expiry/item_card_testi.h"

#include "features/expiry/item_card_comune.h"

#include "features/scanner/lot_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/libera_alla_chiusura.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/foto_remota.h"
#include "widgets/occupato.h"
#include "widgets/photo_field.h"
#include "widgets/stile.h"

#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace haccp {

using schede::pulito;
using schede::attivo;

// Only magazzino is set: the card stays full size, with no fractions chip and no expand action.
ItemCard schedaMagazzino(ExpiryItem item)
{
    ItemCard card;
    card.item = std::move(item);
    card.magazzino = true;
    return card;
}

QColor coloreStato(ColoreStato colore, const ThemeColors &c)
{
    switch (colore) {
    case ColoreStato::Accent:
        return c.accent;
    case ColoreStato::Success:
        return c.success;
    // A removed item gets a neutral colour instead of a theme role: the theme text on dark, plain
    // black on light, both at 87% opacity.
    case ColoreStato::Rimosso: {
        QColor t = c.dark ? c.text : QColor(Qt::black);
        t.setAlphaF(0.87f);
        return t;
    }
    case ColoreStato::Danger:
        return c.danger;
    case ColoreStato::Warning:
        return c.warning;
    }
    // Reached only for a value outside the enum.
    return c.text;
}

// Checks run in order and the first match wins, so a divided item reads "Diviso" whatever its
// status, and a consumed or removed item never shows an expiry badge. Then the day count decides:
// expiry yesterday gives -1 and "Scaduto 1 gg" in Danger, expiry in 2 days "Scade tra 2 gg" in
// Warning, in 3 days "3 gg" in Success.
StatoScheda statoScheda(const ExpiryItem &item, const QDate &today)
{
    if (item.frazionato())
        return {QStringLiteral("Diviso"), ColoreStato::Accent};
    if (item.status == QLatin1String("consumed"))
        return {QStringLiteral("Consumato"), ColoreStato::Success};
    if (item.status == QLatin1String("removed"))
        return {QStringLiteral("Rimosso"), ColoreStato::Rimosso};
    const qint64 d = item.daysToExpiry(today);
    if (d < 0)
        return {QStringLiteral("Scaduto %1 gg").arg(-d), ColoreStato::Danger};
    if (d == 0)
        return {QStringLiteral("Scade oggi"), ColoreStato::Danger};
    if (d <= 2)
        return {QStringLiteral("Scade tra %1 gg").arg(d), ColoreStato::Warning};
    return {QStringLiteral("%1 gg").arg(d), ColoreStato::Success};
}

// With 4 fractions: 2 active gives "2 di 4 in magazzino", 4 active gives "4 porzioni", and 0
// active, or any count above 4, falls through to "4 frazioni".
QString testoFrazioni(int frazioni, qint64 porzioniAttive)
{
    if (frazioni <= 0)
        return {};
    if (porzioniAttive > 0 && porzioniAttive < frazioni)
        return QStringLiteral("%1 di %2 in magazzino").arg(porzioniAttive).arg(frazioni);
    if (porzioniAttive == frazioni)
        return frazioni == 1 ? QStringLiteral("1 porzione") : QStringLiteral("%1 porzioni").arg(frazioni);
    return frazioni == 1 ? QStringLiteral("1 frazione") : QStringLiteral("%1 frazioni").arg(frazioni);
}

QString rigaTipo(const ExpiryItem &item)
{
    // Any product type other than "lavorato", including none, reads as "Finito".
    QString out = item.productType == QLatin1String("lavorato") ? QStringLiteral("Lavorato") : QStringLiteral("Finito");
    if (!pulito(item.batchCode).isEmpty())
        out += QStringLiteral(" • Lotto ") + *item.batchCode;
    if (!pulito(item.fornitoreNome).isEmpty())
        out += QStringLiteral(" • ") + *item.fornitoreNome;
    return out;
}

// With residue 7.5 and total 10 kg the two differ by more than the tolerance, so the "Restano"
// form is used with the unit once, after the total; a residue within tolerance of the total, or
// one with no total, shows alone with its unit.
std::optional<QString> rigaQuantita(const ExpiryItem &item)
{
    if (!attivo(item) || !item.lotResiduo)
        return std::nullopt;
    const QString unita = item.lotUnita.value_or(QString());
    if (!item.lotQuantita)
        return Formato::quantita(*item.lotResiduo, unita);
    if (std::abs(*item.lotResiduo - *item.lotQuantita) > kTolleranzaQuantita)
        return QStringLiteral("Restano ") + Formato::quantita(*item.lotResiduo) + QStringLiteral(" di ")
               + Formato::quantita(*item.lotQuantita, unita);
    return Formato::quantita(*item.lotResiduo, unita);
}

std::optional<QString> rigaPorzioneDi(const ExpiryItem &item)
{
    const QString parent = pulito(item.parentProductName);
    if (!item.isFraction || parent.isEmpty())
        return std::nullopt;
    return QStringLiteral("Porzione di ") + parent;
}

// The order of appends is the keyboard order, so a new control must go where it should take focus.
// Togli stays for a divided item that is no longer active, and Altro is always appended, so the
// list is never empty.
QList<AzioneScheda> azioniScheda(const ItemCard &card)
{
    QList<AzioneScheda> out;
    if (!pulito(card.item.photoUrl).isEmpty())
        out.append(AzioneScheda::Foto);
    if (card.onApri)
        out.append(AzioneScheda::Apri);
    const bool active = attivo(card.item);
    if (active)
        out.append(card.item.usoAParti() ? AzioneScheda::Usa : AzioneScheda::Usato);
    if (active || card.item.diviso())
        out.append(AzioneScheda::Togli);
    if (active)
        out.append(AzioneScheda::Stampa);
    out.append(AzioneScheda::Altro);
    return out;
}

// An inactive item gets only the last three entries; an active one first gets one entry per label
// type, then a divider, then "dividi" unless it is itself a fraction.
QList<VoceMenu> vociMenu(const ExpiryItem &item)
{
    QList<VoceMenu> out;
    const bool active = attivo(item);
    if (active) {
        for (const QString &tipo : tipiEtichetta()) {
            const InfoTipo &info = infoTipo(tipo);
            out.append({tipo, info.verbo, info.icona});
        }
        out.append(VoceMenu{});
        if (!item.isFraction)
            out.append({QStringLiteral("dividi"), QStringLiteral("Dividi in parti"), QStringLiteral("call_split")});
    }
    out.append({QStringLiteral("scheda"), QStringLiteral("Scheda prodotto"), QStringLiteral("description")});
    out.append({QStringLiteral("lotti"), QStringLiteral("Lotti e QR"), QStringLiteral("qr_code_2")});
    out.append({QStringLiteral("nota"), QStringLiteral("Modifica nota"), QStringLiteral("edit_note")});
    return out;
}

} // namespace haccp
