#pragma once

#include <QFrame>
#include <QString>
#include <QMargins>
#include <exception>
#include <optional>
#include <qcorotask.h>

class QWidget;
class QVBoxLayout;

namespace haccp {

class NiimbotBluetoothOffException;
class NiimbotService;
class AuthStorage;

struct ErroreStampaOptions {
    // Offer the printer settings (false inside the printer settings themselves).
    bool conImpostazioni = true;
    // What did succeed, or "Errore".
    QString prefisso = QStringLiteral("Errore");
};

// Shows a failed print: the Bluetooth dialog for an adapter that is off, the reconnect dialog for
// a printer that is not connected (NIIMBOT, or the network printer as the backend reports), an
// error snack bar for anything else. Never throws.
QCoro::Task<> mostraErroreStampa(QWidget *context, std::exception_ptr error, ErroreStampaOptions options = {});
QCoro::Task<> mostraDialogBluetoothSpento(QWidget *context, QString message);
// Asks the service to switch the adapter on and says how it went.
QCoro::Task<> attivaBluetooth(QWidget *context);

// The printer-not-connected text of a failure; none for other failures.
[[nodiscard]] std::optional<QString> stampanteScollegata(std::exception_ptr error);

// A warning strip shown while NIIMBOT printing is on and the adapter is off.
class NiimbotBluetoothBanner : public QFrame {
    Q_OBJECT
public:
    NiimbotBluetoothBanner(AuthStorage &storage, NiimbotService &service,
                           std::optional<QMargins> margin = std::nullopt, QWidget *parent = nullptr);
    // Re-reads the preference and the status.
    void refresh();
    [[nodiscard]] bool mostrato() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    AuthStorage &m_storage;
    NiimbotService &m_service;
    QMargins m_margin;
    QVBoxLayout *m_outer;
    QFrame *m_strip;
};

} // namespace haccp
