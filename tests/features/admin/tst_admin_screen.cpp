#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "features/admin/admin_screen.h"
#include "features/home/home_screen.h"
#include "widgets/app_drawer.h"
#include "widgets/app_shell.h"
#include "widgets/drawer_overlay.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/interruttore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// The platform administrator inside "Alfa", on "/admin".
struct Admin {
    // The app signs in as the administrator fixture user, and its server store is reached through
    // `app.server().store()`.
    StandInApp app{ApiFixture::kAdmin};
    Admin()
    {
        // A user of an environment the list will not hold (see `userOfGoneEnvironment`).
        auto &store = app.server().store();
        // Gamma is stored inactive, which is why its card in `tabsListEnvironmentsAndUsers` must
        // end its subtitle with " • Disattivato".
        devserver::EnvironmentRecord gamma;
        gamma.id = 3;
        gamma.name = QStringLiteral("Gamma");
        gamma.isActive = false;
        store.addEnvironment(gamma);
        auto *beta = store.environment(2);
        // Beta's PEC gives the "edit empties PEC" row a prefilled value to check and then clear.
        beta->details.insert(QStringLiteral("pec"), QStringLiteral("beta@pec.it"));
        // The environment is selected and awaited before any screen shows, so every test starts
        // inside "Alfa" with its settled events flushed.
        await(app.scope().authController().selectEnvironment(1));
        settle();
    }
    AdminScreen *show()
    {
        app.router().go(QStringLiteral("/admin"));
        // Either the first card or the error card ends the wait, so `show` also returns when the
        // environment list fails to load.
        waitFor([this] { return app.visible(QStringLiteral("ambiente_1")) || app.visible(QStringLiteral("adminAmbientiErrore")); });
        settle();
        return app.visible<AdminScreen>(QStringLiteral("AdminScreen"));
    }
    void tab(int index)
    {
        app.visible<QTabBar>(QStringLiteral("adminTabs"))->setCurrentIndex(index);
        // Only the users tab is waited on, for user 10's card or its error card, because its list
        // loads when the tab is first shown.
        if (index == 1)
            waitFor([this] { return app.visible(QStringLiteral("utente_10")) || app.visible(QStringLiteral("adminUtentiErrore")); });
        settle();
    }
    QWidget *openFrom(const QString &card, const QString &button, const QString &sheet)
    {
        // The button is looked up inside the named card, so the card must already be visible for
        // the click to land.
        QTest::mouseClick(app.visible(card)->findChild<QToolButton *>(button), Qt::LeftButton);
        settle();
        return app.visible(sheet);
    }
    QWidget *openNew(const QString &sheet)
    {
        // The same add button serves both tabs, so which sheet opens depends on the tab currently
        // chosen.
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("adminAggiungi")), Qt::LeftButton);
        settle();
        return app.visible(sheet);
    }
    void type(const QString &field, const QString &text)
    {
        auto *edit = app.visible<QLineEdit>(field);
        // A failed QVERIFY here returns from `type` alone; the failure is recorded and the calling
        // test goes on.
        QVERIFY(edit);
        // The text is set directly without key events, so `textChanged` fires but `textEdited`
        // does not.
        edit->setText(text);
    }
    // Clicks the save button and waits until it is idle again or its sheet is gone.
    void save(const QString &button)
    {
        QTest::mouseClick(app.visible<QPushButton>(button), Qt::LeftButton);
        // The wait relies on the button being disabled while its request runs; a save refused
        // before any request leaves it enabled and ends the wait at once.
        waitFor([this, button] {
            auto *b = app.visible<QPushButton>(button);
            return !b || b->isEnabled();
        });
        settle();
    }
    QString rowError(const QString &name) const
    {
        auto *row = app.visible<RigaErrore>(name);
        // An empty string means no error row is visible.
        return row ? row->message() : QString();
    }
    QString fieldError(const QString &name) const
    {
        // The error label is named after its field plus "Errore", for example "envNome" gives
        // "envNomeErrore"; an empty result matches the rows that expect no error.
        auto *label = app.visible<QLabel>(name + QStringLiteral("Errore"));
        return label ? label->text() : QString();
    }
    QJsonObject lastBody(const QString &method, const QString &path)
    {
        const auto got = app.server().received(method, path);
        // Only the last matching request counts; with none, an empty object comes back and `keys`
        // gives "".
        return got.isEmpty() ? QJsonObject() : got.last().jsonObject();
    }
};

// Returns the keys sorted and comma-joined, for example {name, sdi, cap} gives "cap,name,sdi", so
// bodies can be compared with the `sentKeys` column regardless of order.
QString keys(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k.join(u',');
}

} // namespace

// Each `_data` slot feeds its rows to the slot of the same name, which runs once per row.
class TestAdminScreen : public QObject {
    Q_OBJECT

private slots:
    void generatedPasswordHasItsForm();
    void tabsListEnvironmentsAndUsers();
    void tabIconBesideItsCentredLabel();
    void environmentEditorRefusesAndSends_data();
    void environmentEditorRefusesAndSends();
    void userEditorRefusesAndSends_data();
    void userEditorRefusesAndSends();
    void userOfGoneEnvironmentHasNone();
    void mailNotSentKeepsTheSheetOpen();
    void failedSaveAndFailedList();
    void enteringAnEnvironment();
    void longNameStaysInsideItsRowAndSheet_data();
    void longNameStaysInsideItsRowAndSheet();
    void editorsAskBeforeDroppingInput_data();
    void editorsAskBeforeDroppingInput();
    void signingOutAsksNothingMore_data();
    void signingOutAsksNothingMore();
    void choosingAVenueAsksTheListOnce_data();
    void choosingAVenueAsksTheListOnce();
};

void TestAdminScreen::generatedPasswordHasItsForm()
{
    const QRegularExpression form(QStringLiteral("^[a-km-np-zA-HJ-NP-Z2-9]{4}-[a-km-np-zA-HJ-NP-Z2-9]{4}-[a-km-np-zA-HJ-NP-Z2-9]{4}$"));
    QCOMPARE(AdminScreen::kAlfabeto.size(), 55);
    QSet<QChar> seen;
    QSet<QString> distinct;
    // 3000 draws of 12 alphabet characters each give 36,000 characters, enough for every one of
    // the 55 to appear.
    for (int i = 0; i < 3000; ++i) {
        const QString p = AdminScreen::generaPassword();
        QCOMPARE(p.size(), 14);
        QVERIFY2(form.match(p).hasMatch(), qPrintable(p));
        for (const QChar c : QStringLiteral("01ilo" "IO"))
            QVERIFY(!p.contains(c));
        // The dashes go into `seen` as well, which is why the full count expected below is 55 + 1.
        for (const QChar c : p)
            seen.insert(c);
        distinct.insert(p);
    }
    // Every character of the alphabet turns up; draws do not repeat.
    QCOMPARE(seen.size(), 55 + 1);
    // A set size equal to the number of draws means no two passwords were the same.
    QCOMPARE(distinct.size(), 3000);
}

void TestAdminScreen::tabsListEnvironmentsAndUsers()
{
    Admin a;
    AdminScreen *screen = a.show();
    QVERIFY(screen);
    QCOMPARE(screen->currentTab(), 0);
    auto *gamma = a.app.visible(QStringLiteral("ambiente_3"));
    QVERIFY(gamma);
    // An inactive environment still gets its enter button.
    QVERIFY(gamma->findChild<QLabel *>(QStringLiteral("schedaSottotitolo"))->text().endsWith(QStringLiteral(" • Disattivato")));
    QVERIFY(gamma->findChild<QToolButton *>(QStringLiteral("ambienteEntra")));
    // The add button's tooltip names what it adds and changes with the tab.
    QCOMPARE(a.app.visible<QPushButton>(QStringLiteral("adminAggiungi"))->toolTip(), QStringLiteral("Nuovo ambiente"));

    a.tab(1);
    QCOMPARE(a.app.visible<QPushButton>(QStringLiteral("adminAggiungi"))->toolTip(), QStringLiteral("Nuovo utente"));
    // The platform administrator has no edit button; the others have one.
    QVERIFY(a.app.visible(QStringLiteral("utente_12")));
    QVERIFY(!a.app.visible(QStringLiteral("utente_12"))->findChild<QToolButton *>(QStringLiteral("utenteModifica")));
    auto *manager = a.app.visible(QStringLiteral("utente_10"));
    QVERIFY(manager->findChild<QToolButton *>(QStringLiteral("utenteModifica")));
    // The subtitle joins e-mail, environment name and role label with " • ".
    QCOMPARE(manager->findChild<QLabel *>(QStringLiteral("schedaSottotitolo"))->text(),
             QStringLiteral("titolare@prova.it • Alfa • Titolare"));
    QCOMPARE(manager->findChild<QLabel *>(QStringLiteral("avatar"))->text(), QStringLiteral("T"));
}

// However wide the tabs, each one's icon and label sit together in its middle.
void TestAdminScreen::tabIconBesideItsCentredLabel()
{
    Admin a;
    // A wide window makes each tab wider than 500 pixels, so a label pinned to one side would fail
    // the centring check.
    a.app.window.resize(1600, 900);
    AdminScreen *screen = a.show();
    QVERIFY(screen);
    auto *bar = a.app.visible<QTabBar>(QStringLiteral("adminTabs"));
    const QImage image = bar->grab().toImage();
    // The pixel at (2, 2) is taken as the bar's background colour.
    const QColor background = image.pixelColor(2, 2);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        QVERIFY(tab.width() > 500);
        int left = -1;
        int right = -1;
        for (int x = tab.left(); x <= tab.right(); ++x) {
            // For each column, scanning stops at the first pixel that differs from the background,
            // leaving out a few rows at the top and bottom edges.
            for (int y = tab.top() + 2; y < tab.bottom() - 4; ++y) {
                const QColor c = image.pixelColor(x, y);
                // A summed RGB difference above 60 counts as drawn content; the first such column
                // sets `left` and every later one moves `right`.
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 60) {
                    if (left < 0)
                        left = x;
                    right = x;
                    break;
                }
            }
        }
        QVERIFY(left >= 0);
        // Icon and label together are narrow and centred.
        QVERIFY2(right - left < 160, qPrintable(QStringLiteral("tab %1: %2..%3").arg(i).arg(left).arg(right)));
        // The ink's midpoint must be within 6 pixels of the tab's centre: a tab from 0 to 799 has
        // centre 399, and ink from 340 to 460 has midpoint 400, 1 off.
        QVERIFY2(std::abs((left + right) / 2 - tab.center().x()) <= 6, qPrintable(QStringLiteral("tab %1: %2..%3").arg(i).arg(left).arg(right)));
    }
}

void TestAdminScreen::environmentEditorRefusesAndSends_data()
{
    QTest::addColumn<int>("editId");       // 0: a new environment
    QTest::addColumn<QStringList>("typed"); // field=value
    QTest::addColumn<QString>("nameError");
    QTest::addColumn<QString>("sentKeys"); // empty: nothing sent
    QTest::addColumn<QString>("sentName");

    // Surrounding blanks are trimmed from the name, and empty optional fields are left out of the
    // body, which holds only "name".
    QTest::newRow("name only") << 0 << QStringList{QStringLiteral("envNome=  Trattoria  ")} << QString() << QStringLiteral("name")
                               << QStringLiteral("Trattoria");
    // A name of blanks counts as missing: the save is refused even though a city is filled in.
    QTest::newRow("blank name") << 0 << QStringList{QStringLiteral("envNome=   "), QStringLiteral("envCitta=Roma")}
                                << QStringLiteral("Serve il nome") << QString() << QString();
    // " 00100 " is sent trimmed, and only the filled fields cap, name and sdi appear.
    QTest::newRow("details trimmed")
        << 0 << QStringList{QStringLiteral("envNome=Osteria"), QStringLiteral("envCap= 00100 "), QStringLiteral("envSdi=ABC1234")}
        << QString() << QStringLiteral("cap,name,sdi") << QStringLiteral("Osteria");
    // Emptying Beta's PEC in an edit leaves the key out of the PUT body rather than sending it
    // empty.
    QTest::newRow("edit empties PEC") << 2 << QStringList{QStringLiteral("envPec=")} << QString() << QStringLiteral("name")
                                      << QStringLiteral("Beta");
}

void TestAdminScreen::environmentEditorRefusesAndSends()
{
    QFETCH(int, editId);
    QFETCH(QStringList, typed);
    QFETCH(QString, nameError);
    QFETCH(QString, sentKeys);
    QFETCH(QString, sentName);
    Admin a;
    a.show();
    // With id 0 the sheet opens from the add button; otherwise from the card's edit button.
    QWidget *sheet = editId ? a.openFrom(QStringLiteral("ambiente_%1").arg(editId), QStringLiteral("ambienteModifica"), QStringLiteral("envEditor"))
                            : a.openNew(QStringLiteral("envEditor"));
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("envTitolo"))->text(),
             editId ? QStringLiteral("Modifica ambiente") : QStringLiteral("Nuovo ambiente"));
    if (editId)
        QCOMPARE(a.app.visible<QLineEdit>(QStringLiteral("envPec"))->text(), QStringLiteral("beta@pec.it"));
    for (const QString &t : typed)
        a.type(t.section(u'=', 0, 0), t.section(u'=', 1));
    // An edit goes out as PUT to the environment's own path; a new one as POST to the collection.
    const QString path = editId ? QStringLiteral("/admin/environments/%1").arg(editId) : QStringLiteral("/admin/environments");
    const QString method = editId ? QStringLiteral("PUT") : QStringLiteral("POST");
    a.save(QStringLiteral("envSalva"));
    QCOMPARE(a.fieldError(QStringLiteral("envNome")), nameError);
    if (sentKeys.isEmpty()) {
        // A refused save sends no request and leaves the sheet open.
        QCOMPARE(a.app.requests(method, path), 0);
        QVERIFY(a.app.visible(QStringLiteral("envEditor")));
        return;
    }
    const QJsonObject body = a.lastBody(method, path);
    QCOMPARE(keys(body), sentKeys);
    QCOMPARE(body.value(QStringLiteral("name")).toString(), sentName);
    // The sheet closed and the list reloaded.
    QVERIFY(waitFor([&a] { return !a.app.visible(QStringLiteral("envEditor")); }));
    // A new environment is expected as id 4, after the seeded Gamma at 3, and its card appears
    // once the list reloads.
    if (!editId)
        QVERIFY(waitFor([&a] { return a.app.visible(QStringLiteral("ambiente_4")); }));
}

void TestAdminScreen::userEditorRefusesAndSends_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("mailOff");
    QTest::addColumn<QString>("passwordLabel");
    QTest::addColumn<QString>("emailError");
    QTest::addColumn<QString>("passwordError");
    // QJsonObject keeps its keys sorted, so the expected strings list them alphabetically.
    QTest::addColumn<QString>("sent"); // compact JSON of the body; empty: nothing sent

    // A new user needs a password; without one nothing is sent.
    QTest::newRow("new without password")
        << 0 << QStringList{QStringLiteral("utenteEmail=nuovo@prova.it")} << false << QStringLiteral("Password provvisoria *") << QString()
        << QStringLiteral("Serve una password per il nuovo utente") << QString();
    // An e-mail of blanks is refused even with a password typed.
    QTest::newRow("new without e-mail") << 0 << QStringList{QStringLiteral("utenteEmail=  "), QStringLiteral("utentePassword=abcdefgh")}
                                        << false << QStringLiteral("Password provvisoria *") << QStringLiteral("Serve l'email") << QString()
                                        << QString();
    // Name and e-mail are trimmed but the password keeps its blanks; Beta maps to id 2, the role
    // defaults to "dipendente" and mail is requested with `manda_credenziali`.
    QTest::newRow("new with mail, blanks kept")
        << 0
        << QStringList{QStringLiteral("utenteNome= Anna "), QStringLiteral("utenteEmail= anna@prova.it "),
                       QStringLiteral("utentePassword= segreta99 "), QStringLiteral("ambiente=Beta")}
        << false << QStringLiteral("Password provvisoria *") << QString() << QString()
        << QStringLiteral(R"({"email":"anna@prova.it","environment_id":2,"manda_credenziali":true,"name":"Anna","password":" segreta99 ","role":"dipendente"})");
    // With mail off the label loses "provvisoria" and `manda_credenziali` is left out, while an
    // empty name is still sent; "Titolare" goes out as "manager".
    QTest::newRow("new, mail off, manager")
        << 0
        << QStringList{QStringLiteral("utenteEmail=bruno@prova.it"), QStringLiteral("utentePassword=segreta99"), QStringLiteral("ruolo=Titolare"),
                       QStringLiteral("ambiente=Alfa")}
        << true << QStringLiteral("Password *") << QString() << QString()
        << QStringLiteral(R"({"email":"bruno@prova.it","environment_id":1,"name":"","password":"segreta99","role":"manager"})");
    // Editing user 11 with the password left empty omits the password key and asks for no
    // password.
    QTest::newRow("edit, empty password")
        << 11 << QStringList{QStringLiteral("utenteNome=Dino")} << false << QStringLiteral("Nuova password (opzionale)") << QString()
        << QString() << QStringLiteral(R"({"email":"dipendente@prova.it","environment_id":1,"name":"Dino","role":"dipendente"})");
}

void TestAdminScreen::userEditorRefusesAndSends()
{
    QFETCH(int, editId);
    QFETCH(QStringList, typed);
    QFETCH(bool, mailOff);
    QFETCH(QString, passwordLabel);
    QFETCH(QString, emailError);
    QFETCH(QString, passwordError);
    QFETCH(QString, sent);
    Admin a;
    a.show();
    a.tab(1);
    QWidget *sheet = editId ? a.openFrom(QStringLiteral("utente_%1").arg(editId), QStringLiteral("utenteModifica"), QStringLiteral("userEditor"))
                            : a.openNew(QStringLiteral("userEditor"));
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("utenteTitolo"))->text(),
             editId ? QStringLiteral("Modifica utente") : QStringLiteral("Nuovo utente"));
    // The e-mail switch and the generator belong to a new user only.
    QCOMPARE(bool(a.app.visible(QStringLiteral("utenteMandaMail"))), editId == 0);
    if (editId == 0)
        QVERIFY(qobject_cast<Interruttore *>(a.app.visible(QStringLiteral("utenteMandaMail"))));
    QCOMPARE(bool(sheet->findChild<QAction *>(QStringLiteral("utenteGenera"))), editId == 0);
    if (mailOff)
        a.app.visible<QCheckBox>(QStringLiteral("utenteMandaMail"))->setChecked(false);
    // The label is read after the switch is set, because its text follows the switch, as rows "new
    // with mail" and "new, mail off" show.
    QCOMPARE(a.app.visible<QLabel>(QStringLiteral("utentePasswordEtichetta"))->text(), passwordLabel);
    for (const QString &t : typed) {
        const QString field = t.section(u'=', 0, 0);
        const QString value = t.section(u'=', 1);
        // "ruolo" and "ambiente" are not line edits but pick an entry in the role or environment
        // combo by its text.
        if (field == QLatin1String("ruolo") || field == QLatin1String("ambiente")) {
            auto *combo = a.app.visible<QComboBox>(field == QLatin1String("ruolo") ? QStringLiteral("utenteRuolo") : QStringLiteral("utenteAmbiente"));
            const int index = combo->findText(value);
            QVERIFY(index >= 0);
            combo->setCurrentIndex(index);
            // `setCurrentIndex` does not emit `activated`, which Qt reserves for user choices, so
            // it is emitted by hand for the editor to take up the choice.
            emit combo->activated(index);
        } else {
            a.type(field, value);
        }
    }
    const QString path = editId ? QStringLiteral("/admin/users/%1").arg(editId) : QStringLiteral("/admin/users");
    const QString method = editId ? QStringLiteral("PUT") : QStringLiteral("POST");
    a.save(QStringLiteral("utenteSalva"));
    QCOMPARE(a.fieldError(QStringLiteral("utenteEmail")), emailError);
    QCOMPARE(a.fieldError(QStringLiteral("utentePassword")), passwordError);
    if (sent.isEmpty()) {
        QCOMPARE(a.app.requests(method, path), 0);
        QVERIFY(a.app.visible(QStringLiteral("userEditor")));
        return;
    }
    // Comparing the compact serialisation checks the exact key set and every value at once.
    QCOMPARE(QString::fromUtf8(QJsonDocument(a.lastBody(method, path)).toJson(QJsonDocument::Compact)), sent);
    QVERIFY(waitFor([&a] { return !a.app.visible(QStringLiteral("userEditor")); }));
}

void TestAdminScreen::userOfGoneEnvironmentHasNone()
{
    Admin a;
    auto &store = a.app.server().store();
    // User 20 points to environment 99, which the store does not hold.
    devserver::UserRecord lost;
    lost.id = 20;
    lost.email = QStringLiteral("perso@prova.it");
    lost.environmentId = 99;
    store.addUser(lost, ApiFixture::kPassword);
    a.show();
    a.tab(1);
    QVERIFY(a.openFrom(QStringLiteral("utente_20"), QStringLiteral("utenteModifica"), QStringLiteral("userEditor")));
    // An environment missing from the list shows as "Nessun ambiente" in the editor.
    QCOMPARE(a.app.visible<QComboBox>(QStringLiteral("utenteAmbiente"))->currentText(), QStringLiteral("Nessun ambiente"));
    // The card shows the e-mail for want of a name, and its initial.
    QCOMPARE(a.app.visible(QStringLiteral("utente_20"))->findChild<QLabel *>(QStringLiteral("avatar"))->text(), QStringLiteral("P"));
    a.save(QStringLiteral("utenteSalva"));
    // Saving unchanged leaves `environment_id` out of the PUT body instead of sending the unknown
    // 99.
    QVERIFY(!a.lastBody(QStringLiteral("PUT"), QStringLiteral("/admin/users/20")).contains(QStringLiteral("environment_id")));
}

void TestAdminScreen::mailNotSentKeepsTheSheetOpen()
{
    Admin a;
    a.show();
    a.tab(1);
    // The scripted answer reports the user as created but with `mail_partita` false.
    a.app.server().script(QStringLiteral("POST"), QStringLiteral("/admin/users"),
                          answer(200, QJsonObject{{QStringLiteral("ok"), true},
                                                  {QStringLiteral("user"),
                                                   QJsonObject{{QStringLiteral("id"), 30}, {QStringLiteral("email"), QStringLiteral("c@prova.it")}}},
                                                  {QStringLiteral("mail_partita"), false}}));
    QVERIFY(a.openNew(QStringLiteral("userEditor")));
    a.type(QStringLiteral("utenteEmail"), QStringLiteral("c@prova.it"));
    QVERIFY(a.app.visible(QStringLiteral("userEditor"))->findChild<QAction *>(QStringLiteral("utenteGenera")));
    // Triggering the generator fills the password field with a 14-character password.
    a.app.visible(QStringLiteral("userEditor"))->findChild<QAction *>(QStringLiteral("utenteGenera"))->trigger();
    QCOMPARE(a.app.visible<QLineEdit>(QStringLiteral("utentePassword"))->text().size(), 14);
    a.save(QStringLiteral("utenteSalva"));
    // Even though the user was created, the sheet stays open to show the message, and its save
    // button is enabled again.
    QVERIFY(a.app.visible(QStringLiteral("userEditor")));
    QCOMPARE(a.rowError(QStringLiteral("utenteErrore")),
             QStringLiteral("Utente creato, ma la mail con i dati di accesso non è partita: passagli tu la password. Al primo accesso gli "
                            "verrà chiesto di cambiarla."));
    QVERIFY(a.app.visible<QPushButton>(QStringLiteral("utenteSalva"))->isEnabled());
    // The generated password can be read out, as the message asks.
    auto *password = a.app.visible<QLineEdit>(QStringLiteral("utentePassword"));
    // Equal display and real text mean the field shows the password unmasked.
    QCOMPARE(password->displayText(), password->text());
}

void TestAdminScreen::failedSaveAndFailedList()
{
    Admin a;
    // The users list is scripted to fail before the screen shows, so the failure is ready when the
    // users tab loads.
    a.app.server().script(QStringLiteral("GET"), QStringLiteral("/admin/users"),
                          answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio utenti guasto")}}, 1));
    a.show();
    // The 409 is scripted only after `show`, so the environment list itself loads normally.
    a.app.server().script(QStringLiteral("POST"), QStringLiteral("/admin/environments"),
                          answer(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("Nome già usato")}}, 1));
    QVERIFY(a.openNew(QStringLiteral("envEditor")));
    a.type(QStringLiteral("envNome"), QStringLiteral("Alfa"));
    auto *salva = a.app.visible<QPushButton>(QStringLiteral("envSalva"));
    // Focus is put on "Salva" first so the check below can tell whether the failure moves it
    // elsewhere.
    salva->setFocus();
    a.save(QStringLiteral("envSalva"));
    QVERIFY(a.app.visible(QStringLiteral("envEditor")));
    // The failed save leaves the focus on "Salva", ready for a retry, not on the page behind.
    QCOMPARE(a.app.window.focusWidget(), salva);
    QCOMPARE(a.app.visible<QLineEdit>(QStringLiteral("envNome"))->text(), QStringLiteral("Alfa"));
    // The server's error text is shown after the prefix "Non salvato: ".
    QCOMPARE(a.rowError(QStringLiteral("envErrore")), QStringLiteral("Non salvato: Nome già usato"));
    // The sheet is closed through `BottomSheet::closeWith` before the tab is switched.
    BottomSheet::closeWith(a.app.visible(QStringLiteral("envEditor")));
    settle();

    a.tab(1);
    auto *error = a.app.visible<QLabel>(QStringLiteral("adminUtentiErroreTesto"));
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("Archivio utenti guasto"));
    // The error card offers no pull.
    QTest::keyClick(a.app.visible(QStringLiteral("adminUtenti")), Qt::Key_F5);
    settle();
    QCOMPARE(a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/users")), 1);
    // A user saved from the add button brings the list back.
    QVERIFY(a.openNew(QStringLiteral("userEditor")));
    a.type(QStringLiteral("utenteEmail"), QStringLiteral("nuovo@prova.it"));
    a.type(QStringLiteral("utentePassword"), QStringLiteral("segreta99"));
    // Index 1 of the environment combo is picked and `activated` emitted by hand, as a user choice
    // would.
    a.app.visible<QComboBox>(QStringLiteral("utenteAmbiente"))->setCurrentIndex(1);
    emit a.app.visible<QComboBox>(QStringLiteral("utenteAmbiente"))->activated(1);
    a.save(QStringLiteral("utenteSalva"));
    // After the save the list is fetched again and shows user 10's card.
    QVERIFY(waitFor([&a] { return a.app.visible(QStringLiteral("utente_10")); }));
}

void TestAdminScreen::enteringAnEnvironment()
{
    Admin a;
    a.show();
    // The count of user-list requests is taken before entering, so the reload after the switch can
    // be counted exactly.
    const qsizetype before = a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/users"));
    QTest::mouseClick(a.app.visible(QStringLiteral("ambiente_2"))->findChild<QToolButton *>(QStringLiteral("ambienteEntra")), Qt::LeftButton);
    QVERIFY(waitFor([&a] { return a.app.snack() == QStringLiteral("Ambiente corrente: Beta"); }));
    // Entering Beta stores id 2 as the selected environment, and the admin screen stays shown.
    QCOMPARE(a.app.scope().authStorage().selectedEnvironmentId(), std::optional<qint64>(2));
    QVERIFY(a.app.visible<AdminScreen>(QStringLiteral("AdminScreen")));
    // The new session reloads the lists.
    QVERIFY(waitFor([&a, before] { return a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/users")) == before + 1; }));
}

void TestAdminScreen::longNameStaysInsideItsRowAndSheet_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("desktop") << 1280;
    // A width of 420 checks the narrow layout as well.
    QTest::newRow("phone") << 420;
}

// A 2,000-character environment name is cut in its card, whose buttons stay on screen, and in
// the "Nuovo utente" sheet's choice of environment.
void TestAdminScreen::longNameStaysInsideItsRowAndSheet()
{
    QFETCH(int, width);
    Admin a;
    // "Cucina centrale " has 16 characters, so 125 repeats make the 2000 checked next.
    const QString name = QStringLiteral("Cucina centrale ").repeated(125);
    QCOMPARE(name.size(), 2000);
    // The store is renamed before `show`, so the first list fetch already carries the long name.
    a.app.server().store().environment(2)->name = name;
    a.app.window.resize(width, 800);
    settle();
    a.show();
    auto *list = a.app.visible<QScrollArea>(QStringLiteral("adminAmbienti"));
    QWidget *card = a.app.visible(QStringLiteral("ambiente_2"));
    QVERIFY(list && card);
    // The card may take a layout pass to shrink, hence the wait before checking it against the
    // viewport.
    QVERIFY(waitFor([&] { return card->width() <= list->viewport()->width(); }));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    const QRect window = a.app.window.rect();
    for (const QString &button : {QStringLiteral("ambienteEntra"), QStringLiteral("ambienteModifica")}) {
        auto *b = card->findChild<QToolButton *>(button);
        // Each button's rectangle is mapped into window coordinates and must lie wholly inside the
        // window.
        const QRect onWindow(b->mapTo(&a.app.window, QPoint(0, 0)), b->size());
        QVERIFY2(window.contains(onWindow), qPrintable(button));
    }
    auto *title = card->findChild<EtichettaTroncata *>(QStringLiteral("schedaTitolo"));
    QCOMPARE(title->fullText(), name);
    // The full name stays in `fullText` while the shown text is cut and ends with an ellipsis.
    QVERIFY(title->text().endsWith(QChar(0x2026)));

    a.tab(1);
    QWidget *sheet = a.openNew(QStringLiteral("userEditor"));
    QVERIFY(sheet);
    auto *choice = sheet->findChild<QComboBox *>(QStringLiteral("utenteAmbiente"));
    // The combo holds the full name, yet its size hint and the sheet must stay narrower than the
    // window.
    QVERIFY(choice->findText(name) >= 0);
    QVERIFY(choice->sizeHint().width() < width);
    QVERIFY(sheet->width() <= width);
    QVERIFY(window.contains(QRect(choice->mapTo(&a.app.window, QPoint(0, 0)), choice->size())));
}

// An editor with typed input asks before Escape drops it; an untouched one just closes.
void TestAdminScreen::editorsAskBeforeDroppingInput_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("field");
    // An empty field means nothing is typed, so Escape should close the sheet without asking.
    QTest::newRow("environment untouched") << 0 << "envEditor" << "";
    QTest::newRow("environment name") << 0 << "envEditor" << "envNome";
    QTest::newRow("user untouched") << 1 << "userEditor" << "";
    QTest::newRow("user e-mail") << 1 << "userEditor" << "utenteEmail";
}

void TestAdminScreen::editorsAskBeforeDroppingInput()
{
    QFETCH(int, tab);
    QFETCH(QString, sheet);
    QFETCH(QString, field);
    Admin a;
    // The window is made active so that focus and key events reach its widgets.
    QApplication::setActiveWindow(&a.app.window);
    a.show();
    a.tab(tab);
    QWidget *open = a.openNew(sheet);
    QVERIFY(open);
    if (!field.isEmpty())
        a.type(field, QStringLiteral("anna"));
    QWidget *focus = QApplication::focusWidget();
    // Escape goes to the focused widget inside the sheet when there is one, otherwise to the sheet
    // itself.
    QTest::keyClick(focus && open->isAncestorOf(focus) ? focus : open, Qt::Key_Escape);
    settle();
    if (field.isEmpty()) {
        QVERIFY(waitFor([&a, sheet] { return a.app.visible(sheet) == nullptr; }));
        return;
    }
    QVERIFY(waitFor([&a] { return a.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
    QCOMPARE(a.app.visible<QLabel>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    // Cancelling the confirmation must keep the sheet open and the typed text intact.
    QTest::mouseClick(a.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    QVERIFY(waitFor([&a] { return a.app.visible(QStringLiteral("confermaDialog")) == nullptr; }));
    settle();
    QVERIFY(a.app.visible(sheet));
    QCOMPARE(a.app.visible<QLineEdit>(field)->text(), QStringLiteral("anna"));
}

// QTEST_MAIN generates `main()` for the class; the slots defined below it still belong to the
// class declared above.
QTEST_MAIN(TestAdminScreen)
// Signing out from the drawer or from the user menu asks the server for nothing more: no list
// goes out without a token.
void TestAdminScreen::signingOutAsksNothingMore_data()
{
    QTest::addColumn<bool>("menu");
    QTest::newRow("drawer") << false;
    QTest::newRow("user menu") << true;
}

void TestAdminScreen::signingOutAsksNothingMore()
{
    QFETCH(bool, menu);
    Admin a;
    a.show();
    a.app.router().go(QStringLiteral("/home"));
    QTRY_VERIFY_WITH_TIMEOUT(a.app.visible(QStringLiteral("HomeScreen")), 10000);
    settle();
    // Requests made while reaching the home screen are cleared, so the counts below cover only the
    // sign-out.
    a.app.server().clearReceived();
    auto *shell = a.app.visible<AppShell>(QStringLiteral("appShell"));
    QVERIFY(shell);
    shell->openDrawer();
    QTRY_VERIFY(a.app.visible(QStringLiteral("drawerEsci")));
    if (menu) {
        // Clicking the drawer header opens the user menu, which has its own "Esci" entry.
        QTest::mouseClick(a.app.visible(QStringLiteral("drawerHeader")), Qt::LeftButton);
        QTRY_VERIFY(a.app.visible(QStringLiteral("menuEsci")));
        QTest::mouseClick(a.app.visible(QStringLiteral("menuEsci")), Qt::LeftButton);
    } else {
        QTest::mouseClick(a.app.visible(QStringLiteral("drawerEsci")), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(a.app.visible(QStringLiteral("LoginScreen")), 10000);
    // Signing out clears the stored token.
    QVERIFY(!a.app.scope().authStorage().token());
    // A request of the signed-out session, answered: what went out before it has arrived too.
    a.app.server().script(QStringLiteral("GET"), QStringLiteral("/prova"), answer(200, QJsonObject{}));
    await(a.app.scope().apiClient()->getJson(QStringLiteral("/prova")));
    // No list request may follow the sign-out, from either path.
    QCOMPARE(a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/environments")), 0);
    QCOMPARE(a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/users")), 0);
}

// A venue chosen: the list of environments is asked once for the new session, not once per
// holder of it.
void TestAdminScreen::choosingAVenueAsksTheListOnce_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<bool>("banner");
    QTest::addColumn<int>("asked");
    // The administration's list is on screen: asked again once.
    QTest::newRow("admin screen") << QStringLiteral("admin") << false << 1;
    QTest::newRow("admin screen, home banner seen before") << QStringLiteral("admin") << true << 1;
    // The choice of environment is left for the home screen: nothing shows the list any more.
    QTest::newRow("choice of environment") << QStringLiteral("scelta") << false << 0;
}

void TestAdminScreen::choosingAVenueAsksTheListOnce()
{
    QFETCH(QString, via);
    QFETCH(bool, banner);
    QFETCH(int, asked);
    Admin a;
    // Obtaining the scope's `AmbientiDisponibili` early makes one more holder exist before the
    // screen; the row still expects a single request.
    if (banner)
        [[maybe_unused]] AmbientiDisponibili &ambienti = AmbientiDisponibili::of(a.app.scope());
    if (via == QLatin1String("admin")) {
        a.show();
        // Pages left on the way here are gone, as the event loop of the program has them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        // Recorded requests are cleared so that only those after entering Beta are counted.
        a.app.server().clearReceived();
        QTest::mouseClick(a.app.visible(QStringLiteral("ambiente_2"))->findChild<QToolButton *>(QStringLiteral("ambienteEntra")), Qt::LeftButton);
        QVERIFY(waitFor([&a] { return a.app.snack() == QStringLiteral("Ambiente corrente: Beta"); }));
    } else {
        // Marking the environment as not chosen sends the app to the choice screen, where the card
        // is clicked instead.
        a.app.scope().ambienteScelto().set(false);
        QTRY_VERIFY_WITH_TIMEOUT(a.app.visible(QStringLiteral("ScegliAmbienteScreen")) && a.app.visible(QStringLiteral("ambiente_2")), 10000);
        settle();
        a.app.server().clearReceived();
        QTest::mouseClick(a.app.visible(QStringLiteral("ambiente_2")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(a.app.visible(QStringLiteral("HomeScreen")), 10000);
    }
    // Both paths must end with environment 2 stored as selected.
    QCOMPARE(a.app.scope().authStorage().selectedEnvironmentId(), std::optional<qint64>(2));
    a.app.server().script(QStringLiteral("GET"), QStringLiteral("/prova"), answer(200, QJsonObject{}));
    // The awaited request gives earlier requests of the new session time to reach the server
    // before they are counted.
    await(a.app.scope().apiClient()->getJson(QStringLiteral("/prova")));
    settle();
    // One new request for the list when the admin screen shows it, none when only the home screen
    // is left.
    QCOMPARE(a.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/environments")), asked);
}

#include "tst_admin_screen.moc"
