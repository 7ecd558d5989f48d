/*
 * Each notifier bumps counters of the scope. A configuration change bumps two, so watchers of the
 * day's activities reload too.
 */
#include "core/state/data_refresh.h"

#include "core/state/state_scope.h"

namespace haccp {

void notifyDataChanged(StateScope &scope)
{
    scope.dataRefresh().bump();
}

void notifyAttivitaChanged(StateScope &scope)
{
    scope.attivitaRefresh().bump();
}

void notifyConfigChanged(StateScope &scope)
{
    scope.configRefresh().bump();
    scope.attivitaRefresh().bump();
}

} // namespace haccp
