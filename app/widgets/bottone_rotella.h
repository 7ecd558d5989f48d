#pragma once

#include <QPushButton>

namespace haccp {

class RotellaAttesa;

// The filled button of a sheet, 46 high, with a white spinner kept in its middle; the spinner is
// hidden until the sheet shows it while it saves.
class BottoneRotella : public QPushButton {
public:
    explicit BottoneRotella(const QString &name, QWidget *parent = nullptr);
    [[nodiscard]] RotellaAttesa *rotella() const { return m_rotella; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    RotellaAttesa *m_rotella;
};

} // namespace haccp
