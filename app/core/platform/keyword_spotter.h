#pragma once

#include "core/errors.h"

#include <QObject>
#include <QString>
#include <qcorotask.h>

namespace haccp {

// A call of the native side that failed or has no handler.
class PlatformChannelError : public AppError {
public:
    using AppError::AppError;
};

// The native offline keyword spotter behind the method channel "ulma/ehi_ulma".
class KeywordSpotter : public QObject {
    Q_OBJECT
public:
    static constexpr auto kCanale = "ulma/ehi_ulma";
    static constexpr auto kAvvia = "avvia";
    static constexpr auto kFerma = "ferma";

    using QObject::QObject;

    // Starts listening with the unpacked model folder, the phrases to spot (a JSON array of
    // strings) and the detection threshold.
    virtual QCoro::Task<> avvia(QString modello, QString grammatica, double soglia) = 0;
    virtual QCoro::Task<> ferma() = 0;

signals:
    // The spotter heard one of the wake phrases.
    void risveglio();
};

// This platform registers no native spotter: every call fails as a channel without a handler.
class NessunKeywordSpotter final : public KeywordSpotter {
    Q_OBJECT
public:
    using KeywordSpotter::KeywordSpotter;
    QCoro::Task<> avvia(QString modello, QString grammatica, double soglia) override;
    QCoro::Task<> ferma() override;
};

} // namespace haccp
