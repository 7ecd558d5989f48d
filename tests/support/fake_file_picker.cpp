/*
 * Counts each request, then either throws the set error or returns a copy of the test's chosen
 * path.
 */
#include "support/fake_file_picker.h"

#include "core/errors.h"

namespace haccp::test {

QCoro::Task<std::optional<QString>> FakeFilePicker::pickFile(QWidget *)
{
    ++asked;
    if (fails)
        throw AppError(QStringLiteral("Selezione del file non riuscita"));
    std::optional<QString> chosen = answer;
    co_return chosen;
}

} // namespace haccp::test
