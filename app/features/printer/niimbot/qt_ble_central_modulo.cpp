// The Bluetooth module (Qt Bluetooth): its entry point.
#include "core/platform/moduli.h"
#include "features/printer/niimbot/qt_ble_central.h"

HACCP_MODULE_EXPORT haccp::BleCentral *haccp_centrale_ble(haccp::Clock *clock)
{
    return new haccp::QtBleCentral(*clock);
}
