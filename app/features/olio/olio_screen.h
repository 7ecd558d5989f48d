#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Olio di frittura"; its content is still to come.
class OlioScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit OlioScreen(QWidget *parent = nullptr);
};

} // namespace haccp
