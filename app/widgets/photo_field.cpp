/*
 * Shows a form's photo slot. render() turns the URL, the busy flag and the base address into what
 * is visible, and starts a coroutine load whenever the resolved address changes. load() fetches
 * the image, crops it and stores the thumbnail that paintEvent draws. A generation counter is
 * shared by render, load and the destructor: a newer load, a cleared photo or destruction each
 * bump it, so an older load's result is dropped. Mouse presses drive a single-shot timer: a held
 * left button becomes a long press, a right click stands in for one, and a quick release inside
 * becomes a tap.
 */
#include "widgets/photo_field.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/foto_remota.h"
#include "widgets/rotella.h"

#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace haccp {

PhotoIconButton::PhotoIconButton(std::optional<QString> photoUrl, bool busy, QString baseUrl, std::function<void()> onTap,
                                 std::function<void()> onLongPress, QWidget *parent)
    : QWidget(parent)
    , m_busy(busy)
    , m_baseUrl(std::move(baseUrl))
    , m_onTap(std::move(onTap))
    , m_onLongPress(std::move(onLongPress))
    , m_camera(new QToolButton(this))
    , m_rotella(new Rotella(20, {}, this, 2))
    , m_hold(new QTimer(this))
{
    setObjectName(QStringLiteral("photoIconButton"));
    setFixedSize(kSize, kSize);
    m_camera->setObjectName(QStringLiteral("photoAggiungi"));
    m_camera->setToolTip(QStringLiteral("Aggiungi foto"));
    m_camera->setIcon(materialIcon(QStringLiteral("photo_camera"), accentOf(this), 24));
    m_camera->setIconSize(QSize(24, 24));
    m_camera->setGeometry(0, 0, kSize, kSize);
    m_camera->setCursor(Qt::PointingHandCursor);
    // The camera button is only visible when there is no photo, so this is the tap on an empty
    // slot. A click while busy does nothing.
    connect(m_camera, &QToolButton::clicked, this, [this] {
        if (!m_busy && m_onTap)
            m_onTap();
    });
    m_rotella->move((kSize - 20) / 2, (kSize - 20) / 2);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    // Fires kLongPressMs after a left press. If m_pressed is already false, the button was
    // released first and the press was a tap. m_longFired is set even while busy, so the later
    // release is not also taken as a tap.
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (!m_pressed)
            return;
        m_longFired = true;
        if (!m_busy && m_onLongPress)
            m_onLongPress();
    });
    m_url = std::move(photoUrl);
    render();
}

QString PhotoIconButton::fullUrl(const QString &url, const QString &baseUrl)
{
    // Any text starting with "http", including "https", is returned as is. Otherwise, with base
    // "srv/" and url "/f.jpg" the result is "srv/f.jpg". Only one trailing slash is chopped, and
    // nothing is added between the base and the url.
    if (url.startsWith(QLatin1String("http")))
        return url;
    QString base = baseUrl;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base + url;
}

void PhotoIconButton::setPhotoUrl(std::optional<QString> photoUrl)
{
    if (photoUrl == m_url)
        return;
    m_url = std::move(photoUrl);
    render();
}

void PhotoIconButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    render();
}

void PhotoIconButton::setBaseUrl(QString baseUrl)
{
    if (baseUrl == m_baseUrl)
        return;
    m_baseUrl = std::move(baseUrl);
    // Clearing the last loaded address makes render() start a new load even when the photo's
    // address is absolute and so has not changed.
    m_loaded.clear();
    render();
}

void PhotoIconButton::setCallbacks(std::function<void()> onTap, std::function<void()> onLongPress)
{
    m_onTap = std::move(onTap);
    m_onLongPress = std::move(onLongPress);
}

PhotoIconButton::~PhotoIconButton()
{
    // A photo still loading is given up here: its reply would otherwise die with the manager without
    // finishing, and the load waiting on it would never end (nor free itself).
    ++m_loadGeneration;
    abbandonaCaricamenti(m_net);
}

void PhotoIconButton::render()
{
    m_rotella->setRunning(m_busy);
    m_camera->setVisible(!m_busy && !hasPhoto());
    setCursor(!m_busy && hasPhoto() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(!m_busy && hasPhoto() ? QStringLiteral("Tocca per cambiare, tieni premuto per togliere") : QString());
    if (hasPhoto()) {
        const QString address = fullUrl(*m_url, m_baseUrl);
        // Only a change of the resolved address starts a load, so toggling busy or rendering again
        // does not fetch the photo twice.
        if (address != m_loaded) {
            m_loaded = address;
            m_image = {};
            m_broken = false;
            spawn(load(address));
        }
    } else {
        // Bumping the generation makes a load still in flight discard its result when it resumes.
        ++m_loadGeneration;
        m_loaded.clear();
        m_image = {};
        m_broken = false;
    }
    update();
}

QCoro::Task<> PhotoIconButton::load(QString address)
{
    // Each load takes a fresh generation. The QPointer check comes first, so a widget deleted
    // during the await is never touched afterwards.
    const int generation = ++m_loadGeneration;
    QPointer<PhotoIconButton> self(this);
    // The network manager is created on the first load and parented to this widget.
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    // A photo past its cap was cut off and shows as broken.
    const QImage image = co_await caricaImmagine(m_net, address);
    if (!self || generation != m_loadGeneration)
        co_return;
    if (image.isNull()) {
        m_broken = true;
    } else {
        // Cropped to fill the square.
        const int dpr = qMax(1, int(devicePixelRatioF()));
        const QSize target(kSize * dpr, kSize * dpr);
        QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                             target.height());
        m_image = QPixmap::fromImage(scaled);
        m_image.setDevicePixelRatio(dpr);
    }
    update();
}

void PhotoIconButton::paintEvent(QPaintEvent *)
{
    // Nothing is painted while busy, when the ring shows, or without a photo, when the camera
    // button covers the widget.
    if (m_busy || !hasPhoto())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    if (!m_image.isNull()) {
        p.setClipPath(clip);
        p.drawPixmap(rect(), m_image);
        return;
    }
    // While the image loads, or after it fails, only the rounded outline is drawn. A failed load
    // adds the icon at 10 px, centred since 10+24+10 = 44.
    p.setPen(QPen(borderOf(this), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    if (m_broken)
        paintMaterialIcon(p, QRectF(10, 10, 24, 24), QStringLiteral("broken_image"), mutedOf(this));
}

void PhotoIconButton::mousePressEvent(QMouseEvent *event)
{
    // While busy or without a photo, the press goes to the base class and no timer starts.
    if (m_busy || !hasPhoto())
        return QWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        // The desktop's way of a long press.
        if (m_onLongPress)
            m_onLongPress();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_longFired = false;
        m_hold->start();
    }
}

void PhotoIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no press tracked here, such as a press made while busy, goes to the base
    // class.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_hold->stop();
    if (m_longFired || m_busy || !hasPhoto())
        return;
    // A release dragged outside the widget cancels the tap.
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

} // namespace haccp
