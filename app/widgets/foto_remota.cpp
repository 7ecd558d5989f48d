/*
 * Fetches an image over HTTP or HTTPS and shows it in a fixed-size, rounded, focusable widget that
 * emits toccata when clicked or activated by Enter, Return or Space. caricaImmagine is a coroutine
 * that downloads with a size guard and returns a null image on any failure. FotoRemota starts it
 * from its constructor, then stores the result or marks itself broken. The destructor sets
 * m_chiuso and aborts replies still pending on its own network manager, and load checks both the
 * widget's life and that flag after resuming. Without an image the widget paints an outline, plus
 * a broken-image icon once the load has failed.
 */
#include "widgets/foto_remota.h"

#include "core/api/body_limits.h"
#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/abitudini.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace haccp {

QCoro::Task<QImage> caricaImmagine(QNetworkAccessManager *net, QString address)
{
    const QUrl url(address);
    // A null manager, an invalid address or any scheme other than http and https gives a null
    // image without sending a request.
    if (!net || !url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return QImage();
    QNetworkRequest request{url};
    request.setTransferTimeout(30'000);
    QNetworkReply *raw = net->get(request);
    // The reply is tracked through a QPointer, so a reply destroyed during the await gives a null
    // image instead of a dangling pointer.
    QPointer<QNetworkReply> reply(raw);
    // One clock shared by every call, for the size guard.
    static SystemClock clock;
    auto *limit = new BodyGuard(clock, raw, body_limits::kPhoto);
    // The guard is a child of the reply and dies with it. The QPointer shows whether it still
    // exists before its body is read.
    limit->setParent(raw);
    QPointer<BodyGuard> limited(limit);
    co_await raw;
    if (!reply)
        co_return QImage();
    reply->deleteLater();
    QImage image;
    // A photo past its cap was cut off and counts as broken.
    if (reply->error() == QNetworkReply::NoError && limited)
        image.loadFromData(limited->takeBody());
    co_return image;
}

void abbandonaCaricamenti(QNetworkAccessManager *net)
{
    if (!net)
        return;
    // Aborts every reply that is a child of this manager, whichever load started it.
    const auto replies = net->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

FotoRemota::FotoRemota(QString address, QSize size, QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_net(new QNetworkAccessManager(this))
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Foto"));
    // Colours are read from the theme when painting, so a theme change only needs a repaint.
    onThemeChange(this, [this] { update(); });
    spawn(load());
}

FotoRemota::~FotoRemota()
{
    m_chiuso = true;
    abbandonaCaricamenti(m_net);
}

// Keeps the current height and lets the width stretch. Passing false leaves the size settings as
// they are.
void FotoRemota::setLarghezzaPiena(bool piena)
{
    if (piena) {
        const int h = height();
        setMinimumSize(0, h);
        setMaximumSize(QWIDGETSIZE_MAX, h);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QCoro::Task<> FotoRemota::load()
{
    QPointer<FotoRemota> self(this);
    QImage image = co_await caricaImmagine(m_net, m_address);
    // The QPointer is checked first, so m_chiuso is read only while the widget still exists.
    if (!self || m_chiuso)
        co_return;
    m_image = std::move(image);
    m_broken = m_image.isNull();
    update();
}

void FotoRemota::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_raggio, m_raggio);
    if (!m_image.isNull()) {
        // Cropped to fill.
        const QSizeF target = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF drawn((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
        p.setClipPath(clip);
        p.drawImage(drawn, m_image);
        p.setClipping(false);
    } else {
        const ThemeColors &c = themeColors(isDarkContext(this));
        p.setPen(QPen(c.border, 1));
        // The fill is used only when m_riquadro is set and the load has failed. Otherwise only the
        // outline is drawn.
        p.setBrush(m_riquadro && m_broken ? QBrush(c.border) : QBrush(Qt::NoBrush));
        p.drawPath(clip);
        if (m_broken) {
            // The icon is 24 px at most and shrinks for small widgets: a 20 × 20 widget gets a 12
            // px icon.
            const qreal side = std::min<qreal>(24, std::min(width(), height()) - 8);
            paintMaterialIcon(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), QStringLiteral("broken_image"),
                              c.muted);
        }
    }
    if (mostraFuoco(this)) {
        p.setPen(QPen(accentOf(this), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_raggio, m_raggio);
    }
}

void FotoRemota::mouseReleaseEvent(QMouseEvent *event)
{
    // Emits only when the release is inside the widget, so a press dragged off before release does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit toccata();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FotoRemota::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit toccata();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace haccp
