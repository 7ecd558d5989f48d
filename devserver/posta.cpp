#include "posta.h"

#include <QTextStream>

namespace devserver::posta {

void invia(Store &store, const QString &to, const QString &subject, const QString &text, const QJsonObject &extra)
{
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

bool pronta(Store &store, qint64 envId)
{
    const auto rows = store.table(QStringLiteral("impostazioni_posta")).rows([envId](const QJsonObject &row) {
        return row.value(QStringLiteral("environment_id")).toInteger() == envId;
    });
    if (rows.isEmpty())
        return false;
    const QJsonObject &s = rows.first();
    return !s.value(QStringLiteral("smtp_host")).toString().isEmpty() && !s.value(QStringLiteral("smtp_port")).toString().isEmpty()
           && !s.value(QStringLiteral("smtp_from")).toString().isEmpty();
}

} // namespace devserver::posta
