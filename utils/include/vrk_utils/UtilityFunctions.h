#pragma once

#include <vrk_utils/QelProbe.h>
#include <vrk_utils/VrkTypes.h>
#include <vrk_utils/vrk_utils_export.h>

#include <cstdio>
#include <vector>

// Helpers shared by the acquisition libraries and offered to client programs:
// the named-variable list, image flips, sample and depth conversions,
// rectangle scaling, pixel geometry, text lines and the probe information
// file. The class holds no data.
class VRK_UTILS_EXPORT vrk_utils {
  public:
    vrk_utils& operator=(const vrk_utils&) { return *this; }

    // Appends one named variable; names longer than 99 characters are cut.
    static void AddVarAssignment(std::vector<varAssignments>& list, const char* name, int id,
                                 int type);

    // Flip a row-major image in place: Invert upside down, Mirror left to
    // right; the B forms take 8-bit pixels.
    static void InvertImage(unsigned int* image, int width, int height);
    static void MirrorImage(unsigned int* image, int width, int height);
    static void InvertImageB(unsigned char* image, int width, int height);
    static void MirrorImageB(unsigned char* image, int width, int height);

    // Microns of depth per sample at 1540 m/s; 0.0 for a frequency of 0.
    static double GetSampleSize(int samplingFrequency);
    // Microns of depth per sample at the given sound speed (m/s):
    // soundSpeed x 10^6 / (2 x samplingFrequency); 0.0 for a frequency of 0.
    static double GetSampleSize(int samplingFrequency, int soundSpeed);
    // Conversions at 1540 m/s, truncated toward zero; 0 for a frequency of 0.
    static int MicronsToUSSamples(int microns, int samplingFrequency);
    static int USSamplesToMicrons(int samples, int samplingFrequency);

    // Scales the horizontal bounds of a rectangle by numerator / denominator;
    // top and bottom are copied. A denominator of 0 copies the rectangle.
    // The bounds are computed in 64 bits; one that leaves the int range is
    // saturated at its nearer end.
    static void ConvertRect(VRK_RECT rect, int numerator, int denominator, VRK_RECT& result);
    // right - left + 1, computed in 64 bits and saturated at the ends of the
    // int range: INT_MAX for a rectangle wider than that, INT_MIN for one
    // turned further the other way.
    static int RectWidth(VRK_RECT rect);

    // Pixel position of one sample of one line of a curved (type 0) or phased
    // (type 2) probe. Angles in millidegrees, scales in microns per pixel.
    // Computed in double; a position beyond the int range is saturated at its
    // nearer end, and one that is no number (a scale of 0 at the origin, a
    // probe without elements) gives 0.
    static void GetPixelCoordinates(int line, int sample, int& px, int& py, int scaleX, int scaleY,
                                    int originX, int originY, int samplingFrequency, int steerAngle,
                                    int sectorAngle, QelProbe* probe);

    // Reads one line into dst (without its line feed, and without a carriage
    // return before it). A last line without a line feed counts. False at the
    // end of the file or when the line does not fit into len bytes with its
    // NUL; dst is then untouched and the line consumed. A line is read no
    // further than its first 1 MiB (1,048,576 bytes, the line feed
    // included): a longer one (an endless file among them) gives false there,
    // with dst untouched and the rest of the line unread.
    static bool readLineOfTextFromFile(FILE* file, char* dst, unsigned int len);
    // Removes every occurrence of c from the text in place.
    static bool removeChars(char* text, char c);

    // Fills the first 164 bytes of probe with the first record of the probe
    // information file whose id matches. When no record matches, those bytes
    // are zeroed; when the file cannot be opened, the record is untouched.
    // Ids are the probe codes a connector reports (0 to 31) and the first
    // record of an id wins, so the largest file holds 32 records (5,248
    // bytes): a file with more records is refused once that much is read
    // without a match (an endless one among them), with one line on the
    // standard error stream and the record untouched. A shorter piece after
    // the 32nd record counts as the end of the file, as anywhere else.
    static bool loadProbeInfo(int probeId, const char* path, QelProbe* probe);
};
