#pragma once

#include "core/platform/file_picker.h"

#include <QString>
#include <optional>

namespace haccp::test {

// Answers with the path the test set (none: the user cancelled), or fails when told to.
class FakeFilePicker final : public FilePicker {
public:
    std::optional<QString> answer;
    bool fails = false;
    int asked = 0;

    QCoro::Task<std::optional<QString>> pickFile(QWidget *context) override;
};

} // namespace haccp::test
