#pragma once

#include <QByteArray>
#include <QObject>
#include <qcorotask.h>

namespace haccp {

// The link to one NIIMBOT printer, as the protocol layer (NiimbotDriver) needs it: one write
// characteristic for packets, its notifications for replies.
//
// The Bluetooth LE transport implements it and adds what only the printer service uses (adapter
// state, scan, connect, disconnect), writing its own diagnostic lines through NiimbotDriver::log;
// the tests' printer simulator (tests/support/fake_niimbot_printer.h) implements it in memory.
// Everything runs on the UI thread.
class NiimbotTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A link is up and a write characteristic is held.
    [[nodiscard]] virtual bool isConnected() const = 0;
    // The write characteristic has the write (with response) property.
    [[nodiscard]] virtual bool canWriteWithResponse() const = 0;
    // Sends `bytes` (one packet) in one single write, never split nor joined. With response when
    // `preferWithoutResponse` is false and the characteristic allows it, otherwise without
    // response when the characteristic allows that, otherwise with response. Completes when the
    // platform accepted the write (with response: when the printer acknowledged it). Throws on
    // failure; NiimbotScollegataException "Stampante non connessa" when there is no link.
    virtual QCoro::Task<> writeRaw(QByteArray bytes, bool preferWithoutResponse) = 0;

signals:
    // Every notification of the printer's notify characteristic, bytes as received. The driver
    // listens to it; emit it from the UI thread.
    void notified(const QByteArray &frame);
};

} // namespace haccp
