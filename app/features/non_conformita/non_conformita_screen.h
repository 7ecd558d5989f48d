#pragma once

#include "core/state/state.h"
#include "models/haccp.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QPushButton;
class QScrollArea;

namespace haccp {

class StateScope;

// The venue's non-conformities, open or closed ("/home/non-conformita"); an open one is closed by
// stating what was done about it. The one named by the route's "nc" comes first, highlighted.
class NonConformitaScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAltro = QStringLiteral("Altro (lo scrivo io)");

    explicit NonConformitaScreen(std::optional<qint64> preselezionata = std::nullopt, QWidget *parent = nullptr);

    [[nodiscard]] QString filtro() const { return m_filtro; }
    [[nodiscard]] std::optional<qint64> preselezionata() const { return m_preselezionata; }
    void setFiltro(const QString &filtro);

    // The corrective actions offered for a non-conformity, chosen by its title.
    [[nodiscard]] static QStringList azioniPer(const NonConformita &nc);
    // The corrective action sent for the chosen action and the free text.
    [[nodiscard]] static QString testoAzione(const QString &azione, const QString &testoLibero);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QWidget *scheda(const NonConformita &nc, bool preselezionata);
    QCoro::Task<> chiudi(NonConformita nc);

    QPointer<StateScope> m_scope;
    std::optional<qint64> m_preselezionata;
    QString m_filtro = QStringLiteral("aperte");
    Loader<QList<NonConformita>> m_nc;
    QPushButton *m_aperte;
    QPushButton *m_chiuse;
    QScrollArea *m_scroll;
};

} // namespace haccp
