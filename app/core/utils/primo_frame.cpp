#include "core/utils/primo_frame.h"

#include "core/utils/async.h"

namespace haccp {

namespace {

int g_prese = 0;

detail::PortaPrimoFrame &porta()
{
    static detail::PortaPrimoFrame instance;
    return instance;
}

} // namespace

AttesaPrimoFrame::AttesaPrimoFrame()
{
    ++g_prese;
}

AttesaPrimoFrame::~AttesaPrimoFrame()
{
    if (--g_prese == 0)
        emit porta().aperta();
}

bool primoFrameAtteso()
{
    return g_prese > 0;
}

QCoro::Task<> dopoIlPrimoFrame()
{
    while (primoFrameAtteso())
        co_await nextSignal(&porta(), &detail::PortaPrimoFrame::aperta);
}

} // namespace haccp
