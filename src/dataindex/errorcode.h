#pragma once

// Codes of the file-level error signals of the file-mapping serializer and the
// package installer.
namespace ErrorCode {
enum EErrorCode : int {
    NoError = 0,
    FileError = 3,  // a file could not be read, parsed or copied
};
}  // namespace ErrorCode
