/*
 * Records goods receipts and manages suppliers through /haccp/ricevimenti and /haccp/fornitori,
 * and looks up a partita IVA. Creating and editing a supplier both send CampiFornitore::toJson.
 * Creation also turns a conflict reply that carries the existing supplier into a normal result,
 * flagged as already present. schedaFornitore splits a single reply into the supplier, its
 * delivery notes and its products.
 */
#include "core/api/haccp_api.h"

namespace haccp {

namespace {

const QString kRicevimenti = QStringLiteral("/haccp/ricevimenti");
const QString kFornitori = QStringLiteral("/haccp/fornitori");

} // namespace

// ---- goods receiving ----

QCoro::Task<QJsonObject> HaccpApi::registraRicevimento(QString fornitore, QString numeroBolla, QList<RigaBolla> righe,
                                                       RicevimentoOptions options)
{
    QJsonArray lines;
    // Lines keep their order and are serialized with RigaBolla::toJson.
    for (const RigaBolla &riga : righe)
        lines.append(riga.toJson());
    QJsonObject body{{QStringLiteral("fornitore"), fornitore}};
    putIf(body, QStringLiteral("fornitore_id"), options.fornitoreId);
    // data_bolla is written in dateOnly form, and only when a date is given; fornitore,
    // numero_bolla and righe are always sent.
    if (options.dataBolla)
        body.insert(QStringLiteral("data_bolla"), dateOnly(*options.dataBolla));
    body.insert(QStringLiteral("numero_bolla"), numeroBolla);
    putIf(body, QStringLiteral("note"), options.note);
    putIf(body, QStringLiteral("testo_ocr"), options.testoOcr);
    body.insert(QStringLiteral("righe"), lines);
    const QJsonValue answer = co_await post(kRicevimenti, body);
    co_return map(answer);
}

QCoro::Task<QList<QJsonObject>> HaccpApi::ricevimenti()
{
    const QJsonValue answer = co_await get(kRicevimenti);
    co_return maps(answer, QStringLiteral("ricevimenti"));
}

// ---- suppliers ----

QCoro::Task<QList<Fornitore>> HaccpApi::fornitori()
{
    const QJsonValue answer = co_await get(kFornitori);
    co_return records(answer, QStringLiteral("fornitori"), &Fornitore::fromJson);
}

QCoro::Task<HaccpApi::FornitoreCreato> HaccpApi::creaFornitore(CampiFornitore campi)
{
    const QJsonObject body = campi.toJson();
    QJsonValue answer;
    // Any failure of the POST is captured, then conflictObject is asked for a 'fornitore' object
    // inside it. If one is found, it becomes the result with the first flag set to true. If not,
    // the original exception is rethrown unchanged.
    std::exception_ptr failure;
    try {
        answer = co_await post(kFornitori, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A supplier the server already holds comes back with the 409: it is the one to use.
        if (const auto existing = conflictObject(failure, QStringLiteral("fornitore")))
            co_return FornitoreCreato{true, Fornitore::fromJson(*existing)};
        std::rethrow_exception(failure);
    }
    // A fresh creation is flagged false and parsed from the reply's 'fornitore' entry.
    co_return FornitoreCreato{false, record(answer, QStringLiteral("fornitore"), &Fornitore::fromJson)};
}

QCoro::Task<Fornitore> HaccpApi::modificaFornitore(qint64 id, CampiFornitore campi)
{
    const QJsonObject body = campi.toJson();
    const QJsonValue answer = co_await put(kFornitori + u'/' + segment(id), body);
    co_return record(answer, QStringLiteral("fornitore"), &Fornitore::fromJson);
}

QCoro::Task<> HaccpApi::archiviaFornitore(qint64 id)
{
    // Archiving is a DELETE on the supplier's address, and its reply is ignored.
    co_await del(kFornitori + u'/' + segment(id));
}

QCoro::Task<HaccpApi::SchedaFornitore> HaccpApi::schedaFornitore(qint64 id)
{
    const QJsonValue answer = co_await get(kFornitori + u'/' + segment(id));
    // One GET fills all three parts of the supplier card: the parsed supplier plus raw delivery
    // notes and products.
    SchedaFornitore scheda;
    scheda.fornitore = record(answer, QStringLiteral("fornitore"), &Fornitore::fromJson);
    scheda.bolle = maps(answer, QStringLiteral("bolle"));
    scheda.prodotti = maps(answer, QStringLiteral("prodotti"));
    co_return scheda;
}

QCoro::Task<QJsonObject> HaccpApi::cercaPartitaIva(QString partitaIva)
{
    // The number goes through segment() before being used as the last part of the lookup path.
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/partita-iva/") + segment(partitaIva));
    co_return map(answer);
}

} // namespace haccp
