#include "widgets/dialogo.h"

#include "core/api/api_client.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "widgets/abitudini.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/occupato.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <optional>

namespace haccp {

namespace {

// A row shown after the dialog opened (an error under a field, a longer message) asks its layout
// for more room. A window keeps its size, and once the height is short of what the wrapped texts
// need the layout squeezes every row, fields included, below their own height: the dialog grows
// instead, never past the screen.
class CresceColContenuto : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The layout has already been laid out for the request when the filter sees it.
        if (event->type() == QEvent::LayoutRequest) {
            auto *dialog = static_cast<QWidget *>(watched);
            QLayout *layout = dialog->layout();
            if (layout && dialog->isVisible()) {
                const int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                             : layout->totalSizeHint().height();
                int room = dialog->maximumHeight();
                if (const QScreen *screen = dialog->screen())
                    room = std::min(room, screen->availableGeometry().height());
                const int height = std::min(need, room);
                if (dialog->height() < height)
                    dialog->resize(dialog->width(), height);
            }
        }
        return false;
    }
};

} // namespace

QString titoloFinestra()
{
    return QStringLiteral("Ulmavia");
}

QDialog *nuovoDialogo(QWidget *context, const QString &name, const QString &title)
{
    QWidget *window = context ? context->window() : nullptr;
    auto *dialog = new QDialog(window);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // With a window manager the frame would repeat the title drawn inside: it names the product.
    dialog->setWindowTitle(titoloFinestra());
    dialog->setAccessibleName(title);
    dialog->installEventFilter(new CresceColContenuto(dialog));
    return dialog;
}

QLabel *titoloDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &title, QWidget *leading)
{
    auto *label = new QLabel(title, dialog);
    label->setObjectName(dialog->objectName() + QStringLiteral("Titolo"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    if (!leading) {
        layout->insertWidget(0, label);
        return label;
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(leading);
    row->addWidget(label, 1);
    layout->insertLayout(0, row);
    return label;
}

BottoniDialogo bottoniDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &annulla, const QString &annullaName, const QString &ok,
                              const QString &okName)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BottoniDialogo b{new QPushButton(annulla, dialog), new QPushButton(ok, dialog)};
    b.annulla->setObjectName(annullaName);
    b.ok->setObjectName(okName);
    buttons->addWidget(b.annulla);
    buttons->addWidget(b.ok);
    layout->addLayout(buttons);
    QObject::connect(b.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.annulla, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

QCoro::Task<int> attendiDialogo(QDialog *dialog)
{
    // The dialog deletes itself once closed (destroyed() follows finished()): the first answer counts.
    detail::ResultRelay relay;
    std::optional<int> code;
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay, &code](int c) {
        if (!code)
            code = c;
        emit relay.done(c);
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay, &code] {
        if (!code)
            code = int(QDialog::Rejected);
        emit relay.done(*code);
    });
    // The window beneath and its focus, given back when the dialog closes: without a window
    // manager Qt does not make the window active again (the keys would go nowhere), and a control
    // gone meanwhile would leave the focus to the window's first one.
    QPointer<QWidget> finestra = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const FuocoPrima prima = ricordaFuoco(finestra);
    dialog->open();
    focusPrimoCampo(dialog);
    co_await nextSignal(&relay, &detail::ResultRelay::done);
    if (finestra && finestra->isVisible()) {
        if (QApplication::activeWindow() != finestra)
            finestra->activateWindow();
        if (QWidget *ora = finestra->focusWidget(); !ora || !ora->isVisible() || !ora->isEnabled())
            restituisciFuoco(prima);
    }
    co_return code.value_or(int(QDialog::Rejected));
}

QCoro::Task<> inviaDalDialogo(QPointer<QDialog> dialog, QPointer<QPushButton> ok, QPointer<QPushButton> annulla,
                              QPointer<RigaErrore> errore, QString prefix, Invio invia)
{
    if (!dialog || !ok || occupato(ok))
        co_return;
    if (errore)
        errore->setMessage({});
    std::exception_ptr failure;
    {
        Occupato busy(ok);
        Occupato fermo(annulla);
        try {
            co_await invia();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!dialog)
        co_return;
    if (failure) {
        if (errore)
            errore->setMessage(prefix + ApiClient::errMessage(failure));
        co_return;
    }
    dialog->accept();
}

} // namespace haccp
