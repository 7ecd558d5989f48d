#pragma once

#include "core/state/state.h"
#include "core/utils/async.h"
#include "features/printer/niimbot/niimbot_label.h"
#include "features/printer/niimbot/niimbot_win_driver.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace haccp {

class AuthStorage;
class StateScope;

enum class NiimbotState { idle, scanning, connecting, ready, printing, error };

struct NiimbotStatus {
    NiimbotState state = NiimbotState::idle;
    QString message;
    std::optional<QString> deviceName;
    std::optional<NiimbotBatteryLevel> batteria;
    std::optional<QDateTime> batteriaLettaIl;
    bool bluetoothOn = true;
    bool operator==(const NiimbotStatus &) const = default;
};

// The application's one handle on the NIIMBOT printer: finds, picks and connects it on demand,
// prints labels and test patterns, reads the battery, follows the adapter, and drops the link
// after 20 idle seconds so that other devices can use the printer. Every printer operation waits
// its turn in one queue, so two callers never interleave packets on the printer.
class NiimbotService : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 20000;
    using DriverFactory = std::function<std::unique_ptr<NiimbotWinDriver>()>;

    // Without a factory the driver runs over the Qt Bluetooth central.
    NiimbotService(AuthStorage &storage, Clock &clock, DriverFactory factory = {}, QObject *parent = nullptr);
    ~NiimbotService() override;

    // The one service of the scope, made (over the Qt Bluetooth central) at its first use.
    [[nodiscard]] static NiimbotService &forScope(StateScope &scope);
    // The service of the scope above `context`, or none without a scope.
    [[nodiscard]] static NiimbotService *of(const QWidget *context);

    [[nodiscard]] StateValue<NiimbotStatus> &status() { return m_status; }
    [[nodiscard]] NiimbotLabelSize labelSize() const;

    QCoro::Task<QList<NiimbotDevice>> scan();
    QCoro::Task<> selectDevice(NiimbotDevice device);
    QCoro::Task<> printLabel(NiimbotLabelContent content, int copies = 1);
    QCoro::Task<> printTestPattern();
    QCoro::Task<std::optional<NiimbotBatteryLevel>> leggiBatteria();
    QCoro::Task<> accendiBluetooth();
    QCoro::Task<bool> verificaBluetooth();
    void dispose();

    // The test pattern's bitmap for a label size.
    [[nodiscard]] static NiimbotBitmap testPattern(NiimbotLabelSize size);
    [[nodiscard]] NiimbotWinDriver &driver();
    // An operation is running or waiting its turn.
    [[nodiscard]] bool occupato() const { return m_serving != m_nextTicket; }

signals:
    void turnEnded();

private:
    class Turn;

    QCoro::Task<> enterQueue();
    void leaveQueue();
    QCoro::Task<QList<NiimbotDevice>> scanNow();
    QCoro::Task<> collega();
    QCoro::Task<> connectTo(QString id, QString name, bool allowFallback);
    QCoro::Task<> aggiornaBatteriaSilenziosa();
    QCoro::Task<> idleDisconnect();
    QCoro::Task<> sorvegliaBluetooth();
    void scheduleIdleDisconnect();
    void cancelIdleDisconnect();
    void update(const std::function<void(NiimbotStatus &)> &change);
    void setState(NiimbotState state, const QString &message);
    static void diag(const QString &text);
    [[nodiscard]] QString storedName() const;

    AuthStorage &m_storage;
    Clock &m_clock;
    DriverFactory m_factory;
    std::unique_ptr<NiimbotWinDriver> m_driver;
    // Wakes the operations waiting for their turn; shared with them, so it outlives the service.
    std::shared_ptr<detail::RaceSignal> m_gate = std::make_shared<detail::RaceSignal>();
    StateValue<NiimbotStatus> m_status;
    AppTimer *m_idle;
    QMetaObject::Connection m_adapterSub;
    bool m_alive = true;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

} // namespace haccp
