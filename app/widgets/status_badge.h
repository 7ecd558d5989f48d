#pragma once

#include "core/theme/app_theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace haccp {

// A compact pill lightly filled with its colour and bordered in it: an icon (or, without one, a
// dot when asked) and the label, both in the colour. A colour of the theme follows a change of it.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(QString label, QColor color, bool dot = false, QString icon = {}, QWidget *parent = nullptr);

    void set(QString label, QColor color, bool dot = false, QString icon = {});
    [[nodiscard]] QString label() const { return m_label; }
    // The colour drawn in the theme in force.
    [[nodiscard]] QColor color() const;
    // What is drawn before the label.
    [[nodiscard]] bool showsIcon() const { return !m_icon.isEmpty(); }
    [[nodiscard]] bool showsDot() const { return m_icon.isEmpty() && m_dot; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;
    QString m_label;
    ThemeTint m_color;
    bool m_dot;
    QString m_icon;
};

} // namespace haccp
