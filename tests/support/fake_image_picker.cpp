#include "support/fake_image_picker.h"

#include "core/errors.h"

namespace haccp::test {

QCoro::Task<std::optional<QString>> FakeImagePicker::pickImage(QWidget *)
{
    ++asked;
    if (fails)
        throw AppError(QStringLiteral("Selezione dell'immagine non riuscita"));
    // A copy: the task would move the member out.
    std::optional<QString> chosen = answer;
    co_return chosen;
}

} // namespace haccp::test
