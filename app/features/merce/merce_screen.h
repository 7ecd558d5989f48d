#pragma once

#include "core/state/state.h"
#include "models/fornitore.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;

namespace haccp {

class ListaDipinta;
class RotellaAttesa;
class SintesiProvider;
class StateScope;

// The subtitle of "Tutti i prodotti": the products in stock (nothing while the summary is not
// loaded), then what the warehouse offers.
[[nodiscard]] QString sottotitoloMagazzino(const std::optional<QJsonObject> &sintesi);
// The subtitle of "Fornitori": how many there are, a general line while the list is not loaded.
[[nodiscard]] QString sottotitoloFornitori(const std::optional<QList<Fornitore>> &fornitori);

// "/merce": the goods branch's root: the warehouse, goods receiving and suppliers, then the last
// delivery notes.
class MerceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUltimeBolle = 6;

    explicit MerceScreen(QWidget *parent = nullptr);
    ~MerceScreen() override;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void reloadAll();
    void renderVoci();
    void renderBolle();

    QPointer<StateScope> m_scope;
    QPointer<SintesiProvider> m_sintesi;
    Loader<QList<QJsonObject>> m_bolle;
    Loader<QList<Fornitore>> *m_fornitori = nullptr;
    QList<QJsonObject> m_mostrate;
    QLabel *m_sottoMagazzino;
    QLabel *m_sottoFornitori;
    RotellaAttesa *m_attesaBolle;
    QLabel *m_nessunaBolla;
    ListaDipinta *m_listaBolle;
};

} // namespace haccp
