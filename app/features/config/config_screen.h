#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Configurazione"; its content is still to come.
class ConfigScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit ConfigScreen(QWidget *parent = nullptr);
};

} // namespace haccp
