#include "widgets/visore_foto.h"

#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/foto_remota.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

namespace haccp {

namespace {
constexpr int kBarHeight = 56;
}

VisoreFoto *VisoreFoto::apri(QWidget *context, const QString &address, const QString &title)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    auto *viewer = new VisoreFoto(window, address, title);
    viewer->place();
    viewer->show();
    viewer->raise();
    viewer->setFocus();
    return viewer;
}

VisoreFoto::VisoreFoto(QWidget *window, QString address, QString title)
    : ModalOverlay(window), m_address(std::move(address)), m_title(std::move(title)), m_bar(new QWidget(this)),
      m_net(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("visoreFoto"));
    setProperty("closesOnBack", 2);
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::OpenHandCursor);
    m_bar->setObjectName(QStringLiteral("visoreFotoBarra"));
    m_bar->setAttribute(Qt::WA_StyledBackground, true);
    m_bar->setStyleSheet(QStringLiteral("QWidget#visoreFotoBarra { background: black; }"
                                        " QLabel { color: white; font-size: 17px; font-weight: 600; }"
                                        " QToolButton { border: none; border-radius: 20px; padding: 8px; }"
                                        " QToolButton:hover, QToolButton:focus { background: rgba(255,255,255,40); }"));
    m_bar->setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto *back = new QToolButton(m_bar);
    back->setObjectName(QStringLiteral("visoreFotoIndietro"));
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Indietro"));
    back->setAccessibleName(QStringLiteral("Indietro"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &VisoreFoto::dismiss);
    row->addWidget(back);
    auto *label = new QLabel(m_title, m_bar);
    label->setObjectName(QStringLiteral("visoreFotoTitolo"));
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    spawn(load());
}

VisoreFoto::~VisoreFoto()
{
    m_chiuso = true;
    abbandonaCaricamenti(m_net);
}

void VisoreFoto::dismiss()
{
    hide();
    deleteLater();
}

void VisoreFoto::place()
{
    setGeometry(m_host->rect());
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    limitaSpostamento();
}

QCoro::Task<> VisoreFoto::load()
{
    QPointer<VisoreFoto> self(this);
    QImage image = co_await caricaImmagine(m_net, m_address);
    if (!self || m_chiuso)
        co_return;
    m_image = std::move(image);
    m_broken = m_image.isNull();
    update();
}

QRectF VisoreFoto::pagina() const
{
    return QRectF(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
}

// Where the photo is drawn: fitted inside the page, then zoomed about its centre and moved.
QRectF VisoreFoto::disegnata() const
{
    const QRectF page = pagina();
    if (m_image.isNull() || page.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(m_image.size()).scaled(page.size(), Qt::KeepAspectRatio) * m_zoom;
    const QPointF centre = page.center() + m_pan;
    return QRectF(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(), fitted.height());
}

void VisoreFoto::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 1.0, kZoomMassimo);
    limitaSpostamento();
    update();
}

// The photo never leaves a gap it could fill: at most half its overflow either way.
void VisoreFoto::limitaSpostamento()
{
    const QRectF page = pagina();
    if (m_image.isNull() || page.isEmpty()) {
        m_pan = {};
        return;
    }
    const QSizeF fitted = QSizeF(m_image.size()).scaled(page.size(), Qt::KeepAspectRatio) * m_zoom;
    const qreal mx = std::max<qreal>(0, (fitted.width() - page.width()) / 2);
    const qreal my = std::max<qreal>(0, (fitted.height() - page.height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -mx, mx));
    m_pan.setY(std::clamp(m_pan.y(), -my, my));
}

void VisoreFoto::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF page = pagina();
    if (!m_image.isNull()) {
        p.setClipRect(page);
        p.drawImage(disegnata(), m_image);
    } else if (m_broken) {
        paintMaterialIcon(p, QRectF(page.center().x() - 32, page.center().y() - 32, 64, 64), QStringLiteral("broken_image"),
                          QColor(255, 255, 255, 138));
    }
}

void VisoreFoto::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoom(m_zoom * std::pow(1.25, steps));
    event->accept();
}

void VisoreFoto::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void VisoreFoto::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_pan += event->position() - m_dragFrom;
        m_dragFrom = event->position();
        limitaSpostamento();
        update();
    }
    event->accept();
}

void VisoreFoto::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void VisoreFoto::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(m_zoom * 1.25);
        return;
    case Qt::Key_Minus:
        setZoom(m_zoom / 1.25);
        return;
    case Qt::Key_0:
        m_pan = {};
        setZoom(1.0);
        return;
    default:
        break;
    }
    ModalOverlay::keyPressEvent(event);
}

} // namespace haccp
