#pragma once

#include "core/state/state.h"
#include "core/state/state_scope.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "models/haccp.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;

namespace haccp {

class CampoOrario;

// "Punti temperatura": every point of the venue, archived ones included, with their editor.
class PointsPanel : public PannelloConfig {
    Q_OBJECT
public:
    explicit PointsPanel(QWidget *parent = nullptr);

    [[nodiscard]] static QString typeLabel(const QString &type);
    [[nodiscard]] static QString iconFor(const QString &type);
    // "Frigo • Range 0,0 °C / 4,0 °C", with " • Disattivato" for an inactive point.
    [[nodiscard]] static QString sottotitolo(const TemperaturePoint &point);

    void ricarica() override;
    [[nodiscard]] const Loader<QList<TemperaturePoint>> &points() const { return m_points; }

protected:
    void collega(StateScope &scope) override;
    void nuovo() override;
    void azione(int index, const QString &nome) override;

private:
    void render();
    QCoro::Task<> edit(std::optional<TemperaturePoint> point);
    QCoro::Task<> elimina(TemperaturePoint point);
    QCoro::Task<> riattiva(TemperaturePoint point);

    Loader<QList<TemperaturePoint>> m_points;
};

// The editor of one point, in a bottom sheet; closes with true after a save.
class PointEditor : public QWidget {
    Q_OBJECT
public:
    PointEditor(StateScope &scope, std::optional<TemperaturePoint> point, QWidget *parent = nullptr);

    // A stored limit as the field shows it: empty for none or ±999 and beyond, whole numbers
    // without decimals, others in their shortest exact form, with a decimal comma.
    [[nodiscard]] static QString limite(std::optional<double> limit);
    // A typed limit: trimmed, "," read as "."; none when it is not a finite number.
    [[nodiscard]] static std::optional<double> leggiLimite(const QString &text);
    struct Errori {
        QString nome;
        QString minima;
        QString massima;
        QString orario;
        [[nodiscard]] bool ok() const { return nome.isEmpty() && minima.isEmpty() && massima.isEmpty() && orario.isEmpty(); }
    };
    [[nodiscard]] static Errori valida(const QString &nome, const QString &minima, const QString &massima, const QString &orario);

private:
    bool valida();
    QCoro::Task<> save();
    void renderGiorno();

    QPointer<StateScope> m_scope;
    std::optional<TemperaturePoint> m_point;
    QString m_type;
    QString m_frequenza;
    std::optional<qint64> m_giorno;
    Campo m_nome;
    Campo m_min;
    Campo m_max;
    Campo m_ordine;
    QComboBox *m_tipo;
    QComboBox *m_frequenzaBox;
    CampoOrario *m_orario;
    QWidget *m_giornoBox;
    QComboBox *m_giornoCombo;
    QCheckBox *m_attivo;
    admin::PiedeFoglio m_piede;
};

} // namespace haccp
