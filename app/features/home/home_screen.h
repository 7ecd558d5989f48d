#pragma once

#include "core/state/state.h"
#include "features/home/dashboard.h"
#include "models/environment.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace haccp {

class StateScope;

// The environments a platform administrator may choose, asked once per session and kept for the
// life of the state scope.
class AmbientiDisponibili : public StateHolder {
    Q_OBJECT
public:
    explicit AmbientiDisponibili(StateScope &scope);
    // The scope's one, made on first use.
    [[nodiscard]] static AmbientiDisponibili &of(StateScope &scope);
    [[nodiscard]] Loader<QList<Environment>> &loader() { return m_loader; }
    // Asks for the list when the signed-in user is a platform administrator and none is held.
    void chiedi(StateScope &scope);

private:
    Loader<QList<Environment>> m_loader;
};

// The page of "/home": the day's dashboard, or, for a platform administrator without an
// environment, only the banner that chooses one. Asks for a newer build when it opens.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);

    [[nodiscard]] Cruscotto *cruscotto() const { return m_cruscotto; }
    [[nodiscard]] QWidget *banner() const { return m_banner; }

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void queueRender();
    void render();
    void checkForUpdate();
    [[nodiscard]] bool bannerCase() const;

    QPointer<StateScope> m_scope;
    QScrollArea *m_scroll;
    QVBoxLayout *m_page;
    QPointer<Cruscotto> m_cruscotto;
    QPointer<QWidget> m_banner;
    bool m_renderQueued = false;
    bool m_hidden = false;
};

} // namespace haccp
