#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The screen "Fornitori"; its content is still to come.
class FornitoriScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit FornitoriScreen(QWidget *parent = nullptr);
};

} // namespace haccp
