#pragma once

#include "core/state/state.h"
#include "core/utils/focus.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QFrame;

namespace haccp {

class AppTimer;
class StateScope;

// The guided tour: the index of the step shown, or none while no tour runs.
class TourState : public StateValue<std::optional<int>> {
    Q_OBJECT
public:
    using StateValue<std::optional<int>>::StateValue;
    [[nodiscard]] static TourState *of(const QWidget *context);
};

// Starts the guided tour from its first step.
void avviaTour(const QWidget *context);

// One step of the tour. The shell tags its controls with the property "tourKey"
// (`chiaveTourBranch`, "tour-menu"); a step's target is the control with its key.
struct Tappa {
    QString titolo;
    QString testo;
    std::optional<QString> percorso;
    std::optional<int> ramo;
    bool suMenu = false;
    bool soloTitolare = false;
    bool soloDipendente = false;
    // A control of the step's own page (its "tourKey"), measured once that page is shown.
    std::optional<QString> chiavePagina = std::nullopt;
};

inline const QString kChiaveTourMenu = QStringLiteral("tour-menu");
inline const QString kChiaveTourInvita = QStringLiteral("tour-invita");

// The layer that draws the guided tour above every page: the dimmed backdrop with a hole around
// the step's control, which swallows every click, and the bubble. While it is shown it holds the
// keyboard: its buttons take the focus, Tab goes round them only, Escape closes it, and no key
// nor shortcut reaches the page behind.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMisuraDopoMs = 350;

    explicit TourOverlay(QWidget *parent = nullptr);
    ~TourOverlay() override;

    // The steps a user sees, in order.
    [[nodiscard]] static QList<Tappa> tappePer(bool canManage);
    // The target in this layer's coordinates, once measured.
    [[nodiscard]] std::optional<QRect> bersaglio() const { return m_bersaglio; }
    [[nodiscard]] QRect bubbleGeometry() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bind();
    void rebuild();
    void vai(const Tappa &tappa);
    void misura();
    void chiudi();
    void placeBubble();
    [[nodiscard]] QList<Tappa> tappe() const;
    [[nodiscard]] bool contiene(const QWidget *widget) const;
    // The button the keys act on: the focused one of the bubble, else "Avanti".
    [[nodiscard]] QPushButton *bottoneDelFuoco() const;
    void ridaiFuoco();

    QPointer<TourState> m_state;
    QPointer<StateScope> m_scope;
    QFrame *m_bubble;
    QLabel *m_titolo;
    QLabel *m_contatore;
    QLabel *m_testo;
    QPushButton *m_chiudi;
    QPushButton *m_indietro;
    QPushButton *m_avanti;
    AppTimer *m_timer = nullptr;
    std::optional<int> m_ultimaTappa;
    std::optional<Tappa> m_tappa;
    std::optional<QRect> m_bersaglio;
    // Where the focus was when the tour showed: where it goes back when the tour ends.
    FuocoPrima m_fuocoPrima;
    // Closing: the focus waits on the bubble until the router is home.
    bool m_chiudendo = false;
};

} // namespace haccp
