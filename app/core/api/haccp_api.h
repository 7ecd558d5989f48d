#pragma once

#include "core/api/api_client.h"
#include "models/environment.h"
#include "models/haccp.h"
// receiving, suppliers, documents, frying oil, history
#include "models/document_meta.h"
#include "models/fornitore.h"
#include "models/olio.h"
#include "models/riga_bolla.h"
#include "models/venue_device.h"
#include "models/ricette.h"
#include "models/stock.h"
#include "models/user.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace haccp {

// Options of operations used as default arguments, declared outside the class so that their
// member defaults can be used there.
struct ExpiryListOptions {
    std::optional<QString> cerca;
    bool onlyParents = false;
    bool soloPorzioni = false;
    bool scaduti = false;
};
struct LotSplitFlags {
    bool scala = false;  // the parts come off the lot's remaining quantity
    bool tutto = false;  // the starting product counts as wholly divided
    bool taglio = false; // each part is a piece cut off with the size chosen
};

// The venue's Telegram link, as the facade reads it; every text is empty when missing or null.
struct TelegramConfig {
    QString telegramChatId; // empty while no chat is linked
    QString chatNome;
    QString bot;
    QString linkPrivato;
    QString linkGruppo;

    // A chat id may arrive as a number: it is read as its text.
    static TelegramConfig fromJson(const QJsonObject &json);
    bool operator==(const TelegramConfig &) const = default;
};

// The single facade of the backend: one method per operation, each stating its verb, path, query
// and body in one place and unwrapping its answer with the readers below. Holds nothing but the
// client of its session; failures reach the caller unchanged unless an operation says otherwise.
//
// An operation reads like:
//   QCoro::Task<Lot> HaccpApi::lotByQr(QString token)
//   {
//       const auto answer = co_await get(QStringLiteral("/haccp/lots/qr/") + segment(token));
//       co_return record(answer, QStringLiteral("lot"), &Lot::fromJson);
//   }
// Build a body in a local before awaiting: g++ 12 rejects braced temporaries inside co_await.
class HaccpApi {
public:
    explicit HaccpApi(std::shared_ptr<ApiClient> client);
    virtual ~HaccpApi() = default;

    [[nodiscard]] ApiClient &client() const { return *m_client; }
    [[nodiscard]] const std::shared_ptr<ApiClient> &clientPtr() const { return m_client; }

    // ---- values in paths, queries and bodies ----

    // A calendar date as the backend takes it: year padded to four digits, "-", MM, "-", dd.
    [[nodiscard]] static QString dateOnly(const QDate &date);
    // The date fields of the value as they are, with no conversion between local time and UTC.
    [[nodiscard]] static QString dateOnly(const QDateTime &dateTime);
    // An instant in UTC, ISO-8601 with milliseconds and a trailing "Z".
    [[nodiscard]] static QString utcInstant(const QDateTime &instant);
    // One path parameter as exactly one segment: every character but letters, digits and "-._~"
    // percent-encoded, so a typed or scanned "/", "?", "#" or "%" cannot change the request.
    // Throws AppError for an empty value, "." or "..", which no encoding keeps a single segment.
    [[nodiscard]] static QString segment(const QString &value);
    [[nodiscard]] static QString segment(qint64 id);

    // Puts the key into a body only when the value is given (never as null).
    template<typename T>
    static void putIf(QJsonObject &body, const QString &key, const std::optional<T> &value)
    {
        if (value)
            body.insert(key, QJsonValue(*value));
    }

    // ---- answers ----

    // The whole answer object; an answer without a body is an empty map.
    [[nodiscard]] static QJsonObject map(const QJsonValue &answer);
    // The object under `key`; a missing one fails the operation (the write may have happened).
    [[nodiscard]] static QJsonObject objectAt(const QJsonValue &answer, const QString &key);
    template<typename Read>
    static auto record(const QJsonValue &answer, const QString &key, Read read)
    {
        return read(objectAt(answer, key));
    }
    // The list under `key`; missing (or no body) gives an empty list.
    [[nodiscard]] static QJsonArray listAt(const QJsonValue &answer, const QString &key);
    // Each element must be an object.
    template<typename Read>
    static auto records(const QJsonValue &answer, const QString &key, Read read)
    {
        const QJsonArray list = listAt(answer, key);
        QList<std::invoke_result_t<Read, const QJsonObject &>> out;
        out.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            out.append(read(elementObject(list, i, key)));
        return out;
    }
    [[nodiscard]] static QList<QJsonObject> maps(const QJsonValue &answer, const QString &key);
    // A count: a number truncated to an integer (clamped to qint64's range), anything else (or
    // missing) 0.
    [[nodiscard]] static qint64 count(const QJsonValue &answer, const QString &key);

    // ---- the departures from passing failures on ----

    // Any failure gives an absent result.
    template<typename T>
    static QCoro::Task<std::optional<T>> absentOnFailure(QCoro::Task<T> task)
    {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            co_return std::nullopt;
        }
    }
    // The object under `key` of a 409 answer (a record that already exists); none otherwise.
    [[nodiscard]] static std::optional<QJsonObject> conflictObject(std::exception_ptr error, const QString &key);

    // ---- operations: navigation ----

    // Keys of the venue's hidden menu entries, each as text.
    QCoro::Task<QStringList> moduliEVoci();
    QCoro::Task<> salvaVociNascoste(QStringList keys);

    // ---- operations: daily records ----

    // Temperature points. Limits and sort order go only when given; without a due day the body
    // carries "due_day": null.
    struct TemperaturePointOptions {
        std::optional<qint64> id; // absent: a new point
        std::optional<bool> isActive;
        std::optional<QString> dueTime;
        std::optional<qint64> dueDay;
    };
    QCoro::Task<QList<TemperaturePoint>> listTemperaturePoints(bool onlyActive = true);
    QCoro::Task<TemperaturePoint> saveTemperaturePoint(QString name, QString type, std::optional<double> minThreshold,
                                                       std::optional<double> maxThreshold, std::optional<qint64> sortOrder,
                                                       QString frequency, TemperaturePointOptions options = {});
    // The whole answer: "archiviato" (kept as inactive because it has readings) and "message".
    QCoro::Task<QJsonObject> deleteTemperaturePoint(qint64 id);
    QCoro::Task<> riattivaTemperaturePoint(qint64 id);

    // Temperature readings. A value outside the limits is no failure: the reading comes back
    // with inRange false and the server opens an alarm.
    struct TemperatureLogOptions {
        std::optional<QString> notes;
        std::optional<QString> photoUrl;
    };
    struct TemperatureLogRange {
        std::optional<QDate> date;
        std::optional<QDate> from;
        std::optional<QDate> to;
    };
    QCoro::Task<TemperatureLog> saveTemperatureLog(qint64 pointId, double temperature, TemperatureLogOptions options = {});
    QCoro::Task<QList<TemperatureLog>> listTemperatureLogs(TemperatureLogRange range = {});
    // The new version of a corrected reading.
    QCoro::Task<TemperatureLog> rettificaTemperatura(qint64 id, double temperature, QString reason);
    // Every version of a reading ("temperature", "superseded_by_id", "rectified_at").
    QCoro::Task<QList<QJsonObject>> storiaTemperatura(qint64 id);

    // Cleaning templates. Items go as description and required flag only; without a due day the
    // body has no "due_day" key.
    struct ChecklistTemplateOptions {
        std::optional<qint64> id; // absent: a new template
        std::optional<qint64> dueDay;
    };
    QCoro::Task<QList<ChecklistTemplate>> listChecklistTemplates(bool onlyActive = true);
    QCoro::Task<ChecklistTemplate> saveChecklistTemplate(QString title, QString frequency, QList<ChecklistItem> items,
                                                         std::optional<QString> dueTime, ChecklistTemplateOptions options = {});
    QCoro::Task<QJsonObject> deleteChecklistTemplate(qint64 id);
    QCoro::Task<> riattivaChecklistTemplate(qint64 id);

    // Filled checklists. `basatoSu` is the "updated_at" of the day's checklist as last read (none
    // for one not saved yet). A 409 reaches the caller with "code" "COMPILAZIONE_CAMBIATA" (and the
    // stored checklist under "log") or "REGISTRATION_CLOSED". The answer counts the oil changes
    // the save registered.
    QCoro::Task<ChecklistLog> saveChecklistLog(qint64 templateId, QDate day, QList<ChecklistItem> items,
                                               std::optional<QString> notes, std::optional<QStringList> photoUrls,
                                               std::optional<QString> basatoSu);
    QCoro::Task<QList<ChecklistLog>> listChecklistLogs(QDate from, QDate to);
    // `items` are the item objects of the version being corrected, every key kept.
    QCoro::Task<QJsonObject> rettificaChecklist(qint64 id, QList<QJsonObject> items, QString reason);
    QCoro::Task<QList<QJsonObject>> storiaChecklist(qint64 id);

    // Non-conformities.
    QCoro::Task<QList<NonConformita>> listNonConformita();
    QCoro::Task<NonConformita> chiudiNonConformita(qint64 id, QString azioneCorrettiva);

    // The day's agenda: today's tasks and the overdue ones, each a task object.
    struct AgendaAttivita {
        QList<QJsonObject> oggi;
        QList<QJsonObject> ritardi;
    };
    QCoro::Task<AgendaAttivita> agendaAttivita();
    // Both give how many tasks were marked ("segnate"). An empty note is not sent.
    QCoro::Task<qint64> segnaGiornoChiuso(QDate day, QString nota = {});
    QCoro::Task<qint64> segnaNonFatte(QList<qint64> ids, QString motivo, QString nota = {});

    // Temperature alarms: the open ones, taking one in charge, closing it.
    QCoro::Task<QList<QJsonObject>> allarmi();
    QCoro::Task<> prendiInCaricoAllarme(qint64 id);
    QCoro::Task<> chiudiAllarme(qint64 id, QString azioneImmediata, QString prodottiCoinvolti);

    // The dashboard figures, as sent.
    QCoro::Task<QJsonObject> cruscotto();
    // Products in stock that an alarm may involve.
    QCoro::Task<QList<QJsonObject>> prodottiDisponibili();

    // The address of the stored photo, possibly relative to the server base address.
    QCoro::Task<QString> uploadPhoto(QByteArray bytes, QString fileName);

    // MP3 bytes of the sentence spoken; absent on any failure.
    QCoro::Task<std::optional<QByteArray>> voce(QString testo);

    // ---- operations: receiving, suppliers, documents, frying oil, history ----

    // Goods receiving. The whole answer: "prodotti" (the stock items made from the tracked lines)
    // and "resi" (the lines returned, for which the server opens a non-conformity).
    struct RicevimentoOptions {
        std::optional<qint64> fornitoreId;
        std::optional<QDate> dataBolla;
        std::optional<QString> note;
        std::optional<QString> testoOcr;
    };
    QCoro::Task<QJsonObject> registraRicevimento(QString fornitore, QString numeroBolla, QList<RigaBolla> righe,
                                                 RicevimentoOptions options = {});
    // The recent delivery notes ("fornitore", "fornitore_id", "numero_bolla", "created_at", "righe").
    QCoro::Task<QList<QJsonObject>> ricevimenti();

    // Suppliers.
    struct FornitoreCreato {
        bool esisteva = false; // the server already had it: that one comes back, no failure
        Fornitore fornitore;
    };
    struct SchedaFornitore {
        QList<QJsonObject> bolle;
        Fornitore fornitore;
        QList<QJsonObject> prodotti;
    };
    QCoro::Task<QList<Fornitore>> fornitori();
    QCoro::Task<FornitoreCreato> creaFornitore(CampiFornitore campi);
    QCoro::Task<Fornitore> modificaFornitore(qint64 id, CampiFornitore campi);
    QCoro::Task<> archiviaFornitore(qint64 id);
    QCoro::Task<SchedaFornitore> schedaFornitore(qint64 id);
    // The European VAT registry's answer: "trovata", then "ragione_sociale", "indirizzo", "cap",
    // "citta", "provincia", or "messaggio".
    QCoro::Task<QJsonObject> cercaPartitaIva(QString partitaIva);

    // Documents. The list answer holds "documents" (DocumentMeta objects) and "canManage". The
    // file itself comes through ApiClient::downloadBytes of documentDownloadPath.
    QCoro::Task<QJsonObject> uploadDocument(QByteArray bytes, QString category, std::optional<QString> description,
                                            QString fileName, QString title);
    QCoro::Task<QJsonObject> listDocuments(std::optional<QString> category = std::nullopt);
    QCoro::Task<QJsonObject> updateDocument(qint64 id, QString title, QString category);
    QCoro::Task<> deleteDocument(qint64 id);
    [[nodiscard]] static QString documentDownloadPath(qint64 id);

    // Frying oil. A fryer's litres, template and item travel as null when absent; "attivo" false
    // goes only when the fryer is taken out of use.
    QCoro::Task<StatoOlio> statoOlio();
    QCoro::Task<> nuovaFriggitrice(std::optional<double> litri, QString nome, std::optional<qint64> templateId,
                                   QString tipoOlio, std::optional<QString> voce);
    QCoro::Task<> modificaFriggitrice(qint64 id, bool attivo, std::optional<double> litri, QString nome,
                                      std::optional<qint64> templateId, QString tipoOlio, std::optional<QString> voce);
    QCoro::Task<> cambioOlio(qint64 friggitriceId, QString note, QString tipoOlio, double litri);
    QCoro::Task<> ritiroOlio(QString ditta, QString documento, QString fotoUrl, double litri);
    QCoro::Task<> annullaMovimentoOlio(qint64 id, QString motivo);

    // History: "type" is "all", "checklists", "temperatures" or "expiry". The report is the whole
    // answer ("checklists", "temperatures", "expiry" rows); the CSV comes as its raw bytes.
    QCoro::Task<QJsonObject> report(QDate from, QDate to, QString type);
    QCoro::Task<QByteArray> exportCsvBytes(QDate from, QDate to, QString type);
    // ---- operations: stock, lots, labels, processes and recipes ----

    // Stock items. "status" is one status or several joined by ","; `cerca` goes trimmed and
    // only when it is not blank.
    using ExpiryListOptions = haccp::ExpiryListOptions;
    struct IngredientPhoto {
        QString name;
        QString photo; // photo address
    };
    // A stock item a preparation was made with; `quantita` only when the user said how much.
    struct IngredienteUsato {
        qint64 id = 0;
        QString nome;
        std::optional<double> quantita;
    };
    struct NewExpiryItem {
        QString productName;
        QDate expiryDate;
        QString productType = QStringLiteral("finito");
        std::optional<QDate> productionDate;
        std::optional<QString> batchCode;
        std::optional<qint64> recipeId;
        std::optional<QString> ingredientsText; // the ingredient names joined by ", "
        std::optional<QString> photoUrl;
        std::optional<QList<IngredientPhoto>> ingredientPhotos;
        std::optional<QString> notes;
        QList<IngredienteUsato> ingredienti; // sent only when not empty
    };
    struct UsoProdotto {
        bool finito = false; // used up
        double residuo = 0;  // what is left
    };
    // Where a stock item came from: its supplier and the delivery-note line, each when known.
    struct Provenienza {
        std::optional<QJsonObject> fornitore;
        std::optional<QJsonObject> provenienza;
    };
    QCoro::Task<QList<ExpiryItem>> listExpiryItems(QString status, ExpiryListOptions options = {});
    QCoro::Task<ExpiryItem> createExpiryItem(NewExpiryItem item);
    // `fields`: removal {"status": "removed", "removal_reason", "notes", "cascade_children",
    // "create_nc"}, {"status": "consumed"}, {"status": "active"} or {"notes"}.
    QCoro::Task<QJsonObject> updateExpiryItem(qint64 id, QJsonObject fields);
    QCoro::Task<UsoProdotto> usaProdotto(qint64 id, double quantita);
    // "item", "chain" and "children". QR tokens are letters, digits, "_" and "-": any other
    // token is answered as not found (404) without a request.
    QCoro::Task<QJsonObject> expiryItemByQr(QString token);
    // No supplier sends null, which removes it.
    QCoro::Task<> fornitoreDelProdotto(qint64 id, std::optional<qint64> fornitoreId);
    // Absent on any failure.
    QCoro::Task<std::optional<Provenienza>> provenienzaProdotto(qint64 id);
    // "fatto_con" and "usato_in".
    QCoro::Task<QJsonObject> produzioneProdotto(qint64 id);

    // Lots.
    struct LotFraction {
        double quantity = 0;
        QString unit;
    };
    using SplitFlags = LotSplitFlags;
    QCoro::Task<Lot> createLot(qint64 expiryItemId, std::optional<double> quantity = std::nullopt);
    // `expiryDate` only when the user changed it. The answer's "lots" are the new lots.
    QCoro::Task<QJsonObject> splitLot(qint64 lotId, QList<LotFraction> fractions, std::optional<QDate> expiryDate,
                                      SplitFlags flags = {});
    QCoro::Task<QList<Lot>> listLotsTree(qint64 expiryItemId);
    // "lot", "chain" and "children"; tokens are checked as for expiryItemByQr.
    QCoro::Task<QJsonObject> lotByQr(QString token);
    // Whether a token can be a QR token at all.
    [[nodiscard]] static bool isQrToken(const QString &token);

    // Process labels.
    struct QuickLabelOptions {
        std::optional<QDateTime> startDate; // sent in UTC with a trailing "Z"
        std::optional<QString> notes;
        std::optional<QString> photoUrl;
        std::optional<qint64> expiryItemId; // the stock item the label comes from
        std::optional<double> usaQuantita;  // how much of it the label uses
    };
    struct UsoEtichetta {
        bool finito = false;
        double residuo = 0;
        QString unita;
    };
    struct SavedQuickLabel {
        QuickLabel etichetta;
        std::optional<UsoEtichetta> uso; // the use of the stock item the label took
    };
    QCoro::Task<QList<QuickLabel>> listQuickLabels(std::optional<qint64> expiryItemId = std::nullopt, bool scadute = false);
    QCoro::Task<QList<QuickLabelDefault>> quickLabelDefaults(QString type);
    QCoro::Task<QuickLabelDefault> upsertQuickLabelDefault(QString type, QString name, qint64 days);
    // A 409 for a label that names a stock item may be repeated without the link.
    QCoro::Task<SavedQuickLabel> saveQuickLabel(qint64 days, QString name, QString type, QuickLabelOptions options = {});
    // `fields`: removal {"status": "removed", "removal_reason", "notes", "create_nc"},
    // {"status": "consumed"} or {"status": "active"}.
    QCoro::Task<QuickLabel> updateQuickLabel(qint64 id, QJsonObject fields);

    // Blast-chilling processes.
    struct ProcessoOptions {
        std::optional<double> tempIniziale;
        std::optional<QString> note;
    };
    // The new process ("id", "prodotto", "lotto", "iniziato_at", "fine_prevista", ...).
    QCoro::Task<QJsonObject> avviaProcesso(std::optional<qint64> expiryItemId, std::optional<QString> lotto, QString prodotto,
                                           ProcessoOptions options = {});
    // "conforme" and "durata" (minutes); a cycle off the profile opens a non-conformity.
    QCoro::Task<QJsonObject> concludiProcesso(qint64 id, QString destinazione, std::optional<double> tempFinale,
                                              std::optional<QString> note = std::nullopt);
    // "in_corso" and "profilo" ("durata_minuti", "temp_obiettivo"); `tipo` is "abbattimento".
    QCoro::Task<QJsonObject> processiInCorso(QString tipo);

    // Ingredients and recipes.
    // A text of fewer than 2 characters after trimming asks nothing and gives an empty list.
    QCoro::Task<QList<RecipeIngredient>> searchIngredients(QString text);
    QCoro::Task<> addIngredientToCatalog(QString name, std::optional<qint64> defaultDays = std::nullopt);
    QCoro::Task<QList<Recipe>> listRecipes(bool onlyActive = true);
    struct RecipeOptions {
        std::optional<QString> description;
        std::optional<qint64> id; // absent: a new recipe
    };
    QCoro::Task<Recipe> saveRecipe(std::optional<qint64> defaultExpiryDays, QList<RecipeIngredient> ingredients, QString name,
                                   QString productType, RecipeOptions options = {});
    QCoro::Task<> deleteRecipe(qint64 id);
    QCoro::Task<> updateRecipeIngredients(qint64 id, QList<RecipeIngredient> ingredients);
    struct IdeeRicette {
        QList<IdeaRicetta> idee;
        qint64 inScadenza = 0; // products about to expire
    };
    QCoro::Task<IdeeRicette> ideeRicette();
    // A source used by a preparation: "consumata" travels only for a process label.
    struct IngredientePreparato {
        QString tipo; // as the idea gave it: "etichetta" or a stock item
        qint64 id = 0;
        QString nome;
        std::optional<double> quantita;
        bool consumata = false;
    };
    // The stock item of the new preparation. `unita` goes only when given.
    QCoro::Task<ExpiryItem> preparaRicetta(QList<IngredientePreparato> ingredienti, QString nome, std::optional<double> quantita,
                                           QString ricetta, QDate scadenza, std::optional<QString> unita);

    // The traceability summary, as sent.
    QCoro::Task<QJsonObject> sintesiTracciabilita();

    // Label printing through the backend. Dates are printed "dd/MM/yyyy", the preparation date
    // is today; a failure may carry the code "STAMPANTE_SCOLLEGATA".
    struct LotQrLabel {
        QString productName;
        QString lotCode;
        QString qrToken; // of the lot
        QDate expiryDate;
        QString batchCode;
        QString notes; // sent only when not blank
        qint64 copies = 1;
    };
    struct CustomLabel {
        QString title;
        QStringList lines;
        std::optional<qint64> copies;
    };
    struct ExpiryLabel {
        QString productName;
        QString productType;
        std::optional<QString> batchCode;
        QDate expiryDate;
        std::optional<QDate> productionDate;
        std::optional<QString> notes;
        std::optional<QString> qrToken; // of the stock item
        qint64 copies = 1;             // travels as "quantity"
    };
    QCoro::Task<QJsonObject> printLabelLotQr(LotQrLabel label);
    QCoro::Task<QJsonObject> printLabelCustom(CustomLabel label);
    QCoro::Task<QJsonObject> printLabelExpiry(ExpiryLabel label);
    // Label printer facade: the bodies it builds itself, posted as they are.
    QCoro::Task<QJsonObject> printLabelLotQr(QJsonObject body);
    QCoro::Task<QJsonObject> printLabelCustom(QJsonObject body);
    QCoro::Task<QJsonObject> printLabelExpiry(QJsonObject body);
    // The QR addresses printed on labels.
    [[nodiscard]] QString lotQrAddress(const QString &token) const;
    [[nodiscard]] QString expiryItemQrAddress(const QString &token) const;

    // The venue's network label printer.
    QCoro::Task<PrinterConfig> getPrinterConfig();
    QCoro::Task<PrinterConfig> putPrinterConfig(PrinterConfig config);
    QCoro::Task<QJsonObject> setPrinterNetwork(QString ip);
    QCoro::Task<QJsonObject> calibratePrinter();

    // ---- operations: accounts, administration and venue configuration ----

    // Own account. Passwords travel as typed; the reset code as given.
    QCoro::Task<> cambiaPassword(QString currentPassword, QString newPassword);
    QCoro::Task<> onboardingFatto();
    QCoro::Task<> chiediCodicePassword(QString email);
    QCoro::Task<> rifaiPassword(QString code, QString email, QString newPassword);

    // Environments (platform administrator). Every text is sent trimmed, and the optional ones
    // only when not empty.
    struct EnvironmentFields {
        QString name;
        QString ragioneSociale;
        QString indirizzo;
        QString citta;
        QString cap;
        QString provincia;
        QString partitaIva;
        QString codiceFiscale;
        QString telefono;
        QString email;
        QString pec;
        QString sdi;
        [[nodiscard]] QJsonObject toJson() const;
    };
    QCoro::Task<QList<Environment>> listEnvironments();
    QCoro::Task<Environment> createEnvironment(EnvironmentFields fields);
    QCoro::Task<Environment> updateEnvironment(qint64 id, EnvironmentFields fields);

    // Users (platform administrator). Name and e-mail go trimmed, the password only when typed,
    // the environment only when chosen, "manda_credenziali" only when true.
    struct UserFields {
        QString name;
        QString email;
        QString password;
        QString role = QStringLiteral("dipendente");
        std::optional<qint64> environmentId;
        bool mandaCredenziali = false;
        [[nodiscard]] QJsonObject toJson() const;
    };
    struct UtenteCreato {
        User utente;
        // Whether the mail with the access data went out; none when the server did not say.
        std::optional<bool> mailPartita;
    };
    // An invitation answered with a link: the venue's mail is not set up, the link is to be passed on.
    struct Invito {
        bool mail = false;
        std::optional<QString> link;
    };
    QCoro::Task<QList<User>> listUsers();
    QCoro::Task<UtenteCreato> creaUtente(UserFields fields);
    QCoro::Task<User> updateUser(qint64 id, UserFields fields);
    QCoro::Task<Invito> invitaPersona(QString email, QString name, QString ruolo = QStringLiteral("dipendente"));

    // Users of the venue (a manager's own staff). "is_active" goes only with an update.
    struct EnvUserFields {
        QString name;
        QString email;
        QString password;
        std::optional<bool> isActive;
        [[nodiscard]] QJsonObject toJson() const;
    };
    QCoro::Task<QList<User>> listEnvUsers();
    QCoro::Task<User> createEnvUser(EnvUserFields fields);
    QCoro::Task<User> updateEnvUser(qint64 id, EnvUserFields fields);

    // Telegram link. An empty chat id removes it.
    QCoro::Task<TelegramConfig> getTelegramConfig();
    QCoro::Task<> setTelegramChatId(QString chatId);
    QCoro::Task<> sendTelegramTest();

    // Closing days: weekdays 1 (Monday) to 7 (Sunday).
    QCoro::Task<QList<int>> giorniChiusura();
    QCoro::Task<QList<int>> salvaGiorniChiusura(QList<int> giorni);

    // Mail settings. The stored password never comes back: "smtp_pass" holds at most a masked
    // hint, and a save without `smtpPass` keeps the stored one.
    struct ImpostazioniPosta {
        bool pronta = false;
        QMap<QString, QString> valori;
    };
    struct PostaFields {
        QString smtpHost;
        QString smtpPort;
        bool smtpSecure = true;
        QString smtpUser;
        std::optional<QString> smtpPass; // as typed; none keeps the stored one
        QString smtpFrom;
        QString smtpReplyTo;
        [[nodiscard]] QJsonObject toJson() const;
    };
    QCoro::Task<ImpostazioniPosta> impostazioniPosta();
    QCoro::Task<> salvaPosta(PostaFields fields);
    // The address the test mail went to; empty when the server did not say.
    QCoro::Task<QString> provaPosta();

    // MQTT broker and Zigbee probes. The broker password never comes back: `passwordImpostata`
    // says whether one is stored, and a save with an empty password keeps it.
    struct MqttConfigAnswer {
        std::optional<MqttConfig> config;
        bool passwordImpostata = false;
        MqttStatus status;
    };
    // A probe as its editor holds it: the interval and the voltage threshold as typed.
    struct SensorFields {
        QString zigbeeDeviceName;
        QString zigbeeFriendlyName;
        qint64 temperaturePointId = 0;
        QString temperatureField;
        QString humidityField;
        QString batteryField;
        QString voltageAlertMv;     // sent only when it holds an integer
        QString logIntervalMinutes; // 30 when empty or not an integer
        [[nodiscard]] QJsonObject toJson() const;
    };
    QCoro::Task<MqttConfigAnswer> getMqttConfig();
    QCoro::Task<MqttConfig> saveMqttConfig(MqttConfig config);
    QCoro::Task<QList<MqttSensor>> listSensors();
    // Without an id a new probe.
    QCoro::Task<MqttSensor> saveSensor(SensorFields fields, std::optional<qint64> id = std::nullopt);
    QCoro::Task<> deleteSensor(qint64 id);
    QCoro::Task<QList<ZigbeeDevice>> listZigbeeDevices();
    QCoro::Task<MqttStatus> reconnectMqtt();

protected:
    // The requests; each gives the answer's decoded body (undefined when it has none).
    QCoro::Task<QJsonValue> get(QString path, ApiQuery query = {});
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonValue> put(QString path, QJsonValue body);
    // Sends no body.
    QCoro::Task<QJsonValue> del(QString path);
    QCoro::Task<QJsonValue> postForm(QString path, MultipartForm form);
    QCoro::Task<QByteArray> bytes(QString path, ApiQuery query = {});

private:
    static QJsonObject elementObject(const QJsonArray &list, qsizetype index, const QString &key);

    std::shared_ptr<ApiClient> m_client;
};

} // namespace haccp
