#pragma once

#include "records/StoreError.h"

// The questionnaire could not be built or written: a template that does not read, a device that
// refuses to be painted on. Shown to the user like the store's errors.
class ReportError : public StoreError {
public:
    using StoreError::StoreError;
    const char *kind() const noexcept override { return "EReportError"; }
};
