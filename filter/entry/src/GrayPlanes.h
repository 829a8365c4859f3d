#pragma once

#include <cstddef>
#include <memory>

namespace vrk::qzie {

// The two gray planes of the entry layer (input and output), kept between
// calls and remade when the image size changes. New planes are zeroed, so
// no byte that nothing wrote ever reaches an image.
class GrayPlanes {
  public:
    // Planes of hgh x wid bytes; false, with no planes kept, when memory is
    // short.
    bool ensure(int hgh, int wid);
    void release();

    unsigned char* input() { return m_input.get(); }
    unsigned char* output() { return m_output.get(); }

  private:
    std::unique_ptr<unsigned char[]> m_input;
    std::unique_ptr<unsigned char[]> m_output;
    int m_hgh = 0;
    int m_wid = 0;
};

// The process's planes; unguarded like the rest of the layer.
GrayPlanes& grayPlanes();

}  // namespace vrk::qzie
