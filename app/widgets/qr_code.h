#pragma once

#include <QString>
#include <QWidget>
#include <QVector>

namespace haccp {

// A QR code of a text, drawn black on white with a quiet zone, filling a square of `size`.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QString text, int size = 220, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    // Modules per side; 0 when the text could not be encoded.
    [[nodiscard]] int modules() const { return m_width; }
    [[nodiscard]] QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_size;
    int m_width = 0;
    QVector<bool> m_dark;
};

} // namespace haccp
