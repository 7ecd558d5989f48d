#pragma once

#include <qcorotask.h>

class QWidget;

namespace haccp {

// Runtime permissions asked at start; this platform asks none.
class PermessiAvvio {
public:
    PermessiAvvio() = delete;
    static QCoro::Task<> chiedi(QWidget *context);
};

} // namespace haccp
