/*
 * Turns a captured exception into display text, trying AppError first, then any standard
 * exception.
 */
#include "core/errors.h"

namespace haccp {

QString describeException(std::exception_ptr error)
{
    // A null pointer means no error and gives an empty string.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("errore sconosciuto");
    }
}

} // namespace haccp
