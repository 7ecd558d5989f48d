/*
 * Turns a failed print into the right answer for the user and keeps a warning strip about the
 * Bluetooth adapter. mostraErroreStampa rethrows the stored exception to sort it: an adapter that
 * is off gets the Bluetooth dialog, a printer that is not connected gets the reconnect dialog, and
 * anything else gets an error snack bar. A printer counts as not connected on NIIMBOT's own
 * exception, or on a backend error whose code stampanteScollegata recognises. Both dialogs are
 * built by the local dialogo helper, which answers the object name of the button pressed. The
 * banner re-checks its state when the service status changes, when the NIIMBOT preference changes
 * and each time it is shown.
 */
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/auth/auth_storage.h"
#include "core/platform/preferences.h"
#include "core/router/app_router.h"
#include "core/router/shell_services.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

namespace {

// A modal dialog with an icon, a title, a text and its buttons; answers the object name of
// the button pressed (empty when closed otherwise).
QCoro::Task<QString> dialogo(QWidget *context, const QString &name, const QString &icon, const QString &titolo,
                             const QString &testo, QList<QPair<QString, QString>> azioni, const QString &principale)
{
    // The dialog's parent widget supplies the theme's warning colour for the icon.
    QDialog *dialog = nuovoDialogo(context, name, titolo);
    QWidget *window = dialog->parentWidget();
    dialog->setMinimumWidth(380);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *iconLabel = new QLabel(dialog);
    setIconPixmap(iconLabel, icon, warningOf(window), 36);
    iconLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(iconLabel);
    auto *title = new QLabel(titolo, dialog);
    title->setObjectName(name + QStringLiteral("Titolo"));
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto *text = new QLabel(testo, dialog);
    text->setObjectName(name + QStringLiteral("Testo"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Shared between the click lambdas and this coroutine. It stays empty when the dialog closes
    // without a button (Escape or the window's close), so the caller gets an empty string.
    auto pressed = std::make_shared<QString>();
    for (const auto &[objectName, label] : azioni) {
        auto *button = new QPushButton(label, dialog);
        button->setObjectName(objectName);
        // Only the action whose object name equals principale is filled and default. The Bluetooth
        // dialog passes an empty name, so none of its buttons is highlighted.
        if (objectName == principale) {
            button->setProperty("variant", QStringLiteral("filled"));
            button->setDefault(true);
        }
        buttons->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, pressed, objectName] {
            *pressed = objectName;
            dialog->accept();
        });
    }
    layout->addLayout(buttons);
    co_await attendiDialogo(dialog);
    co_return *pressed;
}

// The settings button appears only when conImpostazioni is set and either the user can manage or
// the failure is NIIMBOT's, since anyone may pick the Bluetooth printer. For example, a
// non-manager facing a backend failure gets only "Chiudi" and the advice to tell the owner.
QCoro::Task<> dialogCollegaStampante(QWidget *context, QString testo, bool conImpostazioni, bool niimbot,
                                     QString prefisso)
{
    const ShellServices *services = ShellServices::of(context);
    const auto user = services ? services->user() : std::nullopt;
    const bool manager = user && user->canManage();
    const bool impostazioni = conImpostazioni && (manager || niimbot);

    QStringList paragrafi;
    // The two generic prefixes are dropped. Any other prefix says what did succeed and becomes the
    // first paragraph, with a full stop added.
    if (prefisso != QStringLiteral("Errore") && prefisso != QStringLiteral("Stampa fallita"))
        paragrafi.append(prefisso + u'.');
    paragrafi.append(testo);
    // A manager shown the dialog without the settings option (conImpostazioni false) gets no
    // closing advice at all.
    if (impostazioni)
        paragrafi.append(QStringLiteral("Poi riprova a stampare."));
    else if (!manager)
        paragrafi.append(QStringLiteral("Se non si risolve, avvisa il titolare: la stampante di rete la imposta lui. "
                                        "Se qui usate la Niimbot, sceglila in «Stampante Bluetooth» dal menu."));

    QList<QPair<QString, QString>> azioni;
    azioni.append({QStringLiteral("collegaChiudi"), QStringLiteral("Chiudi")});
    if (impostazioni) {
        azioni.append({QStringLiteral("collegaImpostazioni"),
                       niimbot ? QStringLiteral("Cerca la stampante") : QStringLiteral("Impostazioni stampante")});
    }
    // The screen may be destroyed while the dialog is open; in that case nothing more is done
    // after it closes.
    QPointer<QWidget> screen(context);
    const QString scelta = co_await dialogo(context, QStringLiteral("collegaStampanteDialog"),
                                            QStringLiteral("print_disabled"), QStringLiteral("Collega la stampante"),
                                            paragrafi.join(QStringLiteral("\n\n")), azioni,
                                            QStringLiteral("collegaImpostazioni"));
    if (scelta != QStringLiteral("collegaImpostazioni") || !screen)
        co_return;
    AppRouter *router = AppRouter::of(screen);
    if (!router)
        co_return;
    auto *page = new ImpostazioniStampantePage(niimbot);
    // The relay lives on this coroutine's frame, and the frame stays alive until done is emitted,
    // so the by-reference capture is valid. The coroutine therefore completes only when the
    // settings page is destroyed.
    detail::ResultRelay left;
    QObject::connect(page, &QObject::destroyed, &left, [&left] { emit left.done(0); });
    lasciaPostoAllaPagina(screen);
    router->pushRoot(page);
    co_await nextSignal(&left, &detail::ResultRelay::done);
}

} // namespace

// Rethrows to classify the failure. NIIMBOT's disconnected exception gives its own message. An
// ApiError counts only when the JSON body's code is STAMPANTE_SCOLLEGATA. Every other exception is
// swallowed and yields none.
std::optional<QString> stampanteScollegata(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NiimbotScollegataException &e) {
        return e.message();
    } catch (const ApiError &e) {
        if (e.body().value(QStringLiteral("code")).toString() == QStringLiteral("STAMPANTE_SCOLLEGATA"))
            return ApiClient::errMessage(e);
    } catch (...) {
    }
    return std::nullopt;
}

// Adapter-off is tested first, because it skips the reconnect dialog entirely. The niimbot flag
// comes from the same rethrow; a backend disconnection leaves it false, so the dialog offers the
// network printer settings instead of a Bluetooth search.
QCoro::Task<> mostraErroreStampa(QWidget *context, std::exception_ptr error, ErroreStampaOptions options)
{
    bool spento = false;
    bool niimbot = false;
    QString testoSpento;
    try {
        std::rethrow_exception(error);
    } catch (const NiimbotBluetoothOffException &e) {
        spento = true;
        testoSpento = e.message();
    } catch (const NiimbotScollegataException &) {
        niimbot = true;
    } catch (...) {
    }
    if (spento) {
        co_await mostraDialogBluetoothSpento(context, testoSpento);
        co_return;
    }
    const auto testo = stampanteScollegata(error);
    if (!testo) {
        // Anything that is not a disconnection shows as "prefix: message", e.g. "Errore: …" with
        // the default options.
        showAppSnack(context, options.prefisso + QStringLiteral(": ") + ApiClient::errMessage(error),
                     SnackOptions::errore());
        co_return;
    }
    co_await dialogCollegaStampante(context, *testo, options.conImpostazioni, niimbot, options.prefisso);
}

QCoro::Task<> mostraDialogBluetoothSpento(QWidget *context, QString message)
{
    QList<QPair<QString, QString>> azioni;
    azioni.append({QStringLiteral("bluetoothAnnulla"), QStringLiteral("Annulla")});
    const QString testo = message + QStringLiteral(".\n\nPoi riprova a stampare.");
    co_await dialogo(context, QStringLiteral("bluetoothSpentoDialog"), QStringLiteral("bluetooth_disabled"),
                     QStringLiteral("Bluetooth spento"), testo, azioni, QString());
}

// With no service in reach this does nothing. The failure is kept and reported after the await,
// and only if the widget still exists once the service has answered.
QCoro::Task<> attivaBluetooth(QWidget *context)
{
    QPointer<QWidget> screen(context);
    NiimbotService *service = NiimbotService::of(context);
    if (!service)
        co_return;
    std::exception_ptr failure;
    try {
        co_await service->accendiBluetooth();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen)
        co_return;
    if (failure)
        showAppSnack(screen, ApiClient::errMessage(failure), SnackOptions::errore());
    else
        showAppSnack(screen, QStringLiteral("Bluetooth attivato: riprova a stampare"));
}

NiimbotBluetoothBanner::NiimbotBluetoothBanner(AuthStorage &storage, NiimbotService &service,
                                               std::optional<QMargins> margin, QWidget *parent)
    : QFrame(parent), m_storage(storage), m_service(service)
{
    setObjectName(QStringLiteral("niimbotBluetoothBanner"));
    // The default margins are 16 horizontally and 8 vertically; they apply only while the strip is
    // visible.
    m_margin = margin.value_or(QMargins(16, 8, 16, 8));
    m_outer = new QVBoxLayout(this);
    auto *strip = new QFrame(this);
    m_strip = strip;
    strip->setObjectName(QStringLiteral("niimbotBannerStrip"));
    const QColor warning = warningOf(this);
    // The background is the theme's warning colour at alpha 28, which gives a faint tint, and the
    // border uses the same colour fully opaque.
    setThemeStyleSheet(strip, [](const ThemeColors &c) {
        QColor tint = c.warning;
        tint.setAlpha(28);
        return QStringLiteral("#niimbotBannerStrip { background: rgba(%1,%2,%3,%4); border: 1px solid %5; border-radius: 10px; }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alpha())
            .arg(c.warning.name());
    });
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 8, 8);
    auto *icon = new QLabel(strip);
    setIconPixmap(icon, QStringLiteral("bluetooth_disabled"), warning, 22);
    row->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("Bluetooth spento: la stampante Niimbot non è raggiungibile."), strip);
    text->setObjectName(QStringLiteral("niimbotBannerTesto"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *attiva = new QPushButton(QStringLiteral("Attiva"), strip);
    attiva->setObjectName(QStringLiteral("niimbotBannerAttiva"));
    attiva->setFlat(true);
    row->addWidget(attiva);
    m_outer->addWidget(strip);
    // The click starts the coroutine without waiting for it, so the click handler returns at once.
    connect(attiva, &QPushButton::clicked, this, [this] { spawn(attivaBluetooth(this)); });
    connect(&m_service.status(), &StateHolder::changed, this, &NiimbotBluetoothBanner::refresh);
    // Only the NIIMBOT preference matters; changes to other keys are ignored.
    connect(&m_storage.preferences(), &Preferences::valueChanged, this, [this](const QString &key) {
        if (key == AuthStorage::kNiimbotEnabled)
            refresh();
    });
    refresh();
}

void NiimbotBluetoothBanner::showEvent(QShowEvent *event)
{
    // A banner hidden while the state changed shows the current state when it reappears.
    QFrame::showEvent(event);
    refresh();
}

bool NiimbotBluetoothBanner::mostrato() const
{
    // The strip's visibility is read, not the frame's, because the frame itself always stays in
    // its layout.
    return !m_strip->isHidden();
}

void NiimbotBluetoothBanner::refresh()
{
    // The banner stays in its layout and takes no room while there is nothing to say.
    const bool shown = m_storage.niimbotEnabled() && !m_service.status().value().bluetoothOn;
    // The strip is shown only when NIIMBOT printing is enabled and the service reports the adapter
    // off.
    m_strip->setVisible(shown);
    m_outer->setContentsMargins(shown ? m_margin : QMargins());
}

} // namespace haccp
