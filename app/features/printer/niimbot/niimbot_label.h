#pragma once

#include "core/errors.h"
#include "features/printer/niimbot/niimbot_protocol.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace haccp {

// What a label shows: a framed title, text lines in print order and an optional QR code.
struct NiimbotLabelContent {
    QString title;
    QStringList lines;
    std::optional<QString> qrData;
};

// The two label rolls, at 8 dots per millimetre (the 50 mm roll prints 48 mm: 384 dots).
class NiimbotLabelSize {
public:
    enum Value { mm50x30, mm40x20 };

    constexpr NiimbotLabelSize(Value value = mm50x30) : m_value(value) {}
    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] int widthMm() const;
    [[nodiscard]] int heightMm() const;
    [[nodiscard]] int widthDots() const;
    [[nodiscard]] int heightDots() const;
    // "50 × 30 mm"
    [[nodiscard]] QString label() const;

    [[nodiscard]] static QList<NiimbotLabelSize> values() { return {mm50x30, mm40x20}; }
    // The size whose millimetres match both; any other pair is 50 × 30.
    [[nodiscard]] static NiimbotLabelSize fromMm(int widthMm, int heightMm);

    constexpr bool operator==(const NiimbotLabelSize &) const = default;

private:
    Value m_value;
};

// The rasterised drawing yielded no pixels.
class NiimbotRenderError : public AppError {
public:
    using AppError::AppError;
};

// Where render() put things, in dots.
struct NiimbotLabelGeometry {
    // The title as painted, line by line ("…" ends a cut line).
    QStringList titleLines;
    qreal titleHeight = 0;
    QRectF frame;
    // Empty without a QR code.
    QRectF qrSquare;
    qreal textX = 0;
    qreal textWidth = 0;
    // The entries of `lines` that fitted, each as its painted lines.
    QList<QStringList> lines;
};

// Draws a label on its own QImage and reduces it to printer dots. The text uses the bundled
// DejaVu Sans, so the layout is the same on every machine.
class NiimbotLabelRenderer {
public:
    NiimbotLabelRenderer() = delete;

    // Throws NiimbotRenderError when the image cannot be made, and an AppError when the QR text
    // does not fit any QR symbol.
    [[nodiscard]] static NiimbotBitmap render(const NiimbotLabelContent &content, NiimbotLabelSize size,
                                              NiimbotLabelGeometry *geometry = nullptr);

    // A pixel is black when it is not (nearly) transparent and its luminance is below one half.
    // `image` must be Format_RGBA8888.
    [[nodiscard]] static NiimbotBitmap toMonochrome(const QImage &image);

    // The family the label text is drawn with (registered on first use).
    [[nodiscard]] static QString fontFamily();
};

} // namespace haccp
