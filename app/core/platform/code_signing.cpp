/*
 * Fallback for systems with no signature check: both checks always report unverified, with the
 * same reason.
 */
#include "core/platform/code_signing.h"

namespace haccp {

namespace {
const QString kUnavailable = QStringLiteral("la verifica della firma digitale non è disponibile su questo sistema");
}

SignatureCheck UnverifiedCodeSigning::runningProgram()
{
    return {false, kUnavailable};
}

SignatureCheck UnverifiedCodeSigning::samePublisher(const QString &)
{
    return {false, kUnavailable};
}

} // namespace haccp
