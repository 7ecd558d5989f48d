/*
 * Tests the HACCP client facade against an in-process dev server for goods receiving, suppliers,
 * documents, frying oil and the history report and CSV export. Most cases run through
 * requestsAndAnswers: each data row holds a coroutine that calls the facade, plus the HTTP method,
 * path, query and JSON body its first request must carry and the text the call must read back.
 * prepare seeds a fresh venue the day before kToday and then moves the shared clock to kToday, so
 * that dates and stamps in the expected texts are fixed. The other slots check server rules,
 * rights, byte-exact CSV and document round trips, answer shapes the facade must reject, and the
 * demo data file.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <functional>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;
using test::objects;
using test::parsed;

namespace {

using Call = std::function<QCoro::Task<QString>(HaccpApi &)>;

// Fixed day and time that prepare and several slots set on the shared clock, so every expected
// date, stamp and report range below follows from them.
const QDate kToday(2025, 3, 5);
const QTime kNow(10, 15);
const QString kStamp = QStringLiteral("2025-03-05T10:15:00+01:00");
// VAT number of the supplier that prepare creates; creaFornitore_conflicts expects the server to
// reduce an "IT"-prefixed form of it to these digits.
const QString kVat = QStringLiteral("12345678903");

// Prints an optional number, or "-" when absent, so that a fryer without litres reads "-L".
QString num(const std::optional<double> &d)
{
    return d ? QString::number(*d) : QStringLiteral("-");
}

// One line per supplier: id, name, VAT in brackets, active or archived, active product count and
// the last delivery note as dd/MM HH:mm, or "-" when there was none.
QString describe(const Fornitore &f)
{
    return QStringLiteral("%1 %2 [%3] %4 prodotti=%5 ultima=%6")
        .arg(f.id)
        .arg(f.nome, f.partitaIva, f.attivo ? QStringLiteral("attivo") : QStringLiteral("archiviato"))
        .arg(f.prodottiAttivi)
        .arg(f.ultimaBolla ? f.ultimaBolla->toString(QStringLiteral("dd/MM HH:mm")) : QStringLiteral("-"));
}

// Joins the supplier lines with "; ", so an empty list gives an empty string.
QString describeAll(const QList<Fornitore> &list)
{
    QStringList out;
    for (const Fornitore &f : list)
        out.append(describe(f));
    return out.join(QStringLiteral("; "));
}

// One line per fryer; template id, cleaning and last change print "-" when absent, but voce is
// printed as it is, so an empty voce reads "voce=".
QString describe(const Friggitrice &f)
{
    return QStringLiteral("%1 %2 %3 %4L t=%5 voce=%6 pulizia=%7 cambio=%8")
        .arg(f.id)
        .arg(f.nome, f.tipoOlio, num(f.litri), f.templateId ? QString::number(*f.templateId) : QStringLiteral("-"), f.voce,
             f.pulizia.value_or(QStringLiteral("-")),
             f.ultimoCambioAt ? f.ultimoCambioAt->toString(QStringLiteral("dd/MM HH:mm")) : QStringLiteral("-"));
}

// Builds four sections separated by " | " (fryers, register, cleanings, drum litres); the
// cambioOlio and annullaMovimentoOlio rows cut this text with QString::section on that separator.
QString describe(const StatoOlio &s)
{
    QStringList fryers;
    for (const Friggitrice &f : s.friggitrici)
        fryers.append(describe(f));
    QStringList moves;
    for (const MovimentoOlio &m : s.movimenti) {
        // A pick-up shows its firm and a change shows its fryer, or "-" if it has none; a
        // cancelled entry also shows who cancelled it and why.
        moves.append(QStringLiteral("%1 %2 %3 %4L%5%6")
                         .arg(m.id)
                         .arg(m.ritiro() ? QStringLiteral("ritiro") : QStringLiteral("cambio"),
                              m.ritiro() ? m.ditta : m.friggitrice.value_or(QStringLiteral("-")), num(m.litri),
                              m.daPulizia ? QStringLiteral(" da pulizia") : QString(),
                              m.annullato() ? QStringLiteral(" annullato da %1: %2").arg(m.annullatoDa, m.motivoAnnullamento)
                                            : QString()));
    }
    QStringList cleanings;
    for (const PuliziaOlio &p : s.pulizie)
        cleanings.append(QStringLiteral("%1 %2 [%3]").arg(p.id).arg(p.titolo, p.voci.join(u',')));
    return QStringLiteral("friggitrici: %1 | registro: %2 | pulizie: %3 | fusto %4L")
        .arg(fryers.join(QStringLiteral("; ")), moves.join(QStringLiteral("; ")), cleanings.join(QStringLiteral("; ")),
             QString::number(s.fustoLitri));
}

// One line per document; the size is followed by B, so the 16-byte manual that prepare uploads
// prints "16B".
QString describe(const DocumentMeta &d)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6B %7")
        .arg(d.id)
        .arg(d.category, d.title, d.originalName, d.mimeType)
        .arg(d.sizeBytes)
        .arg(d.createdAt.toString(QStringLiteral("dd/MM HH:mm")));
}

// The canManage flag comes first, then one entry per listed document; with no documents the text
// is only "canManage=true" or "canManage=false".
QString describeDocuments(const QJsonObject &answer)
{
    QStringList out{QStringLiteral("canManage=%1").arg(answer.value(QStringLiteral("canManage")).toBool() ? u"true" : u"false")};
    // HaccpApi::records parses the "documents" array of the answer with DocumentMeta::fromJson.
    for (const DocumentMeta &d : HaccpApi::records(answer, QStringLiteral("documents"), &DocumentMeta::fromJson))
        out.append(describe(d));
    return out.join(QStringLiteral("; "));
}

// Builds a hand-entered delivery line of two pieces; passing a return reason makes it a returned
// line.
RigaBolla line(const QString &prodotto, const QString &lotto, std::optional<QDate> scadenza, const QString &reso = {})
{
    RigaBolla r;
    r.testoOriginale = QStringLiteral("(aggiunta a mano)");
    r.prodotto = prodotto;
    r.quantita = QStringLiteral("2");
    r.unita = QStringLiteral("pz");
    r.lotto = lotto;
    r.scadenza = scadenza;
    // A line counts as ticked only while it has no return reason; the expected request bodies
    // carry no field for this flag.
    r.spuntata = reso.isEmpty();
    r.reso = reso;
    return r;
}

// Supplier fields with only name and VAT set; the expected bodies show that the other text fields
// are sent as empty strings.
CampiFornitore campi(const QString &nome, const QString &piva)
{
    CampiFornitore c;
    c.nome = nome;
    c.partitaIva = piva;
    return c;
}

// The venue every row starts from, made yesterday: the daily venue (points 1 and 2, cleaning
// template 1 with "Piani di lavoro" and "Cappa"), supplier 1 with a delivery of a mozzarella and
// a returned yogurt (note 1, stock item 1, non-conformity 1), fryer 1 linked to the cleaning's
// "Cappa" with a 10-litre oil change (entry 1), and a manual (document 1).
void prepare(ApiFixture &f, HaccpApi &api)
{
    // The clock is shared before anything is created, so every stamp the server writes during
    // seeding lands on the day before kToday at 9:00.
    test::shareClock(f);
    test::setNow(f, kToday.addDays(-1), QTime(9, 0));
    test::seedDailyVenue(api);
    // Becomes supplier 1, which is the id that later rows and the archive and edit paths use.
    const qint64 supplier = await(api.creaFornitore(campi(QStringLiteral("Caseificio Valle Verde"), kVat))).fornitore.id;
    HaccpApi::RicevimentoOptions options;
    options.fornitoreId = supplier;
    options.dataBolla = kToday.addDays(-1);
    options.testoOcr = QString();
    // The two lines give one stock item (the mozzarella, expiring three days after kToday) and one
    // returned line, which opens a non-conformity.
    await(api.registraRicevimento(QStringLiteral("Caseificio Valle Verde"), QStringLiteral("15"),
                                  {line(QStringLiteral("Mozzarella"), QStringLiteral("L1"), kToday.addDays(3)),
                                   line(QStringLiteral("Yogurt"), QString(), std::nullopt, QStringLiteral("temperatura"))},
                                  options));
    await(api.nuovaFriggitrice(10.0, QStringLiteral("Friggitrice grande"), 1, QStringLiteral("girasole"), QStringLiteral("Cappa")));
    // Register entry 1: ten litres into fryer 1, so the drum starts at 10 L; the pick-up row takes
    // 8 away (2 L) and cancelling this entry drops the drum to 0 L.
    await(api.cambioOlio(1, QString(), QStringLiteral("girasole"), 10));
    await(api.uploadDocument("%PDF-1.4 manuale", QStringLiteral("manuali"), std::nullopt, QStringLiteral("manuale.pdf"),
                             QStringLiteral("Manuale HACCP")));
    // The clock moves to kToday before any row runs, so new stamps differ from the seeded ones
    // (for example cambio=05/03 10:15 against 04/03 09:00).
    test::setNow(f, kToday, kNow);
    // Clearing the received log makes the row's own call the first request, which
    // requestsAndAnswers reads with received().first().
    f.server().clearReceived();
}

// "no failure", or the status and the sentence shown.
QString failureOf(const std::function<void()> &run)
{
    // Runs the call and turns an ApiError into "status message"; only ApiError is caught, so any
    // other exception passes out to the caller.
    try {
        run();
    } catch (const ApiError &e) {
        return QStringLiteral("%1 %2").arg(e.status()).arg(ApiClient::errMessage(e));
    }
    return QStringLiteral("no failure");
}

} // namespace

// Registers Call with Qt's meta-type system so that QTest can store it in a data column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(Call)

class GoodsOilHistoryOperationsTest : public QObject {
    Q_OBJECT
private slots:
    // What each operation sends, checked on the stand-in's side, and what it reads back.
    void requestsAndAnswers_data()
    {
        // Each row gives the coroutine to run, the request that test::verifySent must find first
        // on the server, and the text the coroutine must return.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // empty: no body
        QTest::addColumn<QString>("readBack");

        // ---- goods receiving ----
        QTest::newRow("registraRicevimento, from the receiving screen")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // Supplier id, note date and empty OCR text are all set here, and all three
                   // appear in the expected body; the voice row leaves them unset and its body has
                   // none of them.
                   HaccpApi::RicevimentoOptions options;
                   options.fornitoreId = 1;
                   options.dataBolla = kToday;
                   options.testoOcr = QString();
                   RigaBolla kept = line(QStringLiteral("Ricotta"), QStringLiteral("R9"), kToday.addDays(6));
                   // The comma decimal is sent as typed ("1,5") and read back from the stock item
                   // as lot_quantita 1.5.
                   kept.quantita = QStringLiteral("1,5");
                   kept.unita = QStringLiteral("kg");
                   // Pieces made only of blanks are left out of the request body altogether.
                   kept.pezzi = QStringLiteral("  ");
                   // The returned line has no expiry, and its body entry carries reso and
                   // nota_reso but no scadenza key.
                   RigaBolla back = line(QStringLiteral("Panna"), QStringLiteral("P2"), std::nullopt, QStringLiteral("danneggiato"));
                   back.notaReso = QStringLiteral("2 confezioni rotte");
                   const QList<RigaBolla> lines{kept, back};
                   // The new stock item gets id 2 because prepare already created item 1; the
                   // returned line appears under "resi" and not under "prodotti".
                   const QJsonObject answer = co_await api.registraRicevimento(QStringLiteral("Caseificio Valle Verde"),
                                                                              QStringLiteral("16"), lines, options);
                   // describeMaps prints the listed keys of each stock item in that order.
                   const QString made = test::describeMaps(
                       HaccpApi::maps(answer, QStringLiteral("prodotti")),
                       {QStringLiteral("id"), QStringLiteral("product_name"), QStringLiteral("batch_code"), QStringLiteral("expiry_date"),
                        QStringLiteral("lot_quantita"), QStringLiteral("lot_unita"), QStringLiteral("fornitore_nome")});
                   const QString returned = test::describeMaps(HaccpApi::maps(answer, QStringLiteral("resi")),
                                                               {QStringLiteral("prodotto"), QStringLiteral("reso"), QStringLiteral("nota_reso")});
                   co_return QStringLiteral("%1 | resi: %2").arg(made, returned);
               })
            << "POST" << "/haccp/ricevimenti" << ""
            << QByteArray("{\"fornitore\":\"Caseificio Valle Verde\",\"fornitore_id\":1,\"data_bolla\":\"2025-03-05\","
                          "\"numero_bolla\":\"16\",\"testo_ocr\":\"\",\"righe\":["
                          "{\"testo_originale\":\"(aggiunta a mano)\",\"prodotto\":\"Ricotta\",\"quantita\":\"1,5\",\"unita\":\"kg\","
                          "\"lotto\":\"R9\",\"scadenza\":\"2025-03-11\"},"
                          "{\"testo_originale\":\"(aggiunta a mano)\",\"prodotto\":\"Panna\",\"quantita\":\"2\",\"unita\":\"pz\","
                          "\"lotto\":\"P2\",\"reso\":\"danneggiato\",\"nota_reso\":\"2 confezioni rotte\"}]}")
            << "2 Ricotta R9 2025-03-11 1.5 kg Caseificio Valle Verde | resi: Panna danneggiato 2 confezioni rotte";
        // Delivery loaded by voice: no supplier and no note number, and only the note set in the
        // options.
        QTest::newRow("registraRicevimento, by voice")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::RicevimentoOptions options;
                   options.note = QStringLiteral("Caricato a voce");
                   RigaBolla spoken = line(QStringLiteral("Burro"), QStringLiteral("B1"), kToday.addDays(20));
                   // An empty original text is still sent, as "testo_originale":"".
                   spoken.testoOriginale = QString();
                   const QList<RigaBolla> lines{spoken};
                   const QJsonObject answer = co_await api.registraRicevimento(QString(), QString(), lines, options);
                   co_return QStringLiteral("%1 prodotti, %2 resi")
                       .arg(HaccpApi::maps(answer, QStringLiteral("prodotti")).size())
                       .arg(HaccpApi::maps(answer, QStringLiteral("resi")).size());
               })
            << "POST" << "/haccp/ricevimenti" << ""
            << QByteArray("{\"fornitore\":\"\",\"numero_bolla\":\"\",\"note\":\"Caricato a voce\",\"righe\":["
                          "{\"testo_originale\":\"\",\"prodotto\":\"Burro\",\"quantita\":\"2\",\"unita\":\"pz\",\"lotto\":\"B1\","
                          "\"scadenza\":\"2025-03-25\"}]}")
            << "1 prodotti, 0 resi";
        // Lists the single note from prepare: supplier id 1, number 15, two lines, and its stamp
        // from the seeding clock.
        QTest::newRow("ricevimenti")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<QJsonObject> notes = co_await api.ricevimenti();
                   co_return test::describeMaps(notes, {QStringLiteral("fornitore"), QStringLiteral("fornitore_id"),
                                                        QStringLiteral("numero_bolla"), QStringLiteral("data_bolla"),
                                                        QStringLiteral("righe"), QStringLiteral("created_at")});
               })
            << "GET" << "/haccp/ricevimenti" << "" << QByteArray()
            << "Caseificio Valle Verde 1 15 2025-03-04 2 2025-03-04T09:00:00+01:00";

        // ---- suppliers ----
        QTest::newRow("fornitori")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.fornitori()); })
            << "GET" << "/haccp/fornitori" << "" << QByteArray()
            << "1 Caseificio Valle Verde [12345678903] attivo prodotti=1 ultima=04/03 09:00";
        // Becomes supplier 2, since prepare created supplier 1; it has no products and no delivery
        // yet, so ultima prints "-".
        QTest::newRow("creaFornitore, new")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   CampiFornitore c = campi(QStringLiteral("Ortofrutta Sole"), QStringLiteral("01234567897"));
                   c.telefono = QStringLiteral("+39 0932 123456");
                   const auto made = co_await api.creaFornitore(c);
                   co_return QStringLiteral("esisteva=%1 %2").arg(made.esisteva ? u"true" : u"false", describe(made.fornitore));
               })
            << "POST" << "/haccp/fornitori" << ""
            << QByteArray("{\"nome\":\"Ortofrutta Sole\",\"partita_iva\":\"01234567897\",\"indirizzo\":\"\","
                          "\"telefono\":\"+39 0932 123456\",\"email\":\"\",\"note\":\"\"}")
            << "esisteva=false 2 Ortofrutta Sole [01234567897] attivo prodotti=0 ultima=-";
        // The VAT number already belongs to supplier 1, so esisteva is true and the answer is
        // supplier 1 with its stored name, not the name sent.
        QTest::newRow("creaFornitore, a VAT number already known")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto made = co_await api.creaFornitore(campi(QStringLiteral("Valle Verde"), kVat));
                   co_return QStringLiteral("esisteva=%1 %2").arg(made.esisteva ? u"true" : u"false", describe(made.fornitore));
               })
            << "POST" << "/haccp/fornitori" << ""
            << QByteArray("{\"nome\":\"Valle Verde\",\"partita_iva\":\"12345678903\",\"indirizzo\":\"\",\"telefono\":\"\","
                          "\"email\":\"\",\"note\":\"\"}")
            << "esisteva=true 1 Caseificio Valle Verde [12345678903] attivo prodotti=1 ultima=04/03 09:00";
        // The edit answer is the updated supplier; the products and last delivery from prepare
        // stay as they were.
        QTest::newRow("modificaFornitore")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   CampiFornitore c = campi(QStringLiteral("Caseificio Valle Verde Srl"), kVat);
                   c.email = QStringLiteral("ordini@valleverde.it");
                   co_return describe(co_await api.modificaFornitore(1, c));
               })
            << "PUT" << "/haccp/fornitori/1" << ""
            << QByteArray("{\"nome\":\"Caseificio Valle Verde Srl\",\"partita_iva\":\"12345678903\",\"indirizzo\":\"\","
                          "\"telefono\":\"\",\"email\":\"ordini@valleverde.it\",\"note\":\"\"}")
            << "1 Caseificio Valle Verde Srl [12345678903] attivo prodotti=1 ultima=04/03 09:00";
        // The request checked is the DELETE; the supplier card still shows the archived supplier,
        // while the list call then returns no suppliers.
        QTest::newRow("archiviaFornitore")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.archiviaFornitore(1);
                   const auto scheda = co_await api.schedaFornitore(1);
                   // The list call runs after the DELETE, which is why verifySent still sees the
                   // DELETE as the first request.
                   co_return QStringLiteral("%1; listed: %2").arg(describe(scheda.fornitore)).arg((co_await api.fornitori()).size());
               })
            << "DELETE" << "/haccp/fornitori/1" << "" << QByteArray()
            << "1 Caseificio Valle Verde [12345678903] archiviato prodotti=1 ultima=04/03 09:00; listed: 0";
        // The supplier card joins the supplier with its delivery notes and its stock items; the
        // returned yogurt is not among the products.
        QTest::newRow("schedaFornitore")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto scheda = co_await api.schedaFornitore(1);
                   co_return QStringLiteral("%1 | bolle: %2 | prodotti: %3")
                       .arg(describe(scheda.fornitore),
                            test::describeMaps(scheda.bolle, {QStringLiteral("numero_bolla"), QStringLiteral("data_bolla"),
                                                              QStringLiteral("created_at"), QStringLiteral("righe")}),
                            test::describeMaps(scheda.prodotti, {QStringLiteral("product_name"), QStringLiteral("batch_code"),
                                                                 QStringLiteral("expiry_date")}));
               })
            << "GET" << "/haccp/fornitori/1" << "" << QByteArray()
            << "1 Caseificio Valle Verde [12345678903] attivo prodotti=1 ultima=04/03 09:00 | bolle: 15 2025-03-04 "
               "2025-03-04T09:00:00+01:00 2 | prodotti: Mozzarella L1 2025-03-08";
        // The answer fields are read straight from the JSON object the lookup returns.
        QTest::newRow("cercaPartitaIva, found")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject found = co_await api.cercaPartitaIva(kVat);
                   co_return test::describeMaps({found},
                                                {QStringLiteral("trovata"), QStringLiteral("ragione_sociale"),
                                                 QStringLiteral("indirizzo"), QStringLiteral("cap"), QStringLiteral("citta"),
                                                 QStringLiteral("provincia")});
               })
            << "GET" << "/haccp/partita-iva/12345678903" << "" << QByteArray()
            << "true CASEIFICIO VALLE VERDE SRL VIA DEI PASCOLI 12 37100 VERONA VR";
        // The typed value becomes a single path segment: the blank is sent as %20 and the slash as
        // %2F instead of splitting the path.
        QTest::newRow("cercaPartitaIva, typed with blanks, one segment")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject found = co_await api.cercaPartitaIva(QStringLiteral("IT 999/1"));
                   co_return test::describeMaps({found},
                                                {QStringLiteral("trovata"), QStringLiteral("messaggio")});
               })
            << "GET" << "/haccp/partita-iva/IT%20999%2F1" << "" << QByteArray()
            << "false Non è una partita IVA italiana.";

        // ---- documents ----
        QTest::newRow("listDocuments, all")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeDocuments(co_await api.listDocuments()); })
            << "GET" << "/documents" << "" << QByteArray()
            << "canManage=true; 1 manuali Manuale HACCP manuale.pdf application/pdf 16B 04/03 09:00";
        // A category filter goes into the query string; nothing from prepare is in that category,
        // so only the flag is printed.
        QTest::newRow("listDocuments, one category")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describeDocuments(co_await api.listDocuments(QStringLiteral("schede")));
               })
            << "GET" << "/documents" << "category=schede" << QByteArray() << "canManage=true";
        // The PUT carries only title and category; the stored file name, type and size stay the
        // same.
        QTest::newRow("updateDocument")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.updateDocument(1, QStringLiteral("Piano di autocontrollo"), QStringLiteral("altro"));
                   co_return describeDocuments(co_await api.listDocuments());
               })
            << "PUT" << "/documents/1" << "" << QByteArray("{\"title\":\"Piano di autocontrollo\",\"category\":\"altro\"}")
            << "canManage=true; 1 altro Piano di autocontrollo manuale.pdf application/pdf 16B 04/03 09:00";
        // After deletion the list still carries canManage but no documents.
        QTest::newRow("deleteDocument")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.deleteDocument(1);
                   co_return describeDocuments(co_await api.listDocuments());
               })
            << "DELETE" << "/documents/1" << "" << QByteArray() << "canManage=true";

        // ---- frying oil ----
        QTest::newRow("statoOlio")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.statoOlio()); })
            << "GET" << "/haccp/olio" << "" << QByteArray()
            << "friggitrici: 1 Friggitrice grande girasole 10L t=1 voce=Cappa pulizia=Pulizia cucina cambio=04/03 09:00 | "
               "registro: 1 cambio Friggitrice grande 10L | pulizie: 1 Pulizia cucina [Piani di lavoro,Cappa] | fusto 10L";
        // Absent litres, template and voce are sent as JSON null; the new fryer has id 2 and
        // prints "-" for everything the server did not fill in.
        QTest::newRow("nuovaFriggitrice, bare")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.nuovaFriggitrice(std::nullopt, QStringLiteral("Friggitrice piccola"), std::nullopt,
                                                 QStringLiteral("arachidi"), std::nullopt);
                   co_return describe((co_await api.statoOlio()).friggitrici.last());
               })
            << "POST" << "/haccp/olio/friggitrici" << ""
            << QByteArray("{\"nome\":\"Friggitrice piccola\",\"tipo_olio\":\"arachidi\",\"litri\":null,\"template_id\":null,"
                          "\"voce\":null}")
            << "2 Friggitrice piccola arachidi -L t=- voce= pulizia=- cambio=-";
        // Keeping the fryer in use sends no "attivo" key, and an empty voce is sent as "" and not
        // as null.
        QTest::newRow("modificaFriggitrice, stays in use")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.modificaFriggitrice(1, true, 12.5, QStringLiteral("Friggitrice grande"), 1,
                                                    QStringLiteral("alto oleico"), QString());
                   co_return describe((co_await api.statoOlio()).friggitrici.first());
               })
            << "PUT" << "/haccp/olio/friggitrici/1" << ""
            << QByteArray("{\"nome\":\"Friggitrice grande\",\"tipo_olio\":\"alto oleico\",\"litri\":12.5,\"template_id\":1,"
                          "\"voce\":\"\"}")
            << "1 Friggitrice grande alto oleico 12.5L t=1 voce= pulizia=Pulizia cucina cambio=04/03 09:00";
        // Taking a fryer out of use adds "attivo":false; the fryer leaves the list, but its
        // register entry stays.
        QTest::newRow("modificaFriggitrice, taken out of use")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.modificaFriggitrice(1, false, 10.0, QStringLiteral("Friggitrice grande"), std::nullopt,
                                                    QStringLiteral("girasole"), std::nullopt);
                   const StatoOlio state = co_await api.statoOlio();
                   co_return QStringLiteral("%1 friggitrici, %2 nel registro").arg(state.friggitrici.size()).arg(state.movimenti.size());
               })
            << "PUT" << "/haccp/olio/friggitrici/1" << ""
            << QByteArray("{\"nome\":\"Friggitrice grande\",\"tipo_olio\":\"girasole\",\"litri\":10,\"template_id\":null,"
                          "\"voce\":null,\"attivo\":false}")
            << "0 friggitrici, 1 nel registro";
        // The new change becomes entry 2, is listed before entry 1, and moves the fryer's last
        // change to the current clock; section 0 to 1 keeps only the fryers and the register.
        QTest::newRow("cambioOlio")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.cambioOlio(1, QStringLiteral("schiuma"), QStringLiteral("girasole"), 7.5);
                   co_return describe(co_await api.statoOlio()).section(QStringLiteral(" | "), 0, 1);
               })
            << "POST" << "/haccp/olio/cambi" << ""
            << QByteArray("{\"friggitrice_id\":1,\"tipo_olio\":\"girasole\",\"litri\":7.5,\"note\":\"schiuma\"}")
            << "friggitrici: 1 Friggitrice grande girasole 10L t=1 voce=Cappa pulizia=Pulizia cucina cambio=05/03 10:15 | "
               "registro: 2 cambio Friggitrice grande 7.5L; 1 cambio Friggitrice grande 10L";
        // The pick-up is the newest entry, so movimenti.first() is this one; the drum goes from 10
        // L to 10 - 8 = 2 L.
        QTest::newRow("ritiroOlio, without a photo")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.ritiroOlio(QStringLiteral("Eco Oli"), QStringLiteral("F-12"), QString(), 8);
                   const StatoOlio state = co_await api.statoOlio();
                   co_return QStringLiteral("%1 %2 %3 | fusto %4L")
                       .arg(state.movimenti.first().ditta, state.movimenti.first().documento, num(state.movimenti.first().litri))
                       .arg(state.fustoLitri);
               })
            << "POST" << "/haccp/olio/ritiri" << ""
            << QByteArray("{\"litri\":8,\"ditta\":\"Eco Oli\",\"documento\":\"F-12\",\"foto_url\":\"\",\"note\":\"\"}")
            << "Eco Oli F-12 8 | fusto 2L";
        // Cancelling the only change takes its 10 litres out of the drum count (0 L), while the
        // entry stays in the register marked with the cancelling user and the reason; section 1
        // onward drops the fryers.
        QTest::newRow("annullaMovimentoOlio")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.annullaMovimentoOlio(1, QStringLiteral("registrato due volte"));
                   co_return describe(co_await api.statoOlio()).section(QStringLiteral(" | "), 1);
               })
            << "POST" << "/haccp/olio/movimenti/1/annulla" << "" << QByteArray("{\"motivo\":\"registrato due volte\"}")
            << "registro: 1 cambio Friggitrice grande 10L annullato da Titolare: registrato due volte | "
               "pulizie: 1 Pulizia cucina [Piani di lavoro,Cappa] | fusto 0L";

        // ---- history ----
        QTest::newRow("report")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // A seven-day range ending at kToday; the query lists type before from and to,
                   // and only the seeded mozzarella appears under expiry.
                   const QJsonObject r = co_await api.report(kToday.addDays(-7), kToday, QStringLiteral("all"));
                   const QStringList keys{QStringLiteral("product_name"), QStringLiteral("expiry_date"), QStringLiteral("status"),
                                          QStringLiteral("diviso")};
                   co_return QStringLiteral("checklists=%1 temperatures=%2 expiry: %3")
                       .arg(HaccpApi::maps(r, QStringLiteral("checklists")).size())
                       .arg(HaccpApi::maps(r, QStringLiteral("temperatures")).size())
                       .arg(test::describeMaps(HaccpApi::maps(r, QStringLiteral("expiry")), keys));
               })
            << "GET" << "/haccp/report" << "type=all&from=2025-02-26&to=2025-03-05" << QByteArray()
            << "checklists=0 temperatures=0 expiry: Mozzarella 2025-03-08 active false";
        // With one type the answer holds only that key, so the joined keys read "temperatures".
        QTest::newRow("report, one type")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject r = co_await api.report(kToday, kToday, QStringLiteral("temperatures"));
                   co_return r.keys().join(u',');
               })
            << "GET" << "/haccp/report" << "type=temperatures&from=2025-03-05&to=2025-03-05" << QByteArray() << "temperatures";
        // The expected row for the mozzarella is its expiry date, lot L1 and "In magazzino".
        QTest::newRow("exportCsvBytes")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QByteArray csv = co_await api.exportCsvBytes(kToday.addDays(-7), kToday, QStringLiteral("expiry"));
                   // mid(3) skips the three UTF-8 byte-order-mark bytes that exportCsv_bytes shows
                   // at the head of the file; CRLF row ends become "|".
                   co_return QString::fromUtf8(csv.mid(3)).replace(QStringLiteral("\r\n"), QStringLiteral("|"));
               })
            << "GET" << "/haccp/export/csv" << "type=expiry&from=2025-02-26&to=2025-03-05" << QByteArray()
            << "Tipo;Data;Ora;Voce;Valore;Esito;Operatore;Note;Rettifica|Scadenza;08/03/2025;;Mozzarella;L1;In magazzino;;;|";
    }
    // Every row gets a fresh manager fixture and a freshly prepared venue, so rows do not affect
    // one another.
    void requestsAndAnswers()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, readBack);

        // Manager rights are needed for the rows that create fryers, cancel entries and change
        // documents.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f, api);

        // The read-back compare runs first, because some coroutines send more requests after the
        // one under test.
        QCOMPARE(await(call(api)), readBack);

        // The operation's own request is the first one; some rows read back afterwards.
        const devserver::Request sent = f.server().received().first();
        // The request must also carry the fixture's stored token, or an empty one if no token is
        // stored.
        test::verifySent(sent, method, path, query, f.storage().token().value_or(QString()), body);
    }

    // Only a 409 that carries the supplier gives it back; every other failure reaches the caller.
    void creaFornitore_conflicts()
    {
        // An employee may create suppliers; there is no prepare here, so the first supplier starts
        // a new table.
        ApiFixture f(ApiFixture::kEmployee);
        HaccpApi &api = *f.scope().haccpApi();
        // The server stores the VAT without its "IT" prefix, so the second call with the bare
        // digits finds the same supplier.
        const auto first = await(api.creaFornitore(campi(QStringLiteral("Latteria Rossi"), QStringLiteral("IT12345678903"))));
        QVERIFY(!first.esisteva);
        QCOMPARE(first.fornitore.partitaIva, kVat); // cleaned by the stand-in too
        const auto again = await(api.creaFornitore(campi(QStringLiteral("Rossi latteria"), kVat)));
        QVERIFY(again.esisteva);
        // The found supplier must equal the created one in every field, not just in id.
        QCOMPARE(again.fornitore, first.fornitore);

        auto &server = f.server();
        // The scripted answers below replace the server's own handling of this route for the
        // following calls.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"),
                      answer(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("Già presente")}}));
        QCOMPARE(failureOf([&] { await(api.creaFornitore(campi(QStringLiteral("Altro"), QString()))); }),
                 QStringLiteral("409 Già presente"));
        // A "fornitore" given as a string is not a supplier object, so this 409 reaches the caller
        // as an error too.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"),
                      answer(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("Già presente")},
                                              {QStringLiteral("fornitore"), QStringLiteral("Latteria Rossi")}}));
        QCOMPARE(failureOf([&] { await(api.creaFornitore(campi(QStringLiteral("Altro"), QString()))); }),
                 QStringLiteral("409 Già presente"));
        // A supplier object inside a 500 answer does not make it a success; only the status is
        // compared, because the message is not fixed here.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"),
                      answer(500, QJsonObject{{QStringLiteral("fornitore"), QJsonObject{{QStringLiteral("id"), 1}}}}));
        QCOMPARE(failureOf([&] { await(api.creaFornitore(campi(QStringLiteral("Altro"), QString()))).esisteva; }).left(3),
                 QStringLiteral("500"));
        // A 409 whose supplier cannot be read is no supplier either.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"),
                      answer(409, QJsonObject{{QStringLiteral("fornitore"), QJsonObject{{QStringLiteral("nome"), QStringLiteral("X")}}}}));
        // A 409 whose supplier object has no id fails to parse and throws ParseError instead of an
        // API error.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.creaFornitore(campi(QStringLiteral("Altro"), QString()))));
    }

    // A document goes up as a multipart form, is listed, renamed, comes back byte for byte with its
    // original name only in Content-Disposition, and is deleted.
    void document_roundTrip()
    {
        // This slot does not call prepare, so the uploaded document is document 1 in an empty
        // archive.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        test::shareClock(f);
        test::setNow(f, kToday, kNow);
        // Bytes that look like a form boundary and line ends must survive untouched.
        const QByteArray bytes = QByteArray("%PDF-1.7\r\n--boundary\r\n\0\xff\x01", 26) + QByteArray(5000, '\x7f');
        // The name holds quotes, CR LF, a colon, semicolons and a non-ASCII letter, to test how
        // the name is stored and sent back in headers.
        const QString name = QStringLiteral("Scheda \"yogurt\"\r\nX-Evil: 1; 2024 è.pdf");

        // The upload must be a multipart form whose text parts and raw file bytes appear in the
        // body exactly as given.
        await(api.uploadDocument(bytes, QStringLiteral("schede"), QStringLiteral("Fornitore Valle Verde"), name,
                                 QStringLiteral("Scheda yogurt")));
        // last() picks the upload, since the clock setup sends no request to the server.
        const devserver::Request sent = f.server().received().last();
        QCOMPARE(sent.path, QStringLiteral("/documents"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("name=\"category\"\r\n\r\nschede\r\n"));
        QVERIFY(sent.body.contains("name=\"title\"\r\n\r\nScheda yogurt\r\n"));
        QVERIFY(sent.body.contains("name=\"description\"\r\n\r\nFornitore Valle Verde\r\n"));
        // The file must appear unchanged, including the zero byte, 0xff and the boundary-like
        // line.
        QVERIFY(sent.body.contains(bytes));

        // Listing by the upload's category finds exactly this one document.
        const QJsonObject listed = await(api.listDocuments(QStringLiteral("schede")));
        const auto docs = HaccpApi::records(listed, QStringLiteral("documents"), &DocumentMeta::fromJson);
        QCOMPARE(docs.size(), 1);
        // The client's form already keeps quotes and line breaks out of the part's header.
        const QString stored = QStringLiteral("Scheda %22yogurt%22X-Evil: 1; 2024 è.pdf");
        // The size is 26 leading bytes plus 5000 filler bytes, so 5026B; the stamp is the time set
        // on the shared clock.
        QCOMPARE(describe(docs.first()), QStringLiteral("1 schede Scheda yogurt %1 application/pdf 5026B 05/03 10:15").arg(stored));

        await(api.updateDocument(1, QStringLiteral("Scheda tecnica yogurt"), QStringLiteral("schede")));
        // downloadBytes fetches the file from the path that documentDownloadPath builds for the
        // id.
        const ApiResponse file = await(f.scope().apiClient()->downloadBytes(HaccpApi::documentDownloadPath(1)));
        QCOMPARE(file.bytes, bytes);
        QCOMPARE(file.header("Content-Type"), QByteArray("application/pdf"));
        const QByteArray disposition = file.header("Content-Disposition");
        // The plain filename parameter replaces every character outside its safe set with "_", and
        // filename* carries the UTF-8 percent-encoded stored name.
        QVERIFY2(disposition.startsWith("attachment; filename=\"Scheda _22yogurt_22X-Evil_ 1_ 2024 _.pdf\"; filename*=UTF-8''"),
                 disposition.constData());
        QVERIFY(!disposition.contains('\r') && !disposition.contains('\n'));
        // The percent-encoded stored name closes the header, so the full name survives only
        // through filename*.
        QVERIFY(disposition.endsWith(QUrl::toPercentEncoding(stored)));

        // After deletion the list is empty and the download path answers 404.
        await(api.deleteDocument(1));
        QVERIFY(HaccpApi::maps(await(api.listDocuments()), QStringLiteral("documents")).isEmpty());
        QCOMPARE(failureOf([&] { await(f.scope().apiClient()->downloadBytes(HaccpApi::documentDownloadPath(1))); }),
                 QStringLiteral("404 Documento non trovato."));

        // Without a description there is no such part.
        await(api.uploadDocument("x", QStringLiteral("altro"), std::nullopt, QStringLiteral("nota.txt"), QStringLiteral("Nota")));
        // With no description the form must have no description part at all, not an empty one.
        QVERIFY(!f.server().received().last().body.contains("name=\"description\""));
    }

    // Employees read and download; only managers change the archive.
    void documents_rights()
    {
        // Employee fixture: writes to the document archive are refused with 403.
        ApiFixture f(ApiFixture::kEmployee);
        HaccpApi &api = *f.scope().haccpApi();
        QCOMPARE(failureOf([&] {
                     await(api.uploadDocument("x", QStringLiteral("altro"), std::nullopt, QStringLiteral("a.txt"), QStringLiteral("A")));
                 }),
                 QStringLiteral("403 Operazione riservata al titolare."));
        // The list still works for an employee, but canManage reports false.
        QCOMPARE(await(api.listDocuments()).value(QStringLiteral("canManage")).toBool(), false);
        // An unknown category is refused with 400 and the category is quoted in the message.
        QCOMPARE(failureOf([&] { await(api.listDocuments(QStringLiteral("ricette"))); }),
                 QStringLiteral("400 Categoria non valida: «ricette»."));
    }

    // The CSV of a small report, byte for byte: cells a spreadsheet would run as formulas are
    // defused, separators quoted, numbers left as numbers.
    void exportCsv_bytes()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // Rows are written straight into the server's store, so the export reads exactly these
        // records without going through the API.
        auto &store = f.server().store();
        // The point name, operator and note start with =, @ and -, and the note contains ";", so
        // this row tests both formula defusing and quoting.
        store.table(QStringLiteral("temperature_logs"))
            .insert({{QStringLiteral("environment_id"), 1},
                     {QStringLiteral("point_id"), 2},
                     {QStringLiteral("point_name"), QStringLiteral("=HYPERLINK(\"http://x\";\"Congelatore\")")},
                     {QStringLiteral("temperature"), -18.25},
                     {QStringLiteral("in_range"), true},
                     {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                     {QStringLiteral("log_time"), QStringLiteral("2025-03-05T08:05:00+01:00")},
                     {QStringLiteral("operator_name"), QStringLiteral("@Mario")},
                     {QStringLiteral("notes"), QStringLiteral("-porta aperta; ghiaccio")}});
        // Two items of which one is checked, so the value cell reads "1 di 2" and the status
        // "incomplete" becomes "Parziale"; the leading "+" and tab are defused too.
        store.table(QStringLiteral("checklist_logs"))
            .insert({{QStringLiteral("environment_id"), 1},
                     {QStringLiteral("template_id"), 1},
                     {QStringLiteral("template_title"), QStringLiteral("+Cappa")},
                     {QStringLiteral("log_date"), QStringLiteral("2025-03-04")},
                     {QStringLiteral("status"), QStringLiteral("incomplete")},
                     {QStringLiteral("items_json"), QJsonArray{QJsonObject{{QStringLiteral("checked"), true}},
                                                                 QJsonObject{{QStringLiteral("checked"), false}}}},
                     {QStringLiteral("operator_name"), QStringLiteral("Lucia")},
                     {QStringLiteral("notes"), QStringLiteral("\tfiltri")},
                     {QStringLiteral("rectification_reason"), QStringLiteral("voce dimenticata")},
                     {QStringLiteral("superseded_by_id"), QJsonValue::Null}});
        // Superseded versions and other venues stay out.
        store.table(QStringLiteral("temperature_logs"))
            .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                     {QStringLiteral("superseded_by_id"), 1}});
        // Environment 2 is another venue; this row and the superseded one above must not appear in
        // the export.
        store.table(QStringLiteral("temperature_logs"))
            .insert({{QStringLiteral("environment_id"), 2}, {QStringLiteral("log_date"), QStringLiteral("2025-03-05")}});

        // The checklist row on the 4th comes before the temperature row on the 5th, and -18.25 is
        // written as -18,3 with a decimal comma.
        const QByteArray csv = await(api.exportCsvBytes(QDate(2025, 3, 1), kToday, QStringLiteral("all")));
        // Defused cells get a leading apostrophe; a cell holding ";" or a quote is wrapped in
        // quotes with inner quotes doubled; the empty last cell leaves a trailing ";".
        QCOMPARE(csv, QByteArray("\xEF\xBB\xBF"
                                 "Tipo;Data;Ora;Voce;Valore;Esito;Operatore;Note;Rettifica\r\n"
                                 "Pulizia;04/03/2025;;'+Cappa;1 di 2;Parziale;Lucia;'\tfiltri;voce dimenticata\r\n"
                                 "Temperatura;05/03/2025;08:05;\"'=HYPERLINK(\"\"http://x\"\";\"\"Congelatore\"\")\";-18,3;Nei limiti;"
                                 "'@Mario;\"'-porta aperta; ghiaccio\";\r\n"));
        // A raw download of the same export, to check the headers the facade does not expose.
        const ApiResponse raw = await(f.scope().apiClient()->downloadBytes(
            QStringLiteral("/haccp/export/csv"), ApiQuery{{QStringLiteral("type"), QStringLiteral("all")},
                                                          {QStringLiteral("from"), QStringLiteral("2025-03-01")},
                                                          {QStringLiteral("to"), QStringLiteral("2025-03-05")}}));
        QCOMPARE(raw.header("Content-Type"), QByteArray("text/csv; charset=utf-8"));
        // The file name is built from the type and the two dates written without separators.
        QCOMPARE(raw.header("Content-Disposition"), QByteArray("attachment; filename=\"haccp_all_20250301_20250305.csv\""));

        // A start after the end is refused with 400.
        QCOMPARE(failureOf([&] { await(api.exportCsvBytes(kToday, QDate(2025, 3, 1), QStringLiteral("all"))); }),
                 QStringLiteral("400 La data di inizio è dopo quella di fine."));
        // An unknown record type is refused by the report route as well.
        QCOMPARE(failureOf([&] { await(api.report(kToday, kToday, QStringLiteral("tutto"))); }),
                 QStringLiteral("400 Tipo di registrazione non valido."));
    }

    // The answer shapes read by the facade itself.
    void answerEdges()
    {
        // Each script below makes one route answer with a bare or empty body, to see what the
        // facade returns.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        auto &server = f.server();
        const QString get = QStringLiteral("GET");

        // An empty 200 body gives empty CSV bytes, not an error.
        server.script(get, QStringLiteral("/haccp/export/csv"), answer(200));
        QCOMPARE(await(api.exportCsvBytes(kToday, kToday, QStringLiteral("all"))), QByteArray());
        server.script(get, QStringLiteral("/haccp/report"), answer(200));
        QVERIFY(await(api.report(kToday, kToday, QStringLiteral("all"))).isEmpty());
        server.script(get, QStringLiteral("/documents"), answer(200));
        QVERIFY(await(api.listDocuments()).isEmpty());
        server.script(get, QStringLiteral("/haccp/olio"), answer(200));
        // An empty oil answer yields a default StatoOlio: no fryers, no entries, and a zero drum.
        QCOMPARE(await(api.statoOlio()), StatoOlio());
        server.script(get, QStringLiteral("/haccp/ricevimenti"), answer(200, QJsonObject{}));
        QVERIFY(await(api.ricevimenti()).isEmpty());
        server.script(get, QStringLiteral("/haccp/partita-iva/1"), answer(200));
        QVERIFY(await(api.cercaPartitaIva(QStringLiteral("1"))).isEmpty());
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/ricevimenti"), answer(200));
        // A delivery with no lines and an empty answer still returns an empty object.
        QVERIFY(await(api.registraRicevimento(QString(), QString(), {})).isEmpty());

        // The supplier sheet and an edit need the supplier; its lists may be missing.
        server.script(get, QStringLiteral("/haccp/fornitori/4"),
                      answer(200, QJsonObject{{QStringLiteral("fornitore"), QJsonObject{{QStringLiteral("id"), 4}}}}));
        // A card holding only the supplier parses, with empty lists for delivery notes and
        // products.
        const auto scheda = await(api.schedaFornitore(4));
        QCOMPARE(scheda.fornitore.id, 4);
        QVERIFY(scheda.bolle.isEmpty() && scheda.prodotti.isEmpty());
        server.script(get, QStringLiteral("/haccp/fornitori/5"), answer(200, QJsonObject{{QStringLiteral("bolle"), QJsonArray()}}));
        // A card without the supplier object throws ParseError.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.schedaFornitore(5)));
        server.script(QStringLiteral("PUT"), QStringLiteral("/haccp/fornitori/5"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // An edit or a create whose answer has no supplier object also throws ParseError.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.modificaFornitore(5, campi(QStringLiteral("X"), QString()))));
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.creaFornitore(campi(QStringLiteral("X"), QString()))));
        // Every supplier must be an object with an id.
        server.script(get, QStringLiteral("/haccp/fornitori"),
                      answer(200, QJsonObject{{QStringLiteral("fornitori"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}, 2}}}));
        // A number among the suppliers fails the parse, even though the first entry is valid.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.fornitori()));
        server.script(get, QStringLiteral("/haccp/fornitori"),
                      answer(200, QJsonObject{{QStringLiteral("fornitori"), QJsonArray{QJsonObject{{QStringLiteral("nome"), QStringLiteral("X")}}}}}));
        // An object without an id fails the parse as well.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.fornitori()));
    }

    // The stand-in's rules that the screens show.
    void standIn_receivingRules()
    {
        // No prepare here: the supplier created below is the first, and it has no VAT number.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        test::shareClock(f);
        test::setNow(f, kToday, kNow);
        const qint64 id = await(api.creaFornitore(campi(QStringLiteral("Latteria Rossi"), QString()))).fornitore.id;

        // Nothing is recorded when one line is refused.
        HaccpApi::RicevimentoOptions options;
        // The supplier id is sent with each delivery below, including the one where the supplier
        // name is left empty.
        options.fornitoreId = id;
        // The first line is valid but the second has no expiry, and the whole delivery is refused.
        QCOMPARE(failureOf([&] {
                     await(api.registraRicevimento(QStringLiteral("Latteria Rossi"), QStringLiteral("3"),
                                                   {line(QStringLiteral("Burro"), QString(), kToday.addDays(9)),
                                                    line(QStringLiteral("Panna"), QString(), std::nullopt)},
                                                   options));
                 }),
                 QStringLiteral("400 Manca la scadenza di «Panna»."));
        // A product name made only of blanks counts as missing.
        QCOMPARE(failureOf([&] {
                     await(api.registraRicevimento(QStringLiteral("X"), QString(), {line(QStringLiteral("  "), QString(), kToday)}));
                 }),
                 QStringLiteral("400 Una riga non ha il nome del prodotto."));
        // Neither refused delivery left a note or a non-conformity behind.
        QVERIFY(await(api.ricevimenti()).isEmpty());
        QVERIFY(await(api.listNonConformita()).isEmpty());

        // An archived supplier comes back with its next delivery; a return opens a non-conformity.
        await(api.archiviaFornitore(id));
        // Once archived, the supplier is no longer listed.
        QVERIFY(await(api.fornitori()).isEmpty());
        RigaBolla returned = line(QStringLiteral("Panna"), QString(), std::nullopt, QStringLiteral("temperatura"));
        returned.notaReso = QStringLiteral("a 10 °C");
        // The supplier name is left empty here; the server fills it from the supplier id.
        const QJsonObject answer = await(api.registraRicevimento(
            QString(), QStringLiteral("3"), {line(QStringLiteral("Burro"), QStringLiteral("B7"), kToday.addDays(9)), returned}, options));
        // Only the kept line becomes a stock item; the returned one does not.
        QCOMPARE(HaccpApi::maps(answer, QStringLiteral("prodotti")).size(), 1);
        // The new stock item must carry a URL-safe QR token of the form that probeOf checks.
        const ExpiryProbe probe = probeOf(HaccpApi::maps(answer, QStringLiteral("prodotti")).first());
        QVERIFY2(probe.tokenOk, qPrintable(probe.token));
        const auto suppliers = await(api.fornitori());
        QCOMPARE(suppliers.size(), 1);
        // The delivery made the archived supplier active again, with one product and this delivery
        // as its last one.
        QCOMPARE(describe(suppliers.first()), QStringLiteral("1 Latteria Rossi [] attivo prodotti=1 ultima=05/03 10:15"));
        // The returned line opened one non-conformity, whose title names the supplier and whose
        // description names the product, the reason and the note.
        const auto ncs = await(api.listNonConformita());
        QCOMPARE(ncs.size(), 1);
        QCOMPARE(ncs.first().title, QStringLiteral("Reso al fornitore: Latteria Rossi"));
        QCOMPARE(ncs.first().description.value_or(QString()),
                 QStringLiteral("Merce resa alla consegna: Panna (Temperatura non conforme: a 10 °C)."));
        // The note takes the supplier's name when none was given.
        QCOMPARE(await(api.ricevimenti()).first().value(QStringLiteral("fornitore")).toString(), QStringLiteral("Latteria Rossi"));

        // Employees may not archive; a VAT number can't be taken from another supplier.
        await(api.creaFornitore(campi(QStringLiteral("Caseificio"), kVat)));
        // The VAT now belongs to the supplier created just above, so giving it to the first
        // supplier is refused with 409 and the owner's name.
        QCOMPARE(failureOf([&] { await(api.modificaFornitore(id, campi(QStringLiteral("Latteria Rossi"), kVat))); }),
                 QStringLiteral("409 Questa partita IVA è già di «Caseificio»."));
        // A one-letter name is refused with 400.
        QCOMPARE(failureOf([&] { await(api.creaFornitore(campi(QStringLiteral("A"), QString()))); }),
                 QStringLiteral("400 Serve il nome del fornitore."));
    }

    // Checks oil rights and drum arithmetic on fryers written straight into the store.
    void standIn_oilRules()
    {
        // Inserts fryer 1 of environment 1 straight into the store, so no manager call is needed
        // to create it.
        auto addFryer = [](ApiFixture &f) {
            f.server().store().table(QStringLiteral("friggitrici"))
                .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("nome"), QStringLiteral("Friggitrice")},
                         {QStringLiteral("litri"), 10}});
        };
        {
            // Employees record changes and pick-ups, not fryers nor cancellations.
            ApiFixture f(ApiFixture::kEmployee);
            HaccpApi &api = *f.scope().haccpApi();
            addFryer(f);
            // An employee may not create a fryer, but may record an oil change.
            QCOMPARE(failureOf([&] { await(api.nuovaFriggitrice(5.0, QStringLiteral("Nuova"), std::nullopt, QString(), std::nullopt)); }),
                     QStringLiteral("403 Operazione riservata al titolare."));
            // This change becomes entry 1, which the employee is then not allowed to cancel.
            await(api.cambioOlio(1, QString(), QStringLiteral("girasole"), 10));
            QCOMPARE(failureOf([&] { await(api.annullaMovimentoOlio(1, QStringLiteral("sbagliato"))); }),
                     QStringLiteral("403 Operazione riservata al titolare."));
        }
        // A new manager fixture starts with empty tables, so the entries below are numbered from 1
        // again.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        addFryer(f);
        // Entries 1, 2 and 3: changes of 10 and 5 litres, then a pick-up of 8; the drum is 10 + 5
        // - 8 = 7 L.
        await(api.cambioOlio(1, QString(), QStringLiteral("girasole"), 10));
        await(api.cambioOlio(1, QString(), QStringLiteral("girasole"), 5));
        await(api.ritiroOlio(QStringLiteral("Eco Oli"), QString(), QString(), 8));
        QCOMPARE(await(api.statoOlio()).fustoLitri, 7.0);
        // Zero litres are refused for a change, and also for a new fryer.
        QCOMPARE(failureOf([&] { await(api.cambioOlio(1, QString(), QString(), 0)); }),
                 QStringLiteral("400 I litri devono essere un numero maggiore di zero."));
        // An unknown fryer id gives 404.
        QCOMPARE(failureOf([&] { await(api.cambioOlio(9, QString(), QString(), 3)); }), QStringLiteral("404 Friggitrice non trovata."));
        QCOMPARE(failureOf([&] { await(api.nuovaFriggitrice(0.0, QStringLiteral("Nuova"), std::nullopt, QString(), std::nullopt)); }),
                 QStringLiteral("400 I litri devono essere un numero maggiore di zero."));

        // A reason made only of blanks counts as missing.
        QCOMPARE(failureOf([&] { await(api.annullaMovimentoOlio(3, QStringLiteral("  "))); }), QStringLiteral("400 Serve il motivo."));
        // Entry 3 is the pick-up; once it is cancelled the drum goes back to 10 + 5 = 15 L.
        await(api.annullaMovimentoOlio(3, QStringLiteral("ritiro di un altro locale")));
        // A second cancellation of the same entry is refused with 409.
        QCOMPARE(failureOf([&] { await(api.annullaMovimentoOlio(3, QStringLiteral("ancora"))); }),
                 QStringLiteral("409 Registrazione già annullata."));
        const StatoOlio state = await(api.statoOlio());
        QCOMPARE(state.fustoLitri, 15.0); // the cancelled pick-up is out of the count
        QCOMPARE(state.movimenti.size(), 3); // and still in the register
        // The newest entry, the cancelled pick-up, comes first in the register.
        QVERIFY(state.movimenti.first().annullato());
        // The change with oil type "girasole" set the fryer's oil type.
        QCOMPARE(state.friggitrici.first().tipoOlio, QStringLiteral("girasole"));
    }

    // The demo venue has suppliers with their deliveries, documents to download, fryers with a
    // register and a history to export.
    void demoData_showsGoodsDocumentsAndOil()
    {
        // Loads the demo data file from beside the source tree, so the test depends on the shared
        // data file and not on fixture seeding.
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json");
        // A fixture without a role; the login below provides the session against the demo server.
        ApiFixture f;
        DevServer demo;
        // loadFile returns an empty string on success and an error text otherwise, so the compare
        // also prints the error if there is one.
        QCOMPARE(demo.store().loadFile(path), QString());
        // listen must return a non-zero value before baseUrl can be used.
        QVERIFY(demo.listen() != 0);
        // The client is pointed at the demo server before logging in, so both the login and the
        // calls go there.
        await(f.storage().setServerBase(demo.baseUrl()));
        QVERIFY(await(f.scope().authController().login(QStringLiteral("demo@ulmavia.it"), QStringLiteral("Demo-Ulmavia-2025"))));
        HaccpApi &api = *f.scope().haccpApi();
        // The real current date is used here, not the test clock, since this fixture never calls
        // setNow.
        const QDate today = QDate::currentDate();

        const auto suppliers = await(api.fornitori());
        QCOMPARE(suppliers.size(), 2);
        // Each demo supplier has exactly one active product and a last delivery.
        QVERIFY(std::all_of(suppliers.begin(), suppliers.end(), [](const Fornitore &s) {
            return s.prodottiAttivi == 1 && s.ultimaBolla.has_value();
        }));
        QCOMPARE(await(api.ricevimenti()).size(), 2);
        QCOMPARE(await(api.schedaFornitore(1)).prodotti.size(), 1);

        const auto documents = HaccpApi::records(await(api.listDocuments()), QStringLiteral("documents"), &DocumentMeta::fromJson);
        QCOMPARE(documents.size(), 4);
        QStringList signatures;
        for (const DocumentMeta &d : documents) {
            // Each file is downloaded and its length must match the size the list reports.
            const ApiResponse file = await(f.scope().apiClient()->downloadBytes(HaccpApi::documentDownloadPath(d.id)));
            QCOMPARE(file.bytes.size(), d.sizeBytes);
            // A signature is the file extension plus the hex of the file's first four bytes;
            // sorting makes the compare independent of list order.
            signatures.append(d.originalName.section(u'.', -1) + u'=' + QString::fromLatin1(file.bytes.left(4).toHex()));
        }
        // Two texts, a PDF and a spreadsheet (a ZIP file).
        signatures.sort();
        QCOMPARE(signatures, (QStringList{QStringLiteral("pdf=25504446"), QStringLiteral("txt=41545445"), QStringLiteral("txt=4d414e55"),
                                          QStringLiteral("xlsx=504b0304")}));

        // The demo register has five entries, one of them cancelled, and the drum count excludes
        // that cancelled one.
        const StatoOlio oil = await(api.statoOlio());
        QCOMPARE(oil.friggitrici.size(), 2);
        QCOMPARE(oil.movimenti.size(), 5);
        QCOMPARE(oil.fustoLitri, 15.0);
        QCOMPARE(std::count_if(oil.movimenti.begin(), oil.movimenti.end(), [](const MovimentoOlio &m) { return m.annullato(); }), 1);
        QVERIFY(oil.friggitrici.first().ultimoCambioAt.has_value());

        // A seven-day window ending today must have at least twenty temperature records and some
        // checklist and expiry records.
        const QJsonObject report = await(api.report(today.addDays(-7), today, QStringLiteral("all")));
        QVERIFY(HaccpApi::maps(report, QStringLiteral("temperatures")).size() >= 20);
        QVERIFY(!HaccpApi::maps(report, QStringLiteral("checklists")).isEmpty());
        QVERIFY(!HaccpApi::maps(report, QStringLiteral("expiry")).isEmpty());
        // More than twenty CRLF row ends means the export has a header and well over twenty data
        // rows.
        QVERIFY(await(api.exportCsvBytes(today.addDays(-7), today, QStringLiteral("all"))).count("\r\n") > 20);
    }

private:
    // Result of checking a stock item's QR token: the token itself, kept for the failure message,
    // and whether it matched.
    struct ExpiryProbe {
        QString token;
        bool tokenOk = false;
    };
    // Reads qr_token from a stock item; a missing key gives an empty string, which fails the
    // pattern.
    static ExpiryProbe probeOf(const QJsonObject &item)
    {
        const QString token = item.value(QStringLiteral("qr_token")).toString();
        // The whole token must be exactly 22 characters from letters, digits, "_" and "-".
        static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
        return {token, urlSafe.match(token).hasMatch()};
    }
};

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(GoodsOilHistoryOperationsTest)
#include "tst_goods_oil_history_operations.moc"
