#pragma once

#include <memory>

class QWidget;

namespace haccp {

class StateScope;
class VoceServizi;

// The voice sheet's lookups and actions over the backend. `contesto` is a widget inside the sheet
// (its content): dialogs open over its window, an action that is done closes the sheet holding it,
// and what it says after the close goes to the page beneath.
std::unique_ptr<VoceServizi> creaServiziVoce(StateScope &scope, QWidget *contesto);

} // namespace haccp
