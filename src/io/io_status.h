// Why a file operation failed, carried up to the driver that says it.
#pragma once

namespace romsift {

/// The outcome of a file operation: success, or the system's reason for
/// its failure (errno; on Windows, the system error code).
struct IoStatus {
    int error = 0;

    [[nodiscard]] bool ok() const { return error == 0; }
};

inline constexpr IoStatus IO_OK{};

/// A path longer than the platform takes.
IoStatus name_too_long();

/// The system's words for a failure, as `strerror` or `FormatMessageW`
/// gives them (UTF-8, no line end, no final full stop on Windows), in a
/// buffer that the next call reuses.
const char* io_reason(IoStatus status);

} // namespace romsift
