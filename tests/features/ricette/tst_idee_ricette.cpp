/*
 * Exercises the recipe-idea feature end to end. It covers the pure helpers that turn an idea into
 * card texts, urgency colours and spoken chunks, the screen that lists ideas and reloads them, the
 * recipe card that reads itself aloud, and the preparation sheet that registers a prepared product
 * and can print its label. Most tests build a Cucina, which seeds the in-process server's store at
 * a fixed clock. They then drive the app through its router, mouse clicks and keys, and check
 * three things: the requests the server received, the refresh counters in the scope, and what the
 * widgets show. Reading tests also check the voice listener's pause counter, which must come back
 * to its starting value however a reading ends.
 */
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/ricette/cosa_cucino_screen.h"
#include "features/ricette/idee_ricette.h"
#include "features/ricette/prepara_sheet.h"
#include "features/ricette/scheda_ricetta.h"
#include "features/voce/ehi_ulma.h"
#include "support/anello.h"
#include "support/fake_clock.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QApplication>
#include <QTest>
#include <QTextDocument>

using namespace haccp;
using namespace haccp::test;

namespace {

QJsonObject row(const char *json)
{
    // QJsonDocument::fromJson gives a null document on malformed text, and object() of that is an
    // empty QJsonObject. A broken fixture therefore becomes an empty row instead of an error.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

IdeaRicetta idea(const char *json)
{
    // Every idea is parsed against 10 May 2026 at 09:30, the same instant a default Cucina sets on
    // the app's clock, so anything parsing derives from the date agrees with the running app.
    return IdeaRicetta::fromJson(row(json), QDateTime(QDate(2026, 5, 10), QTime(9, 30)));
}

// The speech endpoint. Reading tests count GETs to it, one for each chunk the card asks to be
// spoken.
const QString kVoce = QStringLiteral("/haccp/voce");
// The POST that registers a prepared product. Save tests read its body from the server's received
// log and count how often it was sent.
const QString kPrepara = QStringLiteral("/haccp/ricette/prepara");

// 10 May 2026, 09:30. Mozzarella (1) in kg with 0.15 left and Ricotta (2) with 2 kg left, an
// opened Panna label (1).
struct Cucina {
    // Owns the window, the api and the in-process server. Every helper below reaches them through
    // this member.
    StandInApp app;
    // Signs in with the manager role. The window size can be chosen so the layout tests can run
    // the sheet at both a narrow width (560) and a wide one (1600).
    explicit Cucina(QDate oggi = QDate(2026, 5, 10), QSize finestra = {1280, 860}) : app(ApiFixture::kManager, finestra)
    {
        // The clock is set first, so that date logic sees the kitchen's day from the start; a test
        // can move that day, for example to 30 December.
        setNow(app.api, oggi, QTime(9, 30));
        devserver::Store &store = app.server().store();
        auto &items = store.table(QStringLiteral("expiry_items"));
        // Mozzarella has 0.15 kg left of a 0.5 kg lot and expires the next day. That remainder
        // becomes the proposed amount "0,15" and the "ne restano solo 0,15 kg" validation message.
        items.insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Mozzarella", "product_type": "finito",
            "batch_code": "L24", "expiry_date": "2026-05-11", "status": "active", "created_at": "2026-05-08T09:00:00+02:00",
            "qr_token": "tokMozzarella", "lot_quantita": 0.5, "lot_residuo": 0.15, "lot_unita": "kg"})"));
        // Ricotta has 2 kg left and expires far in the future. It is the alternative source
        // offered for the mozzarella ingredient in kIdea.
        items.insert(row(R"({"id": 2, "environment_id": 1, "product_name": "Ricotta", "product_type": "finito",
            "batch_code": "R1", "expiry_date": "2027-12-12", "status": "active", "created_at": "2026-05-08T09:00:00+02:00",
            "qr_token": "tokRicotta", "lot_quantita": 2, "lot_residuo": 2, "lot_unita": "kg"})"));
        // An opened Panna label with id 1, which kIdea uses as the source of type "etichetta" for
        // its cream.
        store.table(QStringLiteral("quick_labels")).insert(row(R"({"id": 1, "environment_id": 1, "type": "apertura",
            "name": "Panna", "days": 5, "start_date": "2026-05-10T08:00:00+02:00", "expiry_date": "2027-12-15",
            "status": "active", "created_at": "2026-05-10T08:00:00+02:00"})"));
        // A printer configuration for environment 1, so that "save and print" goes on to call the
        // print endpoint instead of stopping earlier.
        store.table(QStringLiteral("printer_config")).insert(row(R"({"environment_id": 1, "printer_host": "192.168.1.50"})"));
        // Empties the received-request log so counts checked by the tests start after setup.
        app.server().clearReceived();
    }

    // The platform's audio player. Tests choose its outcome (keeps playing, ends at once, fails,
    // never starts) before a reading begins, and read back what it played and how often it was
    // stopped.
    FakeAudioPlayer &audio() { return app.api.platform().audio(); }

    template<typename T>
    T *shown()
    {
        // Walks the window's descendants in findChildren order and returns the first visible one.
        // A hidden leftover that is not yet deleted is skipped, so "shown() == nullptr" means
        // nothing of that type is visible, not that it was destroyed.
        for (auto *w : app.window.findChildren<T *>()) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    // Opens the recipe card through the app's own entry point. With leggi true it opens as the
    // voice assistant does, and the reading starts without a tap.
    SchedaRicetta *apriScheda(const IdeaRicetta &i, bool leggi = false)
    {
        spawn(apriRicetta(app.app, i, leggi));
        // The result of waitFor is not checked here. If the card never shows, the function returns
        // nullptr and the caller's QVERIFY on the pointer reports it.
        waitFor([this] { return shown<SchedaRicetta>() != nullptr; });
        settle();
        return shown<SchedaRicetta>();
    }

    // When apriPrepara's task finishes, *chiuso becomes true; tests use that as the signal that
    // the sheet has closed, whether by save, dismissal or confirmation.
    PreparaSheet *apriFoglio(const IdeaRicetta &i, bool *chiuso = nullptr)
    {
        // The coroutine lambda captures nothing and takes its arguments by value. Parameters are
        // copied into the coroutine frame, whereas captures would live in the lambda temporary,
        // which is destroyed while the task is still suspended.
        spawn([](QWidget *c, IdeaRicetta i, bool *chiuso) -> QCoro::Task<> {
            co_await apriPrepara(c, i);
            if (chiuso)
                *chiuso = true;
        }(app.app, i, chiuso));
        waitFor([this] { return shown<PreparaSheet>() != nullptr; });
        settle();
        return shown<PreparaSheet>();
    }

    // QVERIFY2 inside this void helper returns from the helper only. After a missing button the
    // calling test goes on and fails on its next check.
    static void click(QWidget *root, const QString &name)
    {
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};

// An idea over the kitchen's stock: mozzarella from stock, panna from a label, basil from the
// pantry, eggs missing.
const char *kIdea = R"({"chiave": "pasta-mozzarella", "nome": "Pasta alla mozzarella", "categoria": "Primi", "porzioni": 4,
    "giorni": 3, "procedimento": "Cuoci la pasta. Condisci con la mozzarella a cubetti.", "mancano": 1, "ingredienti": [
    {"nome": "Mozzarella", "dose": "200 g", "stato": "scade", "fonte": {"tipo": "prodotto", "id": 1, "nome": "Mozzarella",
        "giorni": 1, "lotto": "L24", "residuo": 0.15, "unita": "kg", "abbinamento": "esatto"},
     "alternative": [{"tipo": "prodotto", "id": 2, "nome": "Ricotta", "giorni": 4, "lotto": "R1", "residuo": 2, "unita": "kg",
        "abbinamento": "simile"}]},
    {"nome": "Panna", "dose": "100 ml", "stato": "scade", "fonte": {"tipo": "etichetta", "id": 1, "nome": "Panna", "giorni": 2,
        "abbinamento": "esatto"}},
    {"nome": "Basilico", "dose": "", "stato": "dispensa"},
    {"nome": "Uova", "dose": "2", "stato": "manca"}]})";

// What a label shows a person: its text as text, or what its markup draws.
QString mostrato(const QLabel *label)
{
    // A null label becomes a visible placeholder, so a failed comparison shows what was missing
    // instead of crashing.
    if (!label)
        return QStringLiteral("(nessuna etichetta)");
    // A label counts as rich either when it is set to RichText, or when it is on AutoText and Qt's
    // guess finds markup. In both cases the string that is drawn is not its raw text.
    const bool ricco = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!ricco)
        return label->text();
    // Rendering the markup through QTextDocument gives the characters the user sees. For example,
    // a rich label holding "&lt;i&gt;Mozzarella&lt;/i&gt;" reads back as "<i>Mozzarella</i>".
    QTextDocument doc;
    doc.setHtml(label->text());
    // Entities such as &nbsp; come out as U+00A0. They are turned into ordinary spaces so expected
    // strings can be written with plain spaces.
    return doc.toPlainText().replace(QChar(0x00A0), u' ');
}

// Names that look like markup, from the backend.
const char *kIdeaConMarkup = R"({"chiave": "pasta-forno", "nome": "<s>Pasta</s> al forno", "categoria": "<b>Primi</b>",
    "giorni": 2, "procedimento": "Inforna.", "mancano": 1, "ingredienti": [
    {"nome": "<i>Mozzarella</i>", "dose": "<u>200 g</u>", "stato": "scade", "fonte": {"tipo": "prodotto", "id": 1,
        "nome": "<i>Mozzarella</i>", "giorni": 1, "lotto": "L<br>24", "residuo": 0.15, "unita": "kg", "abbinamento": "esatto"}},
    {"nome": "Panna &lt;fresca&gt;", "dose": "", "stato": "manca"}]})";

// Pixels of the accent along `w`'s edge: where only its ring draws.
int anello(QWidget *w)
{
    // Counts the widget's pixels in its accent colour that pixelDiAnello finds. Callers treat more
    // than 20 as "the ring is drawn".
    return test::pixelDiAnello(w, accentOf(w));
}

// Pixels that differ between two renders of the same widget, in their outer three pixels.
int bordoCambiato(const QImage &a, const QImage &b)
{
    // Both images must be the same size. The loop indexes b with a's dimensions.
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Skips the interior, so only a frame three pixels wide is compared. On a 100×40 image
            // that is 300 + 300 pixels for the top and bottom bands plus 34 rows × 6 at the sides,
            // which is 804 pixels.
            if (x >= 3 && y >= 3 && x < a.width() - 3 && y < a.height() - 3)
                continue;
            // A bool added to an int counts as 0 or 1, so each differing pixel adds one.
            changed += a.pixelColor(x, y) != b.pixelColor(x, y);
        }
    }
    return changed;
}

} // namespace

class TstIdeeRicette : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test function in the class.
    void initTestCase()
    {
        // Moves QStandardPaths to test locations, so whatever the app writes while being tested
        // stays out of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Expiry day counts mapped to a phrase and to a theme colour. Zero and anything already past
    // both read "oggi" in the danger colour. One and two days get names and the warning colour.
    // From three days on, the phrase counts the days and the colour is the accent.
    void quandoScade_data()
    {
        QTest::addColumn<int>("giorni");
        QTest::addColumn<QString>("testo");
        QTest::addColumn<QString>("colore");
        QTest::newRow("-2") << -2 << "oggi" << "danger";
        QTest::newRow("0") << 0 << "oggi" << "danger";
        QTest::newRow("1") << 1 << "domani" << "warning";
        QTest::newRow("2") << 2 << "dopodomani" << "warning";
        QTest::newRow("3") << 3 << "tra 3 giorni" << "accent";
    }
    void quandoScade()
    {
        QFETCH(int, giorni);
        QFETCH(QString, testo);
        QFETCH(QString, colore);
        // The phrase does not depend on a widget; only the colour needs one to reach the theme.
        QCOMPARE(haccp::quandoScade(giorni), testo);
        QWidget w;
        // The expected colour is read from the same bare widget's theme, so the test holds for
        // whatever palette is active.
        const QColor atteso = colore == QLatin1String("danger")    ? dangerOf(&w)
                              : colore == QLatin1String("warning") ? warningOf(&w)
                                                                   : accentOf(&w);
        QCOMPARE(coloreUrgenza(&w, giorni), atteso);
    }

    // The subtitle's opening agrees in number with the count: zero and three take the plural, one
    // takes the singular.
    void sottotitolo_data()
    {
        QTest::addColumn<int>("quanti");
        QTest::addColumn<QString>("inizio");
        QTest::newRow("0") << 0 << "0 prodotti scadono entro una settimana";
        QTest::newRow("1") << 1 << "1 prodotto scade entro una settimana";
        QTest::newRow("3") << 3 << "3 prodotti scadono entro una settimana";
    }
    void sottotitolo()
    {
        QFETCH(int, quanti);
        QFETCH(QString, inizio);
        const QString s = sottotitoloIdee(quanti);
        QVERIFY2(s.startsWith(inizio), qPrintable(s));
        // Whatever the count, the subtitle ends with the same fixed sentence.
        QVERIFY(s.endsWith(QStringLiteral(": queste ricette ne usano di più. Le dosi sono indicative.")));
    }

    // The card's lines: chips of what expires, stock and missing names; pantry staples nowhere.
    void testiIdea_data()
    {
        // The ingredient list covers all four states: scade, magazzino, dispensa and manca. Each
        // card line can then be checked against one of them.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("manca");
        QTest::addColumn<QStringList>("gettoni");
        QTest::addColumn<QString>("magazzino");
        QTest::addColumn<QString>("mancanti");
        // Mozzarella's chip is named after its source, "Mozzarella di bufala", and its one day
        // becomes "domani". Burro has no source, so it is named by itself and reads "oggi".
        // Pomodori is in stock; Sale is a pantry staple.
        const QByteArray ingredienti = R"([{"nome": "Mozzarella", "stato": "scade", "fonte": {"id": 5, "nome": "Mozzarella di bufala", "giorni": 1}},
            {"nome": "Pomodori", "stato": "magazzino", "fonte": {"id": 6, "nome": "Pomodori", "giorni": 9}},
            {"nome": "Sale", "stato": "dispensa"}, {"nome": "Uova", "stato": "manca"}, {"nome": "Burro", "stato": "scade"}])";
        QTest::newRow("something missing")
            << QByteArray(R"({"nome": "Caprese", "categoria": "Antipasti", "mancano": 1, "ingredienti": )" + ingredienti + "}")
            << "manca 1" << QStringList{QStringLiteral("Mozzarella di bufala · domani"), QStringLiteral("Burro · oggi")}
            << "In magazzino: Pomodori" << "Manca: Uova";
        // With mancano 0, the "manca" badge and the "Manca: Uova" line are both empty, even though
        // Uova still has the state manca. The counter decides, not the list.
        QTest::newRow("mancano 0 hides what is missing")
            << QByteArray(R"({"nome": "Caprese", "categoria": "Antipasti", "mancano": 0, "ingredienti": )" + ingredienti + "}")
            << "" << QStringList{QStringLiteral("Mozzarella di bufala · domani"), QStringLiteral("Burro · oggi")}
            << "In magazzino: Pomodori" << "";
    }
    void testiIdea()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, manca);
        QFETCH(QStringList, gettoni);
        QFETCH(QString, magazzino);
        QFETCH(QString, mancanti);
        const TestiIdea t = haccp::testiIdea(idea(json.constData()));
        // The category comes out in upper case, whatever case the backend used.
        QCOMPARE(t.categoria, QStringLiteral("ANTIPASTI"));
        QCOMPARE(t.manca, manca);
        QStringList testi;
        for (const auto &g : t.gettoni)
            testi << g.testo;
        QCOMPARE(testi, gettoni);
        QCOMPARE(t.inMagazzino, magazzino);
        QCOMPARE(t.mancanti, mancanti);
        // Joins every text the card builds, so one check shows the pantry item is in none of them.
        const QString tutto = t.manca + t.inMagazzino + t.mancanti + testi.join(u' ');
        QVERIFY(!tutto.contains(QStringLiteral("Sale")));
    }

    // The spoken chunks. The first is the recipe's name, followed by "Ti servono:" and the
    // ingredients when there are any. The procedure is then cut into chunks of about 280
    // characters, with doses and units spelled out in words.
    void frasiDellaRicetta_data()
    {
        QTest::addColumn<QString>("ingredienti");
        QTest::addColumn<QString>("procedimento");
        QTest::addColumn<QStringList>("frasi");
        // 280 letters: the length of a full chunk when there is no comma or sentence end to cut
        // at.
        const QString a280(280, u'a');
        // Surrounding spaces of the procedure are trimmed: "  Cuoci.  " becomes the chunk
        // "Cuoci.".
        QTest::newRow("no ingredients") << "[]" << "  Cuoci.  " << QStringList{"Frittata.", "Cuoci."};
        // Each ingredient becomes "name, dose", and ingredients are separated by semicolons. An
        // ingredient without a dose is just its name. "320 g" is read as "320 grammi" and "q.b."
        // as "quanto basta".
        QTest::newRow("ingredients")
            << R"([{"nome": "Pasta", "dose": "320 g"}, {"nome": "Sale", "dose": "q.b."}, {"nome": "Basilico"}])" << ""
            << QStringList{"Frittata. Ti servono: Pasta, 320 grammi; Sale, quanto basta; Basilico."};
        // "q.b." is recognised in any case, with or without the final dot.
        QTest::newRow("q.b.") << "[]" << "Sale q.b. e pepe" << QStringList{"Frittata.", "Sale quanto basta e pepe"};
        QTest::newRow("Q.B.") << "[]" << "Sale Q.B. e pepe" << QStringList{"Frittata.", "Sale quanto basta e pepe"};
        QTest::newRow("q.b") << "[]" << "Sale q.b e pepe" << QStringList{"Frittata.", "Sale quanto basta e pepe"};
        // A unit is spelled out only right after a digit, with or without a space. "1 l" becomes
        // "1 litri", always plural. "1,5 kg" keeps its decimal comma.
        QTest::newRow("200g") << "[]" << "Unisci 200g di farina" << QStringList{"Frittata.", "Unisci 200 grammi di farina"};
        QTest::newRow("1 l") << "[]" << "Versa 1 l di latte" << QStringList{"Frittata.", "Versa 1 litri di latte"};
        QTest::newRow("1,5 kg") << "[]" << "Pesa 1,5 kg" << QStringList{"Frittata.", "Pesa 1,5 chili"};
        // No-break spaces count as spaces, both between a number and its unit and between
        // sentences.
        QTest::newRow("no-break space") << "[]" << QString::fromUtf8("Versa 200\u00a0ml.\u00a0Mescola.")
                                        << QStringList{"Frittata.", "Versa 200 millilitri. Mescola."};
        // Left as written: "g" with no digit before it, the abbreviation "gr", and a capital "G".
        QTest::newRow("g without a digit") << "[]" << "Un g di sale" << QStringList{"Frittata.", "Un g di sale"};
        QTest::newRow("200gr") << "[]" << "Unisci 200gr" << QStringList{"Frittata.", "Unisci 200gr"};
        QTest::newRow("200G") << "[]" << "Unisci 200G" << QStringList{"Frittata.", "Unisci 200G"};
        // With nothing to cut at, the text is cut hard: 300 letters give 280 + 20.
        QTest::newRow("300 without a comma") << "[]" << QString(300, u'a') << QStringList{"Frittata.", a280, QString(20, u'a')};
        // A comma within the first 41 characters is not used as a cut. Here the first chunk is 30
        // + 1 + 249 = 280 characters and the remaining 20 letters follow.
        QTest::newRow("comma only before 41") << "[]" << QString(30, u'b') + u',' + QString(269, u'a')
                                              << QStringList{"Frittata.", QString(30, u'b') + u',' + QString(249, u'a'), QString(20, u'a')};
        // A comma right after the 280th character stays with the first chunk, which is then 281
        // characters long.
        QTest::newRow("comma at 280") << "[]" << a280 + u',' + QString(19, u'b') << QStringList{"Frittata.", a280 + u',', QString(19, u'b')};
        // A comma at position 250 ends the chunk there: 251 characters, including the comma, and
        // then 49.
        QTest::newRow("comma at 250") << "[]" << QString(250, u'a') + u',' + QString(49, u'b')
                                      << QStringList{"Frittata.", QString(250, u'a') + u',', QString(49, u'b')};
        // Sentences are joined while they fit. 200 + ". " + 50 + "." is 253 characters; adding the
        // 100-letter sentence would pass 280, so that sentence starts a new chunk, and the space
        // between the sentences is dropped.
        QTest::newRow("sentences packed up to 280")
            << "[]" << QString(200, u'a') + QStringLiteral(". ") + QString(50, u'b') + QStringLiteral(". ") + QString(100, u'c') + u'.'
            << QStringList{"Frittata.", QString(200, u'a') + QStringLiteral(". ") + QString(50, u'b') + u'.', QString(100, u'c') + u'.'};
    }
    void frasiDellaRicetta()
    {
        QFETCH(QString, ingredienti);
        QFETCH(QString, procedimento);
        QFETCH(QStringList, frasi);
        // The idea is built by hand with only a name, a procedure and ingredients. No
        // date-dependent field matters here, so the current time is passed to fromJson.
        QJsonObject o{{QStringLiteral("nome"), QStringLiteral("Frittata")}, {QStringLiteral("procedimento"), procedimento},
                      {QStringLiteral("ingredienti"), QJsonDocument::fromJson(ingredienti.toUtf8()).array()}};
        const IdeaRicetta i = IdeaRicetta::fromJson(o, QDateTime::currentDateTime());
        QCOMPARE(haccp::frasiDellaRicetta(i), frasi);
    }

    // The screen: the header, one card per idea in the backend's order; F5 asks again.
    void screen_showsIdeasAndReloadsOnDataChange()
    {
        Cucina c;
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&c] { return c.app.visible(QStringLiteral("cosaCucinoTestata")) != nullptr; }));
        settle();
        auto *sotto = c.app.visible<QLabel>(QStringLiteral("cosaCucinoSottotitolo"));
        // Of the seeded items, only the mozzarella expires within a week of 10 May, so the
        // subtitle starts with the singular.
        QVERIFY2(sotto->text().startsWith(QStringLiteral("1 prodotto scade")), qPrintable(sotto->text()));
        const auto carte = c.app.window.findChildren<CartaIdea *>();
        QVERIFY(!carte.isEmpty());
        const qsizetype prima = c.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/ricette/idee"));
        // Bumping the data-refresh counter while the screen is shown must cause exactly one new
        // GET of the ideas.
        c.app.scope().dataRefresh().bump();
        QVERIFY(waitFor([&] { return c.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/ricette/idee")) == prima + 1; }));
        // A tap opens the card, without reading.
        QTest::mouseClick(carte.first(), Qt::LeftButton);
        QVERIFY(waitFor([&c] { return c.shown<SchedaRicetta>() != nullptr; }));
        settle();
        QVERIFY(!c.shown<SchedaRicetta>()->leggendo());
        QCOMPARE(c.app.requests(QStringLiteral("GET"), kVoce), 0);
    }

    // The card of an idea opened the recipe: closed by a key, the focus is back on the card with its
    // ring, however it was opened; closed by a click, without it.
    void recipeClosed_ringOnTheCardOnlyAfterAKey_data()
    {
        // Three ways of opening and closing the card: click then Escape, Return then Escape, and
        // click then a click on "Chiudi". The ring is expected only when the card was closed with
        // a key.
        QTest::addColumn<bool>("openByKey");
        QTest::addColumn<bool>("closeByKey");
        QTest::newRow("click, Escape") << false << true;
        QTest::newRow("Return, Escape") << true << true;
        QTest::newRow("click, \"Chiudi\" clicked") << false << false;
    }
    void recipeClosed_ringOnTheCardOnlyAfterAKey()
    {
        QFETCH(bool, openByKey);
        QFETCH(bool, closeByKey);
        Cucina c;
        // Keyboard focus, and a ring that follows it, need the window to be active. The test waits
        // until the platform reports it active.
        QApplication::setActiveWindow(&c.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&c.app.window));
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&c] { return c.shown<CartaIdea>() != nullptr; }));
        settle();
        CartaIdea *carta = c.shown<CartaIdea>();
        if (openByKey) {
            // Giving focus with TabFocusReason makes it count as keyboard focus, as if the user
            // had tabbed to the card, before Return opens it.
            carta->setFocus(Qt::TabFocusReason);
            QTest::keyClick(carta, Qt::Key_Return);
        } else {
            QTest::mouseClick(carta, Qt::LeftButton);
        }
        QVERIFY(waitFor([&c] { return c.shown<SchedaRicetta>() != nullptr; }));
        settle();
        // Escape goes to whichever widget holds focus inside the open card, as a real key press
        // would.
        if (closeByKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            Cucina::click(c.shown<SchedaRicetta>(), QStringLiteral("ricettaChiudi"));
        QVERIFY(waitFor([&c] { return c.shown<SchedaRicetta>() == nullptr; }));
        settle();
        // Focus comes back to the same card in every row. Only whether the ring shows depends on
        // how the card was closed.
        QCOMPARE(QApplication::focusWidget(), carta);
        QCOMPARE(mostraFuoco(carta), closeByKey);
        // The pixel count confirms that the ring is actually drawn, not just flagged by
        // mostraFuoco.
        QCOMPARE(anello(carta) > 20, closeByKey);
    }

    // Shift+Tab from the first idea goes to the bar's last button, not to a stop that shows nothing.
    void ideas_noTabStopBeforeTheFirstCard()
    {
        Cucina c;
        QApplication::setActiveWindow(&c.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&c.app.window));
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&c] { return c.shown<CartaIdea>() != nullptr; }));
        settle();
        CartaIdea *prima = c.shown<CartaIdea>();
        // The first card gets keyboard focus, so Backtab moves from it as a user's Shift+Tab
        // would.
        prima->setFocus(Qt::TabFocusReason);
        QTest::keyClick(prima, Qt::Key_Backtab);
        QWidget *stop = QApplication::focusWidget();
        QVERIFY(stop);
        // The stop reached must be a button that shows its focus. A stop between the bar and the
        // first card that draws nothing would fail here.
        QVERIFY2(qobject_cast<QAbstractButton *>(stop), stop->metaObject()->className());
        QVERIFY(mostraFuoco(stop));
    }

    // Tab goes round the recipe card's controls, each showing its ring: none is a stop that draws
    // nothing. Page Down scrolls the recipe from them.
    void recipeCard_everyTabStopShowsItsRing()
    {
        Cucina c;
        QApplication::setActiveWindow(&c.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&c.app.window));
        // Eighty repeated lines make the recipe taller than the window, so its scroll bar has a
        // range for Page Down to move.
        IdeaRicetta lunga = idea(kIdea);
        lunga.procedimento = QStringLiteral("Cuoci la pasta e condiscila.\n").repeated(80);
        SchedaRicetta *s = c.apriScheda(lunga);
        QVERIFY(s);
        // One Tab from the focus the card opens with, to reach its first stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QStringList stops;
        // Four steps round a cycle of three buttons: Chiudi, Lettura, Prepara, and back to Chiudi.
        // This proves that Tab wraps and that there is no other stop inside the card.
        for (int i = 0; i < 4; ++i) {
            QWidget *stop = QApplication::focusWidget();
            QVERIFY(stop && s->isAncestorOf(stop));
            stops.append(stop->objectName());
            QVERIFY2(qobject_cast<QAbstractButton *>(stop), qPrintable(stop->objectName()));
            QVERIFY2(mostraFuoco(stop), qPrintable(stop->objectName()));
            // Captured while the button has focus. After Tab takes the focus away, the same button
            // is captured again, and more than 20 changed border pixels show that a ring was drawn
            // and then removed.
            const QImage focused = stop->grab().toImage();
            QTest::keyClick(stop, Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != stop);
            QVERIFY2(bordoCambiato(focused, stop->grab().toImage()) > 20, qPrintable(stop->objectName() + QStringLiteral(": no ring")));
        }
        QCOMPARE(stops, (QStringList{QStringLiteral("ricettaChiudi"), QStringLiteral("ricettaLettura"), QStringLiteral("ricettaPrepara"),
                                     QStringLiteral("ricettaChiudi")}));
        auto *bar = s->findChild<QScrollArea *>(QStringLiteral("ricettaScorri"))->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // Page Down sent to a focused button must still scroll the recipe, starting from the top.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
    }

    // Pulled down at its top it asks again; a change of data while another page is in front asks
    // nothing until the page shows again.
    void screen_reloadsWhenShownAndOnAPull()
    {
        Cucina c;
        const QString path = QStringLiteral("/haccp/ricette/idee");
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&c] { return c.app.visible(QStringLiteral("cosaCucinoTestata")) != nullptr; }));
        settle();
        qsizetype prima = c.app.requests(QStringLiteral("GET"), path);
        QWidget *viewport = c.app.visible<QScrollArea>(QStringLiteral("cosaCucinoScorri"))->viewport();
        // A wheel event with an angle delta of +240 (two notches away from the user) while the
        // list is at its top is the pull that asks for the ideas again.
        QWheelEvent tiro(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &tiro);
        QVERIFY(waitFor([&] { return c.app.requests(QStringLiteral("GET"), path) == prima + 1; }));

        // Leaving the screen: the data changes that follow must not cause a fetch while another
        // page is in front.
        c.app.router().go(QStringLiteral("/home"));
        QVERIFY(waitFor([&c] { return c.app.visible(QStringLiteral("CosaCucinoScreen")) == nullptr; }));
        settle();
        prima = c.app.requests(QStringLiteral("GET"), path);
        // Two bumps while the screen is hidden. Coming back must fetch once, not once per bump.
        c.app.scope().dataRefresh().bump();
        c.app.scope().dataRefresh().bump();
        settle();
        QCOMPARE(c.app.requests(QStringLiteral("GET"), path), prima);
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&] { return c.app.requests(QStringLiteral("GET"), path) == prima + 1; }));
        // Settling after the first new request and counting again proves that no second fetch
        // follows.
        settle();
        QCOMPARE(c.app.requests(QStringLiteral("GET"), path), prima + 1);
    }

    void screen_failureShowsTheReason()
    {
        Cucina c;
        // The ideas GET answers 500 with an error body. The screen's error label starts with "Idee
        // non caricate: " and then gives the reason.
        devserver::DevServer::Scripted guasto;
        guasto.status = 500;
        guasto.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio non raggiungibile.")}};
        c.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/ricette/idee"), guasto);
        c.app.router().go(QStringLiteral("/cosa-cucino"));
        QVERIFY(waitFor([&c] { return c.app.visible(QStringLiteral("cosaCucinoErrore")) != nullptr; }));
        QVERIFY(c.app.visible<QLabel>(QStringLiteral("cosaCucinoErrore"))->text().startsWith(QStringLiteral("Idee non caricate: ")));
    }

    // Stopping mid-chunk stops the sound at once; the next chunk is never asked for.
    void reading_stopMidChunk()
    {
        Cucina c;
        // With KeepsPlaying, the first chunk never ends, so the only way the reading stops is the
        // second tap.
        c.audio().outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
        const int pause = EhiUlma::istanza().pause();
        SchedaRicetta *s = c.apriScheda(idea(kIdea));
        Cucina::click(s, QStringLiteral("ricettaLettura"));
        QVERIFY(waitFor([&c] { return c.audio().playing; }));
        QVERIFY(s->leggendo());
        // While the card reads, the listener's pause counter is one higher than before. Stopping
        // brings it back, so the listener resumes exactly once.
        QCOMPARE(EhiUlma::istanza().pause(), pause + 1);
        // While reading, the same button becomes the stop control, as its tooltip shows.
        QCOMPARE(s->findChild<QAbstractButton *>(QStringLiteral("ricettaLettura"))->toolTip(), QStringLiteral("Ferma la lettura"));
        Cucina::click(s, QStringLiteral("ricettaLettura"));
        QVERIFY(!c.audio().playing);
        QVERIFY(!s->leggendo());
        QCOMPARE(EhiUlma::istanza().pause(), pause);
        // Several settles give a wrongly scheduled next chunk the chance to be requested. Still
        // only one speech GET and one played chunk are allowed.
        for (int i = 0; i < 10; ++i)
            settle();
        QCOMPARE(c.app.requests(QStringLiteral("GET"), kVoce), 1);
        QCOMPARE(c.audio().played.size(), 1);
    }

    // Closing the card while it reads stops the sound and resumes the listener once.
    void reading_closingResumesOnce()
    {
        Cucina c;
        c.audio().outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
        const int pause = EhiUlma::istanza().pause();
        SchedaRicetta *s = c.apriScheda(idea(kIdea));
        Cucina::click(s, QStringLiteral("ricettaLettura"));
        QVERIFY(waitFor([&c] { return c.audio().playing; }));
        // A QPointer turns null when the card is deleted, which is how the wait below tells that
        // the card is really gone.
        QPointer<SchedaRicetta> scheda(s);
        Cucina::click(s, QStringLiteral("ricettaChiudi"));
        QVERIFY(waitFor([&scheda] {
            // Flushes pending deleteLater deletions, so the card's destruction can happen inside
            // the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return scheda.isNull();
        }));
        for (int i = 0; i < 10; ++i)
            settle();
        QVERIFY(!c.audio().playing);
        // Closing while reading restores the pause counter once. A second resume would leave it
        // below its starting value.
        QCOMPARE(EhiUlma::istanza().pause(), pause);
        QCOMPARE(c.app.requests(QStringLiteral("GET"), kVoce), 1);
    }

    // Every other ending clears the flag and resumes once; only a failed synthesis says so.
    void reading_endings_data()
    {
        // Three endings. Playing to the end requests every chunk; -1 stands for "as many as
        // frasiDellaRicetta gives". A failing speech service (503) stops after one request and
        // shows the snack. A player error stops after one request and shows nothing.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("voceFails");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("richieste");
        QTest::newRow("to the end") << int(FakeAudioPlayer::Outcome::EndsAtOnce) << false << "" << -1;
        QTest::newRow("speech fails") << int(FakeAudioPlayer::Outcome::EndsAtOnce) << true
                                      << "Ulma non riesce a leggerla adesso: la trovi scritta qui." << 1;
        QTest::newRow("player error") << int(FakeAudioPlayer::Outcome::Fails) << false << "" << 1;
    }
    void reading_endings()
    {
        QFETCH(int, outcome);
        QFETCH(bool, voceFails);
        QFETCH(QString, snack);
        QFETCH(int, richieste);
        Cucina c;
        c.audio().outcome = FakeAudioPlayer::Outcome(outcome);
        if (voceFails) {
            devserver::DevServer::Scripted guasto;
            guasto.status = 503;
            c.app.server().script(QStringLiteral("GET"), kVoce, guasto);
        }
        const IdeaRicetta i = idea(kIdea);
        const int pause = EhiUlma::istanza().pause();
        SchedaRicetta *s = c.apriScheda(i);
        Cucina::click(s, QStringLiteral("ricettaLettura"));
        QVERIFY(waitFor([s] { return !s->leggendo(); }));
        settle();
        QCOMPARE(EhiUlma::istanza().pause(), pause);
        QCOMPARE(c.app.snack(), snack);
        // For the full reading, the expected count is computed from the same chunking function the
        // card uses, so it follows the recipe.
        const qsizetype attese = richieste < 0 ? haccp::frasiDellaRicetta(i).size() : richieste;
        QCOMPARE(c.app.requests(QStringLiteral("GET"), kVoce), attese);
    }

    // A player that never starts holds each chunk 40 seconds at most; then the reading ends and
    // the listener is resumed once.
    void reading_playerNeverStarts()
    {
        // Uses ApiFixture directly, with its clock, and no window or router, so the test can move
        // time by exact milliseconds.
        ApiFixture f(ApiFixture::kManager);
        f.platform().audio().outcome = FakeAudioPlayer::Outcome::NeverStarts;
        const IdeaRicetta i = idea(kIdea);
        const qsizetype chunks = haccp::frasiDellaRicetta(i).size();
        const int pause = EhiUlma::istanza().pause();
        QWidget host;
        // Built with reading on, so the first chunk is requested as soon as the card exists,
        // without a tap.
        auto *s = new SchedaRicetta(i, true, &f.scope(), &host);
        host.show();
        for (qsizetype k = 1; k <= chunks; ++k) {
            // The k-th chunk has been handed to the player. The player never starts it, so only
            // the time limit can move the reading on.
            QVERIFY(waitFor([&] { return f.platform().audio().played.size() == k; }));
            QVERIFY(s->leggendo());
            QCOMPARE(EhiUlma::istanza().pause(), pause + 1);
            // One millisecond short of the limit, the next chunk must not have been handed over
            // yet.
            f.clock().advance(SchedaRicetta::kLimiteLetturaMs - 1);
            settle();
            QCOMPARE(f.platform().audio().played.size(), k);
            // The last millisecond reaches the limit: the stuck chunk is stopped and the next one
            // is requested.
            f.clock().advance(1);
            settle();
        }
        QVERIFY(waitFor([s] { return !s->leggendo(); }));
        QCOMPARE(EhiUlma::istanza().pause(), pause);
        // One speech GET and one player stop for each chunk, and the pause counter back to its
        // starting value at the end.
        QCOMPARE(f.server().received(QStringLiteral("GET"), kVoce).size(), chunks);
        QCOMPARE(f.platform().audio().stops, int(chunks));
    }

    // Opened by the voice assistant, it reads without a tap.
    void reading_startsAlone()
    {
        Cucina c;
        c.audio().outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
        const int pause = EhiUlma::istanza().pause();
        // Opened as the voice assistant does, so the reading starts with no tap.
        SchedaRicetta *s = c.apriScheda(idea(kIdea), true);
        QVERIFY(waitFor([&c] { return c.audio().playing; }));
        QVERIFY(s->leggendo());
        // The first thing the player received is what the audio player records for the speech
        // response's audio bytes.
        QCOMPARE(c.audio().played.first(), QStringLiteral("bytes:audio/mpeg"));
        // One tap on the reading button stops it, and the listener is resumed.
        Cucina::click(s, QStringLiteral("ricettaLettura"));
        QCOMPARE(EhiUlma::istanza().pause(), pause);
    }

    // Names from the backend show as they are written, also where our own markup frames them.
    void namesWithMarkupShowAsText()
    {
        Cucina c;
        SchedaRicetta *s = c.apriScheda(idea(kIdeaConMarkup));
        QVERIFY(s);
        // Text the backend sent with tags is shown literally, tags and all, even in labels where
        // the app adds its own markup around the names.
        QCOMPARE(mostrato(s->findChild<QLabel *>(QStringLiteral("ricettaNome"))), QStringLiteral("<s>Pasta</s> al forno"));
        QVERIFY(mostrato(s->findChild<QLabel *>(QStringLiteral("ricettaDettagli"))).startsWith(QStringLiteral("<b>Primi</b> · ")));
        QVERIFY(mostrato(s->findChild<QLabel *>(QStringLiteral("ricettaIngredienteNome"))).startsWith(QLatin1String("<i>Mozzarella</i>")));
        // Closes the card in code, with an empty result, so the sheet can be opened next on the
        // same screen.
        BottomSheet::closeWith(s, QVariant());
        QVERIFY(waitFor([&c] { return c.shown<SchedaRicetta>() == nullptr; }));

        PreparaSheet *p = c.apriFoglio(idea(kIdeaConMarkup));
        QVERIFY(p);
        // An entity in the data, "&lt;fresca&gt;", is shown as those literal characters, not
        // turned into angle brackets.
        QCOMPARE(mostrato(p->findChild<QLabel *>(QStringLiteral("preparaNonInMagazzino"))), QStringLiteral("Non in magazzino: Panna &lt;fresca&gt;"));
        // "L<br>24" in the lot is shown as written, not as a line break.
        QVERIFY(mostrato(p->findChild<QLabel *>(QStringLiteral("preparaFonte"))).startsWith(QStringLiteral("<i>Mozzarella</i> · lotto L<br>24")));
        bool trovato = false;
        // Looks through every label for the ingredient's name and dose joined by two spaces,
        // wherever the sheet puts that line.
        for (const QLabel *l : p->findChildren<QLabel *>())
            trovato = trovato || mostrato(l) == QLatin1String("<i>Mozzarella</i>  <u>200 g</u>");
        QVERIFY(trovato);
    }

    // "Prepara" leads to the preparation sheet of the same idea.
    void card_preparaOpensTheSheet()
    {
        Cucina c;
        SchedaRicetta *s = c.apriScheda(idea(kIdea));
        // The Prepara button opens the sheet with its name field filled with the idea's name.
        Cucina::click(s, QStringLiteral("ricettaPrepara"));
        QVERIFY(waitFor([&c] { return c.shown<PreparaSheet>() != nullptr; }));
        QCOMPARE(c.shown<PreparaSheet>()->findChild<QLineEdit *>(QStringLiteral("preparaNome"))->text(),
                 QStringLiteral("Pasta alla mozzarella"));
    }

    void prepara_expiryOverTheYear()
    {
        // From 30 December, the idea's three days lead to 2 January 2027. The expiry must cross
        // into the next year, and the tile shows it as the long Italian date with the weekday.
        Cucina c(QDate(2026, 12, 30));
        PreparaSheet *p = c.apriFoglio(idea(kIdea));
        QCOMPARE(p->scadenza(), QDate(2027, 1, 2));
        QCOMPARE(p->findChild<PickerTile *>(QStringLiteral("preparaScadenza"))->valueText(), QStringLiteral("sabato 2 gennaio 2027"));
    }

    // The proposed amount for a source in kg. The dose of 200 g is 0.2 kg. Only 0.15 kg left means
    // 0.15 is proposed; with 2 kg left, 0.2 is proposed. There is no proposal without a dose, and
    // none for a label. Numbers are written with a decimal comma.
    void proponi_data()
    {
        QTest::addColumn<QString>("dose");
        QTest::addColumn<double>("residuo");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("proposta");
        QTest::newRow("less left than the dose") << "200 g" << 0.15 << "prodotto" << "0,15";
        QTest::newRow("the dose") << "200 g" << 2.0 << "prodotto" << "0,2";
        QTest::newRow("no dose") << "" << 2.0 << "prodotto" << "";
        QTest::newRow("a label") << "200 g" << 2.0 << "etichetta" << "";
    }
    void proponi()
    {
        QFETCH(QString, dose);
        QFETCH(double, residuo);
        QFETCH(QString, tipo);
        QFETCH(QString, proposta);
        // A sheet row built alone. cambia() sets the row's source and recomputes the proposed
        // amount from the dose and from what is left.
        PreparaSheet::Riga r;
        r.ingrediente.dose = dose;
        FonteIngrediente f;
        f.tipo = tipo;
        f.residuo = residuo;
        f.unita = QStringLiteral("kg");
        r.cambia(f);
        QCOMPARE(r.quanto, proposta);
    }

    // Validation: the last failing check wins; 0.0005 of tolerance on what is left.
    void prepara_validation_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("quanto");
        QTest::addColumn<QString>("usato");
        QTest::addColumn<QString>("messaggio");
        QTest::newRow("empty name") << "" << "4" << "" << "Serve il nome di quello che prepari";
        QTest::newRow("empty name and 0") << " " << "0" << "" << "Quanto ne fai: un numero, o lascia vuoto";
        QTest::newRow("inf") << "Pasta" << "inf" << "" << "Quanto ne fai: un numero, o lascia vuoto";
        QTest::newRow("nan") << "Pasta" << "nan" << "" << "Quanto ne fai: un numero, o lascia vuoto";
        QTest::newRow("1e999") << "Pasta" << "1e999" << "" << "Quanto ne fai: un numero, o lascia vuoto";
        QTest::newRow("used not a number") << "Pasta" << "" << "tanto" << "Mozzarella: la quantità è un numero, o vuota";
        QTest::newRow("0,1506 of 0,15") << "Pasta" << "" << "0,1506" << "Mozzarella: ne restano solo 0,15 kg";
        QTest::newRow("0,1504 of 0,15") << "Pasta" << "4,5" << "0,1504" << "";
        QTest::newRow("used emptied") << "Pasta" << "" << "" << "";
    }
    void prepara_validation()
    {
        QFETCH(QString, nome);
        QFETCH(QString, quanto);
        QFETCH(QString, usato);
        QFETCH(QString, messaggio);
        // Built with no parent and no app around it. valida() works on the typed fields alone.
        PreparaSheet p(idea(kIdea), QDate(2026, 5, 10), nullptr);
        p.findChild<QLineEdit *>(QStringLiteral("preparaNome"))->setText(nome);
        p.findChild<QLineEdit *>(QStringLiteral("preparaQuanto"))->setText(quanto);
        auto *campo = p.findChild<QLineEdit *>(QStringLiteral("preparaQuantoUsato"));
        // Before any edit, the mozzarella row's "used" field holds the proposal made from its 0.15
        // kg left.
        QCOMPARE(campo->text(), QStringLiteral("0,15"));
        campo->setText(usato);
        // QLineEdit::setText does not emit textEdited, so the signal is sent by hand for the sheet
        // to take the text as the user's edit.
        emit campo->textEdited(usato);
        QCOMPARE(p.valida(), messaggio);
    }

    // The body: the label's "consumata", no quantity nor unit when none is typed; then the
    // counters, the snack bar and the sheet closed.
    void prepara_saveSendsTheBody()
    {
        Cucina c;
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        // With the quantity field emptied, the body must carry neither "quantita" nor "unita" at
        // its top level.
        p->findChild<QLineEdit *>(QStringLiteral("preparaQuanto"))->clear();
        QVERIFY(p->findChild<QCheckBox *>(QStringLiteral("preparaConfezioneFinita")));
        const int dati = c.app.scope().dataRefresh().value();
        const int attivita = c.app.scope().attivitaRefresh().value();
        Cucina::click(p, QStringLiteral("preparaSalva"));
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        const auto sent = c.app.server().received(QStringLiteral("POST"), kPrepara);
        QCOMPARE(sent.size(), 1);
        // The expiry is 10 May plus the idea's 3 days. Mozzarella sends its proposed 0.15. The
        // label is sent with consumata false, because the finished-package box was left unchecked.
        // The pantry basil, the missing eggs and the unchosen ricotta are not sent.
        QCOMPARE(sent.first().jsonObject(), row(R"({"nome": "Pasta alla mozzarella", "ricetta": "pasta-mozzarella",
            "scadenza": "2026-05-13", "ingredienti": [{"tipo": "prodotto", "id": 1, "nome": "Mozzarella", "quantita": 0.15},
            {"tipo": "etichetta", "id": 1, "nome": "Panna", "consumata": false}]})"));
        // The snack names the new lot, whose prefix carries the day of preparation.
        QVERIFY(c.app.snack().startsWith(QStringLiteral("Preparato: Pasta alla mozzarella · lotto PREP-20260510-")));
        // A save bumps both the data counter and the activity counter once each, so lists
        // elsewhere refresh.
        QCOMPARE(c.app.scope().dataRefresh().value(), dati + 1);
        QCOMPARE(c.app.scope().attivitaRefresh().value(), attivita + 1);
    }

    void prepara_finishedPackageAndUnit()
    {
        Cucina c;
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        // Marking the package finished sends the label with consumata true.
        p->findChild<QCheckBox *>(QStringLiteral("preparaConfezioneFinita"))->setChecked(true);
        // The first row is left out: it is not sent.
        p->findChild<QWidget *>(QStringLiteral("preparaRiga_0"))->findChild<QCheckBox *>(QStringLiteral("preparaInclusa"))->setChecked(false);
        Cucina::click(p, QStringLiteral("preparaSalva"));
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        const QJsonObject body = c.app.server().received(QStringLiteral("POST"), kPrepara).first().jsonObject();
        // Left as prefilled, the quantity goes out as 4 with the unit "porzioni". This agrees with
        // the idea's "porzioni": 4.
        QCOMPARE(body.value(QStringLiteral("quantita")).toDouble(), 4.0);
        QCOMPARE(body.value(QStringLiteral("unita")).toString(), QStringLiteral("porzioni"));
        QCOMPARE(body.value(QStringLiteral("ingredienti")).toArray(),
                 QJsonArray({row(R"({"tipo": "etichetta", "id": 1, "nome": "Panna", "consumata": true})")}));
    }

    // A failed print leaves the product registered: the failure is shown with its prefix, the
    // sheet closes and the counters were bumped.
    void prepara_printFailure()
    {
        Cucina c;
        devserver::DevServer::Scripted inceppata;
        inceppata.status = 500;
        inceppata.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Carta finita.")}};
        // The label print answers 500 while the registration itself succeeds.
        c.app.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), inceppata);
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        const int dati = c.app.scope().dataRefresh().value();
        // Save and print: registration first, then the print. Its failure is reported with the
        // product named as already registered.
        Cucina::click(p, QStringLiteral("preparaSalvaStampa"));
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        QVERIFY2(c.app.snack().startsWith(QStringLiteral("Pasta alla mozzarella è registrato, ma la stampa non è partita")),
                 qPrintable(c.app.snack()));
        QCOMPARE(c.app.scope().dataRefresh().value(), dati + 1);
        // The registration was sent once only; the failed print does not repeat it.
        QCOMPARE(c.app.requests(QStringLiteral("POST"), kPrepara), 1);
    }

    // An ingredient with its amount field and a long choice of lots: the sheet still fits its width,
    // its fields and both buttons whole inside it.
    void prepara_fitsItsWidth_data()
    {
        QTest::addColumn<int>("larghezza");
        QTest::newRow("560") << 560;
        QTest::newRow("1600") << 1600;
    }
    void prepara_fitsItsWidth()
    {
        QFETCH(int, larghezza);
        // Runs the sheet in a narrow and in a wide window.
        Cucina c(QDate(2026, 5, 10), {larghezza, 900});
        QString lunga = QString::fromUtf8(kIdea);
        // A very long ricotta name makes the lot drop-down's text long, to test that the sheet
        // does not grow wider than its view.
        lunga.replace(QStringLiteral("\"nome\": \"Ricotta\""),
                      QStringLiteral("\"nome\": \"Ricotta vaccina fresca di fattoria biologica in vaschetta grande\""));
        PreparaSheet *p = c.apriFoglio(IdeaRicetta::fromJson(QJsonDocument::fromJson(lunga.toUtf8()).object(),
                                                             QDateTime(QDate(2026, 5, 10), QTime(9, 30))));
        QVERIFY(p);
        QVERIFY(p->findChild<QLineEdit *>(QStringLiteral("preparaQuantoUsato")));
        // The sheet is the scroll area's own widget, so its parent is the viewport and the
        // viewport's parent is the area. Any other nesting leaves area null and fails.
        auto *area = qobject_cast<QScrollArea *>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
        QVERIFY(area);
        const QRect vista = area->viewport()->rect();
        QVERIFY2(p->width() <= vista.width(), qPrintable(QStringLiteral("%1 > %2").arg(p->width()).arg(vista.width())));
        for (const char *nome : {"preparaNome", "preparaScadenza", "preparaUnita", "preparaScelta", "preparaSalva", "preparaSalvaStampa"}) {
            auto *w = p->findChild<QWidget *>(QLatin1String(nome));
            QVERIFY2(w && w->isVisible(), nome);
            // Each control's rectangle, mapped into viewport coordinates, must lie within the
            // viewport horizontally.
            const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            QVERIFY2(r.left() >= 0 && r.right() <= vista.right(), nome);
        }
        auto *unita = p->findChild<QComboBox *>(QStringLiteral("preparaUnita"));
        // The unit drop-down is at least as wide as the word "vaschette".
        QVERIFY(unita->width() >= unita->fontMetrics().horizontalAdvance(QStringLiteral("vaschette")));
    }


    // "Quanto ne fai" and "Unità" side by side stand on one line; a lot too long for a narrow sheet
    // ends with an ellipsis in its drop-down, not cut mid-word.
    void prepara_quantityRowInLine_longLotEllipsis_data()
    {
        QTest::addColumn<int>("larghezza");
        QTest::newRow("560") << 560;
        QTest::newRow("1600") << 1600;
    }
    void prepara_quantityRowInLine_longLotEllipsis()
    {
        QFETCH(int, larghezza);
        Cucina c(QDate(2026, 5, 10), {larghezza, 900});
        QString lunga = QString::fromUtf8(kIdea);
        // A lot code long enough to overflow the drop-down in the narrow sheet.
        lunga.replace(QStringLiteral("\"lotto\": \"L24\""), QStringLiteral("\"lotto\": \"L24-BUFALA-CAMPANA-2026-05-08-CUCINA-CENTRALE-BANCO-FREDDO\""));
        PreparaSheet *p = c.apriFoglio(IdeaRicetta::fromJson(QJsonDocument::fromJson(lunga.toUtf8()).object(),
                                                             QDateTime(QDate(2026, 5, 10), QTime(9, 30))));
        QVERIFY(p);
        auto *quanto = p->findChild<QLineEdit *>(QStringLiteral("preparaQuanto"));
        auto *unita = p->findChild<QComboBox *>(QStringLiteral("preparaUnita"));
        const QRect q(quanto->mapTo(p, QPoint(0, 0)), quanto->size());
        const QRect u(unita->mapTo(p, QPoint(0, 0)), unita->size());
        // Same top and same bottom: the quantity field and the unit drop-down share one line at
        // the same height.
        QCOMPARE(q.top(), u.top());
        QCOMPARE(q.bottom(), u.bottom());

        auto *scelta = p->findChild<QComboBox *>(QStringLiteral("preparaScelta"));
        QVERIFY(scelta && scelta->isVisible());
        // The option's text ends with the expiry phrase, "scade domani" for the mozzarella.
        QVERIFY(scelta->currentText().endsWith(QStringLiteral("scade domani")));
        const QFontMetrics fm = scelta->fontMetrics();
        // When the text fits with 60 px to spare, there is nothing to elide, and the tooltip must
        // stay empty.
        if (fm.horizontalAdvance(scelta->currentText()) < scelta->width() - 60) {
            // Whole: nothing to cut, nothing in the tooltip.
            QVERIFY(scelta->toolTip().isEmpty());
            return;
        }
        // The text's last columns, as wide as an ellipsis, hold only low marks: dots, not letters.
        const QImage image = scelta->grab().toImage();
        // The background colour is sampled six pixels in from the left edge, halfway down, where
        // only padding is drawn.
        const QColor ground = image.pixelColor(6, image.height() / 2);
        const auto inchiostro = [&](int x, int y) {
            const QColor px = image.pixelColor(x, y);
            // A pixel counts as ink when its red, green and blue differ from the background by
            // more than 90 in total.
            return std::abs(px.red() - ground.red()) + std::abs(px.green() - ground.green()) + std::abs(px.blue() - ground.blue()) > 90;
        };
        // The rightmost 36 pixels, where the arrow is drawn, are left out of the ink search.
        const int fine = scelta->width() - 36; // the arrow's part
        int ultima = -1;
        // Finds the last column that holds any ink: the right end of the drawn text.
        for (int x = 8; x < fine; ++x)
            for (int y = 4; y < image.height() - 4; ++y)
                if (inchiostro(x, y))
                    ultima = x;
        QVERIFY(ultima > 0);
        int alto = image.height();
        int basso = -1;
        // Scans a band as wide as an ellipsis, less 2 pixels, ending at the last ink column, and
        // measures how tall its marks are.
        for (int x = ultima - fm.horizontalAdvance(QStringLiteral("…")) + 2; x <= ultima; ++x)
            for (int y = 4; y < image.height() - 4; ++y)
                if (inchiostro(x, y)) {
                    alto = std::min(alto, y);
                    basso = std::max(basso, y);
                }
        // Dots are short. With an x-height of 10 px, marks at most 5 px tall pass, while the
        // stroke of a cut letter is taller.
        QVERIFY2(basso - alto + 1 <= fm.xHeight() / 2, qPrintable(QStringLiteral("marks %1 px tall at the end").arg(basso - alto + 1)));
        // When the text is elided, the whole option text goes into the tooltip.
        QCOMPARE(scelta->toolTip(), scelta->currentText());
    }

    // An ingredient with one source shows it on one line under its name: a lot too long for the
    // card ends with an ellipsis, the whole description in the tooltip, as the drop-down does.
    void prepara_singleSourceLongLot_oneLineEllipsis_data()
    {
        QTest::addColumn<int>("larghezza");
        QTest::newRow("560") << 560;
        QTest::newRow("1600") << 1600;
    }
    void prepara_singleSourceLongLot_oneLineEllipsis()
    {
        QFETCH(int, larghezza);
        Cucina c(QDate(2026, 5, 10), {larghezza, 900});
        // An ingredient with a single source, and no alternatives, shows that source as a label
        // instead of a drop-down.
        PreparaSheet *p = c.apriFoglio(idea(R"({"chiave": "sugo", "nome": "Sugo", "giorni": 2, "ingredienti": [
            {"nome": "Passata", "dose": "500 g", "stato": "scade", "fonte": {"tipo": "prodotto", "id": 1, "nome": "Passata di pomodoro",
             "giorni": 1, "lotto": "POM-2026-12-16-CASSETTA-12-BANCO-FREDDO-CUCINA-CENTRALE-MAGAZZINO-2", "residuo": 3, "unita": "kg",
             "abbinamento": "esatto"}}]})"));
        QVERIFY(p);
        // The full description: source name, lot and expiry phrase, joined by " · ".
        const QString intera = QStringLiteral("Passata di pomodoro · lotto POM-2026-12-16-CASSETTA-12-BANCO-FREDDO-CUCINA-CENTRALE-MAGAZZINO-2"
                                              " · scade domani");
        auto *fonte = p->findChild<QLabel *>(QStringLiteral("preparaFonte"));
        QVERIFY(fonte && fonte->isVisible());
        const QFontMetrics fm = fonte->fontMetrics();
        // Less than two line spacings tall, so the label holds a single line.
        QVERIFY2(fonte->height() < 2 * fm.lineSpacing(), qPrintable(QStringLiteral("%1 px tall").arg(fonte->height())));
        QVERIFY2(!fonte->text().contains(u'\n') && fonte->text().endsWith(QStringLiteral("…")), qPrintable(fonte->text()));
        // With the ellipsis removed, the shown text is the start of the full description.
        QVERIFY(intera.startsWith(fonte->text().chopped(1)));
        QVERIFY(fm.horizontalAdvance(fonte->text()) <= fonte->contentsRect().width());
        auto *carta = p->findChild<QWidget *>(QStringLiteral("preparaRiga_0"));
        QVERIFY(carta);
        // The label's right edge stays within its ingredient card.
        QVERIFY(fonte->mapTo(carta, QPoint(fonte->width(), 0)).x() <= carta->width());
        QCOMPARE(fonte->toolTip(), intera);
    }

    // A printer that is not connected: the sheet is gone before the error shows, and the way to
    // the printer page leads to a page that is seen at once.
    void prepara_printFailureClosesFirst()
    {
        Cucina c;
        devserver::DevServer::Scripted scollegata;
        // A 409 with the code STAMPANTE_SCOLLEGATA from the print endpoint leads to the
        // printer-connection dialog instead of a snack.
        scollegata.status = 409;
        scollegata.body = QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                      {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}};
        c.app.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), scollegata);
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        Cucina::click(p, QStringLiteral("preparaSalvaStampa"));
        QDialog *dialog = nullptr;
        QVERIFY(waitFor([&] { return (dialog = c.shown<QDialog>()) != nullptr; }));
        QCOMPARE(dialog->objectName(), QStringLiteral("collegaStampanteDialog"));
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        // By the time the dialog is up, the sheet has closed and no bottom sheet is visible behind
        // the dialog.
        QVERIFY(!c.shown<BottomSheet>());
        dialog->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"))->click();
        QWidget *page = nullptr;
        QVERIFY(waitFor([&] { return (page = c.app.window.findChild<QWidget *>(QStringLiteral("ImpostazioniStampantePage"))) != nullptr
                                     && page->isVisible(); }));
        // The widget at the centre of the settings page belongs to that page, so nothing left over
        // covers it.
        QWidget *alCentro = c.app.window.childAt(page->mapTo(&c.app.window, page->rect().center()));
        QVERIFY(alCentro && (alCentro == page || page->isAncestorOf(alCentro)));
    }

    // A dismissal asks "Uscire senza salvare?" once something was typed; untouched, it just closes.
    void prepara_asksBeforeDroppingWhatWasTyped_data()
    {
        // No typing, one character in the name, or one character in an amount used. Only typing
        // triggers the confirmation.
        QTest::addColumn<QString>("campo");
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("the name") << "preparaNome";
        QTest::newRow("an amount used") << "preparaQuantoUsato";
    }
    void prepara_asksBeforeDroppingWhatWasTyped()
    {
        QFETCH(QString, campo);
        Cucina c;
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        if (!campo.isEmpty()) {
            auto *edit = p->findChild<QLineEdit *>(campo);
            edit->setFocus();
            // keyClicks types through the keyboard, so the field counts as edited by the user.
            QTest::keyClicks(edit, QStringLiteral("1"));
        }
        // A dismissal such as a tap outside. Untouched, the sheet just closes; after typing, it
        // asks first.
        BottomSheet::of(p)->dismiss();
        settle();
        if (campo.isEmpty()) {
            QVERIFY(waitFor([&chiuso] { return chiuso; }));
            return;
        }
        QDialog *dialog = nullptr;
        QVERIFY(waitFor([&] { return (dialog = c.shown<QDialog>()) != nullptr; }));
        QCOMPARE(dialog->objectName(), QStringLiteral("confermaDialog"));
        QVERIFY(!chiuso);
        // Confirming the exit closes the sheet without sending the registration.
        dialog->findChild<QAbstractButton *>(QStringLiteral("confermaOk"))->click();
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        QCOMPARE(c.app.requests(QStringLiteral("POST"), kPrepara), 0);
    }

    void prepara_saveFailureKeepsTheSheet()
    {
        Cucina c;
        devserver::DevServer::Scripted guasto;
        // The save answers 409 with a reason. The sheet stays open, shows "Non registrato: " and
        // the reason in its error row, ends the saving state and leaves the counters alone.
        guasto.status = 409;
        guasto.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Mozzarella non è più disponibile.")}};
        c.app.server().script(QStringLiteral("POST"), kPrepara, guasto);
        PreparaSheet *p = c.apriFoglio(idea(kIdea));
        const int dati = c.app.scope().dataRefresh().value();
        Cucina::click(p, QStringLiteral("preparaSalva"));
        auto *errore = p->findChild<RigaErrore *>(QStringLiteral("preparaErrore"));
        QVERIFY(waitFor([errore] { return !errore->message().isEmpty(); }));
        QCOMPARE(errore->message(), QStringLiteral("Non registrato: Mozzarella non è più disponibile."));
        QVERIFY(!p->salvando());
        QCOMPARE(c.app.scope().dataRefresh().value(), dati);
    }

    // A sheet dismissed while its save runs: the product is registered, and the lists hear of it.
    void prepara_dismissedDuringSaveStillBumps()
    {
        Cucina c;
        bool chiuso = false;
        PreparaSheet *p = c.apriFoglio(idea(kIdea), &chiuso);
        const int dati = c.app.scope().dataRefresh().value();
        const int attivita = c.app.scope().attivitaRefresh().value();
        // Dismissed before the answer can arrive.
        QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("preparaSalva")), Qt::LeftButton);
        QVERIFY(p->salvando());
        BottomSheet::of(p)->dismiss();
        QVERIFY(waitFor([&chiuso] { return chiuso; }));
        // The registration still completes and bumps both counters, even though the sheet is gone.
        QVERIFY(waitFor([&] { return c.app.scope().dataRefresh().value() == dati + 1; }));
        QCOMPARE(c.app.scope().attivitaRefresh().value(), attivita + 1);
    }
};

// Generates the main() that creates the application and runs every private slot of this class as a
// test.
QTEST_MAIN(TstIdeeRicette)
#include "tst_idee_ricette.moc"
