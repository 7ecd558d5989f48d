/*
 * Opens a dialog that shows one product photo over black, with a close button and the product name
 * in a bar above it, and lets the user zoom and drag the photo. mostraFoto builds the dialog and
 * gives it its own network manager. It starts caricaNelloZoom in the background and then waits for
 * the dialog to close. The load hands the image to the FotoZoom widget only if that widget still
 * exists. FotoZoom keeps a zoom factor and a drag offset between events and repaints from them,
 * and loads still pending on the manager are abandoned once the dialog ends.
 */
#include "features/expiry/foto_intera.h"

#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/foto_remota.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace haccp {

namespace {

// The photo fitted in the page, zoomed by the wheel or + and - up to 5 times, moved by dragging.
class FotoZoom : public QWidget {
public:
    explicit FotoZoom(QWidget *parent) : QWidget(parent)
    {
        // Strong focus lets the widget take focus by click or Tab, so + and - reach keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("fotoZoom"));
    }
    // `rotta` tells paintEvent what a null image means: true is a failed load, which shows the
    // broken icon; false means the photo is still loading, which shows plain black.
    void setImmagine(QImage image, bool rotta)
    {
        m_image = std::move(image);
        m_rotta = rotta;
        update();
    }
    [[nodiscard]] qreal zoom() const { return m_zoom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull()) {
            QColor c(Qt::white);
            c.setAlphaF(0.54f);
            if (m_rotta)
                paintMaterialIcon(p, QRectF(width() / 2.0 - 48, height() / 2.0 - 48, 96, 96), QStringLiteral("broken_image"), c);
            return;
        }
        // The image is first fitted to the widget with its aspect ratio kept, then multiplied by
        // the zoom. For example, 1000x500 in an 800x600 widget fits to 800x400, and at zoom 2 it
        // becomes 1600x800.
        QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * m_zoom;
        // The image is centred, then moved by the drag offset. With the numbers above, topLeft is
        // (-400, -100) plus the offset, so the overflow is split evenly on each side.
        const QPointF topLeft = QPointF((width() - size.width()) / 2, (height() - size.height()) / 2) + m_offset;
        p.drawImage(QRectF(topLeft, size), m_image);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // 1.25 and 0.8 are exact inverses, so one step up and one step down return to the same
        // zoom unless the clamp cut one of them.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key_Equal also zooms in, so the unshifted key that carries + works too.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            setZoom(m_zoom * 1.25);
        else if (event->key() == Qt::Key_Minus)
            setZoom(m_zoom * 0.8);
        else
            QWidget::keyPressEvent(event);
    }
    // A press only records the anchor point; the offset changes only on later moves.
    void mousePressEvent(QMouseEvent *event) override { m_drag = event->position(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // At the fitted size dragging does nothing, and the offset stays at zero because setZoom
        // cleared it.
        if (m_zoom <= 1.0)
            return;
        // The offset adds only the distance moved since the last event, and then the anchor moves
        // to the new position.
        m_offset += event->position() - m_drag;
        m_drag = event->position();
        update();
    }

private:
    void setZoom(qreal z)
    {
        // The zoom never goes below the fitted size or above five times it. For example, 4 × 1.25
        // = 5 stays 5, and one more step up stays 5.
        m_zoom = std::clamp(z, 1.0, 5.0);
        // Back at the fitted size the offset is dropped, so the photo re-centres.
        if (m_zoom <= 1.0)
            m_offset = {};
        update();
    }
    QImage m_image;
    bool m_rotta = false;
    qreal m_zoom = 1.0;
    QPointF m_offset;
    QPointF m_drag;
};

// The photo through the shared loader, with its caps; a failure shows the broken image.
QCoro::Task<> caricaNelloZoom(QPointer<QNetworkAccessManager> net, QString indirizzo, QPointer<FotoZoom> zoom)
{
    const QImage image = co_await caricaImmagine(net, indirizzo);
    // The dialog can be closed before the load ends, so the widget is checked before use.
    if (zoom)
        zoom->setImmagine(image, image.isNull());
}

} // namespace

QCoro::Task<> mostraFoto(QWidget *context, QString nome, QString indirizzo)
{
    // The dialog is held in a QPointer so it can be checked after the await below.
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("fotoDialog"), nome);
    dialog->setStyleSheet(QStringLiteral("QDialog#fotoDialog { background: black; } QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("fotoChiudi"));
    close->setToolTip(QStringLiteral("Chiudi"));
    close->setIcon(fixedColourIcon(QStringLiteral("close"), Qt::white, 22));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; }"));
    bar->addWidget(close);
    auto *title = new EtichettaTroncata(nome, 1, dialog);
    title->setObjectName(QStringLiteral("fotoTitolo"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    bar->addWidget(title, 1);
    layout->addLayout(bar);
    auto *zoom = new FotoZoom(dialog);
    layout->addWidget(zoom, 1);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    // The dialog takes 90% of the calling window's size, or 900x640 when there is no context.
    if (QWidget *w = context ? context->window() : nullptr)
        dialog->resize(w->size() * 0.9);
    else
        dialog->resize(900, 640);
    // Focus goes to the photo at once, so + and - work without a click.
    zoom->setFocus();

    // The manager is a child of the dialog and dies with it; the QPointer lets caricaNelloZoom see
    // that it is gone.
    QPointer<QNetworkAccessManager> net = new QNetworkAccessManager(dialog);
    // The load is spawned rather than awaited, so the dialog appears at once and the photo arrives
    // later.
    spawn(caricaNelloZoom(net, indirizzo, zoom));
    co_await attendiDialogo(dialog);
    // Runs only after the dialog has closed, to end loads that are still waiting on this manager.
    abbandonaCaricamenti(net);
}

} // namespace haccp
