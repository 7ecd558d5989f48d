#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/non_conformita/non_conformita_screen.h"
#include "support/standin_app.h"
#include "core/theme/app_theme.h"
#include "core/theme/gravita.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// The store table name, used for seeding and for editing rows behind the screen's back.
const QString kTable = QStringLiteral("non_conformita");

// A venue with an open temperature non-conformity (1), a closed one (2) and an open general one (3).
struct Venue {
    StandInApp app;
    Venue()
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        auto &t = app.server().store().table(kTable);
        // Insertion order gives the ids 1, 2 and 3 that the cards, routes and PUT paths below
        // refer to.
        t.insert({{QStringLiteral("environment_id"), 1},
                  {QStringLiteral("title"), QStringLiteral("Temperatura fuori limite: Frigo 1")},
                  {QStringLiteral("description"), QStringLiteral("Registrati 9,5 °C il 2025-03-05.")},
                  {QStringLiteral("severity"), QStringLiteral("alta")},
                  {QStringLiteral("status"), QStringLiteral("aperta")},
                  {QStringLiteral("operator_name"), QStringLiteral("Lucia")},
                  {QStringLiteral("created_at"), QStringLiteral("2025-03-05T08:08:00+01:00")}});
        t.insert({{QStringLiteral("environment_id"), 1},
                  {QStringLiteral("title"), QStringLiteral("Prodotto scaduto")},
                  {QStringLiteral("severity"), QStringLiteral("bassa")},
                  {QStringLiteral("status"), QStringLiteral("chiusa")},
                  {QStringLiteral("azione_correttiva"), QStringLiteral("Prodotto eliminato")},
                  {QStringLiteral("created_at"), QStringLiteral("2025-03-01T11:30:00+01:00")},
                  {QStringLiteral("resolved_at"), QStringLiteral("2025-03-01T11:45:00+01:00")}});
        // "strana" is not a recognised severity, so this card is expected to read "Media".
        t.insert({{QStringLiteral("environment_id"), 1},
                  {QStringLiteral("title"), QStringLiteral("Pulizia non fatta")},
                  {QStringLiteral("severity"), QStringLiteral("strana")},
                  {QStringLiteral("status"), QStringLiteral("aperta")},
                  {QStringLiteral("created_at"), QStringLiteral("2025-03-04T18:00:00+01:00")}});
    }
    NonConformitaScreen *show(const QString &location = QStringLiteral("/home/non-conformita"))
    {
        app.router().go(location);
        // The result of waitFor is ignored here, so a load that never finishes is caught by the
        // caller's own checks on the screen or the cards.
        waitFor([this] { return app.visible(QStringLiteral("ncContenuto")) && !app.visible(QStringLiteral("rotellaAttesa")); });
        settle();
        return app.visible<NonConformitaScreen>(QStringLiteral("NonConformitaScreen"));
    }
    // The ids of the cards shown, in order, a "*" after the highlighted one.
    QString cards() const
    {
        QStringList out;
        auto *content = app.visible(QStringLiteral("ncContenuto"));
        if (!content)
            return {};
        for (QObject *child : content->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || !w->objectName().startsWith(QLatin1String("ncScheda_")))
                continue;
            // mid(9) drops the nine-character "ncScheda_" prefix, leaving the id; "ncScheda_3"
            // with the property set reads "3*".
            out.append(w->objectName().mid(9) + (w->property("preselezionata").toBool() ? QStringLiteral("*") : QString()));
        }
        return out.join(u' ');
    }
    // A filter change reloads the list, so this waits on the same condition as show().
    void filter(const QString &name)
    {
        QTest::mouseClick(app.visible<QPushButton>(name), Qt::LeftButton);
        waitFor([this] { return app.visible(QStringLiteral("ncContenuto")) && !app.visible(QStringLiteral("rotellaAttesa")); });
        settle();
    }
    // Only open cards have an ncChiudi button, so this works for open ids only; it returns null if
    // the sheet does not appear.
    QWidget *openSheet(int id)
    {
        auto *card = app.visible(QStringLiteral("ncScheda_%1").arg(id));
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("ncChiudi")), Qt::LeftButton);
        settle();
        return app.visible(QStringLiteral("foglioChiusuraNc"));
    }
    QString sheetError() const
    {
        auto *row = app.visible<RigaErrore>(QStringLiteral("ncErrore"));
        // With no error row visible this is empty, which is why successful rows expect an empty
        // error.
        return row ? row->message() : QString();
    }
    void confirm()
    {
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ncChiudiConferma")), Qt::LeftButton);
        // The click's outcome is complete once the button is either gone, because the sheet
        // closed, or enabled again, because the input was refused or the send failed.
        waitFor([this] {
            auto *b = app.visible<QPushButton>(QStringLiteral("ncChiudiConferma"));
            return !b || b->isEnabled();
        });
        settle();
    }
};

// Only the title matters to azioniPer; the severity default merely fills the record.
NonConformita nc(const QString &title, const QString &severity = QStringLiteral("media"))
{
    NonConformita n;
    n.title = title;
    n.severity = severity;
    return n;
}

} // namespace

class TestNonConformita : public QObject {
    Q_OBJECT

private slots:
    void actionListsByTitle_data();
    void actionListsByTitle();
    void severityLabelsAndColours();
    void preselectedComesFirst_data();
    void preselectedComesFirst();
    void closingSheetRefusesAndSends_data();
    void closingSheetRefusesAndSends();
    void closingSheet_errorLineKeepsTheTopInPlace();
    void closedOneLeavesOpenList();
    void closingSheetDismissedWhileSending_listStillReloads();
    void closingSheet_dismissWithInputAsksFirst_data();
    void closingSheet_dismissWithInputAsksFirst();
    void failedLoadShowsTheSentence();
};

// Each row gives a title and the leading actions it must get, joined with "|"; kAltro must always
// come last.
void TestNonConformita::actionListsByTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("first");
    const QString temperature = QStringLiteral("Prodotti controllati: ancora buoni");
    const QString product = QStringLiteral("Prodotto eliminato|Reso al fornitore");
    const QString process = QStringLiteral("Prodotto eliminato|Processo rifatto");
    const QString general = QStringLiteral("Prodotto eliminato|Pulizia rifatta");
    QTest::newRow("temperature") << "Temperatura fuori limite: Frigo 1" << temperature;
    // "temperatura" is matched without case at the start only, so "La temperatura del frigo" falls
    // through to the general list.
    QTest::newRow("upper case") << "TEMPERATURA ALTA" << temperature;
    QTest::newRow("not at the start") << "La temperatura del frigo" << general;
    QTest::newRow("removed product") << "Prodotto rimosso: latte" << product;
    QTest::newRow("expired") << "Prodotto scaduto" << product;
    // A title mentioning expiry gets the product list even when it starts with "Apertura", so that
    // check wins over the one for opening.
    QTest::newRow("scad before apertura") << "Apertura confezione scaduta" << product;
    QTest::newRow("blast chilling") << "Abbattimento non concluso" << process;
    QTest::newRow("thawing") << "Scongelamento oltre il tempo" << process;
    QTest::newRow("profile") << "Profilo di cottura saltato" << process;
    QTest::newRow("opening") << "Apertura confezione" << process;
    QTest::newRow("general") << "Pulizia non fatta" << general;
    // An empty title gets the general list.
    QTest::newRow("empty") << "" << general;
}

void TestNonConformita::actionListsByTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, first);
    const QStringList actions = NonConformitaScreen::azioniPer(nc(title));
    const QStringList expected = first.split(u'|');
    // Only the leading entries are compared, so extra actions after them and before kAltro may
    // change without breaking this test.
    QCOMPARE(actions.mid(0, expected.size()), expected);
    QCOMPARE(actions.last(), NonConformitaScreen::kAltro);
}

// Matching is case-sensitive: "Alta" with a capital is unknown and falls back to Media with the
// warning colour, while "critica" and "alta" share the danger colour.
void TestNonConformita::severityLabelsAndColours()
{
    QWidget w;
    const struct {
        QString severity, label;
        QColor colour;
    } cases[] = {
        {QStringLiteral("critica"), QStringLiteral("Critica"), dangerOf(&w)},
        {QStringLiteral("alta"), QStringLiteral("Alta"), dangerOf(&w)},
        {QStringLiteral("media"), QStringLiteral("Media"), warningOf(&w)},
        {QStringLiteral("Alta"), QStringLiteral("Media"), warningOf(&w)},
        {QStringLiteral("bassa"), QStringLiteral("Bassa"), mutedOf(&w)},
    };
    for (const auto &c : cases) {
        QCOMPARE(etichettaGravita(c.severity), c.label);
        QCOMPARE(coloreGravita(&w, c.severity), c.colour);
    }
}

void TestNonConformita::preselectedComesFirst_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("closed");
    // A plain /home location carrying nc also reaches this screen; an open preselected card moves
    // to the front with "*", even though card 1 would otherwise come first.
    QTest::newRow("open one") << "/home?nc=3" << "3* 1" << "2";
    // A closed preselected card leaves the open list alone and is starred only under the closed
    // filter.
    QTest::newRow("closed one") << "/home?nc=2" << "1 3" << "2*";
    // A non-numeric nc is ignored, and nothing is highlighted.
    QTest::newRow("not a number") << "/home/non-conformita?nc=tre" << "1 3" << "2";
}

void TestNonConformita::preselectedComesFirst()
{
    QFETCH(QString, location);
    QFETCH(QString, open);
    QFETCH(QString, closed);
    Venue v;
    NonConformitaScreen *screen = v.show(location);
    QVERIFY(screen);
    QCOMPARE(v.cards(), open);
    auto *card = v.app.visible(QStringLiteral("ncScheda_1"));
    // The opening line joins the local date and time from created_at with the operator's name.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("ncAperta"))->text(), QStringLiteral("Aperta il 05/03/2025 08:08 • Lucia"));
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("ncGravita"))->text(), QStringLiteral("Alta"));
    // Card 3's unrecognised severity reads "Media", as severityLabelsAndColours expects.
    QCOMPARE(v.app.visible(QStringLiteral("ncScheda_3"))->findChild<QLabel *>(QStringLiteral("ncGravita"))->text(), QStringLiteral("Media"));
    v.filter(QStringLiteral("ncChiuse"));
    QCOMPARE(v.cards(), closed);
    auto *shut = v.app.visible(QStringLiteral("ncScheda_2"));
    QCOMPARE(shut->findChild<QLabel *>(QStringLiteral("ncChiusa"))->text(), QStringLiteral("Chiusa il 01/03/2025 11:45"));
    QCOMPARE(shut->findChild<QLabel *>(QStringLiteral("ncAzioneFatta"))->text(), QStringLiteral("Azione: Prodotto eliminato"));
    // Closed cards carry no close button.
    QVERIFY(!shut->findChild<QPushButton *>(QStringLiteral("ncChiudi")));
}

void TestNonConformita::closingSheetRefusesAndSends_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("sent");
    // Each row lists the chosen action, the text typed, the error expected and the
    // azione_correttiva expected to be sent, where an empty sent value means no PUT at all.
    QTest::newRow("nothing chosen") << "" << "" << "Scegli cosa è stato fatto: senza, non si chiude." << "";
    // kAltro needs a written line: a short one like "ok" is refused, while " rifatto " is accepted
    // and sent trimmed.
    QTest::newRow("other, two letters") << NonConformitaScreen::kAltro << "ok" << "Scrivi cosa è stato fatto." << "";
    QTest::newRow("other, five letters") << NonConformitaScreen::kAltro << " rifatto " << "" << "rifatto";
    QTest::newRow("action alone") << "Porta chiusa bene" << "  " << "" << "Porta chiusa bene";
    // A chosen action and its text are joined with ". "; blank text leaves the action alone.
    QTest::newRow("action and text") << "Porta chiusa bene" << "controllata" << "" << "Porta chiusa bene. controllata";
}

void TestNonConformita::closingSheetRefusesAndSends()
{
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QString, sent);
    Venue v;
    v.show();
    QVERIFY(v.openSheet(1));
    if (!action.isEmpty()) {
        auto *combo = v.app.visible<QComboBox>(QStringLiteral("ncAzione"));
        combo->setCurrentIndex(combo->findText(action));
        // Checks that the action exists in the list, since findText returning -1 would clear the
        // choice silently.
        QCOMPARE(combo->currentText(), action);
    }
    v.app.visible<QPlainTextEdit>(QStringLiteral("ncTesto"))->setPlainText(text);
    v.confirm();
    QCOMPARE(v.sheetError(), error);
    const auto puts = v.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/non-conformita/1"));
    // A refusal sends nothing and leaves the sheet open, so the user can correct the input.
    if (sent.isEmpty()) {
        QVERIFY(puts.isEmpty());
        QVERIFY(v.app.visible(QStringLiteral("foglioChiusuraNc")));
        return;
    }
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts.first().jsonObject().value(QStringLiteral("azione_correttiva")).toString(), sent);
    // A successful close sends the action together with status "chiusa" in the one PUT.
    QCOMPARE(puts.first().jsonObject().value(QStringLiteral("status")).toString(), QStringLiteral("chiusa"));
}

// The refusal's line appears under the pointer: the sheet's top and the button stay where they were.
void TestNonConformita::closingSheet_errorLineKeepsTheTopInPlace()
{
    Venue v;
    v.show();
    QVERIFY(v.openSheet(1));
    auto *panel = v.app.visible(QStringLiteral("bottomSheetPanel"));
    auto *button = v.app.visible<QPushButton>(QStringLiteral("ncChiudiConferma"));
    QVERIFY(panel && button);
    settle();
    // The panel's geometry and the button's position within the window are recorded after
    // settling, so a later layout pass cannot be mistaken for a shift caused by the error line.
    const QRect before = panel->geometry();
    const QPoint buttonBefore = button->mapTo(button->window(), QPoint(0, 0));
    v.confirm();
    QCOMPARE(v.sheetError(), QStringLiteral("Scegli cosa è stato fatto: senza, non si chiude."));
    settle();
    QCOMPARE(panel->geometry().top(), before.top());
    QCOMPARE(button->mapTo(button->window(), QPoint(0, 0)), buttonBefore);
}

void TestNonConformita::closedOneLeavesOpenList()
{
    Venue v;
    v.show(QStringLiteral("/home?nc=1"));
    const int before = v.app.scope().attivitaRefresh().value();
    QVERIFY(v.openSheet(1));
    auto *combo = v.app.visible<QComboBox>(QStringLiteral("ncAzione"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("Tecnico chiamato")));

    devserver::DevServer::Scripted failing;
    failing.status = 503;
    failing.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Riprova tra poco")}};
    // times = 1 makes only the first PUT fail; the second one goes through to the normal handler.
    failing.times = 1;
    v.app.server().script(QStringLiteral("PUT"), QStringLiteral("/haccp/non-conformita/1"), failing);
    v.confirm();
    // The server's error text is shown as is, and the chosen action survives the failure.
    QCOMPARE(v.sheetError(), QStringLiteral("Riprova tra poco"));
    QCOMPARE(v.app.visible<QComboBox>(QStringLiteral("ncAzione"))->currentText(), QStringLiteral("Tecnico chiamato"));

    v.confirm();
    QVERIFY(waitFor([&] { return !v.app.visible(QStringLiteral("foglioChiusuraNc")); }));
    QCOMPARE(v.app.snack(), QStringLiteral("Non conformità chiusa"));
    // The refresh counter rises by exactly one, so the failed attempt did not bump it.
    QCOMPARE(v.app.scope().attivitaRefresh().value(), before + 1);
    QVERIFY(waitFor([&] { return v.cards() == QLatin1String("3"); }));
    v.filter(QStringLiteral("ncChiuse"));
    // Card 1 is still starred from ?nc=1 and now sits in the closed list ahead of card 2.
    QCOMPARE(v.cards(), QStringLiteral("1* 2"));
    auto *card = v.app.visible(QStringLiteral("ncScheda_1"));
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("ncAzioneFatta"))->text(), QStringLiteral("Azione: Tecnico chiamato"));
    // The closing time matches the clock set by setNow.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("ncChiusa"))->text(), QStringLiteral("Chiusa il 05/03/2025 10:00"));
}

void TestNonConformita::closingSheetDismissedWhileSending_listStillReloads()
{
    Venue v;
    v.show();
    QVERIFY(v.openSheet(1));
    auto *combo = v.app.visible<QComboBox>(QStringLiteral("ncAzione"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("Porta chiusa bene")));
    // The server closes it all the same: the list must not keep offering it.
    auto &table = v.app.server().store().table(kTable);
    // The row is changed directly in the store, so the reload after the held PUT sees it closed
    // without the handler running.
    table.update(1, {{QStringLiteral("status"), QStringLiteral("chiusa")}, {QStringLiteral("azione_correttiva"), QStringLiteral("Porta chiusa bene")}});
    devserver::DevServer::Scripted held;
    // A negative delay holds the reply until releaseHeld is called.
    held.delayMs = -1;
    held.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("item"), table.find(1).value()}};
    held.times = 1;
    const QString path = QStringLiteral("/haccp/non-conformita/1");
    v.app.server().script(QStringLiteral("PUT"), path, held);
    const int before = v.app.scope().attivitaRefresh().value();
    QTest::mouseClick(v.app.visible<QPushButton>(QStringLiteral("ncChiudiConferma")), Qt::LeftButton);
    // Waiting until the server has the PUT makes the dismissal below land mid-request and not
    // before the send.
    QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("PUT"), path) == 1; }));
    BottomSheet::of(v.app.visible(QStringLiteral("foglioChiusuraNc")))->dismiss();
    QVERIFY(waitFor([&] { return !v.app.visible(QStringLiteral("foglioChiusuraNc")); }));
    v.app.server().releaseHeld();
    // Even with the sheet gone, the late reply still bumps the refresh counter and reloads the
    // list.
    QVERIFY(waitFor([&] { return v.app.scope().attivitaRefresh().value() == before + 1; }));
    QVERIFY(waitFor([&] { return v.cards() == QLatin1String("3"); }));
}

void TestNonConformita::closingSheet_dismissWithInputAsksFirst_data()
{
    QTest::addColumn<QString>("azione");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<bool>("chiede");
    QTest::newRow("an action chosen") << "Porta chiusa bene" << "" << true;
    QTest::newRow("a line written") << "" << "frigo svuotato" << true;
    // Blank text does not count as input, so Escape closes the sheet without asking.
    QTest::newRow("blanks only") << "" << "   " << false;
}

// Escape or a tap outside with an action chosen or a line written asks before dropping them.
void TestNonConformita::closingSheet_dismissWithInputAsksFirst()
{
    QFETCH(QString, azione);
    QFETCH(QString, testo);
    QFETCH(bool, chiede);
    Venue v;
    // The window is made active so that the Escape sent to the focus widget is delivered.
    QApplication::setActiveWindow(&v.app.window);
    v.show();
    QVERIFY(v.openSheet(1));
    auto *combo = v.app.visible<QComboBox>(QStringLiteral("ncAzione"));
    if (!azione.isEmpty())
        combo->setCurrentIndex(combo->findText(azione));
    v.app.visible<QPlainTextEdit>(QStringLiteral("ncTesto"))->setPlainText(testo);
    v.app.visible<QPlainTextEdit>(QStringLiteral("ncTesto"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    // A dialog that exists but is hidden counts as absent, so the waits below see it close.
    const auto dialog = [&v] {
        auto *d = v.app.window.findChild<QDialog *>(QStringLiteral("confermaDialog"));
        return d && d->isVisible() ? d : nullptr;
    };
    if (!chiede) {
        QVERIFY(waitFor([&] { return !v.app.visible(QStringLiteral("foglioChiusuraNc")); }));
        QVERIFY(!dialog());
        return;
    }
    QVERIFY(waitFor([&] { return dialog() != nullptr; }));
    QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    // "Annulla" in the dialog keeps the sheet open with its action and text intact.
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return dialog() == nullptr; }));
    settle();
    QVERIFY(v.app.visible(QStringLiteral("foglioChiusuraNc")));
    QCOMPARE(v.app.visible<QComboBox>(QStringLiteral("ncAzione"))->currentText(), azione.isEmpty() ? QString() : azione);
    QCOMPARE(v.app.visible<QPlainTextEdit>(QStringLiteral("ncTesto"))->toPlainText(), testo);
    // A programmatic dismiss asks as well, not only Escape.
    BottomSheet::of(v.app.visible(QStringLiteral("foglioChiusuraNc")))->dismiss();
    QVERIFY(waitFor([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !v.app.visible(QStringLiteral("foglioChiusuraNc")); }));
    // Dropping the sheet after confirming the dialog sends no PUT.
    QCOMPARE(v.app.requests(QStringLiteral("PUT"), QStringLiteral("/haccp/non-conformita/1")), 0);
}

void TestNonConformita::failedLoadShowsTheSentence()
{
    Venue v;
    devserver::DevServer::Scripted failing;
    failing.status = 500;
    failing.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio fermo")}};
    v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/non-conformita"), failing);
    v.show();
    QVERIFY(waitFor([&] { return v.app.visible(QStringLiteral("ncErroreCaricamento")) != nullptr; }));
    // The load error is prefixed with a fixed sentence, followed by the server's message.
    QCOMPARE(v.app.visible<QLabel>(QStringLiteral("ncErroreCaricamento"))->text(), QStringLiteral("Non riesco a caricarle: Archivio fermo"));
    // Once the scripts are cleared, the next load goes through, shown by switching the filter and
    // finding the closed card 2.
    v.app.server().clearScripts();
    v.filter(QStringLiteral("ncChiuse"));
    QCOMPARE(v.cards(), QStringLiteral("2"));
}

// QTEST_MAIN supplies main(), and the moc include is needed for the Q_OBJECT class declared in
// this file.
QTEST_MAIN(TestNonConformita)
#include "tst_non_conformita.moc"
