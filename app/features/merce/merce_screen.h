#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Merce"; its content is still to come.
class MerceScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit MerceScreen(QWidget *parent = nullptr);
};

} // namespace haccp
