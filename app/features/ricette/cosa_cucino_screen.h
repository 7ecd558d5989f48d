#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Cosa cucino"; its content is still to come.
class CosaCucinoScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit CosaCucinoScreen(QWidget *parent = nullptr);
};

} // namespace haccp
