#pragma once

#include "records/UserFacingError.h"

// The questionnaire could not be built or written: a template that does not read, a device that
// refuses to be painted on. Shown to the user like the store's errors.
class ReportError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EReportError"; }
};
