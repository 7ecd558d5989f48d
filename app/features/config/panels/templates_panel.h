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

// "Pulizie": every cleaning template of the venue, archived ones included, with their editor.
class TemplatesPanel : public PannelloConfig {
    Q_OBJECT
public:
    explicit TemplatesPanel(QWidget *parent = nullptr);

    // "Giornaliera • 4 voci", with " • Disattivato" for an inactive template.
    [[nodiscard]] static QString sottotitolo(const ChecklistTemplate &tpl);

    void ricarica() override;

protected:
    void collega(StateScope &scope) override;
    void nuovo() override;
    void azione(int index, const QString &nome) override;

private:
    void render();
    QCoro::Task<> openEditor(std::optional<ChecklistTemplate> tpl);
    QCoro::Task<> elimina(ChecklistTemplate tpl);
    QCoro::Task<> riattiva(ChecklistTemplate tpl);

    Loader<QList<ChecklistTemplate>> m_tpls;
};

// The editor of one template, in a bottom sheet; closes with true after a save.
class TemplateEditor : public QWidget {
    Q_OBJECT
public:
    TemplateEditor(StateScope &scope, std::optional<ChecklistTemplate> tpl, QWidget *parent = nullptr);

private:
    struct ItemRow {
        QWidget *row;
        QLineEdit *description;
        QCheckBox *required;
    };
    void addRow(const QString &description, bool required);
    void removeRow(QWidget *row);
    void renderFrequenza();
    QCoro::Task<> save();

    QPointer<StateScope> m_scope;
    std::optional<ChecklistTemplate> m_tpl;
    QString m_frequenza;
    std::optional<qint64> m_giorno;
    Campo m_titolo;
    QComboBox *m_frequenzaBox;
    QWidget *m_settimanaBox;
    QComboBox *m_settimana;
    Campo m_giornoMese;
    CampoOrario *m_orario;
    QVBoxLayout *m_righe;
    QList<ItemRow> m_items;
    admin::PiedeFoglio m_piede;
};

} // namespace haccp
