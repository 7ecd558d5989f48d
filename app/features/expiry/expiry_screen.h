#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Tracciabilità"; its content is still to come.
class ExpiryScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit ExpiryScreen(QWidget *parent = nullptr);
};

} // namespace haccp
