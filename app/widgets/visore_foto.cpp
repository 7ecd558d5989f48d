/*
 * Shows one photo in a frameless dialog laid over the caller's window (or in a 900×700 window
 * without one), loading it asynchronously and drawing it scaled into the view. The drawn size is
 * fitScale, which fits the photo without enlarging it, times m_zoom, which runs from 1 to
 * m_maxZoom. m_pan shifts the photo's centre from the view's centre, and clampPan keeps it within
 * what overflows. Wheel, double click, keys and drags all go through setZoom or m_pan, then
 * clampPan and a repaint, and place lays out the overlay controls after each resize.
 */
#include "widgets/visore_foto.h"

#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/dialogo.h"
#include "widgets/foto_remota.h"
#include "widgets/rotella_attesa.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace haccp {

namespace {

const QColor kGround(Qt::black);
// Each wheel notch or +/- key multiplies or divides the zoom by 1.25; two notches give 1.5625.
constexpr double kStep = 1.25;

} // namespace

VisoreFoto::VisoreFoto(const QString &address, QWidget *window) : QDialog(window), m_address(address)
{
    setObjectName(QStringLiteral("visoreFoto"));
    setWindowTitle(titoloFinestra());
    setAccessibleName(QStringLiteral("Foto"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Frameless only when there is a window to cover; alone it keeps normal decorations.
    setWindowFlag(Qt::FramelessWindowHint, window != nullptr);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(320, 240);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("visoreFotoChiudi"));
    m_close->setIcon(fixedColourIcon(QStringLiteral("close"), Qt::white, 28));
    m_close->setIconSize(QSize(28, 28));
    m_close->setToolTip(QStringLiteral("Chiudi"));
    m_close->setAccessibleName(QStringLiteral("Chiudi"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,140); border-radius: 22px; padding: 8px; }"
                                          "QToolButton:focus { border: 2px solid white; }"));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);

    m_spinner = new RotellaAttesa(36, Qt::white, this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("visoreFotoMessaggio"));
    m_message->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();

    // mapToGlobal places the top-level dialog exactly over the window's area.
    if (window)
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    else
        resize(900, 700);
    // An empty address loads nothing: the spinner goes and the view stays black until setImage.
    if (!address.isEmpty())
        spawn(load());
    else
        m_spinner->hide();
}

VisoreFoto *VisoreFoto::apri(QWidget *context, const QString &address, const QString &title, double maxZoom)
{
    auto *viewer = new VisoreFoto(address, context ? context->window() : nullptr);
    // A maxZoom below 1 is raised to 1, which pins the zoom at the fitted size.
    viewer->m_maxZoom = std::max(1.0, maxZoom);
    viewer->m_title = title;
    if (!title.isEmpty()) {
        viewer->m_titleBar = new QLabel(title, viewer);
        viewer->m_titleBar->setObjectName(QStringLiteral("visoreFotoTitolo"));
        viewer->m_titleBar->setStyleSheet(QStringLiteral("color: white; background: black; font-size: 17px; padding: 14px 20px;"));
        viewer->m_titleBar->show();
        // place runs again now that the title bar exists, so it spans the full width.
        viewer->place();
    }
    // open shows the dialog modally and returns at once; with WA_DeleteOnClose the returned
    // pointer is valid only until the viewer closes.
    viewer->open();
    viewer->setFocus();
    return viewer;
}

QCoro::Task<> VisoreFoto::load()
{
    QPointer<VisoreFoto> self(this);
    // Not the dialog's: closed before the answer, the request still ends and this frame with it.
    auto *net = new QNetworkAccessManager;
    // A photo past its cap was cut off: shown as unavailable.
    const QImage image = co_await caricaImmagine(net, m_address);
    net->deleteLater();
    // The viewer may have been closed and deleted during the wait; the QPointer is then null and
    // no member is touched.
    if (!self)
        co_return;
    if (image.isNull()) {
        m_broken = true;
        m_spinner->hide();
        // A large broken-image icon takes the photo's place; its words are for screen readers.
        QColor icon(Qt::white);
        icon.setAlphaF(0.54f);
        setIconPixmap(m_message, QStringLiteral("broken_image"), icon, 64);
        m_message->setAccessibleName(QStringLiteral("Foto non disponibile"));
        m_message->show();
        place();
        update();
        co_return;
    }
    // setImage also resets zoom and pan, so the photo first appears fitted and centred.
    setImage(QPixmap::fromImage(image));
}

void VisoreFoto::setImage(const QPixmap &image)
{
    m_image = image;
    m_broken = false;
    m_spinner->hide();
    m_message->hide();
    m_zoom = 1.0;
    m_pan = {};
    update();
}

// A 4000×3000 photo in an 800×600 view gives min(1, 0.2, 0.2) = 0.2; a 400×300 one gives 1, drawn
// at its own size; a null or empty image gives 1, avoiding division by zero.
double VisoreFoto::fitScale() const
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return 1.0;
    // Never blown up past its own size to fit.
    return std::min({1.0, double(width()) / m_image.width(), double(height()) / m_image.height()});
}

QRectF VisoreFoto::imageRect() const
{
    // E.g. 4000×3000 at fit 0.2 and zoom 2 is drawn 1600×1200, centred at (400, 300) plus the pan
    // in an 800×600 view.
    const double scale = fitScale() * m_zoom;
    const QSizeF size(m_image.width() * scale, m_image.height() * scale);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

void VisoreFoto::clampPan()
{
    // The photo may move only as far as it overflows the view.
    const double scale = fitScale() * m_zoom;
    // For that 1600-wide photo in an 800-wide view spareX is 400, so the pan stays within ±400 and
    // no edge enters the view; a photo narrower than the view gets 0 and stays centred.
    const double spareX = std::max(0.0, (m_image.width() * scale - width()) / 2);
    const double spareY = std::max(0.0, (m_image.height() * scale - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -spareX, spareX));
    m_pan.setY(std::clamp(m_pan.y(), -spareY, spareY));
}

void VisoreFoto::setZoom(double zoom, QPointF around)
{
    // Repeated zooming past a limit is clamped to the same value and then returns early here,
    // doing nothing.
    zoom = std::clamp(zoom, 1.0, m_maxZoom);
    if (m_image.isNull() || zoom == m_zoom)
        return;
    // The point under `around` stays where it is.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    const QPointF offset = around - centre;
    // Scaling the offset by zoom/m_zoom and moving the centre by the difference keeps that point
    // fixed: zooming 1→2 with the pointer 100 px right of centre moves the pan 100 px left.
    m_pan += offset - offset * (zoom / m_zoom);
    m_zoom = zoom;
    // Clamping can still move the point: zooming back to 1 leaves no overflow, so the photo always
    // recentres.
    clampPan();
    update();
}

void VisoreFoto::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kGround);
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(imageRect(), m_image, QRectF(m_image.rect()));
}

void VisoreFoto::wheelEvent(QWheelEvent *event)
{
    // angleDelta is in eighths of a degree, 120 per standard notch; a half notch from a touchpad
    // gives 0.5 and a factor of √1.25.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoom(m_zoom * std::pow(kStep, steps), event->position());
    // Accepted in every case, including a turn with no vertical part.
    event->accept();
}

void VisoreFoto::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QDialog::mousePressEvent(event);
}

void VisoreFoto::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // The photo follows the pointer by the distance moved since the last event, then is
        // clamped to its overflow.
        m_pan += event->position() - m_dragFrom;
        m_dragFrom = event->position();
        clampPan();
        update();
    }
    QDialog::mouseMoveEvent(event);
}

void VisoreFoto::mouseReleaseEvent(QMouseEvent *event)
{
    // Any button's release ends the drag, not only the left one.
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    QDialog::mouseReleaseEvent(event);
}

void VisoreFoto::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Toggles between the fit (from any zoom above 1) and 2.5, around the pointer; 2.5 is still
    // clamped to maxZoom.
    setZoom(m_zoom > 1.0 ? 1.0 : 2.5, event->position());
}

void VisoreFoto::keyPressEvent(QKeyEvent *event)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    constexpr double kMove = 60;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(m_zoom * kStep, centre);
        return;
    case Qt::Key_Minus:
        setZoom(m_zoom / kStep, centre);
        return;
    // Resets directly rather than through setZoom, so it also recentres a panned photo when the
    // zoom is already 1.
    case Qt::Key_0:
        m_zoom = 1.0;
        m_pan = {};
        update();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Arrows move the photo: Left adds 60 to the pan, shifting the photo right and revealing
        // its left part.
        m_pan += QPointF(event->key() == Qt::Key_Left ? kMove : event->key() == Qt::Key_Right ? -kMove : 0,
                         event->key() == Qt::Key_Up ? kMove : event->key() == Qt::Key_Down ? -kMove : 0);
        clampPan();
        update();
        return;
    default:
        break;
    }
    // Other keys, Esc among them, go to QDialog, which rejects on Esc.
    QDialog::keyPressEvent(event);
}

void VisoreFoto::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A new size changes fitScale and the overflow, so the pan is clamped again before the
    // overlays are placed.
    clampPan();
    place();
}

void VisoreFoto::place()
{
    if (m_titleBar) {
        m_titleBar->setGeometry(0, 0, width(), m_titleBar->sizeHint().height());
        // Lowered under the other children so the close button, raised below, stays on top of it.
        m_titleBar->lower();
    }
    m_close->adjustSize();
    m_close->move(width() - m_close->width() - 16, 16);
    m_close->raise();
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // An 80-pixel full-width band centred vertically holds the broken-image message.
    m_message->setGeometry(0, height() / 2 - 40, width(), 80);
}

} // namespace haccp
