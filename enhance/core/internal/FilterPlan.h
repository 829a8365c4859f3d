#pragma once

#include <cstdint>

// The per-tile filter plan: what the tile worker and the three stages run
// from. The worker fills the leading switches and flags, the decode of the
// band record (QZ_DecodeBandPars) the algorithm part, and the stages write
// their own flags. It lives for one tile, on the worker's stack.
struct QZ_FilterPlan {
    // Set by the worker.
    int32_t deliverDirect = 0;     // results delivered straight into the buffers
    int32_t preDeliverDirect = 0;  // the same for the pre-enhancement stage
    int32_t planarResults = 0;     // one result plane per filter
    int32_t oriConvType = 0;       // delivery types handed to the session
    int32_t preConvType = 0;
    int32_t enhConvType = 0;
    int32_t oriFloat = 0;  // the stage's results come as floats
    int32_t preFloat = 0;
    int32_t enhFloat = 0;
    int32_t threeDirections = 0;  // shape of the loaded orientation set
    int32_t hpSet = 0;
    int32_t hpThreeDirections = 0;
    // Written by the orientation stage.
    int32_t oriThreeDir = 0;
    int32_t oriNph = 0;
    int32_t oriUnrotated = 0;
    // Written by the enhancement stage.
    int32_t enhIsoMode = 0;
    int32_t enhCodeMode = 0;
    // Written by the decode.
    int32_t enhOptM = 0;
    int32_t enhOptN = 0;
    int32_t oriCode = 0;
    int32_t preCode = 0;
    int32_t enhCode = 0;
    // oriFilter, oriAlgo, preFilter, preAlgo, enhFilter, enhAlgo: cut at the
    // first ':' and upper-cased; and the option words of the six fields.
    char names[6][16] = {};
    int32_t options[6] = {};
    int32_t oriLevel = 0;  // orientation planes the enhancement needs
    const char* failText = "";
};
