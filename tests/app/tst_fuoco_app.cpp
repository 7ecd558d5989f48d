#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/olio/olio_fogli.h"
#include "support/standin_app.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_shell.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// The focused widget's name and the first named container above it, for the failure messages.
QString dove()
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("<none>");
    QString s = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            return s + QStringLiteral(" in ") + p->objectName();
    }
    return s;
}

bool dentro(const QWidget *container, const QWidget *w)
{
    return container && w && (container == w || container->isAncestorOf(w));
}

StandInApp *attiva(StandInApp &app)
{
    QApplication::setActiveWindow(&app.window);
    return QTest::qWaitForWindowActive(&app.window) ? &app : nullptr;
}

} // namespace

class FuocoAppTest : public QObject {
    Q_OBJECT
private slots:
    // A sheet or a pushed page closes after its save, and the list beneath is built again without
    // the control that opened it: the focus stays in that page, never on the rail's "Menu".
    void afterASave_theFocusStaysInThePage_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::newRow("non-conformity closed from its card") << "nc";
        QTest::newRow("cleaning checklist saved") << "checklist";
    }
    void afterASave_theFocusStaysInThePage()
    {
        QFETCH(QString, caso);
        StandInApp app;
        QVERIFY(attiva(app));
        QWidget *page = nullptr;
        if (caso == QLatin1String("nc")) {
            setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
            app.server().store().table(QStringLiteral("non_conformita"))
                .insert({{QStringLiteral("environment_id"), 1},
                         {QStringLiteral("title"), QStringLiteral("Pulizia non fatta")},
                         {QStringLiteral("severity"), QStringLiteral("alta")},
                         {QStringLiteral("status"), QStringLiteral("aperta")},
                         {QStringLiteral("created_at"), QStringLiteral("2025-03-04T18:00:00+01:00")}});
            app.router().go(QStringLiteral("/home/non-conformita"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ncScheda_1")) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("NonConformitaScreen"));
            QTest::mouseClick(app.visible(QStringLiteral("ncScheda_1"))->findChild<QPushButton *>(QStringLiteral("ncChiudi")),
                              Qt::LeftButton);
            settle();
            auto *azione = app.visible<QComboBox>(QStringLiteral("ncAzione"));
            QVERIFY(azione);
            azione->setCurrentIndex(1);
            QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ncChiudiConferma")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("foglioChiusuraNc")); }));
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("ncScheda_1")); }));
        } else {
            setNow(app.api, QDate(2025, 3, 3), QTime(8, 0));
            const ChecklistTemplate t = await(app.haccp().saveChecklistTemplate(
                QStringLiteral("Cucina"), QStringLiteral("daily"), {ChecklistItem{QStringLiteral("Piani"), false, false, std::nullopt}},
                QStringLiteral("09:00")));
            app.router().go(QStringLiteral("/checklist"));
            const QString card = QStringLiteral("checklistScheda_%1").arg(t.id);
            QVERIFY(waitFor([&] { return app.visible(card) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("ChecklistScreen"));
            QTest::mouseClick(app.visible(card), Qt::LeftButton);
            settle();
            QVERIFY(app.visible(QStringLiteral("checklistSalva")));
            QTest::mouseClick(app.visible(QStringLiteral("checklistSalva")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("ChecklistDetailScreen")); }));
        }
        settle();
        QVERIFY(page);
        QVERIFY2(dentro(page, QApplication::focusWidget()), qPrintable(dove()));
        QVERIFY2(!dentro(app.visible(QStringLiteral("desktopRail")), QApplication::focusWidget()), qPrintable(dove()));
    }

    // A page pushed over the shell goes back to the control that opened it; when that control is
    // gone meanwhile, to the first field of the page beneath.
    void aPushedPage_givesTheFocusBack_data()
    {
        QTest::addColumn<bool>("openerGone");
        QTest::newRow("opener still there") << false;
        QTest::newRow("opener gone") << true;
    }
    void aPushedPage_givesTheFocusBack()
    {
        QFETCH(bool, openerGone);
        StandInApp app;
        QVERIFY(attiva(app));
        app.router().go(QStringLiteral("/temperature"));
        settle();
        QWidget *screen = app.visible(QStringLiteral("TemperatureScreen"));
        QVERIFY(screen);
        auto *scaffold = screen->findChild<ContentScaffold *>();
        // A field and a button of the page's own, the button first in the Tab order.
        auto *field = new QLineEdit(scaffold->body());
        field->setObjectName(QStringLiteral("campoProva"));
        auto *opener = new QPushButton(QStringLiteral("Apri"), scaffold->body());
        opener->setObjectName(QStringLiteral("apriProva"));
        field->show();
        opener->show();
        opener->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        auto *page = new QWidget;
        auto *inside = new QPushButton(QStringLiteral("Dentro"), page);
        app.router().pushRoot(page);
        settle();
        inside->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(inside->hasFocus());
        if (openerGone)
            delete opener;
        app.router().pop(page);
        settle();
        if (openerGone) {
            // The page's first field, wherever it stands in it.
            QVERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()) && dentro(screen, QApplication::focusWidget()),
                     qPrintable(dove()));
        } else {
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(opener));
        }
    }

    // Each branch chosen on the rail with the mouse gives the focus to its page's body: not to the
    // rail, not to the buttons of the page's bar.
    void choosingABranch_focusesItsBody()
    {
        StandInApp app;
        QVERIFY(attiva(app));
        app.router().go(QStringLiteral("/home"));
        settle();
        for (const int branch : {6, 1, 2, 7, 3, 4, 5, 0, 6}) {
            QTest::mouseClick(app.visible(QStringLiteral("railItem%1").arg(branch)), Qt::LeftButton);
            settle();
            QCOMPARE(app.router().currentBranch(), branch);
            QWidget *page = app.router().branchNavigator(branch)->top();
            auto *scaffold = page ? page->findChild<ContentScaffold *>() : nullptr;
            QVERIFY(scaffold);
            QVERIFY2(dentro(scaffold->body(), QApplication::focusWidget()),
                     qPrintable(QStringLiteral("branch %1: %2").arg(branch).arg(dove())));
        }
    }

    // Tab from an oil sheet's main button goes round the sheet's controls only: never onto the
    // sheet's own scroll area, which shows nothing.
    void oilSheet_tabNeverStopsOnTheScrollArea()
    {
        StandInApp app;
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        await(app.haccp().nuovaFriggitrice(10.0, QStringLiteral("Grande"), std::nullopt, QStringLiteral("girasole"), {}));
        app.router().go(QStringLiteral("/olio"));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("olioCambio")) != nullptr; }));
        settle();
        QTest::mouseClick(app.visible(QStringLiteral("olioCambio")), Qt::LeftButton);
        settle();
        FoglioCambio *sheet = nullptr;
        for (auto *s : app.window.findChildren<FoglioCambio *>())
            if (s->isVisible())
                sheet = s;
        QVERIFY(sheet);
        sheet->principale()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sheet->principale()->hasFocus());
        QStringList seen;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            seen << dove();
            QVERIFY2(!qobject_cast<QScrollArea *>(w), qPrintable(seen.join(QStringLiteral(", "))));
            QVERIFY2(BottomSheet::of(w), qPrintable(seen.join(QStringLiteral(", "))));
        }
    }
};

QTEST_MAIN(FuocoAppTest)
#include "tst_fuoco_app.moc"
