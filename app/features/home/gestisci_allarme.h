#pragma once

#include <QJsonObject>
#include <qcorotask.h>

class QWidget;

namespace haccp {

class StateScope;

// The alarm dialog: take the alarm in charge, record the point's current temperature, resolve it
// with the immediate action and the products involved. Does nothing when the alarm's id is not a
// number. When something changed, the activity counter is bumped once, and "Allarme aggiornato"
// shows when the alarm was taken or resolved and `context` is still there.
QCoro::Task<> gestisciAllarme(QWidget *context, StateScope &scope, QJsonObject allarme);

} // namespace haccp
