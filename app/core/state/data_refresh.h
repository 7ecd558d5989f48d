#pragma once

namespace haccp {

class StateScope;

// Bumped by writers after a successful write; the lists fed by that write reload.
void notifyDataChanged(StateScope &scope);
void notifyAttivitaChanged(StateScope &scope);
// Configuration changes also change the day's activities.
void notifyConfigChanged(StateScope &scope);

} // namespace haccp
