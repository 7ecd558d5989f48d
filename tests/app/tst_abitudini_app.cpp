#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"
#include "widgets/rotella_attesa.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

const QString kMarkup = QStringLiteral("<b>bar</b><br>&lt;X&gt;");

// Whether `label` draws `text` as the characters it holds.
bool mostraLetterale(const QLabel *label)
{
    if (label->textFormat() == Qt::PlainText)
        return true;
    // Markup of our own, with what came from outside escaped.
    return label->textFormat() == Qt::RichText && !label->text().contains(kMarkup);
}

bool inAttesa(const QWidget &window)
{
    const auto spinners = window.findChildren<RotellaAttesa *>();
    return std::any_of(spinners.begin(), spinners.end(), [](const RotellaAttesa *s) { return s->isVisible(); });
}

} // namespace

class AbitudiniAppTest : public QObject {
    Q_OBJECT
private slots:
    // Names from the backend reach the screens as text: "<b>" stays "<b>", a "<br>" breaks no line.
    void everyScreenShowsMarkupInNamesAsText()
    {
        StandInApp app;
        HaccpApi &api = app.haccp();
        await(api.saveTemperaturePoint(QStringLiteral("Frigo ") + kMarkup, QStringLiteral("fridge"), 0, 4, 1,
                                       QStringLiteral("daily")));
        ChecklistItem item;
        item.description = QStringLiteral("Piano ") + kMarkup;
        item.required = true;
        await(api.saveChecklistTemplate(QStringLiteral("Pulizia ") + kMarkup, QStringLiteral("daily"), {item}, std::nullopt));
        CampiFornitore fornitore;
        fornitore.nome = QStringLiteral("Fornitore ") + kMarkup;
        await(api.creaFornitore(fornitore));
        await(api.nuovaFriggitrice(10, QStringLiteral("Friggitrice ") + kMarkup, std::nullopt, QStringLiteral("Girasole"), std::nullopt));
        HaccpApi::NewExpiryItem product;
        product.productName = QStringLiteral("Panna ") + kMarkup;
        product.expiryDate = QDate::currentDate().addDays(3);
        product.notes = QStringLiteral("Nota ") + kMarkup;
        await(api.createExpiryItem(product));

        int seen = 0;
        const QStringList routes{QStringLiteral("/home"),      QStringLiteral("/temperature"), QStringLiteral("/checklist"),
                                 QStringLiteral("/olio"),      QStringLiteral("/expiry"),      QStringLiteral("/history"),
                                 QStringLiteral("/merce"),     QStringLiteral("/merce/magazzino"), QStringLiteral("/fornitori"),
                                 QStringLiteral("/cosa-cucino"), QStringLiteral("/config")};
        for (const QString &route : routes) {
            app.router().go(route);
            QVERIFY2(waitFor([&] {
                         settle();
                         return !inAttesa(app.window);
                     }),
                     qPrintable(route));
            const auto labels = app.window.findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                if (!label->isVisible() || !label->text().contains(kMarkup))
                    continue;
                ++seen;
                QVERIFY2(mostraLetterale(label), qPrintable(route + QStringLiteral(": ") + label->objectName()));
            }
        }
        // The sweep looked at names shown in labels, not only at painted lists.
        QVERIFY(seen > 0);
    }

    // Sign-out and an expired session close what was open over the window, typed text or not: no
    // form stays on top of the login screen.
    void theEndOfTheSessionClosesOpenSheets_data()
    {
        QTest::addColumn<bool>("scaduta");
        QTest::newRow("sign-out") << false;
        QTest::newRow("expired token") << true;
    }
    void theEndOfTheSessionClosesOpenSheets()
    {
        QFETCH(bool, scaduta);
        StandInApp app;
        app.router().go(QStringLiteral("/home"));
        settle();
        auto *content = new QWidget;
        auto *campo = new QLineEdit(QStringLiteral("Mozzarella"), content);
        chiediPrimaDiChiudere(content, [campo] { return !campo->text().isEmpty(); });
        bool closed = false;
        spawn([](QWidget *w, QWidget *c, bool &d) -> QCoro::Task<> {
            co_await BottomSheet::open(w, c);
            d = true;
        }(app.app, content, closed));
        settle();
        QVERIFY(app.window.findChild<BottomSheet *>());
        if (scaduta) {
            app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"),
                                answer(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Sessione scaduta")}}));
            try {
                await(app.haccp().listTemperaturePoints());
            } catch (...) {
            }
        } else {
            await(app.scope().authController().logout());
        }
        QVERIFY(waitFor([&] { return closed; }));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        QVERIFY(!app.visible<BottomSheet>(QStringLiteral("bottomSheet")));
    }
};

QTEST_MAIN(AbitudiniAppTest)
#include "tst_abitudini_app.moc"
