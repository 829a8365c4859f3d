/*
 * Each parameter kind gets a file reader and a file writer built on the text codec. A read loads
 * the file's text, has QZ_ReadParametersU parse it into a heap block, checks the ID against the
 * kind asked for, and copies the block into the caller's record. A write checks that the ID
 * belongs to the kind, has QZ_WriteParametersU format the set, and hands the text to
 * writeParameterFile, which replaces the file. The Bin pair skips the text and moves the raw bytes
 * of a Std record. Failures are logged under the public routine's name and returned as a status.
 */
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzStatus.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FreeDeleter.h"
#include "ParameterFileText.h"
#include "ParameterFileWriter.h"
#include "ParameterKinds.h"

namespace {

// A parameter file is read up to this many bytes; the rest is ignored.
constexpr size_t kMaxFileText = 65536;

// Lets File close the stream on every return from QZ_ReadParametersBin, the error returns
// included.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only the exact ID 1 passes, with no variant bits. A text without an "ID:" line is given ID 1 by
// QZ_ReadParametersU, so it reads here as a Std set.
bool acceptsStd(int32_t id) {
    return id == 1;
}
// Only the exact ID 3 passes.
bool acceptsW(int32_t id) {
    return id == 3;
}
// Accepts any ID of kind Kind, with whatever variant bits QZ_ReadParametersU let through.
template <int32_t Kind>
bool acceptsKind(int32_t id) {
    return vrk::qz::parameterKind(id) == Kind;
}

// Shared path of the text readers. The caller's record is written only after the text has parsed
// and its ID has passed accepts, so any failure leaves the record as it was.
template <typename Record>
int32_t readSingleKind(const char* routine, const char* path, Record* set,
                       bool (*accepts)(int32_t)) {
    std::string text;
    // std::string keeps a terminating NUL behind the text, and QZ_ReadParametersU reads the text
    // as a C string up to that NUL.
    if (!vrk::qz::readParameterFileText(path, kMaxFileText, text)) {
        QZ_LogMessage(routine, "Failed opening parameter file \"%s\"", path);
        return vrk::qz::kParameterFileNotFound;
    }
    int32_t id = 0;
    void* block = nullptr;
    const int32_t status = QZ_ReadParametersU(text.data(), &id, &block);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(routine, "Failed interpreting contents of parameter file \"%s\"", path);
        return status;
    }
    // Owned from here on, so the block is released on the refusal below as well as after the copy.
    const std::unique_ptr<void, vrk::qz::FreeDeleter> owned(block);
    // Checked before the copy, because the block is sized for the kind of the parsed ID. Copying
    // sizeof(Record) bytes out of a smaller block of another kind would read past its end.
    if (!accepts(id)) {
        QZ_LogMessage(routine, "Invalid parameter file \"%s\"", path);
        return vrk::qz::kInvalidImageFormat;
    }
    std::memcpy(set, block, sizeof(Record));
    return vrk::qz::kSuccess;
}

// The writer of one kind takes the set's ID only when it is an ID of that
// kind: another kind's ID would have the text formatted from a record of
// another size, read past the caller's one, and stored as a set its own
// reader refuses.
int32_t writeSingleKind(const char* routine, const char* path, int32_t kind, int32_t id,
                        const void* set) {
    if (vrk::qz::parameterKind(id) != kind) {
        QZ_LogMessage(routine, "Unhandled parameter format 0x%x", static_cast<uint32_t>(id));
        return vrk::qz::kParameterFileError;
    }
    char* text = nullptr;
    const int32_t status = QZ_WriteParametersU(id, set, &text);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(routine, "Failed interpreting contents of parameter file \"%s\"", path);
        return status;
    }
    // Owned from here on, so the text is released after the write whatever its outcome.
    const std::unique_ptr<char, vrk::qz::FreeDeleter> owned(text);
    return vrk::qz::writeParameterFile(routine, path, text, std::strlen(text));
}

}  // namespace

int32_t QZ_ReadParameters(const char* path, QZ_StdPar* set) {
    return readSingleKind("QZ_ReadParameters", path, set, acceptsStd);
}
int32_t QZ_WriteParameters(const char* path, const QZ_StdPar* set) {
    // The Std, W and FastEnh writers pass fixed IDs (1, 3 and 8). The others pass the ID stored in
    // the set, so a set carrying another kind's ID is refused by writeSingleKind.
    return writeSingleKind("QZ_WriteParameters", path, vrk::qz::kKindStd, 1, set);
}

int32_t QZ_ReadParametersW(const char* path, QZ_WPar* set) {
    return readSingleKind("QZ_ReadParametersW", path, set, acceptsW);
}
int32_t QZ_WriteParametersW(const char* path, const QZ_WPar* set) {
    return writeSingleKind("QZ_WriteParametersW", path, vrk::qz::kKindW, 3, set);
}

int32_t QZ_ReadParametersWEnh(const char* path, QZ_WEnhPar* set) {
    return readSingleKind("QZ_ReadParametersWEnh", path, set, acceptsKind<vrk::qz::kKindWEnh>);
}
int32_t QZ_WriteParametersWEnh(const char* path, const QZ_WEnhPar* set) {
    return writeSingleKind("QZ_WriteParametersWEnh", path, vrk::qz::kKindWEnh, set->id, set);
}

int32_t QZ_ReadParametersDBEnh(const char* path, QZ_DBEnhPar* set) {
    return readSingleKind("QZ_ReadParametersDBEnh", path, set, acceptsKind<vrk::qz::kKindDBEnh>);
}
int32_t QZ_WriteParametersDBEnh(const char* path, const QZ_DBEnhPar* set) {
    return writeSingleKind("QZ_WriteParametersDBEnh", path, vrk::qz::kKindDBEnh, set->id, set);
}

int32_t QZ_ReadParametersLCEnh(const char* path, QZ_LCEnhPar* set) {
    return readSingleKind("QZ_ReadParametersLCEnh", path, set, acceptsKind<vrk::qz::kKindLCEnh>);
}
int32_t QZ_WriteParametersLCEnh(const char* path, const QZ_LCEnhPar* set) {
    // An LC set keeps its ID inside its embedded DBEnh part.
    return writeSingleKind("QZ_WriteParametersLCEnh", path, vrk::qz::kKindLCEnh, set->dbEnh.id,
                           set);
}

int32_t QZ_ReadParametersMBEnh(const char* path, QZ_MBEnhPar* set) {
    return readSingleKind("QZ_ReadParametersMBEnh", path, set, acceptsKind<vrk::qz::kKindMBEnh>);
}
int32_t QZ_WriteParametersMBEnh(const char* path, const QZ_MBEnhPar* set) {
    return writeSingleKind("QZ_WriteParametersMBEnh", path, vrk::qz::kKindMBEnh, set->id, set);
}

int32_t QZ_ReadParametersFUSE(const char* path, QZ_FUSEPar* set) {
    return readSingleKind("QZ_ReadParametersFUSE", path, set, acceptsKind<vrk::qz::kKindFUSE>);
}
int32_t QZ_WriteParametersFUSE(const char* path, const QZ_FUSEPar* set) {
    return writeSingleKind("QZ_WriteParametersFUSE", path, vrk::qz::kKindFUSE, set->id, set);
}

int32_t QZ_ReadParametersFastEnh(const char* path, fusebandPars* set) {
    return readSingleKind("QZ_ReadParametersFastEnh", path, set,
                          acceptsKind<vrk::qz::kKindFastEnh>);
}
int32_t QZ_WriteParametersFastEnh(const char* path, const fusebandPars* set) {
    return writeSingleKind("QZ_WriteParametersFastEnh", path, vrk::qz::kKindFastEnh, 8, set);
}

// Reads exactly sizeof(QZ_StdPar) raw bytes, with no ID or kind check; any bytes after them in the
// file are ignored.
int32_t QZ_ReadParametersBin(const char* path, QZ_StdPar* set) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        QZ_LogMessage("QZ_ReadParametersBin", "Failed opening parameter file \"%s\"", path);
        return vrk::qz::kParameterFileNotFound;
    }
    // Read aside first: a short file leaves the caller's record untouched.
    QZ_StdPar record;
    if (std::fread(&record, sizeof record, 1, file.get()) != 1) {
        QZ_LogMessage("QZ_ReadParametersBin", "Failed reading parameter file \"%s\"", path);
        return vrk::qz::kParameterFileError;
    }
    std::memcpy(set, &record, sizeof record);
    return vrk::qz::kSuccess;
}

int32_t QZ_WriteParametersBin(const char* path, const QZ_StdPar* set) {
    // The file receives the record's in-memory bytes in this build's layout, padding included. It
    // is replaced through the same writer as the text files.
    return vrk::qz::writeParameterFile("QZ_WriteParametersBin", path, set, sizeof *set);
}
