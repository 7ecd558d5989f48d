/*
 * Drives the oil screen (OlioScreen), its fryer, change and pick-up sheets and its register
 * (RegistroOlio) through Qt Test, against a StandInApp that carries both the client and a scripted
 * test server. Data-driven rows check the pure helpers for litres, day counts, number parsing and
 * the oil-link proposal. Screen tests set up state through HaccpApi calls, route to the screen,
 * click and type into widgets found by object name, then check labels, snacks and the JSON bodies
 * the server received. The Olio struct pins the client clock and offers show, reload,
 * visible-sheet lookup, click, type and save helpers. Server answers scripted with a delay of -1
 * are kept back until releaseHeld, which lets tests act while a write or upload is still pending.
 */
#include "core/api/api_client.h"
#include "core/router/app_router.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "features/checklist/checklist_detail_screen.h"
#include "features/olio/olio_fogli.h"
#include "features/olio/olio_screen.h"
#include "features/olio/registro_olio.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/visore_foto.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <ctime>

using namespace haccp;
using namespace haccp::test;

namespace {

// The fixed day every screen test treats as today: the "oggi" in "Ultimo cambio" and the checklist
// logs listed for today both depend on it.
const QDate kToday(2025, 3, 5);
// Path prefix of the oil endpoints on the test server; request counts and sent bodies are looked
// up under it plus a suffix.
const QString kOlio = QStringLiteral("/haccp/olio");

// Builds a checklist item from a description and a required flag, with the remaining two fields
// left false and empty.
ChecklistItem voce(const QString &d, bool required = false)
{
    return ChecklistItem{d, required, false, std::nullopt};
}

// Builds the PuliziaOlio rows fed to collegamentoDellOlio in the pure proposal tests: an id, a
// title and the item descriptions.
PuliziaOlio pulizia(qint64 id, const QString &title, const QStringList &voci = {})
{
    return PuliziaOlio{id, title, voci};
}

// The oil screen of the stand-in's venue "Alfa", signed in as `email`.
struct Olio {
    // Owns the client, router, window and test server for one test; each test builds its own Olio,
    // so no state carries over between tests.
    StandInApp app;

    // Every screen test starts at 10:00 on kToday, so relative texts such as "oggi" and the
    // register's times do not depend on when the suite runs.
    explicit Olio(const QString &email = ApiFixture::kManager) : app(email) { setNow(app.api, kToday, QTime(10, 0)); }

    // Routes to the screen and waits until its state holds data with no load running; settle then
    // lets layout and queued events finish before the caller looks for cards or buttons.
    OlioScreen *show()
    {
        // The router path is "/olio", while the API path in kOlio is different; the two must not
        // be swapped.
        app.router().go(QStringLiteral("/olio"));
        waitFor([this] {
            auto *s = screen();
            return s && s->stato().hasData() && !s->stato().isLoading();
        });
        settle();
        return screen();
    }
    // Returns null whenever the screen is not the visible route, which reloadsWhenShown uses to
    // know it has navigated away.
    OlioScreen *screen() const { return app.visible<OlioScreen>(QStringLiteral("OlioScreen")); }
    // Reloads and waits for the new state.
    void reload()
    {
        // Waits on the screen's own reload future, so the next lookup sees widgets rebuilt from
        // the fresh state rather than the old ones.
        await(screen()->stato().reloadAndWait());
        settle();
    }
    // Returns the first visible sheet of type T among the window's children, or null when none is
    // visible; tests wait for a sheet to close by waiting for this to become null.
    template<typename T>
    T *sheet() const
    {
        for (auto *s : app.window.findChildren<T *>()) {
            if (s->isVisible())
                return s;
        }
        return nullptr;
    }
    // QVERIFY2 carries the object name so a missing button is reported by name; on failure it
    // returns from this helper only, with the failure already recorded.
    void click(const QString &name) const
    {
        auto *b = app.visible<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Sets the text with setText, which emits textChanged but not textEdited, then leaves it to
    // the next click to read the field.
    void type(const QString &name, const QString &text) const
    {
        auto *e = app.visible<QLineEdit>(name);
        QVERIFY2(e, qPrintable(name));
        e->setText(text);
    }
    // Presses the sheet's main button and waits until it settles (closed or showing an error).
    void save(FoglioOlio *sheet)
    {
        // The sheet may be deleted once a save closes it, so the QPointer lets the wait condition
        // test for null before touching it.
        QPointer<FoglioOlio> guard(sheet);
        QTest::mouseClick(sheet->principale(), Qt::LeftButton);
        // Ends on any of three outcomes: the sheet is gone, it is hidden, or it stopped being
        // busy, which is where a refused save leaves it showing its error.
        waitFor([&] { return !guard || !guard->isVisible() || !guard->isBusy(); });
        settle();
    }
    // Creates a fryer straight through the API with the oil kind fixed, optionally linked to a
    // cleaning template and one of its items, and returns its id.
    qint64 addFryer(const QString &name, std::optional<double> litres = 10.0, std::optional<qint64> templateId = std::nullopt,
                    const QString &item = {})
    {
        await(app.haccp().nuovaFriggitrice(litres, name, templateId, QStringLiteral("girasole"), item));
        // Takes the id of the last fryer in the oil state, relying on the new fryer being listed
        // last.
        return await(app.haccp().statoOlio()).friggitrici.last().id;
    }
    // Collects the JSON bodies of every request the server received for that method and path, in
    // arrival order; tests mostly read the last one.
    QList<QJsonObject> sent(const QString &method, const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &r : app.server().received(method, path))
            out.append(r.jsonObject());
        return out;
    }
};

// Two notches of the wheel up over `area` at its top: the pull that reloads.
void tira(QScrollArea *area)
{
    // A null scroll area fails here and returns before any event is built.
    QVERIFY(area);
    QWidget *viewport = area->viewport();
    // A point near the top-left of the viewport, mapped to global coordinates for the event as
    // Qt's wheel event requires.
    const QPointF at(20, 20);
    for (int i = 0; i < 2; ++i) {
        // Each event carries an angle delta of +120 on y, one upward notch in Qt's units, with no
        // pixel delta, no scroll phase and no inversion.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        // Sent synchronously to the viewport, so both notches are handled before tira returns.
        QApplication::sendEvent(viewport, &wheel);
    }
}

// Sixty oil changes an hour apart: a register taller than any window.
QList<MovimentoOlio> sessantaCambi()
{
    // Sixty entries, ids 1 to 60, so with four-pixel rows or more the register is taller than the
    // 300-pixel areas below.
    QList<MovimentoOlio> voci(60);
    for (int i = 0; i < voci.size(); ++i) {
        voci[i].id = i + 1;
        voci[i].tipo = QStringLiteral("cambio");
        // Each entry is one hour earlier than the one before: index 0 is the newest and index 3 is
        // three hours older, matching a register listed newest first.
        voci[i].createdAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(-3600 * i);
    }
    return voci;
}

} // namespace

// Each private slot is one test; data slots named with a _data suffix feed the test of the same
// name, which runs once per row.
class TestOlioScreen : public QObject {
    Q_OBJECT

private slots:
    // Focus from the keyboard brings the keyboard's row into view; focus from a click leaves the
    // register where it is, so the row under the pointer is the one released on.
    void register_scrollsToItsRowOnlyForTheKeyboard()
    {
        // A bare 400 by 300 scroll area holding only the register, so the scroll bar reflects the
        // register's own scrolling.
        QScrollArea area;
        area.resize(400, 300);
        // setWidget below makes the area the register's parent and owner, so no explicit delete is
        // needed.
        auto *registro = new RegistroOlio;
        registro->setVoci(sessantaCambi(), true);
        area.setWidget(registro);
        area.setWidgetResizable(true);
        area.show();
        // Focus changes take effect only in the active window, so the test waits for activation
        // before setting focus.
        QApplication::setActiveWindow(&area);
        QVERIFY(QTest::qWaitForWindowActive(&area));
        registro->setFocus(Qt::TabFocusReason);
        // Fifty-nine Down presses move the keyboard row from 0 to 59, the last of the sixty
        // entries.
        for (int i = 0; i < 59; ++i)
            QTest::keyClick(registro, Qt::Key_Down);
        QCOMPARE(registro->corrente(), 59);
        QScrollBar *bar = area.verticalScrollBar();
        // Row 59 lies far below the first 300 pixels, so the area must have scrolled down to show
        // it.
        QVERIFY(bar->value() > 0);

        registro->clearFocus();
        // The view is put back at the top before a focus gained by mouse.
        bar->setValue(0);
        registro->setFocus(Qt::MouseFocusReason);
        QVERIFY(registro->hasFocus());
        // A mouse focus must leave the scroll position untouched, so the row under the pointer
        // stays where the press landed.
        QCOMPARE(bar->value(), 0);

        registro->clearFocus();
        // The same keyboard row 59 is still current, so a Tab focus scrolls back down to it.
        registro->setFocus(Qt::TabFocusReason);
        QVERIFY(bar->value() > 0);
    }

    // Tab from a control above the register, in the same scroll area, shows the keyboard's row
    // (the one left there before), not the register's middle.
    void register_reachedByTab_showsItsRow_data()
    {
        // The keyboard row left before tabbing away: the first row, and the last of the sixty.
        QTest::addColumn<int>("riga");
        QTest::newRow("first visit") << 0;
        QTest::newRow("back to the last row") << 59;
    }
    // A button above the register in one scrolled column, so tabbing from it could scroll the area
    // to any part of the register.
    void register_reachedByTab_showsItsRow()
    {
        QFETCH(int, riga);
        QScrollArea area;
        area.resize(400, 300);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *sopra = new QPushButton(QStringLiteral("Sopra"), content);
        column->addWidget(sopra);
        auto *registro = new RegistroOlio(content);
        column->addWidget(registro);
        registro->setVoci(sessantaCambi(), true);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.show();
        QApplication::setActiveWindow(&area);
        QVERIFY(QTest::qWaitForWindowActive(&area));
        // The register is visited once by Tab focus to move its keyboard row to riga before focus
        // leaves it.
        registro->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < riga; ++i)
            QTest::keyClick(registro, Qt::Key_Down);
        sopra->setFocus(Qt::TabFocusReason);
        // Tab from the button must land on the register, checked just below before the scroll
        // position is.
        QTest::keyClick(sopra, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(registro));
        QCOMPARE(registro->corrente(), riga);
        // The row's rectangle is mapped into viewport coordinates and must lie wholly inside the
        // visible viewport; the failure message gives the row's top there.
        const QRect r = registro->rettangoloRiga(riga);
        const QRect shown(registro->mapTo(area.viewport(), r.topLeft()), r.size());
        QVERIFY2(area.viewport()->rect().contains(shown), qPrintable(QStringLiteral("row at %1").arg(shown.top())));
    }

    // Qt Test runs initTestCase before any test slot, whatever its place in the class, so the
    // day-count rows see this time zone.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Rome");
        // tzset makes the C library reread TZ now; local times in the day-count rows then fall on
        // that zone's daylight-saving changes.
        tzset();
    }

    // ---- pure functions ----

    void litri_data()
    {
        // Each row gives an optional litre value, the text shown on screen and the text put into
        // an edit field; an empty optional gives empty strings for both.
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("field");
        // A whole number shows with no decimals and no trailing ",0".
        QTest::newRow("integral") << std::optional<double>(10) << QStringLiteral("10 L") << QStringLiteral("10");
        QTest::newRow("half") << std::optional<double>(7.5) << QStringLiteral("7,5 L") << QStringLiteral("7,5");
        // Shown text keeps one decimal with a comma, so 12.04 reads "12,0 L", while the field
        // keeps both decimals, "12,04", so editing loses nothing.
        QTest::newRow("two decimals") << std::optional<double>(12.04) << QStringLiteral("12,0 L") << QStringLiteral("12,04");
        QTest::newRow("drum") << std::optional<double>(23.5) << QStringLiteral("23,5 L") << QStringLiteral("23,5");
        // Zero still shows as "0 L" rather than as an empty text, unlike the empty optional below.
        QTest::newRow("empty drum") << std::optional<double>(0) << QStringLiteral("0 L") << QStringLiteral("0");
        QTest::newRow("none") << std::optional<double>() << QString() << QString();
    }
    void litri()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, shown);
        QFETCH(QString, field);
        // Both formatters are checked on the same value in one row, so the shown and field forms
        // cannot drift apart.
        QCOMPARE(haccp::litri(value), shown);
        QCOMPARE(litriNelCampo(value), field);
        // The field reads back as the same number.
        if (value)
            QCOMPARE(haccp::numero(field), value);
    }

    void quantiGiorniFa_data()
    {
        // The helper receives now explicitly, so these rows do not depend on the clock pinned by
        // the Olio struct.
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        const QDateTime now(kToday, QTime(10, 0));
        // A time later today than now, as in the next row, still reads "oggi", not a negative
        // count.
        QTest::newRow("today") << QDateTime(kToday, QTime(0, 5)) << now << QStringLiteral("oggi");
        QTest::newRow("later today") << QDateTime(kToday, QTime(23, 0)) << now << QStringLiteral("oggi");
        // 23:59 yesterday against 10:00 today is only ten hours and a minute apart, yet reads
        // "ieri": the count goes by calendar days, not by 24-hour spans.
        QTest::newRow("yesterday late") << QDateTime(kToday.addDays(-1), QTime(23, 59)) << now << QStringLiteral("ieri");
        // 22:00 five days back to 10:00 now is four days and twelve hours, which divided by 24
        // hours gives 4, yet it must read "5 giorni fa".
        QTest::newRow("5 days") << QDateTime(kToday.addDays(-5), QTime(22, 0)) << now << QStringLiteral("5 giorni fa");
        // 30 March 2025 and 26 October 2025 are the last Sundays of March and October.
        QTest::newRow("spring yesterday") << QDateTime(QDate(2025, 3, 30), QTime(0, 30)) << QDateTime(QDate(2025, 3, 31), QTime(0, 10))
                                          << QStringLiteral("ieri");
        // The row above spans 23h40 on the clock but 22h40 of real time across the spring change,
        // and this one 4 days 22h30 real; counting elapsed seconds would give 0 and 4, not "ieri"
        // and "5".
        QTest::newRow("spring 5 days") << QDateTime(QDate(2025, 3, 27), QTime(1, 0)) << QDateTime(QDate(2025, 4, 1), QTime(0, 30))
                                       << QStringLiteral("5 giorni fa");
        // Only forty minutes of real time after the autumn change, yet across midnight, so it must
        // read "ieri".
        QTest::newRow("autumn yesterday") << QDateTime(QDate(2025, 10, 26), QTime(23, 30)) << QDateTime(QDate(2025, 10, 27), QTime(0, 10))
                                          << QStringLiteral("ieri");
        // 4 days 9 hours on the clock plus the hour repeated in autumn is 4 days 10 hours real,
        // still five calendar days.
        QTest::newRow("autumn 5 days") << QDateTime(QDate(2025, 10, 22), QTime(23, 0)) << QDateTime(QDate(2025, 10, 27), QTime(8, 0))
                                       << QStringLiteral("5 giorni fa");
    }
    void quantiGiorniFa()
    {
        QFETCH(QDateTime, when);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(haccp::quantiGiorniFa(when, now), text);
    }

    void numero_data()
    {
        // The text typed into a litres field and the number it parses to, or an empty optional
        // when it is not a number.
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        // Surrounding spaces are trimmed and a comma is taken as the decimal separator.
        QTest::newRow("comma") << QStringLiteral(" 7,5 ") << std::optional<double>(7.5);
        // A point is accepted as well, so both "12,04" from litriNelCampo and "12.04" parse.
        QTest::newRow("point") << QStringLiteral("12.04") << std::optional<double>(12.04);
        QTest::newRow("zero") << QStringLiteral("0") << std::optional<double>(0);
        // Zero and negatives parse here; refusing litres that are not positive is left to the
        // sheets, as changeAndPickUpMoveTheDrum shows.
        QTest::newRow("negative") << QStringLiteral("-1") << std::optional<double>(-1);
        QTest::newRow("letters") << QStringLiteral("tanti") << std::optional<double>();
        QTest::newRow("empty") << QString() << std::optional<double>();
        // The infinity and not-a-number spellings are refused, as is 1e999, which overflows a
        // double.
        QTest::newRow("inf") << QStringLiteral("inf") << std::optional<double>();
        QTest::newRow("nan") << QStringLiteral("nan") << std::optional<double>();
        QTest::newRow("overflow") << QStringLiteral("1e999") << std::optional<double>();
    }
    void numero()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        QCOMPARE(haccp::numero(text), value);
    }

    void proposta_data()
    {
        // Each row lists the cleanings, then the expected template id and item that
        // collegamentoDellOlio proposes.
        QTest::addColumn<QList<PuliziaOlio>>("pulizie");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::addColumn<QString>("item");
        // Both cleanings mention oil, the first only in its title; the second wins because an item
        // naming oil beats a title, even though it comes later.
        QTest::newRow("item before title") << QList<PuliziaOlio>{pulizia(1, QStringLiteral("Pulizia olio")),
                                                                 pulizia(2, QStringLiteral("Chiusura"), {QStringLiteral("Pavimenti"), QStringLiteral("Cambio OLIO friggitrice")})}
                                           << std::optional<qint64>(2) << QStringLiteral("Cambio OLIO friggitrice");
        // The match ignores case: "OLIO" in a title is found just like "olio", and with no item
        // naming oil the whole cleaning is proposed, with an empty item.
        QTest::newRow("title only") << QList<PuliziaOlio>{pulizia(1, QStringLiteral("Bagni"), {QStringLiteral("WC")}),
                                                          pulizia(3, QStringLiteral("Pulizia OLIO"), {QStringLiteral("Vasche")})}
                                    << std::optional<qint64>(3) << QString();
        // No title or item mentions oil, so neither an id nor an item is proposed.
        QTest::newRow("nothing") << QList<PuliziaOlio>{pulizia(1, QStringLiteral("Bagni"), {QStringLiteral("WC")})} << std::optional<qint64>()
                                 << QString();
        QTest::newRow("no cleanings") << QList<PuliziaOlio>{} << std::optional<qint64>() << QString();
    }
    void proposta()
    {
        QFETCH(QList<PuliziaOlio>, pulizie);
        QFETCH(std::optional<qint64>, id);
        QFETCH(QString, item);
        // The pair is compared whole, so a correct id with a wrong item still fails.
        QCOMPARE(collegamentoDellOlio(pulizie), std::make_pair(id, item));
    }

    // ---- the screen against the stand-in ----

    // A new venue: the first fryer is proposed as "Friggitrice", on the cleaning whose item names
    // oil; switching cleaning picks that cleaning's oil item or the whole cleaning.
    void newFryer_proposedAndLinked()
    {
        // Signed in as the manager by default, so the add and edit controls are present.
        Olio o;
        HaccpApi &api = o.app.haccp();
        // Three templates: one naming oil only in its title, one naming it in an item, one not
        // naming it at all.
        const auto bagni = await(api.saveChecklistTemplate(QStringLiteral("Pulizia olio"), QStringLiteral("daily"),
                                                           {voce(QStringLiteral("Vasche"))}, std::nullopt));
        const auto chiusura = await(api.saveChecklistTemplate(QStringLiteral("Chiusura"), QStringLiteral("daily"),
                                                              {voce(QStringLiteral("Pavimenti")), voce(QStringLiteral("Cambio OLIO friggitrice"))},
                                                              std::nullopt));
        const auto bar = await(api.saveChecklistTemplate(QStringLiteral("Bar"), QStringLiteral("daily"), {voce(QStringLiteral("Banco"))}, std::nullopt));
        o.show();
        // With no fryers yet the screen shows its empty-state widget.
        QVERIFY(o.app.visible(QStringLiteral("olioVuoto")));
        o.click(QStringLiteral("olioAggiungi"));
        auto *sheet = o.sheet<FoglioFriggitrice>();
        QVERIFY(sheet);
        // The first fryer of a venue gets its name filled in as "Friggitrice".
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("friggitriceNome"))->text(), QStringLiteral("Friggitrice"));
        auto *cleaning = o.app.visible<QComboBox>(QStringLiteral("friggitricePulizia"));
        auto *item = o.app.visible<QComboBox>(QStringLiteral("friggitriceVoce"));
        // The cleaning with an oil item is preselected over the one with oil in its title, as in
        // the "item before title" row.
        QCOMPARE(cleaning->currentText(), QStringLiteral("Chiusura"));
        QCOMPARE(item->currentText(), QStringLiteral("si spunta «Cambio OLIO friggitrice»"));
        // Another cleaning: its oil item, else the whole cleaning.
        cleaning->setCurrentIndex(cleaning->findData(bar.id));
        emit cleaning->activated(cleaning->currentIndex());
        // The Bar template has no item naming oil, so the item chooser falls back to the whole
        // cleaning and the sheet's item is empty.
        QCOMPARE(item->currentText(), QStringLiteral("è completata tutta la pulizia"));
        QCOMPARE(sheet->voce(), QString());
        cleaning->setCurrentIndex(cleaning->findData(bagni.id));
        emit cleaning->activated(cleaning->currentIndex());
        QCOMPARE(sheet->pulizia(), std::optional<qint64>(bagni.id));
        // Index 0 is the entry for no cleaning, shown as "Nessuna" in
        // newFryer_saysWhoElseIsLinked; choosing it hides the item chooser.
        cleaning->setCurrentIndex(0);
        emit cleaning->activated(0);
        QVERIFY(!item->isVisible());
        // Back on Chiusura, the oil item is picked again, which the saved body below confirms.
        cleaning->setCurrentIndex(cleaning->findData(chiusura.id));
        emit cleaning->activated(cleaning->currentIndex());

        o.type(QStringLiteral("friggitriceLitri"), QStringLiteral("7,5"));
        o.save(sheet);
        // The card's object name carries the fryer id, so the first fryer's card is
        // olioFriggitrice_1.
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioFriggitrice_1")) != nullptr; }));
        // The sent body carries the name, litres parsed from "7,5", the template id and the chosen
        // item.
        const QJsonObject body = o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/friggitrici")).last();
        QCOMPARE(body.value(QStringLiteral("nome")).toString(), QStringLiteral("Friggitrice"));
        QCOMPARE(body.value(QStringLiteral("litri")).toDouble(), 7.5);
        QCOMPARE(body.value(QStringLiteral("template_id")).toInteger(), chiusura.id);
        QCOMPARE(body.value(QStringLiteral("voce")).toString(), QStringLiteral("Cambio OLIO friggitrice"));
        // The card's link label names the item and the cleaning it belongs to.
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioCollegamento"))->text(),
                 QStringLiteral("Collegata alla voce «Cambio OLIO friggitrice» di «Chiusura»: quando la spunti, il cambio si registra da solo"));

        // The next one starts with no name; an empty litres field goes as null.
        o.click(QStringLiteral("olioAggiungi"));
        // A second sheet: as the following check shows, only the first fryer gets a proposed name.
        sheet = o.sheet<FoglioFriggitrice>();
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("friggitriceNome"))->text(), QString());
        o.save(sheet);
        // A blank name is refused in the sheet, and no request goes out, as the final count shows.
        QCOMPARE(sheet->errore(), QStringLiteral("Serve il nome"));
        o.type(QStringLiteral("friggitriceNome"), QStringLiteral("Piccola"));
        // A word in the litres field is refused with its own message.
        o.type(QStringLiteral("friggitriceLitri"), QStringLiteral("zero"));
        o.save(sheet);
        QCOMPARE(sheet->errore(), QStringLiteral("I litri sono un numero"));
        // An empty litres field is allowed and sent as JSON null, not as zero.
        o.type(QStringLiteral("friggitriceLitri"), QString());
        o.save(sheet);
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioFriggitrice_2")) != nullptr; }));
        QVERIFY(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/friggitrici")).last().value(QStringLiteral("litri")).isNull());
        // Exactly two creations reached the server, so the two refused saves sent nothing.
        QCOMPARE(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/friggitrici")).size(), 2);
    }

    // "Togli …" sends the fields with "attivo" false, refused like a save without a name; editing
    // only the name keeps the litres as they were.
    void editAndRemoveFryer()
    {
        // 12.04 litres, so the field must show the two decimals that the card's one-decimal text
        // would lose.
        Olio o;
        const qint64 id = o.addFryer(QStringLiteral("Grande"), 12.04);
        o.show();
        // The edit and removal both go as PUT to the fryer's own path.
        const QString path = kOlio + QStringLiteral("/friggitrici/") + QString::number(id);
        o.click(QStringLiteral("olioModifica"));
        auto *sheet = o.sheet<FoglioFriggitrice>();
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("friggitriceLitri"))->text(), QStringLiteral("12,04"));
        o.type(QStringLiteral("friggitriceNome"), QStringLiteral("Grande nuova"));
        o.save(sheet);
        QVERIFY(waitFor([&] { return !o.sheet<FoglioFriggitrice>(); }));
        QJsonObject body = o.sent(QStringLiteral("PUT"), path).last();
        QCOMPARE(body.value(QStringLiteral("litri")).toDouble(), 12.04);
        // An ordinary edit sends the litres unchanged and no "attivo" key at all.
        QVERIFY(!body.contains(QStringLiteral("attivo")));

        // Reload before opening the sheet again, so it starts from the state the server now holds.
        o.reload();
        o.click(QStringLiteral("olioModifica"));
        sheet = o.sheet<FoglioFriggitrice>();
        // A name of spaces counts as blank: the removal is refused just like a save, and the PUT
        // count stays at one.
        o.type(QStringLiteral("friggitriceNome"), QStringLiteral("  "));
        o.click(QStringLiteral("friggitriceTogli"));
        QCOMPARE(sheet->errore(), QStringLiteral("Serve il nome"));
        QCOMPARE(o.sent(QStringLiteral("PUT"), path).size(), 1);
        o.type(QStringLiteral("friggitriceNome"), QStringLiteral("Vecchia"));
        // With a name, removal goes through and, with its only fryer gone, the screen falls back
        // to its empty state.
        o.click(QStringLiteral("friggitriceTogli"));
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioVuoto")) != nullptr; }));
        body = o.sent(QStringLiteral("PUT"), path).last();
        // Removal is a PUT with "attivo" set to false that also carries the fields typed,
        // including the new name.
        QCOMPARE(body.value(QStringLiteral("attivo")), QJsonValue(false));
        QCOMPARE(body.value(QStringLiteral("nome")).toString(), QStringLiteral("Vecchia"));
    }

    // A change fills the drum, a pick-up empties it; both refuse litres that are not a positive
    // number; the firm comes from the last valid pick-up.
    void changeAndPickUpMoveTheDrum_data()
    {
        // Each row is one kind of litres a change or a pick-up must refuse: zero, negative, not a
        // number, infinite.
        QTest::addColumn<QString>("typed");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("letters") << QStringLiteral("dieci");
        QTest::newRow("inf") << QStringLiteral("inf");
    }
    void changeAndPickUpMoveTheDrum()
    {
        QFETCH(QString, typed);
        Olio o;
        // The fryer's 10 litres become the proposal of the change sheet below.
        o.addFryer(QStringLiteral("Grande"), 10.0);
        // The last argument of cambioOlio and ritioOlio is the litres: this setup moves one litre
        // in and out twice.
        await(o.app.haccp().cambioOlio(1, {}, {}, 1));
        await(o.app.haccp().ritiroOlio(QStringLiteral("Eco Oli"), {}, {}, 1));
        await(o.app.haccp().cambioOlio(1, {}, {}, 1));
        await(o.app.haccp().ritiroOlio(QStringLiteral("Sbagliata"), {}, {}, 1));
        // The register lists the newest movement first, so this is the pick-up by "Sbagliata";
        // cancelling it puts one litre back in the drum.
        const qint64 wrong = await(o.app.haccp().statoOlio()).movimenti.first().id;
        await(o.app.haccp().annullaMovimentoOlio(wrong, QStringLiteral("errore")));
        // A pick-up with no firm empties the drum again.
        await(o.app.haccp().ritiroOlio({}, {}, {}, 1));
        o.show();
        // One in, one out, one in, one out with the cancelled pick-up left out of the sum: the
        // drum ends at "0 L".
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text(), QStringLiteral("0 L"));
        // An empty drum proposes no litres.
        o.click(QStringLiteral("olioRitiro"));
        // With an empty drum the pick-up sheet proposes no litres at all rather than "0".
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("ritiroLitri"))->text(), QString());
        // closeWith reports whether the sheet was closed; the wait below then confirms it is no
        // longer visible.
        QVERIFY(BottomSheet::closeWith(o.sheet<FoglioRitiro>()));
        QVERIFY(waitFor([&] { return !o.sheet<FoglioRitiro>(); }));

        o.click(QStringLiteral("olioCambio"));
        auto *change = o.sheet<FoglioCambio>();
        // The change sheet proposes the fryer's own litres, formatted as a field value.
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("cambioLitri"))->text(), QStringLiteral("10"));
        o.type(QStringLiteral("cambioLitri"), typed);
        o.save(change);
        // Each refused value leaves the sheet open with the same question and sends nothing.
        QCOMPARE(change->errore(), QStringLiteral("Quanti litri di olio vecchio vanno nel fusto?"));
        o.type(QStringLiteral("cambioLitri"), QStringLiteral("7,5"));
        o.save(change);
        // A valid change of 7,5 litres fills the drum by that amount, read back from the drum
        // label.
        QVERIFY(waitFor([&] { return o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text() == QStringLiteral("7,5 L"); }));
        QCOMPARE(o.app.snack(), QStringLiteral("Cambio registrato: 7,5 L nel fusto dell'esausto"));
        QCOMPARE(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi")).last().value(QStringLiteral("litri")).toDouble(), 7.5);
        // The last-change label joins the date and the relative day counted from the pinned clock.
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioUltimoCambio"))->text(), QStringLiteral("Ultimo cambio: 05/03/2025 · oggi"));

        o.click(QStringLiteral("olioRitiro"));
        auto *pickUp = o.sheet<FoglioRitiro>();
        // The pick-up proposes what the drum now holds.
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("ritiroLitri"))->text(), QStringLiteral("7,5"));
        // The firm is "Eco Oli": the cancelled pick-up by "Sbagliata" and the later one with no
        // firm are both passed over.
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("ritiroDitta"))->text(), QStringLiteral("Eco Oli"));
        o.type(QStringLiteral("ritiroLitri"), typed);
        o.save(pickUp);
        // The same litres refused for a change are refused for a pick-up, with the pick-up's own
        // question.
        QCOMPARE(pickUp->errore(), QStringLiteral("Quanti litri ha ritirato la ditta?"));
        // Only the three of the setup.
        QCOMPARE(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/ritiri")).size(), 3);
        o.type(QStringLiteral("ritiroLitri"), QStringLiteral("7,5"));
        o.save(pickUp);
        // Taking out the whole 7,5 litres brings the drum back to "0 L".
        QVERIFY(waitFor([&] { return o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text() == QStringLiteral("0 L"); }));
        QCOMPARE(o.app.snack(), QStringLiteral("Ritiro registrato: 7,5 L"));
    }

    // The change's note holds lines: Return adds one and registers nothing; it shows two lines;
    // Tab from it goes straight to "Registra il cambio".
    void changeNoteTakesLines()
    {
        // One fryer so the change button exists.
        Olio o;
        o.addFryer(QStringLiteral("Grande"), 10.0);
        o.show();
        // Key events reach the note only in the active window.
        QApplication::setActiveWindow(&o.app.window);
        o.click(QStringLiteral("olioCambio"));
        auto *change = o.sheet<FoglioCambio>();
        QVERIFY(change);
        auto *note = o.app.visible<QPlainTextEdit>(QStringLiteral("cambioNote"));
        QVERIFY(note);
        // The note's viewport must be at least two line spacings tall, so two lines show without
        // scrolling.
        QVERIFY(note->viewport()->height() >= 2 * note->fontMetrics().lineSpacing());
        note->setFocus();
        QTRY_VERIFY(note->hasFocus());
        QTest::keyClicks(note, QStringLiteral("filtrato"));
        // Return inside the note inserts a line break instead of triggering the sheet's main
        // button.
        QTest::keyClick(note, Qt::Key_Return);
        QTest::keyClicks(note, QStringLiteral("vasca pulita"));
        settle();
        QCOMPARE(note->toPlainText(), QStringLiteral("filtrato\nvasca pulita"));
        // Nothing was posted and the sheet is still open, so Return did not register the change.
        QVERIFY(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi")).isEmpty());
        QVERIFY(change->isVisible());

        QTest::keyClick(note, Qt::Key_Tab);
        // QTRY_COMPARE polls until focus settles on the main button, since focus moves through the
        // event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(change->principale()));
        o.save(change);
        QVERIFY(waitFor([&] { return !o.sheet<FoglioCambio>(); }));
        // The note travels with its line break intact.
        QCOMPARE(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi")).last().value(QStringLiteral("note")).toString(),
                 QStringLiteral("filtrato\nvasca pulita"));
    }

    // A cleaning's title in the fryer sheet's chooser: its tooltip shows it as typed, never as markup.
    void chooserTooltipIsPlain()
    {
        Olio o;
        // A title holding tags and an ampersand, which a rich-text tooltip would render or
        // swallow.
        const QString title = QStringLiteral("<b>Pulizia</b> olio & <i>filtri</i>");
        await(o.app.haccp().saveChecklistTemplate(title, QStringLiteral("daily"), {voce(QStringLiteral("Vasche"))}, std::nullopt));
        o.show();
        o.click(QStringLiteral("olioAggiungi"));
        auto *cleaning = o.app.visible<QComboBox>(QStringLiteral("friggitricePulizia"));
        QVERIFY(cleaning);
        const int at = cleaning->findText(title);
        // Index 0 is the entry for no cleaning, so the title must be found at a later index.
        QVERIFY(at > 0);
        const QString tip = cleaning->itemData(at, Qt::ToolTipRole).toString();
        // What a tooltip shows: markup when it looks like markup, else the text.
        QTextDocument shown;
        // Qt::mightBeRichText is the same test a tooltip uses to decide between markup and plain
        // text, so this mirrors how the tooltip would be shown.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        // The rendered text must equal the title character for character, tags and ampersand
        // included.
        QCOMPARE(shown.toPlainText(), title);
    }

    // The pick-up waits for its document photo: saved only once the upload has ended, with it.
    void pickUpWaitsForItsPhoto()
    {
        Olio o;
        // Created directly with no cleaning link and an empty item.
        await(o.app.haccp().nuovaFriggitrice(10.0, QStringLiteral("Grande"), std::nullopt, {}, QString()));
        // Ten litres changed first, so the drum has oil for a pick-up.
        await(o.app.haccp().cambioOlio(1, {}, {}, 10));
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("fir.jpg"));
        {
            // The file is closed at the end of this block, so its bytes are on disk before the
            // picker hands its path over.
            QFile f(photo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8\xFF\xE0 documento");
        }
        // The platform's image picker answers with this file, so no real camera or dialog is
        // involved.
        o.app.api.platform().imagePicker().answer = photo;
        devserver::DevServer::Scripted held;
        // A delay of -1 keeps the upload's answer back until releaseHeld.
        held.delayMs = -1;
        // The held answer returns a relative URL, which the viewer below must join to the server's
        // base URL.
        held.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("url"), QStringLiteral("/api/haccp/foto/fir.jpg")}};
        o.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), held);
        o.show();
        o.click(QStringLiteral("olioRitiro"));
        auto *sheet = o.sheet<FoglioRitiro>();
        QCOMPARE(o.app.visible<QPushButton>(QStringLiteral("ritiroFoto"))->text(), QStringLiteral("Fotografa il documento"));
        o.click(QStringLiteral("ritiroFoto"));
        // The upload has reached the server but its answer is still held.
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo")) == 1; }));
        // While the upload runs, both the main button and the photo button are disabled.
        QVERIFY(!sheet->principale()->isEnabled());
        QVERIFY(!o.app.visible<QPushButton>(QStringLiteral("ritiroFoto"))->isEnabled());
        // A click on the disabled main button must send no pick-up.
        QTest::mouseClick(sheet->principale(), Qt::LeftButton);
        settle();
        QCOMPARE(o.app.requests(QStringLiteral("POST"), kOlio + QStringLiteral("/ritiri")), 0);
        o.app.server().releaseHeld();
        // Once the answer arrives the main button is enabled again and the photo button's label
        // changes.
        QVERIFY(waitFor([&] { return sheet->principale()->isEnabled(); }));
        QCOMPARE(o.app.visible<QPushButton>(QStringLiteral("ritiroFoto"))->text(), QStringLiteral("Documento fotografato"));
        o.save(sheet);
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), kOlio + QStringLiteral("/ritiri")) == 1; }));
        // The pick-up carries the URL the upload returned, unchanged.
        QCOMPARE(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/ritiri")).last().value(QStringLiteral("foto_url")).toString(),
                 QStringLiteral("/api/haccp/foto/fir.jpg"));
        // The change and the pick-up make two rows.
        QVERIFY(waitFor([&] { return o.screen()->registro() && o.screen()->registro()->count() == 2; }));
        // The register's photo opens in the viewer, from the server's address.
        auto *registro = o.screen()->registro();
        // Row 0 is the newest, the pick-up, and its photo area must be non-empty to be clicked.
        const QRect button = registro->rettangoloFoto(0);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(registro, Qt::LeftButton, {}, button.center());
        QVERIFY(waitFor([&] { return o.app.window.findChild<VisoreFoto *>() != nullptr; }));
        auto *viewer = o.app.window.findChild<VisoreFoto *>();
        // The viewer loads from the server's base URL plus the relative URL the pick-up stored.
        QCOMPARE(viewer->address(), o.app.server().baseUrl() + QStringLiteral("/api/haccp/foto/fir.jpg"));
        // The stand-in never stored that photo.
        QVERIFY(waitFor([&] { return viewer->isBroken(); }));
        // The viewer is closed so it does not outlive the window it belongs to.
        viewer->close();
    }

    // Cancelling: a blank reason sends nothing; a reason cancels; the cancelled row is struck
    // through and cannot be tapped, even by a manager.
    void cancelEntry()
    {
        Olio o;
        await(o.app.haccp().nuovaFriggitrice(10.0, QStringLiteral("Grande"), std::nullopt, {}, QString()));
        // One change of ten litres, so row 0 of the register is that change and the drum holds 10
        // L.
        await(o.app.haccp().cambioOlio(1, {}, QStringLiteral("girasole"), 10));
        o.show();
        auto *registro = o.screen()->registro();
        // As a manager the row can be tapped to open the cancel dialog.
        QVERIFY(registro->tappable(0));
        const QString path = kOlio + QStringLiteral("/movimenti/1/annulla");
        // Taps row 0 and answers the dialog with a reason and yes or no; a failing QVERIFY here
        // returns from the lambda only.
        const auto answer = [&](const QString &reason, bool yes) {
            QTest::mouseClick(o.screen()->registro(), Qt::LeftButton, {}, o.screen()->registro()->rettangoloRiga(0).center());
            QDialog *dialog = nullptr;
            // The dialog pointer is assigned inside the wait's condition, so it is set as soon as
            // the dialog exists.
            QVERIFY(waitFor([&] { return (dialog = o.app.window.findChild<QDialog *>(QStringLiteral("olioAnnullaDialogo"))) != nullptr; }));
            dialog->findChild<QLineEdit *>(QStringLiteral("olioAnnullaMotivo"))->setText(reason);
            dialog->findChild<QPushButton *>(yes ? QStringLiteral("olioAnnullaSi") : QStringLiteral("olioAnnullaNo"))->click();
            settle();
        };
        // A reason of only spaces counts as none: the snack explains and nothing is cancelled.
        answer(QStringLiteral("   "), true);
        QCOMPARE(o.app.snack(), QStringLiteral("Serve il motivo: niente annullato"));
        answer(QStringLiteral("per sbaglio"), false);
        // Neither the blank reason nor the "no" answer sent a cancellation.
        QCOMPARE(o.app.requests(QStringLiteral("POST"), path), 0);
        answer(QStringLiteral("per sbaglio"), true);
        // After the cancellation the row can no longer be tapped.
        QVERIFY(waitFor([&] { return o.screen()->registro() && !o.screen()->registro()->tappable(0); }));
        QCOMPARE(o.app.snack(), QStringLiteral("Registrazione annullata"));
        QCOMPARE(o.sent(QStringLiteral("POST"), path).last().value(QStringLiteral("motivo")).toString(), QStringLiteral("per sbaglio"));
        // The register is read again from the screen, as the lambda does, instead of reusing the
        // earlier pointer.
        registro = o.screen()->registro();
        const MovimentoOlio m = registro->voci().first();
        // The title still shows the fryer and the litres of the cancelled change.
        QCOMPARE(RegistroOlio::titolo(m), QStringLiteral("Cambio · Grande · 10 L"));
        // Only the start and the end of the cancellation line are checked, with the reason after
        // the colon; who cancelled is not compared.
        QVERIFY(RegistroOlio::rigaAnnullo(m).startsWith(QStringLiteral("Annullato da ")));
        QVERIFY(RegistroOlio::rigaAnnullo(m).endsWith(QStringLiteral(": per sbaglio")));
        // Tapping it again opens nothing.
        QTest::mouseClick(registro, Qt::LeftButton, {}, registro->rettangoloRiga(0).center());
        settle();
        // A tap on a cancelled row opens no dialog, even for a manager.
        QVERIFY(!o.app.window.findChild<QDialog *>(QStringLiteral("olioAnnullaDialogo")));
        // The cancelled change no longer counts, so the drum is back to "0 L".
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text(), QStringLiteral("0 L"));
    }

    // An employee records changes and pick-ups but adds, edits and cancels nothing.
    void employeeSeesNoManagerParts()
    {
        // Signed in as the employee rather than the manager.
        Olio o(ApiFixture::kEmployee);
        o.show();
        // With no fryers an employee sees a different empty state than the manager's, with no add
        // button.
        QVERIFY(o.app.visible(QStringLiteral("olioVuotoTitolare")));
        QVERIFY(!o.app.visible(QStringLiteral("olioAggiungi")));
        QVERIFY(o.app.visible(QStringLiteral("olioRegistroVuoto")));
        // The drum and the empty register are shown to employees as well.
        QVERIFY(o.app.visible(QStringLiteral("olioFustoLitri")));

        StandInApp &app = o.app;
        // A fryer the manager added.
        devserver::Store &store = app.server().store();
        // The fryer is written straight into the server's store, since the employee's screen
        // offers no way to add one.
        store.table(QStringLiteral("friggitrici")).insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("nome"), QStringLiteral("Grande")},
                                                           {QStringLiteral("attivo"), true}});
        // The employee can still record a change through the API.
        await(app.haccp().cambioOlio(1, {}, {}, 5));
        o.reload();
        QVERIFY(o.app.visible(QStringLiteral("olioCambio")));
        QVERIFY(!o.app.visible(QStringLiteral("olioModifica")));
        QVERIFY(!o.app.visible(QStringLiteral("olioAggiungi")));
        // The employee's register row cannot be tapped, so no cancel dialog is reachable.
        QVERIFY(!o.screen()->registro()->tappable(0));
    }

    // Ticking the linked item of a cleaning records a change "dalla pulizia"; a fryer linked to
    // the whole cleaning gets one when the cleaning is complete.
    void cleaningRecordsTheChange()
    {
        Olio o;
        HaccpApi &api = o.app.haccp();
        // A cleaning with a required item and an oil item, in that order.
        const auto cleaning = await(api.saveChecklistTemplate(QStringLiteral("Pulizia friggitrici"), QStringLiteral("daily"),
                                                              {voce(QStringLiteral("Vasche"), true), voce(QStringLiteral("Cambio olio friggitrice"))},
                                                              std::nullopt));
        // Grande is linked to the oil item, Piccola to the whole cleaning through an empty item.
        o.addFryer(QStringLiteral("Grande"), 12.0, cleaning.id, QStringLiteral("Cambio olio friggitrice"));
        o.addFryer(QStringLiteral("Piccola"), 6.0, cleaning.id, QString());
        o.app.router().go(QStringLiteral("/checklist"));
        // The checklist card's object name carries the template id.
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("checklistScheda_%1").arg(cleaning.id)) != nullptr; }));
        QTest::mouseClick(o.app.visible(QStringLiteral("checklistScheda_%1").arg(cleaning.id)), Qt::LeftButton);
        QVERIFY(waitFor([&] { return o.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_1")) != nullptr; }));
        // Box index 1 is the second item, the oil item; the required one stays unticked.
        o.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_1"))->click();
        settle();
        o.click(QStringLiteral("checklistSalva"));
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs")) == 1; }));
        // The oil state is polled until the tick has produced exactly one movement, Grande's; the
        // cleaning is not complete, so Piccola gets none yet.
        QVERIFY(waitFor([&] { return await(api.statoOlio()).movimenti.size() == 1; }));

        o.show();
        auto *registro = o.screen()->registro();
        QVERIFY(registro);
        QCOMPARE(registro->count(), 1);
        QCOMPARE(RegistroOlio::titolo(registro->voci().first()), QStringLiteral("Cambio · Grande · 12 L"));
        // The subtitle marks a change recorded from a cleaning.
        QVERIFY(RegistroOlio::sottotitolo(registro->voci().first()).endsWith(QStringLiteral(" · dalla pulizia")));

        // Completing the cleaning records the whole-cleaning fryer's change.
        const auto logs = await(api.listChecklistLogs(kToday, kToday));
        // Today's log of that cleaning, with every item then ticked.
        QList<ChecklistItem> items = logs.first().items;
        for (ChecklistItem &i : items)
            i.checked = true;
        // The save passes the log's updatedAt along with the ticked items.
        await(api.saveChecklistLog(cleaning.id, kToday, items, std::nullopt, std::nullopt, logs.first().updatedAt));
        o.reload();
        QVERIFY(waitFor([&] { return o.screen()->registro() && o.screen()->registro()->count() == 2; }));
        // Completing the cleaning adds Piccola's change, now the newest row.
        QCOMPARE(RegistroOlio::titolo(o.screen()->registro()->voci().first()), QStringLiteral("Cambio · Piccola · 6 L"));
    }

    // ---- limits, one write at a time, reloads and failures ----

    // A pick-up takes out at most what the drum holds: the sheet says so and sends nothing, and
    // the stand-in refuses it too.
    void pickUpNoMoreThanTheDrum()
    {
        Olio o;
        o.addFryer(QStringLiteral("Grande"), 10.0);
        // The drum holds 21 litres after one change.
        await(o.app.haccp().cambioOlio(1, {}, {}, 21));
        o.show();
        o.click(QStringLiteral("olioRitiro"));
        auto *sheet = o.sheet<FoglioRitiro>();
        o.type(QStringLiteral("ritiroLitri"), QStringLiteral("50"));
        o.save(sheet);
        // The sheet refuses 50 litres itself, naming what the drum holds, and sends nothing.
        QCOMPARE(sheet->errore(), QStringLiteral("Nel fusto ci sono solo 21 L: la ditta non può ritirarne di più."));
        QCOMPARE(o.app.requests(QStringLiteral("POST"), kOlio + QStringLiteral("/ritiri")), 0);
        QString errore;
        try {
            // The API call bypasses the sheet, so the refusal here comes from the server.
            await(o.app.haccp().ritiroOlio({}, {}, {}, 50));
        } catch (...) {
            // errMessage reads the text of the exception thrown by the failed call.
            errore = ApiClient::errMessage(std::current_exception());
        }
        // The server's sentence is shorter than the sheet's, so the two checks show which side
        // refused.
        QCOMPARE(errore, QStringLiteral("Nel fusto ci sono solo 21 L."));
        o.type(QStringLiteral("ritiroLitri"), QStringLiteral("21"));
        // Exactly the drum's 21 litres is allowed and empties it.
        o.save(sheet);
        QVERIFY(waitFor([&] { return o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text() == QStringLiteral("0 L"); }));
    }

    // The link another fryer holds is not proposed again: one tick would record two changes.
    void propostaSaltaICollegamentiPresi_data()
    {
        // Each row lists the other fryers and their links, then the expected proposal.
        QTest::addColumn<QList<Friggitrice>>("altre");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::addColumn<QString>("item");
        Friggitrice sullaVoce;
        sullaVoce.nome = QStringLiteral("Grande");
        // This fryer holds the oil item of cleaning 2.
        sullaVoce.templateId = 2;
        sullaVoce.voce = QStringLiteral("Cambio OLIO friggitrice");
        Friggitrice sullaPulizia;
        sullaPulizia.nome = QStringLiteral("Piccola");
        // This fryer holds cleaning 1 whole, through its empty item.
        sullaPulizia.templateId = 1;
        QTest::newRow("nobody") << QList<Friggitrice>{} << std::optional<qint64>(2) << QStringLiteral("Cambio OLIO friggitrice");
        // With the item taken, the next choice is cleaning 1, whose oil is in its title.
        QTest::newRow("item taken: the title") << QList<Friggitrice>{sullaVoce} << std::optional<qint64>(1) << QString();
        // With both links taken, nothing is proposed.
        QTest::newRow("both taken: nothing") << QList<Friggitrice>{sullaVoce, sullaPulizia} << std::optional<qint64>() << QString();
        Friggitrice tuttaChiusura;
        tuttaChiusura.nome = QStringLiteral("Media");
        tuttaChiusura.templateId = 2;
        // A fryer on the whole of cleaning 2 also takes that cleaning's items, so cleaning 1 is
        // proposed instead.
        QTest::newRow("whole cleaning taken: its items too") << QList<Friggitrice>{tuttaChiusura} << std::optional<qint64>(1) << QString();
    }
    void propostaSaltaICollegamentiPresi()
    {
        QFETCH(QList<Friggitrice>, altre);
        QFETCH(std::optional<qint64>, id);
        QFETCH(QString, item);
        const QList<PuliziaOlio> pulizie{pulizia(1, QStringLiteral("Pulizia olio")),
                                         pulizia(2, QStringLiteral("Chiusura"), {QStringLiteral("Pavimenti"), QStringLiteral("Cambio OLIO friggitrice")})};
        // The second argument lists the other fryers whose links must not be proposed again.
        QCOMPARE(collegamentoDellOlio(pulizie, altre), std::make_pair(id, item));
    }

    // The new fryer's sheet starts on no link when the only one is another fryer's, and says so
    // when that link is chosen.
    void newFryer_saysWhoElseIsLinked()
    {
        Olio o;
        // One cleaning whose only item names oil.
        const auto cleaning = await(o.app.haccp().saveChecklistTemplate(QStringLiteral("Chiusura"), QStringLiteral("daily"),
                                                                         {voce(QStringLiteral("Cambio olio friggitrice"))}, std::nullopt));
        // Grande already holds that item.
        o.addFryer(QStringLiteral("Grande"), 10.0, cleaning.id, QStringLiteral("Cambio olio friggitrice"));
        o.show();
        o.click(QStringLiteral("olioAggiungi"));
        auto *sheet = o.sheet<FoglioFriggitrice>();
        QVERIFY(sheet);
        auto *pulizia = o.app.visible<QComboBox>(QStringLiteral("friggitricePulizia"));
        // The only link is Grande's, so the new sheet proposes no cleaning.
        QCOMPARE(pulizia->currentText(), QStringLiteral("Nessuna"));
        QVERIFY(!o.app.visible(QStringLiteral("friggitriceCollegataAnche")));
        pulizia->setCurrentIndex(pulizia->findData(cleaning.id));
        emit pulizia->activated(pulizia->currentIndex());
        // Choosing the cleaning by hand still picks its oil item.
        QCOMPARE(sheet->voce(), QStringLiteral("Cambio olio friggitrice"));
        QVERIFY(o.app.visible(QStringLiteral("friggitriceCollegataAnche")));
        // The notice names the other fryer and says one tick records both changes.
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("friggitriceCollegataAnche"))->text(),
                 QStringLiteral("Anche «Grande» è collegata qui: la stessa spunta registra il cambio di tutte e due."));
        // The whole cleaning shares Grande's item.
        auto *item = o.app.visible<QComboBox>(QStringLiteral("friggitriceVoce"));
        // The last entry of the item chooser is the whole cleaning, whose item is empty.
        item->setCurrentIndex(item->count() - 1);
        emit item->activated(item->count() - 1);
        QCOMPARE(sheet->voce(), QString());
        QVERIFY(o.app.visible(QStringLiteral("friggitriceCollegataAnche")));
        // The whole cleaning overlaps Grande's item, so the notice stays with the completion
        // wording.
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("friggitriceCollegataAnche"))->text(),
                 QStringLiteral("Anche «Grande» è collegata qui: completare la pulizia registra il cambio di tutte e due."));
        pulizia->setCurrentIndex(0);
        emit pulizia->activated(0);
        // With no cleaning the notice is hidden again.
        QVERIFY(!o.app.visible(QStringLiteral("friggitriceCollegataAnche")));

        // Editing the linked fryer names nobody: it is its own link.
        BottomSheet::closeWith(sheet);
        QVERIFY(waitFor([&] { return !o.sheet<FoglioFriggitrice>(); }));
        o.click(QStringLiteral("olioModifica"));
        QVERIFY(o.sheet<FoglioFriggitrice>());
        // Editing Grande itself shows no notice.
        QVERIFY(!o.app.visible(QStringLiteral("friggitriceCollegataAnche")));
    }

    // With Grande on the only item of "Pulizia olio", a second fryer is not proposed the whole
    // cleaning: ticking the item records one change, Grande's.
    void newFryer_notProposedTheCleaningOfALinkedItem()
    {
        Olio o;
        HaccpApi &api = o.app.haccp();
        // The cleaning has a single item, so ticking it also completes the cleaning.
        const auto cleaning = await(api.saveChecklistTemplate(QStringLiteral("Pulizia olio"), QStringLiteral("daily"),
                                                              {voce(QStringLiteral("Cambio olio"))}, std::nullopt));
        o.addFryer(QStringLiteral("Grande"), 12.0, cleaning.id, QStringLiteral("Cambio olio"));
        o.show();
        o.click(QStringLiteral("olioAggiungi"));
        auto *sheet = o.sheet<FoglioFriggitrice>();
        QVERIFY(sheet);
        // The proposal skips the cleaning entirely, and the sheet reports no template.
        QCOMPARE(o.app.visible<QComboBox>(QStringLiteral("friggitricePulizia"))->currentText(), QStringLiteral("Nessuna"));
        QCOMPARE(sheet->pulizia(), std::optional<qint64>());
        o.type(QStringLiteral("friggitriceNome"), QStringLiteral("Piccola"));
        o.save(sheet);
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioFriggitrice_2")) != nullptr; }));
        // The new fryer is created with a null template id.
        QVERIFY(o.sent(QStringLiteral("POST"), kOlio + QStringLiteral("/friggitrici")).last().value(QStringLiteral("template_id")).isNull());

        o.app.router().go(QStringLiteral("/checklist"));
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("checklistScheda_%1").arg(cleaning.id)) != nullptr; }));
        QTest::mouseClick(o.app.visible(QStringLiteral("checklistScheda_%1").arg(cleaning.id)), Qt::LeftButton);
        QVERIFY(waitFor([&] { return o.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_0")) != nullptr; }));
        // Box index 0 is the only item.
        o.app.visible<QCheckBox>(QStringLiteral("checklistSpunta_0"))->click();
        settle();
        o.click(QStringLiteral("checklistSalva"));
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs")) == 1; }));
        // The oil state is polled until some movement has appeared.
        QVERIFY(waitFor([&] { return !await(api.statoOlio()).movimenti.isEmpty(); }));
        const QList<MovimentoOlio> movimenti = await(api.statoOlio()).movimenti;
        QCOMPARE(movimenti.size(), 1);
        // Exactly one change, Grande's; Piccola has no link, so the tick records nothing for it.
        QCOMPARE(movimenti.first().friggitrice, std::optional<QString>(QStringLiteral("Grande")));
    }

    // A cancellation runs once: while its answer is held a second tap opens nothing; a refusal
    // says "Non annullata: ".
    void cancelOnceAndItsFailure()
    {
        Olio o;
        o.addFryer(QStringLiteral("Grande"), 10.0);
        await(o.app.haccp().cambioOlio(1, {}, {}, 10));
        o.show();
        const QString path = kOlio + QStringLiteral("/movimenti/1/annulla");
        // Unlike the cancelEntry lambda, this one looks up only a visible dialog.
        const auto tocca = [&](const QString &reason) {
            QTest::mouseClick(o.screen()->registro(), Qt::LeftButton, {}, o.screen()->registro()->rettangoloRiga(0).center());
            QDialog *dialog = nullptr;
            QVERIFY(waitFor([&] { return (dialog = o.app.visible<QDialog>(QStringLiteral("olioAnnullaDialogo"))) != nullptr; }));
            dialog->findChild<QLineEdit *>(QStringLiteral("olioAnnullaMotivo"))->setText(reason);
            dialog->findChild<QPushButton *>(QStringLiteral("olioAnnullaSi"))->click();
            settle();
        };
        // The next cancellation fails with status 500 and an error text.
        o.app.server().script(QStringLiteral("POST"), path, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}}, 1));
        tocca(QStringLiteral("per sbaglio"));
        QVERIFY(waitFor([&] { return !o.app.snack().isEmpty(); }));
        // The snack prefixes the server's error text and is styled as an error.
        QCOMPARE(o.app.snack(), QStringLiteral("Non annullata: Guasto"));
        QVERIFY(o.app.snackIsError());
        // After a failure the row can still be tapped.
        QVERIFY(o.screen()->registro()->tappable(0));

        // A successful answer, held by the -1 delay until releaseHeld.
        o.app.server().script(QStringLiteral("POST"), path, answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
        tocca(QStringLiteral("per sbaglio"));
        // The second cancellation has reached the server and waits for its answer.
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), path) == 2; }));
        QTest::mouseClick(o.screen()->registro(), Qt::LeftButton, {}, o.screen()->registro()->rettangoloRiga(0).center());
        settle();
        // A tap while that answer is held opens no dialog.
        QVERIFY(!o.app.visible(QStringLiteral("olioAnnullaDialogo")));
        o.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return o.app.snack() == QStringLiteral("Registrazione annullata"); }));
        // Still two requests, so releasing the answer sent no further cancellation.
        QCOMPARE(o.app.requests(QStringLiteral("POST"), path), 2);
    }

    // A sheet dismissed while its save runs still leaves the screen showing what the save changed.
    void dismissedSheetStillReloads()
    {
        Olio o;
        o.addFryer(QStringLiteral("Grande"), 10.0);
        o.show();
        o.click(QStringLiteral("olioCambio"));
        auto *sheet = o.sheet<FoglioCambio>();
        // The change's answer is held until releaseHeld.
        o.app.server().script(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
        QTest::mouseClick(sheet->principale(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return o.app.requests(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi")) == 1; }));
        // The sheet is dismissed while its save is still waiting for an answer.
        BottomSheet::of(sheet)->dismiss();
        QVERIFY(waitFor([&] { return !o.sheet<FoglioCambio>(); }));
        // What the held save stands for reaches the backend meanwhile.
        await(o.app.haccp().cambioOlio(1, {}, {}, 10));
        // The screen has not reloaded yet, so it still shows the old empty drum.
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text(), QStringLiteral("0 L"));
        o.app.server().releaseHeld();
        // Releasing the held answer makes the screen reload and show 10 L, though the sheet that
        // saved is gone.
        QVERIFY(waitFor([&] { return o.app.visible<QLabel>(QStringLiteral("olioFustoLitri"))->text() == QStringLiteral("10 L"); }));
        QVERIFY(o.screen()->registro());
    }

    // A change of data while the screen is not shown reloads it on its next showing, not before;
    // pulling it down reloads it too.
    void reloadsWhenShown()
    {
        Olio o;
        o.show();
        // Counts the GET requests for the oil state, one per load.
        const auto gets = [&] { return o.app.requests(QStringLiteral("GET"), kOlio); };
        o.app.router().go(QStringLiteral("/merce"));
        // The merchandise screen is shown and the oil screen is no longer visible.
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("MerceScreen")) && !o.screen(); }));
        settle();
        // The count once the screen is hidden is the base for the checks below.
        const qsizetype hidden = gets();
        notifyDataChanged(o.app.scope());
        notifyAttivitaChanged(o.app.scope());
        settle();
        // Both notifications while hidden cause no request.
        QCOMPARE(gets(), hidden);
        o.app.router().go(QStringLiteral("/olio"));
        // Showing the screen again costs exactly one more GET.
        QVERIFY(waitFor([&] { return gets() == hidden + 1; }));
        QVERIFY(waitFor([&] { return o.screen() && !o.screen()->stato().isLoading(); }));
        settle();
        // After settling the count is still one more, so the two notifications caused a single
        // reload.
        QCOMPARE(gets(), hidden + 1);

        tira(o.app.visible<QScrollArea>(QStringLiteral("olioLista")));
        // A pull on the screen's scroll area loads once more.
        QVERIFY(waitFor([&] { return gets() == hidden + 2; }));
    }

    // A load that fails says why and shows nothing else; the pull loads it again.
    void loadFailure()
    {
        Olio o;
        // Only the first GET of the oil state fails; the next one is answered normally.
        o.app.server().script(QStringLiteral("GET"), kOlio, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}}, 1));
        o.app.router().go(QStringLiteral("/olio"));
        // The error label is awaited rather than the loaded state that show waits for.
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioErrore")); }));
        QCOMPARE(o.app.visible<QLabel>(QStringLiteral("olioErrore"))->text(), QStringLiteral("Olio non caricato: Guasto"));
        QVERIFY(!o.app.visible(QStringLiteral("olioFusto")));
        // With the error shown, neither the drum nor the register title appears.
        QVERIFY(!o.app.visible(QStringLiteral("olioRegistroTitolo")));
        tira(o.app.visible<QScrollArea>(QStringLiteral("olioLista")));
        // The pull's second GET succeeds, so the drum appears and the error goes away.
        QVERIFY(waitFor([&] { return o.app.visible(QStringLiteral("olioFusto")); }));
        QVERIFY(!o.app.visible(QStringLiteral("olioErrore")));
    }

    // A refused change keeps the sheet open with what was typed and the server's sentence; a
    // photo that does not upload says "Foto non caricata: ".
    void failedWritesKeepTheInput()
    {
        Olio o;
        o.addFryer(QStringLiteral("Grande"), 10.0);
        // Ten litres changed first, so the drum holds oil for the pick-up below.
        await(o.app.haccp().cambioOlio(1, {}, {}, 10));
        o.show();
        o.click(QStringLiteral("olioCambio"));
        auto *change = o.sheet<FoglioCambio>();
        // The next change fails with status 500 and an error text.
        o.app.server().script(QStringLiteral("POST"), kOlio + QStringLiteral("/cambi"),
                              answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Disco pieno")}}, 1));
        o.type(QStringLiteral("cambioLitri"), QStringLiteral("7,5"));
        o.app.visible<QPlainTextEdit>(QStringLiteral("cambioNote"))->setPlainText(QStringLiteral("filtrato"));
        o.save(change);
        // The sheet shows the server's text as it came, with no prefix, unlike the photo error
        // below.
        QCOMPARE(change->errore(), QStringLiteral("Disco pieno"));
        QVERIFY(change->isVisible());
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("cambioLitri"))->text(), QStringLiteral("7,5"));
        QCOMPARE(o.app.visible<QPlainTextEdit>(QStringLiteral("cambioNote"))->toPlainText(), QStringLiteral("filtrato"));
        // The sheet stays open with the litres and the note as typed, and its button enabled for a
        // retry.
        QVERIFY(change->principale()->isEnabled());
        BottomSheet::closeWith(change);
        QVERIFY(waitFor([&] { return !o.sheet<FoglioCambio>(); }));

        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("fir.jpg"));
        {
            QFile f(photo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8\xFF\xE0 documento");
        }
        o.app.api.platform().imagePicker().answer = photo;
        // The next upload fails with status 500 and an error text.
        o.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"),
                              answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Spazio finito")}}, 1));
        o.click(QStringLiteral("olioRitiro"));
        auto *pickUp = o.sheet<FoglioRitiro>();
        // A firm is typed first, to show the failed upload keeps it.
        o.type(QStringLiteral("ritiroDitta"), QStringLiteral("Eco Oli"));
        o.click(QStringLiteral("ritiroFoto"));
        // The photo error carries a prefix before the server's text.
        QVERIFY(waitFor([&] { return pickUp->errore() == QStringLiteral("Foto non caricata: Spazio finito"); }));
        QCOMPARE(o.app.visible<QPushButton>(QStringLiteral("ritiroFoto"))->text(), QStringLiteral("Fotografa il documento"));
        QVERIFY(pickUp->principale()->isEnabled());
        // The photo button returns to its first label and the sheet holds no photo.
        QCOMPARE(pickUp->foto(), QString());
        QCOMPARE(o.app.visible<QLineEdit>(QStringLiteral("ritiroDitta"))->text(), QStringLiteral("Eco Oli"));
    }

    // A fryer's name holding markup shows as typed, on its card and in the title of its sheet.
    void fryerNameShownAsText()
    {
        Olio o;
        // A name holding tags and entities, which a rich-text label would render instead of
        // showing.
        const QString nome = QStringLiteral("<b>Grande</b><br>&lt;X&gt;");
        o.addFryer(nome, 10.0);
        o.show();
        auto *card = o.app.visible<QLabel>(QStringLiteral("olioFriggitriceNome"));
        QCOMPARE(card->text(), nome);
        // The card shows the name character for character, since its label is set to plain text.
        QCOMPARE(card->textFormat(), Qt::PlainText);
        o.click(QStringLiteral("olioCambio"));
        QVERIFY(o.sheet<FoglioCambio>());
        auto *title = o.app.visible<QLabel>(QStringLiteral("foglioCambioTitolo"));
        QVERIFY(title);
        // The change sheet's title joins a fixed prefix and the name, also as plain text.
        QCOMPARE(title->text(), QStringLiteral("Cambio olio · ") + nome);
        QCOMPARE(title->textFormat(), Qt::PlainText);
    }
};

// QTEST_MAIN creates the application object and runs every slot of the class; the moc include
// supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestOlioScreen)
#include "tst_olio_screen.moc"
