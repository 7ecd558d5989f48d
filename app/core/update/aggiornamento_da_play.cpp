/*
 * Desktop answer to the start-up store update request: it always reports at once that this build
 * has no store channel.
 */
#include "core/update/aggiornamento_da_play.h"

namespace haccp {

EsitoAggiornamentoPlay aggiornamentoDaPlay()
{
    return EsitoAggiornamentoPlay::nonDiQuestoCanale;
}

} // namespace haccp
