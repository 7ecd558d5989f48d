#pragma once

#include "core/state/state.h"
#include "models/environment.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class Rotella;
class StateScope;

// "/ambiente": a platform administrator picks, once per run, the environment (venue) to work in.
// With a single active environment the screen enters it by itself, once per visit. Leaving happens
// through the router once the choice is made.
class ScegliAmbienteScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;

    explicit ScegliAmbienteScreen(QWidget *parent = nullptr);
    ~ScegliAmbienteScreen() override;

    [[nodiscard]] std::optional<qint64> entering() const { return m_entering; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    void restyle();
    void render();
    void renderList();
    QCoro::Task<> entra(Environment environment);

    QPointer<StateScope> m_scope;
    Loader<QList<Environment>> m_ambienti;
    QLabel *m_title;
    QWidget *m_listBox;
    QVBoxLayout *m_list;
    QLabel *m_error;
    QPushButton *m_esci;
    // The environment rows as shown, in order.
    QList<QPointer<QPushButton>> m_cards;
    qsizetype m_focusRow = 0;
    std::optional<qint64> m_entering;
    std::optional<QString> m_errorText;
    bool m_enteredBySelf = false;
    std::optional<bool> m_styledDark;
};

} // namespace haccp
