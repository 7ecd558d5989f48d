#pragma once

#include "models/ricette.h"

#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace haccp {

class StateScope;

// The recipe card: the idea's ingredients with where each comes from and its method, read aloud
// on request through the backend's speech. Closed with true by "Prepara".
class SchedaRicetta : public QWidget {
    Q_OBJECT
public:
    // Each chunk read aloud waits at most this long for its playback to start and end.
    static constexpr int kLimiteLetturaMs = 40000;

    SchedaRicetta(IdeaRicetta idea, bool leggiSubito, StateScope *scope, QWidget *parent = nullptr);
    ~SchedaRicetta() override;

    [[nodiscard]] bool leggendo() const { return m_leggendo; }
    [[nodiscard]] const IdeaRicetta &idea() const { return m_idea; }

    QCoro::Task<> leggi();
    QCoro::Task<> ferma();

signals:
    // A reading was stopped or the card is going: a playback being waited for ends at once.
    void interrotta();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    IdeaRicetta m_idea;
    bool m_leggiSubito;
    bool m_mostrata = false;
    QPointer<StateScope> m_scope;
    bool m_leggendo = false;
    int m_turno = 0;
    QToolButton *m_lettura;
    QScrollArea *m_scorri;
};

} // namespace haccp
