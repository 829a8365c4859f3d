#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Every routine of the engine answers with a status: 0 for success, one of
// the codes below for a failure. Codes 0 to 36 have texts; any other value
// reads "Unrecognised error".
namespace vrk::qz {

enum Status : int32_t {
    kSuccess = 0,
    kNoMemory = 1,
    kNoEnvironmentVariable = 2,
    kParameterFileNotFound = 3,
    kParameterFileError = 4,
    kParameterFileCreateFailed = 5,
    kParameterFileWriteFailed = 6,
    kFilterFileNotFound = 7,
    kFilterFileError = 8,
    kNoNormalisationFactor = 9,
    kTileSizeFailed = 10,
    kTilePastLast = 11,
    kInvalidBufferSize = 12,
    kInvalidConvolutionParameters = 13,
    kOrientFailed = 14,
    kThreadCreateFailed = 15,
    kThreadBufferFailed = 16,
    kThreadSyncFailed = 17,
    kInvalidBorderMode = 18,
    kNoIntersection = 19,
    kInvalidImageFormat = 20,
    kInvalidFilter = 21,
    kConvolverOpenFailed = 22,
    kConvolverInitFailed = 23,
    kImageLoadFailed = 24,
    kFilterLoadFailed = 25,
    kConvolveFailed = 26,
    kFilterInfoFailed = 27,
    kConvolverErrorInfoFailed = 28,
    kUserAborted = 29,
    kUnrecognizedParameterFile = 30,
    kUnsupportedParameterFile = 31,
    kOutOfRange = 32,
    kInvalidBuffer = 33,
    kBadHandle = 34,
    kCpuNotSupported = 35,
    kUnusableAlgorithmCombination = 36,
    // The FUSE enhancement stage refuses a signed 16-bit output with this
    // code; it has no text of its own.
    kFuseSigned16Output = 37,
};

}  // namespace vrk::qz

extern "C" {

// The constant text of a status; never freed.
QZRESTORE_EXPORT const char* QZ_ErrorString(int32_t status);

}  // extern "C"
