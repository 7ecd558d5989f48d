#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Ricevimento merce"; its content is still to come.
class RicevimentoScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit RicevimentoScreen(QWidget *parent = nullptr);
};

} // namespace haccp
