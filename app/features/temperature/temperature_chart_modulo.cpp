// The day chart's module (Qt Charts): its entry point.
#include "core/platform/moduli.h"
#include "features/temperature/temperature_chart_screen.h"

HACCP_MODULE_EXPORT QWidget *haccp_grafico_temperatura(const haccp::TemperaturePoint *point)
{
    return new haccp::TemperatureChartScreen(*point);
}
