// Enhancement parameter files as a client hands them to the engine: one
// block read from text, and whole containers read into an enhancement object.
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t id = 0;
    void* set = nullptr;
    if (QZ_ReadParametersU(text.data(), &id, &set) == 0) {
        char* written = nullptr;
        QZ_WriteParametersU(id, set, &written);
        std::free(written);
        std::free(set);
    }

    const std::string path = vrk::fuzz::writeInput("parameters.txt", data, size);
    IEObject* object = nullptr;
    if (QZ_IEObjectCreate(&object) == 0) {
        int32_t count = 0;
        QZ_IEObjectReadParameterFile(object, path.c_str(), &count);
        QZ_IEObjectDestroy(&object);
    }
    return 0;
}
