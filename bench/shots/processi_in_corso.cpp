// Running processes: the blast-chilling panel, its start and conclusion dialogs.

#include "shots.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/processi_in_corso.h"
#include "support/standin_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace haccp;
using namespace haccp::test;
using shots::need;
using shots::row;

namespace {

// 5 March 2026, 10:40. Ragù (1) has been chilling since 10:00 (end 11:30), linked to the stock
// product Ragù di carne (1).
struct Venue {
    StandInApp app;
    explicit Venue(QSize size) : app(ApiFixture::kManager, size)
    {
        // 10:40, so the Ragù cycle has run 40 minutes of the 90 until its planned 11:30 end.
        setNow(app.api, QDate(2026, 3, 5), QTime(10, 40));
        devserver::Store &store = app.server().store();
        store.table(QStringLiteral("expiry_items")).insert(row(R"({"id": 1, "environment_id": 1, "product_name": "Ragù di carne",
            "product_type": "lavorato", "batch_code": "RAG-1", "expiry_date": "2026-03-08", "status": "active",
            "created_at": "2026-03-05T08:00:00+01:00", "qr_token": "tokRagu"})"));
        store.table(QStringLiteral("processi")).insert(row(R"({"id": 1, "environment_id": 1, "tipo": "abbattimento",
            "prodotto": "Ragù di carne", "lotto": "RAG-1", "stato": "in_corso", "iniziato_at": "2026-03-05T10:00:00+01:00",
            "fine_prevista": "2026-03-05T11:30:00+01:00", "temp_iniziale": 75, "expiry_item_id": 1})"));
        app.server().clearReceived();
    }

    // Moving this clock drives the panel's elapsed and overdue times without waiting.
    FakeClock &clock() { return app.api.clock(); }

    // A page over the window with the panel, as the traceability screen holds it.
    ProcessiInCorso *panel()
    {
        // The page is pushed as the router's root. The method returns once the panel has at least
        // one row.
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *p = new ProcessiInCorso(QStringLiteral("abbattimento"), page);
        column->addWidget(p);
        column->addStretch(1);
        AppRouter::of(app.app)->pushRoot(page);
        waitFor([p] { return !p->righe().isEmpty(); });
        settle();
        return p;
    }

    QDialog *dialog(const QString &name)
    {
        QDialog *found = nullptr;
        waitFor([this, &name, &found] {
            // Of several dialogs with the same name, the last visible one is taken, since a closed
            // one may still exist.
            for (auto *d : app.window.findChildren<QDialog *>(name)) {
                if (d->isVisible())
                    found = d;
            }
            return found != nullptr;
        });
        need(found, name);
        return found;
    }

    static void type(QWidget *root, const QString &name, const QString &text)
    {
        auto *edit = root->findChild<QLineEdit *>(name);
        need(edit, name);
        edit->setFocus();
        // Selecting all first makes the insert replace whatever the field held.
        edit->selectAll();
        edit->insert(text); // as typed, accents included
        settle();
    }

    static void click(QWidget *root, const QString &name)
    {
        auto *b = root ? root->findChild<QAbstractButton *>(name) : nullptr;
        need(b, name);
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};

} // namespace

void shots::processiInCorso(const QString &dir)
{
    // One size only, so the pictures are saved without a width tag.
    Venue v(QSize(1000, 700));
    QApplication::setActiveWindow(&v.app.window);
    const auto save = [&](QWidget *w, const QString &name) {
        settle();
        need(w && w->grab().save(dir + u'/' + name + QStringLiteral(".png")), name);
    };
    // A second cycle, tied to no item, starts at 10:40. Fifty minutes later it is 11:30, when Ragù
    // reaches its planned end.
    await(v.app.haccp().avviaProcesso(std::nullopt, QStringLiteral("L7"), QStringLiteral("Brodo di pollo")));
    v.clock().advance(50 * 60 * 1000);
    ProcessiInCorso *p = v.panel();
    // The scene stops unless the panel shows both cycles.
    need(waitFor([p] { return p->righe().size() == 2; }), QStringLiteral("two cycles"));
    save(&v.app.window, QStringLiteral("panel-two-cycles"));
    // Now 12:10:05, so Ragù is 40 minutes and 5 seconds past its 11:30 end.
    v.clock().advance(40 * 60 * 1000 + 5000);
    save(&v.app.window, QStringLiteral("panel-overdue"));
    spawn(avviaAbbattimento(v.app.app));
    save(v.dialog(QStringLiteral("avviaAbbattimentoDialog")), QStringLiteral("start-dialog"));
    v.dialog(QStringLiteral("avviaAbbattimentoDialog"))->reject();
    spawn(p->righe().last()->concludi());
    QDialog *d = v.dialog(QStringLiteral("concludiDialog"));
    // Confirming with the fields still empty brings up the errors shown in the next picture.
    Venue::click(d, QStringLiteral("concludiConferma"));
    save(d, QStringLiteral("conclude-dialog-errors"));
    // Temperature 2 and a destination are filled in before confirming again.
    Venue::type(d, QStringLiteral("concludiTemperatura"), QStringLiteral("2"));
    Venue::type(d, QStringLiteral("concludiDestinazione"), QStringLiteral("cella 2"));
    Venue::click(d, QStringLiteral("concludiConferma"));
    save(v.dialog(QStringLiteral("abbattutoDialog")), QStringLiteral("blast-chilled-offer"));
    // Choosing the label opens the new-label sheet, which is awaited before the last picture.
    Venue::click(v.dialog(QStringLiteral("abbattutoDialog")), QStringLiteral("abbattutoEtichetta"));
    waitFor([&v] { return v.app.visible<NuovaEtichettaSheet>(QStringLiteral("NuovaEtichettaSheet")) != nullptr; });
    settle();
    save(&v.app.window, QStringLiteral("blast-chilled-label-sheet"));
}
