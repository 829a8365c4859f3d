/*
 * Converts parameter sets to and from their text form. QZ_ReadParametersU takes an optional "ID:
 * hex" first line, using ID 1 when the line is absent, and checks the kind and its variant bits. A
 * per-kind reader then pulls the values in a fixed order through BlockScanner into a zeroed
 * record, which is copied into a calloc'd block the caller owns. QZ_WriteParametersU writes the ID
 * line and then one value per line in the same order through BlockText, which also notes the first
 * value the reader could not take back. Such a text is refused, and so is one longer than
 * kMaxParameterBlockText. Both calls run under CLocaleScope, so numbers use a decimal point.
 */
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "BlockScanner.h"
#include "CLocaleScope.h"
#include "ParameterFileText.h"
#include "ParameterKinds.h"

namespace {

using vrk::qz::BlockScanner;

constexpr const char* kReader = "QZ_ReadParametersU";
constexpr const char* kWriter = "QZ_WriteParametersU";
// The reader refuses counts above these limits, and the writer never writes more entries than they
// allow, so both sides agree on where a table ends.
constexpr int32_t kMaxBands = 20;
constexpr int32_t kMaxLevels = 1000;

// --- Reading -------------------------------------------------------------

// The 22 values that a Std set and a band record share, in text order.
template <typename Record>
bool readStdFields(BlockScanner& in, Record& r) {
    // Values are read left to right, and the && chain stops at the first refusal. Fields read
    // before that stay in r, which readSet then discards.
    return in.readInt(r.head[0]) && in.readInt(r.head[1]) && in.readInt(r.head[2]) &&
           in.readInt(r.head[3]) && in.readName(r.oriFilter) && in.readInt(r.oriMode) &&
           in.readFloat(r.oriPar[0]) && in.readFloat(r.oriPar[1]) && in.readFloat(r.oriPar[2]) &&
           in.readName(r.preFilter) && in.readFloat(r.prePar[0]) && in.readFloat(r.prePar[1]) &&
           in.readName(r.enhFilter) && in.readFloat(r.enhPar[0]) && in.readFloat(r.enhPar[1]) &&
           in.readFloat(r.enhPar[2]) && in.readFloat(r.enhPar[3]) && in.readFloat(r.enhPar[4]) &&
           in.readFloat(r.enhPar[5]) && in.readFloat(r.enhPar[6]) && in.readFloat(r.enhPar[7]) &&
           in.readFloat(r.tailPar);
}

bool readW(BlockScanner& in, QZ_WPar& w) {
    return in.readName(w.wFilter) && in.readFloat(w.wPar[0]) && in.readFloat(w.wPar[1]) &&
           in.readFloat(w.wPar[2]) && in.readFloat(w.wPar[3]) && in.readFloat(w.wPar[4]) &&
           in.readFloat(w.wPar[5]);
}

bool readTwoBand(BlockScanner& in, QZ_DBEnhPar& db) {
    // The detail band and its five scalars. readDBEnh reads the low band before calling this.
    return readStdFields(in, db.detailBand) && in.readInt(db.smoothSize) && in.readInt(db.scale) &&
           in.readFloat(db.gain) && in.readInt(db.flags) && in.readInt(db.globalScale);
}

bool readBand(BlockScanner& in, fusebandPars& band) {
    // A band record is the 22 shared values plus three algorithm names. Each name is followed by
    // the slots that the Std part lacks: oriPar[3..4], prePar[2] and enhPar[8].
    return readStdFields(in, band) && in.readName(band.oriAlgo) && in.readFloat(band.oriPar[3]) &&
           in.readFloat(band.oriPar[4]) && in.readName(band.preAlgo) &&
           in.readFloat(band.prePar[2]) && in.readName(band.enhAlgo) &&
           in.readFloat(band.enhPar[8]);
}

bool readFuseHeader(BlockScanner& in, QZ_FUSEPar& fuse) {
    // Two integers and six reals, in the order writeBlock writes them.
    return in.readInt(fuse.flags) && in.readInt(fuse.spare) && in.readFloat(fuse.speed) &&
           in.readFloat(fuse.reduceSigma) && in.readFloat(fuse.downSamplFactor) &&
           in.readFloat(fuse.expandS) && in.readFloat(fuse.expandT) && in.readFloat(fuse.gain);
}

// Status of a sub-block that could not be read, with its trace.
int32_t blockError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts messages longer than 255 characters. The status returned is kParameterFileError
// in every case.
int32_t blockError(const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    QZ_LogMessage(kReader, "%s", message);
    return vrk::qz::kParameterFileError;
}

int32_t readDBEnh(BlockScanner& in, QZ_DBEnhPar& db) {
    // The two halves log different messages, so a trace shows which half stopped.
    if (!readStdFields(in, db.lowBand)) {
        return blockError("Failed parsing enh block");
    }
    if (!readTwoBand(in, db)) {
        return blockError("Failed parsing enh block [2]");
    }
    return vrk::qz::kSuccess;
}

int32_t readLCEnh(BlockScanner& in, QZ_LCEnhPar& lc) {
    const int32_t status = readDBEnh(in, lc.dbEnh);
    if (status != vrk::qz::kSuccess) {
        return status;
    }
    // A count beyond the tables would have the lines written past them.
    if (!in.readInt(lc.levels) || lc.levels > kMaxLevels) {
        return blockError("Failed parsing LC block N");
    }
    // A count of zero or less reads no lines and leaves both tables zero. Lines must be numbered
    // 1, 2, 3 and so on in order. For example, a second line numbered 3 fails at i = 1 with "LC
    // band (1)".
    for (int32_t i = 0; i < lc.levels; ++i) {
        int32_t number = 0;
        int count = 0;
        // Gain and power go straight into table slot i; count tells how many values of the line
        // were read.
        in.readLevelLine(number, lc.levelGain[i], lc.levelPower[i], count);
        if (count < 3) {
            return blockError("Failed parsing LC block (%d)", i);
        }
        if (number != i + 1) {
            return blockError("Failed parsing LC band (%d)", i);
        }
    }
    return vrk::qz::kSuccess;
}

int32_t readMBEnh(BlockScanner& in, QZ_MBEnhPar& mb) {
    // More bands than the record holds are refused, not written past it.
    if (!in.readInt(mb.bandCount) || !in.readDouble(mb.resolution) || mb.bandCount > kMaxBands) {
        return blockError("Failed parsing MBEnh header");
    }
    // A negative count reads no bands, and the bands left unread stay zero.
    for (int32_t i = 0; i < mb.bandCount; ++i) {
        QZ_MBEnhBand& band = mb.bands[i];
        if (!in.readInt(band.mode) || !in.readDouble(band.amp) ||
            !in.readDouble(band.sigmaFactor) || !in.readDouble(band.limit)) {
            return blockError("Failed parsing block for MBEnh[%d]", i);
        }
        if (!readW(in, band.w)) {
            return blockError("Failed parsing W block for MBEnh[%d]", i);
        }
        if (!readStdFields(in, band.std)) {
            return blockError("Failed parsing enh block for MBEnh[%d]", i);
        }
    }
    return vrk::qz::kSuccess;
}

int32_t readFUSE(BlockScanner& in, QZ_FUSEPar& fuse) {
    if (!readFuseHeader(in, fuse)) {
        return blockError("Failed parsing block for FUSE[%d]", 0);
    }
    if (!readBand(in, fuse.bandA)) {
        return blockError("Failed parsing enh block for FUSEbandPars[%d]", 0);
    }
    if (!readBand(in, fuse.bandB)) {
        return blockError("Failed parsing enh block for FUSEbandPars[%d]", 1);
    }
    return vrk::qz::kSuccess;
}

// Reads the sets of one kind into a value-initialised record (gaps, unused
// bands and levels zero), then hands out a heap copy.
template <typename Record, typename Reader>
int32_t readSet(BlockScanner& in, int32_t id, Reader reader, const char* memoryTrace, void** set) {
    // Value-initialised, so fields and bands the text never reaches are zero. On failure the
    // record is dropped and *set is not touched.
    Record record{};
    const int32_t status = reader(in, record);
    if (status != vrk::qz::kSuccess) {
        return status;
    }
    // Records without an id field skip this step. The LC reader stores its ID in dbEnh itself.
    if constexpr (requires { record.id; }) {
        record.id = id;
    }
    // The block comes from calloc, so the caller must release it with free.
    void* block = std::calloc(1, sizeof(Record));
    if (block == nullptr) {
        QZ_LogMessage(kReader, "%s", memoryTrace);
        return vrk::qz::kNoMemory;
    }
    std::memcpy(block, &record, sizeof(Record));
    *set = block;
    return vrk::qz::kSuccess;
}

// The ID line: "ID:" at the very start, then a hexadecimal number. An ID
// too large for 32 bits reads as 0xFFFFFFFF, a kind without sets.
bool readIdLine(std::string_view text, int32_t& id) {
    // The ID line must begin at the first byte. A leading space or blank line means there is no ID
    // line, and the whole text is read as ID 1.
    if (text.substr(0, 3) != "ID:") {
        return false;
    }
    // Without a newline, find returns npos. npos - 3 is still huge, so substr takes the rest of
    // the text.
    const std::string line(text.substr(3, text.find('\n') - 3));
    const char* start = line.c_str();
    while (*start == ' ' || *start == '\t') {
        ++start;
    }
    // Requires a hex digit after the blanks, so strtoull's own handling of signs and spaces cannot
    // admit "-1" or an empty ID.
    if (std::isxdigit(static_cast<unsigned char>(*start)) == 0) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(start, &end, 16);
    // For example, "ID: 1ffffffff" needs 33 bits and becomes 0xFFFFFFFF. Any text after the digits
    // is ignored.
    id = static_cast<int32_t>(
        errno == ERANGE || value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value));
    return true;
}

// --- Writing -------------------------------------------------------------

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass only measures the length. A copied va_list is kept for the second pass,
    // because the first pass consumes args.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A zero length appends nothing, and a negative result from vsnprintf is dropped as well.
    if (length > 0) {
        const size_t at = out.size();
        // One byte more is made room for the NUL that vsnprintf writes, and it is trimmed right
        // after.
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(length) + 1, format, again);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

// The text of a block, one value a line, and the first value in it that the
// reader could not take back: an empty name, a name with white space in it
// or one that fills its 16 bytes would shift every value after it to the
// wrong field, and numbers that are not finite are refused by the reader.
class BlockText {
  public:
    void integer(int32_t value) { appendf(m_text, "%d\n", value); }

    void real(double value, const char* format = "%f\n") {
        // Only the first unreadable value is recorded, so the logged message names the place where
        // the text first goes wrong.
        if (!std::isfinite(value) && m_unreadable.empty()) {
            appendf(m_unreadable, "Value %f cannot be read back", value);
        }
        appendf(m_text, format, value);
    }

    void longReal(double value) { real(value, "%lf\n"); }

    void name(const char (&field)[16]) {
        // Stops at 16 when the field holds no NUL. A length of 16 then fails the test below, since
        // the reader takes at most 15 characters.
        const size_t length = strnlen(field, sizeof field);
        const bool oneWord =
            length > 0 && length < sizeof field && std::none_of(field, field + length, [](char c) {
                return std::isspace(static_cast<unsigned char>(c)) != 0;
            });
        if (!oneWord && m_unreadable.empty()) {
            appendf(m_unreadable, "Name \"%.*s\" cannot be read back", static_cast<int>(length),
                    field);
        }
        // Written even when unreadable, so the text stays whole; QZ_WriteParametersU refuses it
        // through unreadable().
        appendf(m_text, "%.*s\n", static_cast<int>(length), field);
    }

    // A count of table entries above what the record holds: the reader
    // refuses it, and only the entries held would follow it.
    void count(int32_t value, int32_t most, const char* what) {
        // A negative count passes here. The reader then reads no entries, which matches the none
        // the writer puts out.
        if (value > most && m_unreadable.empty()) {
            appendf(m_unreadable, "%s %d cannot be read back", what, value);
        }
        integer(value);
    }

    // With no level lines the engine still runs every band with the first
    // entry of each table, and a file read back holds 0 in both: a set
    // whose first entries are anything else would give another image once
    // saved.
    void levelTablesWithoutLevels(int32_t levels, float gain, float power) {
        // For example, a level count of 0 with levelGain[0] = 1.5 is refused, while 0 in both
        // first entries passes.
        if ((gain != 0.0f || power != 0.0f) && m_unreadable.empty()) {
            appendf(m_unreadable, "Level 1 cannot be read back with level count %d", levels);
        }
    }

    void levelLine(int32_t level, float gain, float power) {
        // Only finiteness is checked here. The level number comes from the loop, so it always
        // matches the numbering the reader demands.
        if ((!std::isfinite(gain) || !std::isfinite(power)) && m_unreadable.empty()) {
            appendf(m_unreadable, "Level %d cannot be read back", level);
        }
        // The whole level sits on one line separated by ';', which readLevelLine takes as a unit.
        appendf(m_text, "%d;%f;%f\n", level, gain, power);
    }

    std::string& text() { return m_text; }
    // Empty while every value can be read back.
    const std::string& unreadable() const { return m_unreadable; }

  private:
    std::string m_text;
    std::string m_unreadable;
};

template <typename Record>
void writeStdFields(BlockText& out, const Record& r) {
    // Must keep the order of readStdFields; a change made to one side only would shift every later
    // value into the wrong field.
    for (const int32_t head : r.head) {
        out.integer(head);
    }
    out.name(r.oriFilter);
    out.integer(r.oriMode);
    for (int i = 0; i < 3; ++i) {
        out.real(r.oriPar[i]);
    }
    out.name(r.preFilter);
    for (int i = 0; i < 2; ++i) {
        out.real(r.prePar[i]);
    }
    out.name(r.enhFilter);
    for (int i = 0; i < 8; ++i) {
        out.real(r.enhPar[i]);
    }
    out.real(r.tailPar);
}

void writeW(BlockText& out, const QZ_WPar& w) {
    // Mirrors readW: the name first, then the values.
    out.name(w.wFilter);
    for (const float value : w.wPar) {
        out.real(value);
    }
}

void writeBand(BlockText& out, const fusebandPars& band) {
    // Mirrors readBand: the shared fields, then each algorithm name with its extra slots.
    writeStdFields(out, band);
    out.name(band.oriAlgo);
    out.real(band.oriPar[3]);
    out.real(band.oriPar[4]);
    out.name(band.preAlgo);
    out.real(band.prePar[2]);
    out.name(band.enhAlgo);
    out.real(band.enhPar[8]);
}

void writeDBEnh(BlockText& out, const QZ_DBEnhPar& db) {
    writeStdFields(out, db.lowBand);
    // The low band comes before the detail band, the order readDBEnh expects.
    writeStdFields(out, db.detailBand);
    out.integer(db.smoothSize);
    out.integer(db.scale);
    out.real(db.gain);
    out.integer(db.flags);
    out.integer(db.globalScale);
}

void writeBlock(BlockText& out, int32_t kind, const void* set) {
    // The set is cast by kind alone, so it must point at a record of that kind. writeSingleKind's
    // kind check keeps a mismatched ID from arriving here through the file writers.
    switch (kind) {
        case vrk::qz::kKindStd:
            writeStdFields(out, *static_cast<const QZ_StdPar*>(set));
            break;
        case vrk::qz::kKindWEnh: {
            const auto& wenh = *static_cast<const QZ_WEnhPar*>(set);
            writeStdFields(out, wenh.std);
            writeW(out, wenh.w);
            break;
        }
        case vrk::qz::kKindW:
            writeW(out, *static_cast<const QZ_WPar*>(set));
            break;
        case vrk::qz::kKindDBEnh:
            writeDBEnh(out, *static_cast<const QZ_DBEnhPar*>(set));
            break;
        case vrk::qz::kKindLCEnh: {
            const auto& lc = *static_cast<const QZ_LCEnhPar*>(set);
            writeDBEnh(out, lc.dbEnh);
            out.count(lc.levels, kMaxLevels, "Level count");
            // A count of zero or less writes no lines, so the first table entries are checked
            // instead.
            if (lc.levels <= 0) {
                out.levelTablesWithoutLevels(lc.levels, lc.levelGain[0], lc.levelPower[0]);
            }
            // Stops at kMaxLevels even when the count is larger; such a count has already been
            // recorded as unreadable.
            for (int32_t level = 1; level <= lc.levels && level <= kMaxLevels; ++level) {
                out.levelLine(level, lc.levelGain[level - 1], lc.levelPower[level - 1]);
            }
            break;
        }
        case vrk::qz::kKindMBEnh: {
            const auto& mb = *static_cast<const QZ_MBEnhPar*>(set);
            out.count(mb.bandCount, kMaxBands, "Band count");
            out.longReal(mb.resolution);
            // Each band is written as its mode and three doubles, then its W block, then its Std
            // fields, just as readMBEnh reads them.
            for (int32_t i = 0; i < mb.bandCount && i < kMaxBands; ++i) {
                const QZ_MBEnhBand& band = mb.bands[i];
                out.integer(band.mode);
                out.longReal(band.amp);
                out.longReal(band.sigmaFactor);
                out.longReal(band.limit);
                writeW(out, band.w);
                writeStdFields(out, band.std);
            }
            break;
        }
        case vrk::qz::kKindFUSE: {
            const auto& fuse = *static_cast<const QZ_FUSEPar*>(set);
            out.integer(fuse.flags);
            out.integer(fuse.spare);
            // The six header reals are written in the order readFuseHeader reads them, each passed
            // to real() as a double.
            for (const float value : {fuse.speed, fuse.reduceSigma, fuse.downSamplFactor,
                                      fuse.expandS, fuse.expandT, fuse.gain}) {
                out.real(value);
            }
            writeBand(out, fuse.bandA);
            writeBand(out, fuse.bandB);
            break;
        }
        case vrk::qz::kKindFastEnh:
            writeBand(out, *static_cast<const fusebandPars*>(set));
            break;
        default:
            break;
    }
}

}  // namespace

int32_t QZ_ReadParametersU(char* text, int32_t* id, void** set) {
    // Held for the whole call, so every real read sees a decimal point whatever locale the thread
    // had; the old locale comes back on return.
    const vrk::qz::CLocaleScope cLocale;
    const std::string_view all(text);
    // Without an ID line the text is a Std set: the ID is 1 and all of the text is fields.
    int32_t setId = 1;
    std::string_view fields = all;
    if (readIdLine(all, setId)) {
        const size_t newline = all.find('\n');
        // An ID line with no newline leaves no fields, so the block reader fails on its first
        // value.
        fields = newline == std::string_view::npos ? std::string_view{} : all.substr(newline + 1);
    }

    const int32_t kind = vrk::qz::parameterKind(setId);
    // Two checks with two statuses: an unknown kind is a file error, and a known kind carrying
    // foreign variant bits is an unrecognised file.
    if (vrk::qz::parameterSetSize(kind) == 0) {
        QZ_LogMessage(kReader, "Unhandled parameter format %X", static_cast<uint32_t>(setId));
        return vrk::qz::kParameterFileError;
    }
    if (!vrk::qz::parameterIdAccepted(setId)) {
        QZ_LogMessage(kReader, "Unhandled parameter format %X", static_cast<uint32_t>(setId));
        return vrk::qz::kUnrecognizedParameterFile;
    }

    BlockScanner in(fields);
    // Stays a file error when the switch matches no case.
    int32_t status = vrk::qz::kParameterFileError;
    switch (kind) {
        case vrk::qz::kKindStd:
            status = readSet<QZ_StdPar>(
                in, setId,
                [](BlockScanner& s, QZ_StdPar& r) {
                    return readStdFields(s, r) ? vrk::qz::kSuccess
                                               : blockError("Failed parsing enh block");
                },
                "Memory allocation error [1]", set);
            break;
        case vrk::qz::kKindWEnh:
            status = readSet<QZ_WEnhPar>(
                in, setId,
                [](BlockScanner& s, QZ_WEnhPar& r) {
                    if (!readStdFields(s, r.std)) {
                        return blockError("Failed parsing enh block");
                    }
                    return readW(s, r.w) ? vrk::qz::kSuccess : blockError("Failed parsing W block");
                },
                "Memory allocation error [2]", set);
            break;
        case vrk::qz::kKindW:
            status = readSet<QZ_WPar>(
                in, setId,
                [](BlockScanner& s, QZ_WPar& r) {
                    return readW(s, r) ? vrk::qz::kSuccess : blockError("Failed parsing W block");
                },
                "Memory allocation error [3]", set);
            break;
        case vrk::qz::kKindDBEnh:
            status = readSet<QZ_DBEnhPar>(in, setId, readDBEnh, "Memory allocation error [4]", set);
            break;
        case vrk::qz::kKindLCEnh:
            status = readSet<QZ_LCEnhPar>(
                in, setId,
                [setId](BlockScanner& s, QZ_LCEnhPar& r) {
                    r.dbEnh.id = setId;
                    return readLCEnh(s, r);
                },
                "Memory allocation error [5]", set);
            break;
        case vrk::qz::kKindMBEnh:
            status = readSet<QZ_MBEnhPar>(in, setId, readMBEnh, "Memory allocation error [0]", set);
            break;
        case vrk::qz::kKindFUSE:
            status = readSet<QZ_FUSEPar>(in, setId, readFUSE, "Memory allocation error [0]", set);
            break;
        case vrk::qz::kKindFastEnh:
            status = readSet<fusebandPars>(
                in, setId,
                [](BlockScanner& s, fusebandPars& r) {
                    return readBand(s, r) ? vrk::qz::kSuccess
                                          : blockError("Failed parsing fusebandPars");
                },
                "Memory allocation error [0]", set);
            break;
        default:
            break;
    }
    // *id and *set change only on success; a failure leaves the caller's variables as they were.
    if (status == vrk::qz::kSuccess) {
        *id = setId;
    }
    return status;
}

int32_t QZ_WriteParametersU(int32_t id, const void* set, char** text) {
    // Held for the whole call, so every real is printed with a decimal point.
    const vrk::qz::CLocaleScope cLocale;
    // An ID whose variant bits its kind does not take would be written as a
    // block that the reader refuses, and every block after it with it.
    if (!vrk::qz::parameterIdAccepted(id)) {
        QZ_LogMessage(kWriter, "Unhandled parameter format 0x%x", static_cast<uint32_t>(id));
        return vrk::qz::kParameterFileError;
    }
    const int32_t kind = vrk::qz::parameterKind(id);
    BlockText block;
    // Printed in hex without a 0x prefix, the form readIdLine reads back.
    appendf(block.text(), "ID: %x\n", static_cast<uint32_t>(id));
    writeBlock(block, kind, set);
    // A text the reader would refuse, or read into other fields, is no
    // record of the set: refused here, before any file is replaced by it.
    if (!block.unreadable().empty()) {
        QZ_LogMessage(kWriter, "%s", block.unreadable().c_str());
        return vrk::qz::kParameterFileError;
    }
    const std::string& out = block.text();
    // Longer texts would not fit a parameter file's read.
    if (out.size() > vrk::qz::kMaxParameterBlockText) {
        QZ_LogMessage(kWriter, "Parameter block longer than %zu characters",
                      vrk::qz::kMaxParameterBlockText);
        return vrk::qz::kParameterFileError;
    }
    // The copy includes its terminating NUL. The caller owns it and must release it with free.
    char* copy = static_cast<char*>(std::malloc(out.size() + 1));
    if (copy == nullptr) {
        QZ_LogMessage(kWriter, "Memory allocation error");
        return vrk::qz::kNoMemory;
    }
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *text = copy;
    return vrk::qz::kSuccess;
}
