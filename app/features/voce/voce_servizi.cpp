/*
 * Builds the default voice-sheet services, a ServiziVoce over the given scope and content widget.
 */
#include "features/voce/voce_servizi.h"

#include "features/voce/voce_servizi_impl.h"

namespace haccp {

std::unique_ptr<VoceServizi> creaServiziVoce(StateScope &scope, QWidget *contesto)
{
    return std::make_unique<ServiziVoce>(scope, contesto);
}

} // namespace haccp
