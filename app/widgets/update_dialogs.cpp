/*
 * Builds the updater's three dialogs as Qt widgets: the offer of a new version, a progress dialog
 * kept in step with an UpdateProgress, and an error dialog offering a manual download. Each is an
 * UpdateDialog that deletes itself on close and is window-modal over the caller's top-level
 * window, or application-modal without one. offer and showError are coroutines that await the
 * dialog's result and yield true only when it is accepted. showProgress returns at once and leaves
 * its dialog to follow the progress object's changed signal until it reports closed.
 */
#include "widgets/update_dialogs.h"

#include "core/theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcorosignal.h>

namespace haccp {

namespace {

// A dialog that the user may or may not dismiss without choosing (Esc, the window's close).
class UpdateDialog : public QDialog {
public:
    UpdateDialog(QWidget *parent, bool dismissible) : QDialog(parent), m_dismissible(dismissible)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        setWindowTitle(titoloFinestra());
        setMinimumWidth(380);
        setMaximumWidth(560);
        // Without the close button, and with reject and closeEvent refusing below, the user cannot
        // dismiss it.
        if (!dismissible)
            setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    // Esc arrives here; on a non-dismissible dialog it does nothing unless closeNow has already
    // set m_closing.
    void reject() override
    {
        if (m_dismissible || m_closing)
            QDialog::reject();
    }
    // Closing from the code, whatever the user may do.
    void closeNow()
    {
        // From now on both reject and closeEvent let the dialog go, even when the user may not
        // dismiss it.
        m_closing = true;
        QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The window's own close is refused on a non-dismissible dialog unless closeNow started
        // it.
        if (m_dismissible || m_closing)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool m_dismissible;
    bool m_closing = false;
};

// A 40×40 rounded square holding the icon at 24 px in `color`, over a background made from that
// tint at 14% opacity, computed from the theme colours handed to the stylesheet lambda.
QLabel *iconSquare(QWidget *parent, const QString &icon, const QColor &color)
{
    auto *square = new QLabel(parent);
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    setThemeStyleSheet(square, [tinta = ThemeTint(color)](const ThemeColors &c) {
        QColor tint = tinta.in(c);
        tint.setAlphaF(0.14);
        return QStringLiteral("background: %1; border-radius: 10px;").arg(tint.name(QColor::HexArgb));
    });
    setIconPixmap(square, icon, color, 24);
    return square;
}

// A small turning arc.
class Spinner : public QWidget {
public:
    // A one-second 0→360 animation, looping without end (count -1), repaints on each value; it is
    // a child of the spinner, so it goes with it.
    explicit Spinner(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
    {
        setFixedSize(22, 22);
        m_turn->setStartValue(0);
        m_turn->setEndValue(360);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_turn->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(accentOf(this), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are sixteenths of a degree: a 270° arc whose start is the negated value,
        // so at value 90 it starts at -1440, that is -90°, and turns clockwise as the value grows.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_turn->currentValue().toInt() * 16, 270 * 16);
    }

private:
    QVariantAnimation *m_turn;
};

class WidgetUpdateDialogs final : public UpdateDialogs {
public:
    // Lays out the title, the new and installed versions, optional notes and, for a mandatory
    // offer, a warning row; a mandatory offer also drops the Più tardi button and cannot be
    // dismissed.
    QCoro::Task<bool> offer(QWidget *context, UpdateOffer offer) override
    {
        // With a null context the dialog has no parent and so becomes application-modal.
        QWidget *window = context ? context->window() : nullptr;
        auto *dialog = new UpdateDialog(window, !offer.mandatory);
        dialog->setObjectName(QStringLiteral("updateDialog"));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(12);
        const QColor accent = accentOf(window);
        titoloDialogo(dialog, layout, QStringLiteral("Aggiornamento"), iconSquare(dialog, QStringLiteral("system_update"), accent));

        auto *text = new QLabel(QStringLiteral("È disponibile la versione ") + offer.versionName + u'.', dialog);
        text->setObjectName(QStringLiteral("updateTesto"));
        // Plain text, so whatever the version name holds is shown literally, tags included.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setStyleSheet(fontSizeCss(14.5));
        layout->addWidget(text);
        auto *current = new QLabel(QStringLiteral("Versione attuale: ") + offer.installed.version + QStringLiteral(" (")
                                       + offer.installed.buildNumber + u')',
                                   dialog);
        current->setObjectName(QStringLiteral("updateVersioneAttuale"));
        current->setTextFormat(Qt::PlainText);
        current->setStyleSheet(QStringLiteral("color: palette(midlight); font-size: 12px;"));
        layout->addWidget(current);

        // Notes appear only when present, on a panel tinted with the accent at 8% opacity.
        if (!offer.releaseNotes.isEmpty()) {
            auto *notes = new QLabel(offer.releaseNotes, dialog);
            notes->setObjectName(QStringLiteral("updateNote"));
            notes->setTextFormat(Qt::PlainText);
            notes->setWordWrap(true);
            setThemeStyleSheet(notes, [](const ThemeColors &c) {
                QColor tint = c.accent;
                tint.setAlphaF(0.08);
                return QStringLiteral("background: %1; border-radius: 10px; padding: 10px 12px; font-size: 13px;").arg(tint.name(QColor::HexArgb));
            });
            layout->addWidget(notes);
        }
        if (offer.mandatory) {
            auto *warning = new QWidget(dialog);
            warning->setObjectName(QStringLiteral("updateObbligatorio"));
            auto *row = new QHBoxLayout(warning);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            const QColor orange = warningOf(window);
            auto *icon = new QLabel(warning);
            setIconPixmap(icon, QStringLiteral("warning_amber"), orange, 20);
            row->addWidget(icon);
            auto *label = new QLabel(QStringLiteral("Aggiornamento obbligatorio"), warning);
            setThemeStyleSheet(label, [](const ThemeColors &c) { return QStringLiteral("color: %1; font-weight: 600;").arg(c.warning.name()); });
            row->addWidget(label, 1);
            layout->addWidget(warning);
        }

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        if (!offer.mandatory) {
            auto *later = new QPushButton(QStringLiteral("Più tardi"), dialog);
            later->setObjectName(QStringLiteral("updatePiuTardi"));
            buttons->addWidget(later);
            QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
        }
        auto *now = new QPushButton(QStringLiteral("Aggiorna ora"), dialog);
        now->setObjectName(QStringLiteral("updateAggiornaOra"));
        now->setProperty("variant", QStringLiteral("filled"));
        // The icon takes the theme's on-accent colour for the window's dark or light mode, to
        // match the filled button.
        now->setIcon(materialIcon(QStringLiteral("download"), themeColors(isDarkContext(window)).onAccent, 20));
        // Default button: Enter accepts the offer.
        now->setDefault(true);
        buttons->addWidget(now);
        layout->addLayout(buttons);
        QObject::connect(now, &QPushButton::clicked, dialog, &QDialog::accept);
        // The awaited result is compared with Accepted, so Più tardi or Esc yields false.
        co_return co_await attendiDialogo(dialog) == QDialog::Accepted;
    }

    // Opens a non-dismissible dialog with a spinner, a message, a bar and a percentage, all
    // redrawn from the progress object on each change; it returns without waiting.
    void showProgress(QWidget *context, UpdateProgress *progress) override
    {
        QWidget *window = context ? context->window() : nullptr;
        auto *dialog = new UpdateDialog(window, false);
        dialog->setObjectName(QStringLiteral("updateProgressDialog"));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 22);
        layout->setSpacing(12);
        titoloDialogo(dialog, layout, QStringLiteral("Aggiornamento"), new Spinner(dialog));
        auto *message = new QLabel(dialog);
        message->setObjectName(QStringLiteral("updateProgressMessaggio"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
        auto *bar = new QProgressBar(dialog);
        bar->setObjectName(QStringLiteral("updateProgressBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        layout->addWidget(bar);
        auto *percent = new QLabel(dialog);
        percent->setObjectName(QStringLiteral("updateProgressPercentuale"));
        percent->setStyleSheet(QStringLiteral("color: palette(midlight); font-size: 12px;"));
        layout->addWidget(percent);

        // The QPointer turns null if the progress object is destroyed, and render then does
        // nothing rather than read it.
        QPointer<UpdateProgress> source(progress);
        auto render = [dialog, message, bar, percent, source] {
            if (!source)
                return;
            // Since this dialog is not dismissible, closeNow is how it ends once the progress
            // reports closed.
            if (source->closed()) {
                dialog->closeNow();
                return;
            }
            message->setText(source->message());
            const double value = source->value();
            // value is a fraction: 0.437 sets the bar to 437 of 1000 and the label to 43%
            // (truncated, not rounded); 0 or less shows a busy bar.
            if (value > 0) {
                bar->setRange(0, 1000);
                bar->setValue(static_cast<int>(value * 1000));
                percent->setText(QString::number(static_cast<int>(value * 100)) + u'%');
            } else {
                // No length known yet: an indeterminate bar.
                bar->setRange(0, 0);
                percent->setText(QStringLiteral("..."));
            }
        };
        // The connection is tied to the dialog and ends with it; the direct call that follows
        // shows the first state without waiting for a change.
        QObject::connect(progress, &StateHolder::changed, dialog, render);
        render();
        // A progress already closed never opens the dialog.
        if (!progress->closed())
            dialog->open();
    }

    // Returns true for Scarica manualmente, the default button; Chiudi, Esc or the window's close
    // give false.
    QCoro::Task<bool> showError(QWidget *context, QString message) override
    {
        QWidget *window = context ? context->window() : nullptr;
        auto *dialog = new UpdateDialog(window, true);
        dialog->setObjectName(QStringLiteral("updateErrorDialog"));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(14);
        titoloDialogo(dialog, layout, QStringLiteral("Errore aggiornamento"));
        // The caller's message follows a blank line under the fixed sentence, shown as plain text.
        auto *text = new QLabel(QStringLiteral("Impossibile completare l'aggiornamento.\n\n") + message, dialog);
        text->setObjectName(QStringLiteral("updateErrorTesto"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *close = new QPushButton(QStringLiteral("Chiudi"), dialog);
        close->setObjectName(QStringLiteral("updateErrorChiudi"));
        auto *manual = new QPushButton(QStringLiteral("Scarica manualmente"), dialog);
        manual->setObjectName(QStringLiteral("updateErrorScarica"));
        manual->setProperty("variant", QStringLiteral("filled"));
        manual->setDefault(true);
        buttons->addWidget(close);
        buttons->addWidget(manual);
        layout->addLayout(buttons);
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(manual, &QPushButton::clicked, dialog, &QDialog::accept);
        co_return co_await attendiDialogo(dialog) == QDialog::Accepted;
    }
};

} // namespace

std::unique_ptr<UpdateDialogs> makeUpdateDialogs()
{
    return std::make_unique<WidgetUpdateDialogs>();
}

} // namespace haccp
