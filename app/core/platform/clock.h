#pragma once

#include <QDateTime>
#include <QObject>
#include <qcorotask.h>

namespace haccp {

// A timer whose time source is the clock that made it: real in the program, moved by hand in tests.
class AppTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    [[nodiscard]] bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    bool m_singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time.
    [[nodiscard]] virtual QDateTime now() const = 0;
    virtual AppTimer *createTimer(QObject *parent) = 0;
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override;
    AppTimer *createTimer(QObject *parent) override;
};

// Completes after `ms` milliseconds of the clock's time.
QCoro::Task<> sleepFor(Clock &clock, int ms);

} // namespace haccp
