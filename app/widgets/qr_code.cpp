/*
 * Encodes the text once, in the constructor, with libqrencode: version chosen automatically, level
 * M, 8-bit mode, case-sensitive. The result is a flat row-major grid of dark flags, which
 * paintEvent draws as black squares on white. If encoding fails, m_width stays 0 and only white is
 * painted.
 */
#include "widgets/qr_code.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace haccp {

QrCodeView::QrCodeView(QString text, int size, QWidget *parent) : QWidget(parent), m_text(std::move(text)), m_size(size)
{
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Codice QR"));
    const QByteArray utf8 = m_text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                          &QRcode_free);
    if (!code)
        return;
    m_width = code->width;
    m_dark.resize(qsizetype(m_width) * m_width);
    // Only bit 0 of each libqrencode byte, the dark flag, is kept.
    for (qsizetype i = 0; i < m_dark.size(); ++i)
        m_dark[i] = code->data[i] & 1;
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_width <= 0)
        return;
    // Four modules of quiet zone on every side, whole pixels per module.
    const int total = m_width + 8;
    // For example, 220 px and 25 modules give 220/33 = 6 px per module. The 150 px code is then
    // offset by (220−150)/2 = 35 px.
    const int module = std::max(1, m_size / total);
    const int offset = (m_size - module * m_width) / 2;
    for (int r = 0; r < m_width; ++r) {
        for (int c = 0; c < m_width; ++c) {
            if (m_dark.at(qsizetype(r) * m_width + c))
                p.fillRect(offset + c * module, offset + r * module, module, module, Qt::black);
        }
    }
}

} // namespace haccp
