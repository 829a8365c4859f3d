#pragma once

#include <qzqavconv/qzqavconv_export.h>

#include <cstdint>

// Holding the library's switches (ConvControl.h) for a run of kernel set-ups
// and convolutions that must all work with the same ones: the engine's
// restore sets up its kernels, cuts the image into tiles by the path's
// column step and convolves tile after tile, and a tile convolved on
// another path than its neighbours, or on a path the tiles were not cut
// for, gives a wrong image or a refused convolution.
namespace vrk::conv {

// The integer-path modes, as the keywords of QZ_GetOverlap set them.
struct PathModes {
    bool integerPath = false;         // "PMA_CONV"
    bool prescaledAveraging = false;  // "PMA_PMK"
};

// While a hold lives, every kernel set-up and convolution works with the
// switches it took: the path modes, the group output modes and the SIMD
// decision (which the run's own kernel set-up makes again, as every set-up
// does). A run that sets switches of its own sets them with its hold, in one
// step: a switch it set before its hold could be replaced by another thread's
// in between, and the run would go on with that one. Keywords, Conv_err_info
// and Conv_open on any thread meanwhile set the switches as always, and they
// hold from the next run on. Holds are for the one client of the session
// (ConvSession.h): one run at a time, a hold made inside another ending before
// it. Every convolution holds the switches for its own duration, inside a run's
// hold or alone. Holds nest four deep; a deeper one works with the fourth's
// switches.
class QZQAVCONV_EXPORT SwitchHold {
  public:
    // Holds the switches as they are.
    SwitchHold();
    // Sets the path modes as the keywords would, and holds them with the
    // other switches in one step: no keyword of another thread comes
    // between.
    explicit SwitchHold(PathModes modes);
    // Sets the path modes as the keywords would and the group output modes
    // as Conv_err_info(21) would from modeWord, and holds them with the
    // other switches in one step: no keyword nor mode word of another
    // thread comes between.
    SwitchHold(PathModes modes, int32_t modeWord);
    SwitchHold(const SwitchHold&) = delete;
    SwitchHold& operator=(const SwitchHold&) = delete;
    ~SwitchHold();

    // The column step QZ_GetOverlap("CONV_TILES") gives for the held path.
    int32_t tileStep() const { return m_tileStep; }

  private:
    int32_t m_tileStep;
};

}  // namespace vrk::conv
