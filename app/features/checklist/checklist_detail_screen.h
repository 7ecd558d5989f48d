#pragma once

#include "models/haccp.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace haccp {

class RotellaAttesa;
class StateScope;

// The page on which one cleaning checklist is filled for today: a new fill, the resumption of
// today's unfinished one, or a read-only view of a complete or past one. A save that another
// person overtook is merged with theirs and saved again by the user.
class ChecklistDetailScreen : public QWidget {
    Q_OBJECT
public:
    // `openedAt`: when the screen was opened (the day of a new fill); now when not given.
    ChecklistDetailScreen(ChecklistTemplate tmpl, std::optional<ChecklistLog> log, QDateTime openedAt = {},
                          QWidget *parent = nullptr);
    ~ChecklistDetailScreen() override;

    [[nodiscard]] bool isReadOnly() const { return m_readOnly.has_value(); }
    [[nodiscard]] bool isDirty() const { return m_dirty; }
    [[nodiscard]] const QList<ChecklistItem> &items() const { return m_items; }
    [[nodiscard]] const std::optional<ChecklistLog> &baseLog() const { return m_base; }

    // Asked before the router leaves the page: true when the page holds the back and asks the
    // user first.
    Q_INVOKABLE bool trattieniIndietro();

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void iniziaNuova();
    static QList<ChecklistItem> copia(const QList<ChecklistItem> &items);
    [[nodiscard]] bool eOggi(const QDate &day) const;
    [[nodiscard]] QDateTime now() const;
    void render();
    void renderItems();
    QWidget *avvisoSolaLettura();
    void setChecked(int index, bool checked);
    void fatteTutte();
    QCoro::Task<> pickItemPhoto(int index);
    QCoro::Task<> esciSeConfermato();
    QCoro::Task<> save();
    void chiudi();
    [[nodiscard]] QString baseUrl() const;

    QPointer<StateScope> m_scope;
    ChecklistTemplate m_template;
    QList<ChecklistItem> m_items;
    bool m_saving = false;
    std::optional<int> m_uploading;
    std::optional<ChecklistLog> m_base;
    std::optional<ChecklistLog> m_readOnly;
    bool m_dirty = false;
    QDateTime m_openedAt;
    bool m_leaving = false;

    QLabel *m_title;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_avviso = nullptr;
    QLabel *m_contatore;
    QLabel *m_data;
    QPushButton *m_fatteTutte;
    QWidget *m_vociBox = nullptr;
    QVBoxLayout *m_vociLayout;
    QPlainTextEdit *m_note;
    QPushButton *m_salva;
    RotellaAttesa *m_rotellaSalva;
};

} // namespace haccp
