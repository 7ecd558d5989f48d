/*
 * Holds the fixed catalogue of video guides and the lookups over it. guideVideo() builds the list
 * once, on first use, and returns the same object on every call. guidaVideo() and guideSlugs()
 * both read that list, so its order is the order the slugs keep. Pointers and references handed
 * out point into static storage and stay valid for the life of the program.
 */
#include "core/constants/guide.h"

namespace haccp {

const QList<GuidaVideo> &guideVideo()
{
    // A function-local static: built on the first call (C++ makes that initialisation thread-safe)
    // and never changed after; the entry order is the order the guide list and guideSlugs() use.
    static const QList<GuidaVideo> guide{
        {QStringLiteral("primi-passi"), QStringLiteral("Si comincia"),
         QStringLiteral("Creare il locale") + QStringLiteral(", ") + QStringLiteral("il benvenuto"), QStringLiteral("rocket_launch")},
        {QStringLiteral("home"), QStringLiteral("La Home"), QStringLiteral("I numeri del giorno, i problemi aperti, cosa resta da fare"),
         QStringLiteral("home_outlined")},
        {QStringLiteral("pulizie"), QStringLiteral("Pulizie"), QStringLiteral("Spuntare una pulizia, le note, e i ritardi dei giorni scorsi"),
         QStringLiteral("checklist")},
        {QStringLiteral("temperature"), QStringLiteral("Temperature"),
         QStringLiteral("Il giro dei frigo, il grafico, un allarme dall'inizio alla fine"), QStringLiteral("thermostat")},
        {QStringLiteral("tracciabilita"), QStringLiteral("Tracciabilità"), QStringLiteral("Scadenze e calendario, usare e togliere un prodotto"),
         QStringLiteral("inventory_2_outlined")},
        {QStringLiteral("prodotti"), QStringLiteral("Prodotti, lotti ed etichette"),
         QStringLiteral("Registrare un prodotto, le porzioni, la scheda del lotto"), QStringLiteral("qr_code_2")},
        {QStringLiteral("processi"), QStringLiteral("Aprire, scongelare, abbattere"),
         QStringLiteral("Le etichette nuove e il ciclo dell'abbattimento"), QStringLiteral("ac_unit")},
        {QStringLiteral("ricevimento"), QStringLiteral("Ricevimento merce"),
         QStringLiteral("La foto della bolla, il fornitore, i prodotti in magazzino"), QStringLiteral("document_scanner_outlined")},
        {QStringLiteral("merce"), QStringLiteral("Merce e fornitori"), QStringLiteral("Tutti i prodotti, i fornitori, le bolle"),
         QStringLiteral("local_shipping_outlined")},
        {QStringLiteral("cosa-cucino"), QStringLiteral("Cosa cucino"), QStringLiteral("Le ricette con quello che sta per scadere"),
         QStringLiteral("restaurant_menu")},
        {QStringLiteral("non-conformita"), QStringLiteral("Non conformità"), QStringLiteral("Da dove nascono, e come si chiudono"),
         QStringLiteral("report_problem_outlined")},
        {QStringLiteral("storico"), QStringLiteral("Storico"), QStringLiteral("Il registro, le rettifiche, il file per i controlli"),
         QStringLiteral("history")},
        {QStringLiteral("documenti"), QStringLiteral("Documenti"), QStringLiteral("Il manuale, le schede tecniche, gli attestati"),
         QStringLiteral("folder_open")},
        {QStringLiteral("voce"), QStringLiteral("Comando vocale"), QStringLiteral("Parlare ad Ulma, e «Ehi, Ulma» a mani libere"),
         QStringLiteral("mic_none")},
        {QStringLiteral("configurazione"), QStringLiteral("Configurazione: frigo e pulizie"),
         QStringLiteral("Punti temperatura, pulizie, giorni di chiusura, sonde"), QStringLiteral("settings_outlined")},
        {QStringLiteral("configurazione-2"), QStringLiteral("Configurazione: stampante e altro"),
         QStringLiteral("Stampante delle etichette, ricette, Telegram"), QStringLiteral("print_outlined")},
        {QStringLiteral("utenti"), QStringLiteral("Utenti e ruoli"), QStringLiteral("Invitare chi lavora con te, titolare e dipendente"),
         QStringLiteral("group_outlined")},
    };
    // Callers get a reference, so no copy is made on each call.
    return guide;
}

// A linear search over the list; with a repeated slug the first entry wins.
const GuidaVideo *guidaVideo(const QString &slug)
{
    for (const GuidaVideo &g : guideVideo()) {
        // Slugs are compared exactly, with case counting.
        if (g.slug == slug)
            return &g;
    }
    // An unknown slug, the empty one included, gives nullptr, which callers must check.
    return nullptr;
}

const QStringList &guideSlugs()
{
    // Built once from guideVideo() by an immediately invoked lambda, so it stays in step with the
    // catalogue's order without a second list to maintain.
    static const QStringList slugs = [] {
        QStringList out;
        for (const GuidaVideo &g : guideVideo())
            out.append(g.slug);
        return out;
    }();
    return slugs;
}

} // namespace haccp
