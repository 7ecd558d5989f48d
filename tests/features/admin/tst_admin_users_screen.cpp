#include "core/router/app_router.h"
#include "features/admin/admin_users_screen.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/status_badge.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// The text size a widget's font asks for, in logical pixels, whether set in pixels or in points.
double pixelsAsked(const QWidget *w)
{
    // QFont::pixelSize() is -1 when the size was set in points, so the point size is converted
    // instead: a point is 1/72 inch, so 10 pt at 96 logical dpi gives 10 × 96 / 72 ≈ 13.33 px.
    const QFont f = w->font();
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * w->logicalDpiY() / 72.0;
}

// The manager of "Alfa" on "/admin/users", with another manager and an inactive employee.
struct Staff {
    // The store already holds users 10 and 11, whose rows the tests read; the constructor only
    // adds 21 and 22 to it.
    StandInApp app;
    Staff()
    {
        auto &store = app.server().store();
        // Same environment and role as the signed-in manager, so the row is listed but must show
        // no edit button.
        devserver::UserRecord other;
        other.id = 21;
        other.email = QStringLiteral("socio@prova.it");
        other.name = QStringLiteral("Socio");
        other.role = QStringLiteral("manager");
        other.environmentId = 1;
        store.addUser(other, ApiFixture::kPassword);
        // No name and no role are set: the row's title then shows the e-mail and the subtitle
        // "Dipendente", as onlyOtherEmployeesCanBeEdited checks.
        devserver::UserRecord off;
        off.id = 22;
        off.email = QStringLiteral("ex@prova.it");
        off.environmentId = 1;
        off.isActive = false;
        store.addUser(off, ApiFixture::kPassword);
    }
    AdminUsersScreen *show()
    {
        app.router().go(QStringLiteral("/admin/users"));
        // Either the own row persona_10 or the list's error line ends the wait, so a failed load
        // does not hang here; the caller checks the returned pointer, which is null when the
        // screen is not visible.
        waitFor([this] { return app.visible(QStringLiteral("persona_10")) || app.visible(QStringLiteral("usersErrore")); });
        settle();
        return app.visible<AdminUsersScreen>(QStringLiteral("AdminUsersScreen"));
    }
    QWidget *open(const QString &button, const QString &sheet)
    {
        // Returns the sheet by name after the click and a settle, or null when it did not open.
        QTest::mouseClick(app.visible<QPushButton>(button), Qt::LeftButton);
        settle();
        return app.visible(sheet);
    }
    // QLineEdit::setText emits textChanged but not textEdited, and it types no keys.
    void type(const QString &field, const QString &text) { app.visible<QLineEdit>(field)->setText(text); }
    void click(const QString &button, const QString &sheet)
    {
        QTest::mouseClick(app.visible<QPushButton>(button), Qt::LeftButton);
        // Success closes the sheet, while a refusal or a finished request leaves the button
        // enabled again; waiting for either covers both outcomes before the caller reads errors or
        // requests.
        waitFor([this, button, sheet] {
            auto *b = app.visible<QPushButton>(button);
            return !app.visible(sheet) || (b && b->isEnabled());
        });
        settle();
    }
    // Where the sheet's top and its controls stand in the window: an error line moves none of them.
    QList<QPoint> placement() const
    {
        // The first point is the panel's top-left in its parent's coordinates, and the three
        // controls are mapped into window coordinates. Two lists compare equal only if nothing
        // moved.
        QList<QPoint> out{app.visible(QStringLiteral("bottomSheetPanel"))->geometry().topLeft()};
        for (const char *name : {"invitaNome", "invitaEmail", "invitaManda"}) {
            QWidget *w = app.visible(QString::fromLatin1(name));
            out.append(w->mapTo(w->window(), QPoint(0, 0)));
        }
        return out;
    }
    QString fieldError(const QString &name) const
    {
        // Each field's error line is named after the field plus "Errore". A missing label reads as
        // an empty string, which is what data rows use for "no error".
        auto *label = app.visible<QLabel>(name + QStringLiteral("Errore"));
        return label ? label->text() : QString();
    }
    QJsonObject lastBody(const QString &method, const QString &path)
    {
        // The body of the newest matching request, or an empty object when the server received
        // none.
        const auto got = app.server().received(method, path);
        return got.isEmpty() ? QJsonObject() : got.last().jsonObject();
    }
};

// The text a label shows: the invitation link sits in markup that gives it its line height.
QString shown(const QLabel *label)
{
    // Converting the HTML to plain text keeps only the characters, so the link can be compared and
    // checked against the clipboard.
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

QString compact(const QJsonObject &o)
{
    // QJsonObject keeps its keys sorted, so compact output lists them alphabetically. For example,
    // an edit body serialises as email, is_active, name, in that order, which is why the expected
    // strings are written that way.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class TestAdminUsersScreen : public QObject {
    Q_OBJECT

private slots:
    void onlyOtherEmployeesCanBeEdited();
    void employeeEditorRefusesAndSends_data();
    void employeeEditorRefusesAndSends();
    void invitationFormRefuses_data();
    void invitationFormRefuses();
    void invitationWithLinkIsCopied();
    void invitationMailedClosesWithSnack();
    void failedInvitationKeepsTheForm();
    void sheetsAskBeforeDroppingInput_data();
    void sheetsAskBeforeDroppingInput();
    void employeeFieldsStandEvenly_data();
    void employeeFieldsStandEvenly();
    void employeeEditorOnARecordAsksOnlyAfterAChange_data();
    void employeeEditorOnARecordAsksOnlyAfterAChange();
};

void TestAdminUsersScreen::onlyOtherEmployeesCanBeEdited()
{
    Staff s;
    QVERIFY(s.show());
    // A row counts as editable when it holds a usersModifica tool button. The rule checked below:
    // employees 11 and 22 are editable, while the signed-in manager 10 and the other manager 21
    // are not. findChild is called on visible(), so each row must exist.
    const auto editable = [&s](int id) {
        return bool(s.app.visible(QStringLiteral("persona_%1").arg(id))->findChild<QToolButton *>(QStringLiteral("usersModifica")));
    };
    QVERIFY(!editable(10)); // oneself
    QVERIFY(editable(11));
    QVERIFY(!editable(21)); // another manager
    QVERIFY(editable(22));
    auto *off = s.app.visible(QStringLiteral("persona_22"));
    // Only the inactive person's row carries the badge with a dot; the active employee 11 must
    // have none.
    auto *badge = off->findChild<StatusBadge *>(QStringLiteral("usersDisattivato"));
    QVERIFY(badge);
    QCOMPARE(badge->label(), QStringLiteral("Disattivato"));
    QVERIFY(badge->showsDot());
    QVERIFY(!s.app.visible(QStringLiteral("persona_11"))->findChild<StatusBadge *>(QStringLiteral("usersDisattivato")));
    // With no stored name the title falls back to the e-mail, and the subtitle joins the e-mail
    // and the role label with a bullet.
    QCOMPARE(off->findChild<QLabel *>(QStringLiteral("schedaTitolo"))->text(), QStringLiteral("ex@prova.it"));
    QCOMPARE(off->findChild<QLabel *>(QStringLiteral("schedaSottotitolo"))->text(), QStringLiteral("ex@prova.it • Dipendente"));
    // The names are drawn whole, the badge after them: none is squeezed out by the row's stretch.
    for (int id : {21, 22}) {
        auto *title = s.app.visible(QStringLiteral("persona_%1").arg(id))->findChild<QLabel *>(QStringLiteral("schedaTitolo"));
        // A title at least as wide as its text's advance is not elided.
        QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));
    }
    // The badge starts at or after the title's right edge, so it never overlaps the name.
    QVERIFY(badge->x() >= off->findChild<QLabel *>(QStringLiteral("schedaTitolo"))->geometry().right());
    QCOMPARE(s.app.visible<QPushButton>(QStringLiteral("usersAMano"))->toolTip(),
             QStringLiteral("Aggiungi a mano, con una password da dirgli a voce"));
}

// An empty emailError or passwordError means the field shows no error, and an empty "sent" means
// the save must not reach the server.
void TestAdminUsersScreen::employeeEditorRefusesAndSends_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("deactivate");
    QTest::addColumn<QString>("emailError");
    QTest::addColumn<QString>("passwordError");
    QTest::addColumn<QString>("sent");

    // A password is required only when creating; the editing row below saves with it left empty.
    QTest::newRow("new without password") << 0 << QStringList{QStringLiteral("dipEmail=n@prova.it")} << false << QString()
                                          << QStringLiteral("Serve una password") << QString();
    QTest::newRow("new without e-mail") << 0 << QStringList{QStringLiteral("dipPassword=segreta99")} << false << QStringLiteral("Serve l'email")
                                        << QString() << QString();
    // Name and e-mail are sent trimmed, while the password keeps its leading blank exactly as
    // typed.
    QTest::newRow("new") << 0
                         << QStringList{QStringLiteral("dipNome= Ugo "), QStringLiteral("dipEmail= ugo@prova.it"),
                                        QStringLiteral("dipPassword= segreta99")}
                         << false << QString() << QString()
                         << QStringLiteral(R"({"email":"ugo@prova.it","name":"Ugo","password":" segreta99"})");
    // Editing employee 11 with no password typed sends no password key at all; unticking dipAttivo
    // adds is_active false to the stored name and e-mail.
    QTest::newRow("edit, empty password") << 11 << QStringList{} << true << QString() << QString()
                                          << QStringLiteral(R"({"email":"dipendente@prova.it","is_active":false,"name":"Dipendente"})");
}

void TestAdminUsersScreen::employeeEditorRefusesAndSends()
{
    QFETCH(int, editId);
    QFETCH(QStringList, typed);
    QFETCH(bool, deactivate);
    QFETCH(QString, emailError);
    QFETCH(QString, passwordError);
    QFETCH(QString, sent);
    Staff s;
    s.show();
    QWidget *sheet = nullptr;
    // An existing employee is opened from its row's tool button, and a new one from the usersAMano
    // button.
    if (editId) {
        QTest::mouseClick(s.app.visible(QStringLiteral("persona_%1").arg(editId))->findChild<QToolButton *>(QStringLiteral("usersModifica")),
                          Qt::LeftButton);
        settle();
        sheet = s.app.visible(QStringLiteral("envUserEditor"));
    } else {
        sheet = s.open(QStringLiteral("usersAMano"), QStringLiteral("envUserEditor"));
    }
    QVERIFY(sheet);
    // The title, the password label and the presence of the dipAttivo checkbox all depend on
    // whether a record is being edited.
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("dipTitolo"))->text(),
             editId ? QStringLiteral("Modifica dipendente") : QStringLiteral("Nuovo dipendente"));
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("dipPasswordEtichetta"))->text(),
             editId ? QStringLiteral("Nuova password (opzionale)") : QStringLiteral("Password *"));
    QCOMPARE(bool(s.app.visible(QStringLiteral("dipAttivo"))), editId != 0);
    // Each entry is "field=value", split at the first '='. For example, "dipNome= X " gives field
    // "dipNome" and value " X ", with its blanks kept for the trimming check. section(u'=', 1)
    // takes everything after the first '=', so a value containing '=' stays whole.
    for (const QString &t : typed)
        s.type(t.section(u'=', 0, 0), t.section(u'=', 1));
    if (deactivate)
        s.app.visible<QCheckBox>(QStringLiteral("dipAttivo"))->setChecked(false);
    // Edits go as PUT to the record's own path and new employees as POST to the collection.
    const QString path = editId ? QStringLiteral("/admin/env-users/%1").arg(editId) : QStringLiteral("/admin/env-users");
    const QString method = editId ? QStringLiteral("PUT") : QStringLiteral("POST");
    s.click(QStringLiteral("dipSalva"), QStringLiteral("envUserEditor"));
    QCOMPARE(s.fieldError(QStringLiteral("dipEmail")), emailError);
    QCOMPARE(s.fieldError(QStringLiteral("dipPassword")), passwordError);
    // On a refused save, the server saw no request on that path and the sheet is still open.
    if (sent.isEmpty()) {
        QCOMPARE(s.app.requests(method, path), 0);
        QVERIFY(s.app.visible(QStringLiteral("envUserEditor")));
        return;
    }
    QCOMPARE(compact(s.lastBody(method, path)), sent);
    // A successful save closes the sheet. A created employee then appears as persona_23, the id
    // after the seeded 22.
    QVERIFY(waitFor([&s] { return !s.app.visible(QStringLiteral("envUserEditor")); }));
    if (!editId)
        QVERIFY(waitFor([&s] { return s.app.visible(QStringLiteral("persona_23")); }));
}

void TestAdminUsersScreen::invitationFormRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("nameError");
    QTest::addColumn<QString>("emailError");

    // The blank name " " counts as empty, so both fields refuse together.
    QTest::newRow("empty") << " " << "" << "Serve il nome" << "Serve l'email";
    // The remaining rows each break one e-mail rule: a dot after the '@', an ending made only of
    // letters and at least two long, and a single '@'.
    QTest::newRow("no dot after @") << "Ada" << "ada@prova" << "" << "Indirizzo non valido";
    QTest::newRow("ending not letters") << "Ada" << "ada@prova.i1" << "" << "Indirizzo non valido";
    QTest::newRow("one letter ending") << "Ada" << "ada@prova.i" << "" << "Indirizzo non valido";
    QTest::newRow("two at signs") << "Ada" << "a@da@prova.it" << "" << "Indirizzo non valido";
}

void TestAdminUsersScreen::invitationFormRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, nameError);
    QFETCH(QString, emailError);
    Staff s;
    s.show();
    QVERIFY(s.open(QStringLiteral("usersInvita"), QStringLiteral("invitaPersona")));
    s.type(QStringLiteral("invitaNome"), name);
    s.type(QStringLiteral("invitaEmail"), email);
    // Settling before measuring makes the baseline placement the laid-out one, not a pending
    // geometry.
    settle();
    const QList<QPoint> placed = s.placement();
    s.click(QStringLiteral("invitaManda"), QStringLiteral("invitaPersona"));
    QCOMPARE(s.fieldError(QStringLiteral("invitaNome")), nameError);
    QCOMPARE(s.fieldError(QStringLiteral("invitaEmail")), emailError);
    settle();
    // Error lines must not shift the panel or its controls, and the form must fit without a scroll
    // range.
    QCOMPARE(s.placement(), placed);
    // The whole form shows, with no scrolling.
    QCOMPARE(s.app.visible(QStringLiteral("bottomSheetPanel"))->findChild<QScrollArea *>()->verticalScrollBar()->maximum(), 0);
    // Local validation stopped the invitation before any POST.
    QCOMPARE(s.app.requests(QStringLiteral("POST"), QStringLiteral("/admin/users/invita")), 0);
}

void TestAdminUsersScreen::invitationWithLinkIsCopied()
{
    Staff s;
    s.show();
    QVERIFY(s.open(QStringLiteral("usersInvita"), QStringLiteral("invitaPersona")));
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("invitaSpiegaRuolo"))->text(),
             QStringLiteral("Registra e consulta, senza toccare le impostazioni."));
    // Choosing invitaTitolare changes the role explanation and makes the invitation be sent with
    // role "manager".
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("invitaTitolare")), Qt::LeftButton);
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("invitaSpiegaRuolo"))->text(),
             QStringLiteral("Potrà invitare altre persone e cambiare le impostazioni del locale."));
    // The two explanation labels ask for 13 px and 12 px respectively, whichever unit their fonts
    // were set in.
    QCOMPARE(pixelsAsked(s.app.visible<QLabel>(QStringLiteral("invitaSpiega"))), 13.0);
    QCOMPARE(pixelsAsked(s.app.visible<QLabel>(QStringLiteral("invitaSpiegaRuolo"))), 12.0);
    s.type(QStringLiteral("invitaNome"), QStringLiteral(" Piero "));
    s.type(QStringLiteral("invitaEmail"), QStringLiteral("  piero@prova.it "));
    // The stand-in venue has no mail set up: the answer carries the link.
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("invitaManda")), Qt::LeftButton);
    QVERIFY(waitFor([&s] { return s.app.visible(QStringLiteral("invitaLink")); }));
    QCOMPARE(compact(s.lastBody(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"))),
             QStringLiteral(R"({"email":"piero@prova.it","name":"Piero","role":"manager"})"));
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("invitaLinkTitolo"))->text(), QStringLiteral("La mail non è configurata"));
    // A size with a fraction of a pixel is kept, not dropped by the style sheet.
    const double spiega = pixelsAsked(s.app.visible<QLabel>(QStringLiteral("invitaLinkSpiega")));
    // The tolerance absorbs rounding when the size comes from points through the dpi conversion in
    // pixelsAsked.
    QVERIFY2(std::abs(spiega - 13.5) < 0.01, qPrintable(QString::number(spiega)));
    const QString link = shown(s.app.visible<QLabel>(QStringLiteral("invitaLinkTesto")));
    QVERIFY(link.contains(QStringLiteral("/invito/")));
    auto *copia = s.app.visible<QPushButton>(QStringLiteral("invitaCopia"));
    QCOMPARE(copia->text(), QStringLiteral("Copia"));
    QTest::mouseClick(copia, Qt::LeftButton);
    // Copying puts exactly the shown link on the platform clipboard and relabels the button.
    QCOMPARE(s.app.api.platform().clipboard().text(), link);
    QCOMPARE(copia->text(), QStringLiteral("Copiato"));
    // Closing the link face reloads the list, which now holds the new person.
    const qsizetype before = s.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/env-users"));
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("invitaChiudi")), Qt::LeftButton);
    QVERIFY(waitFor([&s] { return !s.app.visible(QStringLiteral("invitaPersona")); }));
    QVERIFY(waitFor([&s, before] { return s.app.requests(QStringLiteral("GET"), QStringLiteral("/admin/env-users")) == before + 1; }));
    QVERIFY(waitFor([&s] { return s.app.visible(QStringLiteral("persona_23")); }));
}

void TestAdminUsersScreen::invitationMailedClosesWithSnack()
{
    Staff s;
    s.show();
    // This answer has mail true and no link, which must close the sheet with a snack instead of
    // showing the link face.
    s.app.server().script(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"),
                          answer(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("mail"), true}}, 1));
    QVERIFY(s.open(QStringLiteral("usersInvita"), QStringLiteral("invitaPersona")));
    s.type(QStringLiteral("invitaNome"), QStringLiteral("Lia"));
    s.type(QStringLiteral("invitaEmail"), QStringLiteral("lia@prova.it "));
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("invitaManda")), Qt::LeftButton);
    QVERIFY(waitFor([&s] { return !s.app.visible(QStringLiteral("invitaPersona")); }));
    // The snack and the body use the trimmed e-mail. With no role chosen, the role sent is
    // "dipendente".
    QCOMPARE(s.app.snack(), QStringLiteral("Invito mandato a lia@prova.it"));
    QCOMPARE(compact(s.lastBody(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"))),
             QStringLiteral(R"({"email":"lia@prova.it","name":"Lia","role":"dipendente"})"));

    // A link shows the link face even when the mail went out too.
    s.app.server().script(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"),
                          answer(200, QJsonObject{{QStringLiteral("ok"), true},
                                                  {QStringLiteral("mail"), true},
                                                  {QStringLiteral("link"), QStringLiteral("http://127.0.0.1/invito/x")}},
                                 1));
    QVERIFY(s.open(QStringLiteral("usersInvita"), QStringLiteral("invitaPersona")));
    s.type(QStringLiteral("invitaNome"), QStringLiteral("Leo"));
    s.type(QStringLiteral("invitaEmail"), QStringLiteral("leo@prova.it"));
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("invitaManda")), Qt::LeftButton);
    QVERIFY(waitFor([&s] { return s.app.visible(QStringLiteral("invitaLink")); }));
    // The shown link is the server's own value, unchanged.
    QCOMPARE(shown(s.app.visible<QLabel>(QStringLiteral("invitaLinkTesto"))), QStringLiteral("http://127.0.0.1/invito/x"));
}

void TestAdminUsersScreen::failedInvitationKeepsTheForm()
{
    Staff s;
    s.show();
    QVERIFY(s.open(QStringLiteral("usersInvita"), QStringLiteral("invitaPersona")));
    s.type(QStringLiteral("invitaNome"), QStringLiteral("Doppio"));
    // The fixture's employee already has an account, so the server refuses and its sentence
    // appears in the RigaErrore line.
    s.type(QStringLiteral("invitaEmail"), ApiFixture::kEmployee);
    settle();
    const QList<QPoint> placed = s.placement();
    s.click(QStringLiteral("invitaManda"), QStringLiteral("invitaPersona"));
    // The form face invitaModulo stays, with the typed name kept and the send button enabled
    // again.
    QVERIFY(s.app.visible(QStringLiteral("invitaModulo")));
    QCOMPARE(s.app.visible<RigaErrore>(QStringLiteral("invitaErrore"))->message(), QStringLiteral("Esiste già un account con questa email."));
    settle();
    QCOMPARE(s.placement(), placed);
    QCOMPARE(s.app.visible<QLineEdit>(QStringLiteral("invitaNome"))->text(), QStringLiteral("Doppio"));
    QVERIFY(s.app.visible<QPushButton>(QStringLiteral("invitaManda"))->isEnabled());
}

// Escape on a sheet with something typed or chosen asks first; "Resta" keeps it. Untouched, or on
// the link face (the person exists already), it closes at once.
void TestAdminUsersScreen::sheetsAskBeforeDroppingInput_data()
{
    // "field" names a push button to click, a line edit to type into, or nothing for the untouched
    // case. "asks" says whether Escape must raise the confirmation.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("asks");
    QTest::newRow("employee untouched") << "usersAMano" << "envUserEditor" << "" << false;
    QTest::newRow("employee name") << "usersAMano" << "envUserEditor" << "dipNome" << true;
    QTest::newRow("employee password") << "usersAMano" << "envUserEditor" << "dipPassword" << true;
    QTest::newRow("invitation untouched") << "usersInvita" << "invitaPersona" << "" << false;
    QTest::newRow("invitation e-mail") << "usersInvita" << "invitaPersona" << "invitaEmail" << true;
    // Choosing a role alone counts as input, even though nothing was typed.
    QTest::newRow("invitation role") << "usersInvita" << "invitaPersona" << "invitaTitolare" << true;
}

void TestAdminUsersScreen::sheetsAskBeforeDroppingInput()
{
    QFETCH(QString, button);
    QFETCH(QString, sheet);
    QFETCH(QString, field);
    QFETCH(bool, asks);
    Staff s;
    // Without an active window QApplication::focusWidget() stays null, and the key would not
    // follow real focus.
    QApplication::setActiveWindow(&s.app.window);
    s.show();
    QWidget *open = s.open(button, sheet);
    QVERIFY(open);
    // A field that resolves to a visible push button is clicked; any other non-empty name is
    // treated as a line edit and typed into.
    if (auto *b = s.app.visible<QPushButton>(field))
        QTest::mouseClick(b, Qt::LeftButton);
    else if (!field.isEmpty())
        s.type(field, QStringLiteral("anna"));
    QWidget *focus = QApplication::focusWidget();
    // Escape goes to the focused widget when it sits inside the sheet, as a real key press would;
    // otherwise it goes to the sheet itself.
    QTest::keyClick(focus && open->isAncestorOf(focus) ? focus : open, Qt::Key_Escape);
    settle();
    if (!asks) {
        QVERIFY(waitFor([&] { return s.app.visible(sheet) == nullptr; }));
        return;
    }
    QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    // confermaAnnulla dismisses only the dialog. The sheet and any typed text must survive.
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) == nullptr; }));
    settle();
    QVERIFY(s.app.visible(sheet));
    if (!s.app.visible<QPushButton>(field))
        QCOMPARE(s.app.visible<QLineEdit>(field)->text(), QStringLiteral("anna"));
}

// The employee editor's fields stand at even gaps, from one input's bottom to the next field's top.
void TestAdminUsersScreen::employeeFieldsStandEvenly_data()
{
    // Row 22 is edited so the form also shows dipAttivo.
    QTest::addColumn<int>("editId");
    QTest::newRow("new") << 0;
    QTest::newRow("edit") << 22;
}

void TestAdminUsersScreen::employeeFieldsStandEvenly()
{
    QFETCH(int, editId);
    Staff s;
    s.show();
    QWidget *sheet = nullptr;
    if (editId) {
        QTest::mouseClick(s.app.visible(QStringLiteral("persona_%1").arg(editId))->findChild<QToolButton *>(QStringLiteral("usersModifica")),
                          Qt::LeftButton);
        settle();
        sheet = s.app.visible(QStringLiteral("envUserEditor"));
    } else {
        sheet = s.open(QStringLiteral("usersAMano"), QStringLiteral("envUserEditor"));
    }
    QVERIFY(sheet);
    settle();
    // Each field has a container named "<field>Box". A gap runs from one input's bottom edge to
    // the next container's top, both mapped into the sheet. In edit mode the checkbox follows the
    // password, giving three gaps instead of two.
    QStringList order{"dipNome", "dipEmail", "dipPassword"};
    QList<QWidget *> tops;
    for (const QString &name : order)
        tops.append(s.app.visible(name + QStringLiteral("Box")));
    if (editId)
        tops.append(s.app.visible(QStringLiteral("dipAttivo")));
    QList<int> gaps;
    for (int i = 0; i + 1 < tops.size(); ++i) {
        QWidget *input = s.app.visible(order.at(i));
        QVERIFY(input && tops.at(i + 1));
        // Mapping the point (0, height) gives the input's bottom edge in sheet coordinates.
        gaps.append(tops.at(i + 1)->mapTo(sheet, QPoint(0, 0)).y() - input->mapTo(sheet, QPoint(0, input->height())).y());
    }
    for (int gap : std::as_const(gaps))
        QCOMPARE(gap, gaps.first());
}

// The editor opened on a stored employee starts filled in: left as it opened, Escape closes it at
// once; after a change Escape asks, "Resta" keeps the change and leaving sends nothing.
void TestAdminUsersScreen::employeeEditorOnARecordAsksOnlyAfterAChange_data()
{
    // An empty field leaves the editor untouched; the other rows change one line edit or the
    // checkbox.
    QTest::addColumn<QString>("field");
    QTest::newRow("untouched") << QString();
    QTest::newRow("name") << QStringLiteral("dipNome");
    QTest::newRow("e-mail") << QStringLiteral("dipEmail");
    QTest::newRow("active") << QStringLiteral("dipAttivo");
}

void TestAdminUsersScreen::employeeEditorOnARecordAsksOnlyAfterAChange()
{
    QFETCH(QString, field);
    Staff s;
    QApplication::setActiveWindow(&s.app.window);
    s.show();
    // Clearing the record here makes the final loop see only what happens from the editor on.
    s.app.server().clearReceived();
    QTest::mouseClick(s.app.visible(QStringLiteral("persona_22"))->findChild<QToolButton *>(QStringLiteral("usersModifica")), Qt::LeftButton);
    settle();
    QWidget *sheet = s.app.visible(QStringLiteral("envUserEditor"));
    QVERIFY(sheet);
    // The editor opens filled from employee 22's record.
    QCOMPARE(s.app.visible<QLineEdit>(QStringLiteral("dipEmail"))->text(), QStringLiteral("ex@prova.it"));
    // The name is looked up both as a line edit and as a checkbox; visible<T> gives null for the
    // wrong type, so exactly one of them is set for a non-empty field.
    auto *edit = field.isEmpty() ? nullptr : s.app.visible<QLineEdit>(field);
    auto *box = field.isEmpty() ? nullptr : s.app.visible<QCheckBox>(field);
    QVERIFY(field.isEmpty() || edit || box);
    if (edit) {
        edit->setFocus();
        // end(false) moves the cursor to the end without selecting, so the typed "x" is appended
        // through real key events rather than replacing the text.
        edit->end(false);
        QTest::keyClicks(edit, QStringLiteral("x"));
    } else if (box) {
        QTest::mouseClick(box, Qt::LeftButton);
    }
    // The state after the change is captured so it can be compared after "Resta".
    const QString written = edit ? edit->text() : QString();
    const bool ticked = box && box->isChecked();
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && sheet->isAncestorOf(focus) ? focus : sheet, Qt::Key_Escape);
    settle();
    // With nothing changed, Escape closes the editor and no dialog ever appears.
    if (field.isEmpty()) {
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("envUserEditor")) == nullptr; }));
        QVERIFY(!s.app.visible(QStringLiteral("confermaDialog")));
        return;
    }
    QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
    QCOMPARE(s.app.visible<QLabel>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
    // The wait uses findChildren rather than visibility, so the dialog must be gone entirely
    // before the sheet is checked.
    QVERIFY(waitFor([&] { return s.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
    QVERIFY(s.app.visible(QStringLiteral("envUserEditor")));
    if (edit)
        QCOMPARE(edit->text(), written);
    else
        QCOMPARE(box->isChecked(), ticked);
    // Dismissing the sheet from code still asks while the change is pending, and confermaOk then
    // closes it.
    BottomSheet::of(sheet)->dismiss();
    QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
    QTest::mouseClick(s.app.visible<QPushButton>(QStringLiteral("confermaOk")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("envUserEditor")) == nullptr; }));
    // Leaving without saving sends nothing: every request since the clear must be a GET.
    for (const auto &request : s.app.server().received())
        QVERIFY2(request.method == QLatin1String("GET"), qPrintable(request.method + u' ' + request.path));
}

QTEST_MAIN(TestAdminUsersScreen)
#include "tst_admin_users_screen.moc"
