#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/drawer_overlay.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace haccp {

class DrawerOverlay;
class ShellFeatures;

// The window is wide from this many logical pixels on: rail and drawer in the shell, page titles
// in the bar.
inline constexpr int kWideFrom = 900;
[[nodiscard]] bool isWideWindow(const QWidget *context);

// True when the current path is not one of the eight branch roots.
[[nodiscard]] bool fuoriDallaBarra(const QWidget *context);

struct ScaffoldArgs {
    QString title;
    // Placed after the voice and lot-scan buttons.
    QList<QWidget *> actions;
    QWidget *floatingButton = nullptr;
    // A large faded icon behind the body (a Material icon name).
    QString backgroundIcon;
    bool voceEScansione = true;
};

// The common page frame: bar with mark, back arrow away from the branch roots, title on wide
// windows, voice and lot-scan buttons, the page's actions; the body; the drawer on narrow windows.
class ContentScaffold : public QWidget {
    Q_OBJECT
public:
    ContentScaffold(QWidget *body, ScaffoldArgs args, QWidget *parent = nullptr);
    // Lays a scaffold over the whole of `screen`, edge to edge, and returns it.
    static ContentScaffold *riempi(QWidget *screen, QWidget *body, ScaffoldArgs args);

    [[nodiscard]] QWidget *body() const { return m_body; }
    [[nodiscard]] bool hasDrawer() const { return m_drawer; }
    [[nodiscard]] DrawerOverlay *drawer() const { return m_drawer; }
    void openDrawer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void placeOverlays();
    void onBack();

    ScaffoldArgs m_args;
    QWidget *m_bar;
    QToolButton *m_leading;
    QLabel *m_title;
    QToolButton *m_voce = nullptr;
    QPointer<ShellFeatures> m_features;
    QToolButton *m_scan = nullptr;
    QWidget *m_bodyArea;
    QWidget *m_body;
    QWidget *m_background = nullptr;
    QPointer<DrawerOverlay> m_drawer;
    bool m_wide = false;
    bool m_leadingBack = false;
    bool m_rendered = false;
};

// The shell's body, filling the space under the bar.
class CorpoGuscio : public QWidget {
    Q_OBJECT
public:
    explicit CorpoGuscio(QWidget *body, QWidget *parent = nullptr);
};

} // namespace haccp
