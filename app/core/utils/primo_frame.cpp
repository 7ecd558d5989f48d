/*
 * Counts the live AttesaPrimoFrame holds in one process-wide counter. The destructor that brings
 * the count to zero emits the shared signal, and dopoIlPrimoFrame waits on that signal until the
 * count is zero.
 */
#include "core/utils/primo_frame.h"

#include "core/utils/async.h"

namespace haccp {

namespace {

int g_prese = 0;

// Says when the last hold ends.
detail::RaceSignal &porta()
{
    static detail::RaceSignal instance;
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
        emit porta().settled();
}

bool primoFrameAtteso()
{
    return g_prese > 0;
}

QCoro::Task<> dopoIlPrimoFrame()
{
    while (primoFrameAtteso())
        co_await nextSignal(&porta(), &detail::RaceSignal::settled);
}

} // namespace haccp
