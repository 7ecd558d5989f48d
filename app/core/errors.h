#pragma once

#include "models/errors.h"

#include <QString>
#include <exception>

namespace haccp {

// A wait that passed its limit.
class TimeoutError : public AppError {
public:
    using AppError::AppError;
};

// A failure of the device's own storage (preferences file, credential store).
class StorageError : public AppError {
public:
    using AppError::AppError;
};

// Text of any exception, for logs and error rows.
QString describeException(std::exception_ptr error);

} // namespace haccp
