#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/drawer_overlay.h"
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;

namespace haccp {

class AppRouter;
class DrawerOverlay;
class ShellFeatures;

// One navigation item of the rail and the bottom bar.
struct VoceNavigazione {
    int branch;
    QString railLabel;
    QString barLabel;
    QString icon;
    QString iconSelected;
    // Key of the area in the list of hidden entries; none for Home, which cannot be hidden.
    QString chiave;
};

[[nodiscard]] const QList<VoceNavigazione> &vociNavigazione();
// The items not hidden by the venue, in table order.
[[nodiscard]] QList<VoceNavigazione> vociVisibili(const QStringList &nascosti);
// Anchor names of the guided tour for the branches that have one.
[[nodiscard]] QString chiaveTourBranch(int branch);

// A rail tile or a bottom-bar item.
class NavTile : public QAbstractButton {
    Q_OBJECT
public:
    enum class Forma { Rail, Barra };
    NavTile(const VoceNavigazione &voce, Forma forma, QWidget *parent = nullptr);
    [[nodiscard]] int branch() const { return m_voce.branch; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    VoceNavigazione m_voce;
    Forma m_forma;
    bool m_selected = false;
    bool m_hover = false;
};

// The frame around the branches: side rail and drawer on wide windows, bottom bar on narrow ones.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailWidth = 96;
    static constexpr int kBarHeight = 68;
    static constexpr int kBarItemWidth = 76;

    AppShell(AppRouter &router, QWidget *branches, QWidget *parent = nullptr);
    ~AppShell() override;

    [[nodiscard]] bool isWide() const { return m_wide; }
    void openDrawer();
    [[nodiscard]] DrawerOverlay *drawer() const { return m_drawer; }
    // Where the bottom bar was last asked to scroll to (for the selected item).
    [[nodiscard]] int barScrollTarget() const { return m_barScrollTarget; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLayout();
    void rebuildItems();
    void syncSelection();
    void focusBranch();
    // The body of the page the current branch shows (its frame's body, else the page).
    [[nodiscard]] QWidget *corpoDellaPagina() const;
    void scrollToSelected();
    void scrollToSelectedLater();
    void afterFirstFrame();
    void permessiENotifiche();

    AppRouter &m_router;
    QWidget *m_rail;
    QWidget *m_railItems;
    QWidget *m_divider;
    QWidget *m_bar;
    QScrollArea *m_barScroll;
    QWidget *m_barItems;
    QPointer<DrawerOverlay> m_drawer;
    QList<NavTile *> m_tiles;
    QStringList m_nascostiInUso;
    QVariantAnimation *m_barAnimation = nullptr;
    int m_barScrollTarget = 0;
    bool m_wide = false;
    bool m_started = false;
    std::optional<int> m_tourStep;
    QPointer<ShellFeatures> m_features;
    int m_envTick = 0;
};

} // namespace haccp
