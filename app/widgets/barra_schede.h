#pragma once

#include <QTabBar>

class QToolButton;

namespace haccp {

// A tab bar on a full-width thin line: each tab shows its icon beside its label, the pair centred in
// the tab however wide it is, and the selected one is underlined in the accent colour. Tab sizes
// come from the bar's style sheet. When the tabs do not fit, its scroll arrows are drawn in the
// theme, on the bar's own line.
class BarraSchede : public QTabBar {
    Q_OBJECT
public:
    explicit BarraSchede(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintScrollButton(QToolButton *button) const;
};

} // namespace haccp
