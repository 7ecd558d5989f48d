#pragma once

namespace haccp {

// Reading a delivery note from a photo: not available on this platform, so every line of a
// delivery is added by hand.
struct LetturaBolla {
    static constexpr bool disponibile = false;
};

} // namespace haccp
