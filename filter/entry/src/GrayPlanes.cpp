/*
 * Keeps the one pair of gray planes, reusing them while the shape stays and remaking both, zeroed,
 * when it changes.
 */
#include "GrayPlanes.h"

#include <new>

namespace vrk::qzie {

bool GrayPlanes::ensure(int hgh, int wid) {
    // Rows and columns are compared, not the pixel count, so 16 x 32 after 32 x 16 also remakes
    // the planes.
    if (m_input && m_output && hgh == m_hgh && wid == m_wid) {
        return true;
    }
    release();
    const std::size_t size = static_cast<std::size_t>(hgh) * static_cast<std::size_t>(wid);
    m_input.reset(new (std::nothrow) unsigned char[size]());
    m_output.reset(new (std::nothrow) unsigned char[size]());
    if (!m_input || !m_output) {
        release();
        return false;
    }
    m_hgh = hgh;
    m_wid = wid;
    return true;
}

void GrayPlanes::release() {
    m_input.reset();
    m_output.reset();
    m_hgh = 0;
    m_wid = 0;
}

GrayPlanes& grayPlanes() {
    static GrayPlanes planes;
    return planes;
}

}  // namespace vrk::qzie
