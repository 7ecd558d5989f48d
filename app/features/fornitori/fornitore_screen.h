#pragma once

#include "widgets/pagina_segnaposto.h"

namespace haccp {

// The page of one supplier; its content is still to come.
class FornitoreScreen : public PaginaSegnaposto {
    Q_OBJECT
public:
    explicit FornitoreScreen(qint64 fornitoreId, QWidget *parent = nullptr);
    [[nodiscard]] qint64 fornitoreId() const { return m_id; }

private:
    qint64 m_id;
};

} // namespace haccp
