#pragma once

#include <QTabBar>

namespace haccp {

// A tab bar on a full-width thin line: each tab shows its icon beside its label, the pair centred in
// the tab however wide it is, and the selected one is underlined in the accent colour. Tab sizes
// come from the bar's style sheet.
class BarraSchede : public QTabBar {
    Q_OBJECT
public:
    explicit BarraSchede(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace haccp
