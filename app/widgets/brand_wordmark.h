#pragma once

#include <QWidget>

namespace haccp {

// The product name: "Ulma" muted, "via" in the accent colour and bold.
class BrandWordmark : public QWidget {
    Q_OBJECT
public:
    explicit BrandWordmark(qreal size, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont runFont(bool bold) const;
    qreal m_size;
};

// The square product symbol shown beside the wordmark.
class BrandSymbol : public QWidget {
    Q_OBJECT
public:
    explicit BrandSymbol(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace haccp
