#pragma once

#include <qcorotask.h>

class QWidget;

namespace haccp {

// Opens the voice-command sheet on the root navigator and completes when it is closed; the
// wake-word listener pauses meanwhile.
QCoro::Task<> apriComandoVocale(QWidget *context);

} // namespace haccp
