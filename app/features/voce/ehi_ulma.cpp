#include "features/voce/ehi_ulma.h"

namespace haccp {

EhiUlma &EhiUlma::istanza()
{
    static EhiUlma *instance = new EhiUlma;
    return *instance;
}

} // namespace haccp
