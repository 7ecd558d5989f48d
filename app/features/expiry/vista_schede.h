#pragma once

#include "features/expiry/item_card.h"

#include <QString>

class QAbstractItemModel;
class QListView;
class QWidget;

namespace haccp {

class ScrittureEtichette;
class StateScope;

// A page with a spinner a little above its middle, while a list loads: `spazioSotto` is the
// stretch under it against 1 above.
[[nodiscard]] QWidget *paginaAttesa(int lato, int spazioSotto);

// A list view whose cards a delegate paints: transparent, scrolled by pixel, no selection, the
// mouse followed for the hover.
void preparaVistaSchede(QListView *view, QAbstractItemModel *model, const QString &nomeAccessibile);

// Lists the stock rows as of the scope's today; labels are few, so each label row is its own
// widget with its own actions, sharing the list's `scrittureEtichette`.
void mostraVociStock(QListView *view, ItemCardModel *model, QList<VoceStock> voci, StateScope *scope);

// The writes of the label rows of `view`, kept by the view across rebuilds of its rows.
[[nodiscard]] ScrittureEtichette *scrittureEtichette(QListView *view);

} // namespace haccp
