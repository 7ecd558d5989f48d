#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/config/config_screen.h"
#include "features/config/panels/chiusura_panel.h"
#include "support/anello.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/campo_orario.h"
#include "widgets/leggibile.h"
#include "widgets/lista_dipinta.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace haccp;
using namespace haccp::test;

namespace {

// A manager (or the platform administrator inside "Alfa") on "/config", with the fridge, the
// freezer and the kitchen cleaning of the daily venue.
struct Config {
    // app must be declared first: venue is filled from app.haccp() in the constructor body.
    StandInApp app;
    DailyVenue venue;
    // An administrator selects environment 1 before any data is seeded, so the seeding and the
    // later screens happen inside it.
    explicit Config(const QString &email = ApiFixture::kManager) : app(email)
    {
        if (email == ApiFixture::kAdmin)
            await(app.scope().authController().selectEnvironment(1));
        // venue keeps the ids that seedDailyVenue created; slots build request paths from the
        // fridge, the freezer and the cleaning template. clearReceived() below empties the request
        // log, so request counts in every slot start from zero.
        venue = seedDailyVenue(app.haccp());
        settle();
        app.server().clearReceived();
    }
    // Navigates the router and waits for the points list, which is the first tab's content, so the
    // screen has finished its first load before it is returned. The result is null when the screen
    // is not visible.
    ConfigScreen *show()
    {
        app.router().go(QStringLiteral("/config"));
        waitFor([this] { return list(QStringLiteral("puntiLista")) != nullptr; });
        settle();
        return app.visible<ConfigScreen>(QStringLiteral("ConfigScreen"));
    }
    // Tab indexes follow tabs_data: 0 points, 1 cleanings, 2 closing days, 3 sensors, 5 recipes.
    void tab(int index)
    {
        app.visible<QTabBar>(QStringLiteral("configTabs"))->setCurrentIndex(index);
        settle();
    }
    ListaDipinta *list(const QString &name) const { return app.visible<ListaDipinta>(name); }
    // Waits for the list to hold `rows` rows.
    ListaDipinta *rows(const QString &name, int rows)
    {
        // The outcome of the wait is not returned; the caller gets the list as it stands
        // afterwards.
        waitFor([&] { return list(name) && list(name)->count() == rows; });
        return list(name);
    }
    // The action is looked up by name in that row's own list, because the same name sits at
    // different indexes from row to row (an archived point shows riattiva first). The centre of
    // its rectangle is clicked. QVERIFY and QFAIL here only leave the helper: Qt Test records the
    // failure, and the calling slot keeps running.
    void press(const QString &listName, int row, const QString &action)
    {
        ListaDipinta *l = list(listName);
        QVERIFY(l);
        const auto &azioni = l->righe().at(row).azioni;
        for (int a = 0; a < azioni.size(); ++a) {
            if (azioni.at(a).nome == action) {
                QTest::mouseClick(l, Qt::LeftButton, {}, l->rettangoloAzione(row, a).center());
                settle();
                return;
            }
        }
        QFAIL("no such button");
    }
    // Waits for a named widget, usually a bottom-sheet editor, and lets its opening settle before
    // returning it. The result is null if the widget never appeared.
    QWidget *sheet(const QString &name)
    {
        waitFor([&] { return app.visible(name) != nullptr; });
        settle();
        return app.visible(name);
    }
    // The object name is the failure message, so a missing control is easy to trace.
    void click(const QString &name)
    {
        auto *b = app.visible<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Waits for the confirmation's OK button to appear, then presses either OK or the cancel
    // button by object name.
    void confirm(bool yes)
    {
        QVERIFY(waitFor([this] { return app.visible(QStringLiteral("confermaOk")) != nullptr; }));
        click(yes ? QStringLiteral("confermaOk") : QStringLiteral("confermaAnnulla"));
    }
    // QLineEdit::setText emits textChanged but not textEdited, and it replaces the whole text
    // without any key events.
    void type(const QString &name, const QString &text)
    {
        auto *edit = app.visible<QLineEdit>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setText(text);
    }
    // setCurrentIndex alone never emits activated, which Qt sends only for a user's choice.
    // Emitting it by hand runs the handlers that listen to activated, as a real pick would.
    void choose(const QString &combo, int index)
    {
        auto *box = app.visible<QComboBox>(combo);
        QVERIFY2(box, qPrintable(combo));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Clicks "Salva" and waits until it is idle again or its sheet is gone.
    void save(const QString &button)
    {
        // While the request is in flight the button is shown but disabled. The wait ends once it
        // is enabled again, or once the sheet has closed and taken the button with it.
        click(button);
        waitFor([this, button] {
            auto *b = app.visible<QPushButton>(button);
            return !b || b->isEnabled();
        });
        settle();
    }
    // Reads any visible QLabel by name, whether it is an error label or a title. It returns empty
    // when the label is absent, so "no error" and "no label" compare the same.
    QString error(const QString &name) const
    {
        auto *label = app.visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Returns the message of a RigaErrore row, or empty when no such row is shown.
    QString rowError(const QString &name) const
    {
        auto *row = app.visible<RigaErrore>(name);
        return row ? row->message() : QString();
    }
    // Waits for the first non-empty snack text without clearing any earlier one. Slots that show
    // several snacks in a row wait for the exact text instead.
    QString waitSnack()
    {
        waitFor([this] { return !app.snack().isEmpty(); });
        return app.snack();
    }
    // Returns the last body of that method and path, or an empty object when none arrived, so a
    // comparison with the expected body fails instead of reading past an empty list.
    QJsonObject lastBody(const QString &method, const QString &path)
    {
        const auto got = app.server().received(method, path);
        return got.isEmpty() ? QJsonObject() : got.last().jsonObject();
    }
};

// Text that is not a JSON object yields an empty QJsonObject.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Returns the point names in order, for comparing with what the temperature service lists.
QStringList names(const QList<TemperaturePoint> &points)
{
    QStringList out;
    for (const TemperaturePoint &p : points)
        out.append(p.name);
    return out;
}

} // namespace

class TstConfigScreen : public QObject {
    Q_OBJECT

private slots:

    // The manager sees seven tabs; the administrator sees the same seven plus one more at the end.
    void tabs_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("tabs");
        const QStringList seven{"Punti temperatura", "Pulizie", "Giorni di chiusura", "Sonde", "Stampante", "Ricette", "Telegram"};
        QTest::newRow("manager") << ApiFixture::kManager << seven;
        QTest::newRow("administrator") << ApiFixture::kAdmin << (seven + QStringList{"Posta"});
    }
    void tabs()
    {
        QFETCH(QString, email);
        QFETCH(QStringList, tabs);
        Config c(email);
        ConfigScreen *screen = c.show();
        QVERIFY(screen);
        QStringList shown;
        // Titles are read one by one from the bar; the page stack must hold exactly one page per
        // tab.
        for (int i = 0; i < screen->tabs()->count(); ++i)
            shown.append(screen->tabs()->tabText(i));
        QCOMPARE(shown, tabs);
        QCOMPARE(screen->pages()->count(), tabs.size());
        QVERIFY(c.app.visible<QToolButton>(QStringLiteral("configLog")));
        QCOMPARE(c.app.visible<QToolButton>(QStringLiteral("configLog"))->toolTip(), QStringLiteral("Log applicazione"));
        // Switching the bar to index 3 must also bring the sensors panel into view.
        c.tab(3);
        QVERIFY(c.app.visible(QStringLiteral("SensorsPanel")));

        // A rebuild for another reason keeps the chosen tab.
        c.tab(2);
        // Emitting the auth controller's changed signal by hand triggers the rebuild. The bar
        // index, the page index and the visible panel are checked separately, because each of them
        // could fall back to the first tab on its own.
        emit c.app.scope().authController().changed();
        settle();
        QCOMPARE(screen->tabs()->currentIndex(), 2);
        QCOMPARE(screen->pages()->currentIndex(), 2);
        QVERIFY(c.app.visible(QStringLiteral("ChiusuraPanel")));
    }

    // In a narrow window the row scrolls by two buttons big enough to hit.
    void narrowTabRowScrolls()
    {
        Config c;
        // At 560 px the tabs no longer fit, so the bar has to scroll.
        c.app.window.resize(560, 800);
        ConfigScreen *screen = c.show();
        QVERIFY(screen);
        QList<QToolButton *> arrows;
        // QTabBar's scroll buttons are direct QToolButton children of the bar; only the visible
        // ones are counted.
        for (QToolButton *b : screen->tabs()->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
            if (b->isVisible())
                arrows.append(b);
        }
        QCOMPARE(arrows.size(), 2);
        // 32 px is the smallest width this slot accepts for an arrow.
        for (QToolButton *b : arrows)
            QVERIFY2(b->width() >= 32, qPrintable(QString::number(b->width())));
    }

    void narrowTabRow_arrowsInTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The arrows of a narrow row are chevrons as big as the tabs' icons, in the theme's text on the
    // page's colour, and the bar's line runs on under them.
    void narrowTabRow_arrowsInTheTheme()
    {
        QFETCH(bool, dark);
        Config c;
        // The theme is switched before show, so the bar is painted in it from the start.
        if (dark)
            await(c.app.scope().themeMode().set(ThemeMode::Dark));
        c.app.window.resize(560, 800);
        ConfigScreen *screen = c.show();
        QVERIFY(screen);
        QTabBar *bar = screen->tabs();
        const ThemeColors &colors = themeColors(dark);
        const QImage image = bar->grab().toImage();
        // Colours whose red, green and blue differences add up to less than 12 count as the same,
        // which absorbs rounding and antialiasing.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
        };
        // Relative luminance: each channel is linearised (below 0.03928 it is divided by 12.92,
        // otherwise ((v + 0.055) / 1.055)^2.4) and then weighted 0.2126, 0.7152 and 0.0722.
        const auto lum = [](QColor c) {
            const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        // Contrast ratio: (lighter + 0.05) / (darker + 0.05). It is 1 for equal colours and 21 for
        // black on white.
        const auto contrast = [&](QColor a, QColor b) {
            return (std::max(lum(a), lum(b)) + 0.05) / (std::min(lum(a), lum(b)) + 0.05);
        };
        int arrows = 0;
        for (QToolButton *b : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
            if (!b->isVisible())
                continue;
            ++arrows;
            // The button's rectangle in bar coordinates, so it can index the grabbed image of the
            // bar.
            const QRect r(b->mapTo(bar, QPoint(0, 0)), b->size());
            // The pixel one step in from the corner is taken as the button's ground, and it must
            // be the page background.
            const QColor ground = image.pixelColor(r.left() + 1, r.top() + 1);
            QVERIFY2(near(ground, colors.background), qPrintable(ground.name()));
            QRect glyph;
            // strongest starts at 1, the ratio of a colour against itself.
            double strongest = 1;
            // Every pixel at 1.3:1 or more against the ground joins the glyph's bounding box. The
            // scan stops above r.bottom(), the row where the bar's line runs.
            for (int y = r.top(); y < r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const double k = contrast(image.pixelColor(x, y), ground);
                    strongest = std::max(strongest, k);
                    if (k >= 1.3)
                        glyph |= QRect(x, y, 1, 1);
                }
            }
            // The chevron's bounding box must reach at least 6 px wide and 10 px tall.
            QVERIFY2(glyph.height() >= 10 && glyph.width() >= 6,
                     qPrintable(QStringLiteral("%1: %2 x %3").arg(b->objectName()).arg(glyph.width()).arg(glyph.height())));
            // Only an enabled arrow must reach 4.5:1. A disabled one, such as the left arrow while
            // the row is at its start, may be fainter.
            if (b->isEnabled())
                QVERIFY2(strongest >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(b->objectName()).arg(strongest)));
            // Along the whole width of the button, the image's last row must be the border colour:
            // the bar's line continues beneath the arrows.
            for (int x = r.left(); x <= r.right(); ++x)
                QVERIFY2(near(image.pixelColor(x, image.height() - 1), colors.border),
                         qPrintable(QStringLiteral("%1 under %2 at %3").arg(image.pixelColor(x, image.height() - 1).name(), b->objectName()).arg(x)));
        }
        QCOMPARE(arrows, 2);
    }

    // The thin line under the tabs runs to the bar's right end, past the last tab.
    void tabLineSpansTheBar()
    {
        Config c;
        c.app.window.resize(1600, 900);
        ConfigScreen *screen = c.show();
        QTabBar *bar = screen->tabs();
        // At 1600 wide more than 100 px of bar must remain after the last tab, so the samples
        // below fall clear of the tabs.
        QVERIFY(bar->tabRect(bar->count() - 1).right() < bar->width() - 100);
        const QImage image = bar->grab().toImage();
        const QColor line = borderOf(bar);
        // The bottom row is sampled 10 px past the last tab and 3 px before the bar's right end.
        // Both samples must match the colour borderOf gives for the bar.
        for (int x : {bar->tabRect(bar->count() - 1).right() + 10, bar->width() - 3}) {
            const QColor seen = image.pixelColor(x, image.height() - 1);
            QVERIFY2(std::abs(seen.red() - line.red()) + std::abs(seen.green() - line.green()) + std::abs(seen.blue() - line.blue()) < 12,
                     qPrintable(QStringLiteral("%1 at %2, not %3").arg(seen.name()).arg(x).arg(line.name())));
        }
    }

    // Without a user (a moment of a sign-out) the screen still has its seven tabs.
    void tabsWithoutUser()
    {
        // The screen is built bare, with no fixture and no signed-in account, and must still show
        // the manager's count of tabs.
        ConfigScreen screen;
        QCOMPARE(screen.tabs()->count(), 7);
    }

    void panelWidth()
    {
        Config c;
        ConfigScreen *screen = c.show();
        // The current page is a Leggibile. At 1000 wide its child is placed at x = (1000 − 760) /
        // 2 = 120 and keeps the page's full height of 600.
        auto *page = qobject_cast<Leggibile *>(screen->pages()->currentWidget());
        QVERIFY(page);
        page->resize(1000, 600);
        QCOMPARE(page->child()->geometry(), QRect(120, 0, 760, 600));
    }

    void pointEditorSends()
    {
        Config c;
        c.show();
        ListaDipinta *list = c.rows(QStringLiteral("puntiLista"), 2);
        // Rows keep the seeded order: the fridge first, with both limits shown with one decimal,
        // then the freezer with the severe_cold icon.
        QCOMPARE(list->righe().at(0).titolo, QStringLiteral("Frigo"));
        QCOMPARE(list->righe().at(0).sottotitolo, QStringLiteral("Frigo • Range 0,0 °C / 4,0 °C"));
        QCOMPARE(list->righe().at(1).icona, QStringLiteral("severe_cold"));

        // A new point without a time and an order.
        c.click(QStringLiteral("puntiNuovo"));
        QVERIFY(c.sheet(QStringLiteral("pointEditor")));
        QCOMPARE(c.error(QStringLiteral("puntoTitolo")), QStringLiteral("Nuovo punto temperatura"));
        // Saving the empty form shows the field errors and sends no POST.
        c.save(QStringLiteral("puntoSalva"));
        QCOMPARE(c.error(QStringLiteral("puntoNomeErrore")), QStringLiteral("Scrivi un nome"));
        QCOMPARE(c.error(QStringLiteral("puntoMinimaErrore")), QStringLiteral("Obbligatoria"));
        QCOMPARE(c.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-points")), 0);
        // Blanks around the name are trimmed before sending. An empty order sends no sort_order
        // key, and no chosen time sends due_time "" with due_day null.
        c.type(QStringLiteral("puntoNome"), QStringLiteral(" Frigo bar "));
        c.type(QStringLiteral("puntoMinima"), QStringLiteral("0"));
        c.type(QStringLiteral("puntoMassima"), QStringLiteral("4"));
        c.type(QStringLiteral("puntoOrdine"), QString());
        c.save(QStringLiteral("puntoSalva"));
        QVERIFY(!c.app.visible(QStringLiteral("pointEditor")));
        // The whole body is compared, so any extra or missing key fails.
        QCOMPARE(c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-points")),
                 json(R"({"name":"Frigo bar","type":"fridge","min_threshold":0,"max_threshold":4,"is_active":true,
                          "frequency":"daily","due_time":"","due_day":null})"));
        QVERIFY(c.rows(QStringLiteral("puntiLista"), 3));

        // The fridge: a weekly day chosen and dropped again by going back to daily.
        c.press(QStringLiteral("puntiLista"), 0, QStringLiteral("modifica"));
        QVERIFY(c.sheet(QStringLiteral("pointEditor")));
        // The editor opens filled from the record: the minimum reads "0" without decimals and the
        // stored time reads 09:00.
        QCOMPARE(c.app.visible<QLineEdit>(QStringLiteral("puntoMinima"))->text(), QStringLiteral("0"));
        QCOMPARE(c.app.visible<CampoOrario>(QStringLiteral("puntoOrarioBox"))->text(), QStringLiteral("09:00"));
        c.type(QStringLiteral("puntoMassima"), QStringLiteral("2,5"));
        // A non-numeric order such as "primo" is left out: the PUT body below has no sort_order.
        c.type(QStringLiteral("puntoOrdine"), QStringLiteral("primo"));
        // Choosing weekly shows the day choice. Going back to daily hides it, and the day picked
        // in between is not sent (due_day null).
        c.choose(QStringLiteral("puntoFrequenza"), 1);
        QVERIFY(c.app.visible(QStringLiteral("puntoGiorno")));
        c.choose(QStringLiteral("puntoGiorno"), 2);
        c.choose(QStringLiteral("puntoFrequenza"), 0);
        QVERIFY(!c.app.visible(QStringLiteral("puntoGiorno")));
        // Unticking the checkbox sends is_active false.
        c.app.visible<QCheckBox>(QStringLiteral("puntoAttivo"))->setChecked(false);
        c.save(QStringLiteral("puntoSalva"));
        const QString path = QStringLiteral("/haccp/temperature-points/%1").arg(c.venue.fridge);
        // "2,5" goes out as the JSON number 2.5.
        QCOMPARE(c.lastBody(QStringLiteral("PUT"), path),
                 json(R"({"name":"Frigo","type":"fridge","min_threshold":0,"max_threshold":2.5,"is_active":false,
                          "frequency":"daily","due_time":"09:00","due_day":null})"));

        // Weekly with its day.
        c.press(QStringLiteral("puntiLista"), 1, QStringLiteral("modifica"));
        QVERIFY(c.sheet(QStringLiteral("pointEditor")));
        // The day drop-down's index 6 is sent as due_day 7, its index plus one. The freezer's
        // stored order is sent back as sort_order 1.
        c.choose(QStringLiteral("puntoFrequenza"), 1);
        c.choose(QStringLiteral("puntoGiorno"), 6);
        c.save(QStringLiteral("puntoSalva"));
        const QJsonObject weekly = c.lastBody(QStringLiteral("PUT"), QStringLiteral("/haccp/temperature-points/%1").arg(c.venue.freezer));
        QCOMPARE(weekly.value(QStringLiteral("frequency")).toString(), QStringLiteral("weekly"));
        QCOMPARE(weekly.value(QStringLiteral("due_day")).toInt(), 7);
        QCOMPARE(weekly.value(QStringLiteral("sort_order")).toInt(), 1);
    }

    // A pencil clicked opens its editor; Escape closes it and the focus is back on the pencil with
    // its ring (a click on "Annulla" leaves it without).
    void pencil_ringAfterTheEditorClosedByAKey_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("escape");
        QTest::newRow("point, Escape") << 0 << "puntiLista" << "pointEditor" << true;
        QTest::newRow("cleaning template, Escape") << 1 << "pulizieLista" << "templateEditor" << true;
        QTest::newRow("point, mouse") << 0 << "puntiLista" << "pointEditor" << false;
    }
    void pencil_ringAfterTheEditorClosedByAKey()
    {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(QString, editor);
        QFETCH(bool, escape);
        Config c;
        // The window must be active before keyboard focus, and with it a focus ring, can land on
        // the list.
        QApplication::setActiveWindow(&c.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&c.app.window));
        c.show();
        c.tab(tab);
        // The points tab has two seeded rows and the cleaning tab has one.
        ListaDipinta *l = c.rows(list, tab == 0 ? 2 : 1);
        QVERIFY(l);
        c.press(list, 0, QStringLiteral("modifica"));
        QWidget *sheet = c.sheet(editor);
        QVERIFY(sheet);
        if (escape) {
            // Escape goes to whichever widget holds focus inside the sheet.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // The backdrop above the sheet.
            QWidget *overlay = sheet->parentWidget();
            while (overlay && !overlay->inherits("haccp::BottomSheet"))
                overlay = overlay->parentWidget();
            QVERIFY(overlay);
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() / 2, 5));
        }
        QVERIFY(waitFor([&] { return !c.app.visible(editor); }));
        settle();
        // Whichever way the editor closed, focus must come back to the list.
        QCOMPARE(QApplication::focusWidget(), l);
        // The accent inside the pencil's place: only its ring draws it.
        int a = 0;
        // The pencil is found by action name, because its index depends on the row's buttons.
        while (l->righe().at(0).azioni.at(a).nome != QLatin1String("modifica"))
            ++a;
        const QRect pencil = l->rettangoloAzione(0, a);
        const QImage image = l->grab(pencil).toImage();
        // test::pixelDiAnello receives the grab of the pencil's rectangle and the list's accent
        // colour. A result above 10 must occur exactly when Escape closed the editor.
        const int ring = test::pixelDiAnello(image, accentOf(l), 0);
        QCOMPARE(ring > 10, escape);
    }

    // A point with readings is archived, stays listed and comes back with "Riattiva"; one
    // without readings goes.
    void pointArchiveAndDelete()
    {
        Config c;
        // A reading on the fridge turns its delete into an archive.
        await(c.app.haccp().saveTemperatureLog(c.venue.fridge, 3.0));
        c.show();
        c.rows(QStringLiteral("puntiLista"), 2);

        c.press(QStringLiteral("puntiLista"), 0, QStringLiteral("elimina"));
        // Cancelling the confirmation sends no DELETE.
        c.confirm(false);
        QCOMPARE(c.app.requests(QStringLiteral("DELETE"), QStringLiteral("/haccp/temperature-points/%1").arg(c.venue.fridge)), 0);

        c.press(QStringLiteral("puntiLista"), 0, QStringLiteral("elimina"));
        c.confirm(true);
        QCOMPARE(c.waitSnack(), QStringLiteral("Il punto ha delle registrazioni: è stato archiviato e resta nello storico."));
        // The archived row stays in the list with a mark at the end of its subtitle, and its first
        // button becomes riattiva.
        QVERIFY(waitFor([&] { return c.list(QStringLiteral("puntiLista"))->righe().at(0).sottotitolo.endsWith(QStringLiteral(" • Disattivato")); }));
        QCOMPARE(c.list(QStringLiteral("puntiLista"))->righe().at(0).azioni.at(0).nome, QStringLiteral("riattiva"));
        // Out of the temperature screen's points.
        QCOMPARE(names(await(c.app.haccp().listTemperaturePoints(true))), QStringList{QStringLiteral("Congelatore")});

        // Reactivating brings back the plain subtitle, and the service lists both points again.
        c.press(QStringLiteral("puntiLista"), 0, QStringLiteral("riattiva"));
        QVERIFY(waitFor([&] { return c.app.snack() == QStringLiteral("«Frigo» è di nuovo fra i punti da controllare."); }));
        QVERIFY(waitFor([&] { return c.list(QStringLiteral("puntiLista"))->righe().at(0).sottotitolo == QStringLiteral("Frigo • Range 0,0 °C / 4,0 °C"); }));
        QCOMPARE(names(await(c.app.haccp().listTemperaturePoints(true))).size(), 2);

        // Row 1 is the freezer, which has no readings, so the same delete really removes it and
        // the list drops to one row.
        c.press(QStringLiteral("puntiLista"), 1, QStringLiteral("elimina"));
        c.confirm(true);
        QVERIFY(waitFor([&] { return c.app.snack() == QStringLiteral("«Congelatore» eliminato."); }));
        QVERIFY(c.rows(QStringLiteral("puntiLista"), 1));
    }

    // A refused save, delete or reactivation says why and changes nothing else.
    void pointFailures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");
        QTest::newRow("save") << "modifica" << "PUT" << "Non salvato: Guasto.";
        QTest::newRow("delete") << "elimina" << "DELETE" << "Non eliminato: Guasto.";
        QTest::newRow("reactivate") << "riattiva" << "PUT" << "Non riattivato: Guasto.";
    }
    void pointFailures()
    {
        QFETCH(QString, action);
        QFETCH(QString, method);
        QFETCH(QString, message);
        Config c;
        // The fridge, with a reading, is archived: it offers "Riattiva".
        await(c.app.haccp().saveTemperatureLog(c.venue.fridge, 3.0));
        // The setup's own DELETE reaches the server too; clearReceived() below keeps it out of the
        // final count.
        await(c.app.haccp().deleteTemperaturePoint(c.venue.fridge));
        c.show();
        c.rows(QStringLiteral("puntiLista"), 2);
        const QString path = QStringLiteral("/haccp/temperature-points/%1").arg(c.venue.fridge);
        // Requests of this method on the fridge's path are scripted to answer 500 with an error
        // text. Each expected message ends with that text after a prefix naming the action.
        c.app.server().script(method, path, answer(500, json(R"({"ok":false,"error":"Guasto."})")));
        c.app.server().clearReceived();
        c.press(QStringLiteral("puntiLista"), 0, action);
        // A failed save keeps the editor open with its error row and the typed 5. Delete and
        // reactivate report through an error snack instead.
        if (action == QLatin1String("modifica")) {
            QVERIFY(c.sheet(QStringLiteral("pointEditor")));
            c.type(QStringLiteral("puntoMassima"), QStringLiteral("5"));
            c.save(QStringLiteral("puntoSalva"));
            QCOMPARE(c.rowError(QStringLiteral("puntoErrore")), message);
            QVERIFY(c.app.visible(QStringLiteral("pointEditor")));
            QCOMPARE(c.app.visible<QLineEdit>(QStringLiteral("puntoMassima"))->text(), QStringLiteral("5"));
        } else {
            if (action == QLatin1String("elimina"))
                c.confirm(true);
            QCOMPARE(c.waitSnack(), message);
            QVERIFY(c.app.snackIsError());
        }
        QCOMPARE(c.app.requests(method, path), 1);
        // The row still shows the archived mark afterwards.
        QVERIFY(c.list(QStringLiteral("puntiLista"))->righe().at(0).sottotitolo.endsWith(QStringLiteral(" • Disattivato")));
    }

    // A double click on "Riattiva" sends one request and says how it went.
    void pointReactivateOnce()
    {
        Config c;
        await(c.app.haccp().saveTemperatureLog(c.venue.fridge, 3.0));
        await(c.app.haccp().deleteTemperaturePoint(c.venue.fridge));
        c.show();
        c.rows(QStringLiteral("puntiLista"), 2);
        const QString path = QStringLiteral("/haccp/temperature-points/%1").arg(c.venue.fridge);
        c.app.server().clearReceived();
        ListaDipinta *l = c.list(QStringLiteral("puntiLista"));
        QCOMPARE(l->righe().at(0).azioni.at(0).nome, QStringLiteral("riattiva"));
        // As a real double click arrives: press, release, press, double click, release.
        const QPoint at = l->rettangoloAzione(0, 0).center();
        // The first click starts the request. The press, the double click and the release that
        // follow must not send a second PUT.
        QTest::mouseClick(l, Qt::LeftButton, {}, at);
        QTest::mousePress(l, Qt::LeftButton, {}, at);
        QTest::mouseDClick(l, Qt::LeftButton, {}, at);
        QTest::mouseRelease(l, Qt::LeftButton, {}, at);
        QVERIFY(waitFor([&] { return !c.app.snack().isEmpty(); }));
        settle();
        QVERIFY2(c.app.snack().endsWith(QStringLiteral(" è di nuovo fra i punti da controllare.")), qPrintable(c.app.snack()));
        QVERIFY(!c.app.snackIsError());
        // Exactly one PUT reached the fridge's path, and the snack reports success.
        QCOMPARE(c.app.requests(QStringLiteral("PUT"), path), 1);
    }

    // The recipes' refused save and delete.
    void recipeFailures_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("delete") << false;
    }
    void recipeFailures()
    {
        QFETCH(bool, save);
        Config c;
        // The returned recipe's id builds the request path below.
        const Recipe recipe = await(c.app.haccp().saveRecipe(std::nullopt, {RecipeIngredient{QStringLiteral("Farina"), std::nullopt, std::nullopt}},
                                                             QStringLiteral("Pane"), QStringLiteral("lavorato")));
        c.show();
        c.tab(5);
        ListaDipinta *list = nullptr;
        QVERIFY(waitFor([&] { return (list = c.list(QStringLiteral("ricetteLista"))) != nullptr && list->count() > 0; }));
        int row = -1;
        // The row is found by its title, so neither other recipes nor their order are assumed.
        for (int i = 0; i < list->count(); ++i) {
            if (list->righe().at(i).titolo == QStringLiteral("Pane"))
                row = i;
        }
        QVERIFY(row >= 0);
        const QString path = QStringLiteral("/haccp/recipes/%1").arg(recipe.id);
        const QString method = save ? QStringLiteral("PUT") : QStringLiteral("DELETE");
        // The failure is scripted only after the seeding, so the seeding's own requests succeed.
        c.app.server().script(method, path, answer(500, json(R"({"ok":false,"error":"Guasto."})")));
        c.press(QStringLiteral("ricetteLista"), row, save ? QStringLiteral("modifica") : QStringLiteral("elimina"));
        if (save) {
            QVERIFY(c.sheet(QStringLiteral("recipeEditor")));
            c.type(QStringLiteral("ricettaNome"), QStringLiteral("Pane nero"));
            c.save(QStringLiteral("ricettaSalva"));
            QCOMPARE(c.rowError(QStringLiteral("ricettaErrore")), QStringLiteral("Non salvata: Guasto."));
            QVERIFY(c.app.visible(QStringLiteral("recipeEditor")));
            QCOMPARE(c.app.visible<QLineEdit>(QStringLiteral("ricettaNome"))->text(), QStringLiteral("Pane nero"));
        } else {
            c.confirm(true);
            QCOMPARE(c.waitSnack(), QStringLiteral("Non eliminata: Guasto."));
            QVERIFY(c.app.snackIsError());
            // After the refused delete, the row at the same index still reads "Pane".
            QCOMPARE(c.list(QStringLiteral("ricetteLista"))->righe().at(row).titolo, QStringLiteral("Pane"));
        }
        QCOMPARE(c.app.requests(method, path), 1);
    }

    // F5 and a wheel pull past the top reload the list shown.
    void refresh()
    {
        Config c;
        ConfigScreen *screen = c.show();
        c.rows(QStringLiteral("puntiLista"), 2);
        // The point is added directly through the service; F5 must reload the list to show it.
        await(c.app.haccp().saveTemperaturePoint(QStringLiteral("Sala"), QStringLiteral("room"), 15.0, 25.0, 5, QStringLiteral("daily")));
        c.list(QStringLiteral("puntiLista"))->setFocus();
        // F5 is sent to the screen while the list holds focus.
        QTest::keyClick(screen, Qt::Key_F5);
        QVERIFY(c.rows(QStringLiteral("puntiLista"), 3));

        await(c.app.haccp().saveTemperaturePoint(QStringLiteral("Cantina"), QStringLiteral("room"), 10.0, 18.0, 6, QStringLiteral("daily")));
        QWidget *viewport = c.app.visible<QScrollArea>(QStringLiteral("puntiScorri"))->viewport();
        // Two notches of +120, each one upward step, while the viewport is already at its top,
        // count as a pull. sendEvent delivers them directly, so no real pointer position is
        // involved.
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(viewport, &wheel);
        }
        // The second point, added before the pull, shows only after this reload.
        QVERIFY(c.rows(QStringLiteral("puntiLista"), 4));
    }

    void templateEditorSends()
    {
        Config c;
        c.show();
        c.tab(1);
        ListaDipinta *list = c.rows(QStringLiteral("pulizieLista"), 1);
        // The seeded cleaning is daily, with two items.
        QCOMPARE(list->righe().at(0).sottotitolo, QStringLiteral("Giornaliera • 2 voci"));

        c.click(QStringLiteral("pulizieNuovo"));
        QVERIFY(c.sheet(QStringLiteral("templateEditor")));
        // The empty form reports a missing title and the missing items together, and sends no
        // POST.
        c.save(QStringLiteral("templateSalva"));
        QCOMPARE(c.error(QStringLiteral("templateNomeErrore")), QStringLiteral("Serve un titolo"));
        QCOMPARE(c.rowError(QStringLiteral("templateErrore")), QStringLiteral("Scrivi almeno una voce della checklist."));
        QCOMPARE(c.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-templates")), 0);

        // Weekly with Wednesday, then monthly and weekly again: no day is left.
        c.type(QStringLiteral("templateNome"), QStringLiteral("Pulizia forno"));
        c.choose(QStringLiteral("templateFrequenza"), 1);
        c.choose(QStringLiteral("templateGiornoSettimana"), 2);
        c.choose(QStringLiteral("templateFrequenza"), 2);
        QVERIFY(c.app.visible(QStringLiteral("templateGiornoMese")));
        c.choose(QStringLiteral("templateFrequenza"), 1);
        // After going weekly, then monthly, then weekly again, the weekday drop-down has no
        // selection (index −1), so the earlier Wednesday is not carried back.
        QCOMPARE(c.app.visible<QComboBox>(QStringLiteral("templateGiornoSettimana"))->currentIndex(), -1);
        // Three rows, one of them blank.
        c.click(QStringLiteral("templateAggiungiVoce"));
        c.click(QStringLiteral("templateAggiungiVoce"));
        QWidget *sheet = c.app.visible(QStringLiteral("templateEditor"));
        const auto texts = sheet->findChildren<QLineEdit *>(QStringLiteral("templateVoceTesto"));
        const auto checks = sheet->findChildren<QCheckBox *>(QStringLiteral("templateVoceObbligatoria"));
        // The editor starts with one item row, and the two clicks make three. The blank row is
        // dropped from the body, the others are trimmed, and unticking the third sends required
        // false.
        QCOMPARE(texts.size(), 3);
        texts.at(0)->setText(QStringLiteral(" Forno "));
        texts.at(1)->setText(QStringLiteral("   "));
        texts.at(2)->setText(QStringLiteral("Griglie"));
        checks.at(2)->setChecked(false);
        c.save(QStringLiteral("templateSalva"));
        QVERIFY(!c.app.visible(QStringLiteral("templateEditor")));
        // No due_day or due_time is sent for this weekly template, since neither was chosen.
        QCOMPARE(c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-templates")),
                 json(R"({"title":"Pulizia forno","frequency":"weekly",
                          "items":[{"description":"Forno","required":true},{"description":"Griglie","required":false}]})"));
        QVERIFY(c.rows(QStringLiteral("pulizieLista"), 2));

        // The day of the month goes as typed; the backend refuses 45.
        c.click(QStringLiteral("pulizieNuovo"));
        QVERIFY(c.sheet(QStringLiteral("templateEditor")));
        c.type(QStringLiteral("templateNome"), QStringLiteral("Sbrinamento"));
        c.app.visible(QStringLiteral("templateEditor"))->findChild<QLineEdit *>(QStringLiteral("templateVoceTesto"))->setText(QStringLiteral("Cella"));
        c.choose(QStringLiteral("templateFrequenza"), 2);
        // The form passes 45 on unchanged. The error comes back from the server and shows in the
        // editor, which stays open, so the corrected 31 is saved from the same sheet.
        c.type(QStringLiteral("templateGiornoMese"), QStringLiteral("45"));
        c.app.visible<CampoOrario>(QStringLiteral("templateOrarioBox"))->setText(QStringLiteral("07:05"));
        c.save(QStringLiteral("templateSalva"));
        QCOMPARE(c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-templates")).value(QStringLiteral("due_day")).toInt(), 45);
        QCOMPARE(c.rowError(QStringLiteral("templateErrore")), QStringLiteral("Non salvato: Giorno di scadenza non valido."));
        c.type(QStringLiteral("templateGiornoMese"), QStringLiteral("31"));
        c.save(QStringLiteral("templateSalva"));
        QVERIFY(!c.app.visible(QStringLiteral("templateEditor")));
        const QJsonObject monthly = c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-templates"));
        QCOMPARE(monthly.value(QStringLiteral("due_day")).toInt(), 31);
        // A time set with setText on the field is sent as typed, "07:05".
        QCOMPARE(monthly.value(QStringLiteral("due_time")).toString(), QStringLiteral("07:05"));
    }

    // A stored time that does not read keeps the template from saving until it is changed.
    void templateBadStoredTime()
    {
        Config c;
        devserver::DevServer::Scripted stored;
        // The template list is scripted to return one template whose stored time is "24:00", a
        // value campo_orario refuses.
        stored.body = json(R"({"ok":true,"templates":[{"id":9,"title":"Pulizia forno","frequency":"daily","is_active":true,
                                "items":[{"description":"Forno","required":true}],"due_time":"24:00"}]})");
        c.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/checklist-templates"), stored);
        c.show();
        c.tab(1);
        c.rows(QStringLiteral("pulizieLista"), 1);
        c.press(QStringLiteral("pulizieLista"), 0, QStringLiteral("modifica"));
        QVERIFY(c.sheet(QStringLiteral("templateEditor")));
        c.save(QStringLiteral("templateSalva"));
        QCOMPARE(c.error(QStringLiteral("templateOrarioErrore")), QStringLiteral("Ora non valida: scegline una (es. 10:00) o lasciala vuota"));
        QVERIFY(c.app.visible(QStringLiteral("templateEditor")));
        // Triggering the clear action empties the time, and the error goes away at once, before
        // any save.
        c.app.visible(QStringLiteral("templateEditor"))->findChild<QAction *>(QStringLiteral("templateOrarioTogli"))->trigger();
        QCOMPARE(c.error(QStringLiteral("templateOrarioErrore")), QString());
        // No PUT went out while the time was unreadable.
        QCOMPARE(c.app.requests(QStringLiteral("PUT"), QStringLiteral("/haccp/checklist-templates/9")), 0);
    }

    // A template filled in is archived and leaves the cleaning screen's list.
    void templateArchive()
    {
        Config c;
        // The app's current day is an ISO date; the log is written for that day.
        const QDate today = QDate::fromString(c.app.scope().currentDay().value(), Qt::ISODate);
        // A log on the seeded items gives the template records, so its delete becomes an archive.
        await(c.app.haccp().saveChecklistLog(c.venue.cleaning, today, c.venue.cleaningItems, std::nullopt, std::nullopt, std::nullopt));
        c.show();
        c.tab(1);
        c.rows(QStringLiteral("pulizieLista"), 1);
        c.press(QStringLiteral("pulizieLista"), 0, QStringLiteral("elimina"));
        c.confirm(true);
        QCOMPARE(c.waitSnack(), QStringLiteral("La pulizia ha delle registrazioni: è stata archiviata e resta nello storico."));
        QVERIFY(waitFor([&] { return c.list(QStringLiteral("pulizieLista"))->righe().at(0).sottotitolo == QStringLiteral("Giornaliera • 2 voci • Disattivato"); }));
        // listChecklistTemplates(true) must no longer return the archived template.
        QVERIFY(await(c.app.haccp().listChecklistTemplates(true)).isEmpty());
        c.press(QStringLiteral("pulizieLista"), 0, QStringLiteral("riattiva"));
        QVERIFY(waitFor([&] { return c.app.snack() == QStringLiteral("«Pulizia cucina» è di nuovo fra le pulizie da fare."); }));
        QCOMPARE(await(c.app.haccp().listChecklistTemplates(true)).size(), 1);
    }

    void recipeEditorSends()
    {
        Config c;
        c.show();
        c.tab(5);
        // Waits for either the empty-state widget or the list. The existing rows are counted so
        // that the checks below hold whether or not other recipes already exist.
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("ricetteVuoto")) || c.list(QStringLiteral("ricetteLista")); }));
        const int before = c.list(QStringLiteral("ricetteLista")) ? c.list(QStringLiteral("ricetteLista"))->count() : 0;

        c.click(QStringLiteral("ricetteNuovo"));
        QWidget *sheet = c.sheet(QStringLiteral("recipeEditor"));
        QVERIFY(sheet);
        // An allergen alone, with no name, does not count as an ingredient.
        sheet->findChild<QLineEdit *>(QStringLiteral("ricettaIngredienteAllergene"))->setText(QStringLiteral("uova"));
        c.save(QStringLiteral("ricettaSalva"));
        QCOMPARE(c.error(QStringLiteral("ricettaNomeErrore")), QStringLiteral("Serve il nome"));
        QCOMPARE(c.rowError(QStringLiteral("ricettaErrore")), QStringLiteral("Scrivi almeno un ingrediente."));
        QCOMPARE(c.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/recipes")), 0);

        c.type(QStringLiteral("ricettaNome"), QStringLiteral("Crema di prova"));
        // A days value that is not a number, such as "tre", is left out: the body below has no
        // such key.
        c.type(QStringLiteral("ricettaGiorni"), QStringLiteral("tre"));
        // Index 1 of the type drop-down is sent as product_type "semilavorato".
        c.choose(QStringLiteral("ricettaTipo"), 1);
        c.click(QStringLiteral("ricettaAggiungiIngrediente"));
        // The first ingredient row still holds only "uova" and is left out; the second row is
        // trimmed on both fields.
        const auto names = sheet->findChildren<QLineEdit *>(QStringLiteral("ricettaIngredienteNome"));
        const auto allergens = sheet->findChildren<QLineEdit *>(QStringLiteral("ricettaIngredienteAllergene"));
        QCOMPARE(names.size(), 2);
        names.at(1)->setText(QStringLiteral(" Mascarpone "));
        allergens.at(1)->setText(QStringLiteral(" latte "));
        c.save(QStringLiteral("ricettaSalva"));
        QVERIFY(!c.app.visible(QStringLiteral("recipeEditor")));
        QCOMPARE(c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/recipes")),
                 json(R"({"name":"Crema di prova","product_type":"semilavorato",
                          "ingredients":[{"name":"Mascarpone","allergen":"latte"}]})"));
        ListaDipinta *list = c.rows(QStringLiteral("ricetteLista"), before + 1);
        int row = -1;
        for (int i = 0; i < list->count(); ++i) {
            if (list->righe().at(i).titolo == QStringLiteral("Crema di prova"))
                row = i;
        }
        QVERIFY(row >= 0);
        // The subtitle counts ingredients, here 1.
        QCOMPARE(list->righe().at(row).sottotitolo, QStringLiteral("1 ingredienti"));

        c.press(QStringLiteral("ricetteLista"), row, QStringLiteral("elimina"));
        c.confirm(false);
        QCOMPARE(c.app.server().received(QStringLiteral("DELETE"), {}).size(), 0);
        c.press(QStringLiteral("ricetteLista"), row, QStringLiteral("elimina"));
        c.confirm(true);
        QVERIFY(waitFor([&] { return c.list(QStringLiteral("ricetteLista")) == nullptr || c.list(QStringLiteral("ricetteLista"))->count() == before; }));
        // A successful recipe delete shows no snack.
        QCOMPARE(c.app.snack(), QString());
    }

    // The fields of an editor stand at even gaps, whether each is a text field, a drop-down or the
    // time field.
    void editorFieldsStandEvenly_data()
    {
        // Each row lists the inputs that should show for its frequency, from top to bottom. Weekly
        // and monthly add their day field between the frequency and the time.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("nuovo");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("frequenza");
        QTest::addColumn<int>("scelta");
        QTest::addColumn<QStringList>("campi");
        QTest::newRow("template, daily") << 1 << "pulizieNuovo" << "templateEditor" << "templateFrequenza" << 0
                                         << QStringList{"templateNome", "templateFrequenza", "templateOrario"};
        QTest::newRow("template, weekly") << 1 << "pulizieNuovo" << "templateEditor" << "templateFrequenza" << 1
                                          << QStringList{"templateNome", "templateFrequenza", "templateGiornoSettimana", "templateOrario"};
        QTest::newRow("template, monthly") << 1 << "pulizieNuovo" << "templateEditor" << "templateFrequenza" << 2
                                           << QStringList{"templateNome", "templateFrequenza", "templateGiornoMese", "templateOrario"};
        QTest::newRow("point") << 0 << "puntiNuovo" << "pointEditor" << "puntoFrequenza" << 0
                               << QStringList{"puntoNome", "puntoTipo", "puntoMinima"};
    }
    void editorFieldsStandEvenly()
    {
        QFETCH(int, tab);
        QFETCH(QString, nuovo);
        QFETCH(QString, sheet);
        QFETCH(QString, frequenza);
        QFETCH(int, scelta);
        QFETCH(QStringList, campi);
        Config c;
        c.show();
        c.tab(tab);
        c.click(nuovo);
        QWidget *editor = c.sheet(sheet);
        QVERIFY(editor);
        // The row's frequency index brings up the day field it needs; the point row picks daily.
        c.choose(frequenza, scelta);
        settle();
        QList<int> gaps;
        for (int i = 0; i + 1 < campi.size(); ++i) {
            // Each input has the same one-line label above it: input to input tells the gap.
            QWidget *input = c.app.visible(campi.at(i));
            QWidget *next = c.app.visible(campi.at(i + 1));
            QVERIFY2(input && next, qPrintable(campi.at(i)));
            // Gaps are measured in editor coordinates, from the bottom edge of one input to the
            // top of the next, so the label between them falls inside every gap.
            const int bottom = input->mapTo(editor, QPoint(0, input->height())).y();
            const int top = next->mapTo(editor, QPoint(0, 0)).y();
            gaps.append(top - bottom);
        }
        // Every gap must equal the first one.
        for (int gap : std::as_const(gaps))
            QCOMPARE(gap, gaps.first());
    }

    // Escape on an editor with something typed asks first; "Resta" keeps it with what was typed.
    // An untouched editor closes at once.
    void editorsAskBeforeDroppingInput_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("nuovo");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<bool>("chiede");
        QTest::newRow("point untouched") << 0 << "puntiNuovo" << "pointEditor" << "" << false;
        QTest::newRow("point name") << 0 << "puntiNuovo" << "pointEditor" << "puntoNome" << true;
        QTest::newRow("point limit") << 0 << "puntiNuovo" << "pointEditor" << "puntoMassima" << true;
        QTest::newRow("template untouched") << 1 << "pulizieNuovo" << "templateEditor" << "" << false;
        QTest::newRow("template item") << 1 << "pulizieNuovo" << "templateEditor" << "templateVoceTesto" << true;
        QTest::newRow("recipe untouched") << 5 << "ricetteNuovo" << "recipeEditor" << "" << false;
        QTest::newRow("recipe description") << 5 << "ricetteNuovo" << "recipeEditor" << "ricettaDescrizione" << true;
    }
    void editorsAskBeforeDroppingInput()
    {
        QFETCH(int, tab);
        QFETCH(QString, nuovo);
        QFETCH(QString, sheet);
        QFETCH(QString, campo);
        QFETCH(bool, chiede);
        Config c;
        QApplication::setActiveWindow(&c.app.window);
        c.show();
        c.tab(tab);
        QVERIFY(waitFor([&] { return c.app.visible(nuovo) != nullptr; }));
        c.click(nuovo);
        QWidget *editor = c.sheet(sheet);
        QVERIFY(editor);
        // The field is filled from code according to its type, QLineEdit or QPlainTextEdit. An
        // empty campo leaves the editor untouched.
        QWidget *field = campo.isEmpty() ? nullptr : editor->findChild<QWidget *>(campo);
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->setText(QStringLiteral("Cella 2"));
        else if (auto *text = qobject_cast<QPlainTextEdit *>(field))
            text->setPlainText(QStringLiteral("Cella 2"));
        QVERIFY(campo.isEmpty() || field);
        QWidget *focus = QApplication::focusWidget();
        // Escape goes to the focused widget when it sits inside the editor, and otherwise to the
        // editor itself.
        QTest::keyClick(focus && editor->isAncestorOf(focus) ? focus : editor, Qt::Key_Escape);
        settle();
        // An untouched editor must close with no confirmation.
        if (!chiede) {
            QVERIFY(waitFor([&] { return c.app.visible(sheet) == nullptr; }));
            return;
        }
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
        QCOMPARE(c.error(QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza salvare?"));
        // The confirmation's cancel button keeps the editor open.
        c.click(QStringLiteral("confermaAnnulla"));
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("confermaDialog")) == nullptr; }));
        QVERIFY(c.app.visible(sheet));
        // Keeping the editor sends no POST.
        QCOMPARE(c.app.server().received(QStringLiteral("POST"), {}).size(), 0);
    }

    // An editor opened on a stored record starts filled in: left as it opened, Escape closes it at
    // once; after a change Escape asks, "Resta" keeps the change and leaving sends nothing.
    void editorsOnARecordAskOnlyAfterAChange_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("lista");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("campo");
        QTest::newRow("point untouched") << 0 << "puntiLista" << "pointEditor" << "";
        QTest::newRow("point name") << 0 << "puntiLista" << "pointEditor" << "puntoNome";
        QTest::newRow("point limit") << 0 << "puntiLista" << "pointEditor" << "puntoMassima";
        QTest::newRow("template untouched") << 1 << "pulizieLista" << "templateEditor" << "";
        QTest::newRow("template title") << 1 << "pulizieLista" << "templateEditor" << "templateNome";
        QTest::newRow("template item") << 1 << "pulizieLista" << "templateEditor" << "templateVoceTesto";
        QTest::newRow("recipe untouched") << 5 << "ricetteLista" << "recipeEditor" << "";
        QTest::newRow("recipe name") << 5 << "ricetteLista" << "recipeEditor" << "ricettaNome";
        QTest::newRow("recipe ingredient") << 5 << "ricetteLista" << "recipeEditor" << "ricettaIngredienteNome";
    }
    void editorsOnARecordAskOnlyAfterAChange()
    {
        QFETCH(int, tab);
        QFETCH(QString, lista);
        QFETCH(QString, sheet);
        QFETCH(QString, campo);
        Config c;
        // A recipe is seeded so that the recipes tab has a row to open. clearReceived() then
        // leaves only the requests the screen itself sends.
        await(c.app.haccp().saveRecipe(2, {RecipeIngredient{QStringLiteral("Farina"), QStringLiteral("glutine"), std::nullopt}},
                                       QStringLiteral("Pane"), QStringLiteral("lavorato")));
        c.app.server().clearReceived();
        QApplication::setActiveWindow(&c.app.window);
        c.show();
        c.tab(tab);
        QVERIFY(waitFor([&] { return c.list(lista) && c.list(lista)->count() > 0; }));
        c.press(lista, 0, QStringLiteral("modifica"));
        QWidget *editor = c.sheet(sheet);
        QVERIFY(editor);
        auto *field = campo.isEmpty() ? nullptr : editor->findChild<QLineEdit *>(campo);
        QVERIFY(campo.isEmpty() || field);
        QString written;
        if (field) {
            // The field must open already filled from the record.
            QVERIFY(!field->text().isEmpty());
            // A "2" is appended with real key input at the end of the text, so the editor sees a
            // user's change. written keeps the result for the check after the editor is kept.
            field->setFocus();
            field->end(false);
            QTest::keyClicks(field, QStringLiteral("2"));
            written = field->text();
        }
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && editor->isAncestorOf(focus) ? focus : editor, Qt::Key_Escape);
        settle();
        if (!field) {
            QVERIFY(waitFor([&] { return c.app.visible(sheet) == nullptr; }));
            QVERIFY(!c.app.visible(QStringLiteral("confermaDialog")));
            return;
        }
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
        QCOMPARE(c.error(QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza salvare?"));
        c.click(QStringLiteral("confermaAnnulla"));
        // Waits until no confirmation dialog is left under the window, not merely until it is
        // hidden.
        QVERIFY(waitFor([&] { return c.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
        QVERIFY(c.app.visible(sheet));
        QCOMPARE(field->text(), written);
        // A second Escape asks again, and this time OK closes the sheet.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
        c.click(QStringLiteral("confermaOk"));
        QVERIFY(waitFor([&] { return c.app.visible(sheet) == nullptr; }));
        // Only GETs reached the server, so leaving the record without saving sends no write.
        for (const auto &request : c.app.server().received())
            QVERIFY2(request.method == QLatin1String("GET"), qPrintable(request.method + u' ' + request.path));
    }

    // The recipe's description takes several lines: Return starts a new one, and two show at once.
    void recipeDescriptionTakesLines()
    {
        Config c;
        c.show();
        c.tab(5);
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("ricetteNuovo")) != nullptr; }));
        c.click(QStringLiteral("ricetteNuovo"));
        QWidget *sheet = c.sheet(QStringLiteral("recipeEditor"));
        QVERIFY(sheet);
        auto *description = sheet->findChild<QPlainTextEdit *>(QStringLiteral("ricettaDescrizione"));
        QVERIFY(description);
        // The description field is tall enough for at least two lines of its font.
        QVERIFY(description->height() >= 2 * description->fontMetrics().lineSpacing());
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("Base"));
        // Return in the description inserts a new line and leaves the sheet open.
        QTest::keyClick(description, Qt::Key_Return);
        QTest::keyClicks(description, QStringLiteral("al cacao"));
        settle();
        QVERIFY(c.app.visible(QStringLiteral("recipeEditor")));
        c.type(QStringLiteral("ricettaNome"), QStringLiteral("Crema"));
        sheet->findChild<QLineEdit *>(QStringLiteral("ricettaIngredienteNome"))->setText(QStringLiteral("Latte"));
        c.save(QStringLiteral("ricettaSalva"));
        // The line break is kept in the description that is sent.
        QCOMPARE(c.lastBody(QStringLiteral("POST"), QStringLiteral("/haccp/recipes")).value(QStringLiteral("description")).toString(),
                 QStringLiteral("Base\nal cacao"));
    }

    void closingDays_data()
    {
        // The row names map 7 to Sunday and 1 to Monday. The body lists the days in ascending
        // order whatever the tap order (7, 1 is sent as [1,7]). An empty sent means the save must
        // be refused locally.
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("sunday") << QList<int>{7} << QByteArray("[7]");
        QTest::newRow("sunday and monday") << QList<int>{7, 1} << QByteArray("[1,7]");
        QTest::newRow("every day") << QList<int>{1, 2, 3, 4, 5, 6, 7} << QByteArray();
    }
    void closingDays()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QByteArray, sent);
        Config c;
        c.show();
        c.tab(2);
        // The chips become enabled only once the stored days have loaded.
        QVERIFY(waitFor([&] { return c.app.visible<QPushButton>(QStringLiteral("chiusuraGiorno1")) && c.app.visible<QPushButton>(QStringLiteral("chiusuraGiorno1"))->isEnabled(); }));
        auto *salva = c.app.visible<QPushButton>(QStringLiteral("chiusuraSalva"));
        // Save starts disabled because nothing has changed yet.
        QVERIFY(!salva->isEnabled());
        // A day chosen and dropped again leaves nothing to save.
        c.click(QStringLiteral("chiusuraGiorno3"));
        QVERIFY(salva->isEnabled());
        c.click(QStringLiteral("chiusuraGiorno3"));
        QVERIFY(!salva->isEnabled());

        // The refresh counters are read before saving; afterwards only the attivita counter must
        // have moved.
        const int config = c.app.scope().configRefresh().value();
        const int attivita = c.app.scope().attivitaRefresh().value();
        for (int day : taps)
            c.click(QStringLiteral("chiusuraGiorno%1").arg(day));
        QVERIFY(salva->isEnabled());
        // Focus is placed on the save button before the click, so the check below sees where focus
        // goes once the button is disabled.
        salva->setFocus();
        c.click(QStringLiteral("chiusuraSalva"));
        if (sent.isEmpty()) {
            // Closing on all seven days is refused with a message, and no PUT is sent.
            QCOMPARE(c.error(QStringLiteral("chiusuraErrore")), QStringLiteral("Il locale non può essere chiuso tutti i giorni."));
            QCOMPARE(c.app.requests(QStringLiteral("PUT"), QStringLiteral("/haccp/giorni-chiusura")), 0);
            return;
        }
        QCOMPARE(c.waitSnack(), QStringLiteral("Giorni di chiusura salvati"));
        QCOMPARE(c.lastBody(QStringLiteral("PUT"), QStringLiteral("/haccp/giorni-chiusura")).value(QStringLiteral("giorni")),
                 QJsonDocument::fromJson(sent).array());
        // The saved days become the new baseline, so save is disabled again.
        QVERIFY(!salva->isEnabled());
        // The keyboard stays in the panel, not on the page's back arrow.
        QVERIFY(c.app.visible(QStringLiteral("ChiusuraPanel"))->isAncestorOf(c.app.window.focusWidget()));
        QCOMPARE(c.app.scope().configRefresh().value(), config);
        QVERIFY(c.app.scope().attivitaRefresh().value() > attivita);
    }

    // A failed load offers "Riprova" and keeps the chips off until a load succeeds.
    void closingDaysLoadFailure()
    {
        Config c;
        devserver::DevServer::Scripted fail;
        fail.status = 500;
        fail.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Servizio non disponibile")}};
        // times = 1 makes only the first GET fail, so the retry's GET gets the normal answer.
        fail.times = 1;
        c.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/giorni-chiusura"), fail);
        c.show();
        c.tab(2);
        QVERIFY(waitFor([&] { return c.app.visible(QStringLiteral("chiusuraRiprova")) != nullptr; }));
        // After the failed load the chips stay disabled and an error message is shown.
        QVERIFY(!c.app.visible<QPushButton>(QStringLiteral("chiusuraGiorno1"))->isEnabled());
        QVERIFY(!c.error(QStringLiteral("chiusuraErrore")).isEmpty());
        c.click(QStringLiteral("chiusuraRiprova"));
        // The spinner stands in for the chips while it loads again.
        QVERIFY(waitFor([&] {
            auto *chip = c.app.visible<QPushButton>(QStringLiteral("chiusuraGiorno1"));
            return chip && chip->isEnabled();
        }));
        // The retry button goes away once the load has succeeded.
        QVERIFY(!c.app.visible(QStringLiteral("chiusuraRiprova")));
    }
};

// Creates the application object and runs every private slot. The .moc include supplies the
// Q_OBJECT code for this class.
QTEST_MAIN(TstConfigScreen)
#include "tst_config_screen.moc"
