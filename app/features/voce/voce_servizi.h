#pragma once

#include <memory>

class QWidget;

namespace haccp {

class StateScope;
class VoceServizi;

// The voice sheet's lookups and actions over the backend; `contesto` is the sheet, parent of the
// dialogs and snacks the actions show.
std::unique_ptr<VoceServizi> creaServiziVoce(StateScope &scope, QWidget *contesto);

} // namespace haccp
