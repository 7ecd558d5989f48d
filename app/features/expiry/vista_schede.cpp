/*
 * Helpers for card-list views: a waiting page with a spinner, a common QListView setup, filling an
 * ItemCardModel while placing a RigaEtichetta widget on each label row, and one ScrittureEtichette
 * shared per view.
 */
#include "features/expiry/vista_schede.h"

#include "core/platform/clock.h"
#include "core/state/state_scope.h"
#include "features/expiry/riga_etichetta.h"
#include "widgets/rotella_attesa.h"

#include <QListView>
#include <QVBoxLayout>

namespace haccp {

// The spinner is centred horizontally between stretches of 1 above and `spazioSotto` below; 2 puts
// it about a third of the free height down.
QWidget *paginaAttesa(int lato, int spazioSotto)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new RotellaAttesa(lato, {}, page), 0, Qt::AlignHCenter);
    layout->addStretch(spazioSotto);
    return page;
}

void preparaVistaSchede(QListView *view, QAbstractItemModel *model, const QString &nomeAccessibile)
{
    view->setModel(model);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setResizeMode(QListView::Adjust);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setMouseTracking(true);
    view->setAccessibleName(nomeAccessibile);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item { background: transparent; }"));
    view->viewport()->setAutoFillBackground(false);
}

void mostraVociStock(QListView *view, ItemCardModel *model, QList<VoceStock> voci, StateScope *scope)
{
    // Without a scope, the model keeps whatever date it had before.
    if (scope)
        model->setOggi(scope->clock().now().date());
    model->setVoci(std::move(voci));
    for (int row = 0; row < model->rowCount(); ++row) {
        const RigaScheda *r = model->riga(row);
        // Only label rows get an embedded widget, and they share the view's ScrittureEtichette.
        if (r && r->tipo == RigaScheda::Tipo::Etichetta)
            view->setIndexWidget(model->index(row, 0), new RigaEtichetta(r->etichetta, true, nullptr, scrittureEtichette(view)));
    }
    // Lays the items out again now that the index widgets are in place.
    view->doItemsLayout();
}

ScrittureEtichette *scrittureEtichette(QListView *view)
{
    const QString nome = QStringLiteral("scrittureEtichette");
    // Looked up by object name among direct children only, so repeated calls return the one object
    // the view owns.
    if (auto *found = view->findChild<ScrittureEtichette *>(nome, Qt::FindDirectChildrenOnly))
        return found;
    auto *scritture = new ScrittureEtichette(view);
    scritture->setObjectName(nome);
    return scritture;
}

} // namespace haccp
