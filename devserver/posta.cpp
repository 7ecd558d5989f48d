/*
 * Records outgoing mail instead of sending it. invia adds a row to the mail table, stamped with
 * the store's clock, and echoes it to stdout; perIndirizzo reads the rows back by recipient. The
 * address checks feed pronta, which decides whether a venue's stored mail settings count as
 * complete.
 */
#include "posta.h"

#include <QRegularExpression>
#include <QTextStream>

namespace devserver::posta {

void invia(Store &store, const QString &to, const QString &subject, const QString &text, const QJsonObject &extra)
{
    // The fields from extra are copied first, so a key named to, subject, text or sent_at in it is
    // overwritten by the arguments.
    QJsonObject row = extra;
    row.insert(QStringLiteral("to"), to);
    row.insert(QStringLiteral("subject"), subject);
    row.insert(QStringLiteral("text"), text);
    row.insert(QStringLiteral("sent_at"), Store::instantText(store.now()));
    store.table(kTable).insert(row);
    QTextStream out(stdout);
    out << "devserver: mail to " << to << " (" << subject << "): " << text << Qt::endl;
}

QList<QJsonObject> perIndirizzo(Store &store, const QString &to)
{
    return store.table(kTable).rows([&to](const QJsonObject &row) {
        return row.value(QStringLiteral("to")).toString().compare(to, Qt::CaseInsensitive) == 0;
    });
}

bool indirizzo(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("^[^@\\s<>\"]+@[^@\\s<>\".]+(\\.[^@\\s<>\".]+)+$"));
    return address.match(text).hasMatch();
}

bool mittente(const QString &text)
{
    static const QRegularExpression named(QStringLiteral("^[^<>]*<([^<>]+)>$"));
    const auto m = named.match(text.trimmed());
    return indirizzo(text.trimmed()) || (m.hasMatch() && indirizzo(m.captured(1)));
}

bool pronta(Store &store, qint64 envId)
{
    const auto rows = store.table(QStringLiteral("impostazioni_posta")).rows([envId](const QJsonObject &row) {
        return row.value(QStringLiteral("environment_id")).toInteger() == envId;
    });
    // Only the environment's first settings row is looked at; no row at all means not ready.
    if (rows.isEmpty())
        return false;
    const QJsonObject &s = rows.first();
    // The mailbox's login may be a plain name (many providers use one); the addresses must be addresses.
    const QString replyTo = s.value(QStringLiteral("smtp_reply_to")).toString();
    return !s.value(QStringLiteral("smtp_host")).toString().isEmpty() && !s.value(QStringLiteral("smtp_port")).toString().isEmpty()
           && mittente(s.value(QStringLiteral("smtp_from")).toString()) && (replyTo.isEmpty() || indirizzo(replyTo));
}

} // namespace devserver::posta
