#include "ProbeDescriptionFile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <vrk_driver/MotorSweepLimit.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace vrk::sdk {
namespace {

// libxml2 must set up its global tables once before threads use it.
void initialiseParserOnce() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct StringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;
using Context = std::unique_ptr<xmlXPathContext, ContextFree>;
using XPathResult = std::unique_ptr<xmlXPathObject, ObjectFree>;
using Text = std::unique_ptr<xmlChar, StringFree>;

// libxml2 reports some input errors (a path that is a directory, a read
// failure) through its generic handler whatever the parser options say. The
// reader reports failure by its result alone, so while it runs those
// handlers (kept per thread by libxml2) are silenced and then restored.
class SilentXmlErrors {
  public:
    SilentXmlErrors()
        : m_generic(xmlGenericError),
          m_genericContext(xmlGenericErrorContext),
          m_structured(xmlStructuredError),
          m_structuredContext(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &ignoreGeneric);
        xmlSetStructuredErrorFunc(nullptr, &ignoreStructured);
    }
    ~SilentXmlErrors() {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    SilentXmlErrors(const SilentXmlErrors&) = delete;
    SilentXmlErrors& operator=(const SilentXmlErrors&) = delete;

  private:
    static void ignoreGeneric(void*, const char*, ...) {}
    static void ignoreStructured(void*, xmlError*) {}

    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
};

const char* asChars(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipSpace(const char* text) {
    while (isSpace(*text)) {
        ++text;
    }
    return text;
}

// Decimal integer as the probe file has always been read: leading white
// space skipped, reading stops at the first character that is not part of the
// number, no number gives 0. Values beyond 32 bits saturate rather than wrap.
int32_t parseInteger(const char* text) {
    text = skipSpace(text);
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t value = 0;
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value >= limit) {
            value = limit;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Decimal number with an optional fraction, truncated toward zero. The
// conversion does not depend on the client's locale; values that do not fit
// 32 bits saturate and text that is not a number gives 0.
int32_t parseTruncatedDecimal(const char* text) {
    text = skipSpace(text);
    if (*text == '+' && text[1] != '-' && text[1] != '+') {
        ++text;
    }
    double value = 0.0;
    const char* end = text + std::strlen(text);
    const auto [next, error] = std::from_chars(text, end, value, std::chars_format::general);
    if (next == text || std::isnan(value)) {
        return 0;
    }
    if (error == std::errc::result_out_of_range) {
        // The magnitude does not fit a double: a negative exponent makes it
        // truncate to zero, anything else saturates.
        const char* exponent =
            std::find_if(text, next, [](char c) { return c == 'e' || c == 'E'; });
        if (exponent != next && exponent[1] == '-') {
            return 0;
        }
        return *text == '-' ? std::numeric_limits<int32_t>::min()
                            : std::numeric_limits<int32_t>::max();
    }
    value = std::trunc(value);
    if (value <= double{std::numeric_limits<int32_t>::min()}) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= double{std::numeric_limits<int32_t>::max()}) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(asChars(node->name), name) == 0;
}

enum class Conversion { Integer, TruncatedDecimal, LowByte };

struct FieldRule {
    const char* parent;
    const char* child;
    int32_t QelProbe::*field;
    Conversion conversion;
    // What the rest of the system can work with; null takes any value.
    bool (*usable)(int) = nullptr;
};

constexpr FieldRule kFieldRules[] = {
    {"geom", "elements", &QelProbe::elements, Conversion::Integer},
    {"geom", "pitch", &QelProbe::pitch, Conversion::Integer},
    {"geom", "radius", &QelProbe::radius, Conversion::Integer},
    {"geom", "apex-offset", &QelProbe::apexOffset, Conversion::TruncatedDecimal},
    {"geom", "pin-offset", &QelProbe::pinOffset, Conversion::LowByte},
    {"freq", "center", &QelProbe::centerFrequency, Conversion::Integer},
    {"freq", "bandwidth", &QelProbe::bandwidth, Conversion::Integer},
    {"limits", "min-line-duration", &QelProbe::minLineDuration, Conversion::Integer},
    {"limits", "max-focus-dist", &QelProbe::maxFocusDistance, Conversion::Integer},
    {"limits", "max-steer-angle", &QelProbe::maxSteerAngle, Conversion::Integer},
    {"limits", "min-focus-dist-doppler", &QelProbe::minFocusDistDoppler, Conversion::Integer},
    {"motor", "fov", &QelProbe::motorFov, Conversion::Integer},
    {"motor", "radius", &QelProbe::motorRadius, Conversion::Integer},
    // The driver homes the motor by them: no more than its memory holds.
    {"motor", "steps", &QelProbe::motorSteps, Conversion::Integer, &vrk::driver::motorStepsUsable},
    {"motor", "home", &QelProbe::motorHome, Conversion::Integer},
    {"motor", "tbp", &QelProbe::motorTbp, Conversion::Integer},
};

int32_t convert(const char* text, Conversion conversion) {
    switch (conversion) {
        case Conversion::TruncatedDecimal:
            return parseTruncatedDecimal(text);
        case Conversion::LowByte:
            return static_cast<int32_t>(static_cast<uint32_t>(parseInteger(text)) & 0xFFu);
        case Conversion::Integer:
            break;
    }
    return parseInteger(text);
}

constexpr size_t kRuleCount = std::size(kFieldRules);

// Stores the figure that `value` (an element under `parent`) carries, when it
// names one, and gives the index of its rule (kRuleCount when it names none).
size_t storeFigure(const xmlNode* parent, const xmlNode* value, QelProbe* probe) {
    if (value->type != XML_ELEMENT_NODE || value->children == nullptr) {
        return kRuleCount;
    }
    for (size_t r = 0; r < kRuleCount; ++r) {
        const FieldRule& rule = kFieldRules[r];
        if (!named(parent, rule.parent) || !named(value, rule.child)) {
            continue;
        }
        Text text(xmlNodeGetContent(value->children));
        probe->*rule.field = convert(text ? asChars(text.get()) : "", rule.conversion);
        return r;
    }
    return kRuleCount;
}

void copyName(const xmlChar* name, QelProbe* probe) {
    // The record keeps its terminating NUL, so longer names are cut.
    const size_t length = std::min(std::strlen(asChars(name)), sizeof(probe->name) - 1);
    std::memcpy(probe->name, name, length);
    probe->name[length] = '\0';
}

// False when a figure the element gives (the last of its name counts) is one
// the system cannot use.
bool fillFromElement(int probeId, xmlNode* element, QelProbe* probe) {
    probe->id = probeId;
    if (xmlHasProp(element, BAD_CAST "name")) {
        Text name(xmlGetProp(element, BAD_CAST "name"));
        copyName(name ? name.get() : BAD_CAST "", probe);
    }
    if (xmlHasProp(element, BAD_CAST "type")) {
        Text type(xmlGetProp(element, BAD_CAST "type"));
        probe->type = parseInteger(type ? asChars(type.get()) : "");
    }
    std::array<bool, kRuleCount + 1> given{};
    for (const xmlNode* group = element->children; group; group = group->next) {
        if (group->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (const xmlNode* value = group->children; value; value = value->next) {
            given[storeFigure(group, value, probe)] = true;
        }
    }
    for (size_t r = 0; r < kRuleCount; ++r) {
        const FieldRule& rule = kFieldRules[r];
        if (given[r] && rule.usable != nullptr && !rule.usable(probe->*rule.field)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool readProbeDescription(int probeId, const char* path, QelProbe* probe) {
    if (path == nullptr || probe == nullptr) {
        return false;
    }
    initialiseParserOnce();

    char query[40];
    std::snprintf(query, sizeof query, "//probe[@id='%d']", probeId);

    // The file is local configuration: never fetch anything over the network,
    // never load external DTDs or substitute entities, and keep libxml2 from
    // printing its own diagnostics (the caller reports the failure).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    SilentXmlErrors silence;
    Document doc(xmlReadFile(path, nullptr, options));
    if (!doc) {
        return false;
    }
    Context context(xmlXPathNewContext(doc.get()));
    if (!context) {
        return false;
    }
    XPathResult result(xmlXPathEvalExpression(BAD_CAST query, context.get()));
    if (!result) {
        return false;
    }
    const xmlNodeSet* nodes = result->nodesetval;
    if (nodes == nullptr || nodes->nodeNr < 1) {
        return false;
    }

    // Filled in a copy so that the caller's record changes only on success.
    QelProbe filled = *probe;
    if (!fillFromElement(probeId, nodes->nodeTab[0], &filled)) {
        return false;
    }
    *probe = filled;
    return true;
}

}  // namespace vrk::sdk
