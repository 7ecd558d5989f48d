#include "widgets/bottom_sheet.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/abitudini.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace haccp {

namespace {

// The sheet stands on the window's bottom edge, so anything that grows in it lifts what is above.
// Error lines keep their room while hidden: when one appears, nothing moves under the pointer.
void keepRoomForErrors(QWidget *content)
{
    for (RigaErrore *row : content->findChildren<RigaErrore *>()) {
        QSizePolicy policy = row->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        row->setSizePolicy(policy);
    }
    for (QLabel *label : content->findChildren<QLabel *>()) {
        if (!label->property("fieldError").toBool())
            continue;
        // A field with a help line shows its error in the help line's place instead.
        const auto siblings = label->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        if (std::any_of(siblings.begin(), siblings.end(), [](QLabel *l) { return l->property("fieldHelp").toBool(); }))
            continue;
        label->ensurePolished();
        label->setMinimumHeight(label->fontMetrics().lineSpacing());
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
}

// The grey bar at the top of the sheet, which can be dragged down to close it.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sheetDragHandle"));
        setFixedHeight(22);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(themeColors(isDarkContext(this)).strongBorder);
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, 9, 32, 4), 2, 2);
    }
};

} // namespace

BottomSheet::BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options)
    : ModalOverlay(window), m_options(options), m_panel(new QFrame(this)), m_scroll(new QScrollArea(m_panel)),
      m_content(content)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setProperty("closesOnBack", 2);
    setAttribute(Qt::WA_StyledBackground, false);
    setPanel(m_panel);
    m_panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    m_panel->setProperty("sheet", true);
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (options.dragHandle) {
        auto *handle = new DragHandle(m_panel);
        handle->installEventFilter(this);
        layout->addWidget(handle);
    } else {
        layout->addSpacing(12);
    }
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: it would hold the focus with nothing shown. Tab scrolls to each
    // control it reaches, and the wheel scrolls without the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_share = options.heightShare.value_or(0);
    content->setParent(m_scroll);
    keepRoomForErrors(content);
    m_scroll->setWidget(content);
    // A sheet sized by its content follows it when it grows or shrinks (an error row appears).
    content->installEventFilter(this);
    layout->addWidget(m_scroll);
    place();
}

BottomSheet::~BottomSheet()
{
    if (!m_finished) {
        m_finished = true;
        emit finished(QVariant());
    }
}

QCoro::Task<QVariant> BottomSheet::open(QWidget *context, QWidget *content, BottomSheetOptions options)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        delete content;
        co_return QVariant();
    }
    auto *sheet = new BottomSheet(window, content, options);
    detail::ResultRelay relay;
    QVariant result;
    connect(sheet, &BottomSheet::finished, &relay, [&relay, &result](const QVariant &value) {
        result = value;
        emit relay.done(value);
    });
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    focusPrimoCampo(content);
    co_await nextSignal(&relay, &detail::ResultRelay::done);
    co_return result;
}

BottomSheet *BottomSheet::of(const QWidget *inside)
{
    return enclosing<BottomSheet>(inside);
}

bool BottomSheet::closeWith(const QWidget *inside, const QVariant &result)
{
    BottomSheet *sheet = of(inside);
    if (!sheet)
        return false;
    sheet->close(result);
    return true;
}

void BottomSheet::close(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    emit finished(result);
    deleteLater();
}

void BottomSheet::dismiss()
{
    if (!m_options.dismissible || m_finished || m_chiedendo)
        return;
    if (vaChiestoPrimaDiChiudere(m_content)) {
        spawn(chiudiSeConfermato());
        return;
    }
    close(QVariant());
}

QCoro::Task<> BottomSheet::chiudiSeConfermato()
{
    QPointer<BottomSheet> self(this);
    m_chiedendo = true;
    const bool esci = co_await chiediUscitaSenzaSalvare(this, QStringLiteral("Quello che hai scritto non è ancora salvato: uscendo si perde."));
    if (!self)
        co_return;
    m_chiedendo = false;
    if (esci)
        close(QVariant());
}

void BottomSheet::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    const int width = std::min(window->width(), kMaxWidth);
    const int limit = m_options.scrollControlled ? window->height() - 24 : window->height() * 9 / 16;
    // Wrapped text measured at the sheet's own width (less a scroll bar's, so that a bar never
    // shows for a content that fits): a wrapped label's size hint guesses a narrower one, which
    // made the sheet jump when an error line appeared.
    int wanted = 0;
    if (m_content) {
        const int textWidth = width - m_scroll->verticalScrollBar()->sizeHint().width();
        wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(textWidth) : m_content->sizeHint().height();
        wanted = std::max(wanted, m_content->minimumSizeHint().height());
    }
    wanted += m_options.dragHandle ? 22 : 12;
    wanted += 8;
    int height = std::clamp(wanted, 80, std::max(80, limit));
    if (m_options.heightShare)
        height = std::max(80, int(window->height() * m_share));
    m_panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        place();
    if (watched->objectName() == QLatin1String("sheetDragHandle")) {
        const int windowHeight = std::max(1, parentWidget()->height());
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragStartY = int(static_cast<QMouseEvent *>(event)->globalPosition().y());
            m_dragStartShare = m_share;
        } else if (event->type() == QEvent::MouseMove && m_dragStartY >= 0 && m_options.heightShare) {
            const int moved = int(static_cast<QMouseEvent *>(event)->globalPosition().y()) - m_dragStartY;
            m_share = std::clamp(m_dragStartShare - double(moved) / windowHeight, m_options.minShare, m_options.maxShare);
            place();
        } else if (event->type() == QEvent::MouseButtonRelease && m_dragStartY >= 0) {
            const int moved = int(static_cast<QMouseEvent *>(event)->globalPosition().y()) - m_dragStartY;
            m_dragStartY = -1;
            // A resizable sheet closes only when pulled well below its lower limit.
            const bool chiudi = m_options.heightShare
                                    ? (m_dragStartShare - double(moved) / windowHeight) * windowHeight < m_options.minShare * windowHeight - 60
                                    : moved > 60;
            if (chiudi)
                dismiss();
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

} // namespace haccp
