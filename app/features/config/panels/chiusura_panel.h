/*
 * Declares the panel for the weekly closing days, kept as a set of day numbers from 1 to 7.
 * Loading and saving run as coroutines through carica and salva, and selezionati hands out the
 * current selection by value. The private render and toggle methods, the saving and error state,
 * and the widget pointers all stay inside the class.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;

namespace haccp {

class BottoneSalva;
class RotellaAttesa;
class StateScope;

// "Giorni di chiusura": the weekdays (1 Monday to 7 Sunday) on which the venue is closed every week.
class ChiusuraPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChiusuraPanel(QWidget *parent = nullptr);

    QCoro::Task<> carica();
    QCoro::Task<> salva();
    [[nodiscard]] QSet<int> selezionati() const { return m_selected; }

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void toggle(int day);

    QPointer<StateScope> m_scope;
    std::optional<QSet<int>> m_saved;
    QSet<int> m_selected;
    bool m_saving = false;
    QString m_error;
    RotellaAttesa *m_attesa;
    QWidget *m_chips;
    QList<QPushButton *> m_chipButtons;
    QLabel *m_errore;
    QPushButton *m_riprova;
    BottoneSalva *m_salva;
};

} // namespace haccp
