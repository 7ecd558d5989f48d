#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/theme/tema_applicato.h"
#include "support/contrast.h"
#include "support/fake_clock.h"
#include "support/standin_app.h"
#include "support/test_platform.h"
#include "core/utils/async.h"
#include "features/config/config_screen.h"
#include "features/expiry/lots_screen.h"
#include "features/scanner/lot_detail_screen.h"
#include "features/temperature/temperature_widgets.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/interruttore.h"
#include "widgets/menu_utente.h"
#include "widgets/rotella.h"
#include "widgets/rotella_attesa.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMap>
#include <QRawFont>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <memory>

using namespace haccp;
using test::await;
using test::contrast;
using test::luminance;
using test::strongest;

namespace {

// A card of the theme, shown, as the forms hold their fields.
struct Card {
    explicit Card(bool dark)
    {
        applyApplicationTheme(dark ? buildDarkTheme() : buildLightTheme());
        card.setProperty("card", true);
        card.resize(420, 160);
        column = new QVBoxLayout(&card);
        column->setContentsMargins(20, 20, 20, 20);
    }
    void show()
    {
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
    }
    QImage grab(QWidget *w) const { return w->grab().toImage(); }
    QColor surface() const { return grab(const_cast<QFrame *>(&card)).pixelColor(card.width() / 2, 4); }
    QFrame card;
    QVBoxLayout *column;
};


// ---- a change of theme with a page open ----

// Odd time-outs for the client's calls: a call in flight holds a timer of one of them on the fake
// clock, which says when every page has what it asked for.
constexpr ApiTimeouts kTempiRiconoscibili{15'011, 30'011, 60'011};

bool chiamateInVolo(test::StandInApp &f)
{
    auto &clock = f.api.clock();
    return clock.hasActiveTimer(kTempiRiconoscibili.connectMs) || clock.hasActiveTimer(kTempiRiconoscibili.receiveMs)
           || clock.hasActiveTimer(kTempiRiconoscibili.sendMs);
}

bool attesaVisibile(const QWidget &window)
{
    const auto giri = window.findChildren<RotellaAttesa *>();
    for (const RotellaAttesa *r : giri) {
        if (r->isVisible())
            return true;
    }
    const auto rotelle = window.findChildren<Rotella *>();
    for (const Rotella *r : rotelle) {
        if (r->isVisible() && r->isRunning())
            return true;
    }
    return false;
}

// An animation that ends (a chart's series drawn in): the spinners, which turn for ever, are
// waited for as spinners.
bool animazioneInCorso(const QWidget &window)
{
    QList<QAbstractAnimation *> animazioni = window.findChildren<QAbstractAnimation *>();
    // A chart's items live in its scene, outside the window's tree of objects.
    const auto viste = window.findChildren<QGraphicsView *>();
    for (const QGraphicsView *vista : viste) {
        if (!vista->scene())
            continue;
        const auto items = vista->scene()->items();
        for (QGraphicsItem *item : items) {
            if (QGraphicsObject *o = item->toGraphicsObject())
                animazioni += o->findChildren<QAbstractAnimation *>();
        }
    }
    return std::any_of(animazioni.begin(), animazioni.end(),
                       [](const QAbstractAnimation *a) { return a->state() == QAbstractAnimation::Running && a->loopCount() != -1; });
}

// The window once it has settled: every call answered, no spinner, no animation, the same picture
// twice over.
QImage quadroFermo(test::StandInApp &f)
{
    QImage prima;
    for (int giro = 0; giro < 40; ++giro) {
        test::waitFor([&f] { return !chiamateInVolo(f) && !attesaVisibile(f.window) && !animazioneInCorso(f.window); });
        test::settle();
        QImage ora = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (ora == prima)
            return ora;
        prima = std::move(ora);
    }
    return prima;
}

void clicca(test::StandInApp &f, const QString &name)
{
    QWidget *w = nullptr;
    test::waitFor([&] { return (w = f.visible(name)) != nullptr; });
    if (!w)
        qFatal("nothing shown named %s", qPrintable(name));
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A click after the one before has shown what it opens.
void cliccaPoi(test::StandInApp &f, const QString &prima, const QString &poi)
{
    clicca(f, prima);
    static_cast<void>(quadroFermo(f));
    clicca(f, poi);
}

// A tap on the first point's card of the temperatures page.
void apriGrafico(test::StandInApp &f)
{
    temperatura::GrigliaPunti *griglia = nullptr;
    test::waitFor([&] { return (griglia = f.visible<temperatura::GrigliaPunti>(QStringLiteral("temperatureGriglia"))) != nullptr; });
    if (!griglia)
        qFatal("no points on the temperatures page");
    QTest::mouseClick(griglia, Qt::LeftButton, {}, griglia->cardRect(0).center());
}

void schedaConfigurazione(test::StandInApp &f, int scheda)
{
    ConfigScreen *config = nullptr;
    test::waitFor([&] { return (config = f.visible<ConfigScreen>(QStringLiteral("ConfigScreen"))) != nullptr; });
    if (!config)
        qFatal("no configuration page");
    config->tabs()->setCurrentIndex(scheda);
}

ExpiryItem voceDemo(test::StandInApp &f, qint64 id)
{
    const QList<ExpiryItem> all = test::await(f.haccp().listExpiryItems(QStringLiteral("active")));
    for (const ExpiryItem &e : all) {
        if (e.id == id)
            return e;
    }
    qFatal("no product %lld", id);
}

// A page a person reaches: a location of the router, then what they do there to get to it.
struct PaginaProvata {
    const char *nome;
    const char *luogo;
    void (*poi)(test::StandInApp &);
};

const PaginaProvata kPagine[] = {
    {"home", "/home", nullptr},
    {"non conformità", "/home/non-conformita", nullptr},
    {"user menu over home", "/home", [](test::StandInApp &f) { mostraMenuUtente(&f.window); }},
    {"drawer", "/home", [](test::StandInApp &f) { clicca(f, QStringLiteral("railMenu")); }},
    {"scanner", "/home", [](test::StandInApp &f) { clicca(f, QStringLiteral("scaffoldScanLotto")); }},
    {"cleaning", "/checklist", nullptr},
    {"cleaning checklist", "/checklist", [](test::StandInApp &f) { clicca(f, QStringLiteral("checklistScheda_2")); }},
    {"frying oil", "/olio", nullptr},
    {"temperatures", "/temperature", nullptr},
    {"fridge tour", "/temperature", [](test::StandInApp &f) { clicca(f, QStringLiteral("temperatureGiro")); }},
    {"a point's chart", "/temperature", apriGrafico},
    {"expiry", "/expiry", nullptr},
    {"a product's lots", "/expiry", [](test::StandInApp &f) { apriLotti(f.app, voceDemo(f, 1), false); }},
    {"a lot's card", "/expiry", [](test::StandInApp &f) { spawn(openLotCard(f.app, QStringLiteral("demoLottoPC77"))); }},
    {"history", "/history", nullptr},
    {"documents", "/documents", nullptr},
    {"goods", "/merce", nullptr},
    {"all products", "/merce/magazzino", nullptr},
    {"goods receiving", "/ricevimento", nullptr},
    {"suppliers", "/fornitori", nullptr},
    {"a supplier", "/fornitori/1", nullptr},
    {"what to cook", "/cosa-cucino", nullptr},
    {"users", "/admin/users", nullptr},
    {"configuration", "/config", nullptr},
    {"configuration, cleanings", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 1); }},
    {"configuration, closing days", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 2); }},
    {"configuration, probes", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 3); }},
    {"configuration, printer", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 4); }},
    {"configuration, recipes", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 5); }},
    {"configuration, Telegram", "/config", [](test::StandInApp &f) { schedaConfigurazione(f, 6); }},
    {"video guides", "/home", [](test::StandInApp &f) { cliccaPoi(f, QStringLiteral("railMenu"), QStringLiteral("drawerGuideVideo")); }},
    // Sheets and dialogs open at the change (the automatic theme follows the system's at any time).
    {"closing a non-conformity", "/home/non-conformita", [](test::StandInApp &f) { clicca(f, QStringLiteral("ncChiudi")); }},
    {"an alarm", "/temperature", [](test::StandInApp &f) { clicca(f, QStringLiteral("sintesiAllarmi")); }},
    {"overdue tasks", "/temperature", [](test::StandInApp &f) { clicca(f, QStringLiteral("arretratiGruppo")); }},
    {"a reading", "/temperature",
     [](test::StandInApp &f) {
         apriGrafico(f);
         static_cast<void>(quadroFermo(f));
         clicca(f, QStringLiteral("graficoRegistra"));
     }},
    {"an oil change", "/olio", [](test::StandInApp &f) { clicca(f, QStringLiteral("olioCambio")); }},
    {"what to register", "/expiry", [](test::StandInApp &f) { clicca(f, QStringLiteral("expiryAggiungi")); }},
    {"a new product", "/expiry", [](test::StandInApp &f) { cliccaPoi(f, QStringLiteral("expiryAggiungi"), QStringLiteral("scelta_prodotto")); }},
    {"a line of goods", "/ricevimento", [](test::StandInApp &f) { clicca(f, QStringLiteral("ricevimentoAggiungiRiga")); }},
    {"a new supplier", "/fornitori", [](test::StandInApp &f) { clicca(f, QStringLiteral("fornitoriAggiungi")); }},
    {"an invitation", "/admin/users", [](test::StandInApp &f) { clicca(f, QStringLiteral("usersInvita")); }},
};

// The pages of the shell's branches and of the drawer, the full pages reached from them and the
// menu and drawer over them: signed in as the demo venue's manager, in a window of 1280 × 800.
class PagineDemo {
public:
    PagineDemo()
        : f(test::ApiFixture::kManager, {1280, 800}, [](test::ApiFixture &api) {
              const QString demo = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json");
              const QString error = api.server().store().loadFile(demo);
              if (!error.isEmpty())
                  qFatal("%s", qPrintable(error));
              api.scope().setApiTimeouts(kTempiRiconoscibili);
          })
    {
        // A caret that blinks would make two pictures of one page differ.
        QApplication::setCursorFlashTime(0);
    }

    void tema(bool scuro)
    {
        test::await(f.scope().themeMode().set(scuro ? ThemeMode::Dark : ThemeMode::Light));
    }

    // The page built anew in the theme in force: the shell and every page over it go first.
    void apri(const PaginaProvata &pagina, bool scuro)
    {
        chiudiTuttoSopra(&f.window);
        f.router().rootNavigator()->truncate(0);
        test::settle();
        f.router().go(QString::fromUtf8(pagina.luogo));
        if (pagina.poi) {
            static_cast<void>(quadroFermo(f));
            pagina.poi(f);
        }
        static_cast<void>(quadroFermo(f));
        // Polished once more, as a change of theme polishes every widget: a field polished while
        // it holds the focus takes the height of its focused border, one polished before its focus
        // keeps the other, and that is no colour left behind.
        applyApplicationTheme(scuro ? buildDarkTheme() : buildLightTheme());
    }

    test::StandInApp f;
};

struct Differenza {
    qsizetype pixel = 0;
    QRect dove;
    // The picture after the change with the differing pixels in magenta.
    QImage segnate;
};

// The text cursor of the field with the focus, in the window: a field polished while focused may
// place it a pixel over, which is no colour of a theme.
QRect cursoreDelTesto(const QWidget &window)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != &window || !focus->testAttribute(Qt::WA_InputMethodEnabled))
        return {};
    // A text area gives it in its viewport's coordinates.
    const auto *area = qobject_cast<QAbstractScrollArea *>(focus);
    const QWidget *origine = area ? area->viewport() : focus;
    const QRect at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return QRect(origine->mapTo(&window, at.topLeft()), at.size()).adjusted(-3, -2, 3, 2);
}

// Pixels whose colour differs by more than the rounding of a blend, outside `fuori`.
Differenza confronta(const QImage &cambiata, const QImage &nuova, const QRect &fuori)
{
    Differenza d;
    if (cambiata.size() != nuova.size()) {
        d.pixel = -1;
        return d;
    }
    for (int y = 0; y < cambiata.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(cambiata.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(nuova.constScanLine(y));
        for (int x = 0; x < cambiata.width(); ++x) {
            if (fuori.contains(x, y))
                continue;
            if (std::abs(qRed(ra[x]) - qRed(rb[x])) > 2 || std::abs(qGreen(ra[x]) - qGreen(rb[x])) > 2
                || std::abs(qBlue(ra[x]) - qBlue(rb[x])) > 2) {
                if (d.segnate.isNull())
                    d.segnate = cambiata.copy();
                d.segnate.setPixel(x, y, qRgb(255, 0, 255));
                ++d.pixel;
                d.dove |= QRect(x, y, 1, 1);
            }
        }
    }
    return d;
}

// What went wrong, with the two pictures and their difference saved for a person to look at.
QString descrivi(const QString &nome, const QImage &cambiata, const QImage &nuova, const Differenza &d)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tst_theme-XXXXXX"));
    dir.setAutoRemove(false);
    const QString base = dir.path() + u'/';
    cambiata.save(base + QStringLiteral("cambiata.png"));
    nuova.save(base + QStringLiteral("nuova.png"));
    if (d.pixel < 0)
        return QStringLiteral("%1: the window changed size; after the change: %2cambiata.png, built anew: %2nuova.png").arg(nome, base);
    d.segnate.save(base + QStringLiteral("differenza.png"));
    return QStringLiteral("%1: %2 pixels differ in (%3,%4 %5×%6); after the change: %7cambiata.png, built anew: %7nuova.png, "
                          "the difference in magenta: %7differenza.png")
        .arg(nome)
        .arg(d.pixel)
        .arg(d.dove.x())
        .arg(d.dove.y())
        .arg(d.dove.width())
        .arg(d.dove.height())
        .arg(base);
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void storedMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << QString() << int(ThemeMode::System);
        QTest::newRow("dark") << "dark" << int(ThemeMode::Dark);
        QTest::newRow("light") << "light" << int(ThemeMode::Light);
        QTest::newRow("anything else") << "notte" << int(ThemeMode::System);
    }
    void storedMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs);
        if (!stored.isNull())
            await(storage.setDarkMode(stored));
        QCOMPARE(int(ThemeModeController(storage).mode()), mode);
    }

    void choosingSystem_storesAuto()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs);
        await(storage.setDarkMode(QStringLiteral("dark")));
        ThemeModeController controller(storage);
        await(controller.set(ThemeMode::System));
        QCOMPARE(storage.darkMode(), QStringLiteral("auto"));
        QCOMPARE(int(controller.mode()), int(ThemeMode::System));
    }

    void helpers_followTheThemeInForce()
    {
        QWidget widget;
        auto *child = new QWidget(&widget);
        QApplication::setPalette(buildDarkTheme().palette);
        QCOMPARE(dangerOf(child).rgba(), 0xFFF87171u);
        QCOMPARE(accentOf(child).rgba(), 0xFF14B8A6u);
        QApplication::setPalette(buildLightTheme().palette);
        QCOMPARE(dangerOf(child).rgba(), 0xFFDC2626u);
        QCOMPARE(warningOf(child).rgba(), 0xFFC2410Cu);
        // A style sheet that paints the widget dark does not make the theme dark.
        child->setStyleSheet(QStringLiteral("background: #000000;"));
        QVERIFY(!isDarkContext(child));
        // A page that fixes its own theme (the start-up page) is read as such.
        widget.setProperty(kTemaScuroProperty, true);
        QVERIFY(isDarkContext(child));
    }

    // A change of theme reaches a widget many times (the palette, then every style sheet polished
    // again): its colours are applied once per change, so the window repaints at once.
    void followers_applyOncePerChange()
    {
        const AppTheme light = buildLightTheme();
        const AppTheme dark = buildDarkTheme();
        QApplication::setPalette(light.palette);
        qApp->setStyleSheet(light.styleSheet);
        QWidget top;
        auto *child = new QWidget(&top);
        auto *label = new QLabel(QStringLiteral("Frigo"), child);
        int tops = 0;
        int labels = 0;
        onThemeChange(&top, [&] {
            ++tops;
            child->setStyleSheet(QStringLiteral("background: %1;").arg(themeColors(isDarkContext(child)).surface.name()));
        });
        onThemeChange(label, [&] {
            ++labels;
            label->setStyleSheet(QStringLiteral("color: %1;").arg(mutedOf(label).name()));
        });
        top.show();
        QCoreApplication::processEvents();
        tops = labels = 0;
        for (const AppTheme *theme : {&dark, &light}) {
            QApplication::setPalette(theme->palette);
            qApp->setStyleSheet(theme->styleSheet);
            QCoreApplication::processEvents();
        }
        QCOMPARE(tops, 2);
        QCOMPARE(labels, 2);
        // The colours follow the theme in force.
        QCOMPARE(label->styleSheet(), QStringLiteral("color: %1;").arg(themeColors(false).muted.name()));
        qApp->setStyleSheet(QString());
    }

    void selectedText_isReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Editors open with their first field's text selected: it must stay readable.
    void selectedText_isReadable()
    {
        QFETCH(bool, dark);
        Card host(dark);
        auto *field = new QLineEdit(QStringLiteral("  MMMMMMMM"), &host.card);
        host.column->addWidget(field);
        host.show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const auto cursorX = [field](int at) {
            field->setCursorPosition(at);
            return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        const int gapX = (cursorX(1) + cursorX(2)) / 2;
        const int textFrom = cursorX(2);
        const int textTo = cursorX(int(field->text().size()));
        field->selectAll();
        const QImage image = host.grab(field);
        const int y = field->height() / 2;
        const QColor selection = image.pixelColor(gapX, y);
        QVERIFY2(selection != image.pixelColor(field->width() - 6, y), "nothing looks selected");
        const double text = strongest(image, QRect(textFrom, y - 5, textTo - textFrom, 10), selection);
        QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("selected text at %1:1 on %2").arg(text).arg(selection.name())));
        applyApplicationTheme(buildLightTheme());
    }

    void boxesAndSwitches_standOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("isSwitch");
        QTest::addColumn<bool>("checked");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s box", theme) << dark << false << false;
            QTest::addRow("%s ticked box", theme) << dark << false << true;
            QTest::addRow("%s switch off", theme) << dark << true << false;
            QTest::addRow("%s switch on", theme) << dark << true << true;
        }
    }
    // An unticked box or a switch off on a card is seen at 3:1 at least, ticked or on too.
    void boxesAndSwitches_standOut()
    {
        QFETCH(bool, dark);
        QFETCH(bool, isSwitch);
        QFETCH(bool, checked);
        Card host(dark);
        QCheckBox *box = isSwitch ? new Interruttore(QStringLiteral("Attivo"), &host.card)
                                  : new QCheckBox(QStringLiteral("Attivo"), &host.card);
        box->setChecked(checked);
        host.column->addWidget(box);
        host.show();
        QRect mark;
        if (auto *sw = qobject_cast<Interruttore *>(box)) {
            mark = sw->trackRect();
        } else {
            QStyleOptionButton option;
            option.initFrom(box);
            mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        }
        const QImage image = host.grab(box);
        const QColor surface = host.surface();
        const double seen = strongest(image, mark, surface);
        QVERIFY2(seen >= 3, qPrintable(QStringLiteral("%1:1 on %2").arg(seen).arg(surface.name())));
        applyApplicationTheme(buildLightTheme());
    }

    void dropDown_staysInsideTheField_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The arrow is drawn on the field: no box of its own, nothing past the rounded border.
    void dropDown_staysInsideTheField()
    {
        QFETCH(bool, dark);
        Card host(dark);
        auto *combo = new QComboBox(&host.card);
        combo->addItems({QStringLiteral("Frigorifero"), QStringLiteral("Congelatore")});
        host.column->addWidget(combo);
        host.show();
        const QImage image = host.grab(&host.card);
        const QRect field = combo->geometry();
        const QColor inside = image.pixelColor(field.center().x(), field.top() + 4);
        // The right border, corners included, is the mirror of the left one: nothing of the arrow's
        // part covers it.
        for (int k = 0; k < 4; ++k) {
            for (int y = field.top(); y <= field.bottom(); ++y) {
                const QColor left = image.pixelColor(field.left() + k, y);
                const QColor right = image.pixelColor(field.right() - k, y);
                QVERIFY2(contrast(left, right) < 1.15, qPrintable(QStringLiteral("%1 on the right, %2 on the left, %3 px in, row %4")
                                                                      .arg(right.name(), left.name()).arg(k).arg(y - field.top())));
            }
        }
        const int top = field.top() + 4;
        const int bottom = field.bottom() - 4;
        // The arrow is still there to see.
        const QRect arrow(field.right() - 32, top, 28, bottom - top);
        QVERIFY(strongest(image, arrow, inside) >= 3);
        applyApplicationTheme(buildLightTheme());
    }

    void disabledIcon_asReadableAsItsLabel_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The filled "Salva" of a form while it cannot save: its check icon stays seen.
    void disabledIcon_asReadableAsItsLabel()
    {
        QFETCH(bool, dark);
        Card host(dark);
        auto *salva = new QPushButton(QStringLiteral("Salva"), &host.card);
        salva->setProperty("variant", QStringLiteral("filled"));
        salva->setIcon(materialIcon(QStringLiteral("check"), themeColors(dark).onAccent, 18));
        salva->setIconSize(QSize(18, 18));
        salva->setEnabled(false);
        host.column->addWidget(salva);
        host.show();
        const QImage image = host.grab(salva);
        const QColor background = image.pixelColor(salva->width() / 2, 4);
        const QPixmap alone = salva->icon().pixmap(QSize(18, 18), QIcon::Disabled);
        const double icon = strongest(alone.toImage(), alone.rect(), background);
        QVERIFY2(icon >= 3, qPrintable(QStringLiteral("icon at %1:1").arg(icon)));
        applyApplicationTheme(buildLightTheme());
    }

    // The program carries its own Inter, every weight the code asks for, with its licence; what a
    // label is drawn with is that family at that weight (Inter may be installed here too: the
    // program's resources and font ids prove the program's own).
    void themeFont_isTheProgramsOwn_data()
    {
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << 400;
        QTest::newRow("medium") << 500;
        QTest::newRow("semibold") << 600;
        QTest::newRow("bold") << 700;
        QTest::newRow("extrabold") << 800;
        QTest::newRow("black") << 900;
    }
    void themeFont_isTheProgramsOwn()
    {
        QFETCH(int, weight);
        Card host(false);
        const QList<int> &ids = themeFontIds();
        for (const int id : ids) {
            QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Inter")),
                     qPrintable(QFontDatabase::applicationFontFamilies(id).join(u',')));
        }
        QMap<int, QString> faces;
        const QStringList files = QDir(QStringLiteral(":/fonts/theme")).entryList({QStringLiteral("*.otf")});
        for (const QString &name : files) {
            QFile file(QStringLiteral(":/fonts/theme/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QRawFont face(file.readAll(), 12);
            QCOMPARE(face.familyName(), QStringLiteral("Inter"));
            // The face's own weight class, from its OS/2 table (big-endian, at byte 4).
            const QByteArray os2 = face.fontTable("OS/2");
            QVERIFY(os2.size() >= 6);
            faces.insert((uchar(os2.at(4)) << 8) | uchar(os2.at(5)), name);
        }
        QCOMPARE(ids.size(), files.size());
        QVERIFY2(faces.contains(weight), qPrintable(QStringLiteral("shipped: %1").arg(faces.values().join(u','))));
        QFile licence(QStringLiteral(":/fonts/theme/LICENSE-Inter.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        QVERIFY(licence.readAll().contains("OFL-1.1"));

        auto *plain = new QLabel(QStringLiteral("Temperature"), &host.card);
        auto *heavy = new QLabel(QStringLiteral("Tracciabilità"), &host.card);
        heavy->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: %1;").arg(weight));
        host.column->addWidget(plain);
        host.column->addWidget(heavy);
        host.show();
        for (const QLabel *label : {plain, heavy})
            QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Inter"));
        QCOMPARE(QFontInfo(heavy->font()).weight(), weight);
    }

    void fractionalTextSizes_areKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("px");
        QTest::newRow("muted label") << "muted" << 12.5;
        QTest::newRow("filled button") << "filled" << 14.5;
        QTest::newRow("snack bar") << "snack" << 13.5;
    }
    // A size with a fraction of a pixel is not dropped (as a px size with one is by Qt's sheets): the
    // font asks for it, and Qt, which draws whole pixels, draws the nearest.
    void fractionalTextSizes_areKept()
    {
        QFETCH(QString, kind);
        QFETCH(double, px);
        Card host(false);
        host.card.resize(600, 300);
        test::FakeClock clock;
        new SnackHost(&host.card, clock);
        QWidget *text = nullptr;
        if (kind == QLatin1String("muted")) {
            text = new QLabel(QStringLiteral("Ultima modifica ieri"), &host.card);
            text->setProperty("role", QStringLiteral("muted"));
        } else if (kind == QLatin1String("filled")) {
            text = new QPushButton(QStringLiteral("Registra"), &host.card);
            text->setProperty("variant", QStringLiteral("filled"));
        }
        if (text)
            host.column->addWidget(text);
        host.show();
        if (!text) {
            showAppSnack(&host.card, QStringLiteral("Temperatura registrata"));
            text = host.card.findChild<QLabel *>(QStringLiteral("appSnackText"));
            QVERIFY(text && text->isVisible());
        }
        const QFont font = text->font();
        const double asked = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * text->logicalDpiY() / 72.0;
        QVERIFY2(std::abs(asked - px) < 0.01, qPrintable(QStringLiteral("%1 px asked").arg(asked)));
        QCOMPARE(QFontInfo(text->font()).pixelSize(), qRound(px));
    }

    void snack_standsOutFromThePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Over a card a snack bar shows its own edge and throws a shadow on what lies under it.
    void snack_standsOutFromThePage()
    {
        QFETCH(bool, dark);
        Card host(dark);
        host.card.resize(600, 300);
        test::FakeClock clock;
        new SnackHost(&host.card, clock);
        host.show();
        showAppSnack(&host.card, QStringLiteral("Temperatura registrata"));
        auto *snack = host.card.findChild<QFrame *>(QStringLiteral("appSnack"));
        QVERIFY(snack && snack->isVisible());
        const QImage image = host.grab(&host.card);
        const QRect r = snack->geometry();
        const QColor page = image.pixelColor(30, r.center().y());
        QCOMPARE(page, themeColors(dark).surface);
        const double edge = strongest(image, QRect(r.center().x() - 40, r.top(), 80, 1), page);
        QVERIFY2(edge >= 1.5, qPrintable(QStringLiteral("edge at %1:1 on %2").arg(edge).arg(page.name())));
        const QColor under = image.pixelColor(r.center().x(), r.bottom() + 3);
        QVERIFY2(luminance(under) < luminance(page) && contrast(under, page) >= 1.1,
                 qPrintable(QStringLiteral("%1 under the snack bar, %2 beside it").arg(under.name(), page.name())));
        applyApplicationTheme(buildLightTheme());
    }

    void redButtons_areReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("uscita");
        for (const bool dark : {false, true}) {
            QTest::addRow("%s, Esci senza salvare", dark ? "dark" : "light") << dark << true;
            QTest::addRow("%s, Elimina", dark ? "dark" : "light") << dark << false;
        }
    }
    // The filled red buttons of the questions read at 4.5:1 at least, in both themes.
    void redButtons_areReadable()
    {
        QFETCH(bool, dark);
        QFETCH(bool, uscita);
        Card host(dark);
        host.card.resize(700, 500);
        host.show();
        std::optional<bool> answer;
        spawn([](QWidget *w, bool uscita, std::optional<bool> &a) -> QCoro::Task<> {
            if (uscita) {
                const QString testo = QStringLiteral("Il testo scritto andrà perso.");
                const bool esci = co_await chiediUscitaSenzaSalvare(w, testo);
                a = esci;
            } else {
                ConfermaOptions options;
                options.titolo = QStringLiteral("Eliminare il documento?");
                options.conferma = QStringLiteral("Elimina");
                options.pericolo = true;
                const bool elimina = co_await chiediConferma(w, options);
                a = elimina;
            }
        }(&host.card, uscita, answer));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = host.card.findChild<QDialog *>(QStringLiteral("confermaDialog"))) && dialog->isVisible());
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("confermaOk"));
        QCOMPARE(ok->text(), uscita ? QStringLiteral("Esci senza salvare") : QStringLiteral("Elimina"));
        const QImage image = ok->grab().toImage();
        const QColor fill = image.pixelColor(ok->width() / 2, 3);
        QVERIFY2(fill.red() > fill.green() * 2, qPrintable(fill.name()));
        const double text = strongest(image, QRect(12, ok->height() / 2 - 6, ok->width() - 24, 12), fill);
        QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("text at %1:1 on %2").arg(text).arg(fill.name())));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!*answer);
        applyApplicationTheme(buildLightTheme());
    }

    // A change of theme reaches what the application's sheet draws, and the colours of a hidden
    // widget follow when it is shown, not while it is hidden.
    void aChangeOfTheme_restylesShownAndLaterHidden()
    {
        Card host(false);
        auto *hidden = new QLabel(QStringLiteral("Frigo"), &host.card);
        host.column->addWidget(hidden);
        int applied = 0;
        onThemeChange(hidden, [&] { ++applied; });
        hidden->hide();
        host.show();
        applied = 0;
        const QColor light = host.surface();
        applyApplicationTheme(buildDarkTheme());
        QCoreApplication::processEvents();
        QCOMPARE(host.surface(), themeColors(true).surface);
        QCOMPARE(applied, 0);
        hidden->show();
        QCOMPARE(applied, 1);
        applyApplicationTheme(buildLightTheme());
        QCoreApplication::processEvents();
        QCOMPARE(host.surface(), light);
        QCOMPARE(applied, 2);
    }

    // With a page open, a change of theme either way leaves the window as that page built anew in
    // the new theme: no colour of the old one stays behind.
    void aChangeOfTheme_repaintsThePageOpen_data()
    {
        QTest::addColumn<int>("pagina");
        for (int i = 0; i < int(std::size(kPagine)); ++i)
            QTest::newRow(kPagine[i].nome) << i;
    }
    void aChangeOfTheme_repaintsThePageOpen()
    {
        QFETCH(int, pagina);
        if (!m_demo)
            m_demo = std::make_unique<PagineDemo>();
        PagineDemo &d = *m_demo;
        const PaginaProvata &p = kPagine[pagina];
        QStringList errori;
        d.tema(false);
        d.apri(p, false);
        static_cast<void>(quadroFermo(d.f));
        for (const bool scuro : {true, false}) {
            d.tema(scuro);
            const QImage cambiata = quadroFermo(d.f);
            const QRect cursore = cursoreDelTesto(d.f.window);
            d.apri(p, scuro);
            const QImage nuova = quadroFermo(d.f);
            const Differenza diff = confronta(cambiata, nuova, cursore | cursoreDelTesto(d.f.window));
            if (diff.pixel != 0)
                errori << descrivi(QStringLiteral("%1, %2").arg(QString::fromUtf8(p.nome), scuro ? QStringLiteral("light to dark")
                                                                                                  : QStringLiteral("dark to light")),
                                   cambiata, nuova, diff);
        }
        QVERIFY2(errori.isEmpty(), qPrintable(errori.join(QStringLiteral("\n"))));
    }

    void cleanupTestCase()
    {
        m_demo.reset();
        applyApplicationTheme(buildLightTheme());
    }

private:
    std::unique_ptr<PagineDemo> m_demo;
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
