#pragma once

namespace haccp {

enum class EsitoAggiornamentoPlay {
    // This distribution is not updated through an application store.
    nonDiQuestoCanale,
};

// The store's in-app update, asked once at start-up. On the desktop there is no store, so it
// answers at once and does nothing.
EsitoAggiornamentoPlay aggiornamentoDaPlay();

} // namespace haccp
