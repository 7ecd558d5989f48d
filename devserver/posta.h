#pragma once

#include "store.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The stand-in has no mail: what it would send is printed on its console and kept in the table
// "posta_inviata" (to, subject, text, and the code or link it carries), where tests read it.
namespace devserver::posta {

inline const QString kTable = QStringLiteral("posta_inviata");

void invia(Store &store, const QString &to, const QString &subject, const QString &text, const QJsonObject &extra = {});
// Every mail sent to that address, oldest first.
[[nodiscard]] QList<QJsonObject> perIndirizzo(Store &store, const QString &to);
// A mail address: something, "@", a domain with a dot, no blanks.
[[nodiscard]] bool indirizzo(const QString &text);
// A sender: a mail address, or a name followed by one between angle brackets.
[[nodiscard]] bool mittente(const QString &text);
// The venue's mail settings are complete and well formed enough to send.
[[nodiscard]] bool pronta(Store &store, qint64 envId);

} // namespace devserver::posta
